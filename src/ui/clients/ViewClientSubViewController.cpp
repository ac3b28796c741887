/*
 * Builds the tabbed detail page of one client and keeps it in step with the stored records. The
 * constructor makes the pages once; after that ShowClient swaps the client under them, renewing
 * watches, field bindings, table models and enabled state. Edits go through the bindings straight
 * into the records, while record changes come back through watchClient, which queues a single
 * rebuild of the time line, finance counts and PID charts. Pages, tables and callbacks all read
 * m_activeClient, so it must be set before they are refreshed. A store swap has to pass through
 * ShowClient(nullptr) and dropBuffers before new records are taken.
 */
#include "clients/ViewClientSubViewController.h"

#include "account/BasicServerResponse.h"
#include "account/SVServer.h"
#include "model/AccElement.h"
#include "clients/ChronProfileListModel.h"
#include "clients/ClientPageParts.h"
#include "clients/ClientRecordsTableModel.h"
#include "clients/ClientSelection.h"
#include "clients/ICD10SearchDropdown.h"
#include "clients/PersonPropertyTextboxes.h"
#include "clients/ViewClientDocumentsTab.h"
#include "clients/ViewClientViewGradesViewController.h"
#include "controls/AvatarSelectorView.h"
#include "controls/Binding.h"
#include "documents/TemplateItem.h"
#include "documents/TemplateManager.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/Diagnostic.h"
#include "model/PIDEntry.h"
#include "model/Person.h"
#include "model/ProtocolItem.h"
#include "model/Settings.h"
#include "model/Session.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "protocols/ProtocolStyleGroup.h"
#include "protocols/SessionBoxesView.h"
#include "protocols/Template.h"
#include "shell/AppState.h"
#include "shell/DesktopOpener.h"
#include "shell/MessageBox.h"
#include "shell/Theme.h"
#include "store/Context.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHideEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace ClientPageParts;

namespace {

// The style's tabs with half its padding beside the title.
class CompactTabsStyle : public QProxyStyle
{
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        // Integer division, so a padding of 24 becomes 12 and one of 25 becomes 12 as well. Other
        // metrics pass through as the base style gives them.
        return metric == PM_TabBarTabHSpace ? value / 2 : value;
    }
};

}

