/*
 * Keeps the trip records and the rules for booking, changing and deleting them, and pairs an
 * outward trip with its return trip. AddToTAccount() puts a trip into the current therapist's log
 * and, when the trip asks for it, lets updateRetour() create or refresh the mirrored return.
 * DeleteFromTAccount() first asks refuseChange(), then takes the return trip away before the trip
 * itself. A return trip finds its session through its outward trip, so a billed session locks
 * both.
 */
#include "model/DrivingLog.h"

#include "accounting/AccountingClock.h"
#include "accounting/Money.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/Session.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/ErrorTextCreator.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/UserNotification.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

#include <cmath>

std::unique_ptr<store::EntityDescription> DrivingLog::describe()
{
    return store::EntityBuilder(entityName())
        .add(Keys::id)
        .add(Keys::date)
        .add(Keys::from)
        .add(Keys::to)
        .add(Keys::distance)
        .add(Keys::reason)
        .add(Keys::paid)
        .add(Keys::dlTherapist)
        .add(Keys::retourDrivingLog)
        .add(Keys::mainDrivingLog)
        .add(Keys::dlSession)
        .add(Keys::dlDefaultClient)
        .affects({Keys::retourDrivingLog, Keys::distance}, Keys::distanceLabel)
        .affects({Keys::paid}, Keys::status)
        .record<DrivingLog>()
        .build();
}

Therapist *DrivingLog::dlTherapist() const
{
    return toOne(Keys::dlTherapist);
}

void DrivingLog::setDlTherapist(Therapist *v)
{
    set(Keys::dlTherapist, v);
}

DrivingLog *DrivingLog::retourDrivingLog() const
{
    return toOne(Keys::retourDrivingLog);
}

void DrivingLog::setRetourDrivingLog(DrivingLog *v)
{
    set(Keys::retourDrivingLog, v);
}

DrivingLog *DrivingLog::mainDrivingLog() const
{
    return toOne(Keys::mainDrivingLog);
}

void DrivingLog::setMainDrivingLog(DrivingLog *v)
{
    set(Keys::mainDrivingLog, v);
}

Session *DrivingLog::dlSession() const
{
    return toOne(Keys::dlSession);
}

void DrivingLog::setDlSession(Session *v)
{
    set(Keys::dlSession, v);
}

Client *DrivingLog::dlDefaultClient() const
{
    return toOne(Keys::dlDefaultClient);
}

void DrivingLog::setDlDefaultClient(Client *v)
{
    set(Keys::dlDefaultClient, v);
}

namespace {

store::Context *userData()
{
    return CoreDataManager::shared().contextUserData();
}

void notify(ErrorMessageHandler::ErrorType type, UserNotification::categories category)
{
    const QStringList text = ErrorTextCreator().GetErrorText(type);
    // value() gives an empty text for a missing position, so a short list still makes a
    // notification.
    UserNotification::NewNotify(text.value(0), text.value(1), category);
}

void appendToLog(DrivingLog *trip)
{
    // The list is copied, extended and set back as a whole. With nobody logged in the trip exists
    // in the store but joins no log.
    if (Therapist *t = TherapistManager::currentTherapist) {
        QList<DrivingLog *> trips = t->prop_drivingLog();
        trips.append(trip);
        t->setProp_drivingLog(trips);
    }
}

bool billed(const Session *session)
{
    // No session counts as not billed, so callers can pass a null pointer.
    return session && session->billWritten();
}

void refuseForBilledSession()
{
    notify(ErrorMessageHandler::ErrorType::SessionLockedForModification, UserNotification::categories::warn);
}

}

DrivingLog *DrivingLog::CreateDrivingLog()
{
    auto *trip = userData()->insert<DrivingLog>();
    trip->setDate(AccountingClock::now());
    return trip;
}

DrivingLog *DrivingLog::placeholder(const QString &id, const char *function)
{
    // A placeholder that already exists comes back with the values it last had; only a new one
    // gets the current time as its date. After a failed lookup, logged under the caller's name, a
    // new one is made.
    auto found = userData()->fetchEqual<DrivingLog>(Keys::id, id);
    if (!found)
        LOG_ERROR_E_IN(function, found.error().description);
    else if (!found->isEmpty())
        return found->first();
    DrivingLog *trip = CreateDrivingLog();
    trip->setId(id);
    return trip;
}

DrivingLog *DrivingLog::createDummy()
{
    return placeholder(QStringLiteral("DummyDrivingLog"), "createDummy()");
}

DrivingLog *DrivingLog::createDummyNewSession()
{
    return placeholder(QStringLiteral("DummyNSDrivingLog"), "createDummyNewSession()");
}

std::optional<QString> DrivingLog::distanceLabel() const
{
    const auto d = distance();
    if (!d)
        return std::nullopt;
    // The prefix stands for the return trip; the distance behind it remains that of one way and is
    // not doubled.
    return (retourDrivingLog() ? QStringLiteral("2x") : QStringLiteral("1x")) + Money::decimalText(*d)
        + QStringLiteral(" km");
}

