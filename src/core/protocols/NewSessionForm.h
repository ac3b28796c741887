#pragma once
// What the add-session page edits, without its widgets: the placeholder
// session ("DummySession") and trip ("DummyNSDrivingLog"), the client they
// are for, the duration in the client's units, the chosen files and the save
// that turns the placeholder into the client's next session.
//
//   NewSessionForm form;
//   form.setActiveClient(client);
//   form.setNewSessionUnitDurationProperty(50);   // minutes or units
//   if (form.SaveNewSession()) ...               // form.newSession is a fresh buffer

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class Client;
class DrivingLog;
class Session;
class Template;

class NewSessionForm
{
public:
    NewSessionForm();

    Session *newSession = nullptr;
    DrivingLog *drivingLog = nullptr;
    // The units kept while the active client changes.
    std::optional<double> saveSessionDurationOfUnitMode;
    // Source files; nothing is copied before the save.
    std::optional<QUrl> sessionRecordingPath;
    std::optional<QUrl> sessionDocumentPath;
    // The template chosen in the form's pop-up.
    std::shared_ptr<Template> activeSessionTemplate;

    Client *activeClient() const { return m_activeClient; }
    // Keeps the units of a unit client for the next unit client (priced with
    // its unit length); a minute client keeps the seconds. A client without
    // sessions starts with one unit or 60 minutes.
    void setActiveClient(Client *client);

    // Units or minutes of the buffer, to two decimals; 0 without client.
    double newSessionUnitDurationProperty() const;
    // Why `value` (units or minutes) is no length of a session: more than
    // 1000 units or 35791394 minutes, or less than 0. None without client.
    std::optional<QString> durationRefusal(double value) const;
    // Refuses values out of range with a notification and gives false;
    // none sets 0 seconds.
    bool setNewSessionUnitDurationProperty(std::optional<double> value);
    // "Einheiten (45 Minuten)" or "Minuten"; empty without client.
    QString durationLabel() const;
    // The client's default type of service and contingent into the buffer.
    void ApplyClientDefaults();

    // "Nein" keeps everything and gives false; "Ja" empties both protocol
    // lists and switches the buffer to `chosen`.
    bool ChangeSessionTemplate(const std::shared_ptr<Template> &chosen);

    // Adds the buffer to the active client, with the trip typed, and takes a
    // fresh one; false with a message and nothing changed (the buffer stays
    // the placeholder, files copied in this attempt are removed again). A
    // trip begun that would not be booked refuses the save.
    bool SaveNewSession();

    // "Kurzprotokoll"/"Langprotokoll" or the name of the template's group.
    static QString tabHeader(const Session *session, int group);

    // Called each time a session is saved (the tutorial).
    std::function<void()> tut_addSession;
    // The page sets its box editors up for the (new) buffer.
    std::function<void()> loadProtocolBoxes;

private:
    void SaveDrivingLog();
    bool copyFiles(const QString &code, QUrl &recording, QUrl &document);

    Client *m_activeClient = nullptr;
};
