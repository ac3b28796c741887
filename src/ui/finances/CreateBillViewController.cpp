/*
 * Keeps one BillCreation object as the state of the bill panel. The page at the end of the code
 * pushes the global client and the session list's selection into it, the option boxes write their
 * choices into it, and refresh() derives the labels, the warning and the button states from it
 * again. A non-empty warning text is what blocks creation. An undo takes the way back: it removes
 * the booked elements, empties the selection held here and signals the page, which then clears the
 * highlighted rows in the list.
 */
#include "finances/CreateBillViewController.h"

#include "model/AccElement.h"
#include "accounting/Money.h"
#include "clients/ClientListViewController.h"
#include "clients/ClientSelection.h"
#include "finances/BillCreation.h"
#include "model/Client.h"
#include "model/Session.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "onboarding/TutorialShellViewController.h"
#include "protocols/SessionListViewController.h"
#include "shell/AppDelegate.h"
#include "shell/AppState.h"
#include "shell/CountryLocalization.h"
#include "shell/MessageBox.h"
#include "shell/PreferencesWindowController.h"
#include "shell/UserNotification.h"
#include "shell/LogManager.h"
#include "store/Context.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The dash stands until the first refresh() fills the label. The text can be marked with the
// mouse, so a figure can be copied out of the panel.
QLabel *valueLabel()
{
    auto *label = new QLabel(QStringLiteral("-"));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}