// Truncating turns 1.9 into 1, which passes, and 0.4 into 0, which does not. Without isfinite() an
// infinite distance would pass as well.
bool DrivingLog::isValidTrip(const QString &from, const QString &to, std::optional<double> distance)
{
    // The whole kilometres count: 0.4 km is no trip.
    return !from.isEmpty() && !to.isEmpty() && distance && std::isfinite(*distance) && std::trunc(*distance) > 0;
}

bool DrivingLog::IsValid() const
{
    return !paid() && isValidTrip(from(), to(), distance());
}

Session *DrivingLog::owningSession() const
{
    // The trip's own session wins. updateRetour() gives a return trip no session, only the link to
    // its outward trip, so the second way is the one that finds it.
    if (Session *own = dlSession())
        return own;
    const DrivingLog *outward = mainDrivingLog();
    return outward ? outward->dlSession() : nullptr;
}

bool DrivingLog::isBooked() const
{
    return paid() || billed(owningSession());
}

// True means the caller must stop, and the user has already been told why. The session is asked
// first, so a trip that is both billed and paid shows the session's message.
bool DrivingLog::refuseChange() const
{
    if (billed(owningSession())) {
        refuseForBilledSession();
        return true;
    }
    if (paid()) {
        notify(ErrorMessageHandler::ErrorType::DrivingLogCannotBeChanged, UserNotification::categories::info);
        return true;
    }
    return false;
}

void DrivingLog::CopyFrom(DrivingLog *source)
{
    // Only route and distance are taken over; id, date, reason, payment and session of this trip
    // stay as they are.
    setFrom(source->from());
    setTo(source->to());
    setDistance(source->distance());
    // The return trip follows the source: it is created, updated in place or deleted so that both
    // trips have one or neither does. The recursion ends as soon as a return trip has none of its
    // own.
    if (DrivingLog *sourceRetour = source->retourDrivingLog()) {
        DrivingLog *retour = retourDrivingLog();
        if (!retour) {
            retour = CreateDrivingLog();
            retour->CopyFrom(sourceRetour);
            setRetourDrivingLog(retour);
        } else {
            retour->CopyFrom(sourceRetour);
        }
    } else if (DrivingLog *retour = retourDrivingLog()) {
        if (auto error = userData()->deleteObject(retour))
            LOG_ERROR_E_IN("CopyFrom(_:)", error->description);
    }
}

// False means that nothing was changed and the user has been told. The session passed in is only
// checked here, not linked.
bool DrivingLog::AddToTAccount(const Session *forSession)
{
    // The session the trip is booked for decides, before the trip is linked
    // to it: a billed session takes no trip.
    if (billed(owningSession()) || billed(forSession)) {
        refuseForBilledSession();
        return false;
    }
    appendToLog(this);
    if (createRetourElementOnSave)
        updateRetour();
    return true;
}

void DrivingLog::updateRetour()
{
    // An existing return trip is refreshed, so repeated calls neither create a second one nor list
    // it twice.
    DrivingLog *retour = retourDrivingLog();
    if (!retour) {
        retour = CreateDrivingLog();
        // This link lets owningSession() reach the session from the return trip, and with it the
        // lock of a billed one.
        retour->setMainDrivingLog(this);
        setRetourDrivingLog(retour);
        appendToLog(retour);
    }
    // The route is mirrored: an outward trip from A to B gives a return from B to A with the same
    // distance and date.
    retour->setFrom(to());
    retour->setTo(from());
    retour->setDistance(distance());
    retour->setDate(date());
}

void DrivingLog::removeRetour()
{
    DrivingLog *retour = retourDrivingLog();
    if (!retour)
        return;
    // Taken out of the log while the record still exists; the deletion comes after it.
    if (Therapist *t = TherapistManager::currentTherapist)
        t->removeDrivingLog(retour);
    if (auto error = userData()->deleteObject(retour))
        LOG_ERROR_E_IN("removeRetour()", error->description);
}

void DrivingLog::DeleteFromTAccount(bool ask)
{
    // Asked before the question, so nobody confirms a deletion that is then refused.
    if (refuseChange())
        return;
    const QString day = date().isValid() ? date().toLocalTime().toString(QStringLiteral("dd.MM.yyyy")) : QString();
    if (ask && !MessageBox::Question(QStringLiteral("Wollen Sie die Fahrt am ") + day + QStringLiteral(" von ") + from()
                              + QStringLiteral(" nach ") + to() + QStringLiteral(" wirklich löschen?")))
        return;
    // The return trip is reached through this record's link, so it has to go while this record
    // still exists.
    removeRetour();
    if (Therapist *t = TherapistManager::currentTherapist)
        t->removeDrivingLog(this);
    // The trip must not be used after this point; callers should drop their pointers to it and to
    // its return trip.
    if (auto error = userData()->deleteObject(this))
        LOG_ERROR_E_IN("DeleteFromTAccount", error->description);
}
