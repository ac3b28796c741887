#include "calendar/EventsCalendarManager.h"
#include "store/Context.h"

#include <QElapsedTimer>

#include "model/Client.h"
#include "model/Person.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/UserNotification.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

std::unique_ptr<EventsCalendarManager> &sharedInstance()
{
    static std::unique_ptr<EventsCalendarManager> instance;
    return instance;
}

Settings *currentSettings()
{
    Therapist *t = TherapistManager::currentTherapist;
    return t ? t->settings() : nullptr;
}

// Set while the program ends and saves what waits.
bool &programEnding()
{
    static bool ending = false;
    return ending;
}

void tellUser(const QString &text)
{
    // A notification then would reach the desktop as the program goes, if
    // at all (its fallback box never): a box tells it before.
    if (programEnding())
        MessageBox::Warning(text, QStringLiteral("Fehler"));
    else
        UserNotification::NewNotify(QStringLiteral("Fehler"), text, UserNotification::categories::warn);
}

const QString notSaved = QStringLiteral("Der Termin konnte nicht gespeichert werden.");
const QString notDeleted = QStringLiteral("Der Termin konnte nicht gelöscht werden.");
// A change of the user's that another program's change of the same field
// kept out of the calendar: what it was, so the user can make it again.
QString notMerged(const QString &title, const CalendarStoreEvent &changed, CalendarStore::EventFields kept)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    QStringList parts;
    if (kept & CalendarStore::titleField)
        parts << QStringLiteral("Titel „%1“").arg(changed.title);
    if (kept & CalendarStore::startField)
        parts << QStringLiteral("Beginn %1").arg(german.toString(changed.start, QStringLiteral("dd.MM.yyyy HH:mm")));
    if (kept & CalendarStore::endField)
        parts << QStringLiteral("Ende %1").arg(german.toString(changed.end, QStringLiteral("dd.MM.yyyy HH:mm")));
    if (kept & CalendarStore::notesField)
        parts << (changed.notes.isEmpty() ? QStringLiteral("keine Notiz") : QStringLiteral("Notiz „%1“").arg(changed.notes));
    return QStringLiteral("Der Termin „%1“ wurde inzwischen in einem anderen Programm geändert. Damit diese Änderung "
                          "nicht verloren geht, wurde Folgendes von Ihnen nicht gespeichert: %2. Bitte prüfen Sie den "
                          "Termin und ändern Sie ihn bei Bedarf erneut.")
        .arg(title, parts.join(QStringLiteral(", ")));
}

const QString notChanged = QStringLiteral("Ihre Änderung wurde daher nicht gespeichert.");
const QString nothingDeleted = QStringLiteral("Es wurde daher nichts gelöscht.");

// The appointment `title` is no longer in its calendar as the page shows it:
// the user learns that `consequence` follows, and the page reads the month
// again, to show what the calendar holds now.
void tellNotAsShown(const QString &title, const QString &consequence)
{
    tellUser(QStringLiteral("Der Termin „%1“ steht nicht mehr so im Kalender, wie er angezeigt wurde: ein anderes "
                            "Programm hat ihn inzwischen geändert oder gelöscht, oder seine Datei kann nicht mehr "
                            "gelesen werden. %2 Der Monat zeigt nun, was der Kalender enthält.")
                 .arg(title, consequence));
    Q_EMIT CalendarSaving::shared().notAsShown();
}
const QString crowdedDay = QStringLiteral("Am %1 stehen mehr Termine im Kalender, als ein Tag anzeigen kann; "
                                          "gezeigt werden die ersten. Bitte prüfen Sie den Kalender in dem Programm, "
                                          "mit dem die Termine angelegt wurden.");
const QString incompleteSeries = QStringLiteral("Die Terminserie „%1“ kann nicht vollständig angezeigt werden; "
                                                "einige ihrer Termine fehlen im Kalender. Bitte prüfen Sie die "
                                                "Serie in dem Kalenderprogramm, mit dem sie angelegt wurde.");

}

CalendarSaving &CalendarSaving::shared()
{
    // As long as the process: the pages stay connected whatever manager is made.
    static CalendarSaving *saving = new CalendarSaving;
    return *saving;
}

