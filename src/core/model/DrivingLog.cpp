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
    UserNotification::NewNotify(text.value(0), text.value(1), category);
}

bool sessionLocked(const DrivingLog *trip)
{
    const Session *s = trip->dlSession();
    return s && s->billWritten();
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
    return (retourDrivingLog() ? QStringLiteral("2x") : QStringLiteral("1x")) + Money::decimalText(*d)
        + QStringLiteral(" km");
}

bool DrivingLog::IsValid() const
{
    const auto d = distance();
    // The whole kilometres count: 0.4 km is no trip.
    return !from().isEmpty() && !to().isEmpty() && !paid() && d && std::isfinite(*d) && std::trunc(*d) > 0;
}

void DrivingLog::CopyFrom(DrivingLog *source)
{
    setFrom(source->from());
    setTo(source->to());
    setDistance(source->distance());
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

bool DrivingLog::AddToTAccount()
{
    if (sessionLocked(this)) {
        notify(ErrorMessageHandler::ErrorType::SessionLockedForModification, UserNotification::categories::warn);
        return false;
    }
    Therapist *t = TherapistManager::currentTherapist;
    if (createRetourElementOnSave) {
        DrivingLog *retour = CreateDrivingLog();
        retour->setFrom(to());
        retour->setTo(from());
        retour->setDistance(distance());
        retour->setDate(date());
        retour->setMainDrivingLog(this);
        setRetourDrivingLog(retour);
        if (t) {
            QList<DrivingLog *> trips = t->prop_drivingLog();
            trips.append(retour);
            t->setProp_drivingLog(trips);
        }
    }
    if (t) {
        QList<DrivingLog *> trips = t->prop_drivingLog();
        trips.append(this);
        t->setProp_drivingLog(trips);
    }
    return true;
}

void DrivingLog::DeleteFromTAccount(bool ask)
{
    if (sessionLocked(this)) {
        notify(ErrorMessageHandler::ErrorType::SessionLockedForModification, UserNotification::categories::warn);
        return;
    }
    if (paid()) {
        notify(ErrorMessageHandler::ErrorType::DrivingLogCannotBeChanged, UserNotification::categories::info);
        return;
    }
    const QString day = date().isValid() ? date().toLocalTime().toString(QStringLiteral("dd.MM.yyyy")) : QString();
    if (ask && !MessageBox::Question(QStringLiteral("Wollen Sie die Fahrt am ") + day + QStringLiteral(" von ") + from()
                              + QStringLiteral(" nach ") + to() + QStringLiteral(" wirklich löschen?")))
        return;
    Therapist *t = TherapistManager::currentTherapist;
    if (DrivingLog *retour = retourDrivingLog()) {
        if (t)
            t->removeDrivingLog(retour);
        if (auto error = userData()->deleteObject(retour))
            LOG_ERROR_E_IN("DeleteFromTAccount", error->description);
    }
    if (t)
        t->removeDrivingLog(this);
    if (auto error = userData()->deleteObject(this))
        LOG_ERROR_E_IN("DeleteFromTAccount", error->description);
}
