/*
 * Builds the tabs of the new-session form and ties their widgets to the session and trip
 * placeholders held by m_form. bindBuffer makes that tie and has to run again when the form gets
 * another placeholder session, after a successful save or a store swap. showEvent brings the page
 * up to date with what may have changed while it was hidden: time, trip, settings, templates and
 * boxes. Between userDataWillSwap and userDataDidSwap m_form is null, so code that can run in that
 * gap has to test it first.
 */
#include "protocols/AddSessionSubViewController.h"

#include "clients/ClientSelection.h"
#include "model/DrivingLog.h"
#include "controls/AutoCompleteTextField.h"
#include "controls/Binding.h"
#include "controls/DistanceField.h"
#include "controls/TripFields.h"
#include "model/AutoCompleteAssetManager.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "onboarding/TutorialShellViewController.h"
#include "protocols/NewSessionForm.h"
#include "protocols/ProtocolStyleGroup.h"
#include "protocols/SessionBoxesView.h"
#include "protocols/SessionDetailsFields.h"
#include "protocols/SessionTemplateLibrary.h"
#include "protocols/Template.h"
#include "shell/DesktopOpener.h"
#include "shell/Extensions.h"
#include "shell/FileDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// Null while no therapist is current; the callers then return and leave their widgets as they are.
Settings *currentSettings()
{
    Therapist *t = TherapistManager::currentTherapist;
    return t ? t->settings() : nullptr;
}

// One session file: its label and the buttons to choose, show and forget it.
QGroupBox *fileBox(const QString &title, QLabel *label, QWidget *owner, std::function<void()> choose,
                   std::function<void()> show, std::function<void()> forget)
{
    auto *box = new QGroupBox(title);
    auto *row = new QHBoxLayout(box);
    label->setProperty("role", "secondary");
    row->addWidget(label, 1);
    // The actions are moved into this array and copied from it into the connections, so they
    // outlast this function.
    const std::pair<QString, std::function<void()>> buttons[] = {
        {QStringLiteral("Auswählen"), std::move(choose)},
        {QStringLiteral("Öffnen"), std::move(show)},
        {QStringLiteral("Entfernen"), std::move(forget)}};
    for (const auto &[text, action] : buttons) {
        auto *b = new QPushButton(text);
        // With owner as the context object the connection ends when owner is destroyed. The
        // actions passed in below capture that same object, so they can't run after it is gone.
        QObject::connect(b, &QPushButton::clicked, owner, action);
        row->addWidget(b);
    }
    return box;
}

} // namespace