EventsCalendarManager::EventsCalendarManager(CalendarStore *store)
    : eventStore(store), m_steps(std::make_unique<QObject>())
{
    // Nothing the user changed is lost to the end of the program.
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, m_steps.get(), [this] {
            const QScopedValueRollback ending(programEnding(), true);
            saveNow();
        });
    requestAccess({});
    if (!eventStore || eventStore->authorizationStatus() != CalendarStore::AuthorizationStatus::authorized) {
        calendarInitializeError = accessErrorText();
        return;
    }
    calendarInitializeError.reset();
    updateCalendarSource();
}

EventsCalendarManager::~EventsCalendarManager() = default;

EventsCalendarManager &EventsCalendarManager::shared()
{
    auto &instance = sharedInstance();
    if (!instance)
        instance = std::make_unique<EventsCalendarManager>(CalendarStore::current());
    return *instance;
}

void EventsCalendarManager::resetShared()
{
    // What waits goes into the calendar it was read from first, its callers
    // told as ever (they reach this instance while it saves).
    if (const auto &instance = sharedInstance())
        instance->saveNow();
    sharedInstance().reset();
}

QString EventsCalendarManager::accessErrorText() const
{
    // A read-only disk is no right to give, and a right missing is named.
    if (const QString cause = eventStore ? eventStore->accessCause() : QString(); !cause.isEmpty())
        return cause;
    return QStringLiteral("Zugriff zu Kalender wurde nicht erlaubt. Bitte erlauben Sie Lesen und Schreiben im "
                          "Kalenderordner „%1“.")
        .arg(eventStore ? eventStore->location() : QString());
}

QString EventsCalendarManager::accessWarningText() const
{
    if (const QString cause = eventStore ? eventStore->accessCause() : QString(); !cause.isEmpty())
        return cause;
    return QStringLiteral("Der Kalenderzugriff wurde nicht erlaubt. Bitte erlauben Sie Lesen und Schreiben im "
                          "Kalenderordner „%1“.")
        .arg(eventStore ? eventStore->location() : QString());
}

QString EventsCalendarManager::filesNotShownText() const
{
    const QList<SkippedCalendarFile> files = eventStore ? eventStore->skippedFiles() : QList<SkippedCalendarFile>();
    // A folder of many such files would push the month off the page: a few
    // are named, the others counted.
    const qsizetype named = files.size() > kFilesNotShownNamed ? kFilesNotShownNamed - 1 : files.size();
    QStringList lines;
    for (const SkippedCalendarFile &file : files.first(named)) {
        const QString path = QDir::toNativeSeparators(file.path);
        const QString why = LogManager::shown(file.why);
        // A folder named by a sync tool's id says little: its calendar's
        // title says which calendar is missing.
        lines.append(file.calendarTitle.isEmpty()
                         ? QStringLiteral("„%1“ wird nicht angezeigt: %2.").arg(path, why)
                         : QStringLiteral("Der Kalender „%1“ („%2“) wird nicht angezeigt: %3.")
                               .arg(file.calendarTitle, path, why));
    }
    if (named < files.size())
        lines.append(QStringLiteral("Weitere %1 Dateien im Kalenderordner werden ebenfalls nicht angezeigt.")
                         .arg(files.size() - named));
    return lines.join(QLatin1Char('\n'));
}

void EventsCalendarManager::requestAccess(const std::function<void(bool, const QString &)> &completion)
{
    if (!eventStore)
        return;
    eventStore->requestAccess(completion);
}

bool EventsCalendarManager::accessGranted()
{
    bool granted = false;
    requestAccess([&granted](bool g, const QString &) { granted = g; });
    return granted;
}

void EventsCalendarManager::updateCalendarSource()
{
    Settings *settings = currentSettings();
    const QString title = settings ? settings->calendarSourceTitle() : QString();
    if (!eventStore)
        return;
    // No shortcut by the title chosen last: a calendar that appeared since
    // (its sync folder mounted after the start) is taken as soon as it is there.
    // One out of reach stays chosen: its new appointments are refused with
    // the reason, not written into another calendar unasked.
    if (const auto chosen = chosenCalendar(eventStore->calendars(), title,
                                           settings ? settings->calendarSourceFolder() : QString())) {
        sorvalinStore = chosen->title;
        sorvalinCalendar = chosen->identifier;
        return;
    }
    sorvalinStore = CalendarStore::defaultCalendarTitle();
    sorvalinCalendar.clear();
    oldDefaultStore = title;
}