// The pages are made first because the later steps use what they create: the observers need
// avatarSelectorView, and ShowClient needs documentsTab, the table models and the corner label.
// Four binding groups are kept so that the client, the substitute person, the inspector and the
// PID form can each be unbound without touching the others.
ViewClientSubViewController::ViewClientSubViewController(QWidget *parent)
    : QTabWidget(parent), m_bindings(new Bindings(this)), m_substituteBindings(new Bindings(this)),
      m_inspectorBindings(new Bindings(this)), m_pidBindings(new Bindings(this))
{
    setObjectName(QStringLiteral("viewClientSection"));
    setDocumentMode(true);
    // Nine tabs share the profile's width: with the style's wide padding the
    // last of them were behind the scroll arrows beside the client list at
    // 1280 pixels. Made a child here, so it outlives the tab bar.
    auto *compactTabs = new CompactTabsStyle;
    compactTabs->setParent(this);
    // QWidget::setStyle does not take ownership, which is why the style needs the parent given
    // above. It is set on the tab bar alone, so the pages keep the application's style.
    tabBar()->setStyle(compactTabs);
    stammdatenTab = makeStammdatenTab();
    anamneseTab = makeAnamneseTab();
    chronologyTab = makeChronologyTab();
    financeTab = makeFinanceTab();
    diagnosticsTab = makeDiagnosticsTab();
    medicsTab = makeMedicsTab();
    pidTabViewItem = makePidTab();
    gradesView = new ViewClientViewGradesViewController;
    auto *gradesPage = new QWidget;
    auto *gradesLayout = new QVBoxLayout(gradesPage);
    gradesLayout->setContentsMargins(Theme::pageMargin, Theme::spacingLarge, Theme::pageMargin, Theme::pageMargin);
    gradesLayout->addWidget(gradesView);

    addTab(scrolled(stammdatenTab), QStringLiteral("Stammdaten"));
    // Added without a title because the title depends on the therapist; ShowClient fills it in.
    // The page is also added bare, not inside scrolled(), so that indexOf(anamneseTab) finds it
    // there.
    addTab(anamneseTab, QString());
    addTab(chronologyTab, QStringLiteral("Chronologie"));
    addTab(scrolled(financeTab), QStringLiteral("Finanzen"));
    addTab(scrolled(diagnosticsTab), QStringLiteral("Diagnosen"));
    addTab(scrolled(medicsTab), QStringLiteral("Medikation, Ziele, Ereignisse"));
    addTab(scrolled(pidTabViewItem), QStringLiteral("PID"));
    documentsTab = new ViewClientDocumentsTab;
    addTab(documentsTab, QStringLiteral("Dokumente"));
    addTab(gradesPage, QStringLiteral("Verlauf"));

    // Parented to this widget, since updateEnabled takes it out of the corner and puts it back as
    // clients come and go.
    noClientLabel = new QLabel(noClientText(), this);
    noClientLabel->setObjectName(QStringLiteral("noClientLabel"));
    noClientLabel->setProperty("role", QStringLiteral("secondary"));
    noClientLabel->setContentsMargins(Theme::spacing, 0, Theme::spacing, 0);
    setCornerWidget(noClientLabel, Qt::TopRightCorner);

    SegueEnclosureFunction = [this](store::ManagedObject *object, const QVariantList &values) {
        ApplyDialogResult(object, values);
    };
    // The client is looked up when the name changes, so one observer serves whichever client is
    // shown. That is why ShowClient sets m_activeClient before it loads the selector: in the other
    // order the new client's avatar would be written to the previous one.
    AppState::globalDisposables.push_back(avatarSelectorView->selected1Name.observe(this, [this](const QString &name) {
        if (m_activeClient)
            m_activeClient->setAvatar1(name);
    }));
    AppState::globalDisposables.push_back(avatarSelectorView->selected2Name.observe(this, [this](const QString &name) {
        if (m_activeClient)
            m_activeClient->setAvatar2(name);
    }));

    // A restore swaps the store: let go of its records first, then take the
    // restored ones.
    connect(&CoreDataManager::shared(), &CoreDataManager::userDataWillSwap, this, [this] {
        // Showing nobody cuts the watches and field bindings to the old records; the buffers,
        // which are bound separately, go after that.
        ShowClient(nullptr);
        dropBuffers();
    });
    connect(&CoreDataManager::shared(), &CoreDataManager::userDataDidSwap, this, [this] {
        // The buffers come back first, as in the constructor, and the selection is read afresh so
        // that no client pointer from before the swap is reused.
        makeBuffers();
        ShowClient(globalSelectedClient().value());
    });
    // Starts in the state without a client, so that titles, labels and enabled state are set by
    // the same path that later changes use.
    makeBuffers();
    ShowClient(nullptr);
}

ViewClientSubViewController::~ViewClientSubViewController()
{
    delete m_icd10Popup;
}

Therapist *ViewClientSubViewController::therapist() const
{
    // Read from the manager on each call and not stored, so a changed therapist is picked up at
    // once. It can be null, and the callers that use its members check for that.
    return TherapistManager::currentTherapist;
}

// --- Stammdaten ---