// Widgets created here without a parent get one when a layout or tab takes them in. The order in
// the body matters: the tabs and the form have to exist before connectForm and bindBuffer use
// them.
AddSessionSubViewController::AddSessionSubViewController(QWidget *parent)
    : QWidget(parent)
    , m_form(std::make_unique<NewSessionForm>())
    , m_bufferBindings(new Bindings(this))
    , m_tripBindings(new Bindings(this))
    , m_details(new SessionDetailsFields(this))
    , m_tabs(new QTabWidget(this))
    , m_short(new SessionBoxesView)
    , m_long(new SessionBoxesView)
    , m_templates(new QComboBox)
    , m_save(new QPushButton(QStringLiteral("Speichern")))
    , m_recordingLabel(new QLabel)
    , m_documentLabel(new QLabel)
    , m_tripFrom(new QLineEdit)
    , m_tripTo(new QLineEdit)
    , m_tripDistance(new DistanceField)
    , m_tripReason(new AutoCompleteTextField)
    , m_tripRetour(new QCheckBox)
    , m_time(new QTimeEdit)
    , m_goal(new QLabel)
{
    auto *layout = new QVBoxLayout(this);
    auto *header = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Session hinzufügen"));
    title->setProperty("role", "pageTitle");
    header->addWidget(title, 1);
    header->addWidget(new QLabel(QStringLiteral("Vorlage")));
    header->addWidget(m_templates);
    m_save->setProperty("role", "primary");
    m_save->setDefault(true);
    header->addWidget(m_save);
    layout->addLayout(header);

    // makeDetailsTab also sets m_timeSection, m_fileSection and m_gradeSection, which have no
    // value before it runs and which applySettingsVisibility dereferences.
    m_tabs->addTab(makeDetailsTab(), QStringLiteral("Details"));
    m_tabs->addTab(m_short, QStringLiteral("Kurzprotokoll"));
    m_tabs->addTab(m_long, QStringLiteral("Langprotokoll"));
    // The tab data gives tut_tabChanged an identifier that doesn't depend on the visible captions.
    // The entries follow the order of the addTab calls above, so a new or moved tab needs the same
    // change here.
    const QString ids[] = {QStringLiteral("details"), QStringLiteral("shortprotocol"), QStringLiteral("longprotocol")};
    for (int i = 0; i < 3; ++i)
        m_tabs->tabBar()->setTabData(i, ids[i]);
    layout->addWidget(m_tabs, 1);

    // Connected after the tabs are added, since adding the first one already emits currentChanged.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (!tut_tabChanged)
            return;
        const QVariant id = m_tabs->tabBar()->tabData(index);
        // Index -1, or a tab without a string as its data, is reported as nullopt.
        tut_tabChanged(id.typeId() == QMetaType::QString ? std::optional<QString>(id.toString()) : std::nullopt);
    });
    connect(m_save, &QPushButton::clicked, this, &AddSessionSubViewController::SaveNewSession);
    // activated comes from a choice by the user, not from setCurrentIndex, so filling or resetting
    // the pop-up in code doesn't run ChangeSessionTemplate.
    connect(m_templates, &QComboBox::activated, this, &AddSessionSubViewController::ChangeSessionTemplate);
    // The wish for the return trip lives on the trip the form edits.
    connect(m_tripRetour, &QCheckBox::toggled, this, [this](bool on) {
        if (m_form && m_form->drivingLog)
            m_form->drivingLog->createRetourElementOnSave = on;
    });
    // A restore replaces the store: the form lets go of its placeholders
    // and takes new ones from the new store.
    connect(&CoreDataManager::shared(), &CoreDataManager::userDataWillSwap, this, [this] {
        // Fields, bindings and boxes let go first and m_form is destroyed last, because they were
        // set up with its session and trip.
        m_details->bind(nullptr, nullptr);
        m_bufferBindings->clear();
        m_tripBindings->clear();
        m_short->Setup({}, {}, nullptr);
        m_long->Setup({}, {}, nullptr);
        m_form.reset();
    });
    connect(&CoreDataManager::shared(), &CoreDataManager::userDataDidSwap, this, [this] { recreateForm(); });
    connectForm();
    bindBuffer();
    if (TutorialShellViewController::shared)
        TutorialShellViewController::shared->addSessionSubView = this;
}

void AddSessionSubViewController::connectForm()
{
    // These hooks belong to the form object, so each new NewSessionForm needs this call. The
    // tutorial's function is looked up when a session is saved, which lets it be set long after
    // construction.
    m_form->loadProtocolBoxes = [this] { LoadProtocolBoxes(); };
    m_form->tut_addSession = [this] {
        if (tut_addSession)
            tut_addSession();
    };
}

// Defined here because destroying the unique_ptr needs the complete NewSessionForm type, which the
// header only declares.
AddSessionSubViewController::~AddSessionSubViewController() = default;