// Builds the widgets first and connects them last. The radio buttons checked while building
// therefore run no handler, and m_creation keeps its own initial modes until the user changes
// something.
CreateBillSubViewController::CreateBillSubViewController(QWidget *parent)
    : QWidget(parent), m_creation(std::make_unique<BillCreation>())
{
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Transaktion erstellen"));
    title->setProperty("role", "pageTitle");
    layout->addWidget(title);

    // What is picked.
    auto *summaryTitle = new QLabel(QStringLiteral("Ausgewählte Sessions"));
    summaryTitle->setProperty("role", "sectionTitle");
    layout->addWidget(summaryTitle);
    auto *summary = new QFormLayout;
    m_count = valueLabel();
    m_first = valueLabel();
    m_last = valueLabel();
    m_total = valueLabel();
    m_duration = valueLabel();
    summary->addRow(QStringLiteral("Anzahl:"), m_count);
    summary->addRow(QStringLiteral("Erste Session:"), m_first);
    summary->addRow(QStringLiteral("Letzte Session:"), m_last);
    summary->addRow(QStringLiteral("Summe:"), m_total);
    summary->addRow(QStringLiteral("Dauer gesamt:"), m_duration);
    layout->addLayout(summary);
    m_warning = new QLabel;
    m_warning->setProperty("role", "error");
    m_warning->setWordWrap(true);
    layout->addWidget(m_warning);

    // What is made.
    auto *modeTitle = new QLabel(QStringLiteral("Art"));
    modeTitle->setProperty("role", "sectionTitle");
    layout->addWidget(modeTitle);
    // The ids 1 and 2 are the tags cbBill() tells the modes apart by and billModeButton() looks
    // up, so they must change together.
    m_billMode = new QButtonGroup(this);
    auto *withInvoice = new QRadioButton(QStringLiteral("Rechnung und Transaktion erstellen"));
    auto *transactionOnly = new QRadioButton(QStringLiteral("Nur Transaktion erstellen"));
    m_billMode->addButton(withInvoice, 1);
    m_billMode->addButton(transactionOnly, 2);
    withInvoice->setChecked(true);
    layout->addWidget(withInvoice);
    layout->addWidget(transactionOnly);

    m_receiverBox = new QGroupBox(QStringLiteral("Rechnung öffnen für"));
    auto *receiverLayout = new QVBoxLayout(m_receiverBox);
    m_receiver = new QButtonGroup(this);
    const QStringList receivers{QStringLiteral("Klient:in (mit Namen)"), QStringLiteral("Finanzamt (anonym)"),
                                QStringLiteral("Beide")};
    // The position in the list becomes the button's id, and cbReceiver() casts that id to
    // ReceiverMode. The texts must therefore stay in the order of the enum's values, starting at
    // 0.
    for (int tag = 0; tag < receivers.size(); ++tag) {
        auto *button = new QRadioButton(receivers[tag]);
        m_receiver->addButton(button, tag);
        receiverLayout->addWidget(button);
    }
    m_receiver->button(0)->setChecked(true);
    layout->addWidget(m_receiverBox);
    auto *otherTemplate = new QPushButton(QStringLiteral("Andere Rechnungsvorlage wählen"));
    otherTemplate->setProperty("role", "link");
    layout->addWidget(otherTemplate, 0, Qt::AlignLeft);
    auto *editTemplates = new QPushButton(QStringLiteral("Vorlagen ändern …"));
    editTemplates->setObjectName(QStringLiteral("changeTemplate"));
    editTemplates->setProperty("role", "link");
    layout->addWidget(editTemplates, 0, Qt::AlignLeft);

    auto *payTitle = new QLabel(QStringLiteral("Zahlung"));
    payTitle->setProperty("role", "sectionTitle");
    layout->addWidget(payTitle);
    // Has no text here, because the percentage depends on the country; fixTaxRate() sets it.
    m_vat = new QCheckBox;
    m_cash = new QCheckBox(QStringLiteral("Bar bezahlt"));
    layout->addWidget(m_vat);
    layout->addWidget(m_cash);

    m_create = new QPushButton(QStringLiteral("Transaktion erstellen!"));
    m_create->setProperty("role", "primary");
    m_explanation = new QLabel;
    m_explanation->setProperty("role", "secondary");
    m_explanation->setWordWrap(true);
    m_undo = new QPushButton(QStringLiteral("Letzte Rechnung zurücksetzen"));
    layout->addSpacing(8);
    layout->addWidget(m_create);
    layout->addWidget(m_explanation);
    layout->addWidget(m_undo, 0, Qt::AlignLeft);
    layout->addStretch(1);
    tut_section1 = {summaryTitle, m_count, m_first, m_last, m_total, m_duration, m_warning};
    tut_section2 = {modeTitle, withInvoice, transactionOnly, m_receiverBox, otherTemplate, editTemplates,
                    payTitle,  m_vat,       m_cash};
    tut_section3 = {m_create, m_explanation};

    // Changing the mode toggles two buttons, one off and one on. Only the one switched on may act,
    // or the button being left would write its own mode into m_creation.
    connect(m_billMode, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on)
            cbBill(id, on);
    });
    // idClicked reports clicks, not setChecked(), so cbBill() can clear these buttons by code
    // without running cbReceiver().
    connect(m_receiver, &QButtonGroup::idClicked, this, [this](int id) { cbReceiver(id); });
    // The total shows a gross line with VAT and none without it, hence the refresh. The cash box
    // changes nothing that is displayed and needs none.
    connect(m_vat, &QCheckBox::toggled, this, [this](bool on) {
        m_creation->applyVat = on;
        refresh();
    });
    connect(m_cash, &QCheckBox::toggled, this, [this](bool on) { setCasPaid(on); });
    connect(otherTemplate, &QPushButton::clicked, this, [this] { differentTemplate(); });
    connect(editTemplates, &QPushButton::clicked, this, [this] { changeTemplate(); });
    connect(m_create, &QPushButton::clicked, this, [this] { CreateBill(); });
    connect(m_undo, &QPushButton::clicked, this, [this] { undoAccElement(); });
    // Brings changes that start inside the creation, such as billLoading() or undoAvailable(), to
    // the buttons.
    connect(m_creation.get(), &BillCreation::stateChanged, this, [this] { refresh(); });
    // Must stay after the widgets are built: it ends in refresh(), which writes to the labels and
    // buttons made above.
    fixTaxRate();
}

// Defined here because the header only declares BillCreation, and the unique_ptr needs the
// complete type to delete it.
CreateBillSubViewController::~CreateBillSubViewController() = default;

// Gives 19 percent for the country code "de" and 20 for any other, also when there is no active
// localization yet. The stored rate and the box's text are set together so that they cannot
// differ, and the refresh recomputes the gross total.
void CreateBillSubViewController::fixTaxRate()
{
    const auto localization = activeLocalization();
    const bool germany = localization && localization->CountryCode == QStringLiteral("de");
    m_creation->currentTaxValue = germany ? 19.0 : 20.0;
    m_vat->setText(germany ? QStringLiteral("19% Mehrwertsteuer") : QStringLiteral("20% Mehrwertsteuer"));
    refresh();
}

void CreateBillSubViewController::showEvent(QShowEvent *event)
{
    // The constructor has already set a rate, perhaps before a country was known. The first show
    // sets it again; later shows leave it as it is.
    if (!m_taxRateFixed) {
        m_taxRateFixed = true;
        fixTaxRate();
    }
    QWidget::showEvent(event);
}