QWidget *ViewClientSubViewController::makeStammdatenTab()
{
    // Lays out the cards for personal data, billing, status and avatar. The fields are only
    // created here; bindClient and bindSubstitutePerson connect them to a record later, so nothing
    // in this method may depend on a client.
    auto *page = new QWidget;
    QVBoxLayout *person = nullptr;
    auto *personCard = card(QStringLiteral("Persönliche Daten"), page, &person);
    auto *personForm = new QFormLayout;
    tbFirstName = lineEdit(QStringLiteral("tbFirstName"), personCard);
    tbLastName = lineEdit(QStringLiteral("tbLastName"), personCard);
    tbCodeName = lineEdit(QStringLiteral("tbCodeName"), personCard);
    personForm->addRow(rowLabel(QStringLiteral("Vorname"), personCard), tbFirstName);
    personForm->addRow(rowLabel(QStringLiteral("Nachname"), personCard), tbLastName);
    personForm->addRow(rowLabel(QStringLiteral("Code-Name"), personCard), tbCodeName);
    contactFields = addContactRows(personForm, QStringLiteral("tb"), personCard);
    person->addLayout(personForm);
    clientPersonProperties = new PersonPropertyTextboxes(personCard);
    clientPersonProperties->setObjectName(QStringLiteral("clientPersonProperties"));
    person->addWidget(clientPersonProperties);
    cbSubstitutePerson =
        new QCheckBox(QStringLiteral("Vertretungsperson (z. B. Erziehungsberechtigte)"), personCard);
    cbSubstitutePerson->setObjectName(QStringLiteral("cbSubstitutePerson"));
    person->addSpacing(Theme::spacing);
    person->addWidget(cbSubstitutePerson);
    m_substituteFields = new QWidget(personCard);
    auto *substitute = new QVBoxLayout(m_substituteFields);
    substitute->setContentsMargins(0, 0, 0, 0);
    auto *substituteForm = new QFormLayout;
    tbSubstituteFirstName = lineEdit(QStringLiteral("tbSubstituteFirstName"), m_substituteFields);
    tbSubstituteLastName = lineEdit(QStringLiteral("tbSubstituteLastName"), m_substituteFields);
    substituteForm->addRow(rowLabel(QStringLiteral("Vorname"), m_substituteFields), tbSubstituteFirstName);
    substituteForm->addRow(rowLabel(QStringLiteral("Nachname"), m_substituteFields), tbSubstituteLastName);
    substituteContactFields = addContactRows(substituteForm, QStringLiteral("tbSubstitute"), m_substituteFields);
    substitute->addLayout(substituteForm);
    clientSubstitutePersonProperties = new PersonPropertyTextboxes(m_substituteFields);
    clientSubstitutePersonProperties->setObjectName(QStringLiteral("clientSubstitutePersonProperties"));
    substitute->addWidget(clientSubstitutePersonProperties);
    person->addWidget(m_substituteFields);
    // Stays hidden until bindSubstitutePerson finds a substitute person to bind the fields to.
    m_substituteFields->hide();

    QVBoxLayout *billing = nullptr;
    auto *billingCard = card(QStringLiteral("Abrechnung"), page, &billing);
    auto *billingForm = new QFormLayout;
    cbUseUnits = new QCheckBox(QStringLiteral("Einheitenmodus"), billingCard);
    cbUseUnits->setObjectName(QStringLiteral("cbUseUnits"));
    cbuseUnitRounding = new QCheckBox(QStringLiteral("Dauer auf ganze Einheiten runden"), billingCard);
    cbuseUnitRounding->setObjectName(QStringLiteral("cbuseUnitRounding"));
    unitDurationBox = lineEdit(QStringLiteral("unitDurationBox"), billingCard);
    costPerLabel = new QLabel(billingCard);
    costPerLabel->setObjectName(QStringLiteral("costPerLabel"));
    tbCostPerHour = lineEdit(QStringLiteral("tbCostPerHour"), billingCard);
    tbGoalNumber = lineEdit(QStringLiteral("tbGoalNumber"), billingCard);
    tbGoalNumber->setPlaceholderText(QStringLiteral("kein Ziel"));
    invoiceTemplateBox = new QComboBox(billingCard);
    invoiceTemplateBox->setObjectName(QStringLiteral("invoiceTemplateBox"));
    // QComboBox emits activated only when the user picks an entry, not when the code changes it.
    // Refilling the list in updateInvoiceTemplates therefore never writes a template to the
    // client.
    connect(invoiceTemplateBox, &QComboBox::activated, this,
            [this](int) { setSelectedInvoiceTemplate(invoiceTemplateBox->currentText()); });
    billingForm->addRow(cbUseUnits);
    billingForm->addRow(cbuseUnitRounding);
    billingForm->addRow(QStringLiteral("Länge einer Einheit (Minuten)"), unitDurationBox);
    billingForm->addRow(costPerLabel, tbCostPerHour);
    billingForm->addRow(QStringLiteral("Geplante Sessions"), tbGoalNumber);
    billingForm->addRow(QStringLiteral("Rechnungsvorlage"), invoiceTemplateBox);
    billing->addLayout(billingForm);

    QVBoxLayout *state = nullptr;
    auto *stateCard = card(QStringLiteral("Status und Online-Session"), page, &state);
    cbActive = new QCheckBox(QStringLiteral("Profil aktiv"), stateCard);
    cbActive->setObjectName(QStringLiteral("cbActive"));
    btnActiveHelp = new QToolButton(stateCard);
    btnActiveHelp->setObjectName(QStringLiteral("btnActiveHelp"));
    btnActiveHelp->setText(QStringLiteral("?"));
    btnActiveHelp->setToolTip(QStringLiteral("Was bedeutet inaktiv?"));
    connect(btnActiveHelp, &QToolButton::clicked, this, &ViewClientSubViewController::showActiveHelp);
    auto *activeRow = new QHBoxLayout;
    activeRow->addWidget(cbActive);
    activeRow->addWidget(btnActiveHelp);
    activeRow->addStretch(1);
    state->addLayout(activeRow);
    auto *onlineForm = new QFormLayout;
    tbConnectCallId = lineEdit(QStringLiteral("tbConnectCallId"), stateCard);
    onlineForm->addRow(QStringLiteral("Zugangscode"), tbConnectCallId);
    state->addLayout(onlineForm);
    btnConnectShare = new QToolButton(stateCard);
    btnConnectShare->setObjectName(QStringLiteral("btnConnectShare"));
    btnConnectShare->setText(QStringLiteral("Teilen"));
    // A click opens the menu directly, so the button needs no click handler of its own; the menu's
    // action does the work.
    btnConnectShare->setPopupMode(QToolButton::InstantPopup);
    auto *shareMenu = new QMenu(btnConnectShare);
    QAction *copyLink = shareMenu->addAction(QStringLiteral("Link kopieren"));
    // The action's own text is passed on and ConnectShareSelected compares it with a literal.
    // Changing the title here without changing it there would make the menu entry do nothing.
    connect(copyLink, &QAction::triggered, this, [this, copyLink] { ConnectShareSelected(copyLink->text()); });
    btnConnectShare->setMenu(shareMenu);
    btnConnectStart = new QPushButton(QStringLiteral("Online-Session starten"), stateCard);
    btnConnectStart->setObjectName(QStringLiteral("btnConnectStart"));
    connect(btnConnectStart, &QPushButton::clicked, this, &ViewClientSubViewController::ConnectStartSesion);
    state->addLayout(buttonRow({btnConnectShare, btnConnectStart}));
    btnDelete = new QPushButton(QStringLiteral("Profil löschen"), stateCard);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    btnDelete->setProperty("role", QStringLiteral("danger"));
    connect(btnDelete, &QPushButton::clicked, this, &ViewClientSubViewController::btnDelete_Click);
    state->addSpacing(Theme::spacing);
    state->addLayout(buttonRow({btnDelete}));

    QVBoxLayout *avatar = nullptr;
    auto *avatarCard = card(QStringLiteral("Avatar"), page, &avatar);
    avatarSelectorView = new AvatarSelectorView(avatarCard);
    avatarSelectorView->setObjectName(QStringLiteral("avatarSelectorView"));
    avatarSelectorView->setDoubleSelect(true);
    avatarSelectorView->setMinimumHeight(260);
    avatar->addWidget(avatarSelectorView, 1);

    // One column, so the page fits beside the client list in a small window.
    auto *layout = pageLayout(page);
    // The casts give the initializer list a single element type. The order in the list is the
    // order of the cards from top to bottom.
    for (QWidget *section : {static_cast<QWidget *>(personCard), static_cast<QWidget *>(billingCard),
                             static_cast<QWidget *>(stateCard), static_cast<QWidget *>(avatarCard)})
        layout->addWidget(section);
    layout->addStretch(1);
    // updateEnabled walks this list. A card left out of it would stay editable while no client is
    // shown.
    m_clientControls << personCard << billingCard << avatarCard << stateCard;
    return page;
}