std::optional<CalendarInfo> EventsCalendarManager::chosenCalendar(const QList<CalendarInfo> &calendars,
                                                                  const QString &title, const QString &folder)
{
    const CalendarInfo *first = nullptr;
    for (const CalendarInfo &calendar : calendars) {
        if (calendar.title != title)
            continue;
        if (!folder.isEmpty() && calendar.identifier == folder)
            return calendar;
        if (!first || (first->outOfReach && !calendar.outOfReach))
            first = &calendar;
    }
    return first ? std::optional<CalendarInfo>(*first) : std::nullopt;
}

void EventsCalendarManager::refresh()
{
    if (eventStore)
        eventStore->refresh();
    m_clients.reset();
}

bool EventsCalendarManager::readSome(int budgetMs)
{
    QElapsedTimer timer;
    timer.start();
    if (eventStore && !eventStore->readSome(budgetMs))
        return false;
    return readClients(std::max(0, budgetMs - int(timer.elapsed())));
}

bool EventsCalendarManager::readClients(int budgetMs) const
{
    Therapist *therapist = TherapistManager::currentTherapist;
    if (!therapist)
        return true;
    if (!m_clients || m_clients->therapist != therapist) {
        // Assigned whole: clang 14 takes a nested struct with member
        // initialisers for not default-constructible inside its class.
        m_clients = ClientIndex{therapist, {}, therapist->prop_clients(), 0};
    }
    ClientIndex &index = *m_clients;
    QElapsedTimer timer;
    timer.start();
    // The code names are stored encrypted: a few hundred per step.
    constexpr qsizetype batch = 256;
    while (index.next < index.pending.size()) {
        const QList<Client *> part = index.pending.mid(index.next, batch);
        therapist->context()->prefetchToOne(QList<store::ManagedObject *>(part.cbegin(), part.cend()),
                                            Client::Keys::person);
        // The last client with a code name wins; names are compared exactly.
        for (Client *c : part)
            if (const Person *p = c->person())
                index.byCodeName.insert(p->codeName(), {c, c->notifier()});
        index.next += part.size();
        if (budgetMs >= 0 && timer.elapsed() >= budgetMs && index.next < index.pending.size())
            return false;
    }
    index.pending.clear();
    index.next = 0;
    return true;
}

Client *EventsCalendarManager::clientWithCodeName(const QString &codeName) const
{
    Therapist *therapist = TherapistManager::currentTherapist;
    if (!therapist)
        return nullptr;
    readClients(-1);
    const auto found = m_clients->byCodeName.value(codeName);
    // A client deleted since the list was read is nobody's.
    return found.second && !found.first->isDeleted() ? found.first : nullptr;
}

QList<std::shared_ptr<CalendarEvent>> EventsCalendarManager::toAppointments(const QList<CalendarStoreEvent> &events) const
{
    static const QRegularExpression titleForm(QStringLiteral("(.+) mit (.+)$"));
    QList<std::shared_ptr<CalendarEvent>> out;
    out.reserve(events.size());
    for (const CalendarStoreEvent &e : events) {
        QString title = e.title;
        Client *client = nullptr;
        QStringList groups;
        if (title.contains(QStringLiteral("mit "))) {
            auto matches = titleForm.globalMatch(title);
            while (matches.hasNext()) {
                const QRegularExpressionMatch m = matches.next();
                for (int i = 1; i <= m.lastCapturedIndex(); ++i)
                    groups.append(m.captured(i));
            }
        }
        // Words after " mit " that name no client of the practice (another
        // program's "Supervision mit Dr. Huber", a client deleted since) are
        // the title's own: cut off, they would be lost with its next change.
        if (!groups.isEmpty() && (client = clientWithCodeName(groups.last())))
            title = groups.first();
        auto appointment = std::make_shared<CalendarEvent>(title, e.notes, e.start, e.end, e.isAllDay, client);
        appointment->eventIdentifier = e.identifier;
        appointment->setReadFromCalendar(e.title);
        out.append(appointment);
    }
    return out;
}

