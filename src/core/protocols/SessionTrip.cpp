/*
 * Turns what is typed into a trip form into a driving log entry of the session, along two paths. A
 * session without a trip gets a fresh entry that is filled, booked and linked, and deleted again
 * if booking fails; an existing trip is rewritten in place. Both paths judge the typed values
 * before they write them to a trip, and both end by passing the trip on as default and completion
 * texts for later ones.
 */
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

#include <QLocale>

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
    // value() gives an empty string for a missing entry, so a text list that is too short can't be
    // read out of range.
    const QStringList text = ErrorTextCreator().GetErrorText(type);
    UserNotification::NewNotify(text.value(0), text.value(1), category);
}

void fill(DrivingLog *trip, const TripInput &input)
{
    // The return trip is not set here, because it is handled differently by the callers: a new
    // trip gets a flag for saving, an existing one updates or removes its return trip.
    trip->setFrom(input.from);
    trip->setTo(input.to);
    trip->setDistance(input.distance);
    trip->setReason(input.reason);
}

}

TripInput tripInputOf(const Session *session)
{
    // The conditional has the trip's pointer type, so this picks the other overload, which turns
    // null into an empty form.
    return tripInputOf(session ? session->drivingLog() : nullptr);
}

TripInput tripInputOf(const DrivingLog *trip)
{
    if (!trip)
        return {};
    return {trip->from(), trip->to(), trip->distance(), trip->reason(), trip->retourDrivingLog() != nullptr};
}

std::optional<QString> TripRefusal(const TripInput &typed)
{
    // The driving log alone decides whether a trip is valid; the branches below only find words
    // for the refusal, the missing places before the distance.
    if (DrivingLog::isValidTrip(typed.from, typed.to, typed.distance))
        return std::nullopt;
    if (typed.from.isEmpty() && typed.to.isEmpty())
        return QStringLiteral("Für die Fahrt fehlen „Von“ und „Nach“.");
    if (typed.from.isEmpty() || typed.to.isEmpty())
        return QStringLiteral("Für die Fahrt fehlt „%1“.").arg(typed.from.isEmpty() ? QStringLiteral("Von")
                                                                                  : QStringLiteral("Nach"));
    if (!typed.distance)
        return QStringLiteral("Für die Fahrt fehlt die Distanz.");
    // The whole kilometres count, as the driving log books them.
    const QString km = QLocale(QLocale::German, QLocale::Germany)
                           .toString(*typed.distance, 'f', QLocale::FloatingPointShortest);
    return QStringLiteral("Die Distanz „%1 km“ ist kürzer als 1 km: eine Fahrt wird ab 1 km ins Fahrtenbuch "
                          "eingetragen.")
        .arg(km);
}

void TellTripRefused(const QString &why)
{
    const QStringList text = ErrorTextCreator().GetErrorText(ErrorMessageHandler::ErrorType::DrivingLogInvalid);
    UserNotification::NewNotify(text.value(0), why + QLatin1Char('\n') + text.value(1),
                                UserNotification::categories::info);
}

bool BookTripForSession(DrivingLog *trip, Session *session, Client *client)
{
    if (!trip || !session || !trip->IsValid())
        return false;
    // The date is set before the trip goes to the account. A refusal there leaves the session
    // unlinked, without a new id or remembered places, and the caller still has to deal with the
    // trip.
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
        // A ticked return trip alone doesn't count as typed, so such a form ends here without a
        // message.
        if (input.isEmpty())
            return false;
        if (const std::optional<QString> why = TripRefusal(input)) {
            TellTripRefused(*why);
            return false;
        }
        trip = DrivingLog::CreateDrivingLog();
        fill(trip, input);
        // Has to be set before the booking below.
        trip->createRetourElementOnSave = input.retour;
        if (BookTripForSession(trip, session, client))
            return true;
        // The entry was created above only for this booking; left in the context it would be a
        // trip that belongs to no session.
        if (auto error = CoreDataManager::shared().contextUserData()->deleteObject(trip))
            LOG_ERROR_E_IN("SetSessionTrip", error->description);
        return false;
    }
    // Both refusals come before the first setter, so a trip that isn't changed keeps its old
    // values. An emptied form doesn't delete the trip; it fails as invalid below.
    if (trip->refuseChange())
        return false;
    if (const std::optional<QString> why = TripRefusal(input)) {
        TellTripRefused(*why);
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