QWidget *ViewClientSubViewController::makeAnamneseTab()
{
    auto *page = new QWidget;
    auto *layout = pageLayout(page);
    // The heading is left empty here; ShowClient gives it the same text as the tab.
    anamneseTitle = new QLabel(page);
    anamneseTitle->setObjectName(QStringLiteral("anamneseTitle"));
    anamneseTitle->setProperty("role", QStringLiteral("sectionTitle"));
    anamneseTitle->setFont(Theme::sectionTitleFont(anamneseTitle->font()));
    anamneseProtocol = new SessionBoxesView(page);
    anamneseProtocol->setObjectName(QStringLiteral("anamneseProtocol"));
    layout->addWidget(anamneseTitle);
    layout->addWidget(anamneseProtocol, 1);
    // The whole page is registered, so heading and boxes are disabled together when there is no
    // client.
    m_clientControls << page;
    return page;
}

void ViewClientSubViewController::setUpAnamnesis()
{
    // The styles come from the first protocol group of the therapist's anamnesis template. If the
    // therapist, settings, template or first group is missing, the list stays empty and the boxes
    // are set up without template styles.
    SessionBoxesModel::Styles styles;
    const Settings *settings = therapist() ? therapist()->settings() : nullptr;
    if (settings && settings->templateLibrary().anamneseTemplate) {
        const Template::Groups &groups = settings->templateLibrary().anamneseTemplate->protocolStyles();
        if (!groups.isEmpty() && groups.first())
            styles = groups.first()->protocolElementStyles();
    }
    // The client is read when a box is made, not now; with no client the
    // editor is disabled and a box would belong to nobody.
    anamneseProtocol->Setup(m_activeClient ? m_activeClient->prop_anamnese() : QList<ProtocolItem *>(), styles,
                            [this](ProtocolItem *item) {
                                if (!m_activeClient)
                                    return;
                                // The list is a copy, so the new item reaches the client only
                                // through the setter below. The check for an item already in the
                                // list keeps a repeated call from storing it twice.
                                QList<ProtocolItem *> list = m_activeClient->prop_anamnese();
                                if (list.contains(item))
                                    return;
                                list.append(item);
                                m_activeClient->setProp_anamnese(list);
                            });
}