QList<std::shared_ptr<CalendarEvent>> EventsCalendarManager::getEvents(const QDateTime &date)
{
    if (!eventStore)
        return {};
    const QDateTime from(date.date(), QTime(0, 0));
    const QDateTime to(date.date().addDays(1), QTime(0, 0));
    const QList<CalendarStoreEvent> events = eventStore->events(from, to);
    for (const QString &title : eventStore->takeIncompleteSeries())
        tellUser(incompleteSeries.arg(title));
    for (const QDate &day : eventStore->takeCrowdedDays())
        tellUser(crowdedDay.arg(QLocale(QLocale::German, QLocale::Germany).toString(day, QStringLiteral("dd.MM.yyyy"))));
    tellNotices();
    return toAppointments(events);
}

std::optional<CalendarStoreEvent> EventsCalendarManager::createEKEvent(const CalendarEvent &event) const
{
    if (!sorvalinStore)
        return std::nullopt;
    CalendarStoreEvent e;
    e.calendarIdentifier = sorvalinCalendar;
    e.title = event.fullTitle();
    e.notes = event.desc;
    e.start = event.eventDateTimeStart;
    e.end = event.eventDateTimeEnd;
    Settings *settings = currentSettings();
    if (settings && settings->calendarNotify())
        e.alarmOffsets.append(-qint64(settings->calendarNotifyMinutes()) * 60);
    return e;
}

bool EventsCalendarManager::eventAlreadyExists(const CalendarStoreEvent &event)
{
    if (!eventStore)
        return false;
    for (const CalendarStoreEvent &e : eventStore->events(event.start, event.end)) {
        if (e.title == event.title && e.start == event.start && e.end == event.end)
            return true;
    }
    return false;
}

std::optional<QString> EventsCalendarManager::addEvent(const CalendarEvent &event, bool *failed)
{
    if (failed)
        *failed = false;
    if (sorvalinStore)
        updateCalendarSource();
    const auto ek = sorvalinStore ? createEKEvent(event) : std::nullopt;
    if (!ek) {
        if (failed)
            *failed = true;
        tellUser(notSaved);
        return std::nullopt;
    }
    if (eventAlreadyExists(*ek))
        return std::nullopt;
    QString error;
    const auto identifier = eventStore->add(*ek, *sorvalinStore, error);
    tellNotices();
    if (!identifier) {
        LOG_ERROR_IN("addEvent(event:)", error);
        if (failed)
            *failed = true;
        tellFailure(notSaved);
    }
    return identifier;
}

bool EventsCalendarManager::addEventToCalendar(const CalendarEvent &event,
                                               const std::function<void(std::optional<QString>)> &completion)
{
    if (!eventStore || !accessGranted()) {
        tellUser(accessErrorText());
        return false;
    }
    // Access granted while the program runs: choose the calendar now
    // rather than losing appointments until the next start.
    if (!sorvalinStore) {
        calendarInitializeError.reset();
        updateCalendarSource();
    }
    bool failed = false;
    const auto identifier = addEvent(event, &failed);
    if (failed)
        return false;
    if (completion)
        completion(identifier);
    return true;
}

bool EventsCalendarManager::reload(CalendarEvent &event)
{
    if (!eventStore || !event.eventIdentifier)
        return false;
    const auto now = eventStore->event(*event.eventIdentifier);
    if (!now)
        return false;
    event = *toAppointments({*now}).first();
    return true;
}

void EventsCalendarManager::tellNotices() const
{
    for (const QString &notice : eventStore->takeNotices())
        tellUser(LogManager::shown(notice));
}

void EventsCalendarManager::tellFailure(const QString &what) const
{
    const QString cause = eventStore ? eventStore->failureCause() : QString();
    tellUser(cause.isEmpty() ? what : what + QLatin1Char(' ') + LogManager::shown(cause));
}