QWidget *AddSessionSubViewController::makeDetailsTab()
{
    auto *page = new QWidget;
    auto *columns = new QHBoxLayout(page);
    auto *left = new QVBoxLayout;
    columns->addLayout(left, 1);

    auto *dateBox = new QGroupBox(QStringLiteral("Datum und Dauer"));
    auto *time = new QFormLayout(dateBox);
    auto *dateRow = new QHBoxLayout;
    dateRow->addWidget(m_details->date, 1);
    // The time of day is a section of its own the settings may show.
    m_timeSection = m_time;
    m_time->setDisplayFormat(QStringLiteral("HH:mm"));
    dateRow->addWidget(m_time);
    auto *today = new QPushButton(QStringLiteral("Heute"));
    connect(today, &QPushButton::clicked, this, &AddSessionSubViewController::setTodayButton);
    dateRow->addWidget(today);
    time->addRow(QStringLiteral("Datum"), dateRow);
    time->addRow(QStringLiteral("Dauer"), m_details->durationRow());
    time->addRow(QStringLiteral("Leistung"), m_details->typeOfService);
    time->addRow(QStringLiteral("Kontingent"), m_details->contingent);
    left->addWidget(dateBox);
    tut_sectionDate = m_details->date;
    tut_sectionDuration = m_details->duration;

    auto *ratingBox = new QGroupBox(QStringLiteral("Bewertung"));
    auto *ratings = new QVBoxLayout(ratingBox);
    auto *grades = new QHBoxLayout;
    for (QSpinBox *g : m_details->grades)
        grades->addWidget(g);
    ratings->addLayout(grades);
    // The setting for the client goal hides this label alone; the grades above it stay visible.
    m_gradeSection = m_goal;
    m_goal->setProperty("role", "secondary");
    ratings->addWidget(m_goal);
    left->addWidget(ratingBox);
    tut_detailList = ratingBox;

    // The actions read m_form at the click, not now, so they keep working with the form that
    // recreateForm puts in place after a store swap. The chosen file is kept as a path on the
    // form, and the label is only its display.
    m_fileSection = fileBox(
        QStringLiteral("Sessionaufnahme"), m_recordingLabel, this,
        [this] {
            m_form->sessionRecordingPath = FileDialog::OpenAudioFile();
            showFiles();
        },
        [this] {
            if (m_form->sessionRecordingPath)
                DesktopOpener::openUrl(*m_form->sessionRecordingPath);
        },
        [this] {
            m_form->sessionRecordingPath.reset();
            showFiles();
        });
    left->addWidget(m_fileSection);
    tut_sectionAudio = m_fileSection;
    left->addWidget(tut_sessionDocument = fileBox(
        QStringLiteral("Session-Dokument"), m_documentLabel, this,
        [this] {
            m_form->sessionDocumentPath = FileDialog::OpenFile(QStringLiteral("Dokument für Session auswählen"), false,
                                                               std::nullopt);
            showFiles();
        },
        [this] {
            if (m_form->sessionDocumentPath)
                DesktopOpener::openUrl(*m_form->sessionDocumentPath);
        },
        [this] {
            m_form->sessionDocumentPath.reset();
            showFiles();
        }));
    left->addStretch(1);

    auto *right = new QVBoxLayout;
    columns->addLayout(right, 1);
    auto *trip = new QGroupBox(QStringLiteral("Fahrt"));
    m_tripFrom->setObjectName(QStringLiteral("tripFrom"));
    m_tripTo->setObjectName(QStringLiteral("tripTo"));
    m_tripReason->setObjectName(QStringLiteral("tripReason"));
    m_tripReason->autoCompleteAssetType = int(AutoCompleteAssetManager::AutoCompleteAssetType::ReasonDrivingLog);
    m_tripRetour->setObjectName(QStringLiteral("tripRetour"));
    TripFields::form(trip, m_tripFrom, m_tripTo, m_tripDistance, m_tripReason, m_tripRetour);
    right->addWidget(trip);
    auto *noteBox = new QGroupBox(QStringLiteral("Notiz"));
    auto *noteLayout = new QVBoxLayout(noteBox);
    noteLayout->addWidget(m_details->note);
    right->addWidget(noteBox, 1);
    return page;
}

Client *AddSessionSubViewController::activeClient() const
{
    return m_form ? m_form->activeClient() : nullptr;
}

// Reselecting the same client, or passing null, leaves date and time alone. The comparison has to
// come before m_form takes the new client, as the two would be equal afterwards. The detail fields
// are bound to session and client together, so they are bound again even though the session stays
// the same.
void AddSessionSubViewController::setActiveClient(Client *client)
{
    if (!m_form)
        return;
    // Choosing the client is where a new session starts on this page.
    if (client && client != m_form->activeClient())
        takeNowUnlessChosen();
    m_form->setActiveClient(client);
    m_details->bind(m_form->newSession, client);
    showGoal();
}

// Moves all fields to the form's current placeholders. Needs m_form with both newSession and
// drivingLog set.
void AddSessionSubViewController::bindBuffer()
{
    m_details->bind(m_form->newSession, m_form->activeClient());
    m_bufferBindings->clear();
    Session *buffer = m_form->newSession;
    // Each buffer starts with its date unchosen. From then on only m_dateWatch sets the flag, and
    // it stays set until the next bindBuffer, even if the page is hidden and shown again.
    m_dateChosen = false;
    // Without this a late change to the former session would mark the new one's date as chosen. On
    // the first call the connection is still empty and nothing happens.
    disconnect(m_dateWatch);
    // A change of dateTime counts as a choice unless takeNowUnlessChosen is making it, so "Heute"
    // and prepareNewSessionAt count just like typing.
    m_dateWatch = connect(buffer->notifier(), &store::ObjectNotifier::changed, this, [this](const QString &key) {
        if (key == Session::Keys::dateTime && !m_takingNow)
            m_dateChosen = true;
    });
    auto *time = m_bufferBindings->custom(m_time, buffer, {Session::Keys::dateTime}, [this, buffer] {
        m_time->setTime(buffer->dateTime().time());
    });
    // The binding is the context object of this connection and the next, so both end with it and
    // can't write to a session that is no longer bound.
    connect(m_time, &QTimeEdit::timeChanged, time, [time, buffer](QTime t) {
        // Only the time is replaced: with 3 May 14:00 in the session, entering 09:30 gives 3 May
        // 09:30. A session without a valid date gets today's.
        const QDateTime at = buffer->dateTime();
        time->commit([&] { buffer->setDateTime(localDateTime(at.isValid() ? at.date() : QDate::currentDate(), t)); });
    });
    // A time the clock skips on that day is stored as the first one after
    // it: the field shows that once the user is done with it, not while
    // typing, which it would break.
    connect(m_time, &QTimeEdit::editingFinished, time, [time] { time->refresh(); });
    bindTrip();
    showGoal();
    showFiles();
}

