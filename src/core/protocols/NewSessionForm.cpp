/*
 * Fills a placeholder session and trip while the user edits, then turns them into real records.
 * Choosing a client comes first, since durations, defaults and file folders all depend on it.
 * SaveNewSession() runs the checks that can refuse, then copies files, and only then changes the
 * session, books the trip, attaches the session to the client and starts a new placeholder. The
 * page joins in through two optional callbacks.
 */
#include "protocols/NewSessionForm.h"

#include "model/DrivingLog.h"
#include "accounting/Money.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/Person.h"
#include "model/ProtocolItem.h"
#include "model/Session.h"
#include "protocols/ProtocolStyleGroup.h"
#include "protocols/SessionDuration.h"
#include "protocols/SessionFiles.h"
#include "protocols/SessionTrip.h"
#include "protocols/Template.h"
#include "shell/GeneralHelpers.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/UserNotification.h"
#include "store/Context.h"

NewSessionForm::NewSessionForm()
    : newSession(Session::createDummy())
    , drivingLog(DrivingLog::createDummyNewSession())
{
    // The form starts with the template the placeholder already carries.
    activeSessionTemplate = newSession->sessionTemplate();
}

void NewSessionForm::setActiveClient(Client *client)
{
    // Has to be read before m_activeClient changes, because the amount is computed with the old
    // client's unit length. Two units of 45 minutes then stay two units for a client with units of
    // 50 minutes, which makes 100 minutes instead of 90.
    if (m_activeClient && m_activeClient->useUnitsAsDuration())
        saveSessionDurationOfUnitMode = newSessionUnitDurationProperty();
    m_activeClient = client;
    ApplyClientDefaults();
    // A client's first session starts from the form's own length, not from
    // the last client's: its price would be that of another unit length.
    if (client && client->sessions().isEmpty())
        setNewSessionUnitDurationProperty(client->useUnitsAsDuration() ? 1 : 60);
    else if (client && client->useUnitsAsDuration() && saveSessionDurationOfUnitMode)
        setNewSessionUnitDurationProperty(saveSessionDurationOfUnitMode);
    // A unit without length shows every length as 0 units: the new session
    // holds what is shown, not the last client's length priced anew.
    else if (SessionDuration::inUnits(client) && !(client->unitDuration() > 0))
        newSession->setDuration(0);
    // Kept units serve this one change only. Otherwise, going from a unit client over a minute
    // client to another unit client would bring back the first one's units.
    saveSessionDurationOfUnitMode.reset();
}

double NewSessionForm::newSessionUnitDurationProperty() const
{
    return m_activeClient ? SessionDuration::amount(newSession->duration(), m_activeClient) : 0;
}

std::optional<QString> NewSessionForm::durationRefusal(double value) const
{
    return m_activeClient ? SessionDuration::refusal(value, m_activeClient) : std::nullopt;
}

bool NewSessionForm::setNewSessionUnitDurationProperty(std::optional<double> value)
{
    if (!m_activeClient)
        return false;
    // Only a given value is checked against the range; none goes straight on to the write.
    if (const std::optional<QString> why = value ? durationRefusal(*value) : std::nullopt) {
        UserNotification::NewNotify(QStringLiteral("Ungültiger Wert"), *why, UserNotification::categories::info);
        return false;
    }
    SessionDuration::write(newSession, value, m_activeClient);
    return true;
}

QString NewSessionForm::durationLabel() const
{
    return m_activeClient ? SessionDuration::label(m_activeClient) : QString();
}

// Works without a client too: an empty default and a missing client both lead to "Einzeltherapie"
// and "Kein".
void NewSessionForm::ApplyClientDefaults()
{
    const QString service = m_activeClient ? m_activeClient->defaultTypeOfService() : QString();
    newSession->setTypeOfService(service.isEmpty() ? QStringLiteral("Einzeltherapie") : service);
    const QString contingent = m_activeClient ? m_activeClient->defaultContingent() : QString();
    newSession->setProp_contingentUsedName(contingent.isEmpty() ? QStringLiteral("Kein") : contingent);
}

bool NewSessionForm::ChangeSessionTemplate(const std::shared_ptr<Template> &chosen)
{
    if (!MessageBox::Question(QStringLiteral("Diese Aktion löscht alle Protokolle dieser Session"),
                              QStringLiteral("Fortfahren?")))
        return false;
    store::Context *context = CoreDataManager::shared().contextUserData();
    // The loop runs over a joined list of both kinds, so the session's own lists are emptied only
    // afterwards. A failed deletion is logged and does not stop the change of template.
    for (ProtocolItem *item : newSession->prop_shortProtocols() + newSession->prop_longProtocols())
        if (auto error = context->deleteObject(item))
            LOG_ERROR_E_IN("ChangeSessionTemplate()", error->description);
    newSession->setProp_shortProtocols({});
    newSession->setProp_longProtocols({});
    CoreDataManager::shared().SaveData();
    activeSessionTemplate = chosen;
    newSession->setSessionTemplate(chosen);
    // Comes last, so the page builds its boxes from the new template and the emptied lists.
    if (loadProtocolBoxes)
        loadProtocolBoxes();
    return true;
}