QString ViewClientSubViewController::anamneseTabname() const
{
    // One source for both the tab title and the heading on the page, so the two cannot differ.
    return ClientProfile::anamneseTabname(therapist());
}

// --- Showing a client ---

void ViewClientSubViewController::makeBuffers()
{
    // Without a therapist there is nothing to make buffers for, so old ones are dropped instead of
    // left bound. With one, fresh dummy records are created before the PID form and the inspector
    // are bound, because the binding steps need them in place.
    if (!therapist()) {
        dropBuffers();
        return;
    }
    m_dummyPIDEntry = PIDEntry::createDummy();
    m_inspectedDiagnostic = Diagnostic::createDummy();
    bindPidForm();
    bindInspector();
}

void ViewClientSubViewController::dropBuffers()
{
    // The bindings go before the records, so that no field is still tied to a buffer that has been
    // let go.
    m_pidBindings->clear();
    m_inspectorBindings->clear();
    m_dummyPIDEntry = nullptr;
    m_inspectedDiagnostic = nullptr;
}

// The single way to change the client, also used with null for none. A record already marked
// deleted counts as none. It may be called again for the same client, for example after a store
// swap, and then refreshes everything except the open document folder.
void ViewClientSubViewController::ShowClient(Client *client)
{
    if (client && client->isDeleted())
        client = nullptr;
    // The documents tab lets go of the folder (and unmounts the image)
    // before another client is shown.
    if (client != documentsTab->client()) {
        documentsTab->ResetDocuments();
        documentsTab->setClient(client);
    }
    // Set before the calls below, since watchClient, setUpAnamnesis, bindClient and rebuild take
    // the client from this member and not from a parameter.
    m_activeClient = client;
    // The selected diagnosis belongs to the client shown before and must not carry over.
    m_selectedDiagnositcs.reset();
    watchClient();
    clientPersonProperties->setPerson(client ? client->person() : nullptr);
    clientSubstitutePersonProperties->setPerson(client ? client->substitutePerson() : nullptr);
    setTabText(indexOf(anamneseTab), anamneseTabname());
    anamneseTitle->setText(anamneseTabname());
    setUpAnamnesis();
    if (client) {
        avatarSelectorView->selected1Name.setValue(client->avatar1().isNull() ? QStringLiteral("") : client->avatar1());
        avatarSelectorView->selected2Name.setValue(client->avatar2().isNull() ? QStringLiteral("") : client->avatar2());
    }
    bindClient();
    // Each table gets its client here, including null, so none keeps rows of the previous one.
    for (ClientRecordsTableModel *model : {m_contingents, m_diagnostics, m_medics, m_goals, m_events, m_pidEntries})
        model->setClient(client);
    updateInvoiceTemplates();
    rebuild();
    updateEnabled();
}