// The trip has its own set of bindings because takeCurrentTripPlaceholder can exchange it while
// the session stays bound.
void AddSessionSubViewController::bindTrip()
{
    m_tripBindings->clear();
    DrivingLog *trip = m_form->drivingLog;
    m_tripBindings->text(m_tripFrom, trip, &DrivingLog::from, &DrivingLog::setFrom, {DrivingLog::Keys::from});
    m_tripBindings->text(m_tripTo, trip, &DrivingLog::to, &DrivingLog::setTo, {DrivingLog::Keys::to});
    TripFields::bindDistance(m_tripBindings, m_tripDistance, trip);
    m_tripBindings->text(m_tripReason, trip, &DrivingLog::reason, &DrivingLog::setReason, {DrivingLog::Keys::reason});
    // If this changes the box, the toggled handler runs and writes the value back to
    // m_form->drivingLog. That is harmless because it is the very trip the value was read from.
    m_tripRetour->setChecked(trip->createRetourElementOnSave);
}

void AddSessionSubViewController::takeCurrentTripPlaceholder()
{
    // This can return the trip already in use. Then the fields are bound correctly and stay
    // untouched.
    DrivingLog *placeholder = DrivingLog::createDummyNewSession();
    if (m_form->drivingLog == placeholder)
        return;
    // Assigned before bindTrip, which reads the trip from the form. The other order would bind the
    // fields to the old trip again.
    m_form->drivingLog = placeholder;
    bindTrip();
}

QLineEdit *AddSessionSubViewController::durationField() const
{
    return m_details->duration;
}

QLabel *AddSessionSubViewController::labelDurationDesc() const
{
    return m_details->durationUnit;
}

// Defined here because converting to QLineEdit needs the complete AutoCompleteTextField type.
QLineEdit *AddSessionSubViewController::tripReason() const
{
    return m_tripReason;
}

// With a goal of 10 and a count of 3 the label reads "Ziel: 3 von 10 Sessions". No client, or a
// goal of 0 or less, gives "Kein Ziel festgelegt". A goal above 0 implies a client, so the pointer
// is only used when set.
void AddSessionSubViewController::showGoal()
{
    const Client *client = m_form->activeClient();
    const qint32 goal = client ? client->goalNumberOfSessions() : 0;
    m_goal->setText(goal > 0 ? QStringLiteral("Ziel: %1 von %2 Sessions").arg(client->numberOfSessions()).arg(goal)
                             : QStringLiteral("Kein Ziel festgelegt"));
}

// The labels aren't bound to the form: code that changes one of the two paths has to call this. A
// path such as /tmp/probe.wav shows as "probe.wav".
void AddSessionSubViewController::showFiles()
{
    const auto name = [](const std::optional<QUrl> &url) {
        return url ? QFileInfo(url->toLocalFile()).fileName() : QStringLiteral("Keine Datei gewählt");
    };
    m_recordingLabel->setText(name(m_form->sessionRecordingPath));
    m_documentLabel->setText(name(m_form->sessionDocumentPath));
}

// Rebuilds the list at each showing, as the templates may have been edited meanwhile. Each item
// carries the template's id as its data, by which ChangeSessionTemplate finds the template again.
// Without settings the list stays empty.
void AddSessionSubViewController::fillTemplatePopup()
{
    m_templates->clear();
    const Settings *settings = currentSettings();
    if (!settings)
        return;
    const QString current = m_form->newSession->sessionTemplateId();
    for (const auto &tpl : settings->templateLibrary().sessionTemplates) {
        m_templates->addItem(tpl->name().value_or(QString()), tpl->id().value_or(QString()));
        if (tpl->id().value_or(QString()) == current)
            m_templates->setCurrentIndex(m_templates->count() - 1);
    }
    // A buffer without template takes the first one, as the pop-up shows it.
    if (current.isEmpty() && m_templates->count() > 0) {
        // Set on the session directly and not through the form's ChangeSessionTemplate, which can
        // be declined. If the library has no templates, the session stays without one.
        m_form->newSession->setSessionTemplate(settings->templateLibrary().sessionTemplates.first());
        m_templates->setCurrentIndex(0);
    }
}