bool EventsCalendarManager::updateEvent(CalendarEvent &event)
{
    CalendarStoreEvent changed;
    CalendarStoreEvent read;
    if (const auto answer = beforeUpdate(event, changed, read))
        return *answer;
    CalendarStore::EventFields kept = 0;
    QString error;
    const CalendarStore::WriteResult written = eventStore->update(changed, read, kept, error);
    return afterUpdate(event, written, kept, error, changed, read);
}

std::optional<bool> EventsCalendarManager::beforeUpdate(CalendarEvent &event, CalendarStoreEvent &changed,
                                                        CalendarStoreEvent &read)
{
    if (!eventStore)
        return true;
    const auto existing = eventStore->event(event.eventIdentifier.value_or(QString()));
    const auto &asRead = event.asRead();
    if (!existing) {
        // Gone from its calendar since the page read it: the change has
        // nothing to go into, which the user learns.
        const bool changedHere = asRead
            && (event.calendarTitle() != asRead->stored || event.desc != asRead->desc
                || event.eventDateTimeStart != asRead->start || event.eventDateTimeEnd != asRead->end);
        if (!event.eventIdentifier || !changedHere)
            return true;
        tellNotAsShown(asRead->stored, notChanged);
        return false;
    }
    // What the user changed is what differs from the appointment as the page
    // read it; an appointment the page did not read is compared with the calendar.
    read = *existing;
    if (asRead) {
        read.title = asRead->stored;
        read.notes = asRead->desc;
        read.start = asRead->start;
        read.end = asRead->end;
    }
    // Written by the identifier the page holds: after the change the
    // appointment goes by the one the calendar gives it (see reload).
    changed = *existing;
    changed.identifier = *event.eventIdentifier;
    changed.title = event.calendarTitle();
    changed.start = event.eventDateTimeStart;
    changed.end = event.eventDateTimeEnd;
    changed.notes = event.desc;
    if (!accessGranted()) {
        // A calendar that may only be read: say so when a change is lost.
        const bool unchanged = changed.title == read.title && changed.notes == read.notes
            && changed.start == read.start && changed.end == read.end;
        if (unchanged)
            return true;
        tellUser(accessErrorText());
        reload(event);
        return false;
    }
    // Never write an end before the start: other programs reject such a file.
    if (const auto problem = CalendarEventValidator().validate(event)) {
        tellUser(*problem);
        reload(event);
        return false;
    }
    return std::nullopt;
}

bool EventsCalendarManager::afterUpdate(CalendarEvent &event, CalendarStore::WriteResult written,
                                        CalendarStore::EventFields kept, const QString &error,
                                        const CalendarStoreEvent &changed, const CalendarStoreEvent &read)
{
    const bool othersChanged = eventStore->takeChangedByOthers();
    if (written == CalendarStore::WriteResult::failed) {
        LOG_ERROR_IN("updateEvent(event:)", error);
        tellFailure(notSaved);
        reload(event);
        return false;
    }
    if (written == CalendarStore::WriteResult::notFound) {
        tellNotAsShown(read.title, notChanged);
        return false;
    }
    // The page shows what the calendar holds now: the other program's
    // changes with the user's, also those of the file's other appointments.
    reload(event);
    if (kept)
        tellUser(notMerged(event.calendarTitle(), changed, kept));
    if (othersChanged)
        Q_EMIT CalendarSaving::shared().notAsShown();
    return true;
}

void EventsCalendarManager::updateEventInSteps(const std::shared_ptr<CalendarEvent> &event,
                                               std::function<void(bool)> done)
{
    enqueue(Save{event, false, std::move(done)});
}

void EventsCalendarManager::removeEventInSteps(const std::shared_ptr<CalendarEvent> &event,
                                               std::function<void(bool)> done)
{
    enqueue(Save{event, true, std::move(done)});
}

void EventsCalendarManager::enqueue(Save save)
{
    m_saves.push_back(std::move(save));
    scheduleSave(0);
    Q_EMIT CalendarSaving::shared().changed();
}

void EventsCalendarManager::scheduleSave(int afterMs)
{
    if (m_stepScheduled)
        return;
    m_stepScheduled = true;
    // As the month's slices go: without a delay, a queued call.
    QTimer::singleShot(afterMs, m_steps.get(), [this] {
        m_stepScheduled = false;
        if (const auto next = saveStep(sliceMilliseconds))
            scheduleSave(*next);
    });
}

