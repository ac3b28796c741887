#include "protocols/SessionTrip.h"

#include "model/AutoCompleteAssetManager.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/DrivingLog.h"
#include "model/Session.h"
#include "shell/ErrorTextCreator.h"
#include "shell/GeneralHelpers.h"
#include "shell/LogManager.h"
#include "shell/UserNotification.h"
#include "store/Context.h"

namespace {

QDateTime tripDate(const Session *session)
{
    return session->dateTime().isValid() ? session->dateTime() : QDateTime::currentDateTime();
}

// The client's default trip and the completion texts follow every trip a
// session takes.
void remember(DrivingLog *trip, Client *client)
{
    if (client)
        client->storeDefaultDrivingLog(trip);
    using Type = AutoCompleteAssetManager::AutoCompleteAssetType;
    AutoCompleteAssetManager::addAsset(trip->from(), Type::LocationsDrivingLog);
    AutoCompleteAssetManager::addAsset(trip->to(), Type::LocationsDrivingLog);
    AutoCompleteAssetManager::addAsset(trip->reason(), Type::ReasonDrivingLog);
}

void tell(ErrorMessageHandler::ErrorType type, UserNotification::categories category)
{
    const QStringList text = ErrorTextCreator().GetErrorText(type);
    UserNotification::NewNotify(text.value(0), text.value(1), category);
}

void fill(DrivingLog *trip, const TripInput &input)
{
    trip->setFrom(input.from);
    trip->setTo(input.to);
    trip->setDistance(input.distance);
    trip->setReason(input.reason);
}

}

TripInput tripInputOf(const Session *session)
{
    const DrivingLog *trip = session ? session->drivingLog() : nullptr;
    if (!trip)
        return {};
    return {trip->from(), trip->to(), trip->distance(), trip->reason(), trip->retourDrivingLog() != nullptr};
}

bool BookTripForSession(DrivingLog *trip, Session *session, Client *client)
{
    if (!trip || !session || !trip->IsValid())
        return false;
    trip->setDate(tripDate(session));
    if (!trip->AddToTAccount(session))
        return false;
    session->setDrivingLog(trip);
    trip->setId(GetUniqueCode());
    remember(trip, client);
    return true;
}

bool SetSessionTrip(Session *session, Client *client, const TripInput &input)
{
    if (!session)
        return false;
    DrivingLog *trip = session->drivingLog();
    if (!trip) {
        // Told also before anything is typed: nothing can be typed then.
        if (session->billWritten()) {
            tell(ErrorMessageHandler::ErrorType::SessionLockedForModification, UserNotification::categories::warn);
            return false;
        }
        if (!DrivingLog::isValidTrip(input.from, input.to, input.distance))
            return false;
        trip = DrivingLog::CreateDrivingLog();
        fill(trip, input);
        trip->createRetourElementOnSave = input.retour;
        if (BookTripForSession(trip, session, client))
            return true;
        if (auto error = CoreDataManager::shared().contextUserData()->deleteObject(trip))
            LOG_ERROR_E_IN("SetSessionTrip", error->description);
        return false;
    }
    if (trip->refuseChange())
        return false;
    if (!DrivingLog::isValidTrip(input.from, input.to, input.distance)) {
        tell(ErrorMessageHandler::ErrorType::DrivingLogInvalid, UserNotification::categories::info);
        return false;
    }
    fill(trip, input);
    trip->setDate(tripDate(session));
    if (input.retour)
        trip->updateRetour();
    else
        trip->removeRetour();
    remember(trip, client);
    return true;
}