// Null for a tag that belongs to no button.
QRadioButton *CreateBillSubViewController::billModeButton(int tag) const
{
    return qobject_cast<QRadioButton *>(m_billMode->button(tag));
}

// Withdraws the undo because undoAccElement() finds the bill through the first picked session:
// after a new pick it would reach a different bill than the one just made.
void CreateBillSubViewController::setSelectedSessions(const QList<Session *> &sessions)
{
    m_creation->selectedSessions = sessions;
    m_creation->setUndoAvailable(false);
    refresh();
}

// Accepts null for no client, which differentTemplate() checks for. The undo is withdrawn for the
// same reason as with a new selection.
void CreateBillSubViewController::setActiveClient(Client *client)
{
    m_creation->activeClient = client;
    m_creation->setUndoAvailable(false);
    refresh();
}

QString CreateBillSubViewController::sessionCount() const
{
    return QString::number(m_creation->selectedSessions.size());
}

namespace {

// The first session with the earliest (or latest) date, in selection order.
QString edgeDate(const QList<Session *> &sessions, bool latest)
{
    // Also guards first() below, which must not be called on an empty list.
    if (sessions.isEmpty())
        return QStringLiteral("-");
    const Session *found = sessions.first();
    for (const Session *s : sessions) {
        // With the 3rd, 1st and 2nd of May and latest false, found starts at the 3rd, moves to the
        // 1st and stays there, giving the 1st. The strict comparison keeps the earlier pick when
        // two dates are equal.
        if (latest ? s->dateTime() > found->dateTime() : s->dateTime() < found->dateTime())
            found = s;
    }
    return found->dateTime().toString(QStringLiteral("dd.MM.yy"));
}

}

QString CreateBillSubViewController::FirstSession() const
{
    return edgeDate(m_creation->selectedSessions, false);
}

QString CreateBillSubViewController::LastSession() const
{
    return edgeDate(m_creation->selectedSessions, true);
}

QString CreateBillSubViewController::TotalValue() const
{
    if (m_creation->selectedSessions.isEmpty())
        return QStringLiteral("-");
    // The single costs are kept because the gross amount is computed from them by BillCreation,
    // not from the net sum.
    QList<double> costs;
    for (const Session *s : m_creation->selectedSessions)
        costs.append(s->cost());
    const double net = Money::sum(costs);
    if (!m_creation->applyVat)
        return Money::euroText(net);
    // The bill's amount is the gross: shown below the sessions' net sum, so
    // the narrow panel keeps its width.
    return Money::euroText(net) + QStringLiteral(" netto\n")
        + Money::euroText(BillCreation::GrossAmount(costs, m_creation->currentTaxValue)) + QStringLiteral(" brutto");
}