void ViewClientSubViewController::watchClient()
{
    // The context outlives a change of client, so its connection has to be cut by hand. Otherwise
    // each client shown would add one more listener and a change would be handled several times.
    for (const QMetaObject::Connection &c : std::as_const(m_clientWatches))
        disconnect(c);
    m_clientWatches.clear();
    if (!m_activeClient)
        return;
    Client *client = m_activeClient;
    // Only changes to these properties alter what rebuild computes from the client. Plain fields
    // such as the access code are kept current by their bindings and need no rebuild.
    static const QStringList listKeys = {Client::Keys::sessions,   Client::Keys::diagnostics,
                                         Client::Keys::goals,      Client::Keys::medics,
                                         Client::Keys::eventLogs,  Client::Keys::pidEntries,
                                         Client::Keys::person,     Client::Keys::dateTimeCreated};
    m_clientWatches.append(connect(client->notifier(), &store::ObjectNotifier::changed, this, [this](const QString &key) {
        if (listKeys.contains(key))
            scheduleRebuild();
    }));
    // Drops the pointer as soon as the record goes away, so that no later event or queued rebuild
    // reaches a client that no longer exists.
    m_clientWatches.append(connect(client->notifier(), &QObject::destroyed, this, [this] { ShowClient(nullptr); }));
    // Sessions billed or paid elsewhere, and new or changed transactions of
    // this client, change the counts and the time line.
    if (store::Context *context = CoreDataManager::shared().contextUserData()) {
        m_clientWatches.append(connect(context, &store::Context::objectChanged, this,
                                       [this](store::ManagedObject *object, const QString &) {
                                           // Cheap tests come first because this runs for each
                                           // changed object in the store. Once a rebuild is
                                           // pending it will read the newest state anyway, and
                                           // changes during a build are its own echoes.
                                           if (!m_activeClient || m_rebuildPending || m_building)
                                               return;
                                           if (auto *s = dynamic_cast<Session *>(object)) {
                                               // A session is matched by its client pointer, a
                                               // transaction by the id it carries as its source. A
                                               // change to the therapist has no such filter and
                                               // leads to a rebuild for whichever client is shown.
                                               if (s->client() == m_activeClient)
                                                   scheduleRebuild();
                                           } else if (auto *t = dynamic_cast<AccElement *>(object)) {
                                               if (t->sourceId() == m_activeClient->id())
                                                   scheduleRebuild();
                                           } else if (object == therapist()) {
                                               scheduleRebuild();
                                           }
                                       }));
    }
}

// Gathers a burst of changes into one build. If three sessions are billed in a row, the first call
// sets the flag and starts the timer, the next two return at once, and a single rebuild follows.
void ViewClientSubViewController::scheduleRebuild()
{
    // A hidden screen builds again when it appears.
    if (m_rebuildPending || m_building || !isVisible())
        return;
    m_rebuildPending = true;
    // A zero timer fires once control is back in the event loop, after the code that made the
    // changes has finished. With this object as context, the timer is dropped if the page is
    // destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the build, so that a change arriving afterwards can queue the next one.
        m_rebuildPending = false;
        rebuild();
    });
}

void ViewClientSubViewController::rebuild()
{
    // Checked again here because a queued build can run after the client was marked deleted, while
    // m_activeClient still points to it.
    Client *client = m_activeClient && !m_activeClient->isDeleted() ? m_activeClient : nullptr;
    // Reading the records may write defaults (a session's grades); those
    // echoes need no second build.
    m_building = true;
    // The transactions are fetched once and passed to both the time line and the counts, so the
    // two rest on the same data. They must therefore be read first.
    m_transactions = ClientProfile::ClientSessionTransactions(client, therapist());
    m_chronList = ClientProfile::chronProfileList(client, m_transactions);
    m_counts = ClientProfile::financeCounts(client, m_transactions);
    m_chronModel->setElements(m_chronList);
    labelFinanceUnpaid->setText(FinanceUnpaid());
    labelFinanceUnbilled->setText(FinanceUnbilled());
    labelFinanceIgnored->setText(FinanceIgnored());
    updateChronActions();
    UpdatePIDCharts();
    // Cleared only after the widgets are updated, so that records touched while labels and charts
    // are filled do not queue another build either.
    m_building = false;
}

void ViewClientSubViewController::showEvent(QShowEvent *event)
{
    // Catches up on what scheduleRebuild skipped while the page was hidden. The build runs
    // directly and not through the timer, so the page does not first appear with old figures. The
    // template list is read again too, as files may have come or gone.
    QTabWidget::showEvent(event);
    updateInvoiceTemplates();
    rebuild();
}

void ViewClientSubViewController::hideEvent(QHideEvent *event)
{
    QTabWidget::hideEvent(event);
    // Leaving the page (not minimising the window) unmounts the documents.
    if (!event->spontaneous())
        documentsTab->ResetDocuments();
}

void ViewClientSubViewController::updateEnabled()
{
    const bool hasClient = m_activeClient != nullptr;
    // Taken out of the corner as well: a hidden corner widget still keeps its
    // width from the tabs.
    setCornerWidget(hasClient ? nullptr : noClientLabel, Qt::TopRightCorner);
    // setCornerWidget hides a widget it takes out, so the label has to be shown explicitly when it
    // returns to the corner.
    noClientLabel->setVisible(!hasClient);
    for (QWidget *w : std::as_const(m_clientControls))
        w->setEnabled(hasClient);
}