std::optional<int> EventsCalendarManager::saveStep(int budgetMs)
{
    if (m_saves.empty())
        return std::nullopt;
    Save &save = m_saves.front();
    const QString identifier = save.event->eventIdentifier.value_or(QString());
    if (save.answer) {
        // The caller's part is a step of its own.
        const bool answer = *save.answer;
        const auto done = std::move(save.done);
        const std::shared_ptr<CalendarEvent> event = save.event;
        const bool removed = save.removal && answer;
        m_saves.pop_front();
        // A change that waits of an appointment the user deleted goes with it.
        if (removed)
            std::erase_if(m_saves, [&event](const Save &later) { return later.event == event && !later.removal; });
        Q_EMIT CalendarSaving::shared().changed();
        if (done)
            done(answer);
    } else if (!save.fileRead) {
        // Looked up and written with nothing more to read.
        save.fileRead = !eventStore || eventStore->readForWrite(identifier, budgetMs);
        if (!save.fileRead && eventStore->readForWriteWaits())
            return 5;
    } else if (!save.write) {
        save.answer = save.removal ? beforeRemove(*save.event) : beforeUpdate(*save.event, save.changed, save.read);
        if (!save.answer)
            save.write = save.removal ? eventStore->removeInSteps(identifier)
                                      : eventStore->updateInSteps(save.changed, save.read);
    } else if (save.write->step(budgetMs)) {
        const CalendarStore::SteppedWrite &write = *save.write;
        save.answer = save.removal ? afterRemove(*save.event, write.result, write.error)
                                   : afterUpdate(*save.event, write.result, write.kept, write.error, save.changed,
                                                 save.read);
        save.write.reset();
    } else if (save.write->waiting()) {
        return 5;
    }
    if (m_saves.empty())
        return std::nullopt;
    return 0;
}

void EventsCalendarManager::saveNow()
{
    while (const auto next = saveStep(-1)) {
        if (*next > 0)
            QThread::msleep(*next);
    }
}

bool EventsCalendarManager::isSaving(const CalendarEvent *event) const
{
    return std::any_of(m_saves.cbegin(), m_saves.cend(),
                       [event](const Save &save) { return !event || save.event.get() == event; });
}

QString EventsCalendarManager::savingText(const std::function<QString(const QString &)> &title) const
{
    if (m_saves.empty())
        return {};
    const Save &save = m_saves.front();
    const QString text = save.removal ? QStringLiteral("„%1“ wird gelöscht …")
                                      : QStringLiteral("Ihre Änderung an „%1“ wird gespeichert …");
    const QString full = save.event->fullTitle();
    return text.arg(title ? title(full) : full);
}

bool EventsCalendarManager::removeEvent(const CalendarEvent &event)
{
    if (const auto answer = beforeRemove(event))
        return *answer;
    QString error;
    return afterRemove(event, eventStore->remove(*event.eventIdentifier, error), error);
}

std::optional<bool> EventsCalendarManager::beforeRemove(const CalendarEvent &event)
{
    if (!eventStore)
        return true;
    if (!accessGranted()) {
        tellUser(accessErrorText());
        return false;
    }
    // One never saved is in no calendar.
    if (!event.eventIdentifier)
        return true;
    return std::nullopt;
}

bool EventsCalendarManager::afterRemove(const CalendarEvent &event, CalendarStore::WriteResult removed,
                                        const QString &error) const
{
    const bool othersChanged = eventStore->takeChangedByOthers();
    switch (removed) {
    case CalendarStore::WriteResult::done:
        // Another program's changes of the file's other appointments are
        // shown as well.
        if (othersChanged)
            Q_EMIT CalendarSaving::shared().notAsShown();
        return true;
    case CalendarStore::WriteResult::notFound:
        // Not there as shown: nothing was removed, which the user learns.
        tellNotAsShown(event.asRead() ? event.asRead()->stored : event.fullTitle(), nothingDeleted);
        return false;
    case CalendarStore::WriteResult::failed:
        break;
    }
    LOG_ERROR_IN("removeEvent(event:)", error);
    tellFailure(notDeleted);
    return false;
}