// Adds up whole seconds and splits them at the end. Sessions of 5400 and 2700 seconds make 8100:
// 8100 / 3600 is 2 hours, the remaining 900 / 60 is 15 minutes and 0 seconds are left, so
// "02:15:00". Hours do not roll over into days; 30 hours read "30:00:00".
QString CreateBillSubViewController::TotalDuration() const
{
    if (m_creation->selectedSessions.isEmpty())
        return QStringLiteral("-");
    qint64 seconds = 0;
    for (const Session *s : m_creation->selectedSessions)
        seconds += qint64(s->prop_duration2());
    return QString::asprintf("%02lld:%02lld:%02lld", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
}

// More than a text: UIEnabled() and the explanation under the button test whether it is empty, so
// whatever is added here also blocks creating the bill.
QString CreateBillSubViewController::WarningBillExisting() const
{
    QString billed;
    QString excluded;
    int billedCount = 0;
    int excludedCount = 0;
    for (const Session *s : m_creation->selectedSessions) {
        if (s->billWritten()) {
            ++billedCount;
            billed += QStringLiteral("\n ") + s->name() + QStringLiteral("  (") + s->billCode() + QStringLiteral(")");
        }
        // Not an else: a session that is both billed and excluded is counted and listed in both
        // parts.
        if (s->ignoreInFinance()) {
            ++excludedCount;
            excluded += QStringLiteral("\n ") + s->name() + QStringLiteral(" (") + s->billCode() + QStringLiteral(")");
        }
    }
    if (billedCount == 0 && excludedCount == 0)
        return {};
    QString warning = QStringLiteral("Achtung!");
    if (billedCount > 0) {
        // The list in billed starts each entry with its own line break, so the names follow below
        // the sentence without a separator here.
        warning += QStringLiteral("\n") + QString::number(billedCount)
            + (billedCount == 1 ? QStringLiteral(" ausgewählte Session wurden bereits verrechnet! ")
                                : QStringLiteral(" ausgewählte Sessions wurden bereits verrechnet! "))
            + billed;
    }
    if (excludedCount > 0) {
        warning += QStringLiteral("\n") + QString::number(excludedCount)
            + (excludedCount == 1 ? QStringLiteral(" ausgewählte Session ist von den Finanzen exkludiert! ")
                                  : QStringLiteral(" ausgewählte Sessions sind von den Finanzen exkludiert! "))
            + excluded;
    }
    return warning;
}

// Depends on the warning alone. While a bill is loading the button is disabled too, but without
// this text.
QString CreateBillSubViewController::OKButtonDisabledExplenationText() const
{
    return WarningBillExisting().isEmpty()
        ? QString()
        : QStringLiteral("Transaktion kann nicht erstellt werden. Mindestens eine Session wurde bereits verbucht.");
}

// An empty selection gives no warning and so passes; what happens with nothing picked is left to
// BillCreation::CreateBill().
bool CreateBillSubViewController::UIEnabled() const
{
    return WarningBillExisting().isEmpty() && !m_creation->billLoading();
}

// Rewrites each derived text and button state from m_creation. It does not touch the check boxes
// or radio buttons, so it triggers none of their handlers and can be called from them.
void CreateBillSubViewController::refresh()
{
    m_count->setText(sessionCount());
    m_first->setText(FirstSession());
    m_last->setText(LastSession());
    m_total->setText(TotalValue());
    m_duration->setText(TotalDuration());
    const QString warning = WarningBillExisting();
    m_warning->setText(warning);
    m_warning->setVisible(!warning.isEmpty());
    m_explanation->setText(OKButtonDisabledExplenationText());
    // Hidden when empty, as the warning is, so that it takes no room in the layout.
    m_explanation->setVisible(!m_explanation->text().isEmpty());
    m_create->setEnabled(UIEnabled());
    m_create->setToolTip(OKButtonDisabledExplenationText());
    m_undo->setEnabled(m_creation->undoAvailable());
}

// Refreshes by itself afterwards, so the panel is current even if the creation did not emit
// stateChanged.
void CreateBillSubViewController::CreateBill()
{
    m_creation->CreateBill();
    refresh();
}

// Sets the mode for tag 1 or 2; another tag leaves the mode alone but still hides the receiver
// box. The connection in the constructor passes checked as true.
void CreateBillSubViewController::cbBill(int tag, bool checked)
{
    if (tag == 1)
        m_creation->transactionCreationMode = TransactionCreationMode::LeaveBillOpen;
    else if (tag == 2)
        m_creation->transactionCreationMode = TransactionCreationMode::TransactionOnly;
    const bool showReceiver = tag == 1 && checked;
    m_receiverBox->setVisible(showReceiver);
    if (!showReceiver) {
        // An exclusive group does not let its checked button be unchecked, so the rule is lifted
        // while the buttons are cleared and then restored.
        m_receiver->setExclusive(false);
        for (QAbstractButton *b : m_receiver->buttons())
            b->setChecked(false);
        m_receiver->setExclusive(true);
        // Matches the cleared buttons. Going back to tag 1 shows the box again with no receiver
        // picked, and the mode stays None until one is clicked.
        m_creation->receiverMode = ReceiverMode::None;
    }
}

// Tag 2, the button "Beide", becomes ReceiverMode(2). Tags such as -1 or 3 lie outside the three
// buttons and become None instead of an invalid enum value.
void CreateBillSubViewController::cbReceiver(int tag)
{
    m_creation->receiverMode = tag >= 0 && tag < 3 ? ReceiverMode(tag) : ReceiverMode::None;
}

// While the tutorial runs, ticking the box is undone and explained by a notification. Unticking is
// accepted at any time.
void CreateBillSubViewController::setCasPaid(bool checked)
{
    if (checked && AppState::tutorialActive) {
        // Without the blocker, unticking the box would emit toggled and call this method again
        // from within itself.
        const QSignalBlocker block(m_cash);
        m_cash->setChecked(false);
        m_creation->setCashPaid = false;
        UserNotification::NewNotify(QStringLiteral("Nicht möglich"),
                                    QStringLiteral("Während des Tutorials wird die Bezahlmethode erst später festgelegt."),
                                    UserNotification::categories::info);
        return;
    }
    m_creation->setCashPaid = checked;
}

// Changes the client's stored defaults, not an option of m_creation: the template's file name is
// dropped and the ask flag is set. Does nothing without an active client.
void CreateBillSubViewController::differentTemplate()
{
    if (Client *client = m_creation->activeClient) {
        client->setDefaultAskToSaveTemplate(true);
        client->setDefaultInvoiceTemplateFileName(QString());
    }
}

void CreateBillSubViewController::changeTemplate()
{
    if (AppState::appDelegate)
        AppState::appDelegate->showPreferences(this, PreferencesWindowController::DocumentTemplates);
}

// Removes the current therapist's elements that carry the first picked session's bill code.
// Returns without any change if there is no therapist, nothing is picked, the session has no code
// or the fetch fails.
void CreateBillSubViewController::undoAccElement()
{
    Therapist *therapist = TherapistManager::currentTherapist;
    if (!therapist || m_creation->selectedSessions.isEmpty())
        return;
    const QString code = m_creation->selectedSessions.first()->billCode();
    if (code.isEmpty())
        return;
    // By the number's index: the earnings of a large practice are not read for it.
    auto found = therapist->context()->fetchEqual<AccElement>(AccElement::Keys::billCode, code);
    if (!found) {
        LOG_ERROR(found.error().description);
        return;
    }
    bool emptied = false;
    // The owner is checked for the whole result before the first removal, so no element is asked
    // for its therapist once removing has begun.
    QList<AccElement *> matching;
    for (AccElement *e : std::as_const(*found))
        if (e->aTherapist() == therapist)
            matching.append(e);
    for (AccElement *e : matching) {
        // An element that cannot be removed is passed over. If none can be, the selection and the
        // undo stay as they were and no signal is sent.
        if (!e->removeAccountElement())
            continue;
        m_creation->setUndoAvailable(false);
        m_creation->selectedSessions.clear();
        emptied = true;
        MessageBox::Show(QStringLiteral("Rechnung erstellen zurückgesetzt. Geöffnete Excel-Rechnung bitte schließen um "
                                        "erneut zu erstellen."));
    }
    refresh();
    // Sent once, after the loop, however many elements were removed.
    if (emptied)
        emit selectionEmptied();
}

// The three parts are made without a parent; the splitter takes the two lists and the scroll area
// takes the bill panel, so they are deleted with the page.
CreateBillViewController::CreateBillViewController(QWidget *parent)
    : QSplitter(Qt::Horizontal, parent),
      m_clientList(new ClientListViewController),
      m_sessionList(new SessionListViewController),
      m_billSection(new CreateBillSubViewController)
{
    addWidget(m_clientList);
    addWidget(m_sessionList);
    // The panel scrolls when a low window (the tutorial's panel below it)
    // leaves it less height than it needs; its width stays what it needs.
    auto *panel = new QScrollArea;
    panel->setWidgetResizable(true);
    panel->setFrameShape(QFrame::NoFrame);
    panel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panel->setWidget(m_billSection);
    // The horizontal scroll bar is off, so a narrower area would cut the panel off with no way to
    // reach the rest. The vertical bar's width is added because it takes its room from the panel
    // when it appears.
    panel->setMinimumWidth(m_billSection->minimumSizeHint().width()
                           + panel->verticalScrollBar()->sizeHint().width());
    addWidget(panel);
    setStretchFactor(0, 1);
    setStretchFactor(1, 2);
    setStretchFactor(2, 1);
    // The warning and the undo both work on billed sessions in the selection, so these must remain
    // pickable in this list.
    m_sessionList->setBillWrittenHidden(false);

    const auto showClient = [this](Client *client) {
        m_sessionList->ChangeActiveClient(client);
        m_billSection->setActiveClient(client);
    };
    // Shows the client that is already selected when the page is built; the observer handles later
    // changes.
    showClient(globalSelectedClient().value());
    globalSelectedClient().observe(this, showClient);
    m_sessionList->selectedSessions.observe(
        this, [this](const QList<Session *> &sessions) { m_billSection->setSelectedSessions(sessions); });
    // Rows left highlighted would take no click: picking them changes nothing.
    connect(m_billSection, &CreateBillSubViewController::selectionEmptied, m_sessionList,
            [this] { m_sessionList->sessionListTable()->clearSelection(); });
    // The tutorial learns of these views only if its shell already exists when the page is built.
    if (auto *tutorial = TutorialShellViewController::shared.data()) {
        tutorial->createBillView = this;
        tutorial->createBillSessionList = m_sessionList;
        tutorial->createBillSubView = m_billSection;
    }
}