void ViewClientSubViewController::bindClient()
{
    // Must come before any field is changed. If the old bindings were still in place, clearing the
    // fields below would write empty values into the client shown before.
    m_bindings->clear();
    Client *c = m_activeClient;
    if (!c) {
        for (QLineEdit *field : QList<QLineEdit *>{tbCodeName, tbFirstName, tbLastName, unitDurationBox, tbCostPerHour,
                                                   tbGoalNumber, tbConnectCallId} + contactFields.all())
            field->clear();
        costPerLabel->clear();
        // With no client this takes its own empty branch, which unbinds and hides the substitute
        // fields.
        bindSubstitutePerson();
        return;
    }
    if (Person *p = c->person()) {
        m_bindings->text(tbCodeName, p, &Person::codeName, &Person::setCodeName, {Person::Keys::codeName});
        m_bindings->text(tbFirstName, p, &Person::firstName, &Person::setFirstName, {Person::Keys::firstName});
        m_bindings->text(tbLastName, p, &Person::lastName, &Person::setLastName, {Person::Keys::lastName});
        bindContactFields(m_bindings, p, contactFields);
    }
    bindBillingFields(m_bindings, c, {cbUseUnits, unitDurationBox, tbCostPerHour, costPerLabel, tbGoalNumber});
    m_bindings->checked(cbuseUnitRounding, c, &Client::roundDurationToUnits, &Client::setRoundDurationToUnits,
                        {Client::Keys::roundDurationToUnits});
    m_bindings->checked(cbActive, c, &Client::active, &Client::setActive, {Client::Keys::active});
    m_bindings->text(tbConnectCallId, c, &Client::connectCallId, &Client::setConnectCallId,
                     {Client::Keys::connectCallId});
    Binding *substitute =
        m_bindings->checked(cbSubstitutePerson, c, &Client::substitutePersonUsed, &Client::setSubstitutePersonUsed,
                            {Client::Keys::substitutePerson, Client::Keys::substitutePersonUsed});
    // The binding serves as the connection's context, so the connection lives no longer than the
    // binding. Connected to this page instead, the handler would pile up with each client shown
    // and run once for each.
    connect(cbSubstitutePerson, &QCheckBox::toggled, substitute, [this] { bindSubstitutePerson(); });
    bindSubstitutePerson();
}

void ViewClientSubViewController::bindSubstitutePerson()
{
    // Called when a client is bound and again when the check box is toggled, since toggling can
    // give the client a substitute person or take it away. The fields are visible exactly when
    // there is one.
    Person *substitute = m_activeClient ? m_activeClient->substitutePerson() : nullptr;
    clientSubstitutePersonProperties->setPerson(substitute);
    m_substituteBindings->clear();
    m_substituteFields->setVisible(substitute != nullptr);
    if (!substitute) {
        // If this changes the box while the toggled connection is alive, the method runs a second
        // time. By then the box is unchecked, setChecked emits nothing, and the calls end there.
        cbSubstitutePerson->setChecked(false);
        return;
    }
    m_substituteBindings->text(tbSubstituteFirstName, substitute, &Person::firstName, &Person::setFirstName,
                               {Person::Keys::firstName});
    m_substituteBindings->text(tbSubstituteLastName, substitute, &Person::lastName, &Person::setLastName,
                               {Person::Keys::lastName});
    bindContactFields(m_substituteBindings, substitute, substituteContactFields);
}

// --- Invoice template ---

QStringList ViewClientSubViewController::invoiceTeamplates() const
{
    // Collects only the file names of the invoice templates; without a therapist the list is
    // empty. ClientProfile turns it into the entries to show.
    QStringList files;
    if (therapist()) {
        for (const auto &item : TemplateManager::GetTemplates(ExcelExportType::Invoice))
            files.append(item->fileName());
    }
    return ClientProfile::invoiceTeamplates(files);
}

std::optional<QString> ViewClientSubViewController::selectedInvoiceTemplate() const
{
    return ClientProfile::invoiceTemplateEntry(m_activeClient);
}

void ViewClientSubViewController::setSelectedInvoiceTemplate(const std::optional<QString> &entry)
{
    if (!m_activeClient)
        return;
    // The entry shown and the value stored are not the same form, so the text goes through
    // storedInvoiceTemplate on the way in, as invoiceTemplateEntry does on the way out. The box is
    // then refilled from the stored value.
    m_activeClient->setDefaultInvoiceTemplateFileName(ClientProfile::storedInvoiceTemplate(entry));
    updateInvoiceTemplates();
}