// `group` counts from 0. A template with a single group names tab 0, and tab 1 falls back to
// "Langprotokoll"; so does a group whose name is missing or empty.
QString NewSessionForm::tabHeader(const Session *session, int group)
{
    const auto tpl = session ? session->sessionTemplate() : nullptr;
    if (tpl && tpl->protocolStyles().size() > group) {
        const auto &name = tpl->protocolStyles().at(group)->name();
        if (name && !name->isEmpty())
            return *name;
    }
    return group == 0 ? QStringLiteral("Kurzprotokoll") : QStringLiteral("Langprotokoll");
}

// Needs an active client, which SaveNewSession() checks beforehand. `recording` and `document`
// stay empty when no source was chosen, and the caller takes an empty URL as "no file".
bool NewSessionForm::copyFiles(const QString &code, QUrl &recording, QUrl &document)
{
    Client *client = m_activeClient;
    if (sessionRecordingPath && !sessionRecordingPath->isEmpty()
        && !SessionFiles::copyIn(*sessionRecordingPath, client->sessionRecordingsURL(),
                                 SessionFiles::fileName(code, {}, *sessionRecordingPath), recording)) {
        MessageBox::Show(SessionFiles::recordingCopyFailed);
        return false;
    }
    if (sessionDocumentPath && !sessionDocumentPath->isEmpty()
        && !SessionFiles::copyIn(*sessionDocumentPath, client->voiceProtocolsURL(),
                                 SessionFiles::fileName(code, SessionFiles::newSessionDocumentSuffix,
                                                        *sessionDocumentPath),
                                 document)) {
        // The recording of this attempt goes again, so no file is left
        // behind that no session names.
        if (!recording.isEmpty() && !SessionFiles::remove(recording))
            LOG_ERROR_IN("SaveNewSession()", QStringLiteral("Copied recording could not be removed"));
        // The caller must not be left with the URL of a file that was just removed.
        recording = QUrl();
        MessageBox::Show(SessionFiles::documentCopyFailed);
        return false;
    }
    return true;
}

bool NewSessionForm::SaveNewSession()
{
    Client *client = m_activeClient;
    if (!client) {
        MessageBox::Show(
            QStringLiteral("Es wurde kein Klient ausgewählt, welchem die Session hinzugefügt werden soll."));
        return false;
    }
    // Checked ahead of the copying, so a refusal for client, date or trip leaves no file to clean
    // up.
    const QDateTime date = newSession->dateTime();
    if (!date.isValid()) {
        MessageBox::Show(QStringLiteral("Bitte ein gültiges Datum eingeben"));
        return false;
    }
    // A trip typed is booked with the session or the save is refused: it is
    // never dropped under the notice of success.
    if (const TripInput trip = tripInputOf(drivingLog); !trip.isEmpty()) {
        if (const std::optional<QString> why = TripRefusal(trip)) {
            TellTripRefused(*why);
            return false;
        }
    }
    const QString dateText = date.toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
    // Drawn before the copying because the file names contain it; the same code becomes the
    // session's id below.
    const QString code = GetUniqueCode();
    // The buffer stays the placeholder until its files are in the image.
    QUrl recording;
    QUrl document;
    if (!copyFiles(code, recording, document))
        return false;

    // `saved` and newSession are the same object until the new placeholder is made. From here on
    // nothing returns false any more.
    Session *saved = newSession;
    const Person *person = client->person();
    saved->setId(code);
    // Counts the sessions before this one is added: with seven sessions and the code name "AB",
    // the name becomes "AB_8_14.12.2026".
    saved->setName((person ? person->codeName() : QString()) + QLatin1Char('_')
                   + QString::number(client->numberOfSessions() + 1) + QLatin1Char('_') + dateText);
    // The duration is in seconds. At 90 per hour, 50 minutes give 90 * 3000 / 3600 = 75.
    saved->setCost(Money::round(client->costPerHour() * double(saved->duration()) / 3600.0));
    if (!recording.isEmpty())
        saved->setSessionRecording(recording);
    if (!document.isEmpty())
        saved->setSessionDocument(document);
    // Must run while newSession still points to the session being saved, since the trip is booked
    // for that object.
    SaveDrivingLog();
    if (tut_addSession)
        tut_addSession();
    client->addSession(saved);
    // What was chosen for this session becomes the client's default, and ApplyClientDefaults()
    // below puts it into the new placeholder.
    client->setDefaultTypeOfService(saved->typeOfService());
    client->setDefaultContingent(saved->contingentUsedName());
    saved->setDateTimeCreated(QDateTime::currentDateTime());

    newSession = Session::createDummy();
    newSession->setSessionTemplate(activeSessionTemplate);
    // Forgotten after the save, or the next session would copy the same files again.
    sessionRecordingPath.reset();
    sessionDocumentPath.reset();
    if (loadProtocolBoxes)
        loadProtocolBoxes();
    ApplyClientDefaults();
    // The next session starts at one unit or 60 minutes, not at the length just saved.
    setNewSessionUnitDurationProperty(client->useUnitsAsDuration() ? 1 : 60);
    CoreDataManager::shared().SaveData();
    // The notice reports the save, so it follows it.
    UserNotification::NewNotify(QStringLiteral("Session hinzugefügt"),
                                QStringLiteral("Session ") + saved->name() + QStringLiteral(" erfolgreich hinzugefügt."),
                                UserNotification::categories::info);
    return true;
}

void NewSessionForm::SaveDrivingLog()
{
    // The trip buffer is replaced only when the trip was booked; otherwise the form keeps the same
    // one.
    if (BookTripForSession(drivingLog, newSession, m_activeClient))
        drivingLog = DrivingLog::createDummyNewSession();
}