void AddSessionSubViewController::ChangeSessionTemplate()
{
    if (!m_form)
        return;
    const Settings *settings = currentSettings();
    if (!settings)
        return;
    const auto chosen = settings->templateLibrary().SessionTemplateWithId(m_templates->currentData().toString());
    // Picking the template the session already has ends here, before the form is asked to change
    // anything.
    if (!chosen || chosen->id() == std::optional<QString>(m_form->newSession->sessionTemplateId()))
        return;
    if (!m_form->ChangeSessionTemplate(chosen)) {
        // "Nein": the pop-up shows the buffer's template again.
        m_templates->setCurrentIndex(m_templates->findData(m_form->newSession->sessionTemplateId()));
        return;
    }
}

// Fills both protocol tabs from the placeholder session. Needs m_form; the form's hook, the static
// reload hook, showEvent and recreateForm call it while the form exists.
void AddSessionSubViewController::LoadProtocolBoxes()
{
    SessionDetailsFields::setUpProtocols(m_form->newSession, m_short, m_long, m_tabs);
}

void AddSessionSubViewController::SaveNewSession()
{
    // A duration, date or distance still being typed counts; one refused
    // holds the save.
    if (!m_form || FieldRefusal::holdsSave(this))
        return;
    // After a successful save the fields have to move on to the form's next placeholders. On false
    // they stay bound as they are, and the input is kept.
    if (m_form->SaveNewSession())
        bindBuffer();
}

// Sets the time of day as well as the date. The change is made with m_takingNow off, so later
// showings don't replace it.
void AddSessionSubViewController::setTodayButton()
{
    if (m_form)
    m_form->newSession->setProp_dateTime(QDateTime::currentDateTime());
}

void AddSessionSubViewController::applySettingsVisibility()
{
    const Settings *settings = currentSettings();
    if (!settings)
        return;
    m_timeSection->setVisible(settings->showAddSessionTime());
    m_fileSection->setVisible(settings->showAddSessionAudiofile());
    m_gradeSection->setVisible(settings->showAddSessionClientgoal());
}

// Called at each showing and when another client is chosen, so an untouched form moves along:
// opened at 09:00 and shown again at 11:00, it starts at 11:00.
void AddSessionSubViewController::takeNowUnlessChosen()
{
    if (!m_form || !m_form->newSession || m_dateChosen)
        return;
    // Tells m_dateWatch that this change isn't a choice. Without the flag the first showing would
    // fix the time for all later ones. It relies on the notifier reporting within the setter,
    // before the flag is cleared.
    m_takingNow = true;
    m_form->newSession->setProp_dateTime(QDateTime::currentDateTime());
    m_takingNow = false;
}

// Written with m_takingNow off, so the start counts as chosen and showEvent doesn't replace it
// with the current time.
void AddSessionSubViewController::prepareNewSessionAt(const QDateTime &start)
{
    if (m_form && m_form->newSession)
        m_form->newSession->setProp_dateTime(start);
}

void AddSessionSubViewController::recreateForm()
{
    m_form = std::make_unique<NewSessionForm>();
    connectForm();
    // Goes to the form directly, because bindBuffer binds the details and shows the goal right
    // afterwards.
    m_form->setActiveClient(globalSelectedClient().value());
    bindBuffer();
    // A hidden page leaves this to its next showEvent; a visible one may not get such an event and
    // has to refresh now.
    if (isVisible()) {
        fillTemplatePopup();
        LoadProtocolBoxes();
    }
}

void AddSessionSubViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The hook is static and can outlast this widget. The QPointer turns a late call into no
    // action, and the m_form test covers a store swap. The form shown last replaces the hook of an
    // earlier one.
    reloadProtocolBoxes = [self = QPointer(this)] {
        if (self && self->m_form)
            self->LoadProtocolBoxes();
    };
    if (!m_form)
        return;
    takeNowUnlessChosen();
    takeCurrentTripPlaceholder();
    applySettingsVisibility();
    showGoal();
    fillTemplatePopup();
    // Read after fillTemplatePopup, which may just have given the session its first template. The
    // boxes come last, as they depend on that template.
    m_form->activeSessionTemplate = m_form->newSession->sessionTemplate();
    LoadProtocolBoxes();
}