void ViewClientSubViewController::updateInvoiceTemplates()
{
    QStringList entries = invoiceTeamplates();
    const QString current = *selectedInvoiceTemplate();
    // A template file that has gone since it was chosen is still shown.
    if (!entries.contains(current))
        entries.append(current);
    // Clearing and filling the box moves its current index several times; blocking its signals
    // keeps those steps from being announced.
    const QSignalBlocker blocker(invoiceTemplateBox);
    invoiceTemplateBox->clear();
    invoiceTemplateBox->addItems(entries);
    // Selects the entry with this text, which works only if it is in the list. With files A and B
    // and a stored C that has gone, the box holds A, B, C and shows C.
    invoiceTemplateBox->setCurrentText(current);
}

// --- Deletion and help ---

void ViewClientSubViewController::btnDelete_Click()
{
    // Works on the application's selected client and goes on only if the current therapist still
    // lists that client. The question is asked after these checks, so the user never confirms a
    // deletion that would then be skipped.
    Client *client = globalSelectedClient().value();
    Therapist *t = therapist();
    if (!client || !t || !t->prop_clients().contains(client))
        return;
    if (!MessageBox::Question(deleteQuestion()))
        return;
    // The selection is emptied first, so that whatever follows it lets go of the client before the
    // record is deleted.
    globalSelectedClient().setValue(nullptr);
    client->deleteClient();
}

void ViewClientSubViewController::showActiveHelp()
{
    MessageBox::Show(QStringLiteral("Wenn Sie das Profil als \"inaktiv\" markieren, wird es in der Klientenübersicht "
                                    "als inaktiv dargestellt.\n Inaktive Klienten können in den Einstellungen "
                                    "ausgeblendet werden"));
}

// --- Online session ---

void ViewClientSubViewController::ConnectShareSelected(const QString &itemTitle)
{
    if (itemTitle != QLatin1String("Link kopieren"))
        return;
    // Without a client the code is null.
    const QString code = m_activeClient ? m_activeClient->connectCallId() : QString();
    QApplication::clipboard()->setText(
        ClientProfile::onlineSessionClientLink(SVServer::BaseAddress(), code, AppState::callId));
}

void ViewClientSubViewController::ConnectStartSesion()
{
    const QString code = m_activeClient && !m_activeClient->connectCallId().isNull() ? m_activeClient->connectCallId()
                                                                                      : QStringLiteral("");
    const SVServer::Parameters form = {
        {QStringLiteral("username"), AppState::loginUserName.value_or(QStringLiteral(""))},
        {QStringLiteral("pw"), AppState::loginPassword.value_or(QStringLiteral(""))},
        {QStringLiteral("clientId"), code},
    };
    // The reply arrives later, when the page may already be gone; the QPointer is then null and
    // the reply is ignored. The code is captured by value, so the link opened belongs to the code
    // that was sent even if another client has been chosen meanwhile.
    QPointer<ViewClientSubViewController> self(this);
    SVServer::PostRequest(SVServer::BaseAddress() + QStringLiteral("connect/sessionCreator.php"), form,
                          [self, code](const QString &text, const std::optional<QString> &error) {
                              // A failed request takes the same path as a good one, with its text
                              // dropped and the error passed along. The inner callback can ignore
                              // the error, because HandleSessionCreatorReply judges by the
                              // response alone.
                              SVServer::DecodeBasicResponse(
                                  error ? QString() : text, error,
                                  [self, code](const std::optional<BasicServerResponse> &response,
                                               const std::optional<QString> &) {
                                      if (self)
                                          self->HandleSessionCreatorReply(response, code);
                                  });
                          });
}

void ViewClientSubViewController::HandleSessionCreatorReply(const std::optional<BasicServerResponse> &response,
                                                            const QString &clientId)
{
    const std::optional<QString> result = response ? std::optional<QString>(response->result) : std::nullopt;
    // ClientProfile decides what counts as a failure, including a response that is absent. A
    // message means the session was not created, so it is shown and no link is opened; no message
    // means the therapist's link opens.
    if (const std::optional<QString> message = ClientProfile::sessionCreatorMessage(result)) {
        MessageBox::Show(*message, QStringLiteral("Fehler"));
        return;
    }
    DesktopOpener::openUrl(QUrl(ClientProfile::onlineSessionTherapistLink(SVServer::BaseAddress(), clientId)));
}

// --- Dialogs ---

void ViewClientSubViewController::present(QDialog *dialog, const Presenter &present)
{
    // A given presenter takes over the dialog completely, including showing it and its lifetime.
    // Otherwise the dialog deletes itself on closing and show() returns at once, so a caller
    // cannot expect a result when this method returns.
    if (present) {
        present(dialog);
        return;
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Set before show(), because Qt does not apply a new modality to a window that is already
    // visible.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
}
