/*
 * Builds the finances page: a period bar, tabs with charts, earnings, spendings, a form for a new
 * transaction and the driving log, and the summary pane beside them. The constructor creates the
 * widgets without data, and setTherapist() then attaches models, bindings and signals to one
 * login, or lets go of them when given null. Period settings and the practice index drive
 * redrawCharts(). The form edits a buffer record that addTransaction() books and replaces. Other
 * parts of the program jump to a transaction or bill number through the callbacks set in
 * installJump().
 */
#include "finances/FinancesViewController.h"

#include "model/AccElement.h"
#include "model/DrivingLog.h"
#include "accounting/Money.h"
#include "controls/AutoCompleteTextField.h"
#include "controls/Binding.h"
#include "controls/DayBarChart.h"
#include "controls/TextualAndVisualDatePickerElement.h"
#include "finances/DrivingLogListModel.h"
#include "finances/FinanceChartData.h"
#include "finances/FinancesAddDrivingLogViewController.h"
#include "finances/FinancesDetailViewController.h"
#include "finances/FinancesNavigation.h"
#include "finances/NewTransaction.h"
#include "finances/TransactionFilterModel.h"
#include "finances/TransactionListModel.h"
#include "finances/UnbilledSessions.h"
#include "model/AutoCompleteAssetManager.h"
#include "model/ChronProfileEventType.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/PracticeIndex.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "onboarding/TutorialShellViewController.h"
#include "shell/AppDelegate.h"
#include "shell/AppState.h"
#include "shell/MessageBox.h"
#include "shell/PreferencesWindowController.h"
#include "shell/ShellViewController.h"
#include "shell/LogManager.h"
#include "shell/Theme.h"
#include "store/Context.h"

#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QValueAxis>

namespace {

using AssetType = AutoCompleteAssetManager::AutoCompleteAssetType;

// A change to one of these settings makes setTherapist()'s listener redraw the charts. A new
// setting that affects the charts has to be added here as well.
const QStringList periodKeys = {Settings::Keys::financesFilterDateStart, Settings::Keys::financesFilterDateEnd,
                                Settings::Keys::financesFilterValue, Settings::Keys::filterByPaidAtDate};

// The role property is what the style sheet can select on; the font is set besides, derived from
// the label's own.
QLabel *sectionTitle(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("role", QStringLiteral("sectionTitle"));
    label->setFont(Theme::sectionTitleFont(label->font()));
    return label;
}

// The object name matters: bindForm() finds these fields by it, so the names here and there must
// stay the same. The type selects which stored suggestions the field offers.
AutoCompleteTextField *assetField(QWidget *parent, const char *name, AssetType type, const QString &placeholder)
{
    auto *field = new AutoCompleteTextField(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->autoCompleteAssetType = int(type);
    field->setPlaceholderText(placeholder);
    return field;
}

// Common look of the earnings, spendings and driving log tables: whole rows are selected and
// nothing is edited in place. The row height is fixed, so the view need not measure rows by their
// contents. The driving log changes the selection to a single row afterwards.
ClickableTableView *table(QWidget *parent, const char *name)
{
    auto *view = new ClickableTableView(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->setAlternatingRowColors(true);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(Theme::rowHeight - 8);
    view->horizontalHeader()->setHighlightSections(false);
    return view;
}

// The accent of the charts: the desktop's highlight colour at half strength.
QColor chartAccent(const QWidget *w)
{
    return DayBarChart::accent(w, 128);
}

QFont valueFont()
{
    QFont f = QApplication::font();
    f.setWeight(QFont::Light);
    f.setPointSizeF(12);
    return f;
}

}

// Everything is built before setTherapist() runs, because that method clears bindings and fills
// models and combo boxes without testing whether they exist. The order of the tabs matters too:
// TakingsTab, SpendingsTab and NewTransactionTab are used as positions in this widget.
FinancesViewController::FinancesViewController(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("financesPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Theme::pageMargin, Theme::pageMargin - 6, Theme::pageMargin, Theme::pageMargin - 6);
    layout->setSpacing(Theme::spacing);
    layout->addWidget(buildPeriodBar());

    auto *body = new QHBoxLayout;
    body->setSpacing(Theme::spacingLarge);
    tut_tabview = new QTabWidget(this);
    tut_tabview->setObjectName(QStringLiteral("tut_tabview"));
    tut_tabview->setDocumentMode(true);
    tut_tabview->addTab(buildOverview(), QStringLiteral("Übersicht"));
    tut_tabview->addTab(buildList(false), QStringLiteral("Einnahmen"));
    tut_tabview->addTab(buildList(true), QStringLiteral("Ausgaben"));
    tut_tabview->addTab(buildForm(), QStringLiteral("Transaktion Hinzufügen"));
    tut_tabview->addTab(buildDrivingLog(), QStringLiteral("Fahrtenbuch"));
    body->addWidget(tut_tabview, 1);
    m_detail = new FinancesDetailViewController(this);
    m_detail->setMinimumWidth(240);
    m_detail->setMaximumWidth(280);
    body->addWidget(m_detail);
    layout->addLayout(body, 1);

    // Connected after the tabs are added, since adding the first one already changes the current
    // index and would call tabSelected() on a page that has no models bound yet.
    connect(tut_tabview, &QTabWidget::currentChanged, this, &FinancesViewController::tabSelected);

    // A restore swaps the store: let go of its records first, bind anew after.
    connect(&CoreDataManager::shared(), &CoreDataManager::userDataWillSwap, this, [this] { setTherapist(nullptr); });
    connect(&CoreDataManager::shared(), &CoreDataManager::userDataDidSwap, this,
            [this] { setTherapist(TherapistManager::currentTherapist); });
    setTherapist(TherapistManager::currentTherapist);
    buildRowMenus();
    if (TutorialShellViewController::shared)
        TutorialShellViewController::shared->financesView = this;
}

// The settings and the index live outside this page, so their signals are cut before the members
// go. The connections made with this page as receiver would otherwise end only in the base class
// destructor, after the members are destroyed.
FinancesViewController::~FinancesViewController()
{
    QObject::disconnect(m_settingsChanged);
    QObject::disconnect(m_indexReady);
    QObject::disconnect(m_indexChanged);
}

// Builds the controls without values. bindPeriod() connects them to the settings of the current
// therapist, and again to those of the next one.
QWidget *FinancesViewController::buildPeriodBar()
{
    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(Theme::spacing);
    auto *title = new QLabel(QStringLiteral("Finanzen"), bar);
    title->setProperty("role", QStringLiteral("pageTitle"));
    title->setFont(Theme::pageTitleFont(title->font()));
    row->addWidget(title);
    row->addSpacing(Theme::spacingLarge);
    row->addWidget(new QLabel(QStringLiteral("Zeitraum"), bar));
    periodStart = new TextualAndVisualDatePickerElement(bar);
    periodStart->setObjectName(QStringLiteral("financesFilterDateStart"));
    row->addWidget(periodStart);
    row->addWidget(new QLabel(QStringLiteral("bis"), bar));
    periodEnd = new TextualAndVisualDatePickerElement(bar);
    periodEnd->setObjectName(QStringLiteral("financesFilterDateEnd"));
    row->addWidget(periodEnd);
    periodMode = new QComboBox(bar);
    periodMode->setObjectName(QStringLiteral("financesFilterValue"));
    // The position of an entry is the value stored in financesFilterValue, so the order must not
    // change: 0 is by payment date, 1 by transaction date and 2 without a period.
    periodMode->addItems({QStringLiteral("Nach Bezahldatum"), QStringLiteral("Nach Transaktionsdatum"),
                          QStringLiteral("Ohne Zeitraum")});
    row->addWidget(periodMode);
    periodByPaidAtDate = new QCheckBox(QStringLiteral("Diagramm: nur bezahlte"), bar);
    periodByPaidAtDate->setObjectName(QStringLiteral("filterByPaidAtDate"));
    row->addWidget(periodByPaidAtDate);
    row->addStretch(1);
    auto *unbilled = new QPushButton(QStringLiteral("Unverrechnete Sessions …"), bar);
    unbilled->setObjectName(QStringLiteral("showNotPaidSessions"));
    connect(unbilled, &QPushButton::clicked, this, &FinancesViewController::showNotPaidSessions);
    row->addWidget(unbilled);
    m_periodBindings = new Bindings(this);
    return bar;
}

QWidget *FinancesViewController::buildOverview()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("overview"));
    auto *layout = new QHBoxLayout(page);
    layout->setContentsMargins(0, Theme::spacing, 0, 0);

    auto *pieChart = new QChart;
    pieChart->setBackgroundVisible(false);
    FinancePieChart = new QChartView(pieChart, page);
    FinancePieChart->setObjectName(QStringLiteral("FinancePieChart"));
    FinancePieChart->setRenderHint(QPainter::Antialiasing);
    FinancePieChart->setMinimumWidth(240);
    auto *pieBox = new QVBoxLayout;
    pieBox->addWidget(sectionTitle(QStringLiteral("Einnahmen bezahlt / unbezahlt"), page));
    pieBox->addWidget(FinancePieChart, 1);
    layout->addLayout(pieBox, 2);

    auto *barChart = new QChart;
    barChart->legend()->hide();
    barChart->setBackgroundVisible(false);
    // German numbers on the axis.
    barChart->setLocale(QLocale(QLocale::German, QLocale::Germany));
    barChart->setLocalizeNumbers(true);
    FinanceGraph = new QChartView(barChart, page);
    FinanceGraph->setObjectName(QStringLiteral("FinanceGraph"));
    FinanceGraph->setRenderHint(QPainter::Antialiasing);
    auto *noData = new QLabel(FinanceChartData::noDataText, page);
    noData->setObjectName(QStringLiteral("noDataText"));
    noData->setAlignment(Qt::AlignCenter);
    // fillFinanceGrap() switches by number: page 0 is the bar chart and page 1 the text for no
    // data.
    m_graphStack = new QStackedWidget(page);
    m_graphStack->addWidget(FinanceGraph);
    m_graphStack->addWidget(noData);
    m_selectionLabel = new QLabel(page);
    m_selectionLabel->setObjectName(QStringLiteral("selection"));
    m_selectionLabel->setProperty("role", QStringLiteral("secondary"));
    // An ignored width keeps a long selection text from widening the page; it wraps instead.
    m_selectionLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_selectionLabel->setWordWrap(true);
    auto *barBox = new QVBoxLayout;
    barBox->addWidget(sectionTitle(QStringLiteral("Einnahmen und Ausgaben pro Tag"), page));
    barBox->addWidget(m_graphStack, 1);
    barBox->addWidget(m_selectionLabel);
    layout->addLayout(barBox, 3);
    // Puts the initial, still empty selection into the label, so the line below the chart has its
    // place from the start.
    showSelection();
    return page;
}

// Builds the earnings or the spendings tab from the same code. Object names, the extra buttons and
// the members set at the end differ by the flag. The page's object name is also the word
// tabSelected() reports to the tutorial, so "taking" and "spending" are more than labels.
QWidget *FinancesViewController::buildList(bool spendings)
{
    auto *page = new QWidget(this);
    page->setObjectName(spendings ? QStringLiteral("spending") : QStringLiteral("taking"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, Theme::spacing, 0, 0);
    auto *top = new QHBoxLayout;
    auto *onlyUnpaid = new QCheckBox(QStringLiteral("Nur unbezahlte"), page);
    onlyUnpaid->setObjectName(spendings ? QStringLiteral("cbPaid2") : QStringLiteral("cbPaid"));
    auto *search = new QLineEdit(page);
    search->setObjectName(spendings ? QStringLiteral("spendingsSearch") : QStringLiteral("takingsSearch"));
    search->setProperty("role", QStringLiteral("search"));
    search->setPlaceholderText(QStringLiteral("Suchen"));
    search->setClearButtonEnabled(true);
    search->setMaximumWidth(260);
    top->addWidget(onlyUnpaid);
    top->addStretch(1);
    if (!spendings) {
        // The earnings' invoices are filled from the document templates.
        auto *templates = new QPushButton(QStringLiteral("Vorlagen ändern …"), page);
        templates->setObjectName(QStringLiteral("changeTemplate"));
        connect(templates, &QPushButton::clicked, this, &FinancesViewController::changeTemplate);
        top->addWidget(templates);
        markPaidButton = new QPushButton(QStringLiteral("als bezahlt markieren"), page);
        markPaidButton->setObjectName(QStringLiteral("markPaidButton"));
        top->addWidget(markPaidButton);
    }
    top->addWidget(search);
    layout->addLayout(top);

    // The model starts without a therapist and gets one in setTherapist(). Search and the unpaid
    // filter act on the proxy, so the source keeps all its rows, and row numbers of the one must
    // not be used for the other.
    auto *source = new TransactionListModel(nullptr, spendings, this);
    auto *proxy = new TransactionFilterModel(source, this);
    ClickableTableView *view = table(page, spendings ? "financesSpendingsTable" : "financesTakesTable");
    // Comes before the column widths: the header has no sections to resize until a model gives it
    // columns.
    view->setModel(proxy);
    view->setDelegate(this);
    view->setIconSize(QSize(16, 16));
    // The name keeps a readable width and the note takes what the others
    // leave; in a narrow window the list scrolls sideways.
    QHeaderView *header = view->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setMinimumSectionSize(24);
    header->resizeSection(TransactionListModel::StatusColumn, 26);
    header->resizeSection(TransactionListModel::BillCodeColumn, 85);
    header->resizeSection(TransactionListModel::DateColumn, 80);
    header->resizeSection(TransactionListModel::NameColumn, 130);
    header->resizeSection(TransactionListModel::TypeColumn, 120);
    header->resizeSection(TransactionListModel::AmountColumn, 80);
    header->resizeSection(TransactionListModel::PaidAtColumn, 80);
    header->resizeSection(TransactionListModel::InvoiceFileColumn, 130);
    header->resizeSection(TransactionListModel::NoteColumn, 90);
    header->setStretchLastSection(true);
    layout->addWidget(view, 1);

    connect(search, &QLineEdit::textChanged, proxy, &TransactionFilterModel::setSearchText);
    connect(onlyUnpaid, &QCheckBox::toggled, proxy, &TransactionFilterModel::setOnlyUnpaid);
    if (spendings) {
        // The rest of the page reaches the two lists through these members. setTherapist() calls
        // both models without a null check, so this method has to have run once for each flag.
        m_spendings = source;
        accElementsSpendingsArrayController = proxy;
        financesSpendingsTable = view;
        cbPaid2 = onlyUnpaid;
        spendingsSearch = search;
    } else {
        m_earnings = source;
        accElementsArrayController = proxy;
        financesTakesTable = view;
        // A second name for the earnings table; both pointers refer to the same widget.
        tut_takingTable = view;
        cbPaid = onlyUnpaid;
        takingsSearch = search;
    }
    return page;
}

// Builds the form without values; bindForm() ties the fields to the buffer record. What the record
// does not hold, such as the chosen tabs, the client, the payment method and the VAT entry, stays
// in the widgets until addTransaction() reads it.
QWidget *FinancesViewController::buildForm()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("Transaktion"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, Theme::spacing, 0, 0);
    layout->setSpacing(Theme::spacing);

    auto *parties = new QHBoxLayout;
    parties->setSpacing(Theme::spacingLarge);
    // Payer.
    auto *payerBox = new QVBoxLayout;
    payerBox->addWidget(sectionTitle(QStringLiteral("Herkunft"), page));
    tabViewSource = new QTabWidget(page);
    tabViewSource->setObjectName(QStringLiteral("tabViewSource"));
    auto *clientPage = new QWidget(tabViewSource);
    auto *clientForm = new QFormLayout(clientPage);
    ddClientSource = new QComboBox(clientPage);
    ddClientSource->setObjectName(QStringLiteral("ddClientSource"));
    clientForm->addRow(QStringLiteral("KlientIn"), ddClientSource);
    // The tab texts are more than captions: addTransaction() passes the text of the current tab on
    // as the choice of payer, and likewise for the receiver. They must therefore come from the
    // NewTransaction constants.
    tabViewSource->addTab(clientPage, NewTransaction::clientTab);
    auto *mePayer = new QLabel(QStringLiteral("Sie selbst: die Transaktion wird als Ausgabe gebucht."), tabViewSource);
    mePayer->setWordWrap(true);
    mePayer->setMargin(Theme::spacing);
    mePayer->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    tabViewSource->addTab(mePayer, NewTransaction::meTab);
    auto *otherPayer = new QWidget(tabViewSource);
    auto *otherPayerForm = new QVBoxLayout(otherPayer);
    otherPayerForm->addWidget(assetField(otherPayer, "sourceName", AssetType::AccElementPersonName, QStringLiteral("Name")));
    otherPayerForm->addWidget(
        assetField(otherPayer, "sourceAdress1", AssetType::AccElementPersonAdress1, QStringLiteral("Straße und Hausnummer")));
    otherPayerForm->addWidget(
        assetField(otherPayer, "sourceAdress2", AssetType::AccElementPersonAdress2, QStringLiteral("PLZ und Ort")));
    tabViewSource->addTab(otherPayer, NewTransaction::othersTab);
    payerBox->addWidget(tabViewSource);
    parties->addLayout(payerBox, 1);
    // Receiver.
    auto *receiverBox = new QVBoxLayout;
    receiverBox->addWidget(sectionTitle(QStringLiteral("Begünstigste"), page));
    tabViewReceiver = new QTabWidget(page);
    tabViewReceiver->setObjectName(QStringLiteral("tabViewReceiver"));
    auto *meReceiver = new QLabel(QStringLiteral("Sie selbst"), tabViewReceiver);
    meReceiver->setMargin(Theme::spacing);
    meReceiver->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    tabViewReceiver->addTab(meReceiver, NewTransaction::meTab);
    auto *otherReceiver = new QWidget(tabViewReceiver);
    auto *otherReceiverForm = new QVBoxLayout(otherReceiver);
    otherReceiverForm->addWidget(
        assetField(otherReceiver, "receiverName", AssetType::AccElementPersonName, QStringLiteral("Name")));
    otherReceiverForm->addWidget(assetField(otherReceiver, "receiverAdress1", AssetType::AccElementPersonAdress1,
                                            QStringLiteral("Straße und Hausnummer")));
    otherReceiverForm->addWidget(
        assetField(otherReceiver, "receiverAdress2", AssetType::AccElementPersonAdress2, QStringLiteral("PLZ und Ort")));
    tabViewReceiver->addTab(otherReceiver, NewTransaction::othersTab);
    receiverBox->addWidget(tabViewReceiver);
    parties->addLayout(receiverBox, 1);
    layout->addLayout(parties);

    // Amount and date.
    tut_DateAmountView = new QWidget(page);
    tut_DateAmountView->setObjectName(QStringLiteral("tut_DateAmountView"));
    auto *dateAmount = new QFormLayout(tut_DateAmountView);
    dateAmount->setContentsMargins(0, Theme::spacing, 0, 0);
    amountField = new QLineEdit(tut_DateAmountView);
    amountField->setObjectName(QStringLiteral("amount"));
    amountField->setMaximumWidth(200);
    dateAmount->addRow(QStringLiteral("Betrag (brutto)"), amountField);
    dateField = new TextualAndVisualDatePickerElement(tut_DateAmountView);
    dateField->setObjectName(QStringLiteral("dateTime"));
    dateField->setMaximumWidth(200);
    dateAmount->addRow(QStringLiteral("Datum"), dateField);
    layout->addWidget(tut_DateAmountView);

    // Type, note, payment, VAT.
    tut_financeTakingDetail = new QWidget(page);
    tut_financeTakingDetail->setObjectName(QStringLiteral("tut_financeTakingDetail"));
    auto *detail = new QFormLayout(tut_financeTakingDetail);
    detail->setContentsMargins(0, 0, 0, 0);
    auto *typeRow = new QHBoxLayout;
    ddAccTypeSelector = new QComboBox(tut_financeTakingDetail);
    ddAccTypeSelector->setObjectName(QStringLiteral("ddAccTypeSelector"));
    typeRow->addWidget(ddAccTypeSelector, 1);
    auto *ownType = new QPushButton(QStringLiteral("Eigene Art …"), tut_financeTakingDetail);
    ownType->setObjectName(QStringLiteral("addCustomTransactiontype"));
    connect(ownType, &QPushButton::clicked, this, [this] {
        if (AppState::appDelegate)
            AppState::appDelegate->showPreferences(this, 4);
    });
    typeRow->addWidget(ownType);
    detail->addRow(QStringLiteral("Art"), typeRow);
    noteField = new QLineEdit(tut_financeTakingDetail);
    noteField->setObjectName(QStringLiteral("note"));
    detail->addRow(QStringLiteral("Notiz"), noteField);

    auto *paidRow = new QHBoxLayout;
    cbPaidNew = new QCheckBox(QStringLiteral("Bezahlt am"), tut_financeTakingDetail);
    cbPaidNew->setObjectName(QStringLiteral("cbPaidNew"));
    datePaidNew = new TextualAndVisualDatePickerElement(tut_financeTakingDetail);
    datePaidNew->setObjectName(QStringLiteral("datePaidNew"));
    // The group is exclusive by default, so one of the two buttons stays checked. Its ids, 0 for
    // cash and 1 for bank, reach NewTransaction as the payment segment.
    segmentSelectionPaymentMethod = new QButtonGroup(this);
    auto *cash = new QPushButton(QStringLiteral("Bar"), tut_financeTakingDetail);
    cash->setObjectName(QStringLiteral("paymentCash"));
    auto *bank = new QPushButton(QStringLiteral("Unbar"), tut_financeTakingDetail);
    bank->setObjectName(QStringLiteral("paymentBank"));
    for (QPushButton *b : {cash, bank})
        b->setCheckable(true);
    cash->setChecked(true);
    segmentSelectionPaymentMethod->addButton(cash, 0);
    segmentSelectionPaymentMethod->addButton(bank, 1);
    paidRow->addWidget(cbPaidNew);
    paidRow->addWidget(datePaidNew);
    paidRow->addWidget(cash);
    paidRow->addWidget(bank);
    paidRow->addStretch(1);
    detail->addRow(QStringLiteral("Zahlung"), paidRow);
    // While the page lives the payment details show only for a paid one.
    // A date refused there goes with it: an unpaid transaction has no date
    // of payment, and a word about a field gone would hold the save.
    connect(cbPaidNew, &QCheckBox::toggled, this, [this, cash, bank](bool on) {
        for (QWidget *w : {static_cast<QWidget *>(datePaidNew), static_cast<QWidget *>(cash), static_cast<QWidget *>(bank)})
            w->setVisible(on);
        // Unticking shows the stored date in the picker again, which drops a refused entry
        // together with the message about it.
        if (auto *date = qobject_cast<TextualAndVisualDatePickerElement *>(datePaidNew); date && !on)
            date->showDate(date->date());
    });

    // The row sits in a widget of its own so that showEvent() can hide its contents in one go,
    // depending on the settings.
    m_vatRow = new QWidget(tut_financeTakingDetail);
    auto *vatLayout = new QHBoxLayout(m_vatRow);
    vatLayout->setContentsMargins(0, 0, 0, 0);
    vatSelector = new QComboBox(m_vatRow);
    vatSelector->setObjectName(QStringLiteral("vatSelector"));
    vatSelector->addItems(NewTransaction::vatEntries());
    vatLayout->addWidget(vatSelector);
    vatLayout->addStretch(1);
    detail->addRow(QStringLiteral("MwSt."), m_vatRow);
    // Connected after the entries were added, so filling the list does not count as a choice. The
    // index goes to NewTransaction as the tax index, so the entries must keep the order of
    // vatEntries().
    connect(vatSelector, &QComboBox::currentIndexChanged, this, [this](int index) { selectedTaxIndex = index; });
    layout->addWidget(tut_financeTakingDetail);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    saveButton = new QPushButton(QStringLiteral("Speichern"), page);
    saveButton->setObjectName(QStringLiteral("addTransaction"));
    saveButton->setProperty("role", QStringLiteral("primary"));
    connect(saveButton, &QPushButton::clicked, this, &FinancesViewController::addTransaction);
    buttons->addWidget(saveButton);
    layout->addLayout(buttons);
    layout->addStretch(1);
    m_formBindings = new Bindings(this);
    return page;
}

// The page is built in any case and placed in the tabs by the constructor. updateDrivingLogTab()
// takes it out and puts it back according to the setting.
QWidget *FinancesViewController::buildDrivingLog()
{
    m_drivingLogPage = new QWidget(this);
    m_drivingLogPage->setObjectName(QStringLiteral("drivingLogTabViewItem"));
    auto *layout = new QVBoxLayout(m_drivingLogPage);
    layout->setContentsMargins(0, Theme::spacing, 0, 0);
    drivingLogsController = new DrivingLogListModel(nullptr, this);
    drivingLogTable = table(m_drivingLogPage, "drivingLogTable");
    // Deleting works on one trip, so just one row can be selected.
    drivingLogTable->setSelectionMode(QAbstractItemView::SingleSelection);
    drivingLogTable->setModel(drivingLogsController);
    drivingLogTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    layout->addWidget(drivingLogTable, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *remove = new QPushButton(QStringLiteral("Löschen"), m_drivingLogPage);
    remove->setObjectName(QStringLiteral("drivingLogDelete"));
    remove->setProperty("role", QStringLiteral("danger"));
    connect(remove, &QPushButton::clicked, this, &FinancesViewController::drivingLogDelete);
    auto *add = new QPushButton(QStringLiteral("Fahrt hinzufügen …"), m_drivingLogPage);
    add->setObjectName(QStringLiteral("drivingLogAdd"));
    add->setProperty("role", QStringLiteral("primary"));
    connect(add, &QPushButton::clicked, this, &FinancesViewController::addDrivingLog);
    buttons->addWidget(remove);
    buttons->addWidget(add);
    layout->addLayout(buttons);
    return m_drivingLogPage;
}

// Moves the page from one login to another. Connections and bindings to the old records are cut
// before the pointers change, so nothing can write into or read from records that are about to go.
// With null it stops after letting go, which is what the store swap needs; the same method binds
// the new store afterwards.
void FinancesViewController::setTherapist(Therapist *therapist)
{
    QObject::disconnect(m_settingsChanged);
    QObject::disconnect(m_indexReady);
    QObject::disconnect(m_indexChanged);
    m_periodBindings->clear();
    m_formBindings->clear();
    m_therapist = therapist;
    // The row menu's transaction belongs to the old store and must not outlive the change.
    m_menuAccElement = nullptr;
    m_earnings->setTherapist(therapist);
    m_spendings->setTherapist(therapist);
    drivingLogsController->setTherapist(therapist);
    newAccountingElement = nullptr;
    m_payerClients.clear();
    ddClientSource->clear();
    // The payer list is emptied here but filled again later, when the form is shown or saved,
    // since it can be long.
    m_payerClientsStale = true;
    if (!therapist)
        return;
    // The form needs a record to edit before anything is booked. This one is the buffer that
    // addTransaction() hands over.
    newAccountingElement = AccElement::createDummy();
    // The charts follow the practice index: drawn once it is read, and again
    // after each change (a Storno, a payment) while they are shown.
    const auto redrawShown = [this] {
        // A hidden page can skip this, because showEvent() redraws the charts.
        if (isVisible())
            redrawCharts();
    };
    PracticeIndex *index = PracticeIndex::of(therapist->context());
    // Queued, so the redraw runs from the event loop after the code that reported the change has
    // finished, not in the middle of it.
    m_indexReady = connect(index, &PracticeIndex::ready, this, redrawShown, Qt::QueuedConnection);
    m_indexChanged = connect(index, &PracticeIndex::changed, this, redrawShown, Qt::QueuedConnection);
    if (Settings *settings = therapist->settings()) {
        m_settingsChanged = connect(settings->notifier(), &store::ObjectNotifier::changed, this, [this](const QString &key) {
            if (periodKeys.contains(key))
                redrawCharts();
            else if (key == Settings::Keys::customAccElementTypes)
                refillTypes();
        });
    }
    // The types come before bindForm(): its type binding looks for the record's type in the list
    // and finds nothing while the list is empty.
    refillTypes();
    bindPeriod();
    bindForm();
}

void FinancesViewController::bindPeriod()
{
    // Cleared first, so a repeated call does not leave two bindings on one control. Without
    // settings the bar stays unbound.
    m_periodBindings->clear();
    Settings *s = m_therapist ? m_therapist->settings() : nullptr;
    if (!s)
        return;
    m_periodBindings->date(periodStart, s, &Settings::financesFilterDateStart,
                           [](Settings *settings, const QDateTime &day) {
                               // The time of day is cut off, so the period begins at the first
                               // moment of the chosen day.
                               settings->setFinancesFilterDateStart(day.date().startOfDay());
                           },
                           {Settings::Keys::financesFilterDateStart});
    // The end day counts whole.
    m_periodBindings->date(periodEnd, s, &Settings::financesFilterDateEnd,
                           [](Settings *settings, const QDateTime &day) {
                               // The chosen day is first brought to its start and then to its end,
                               // so 31 March includes what was booked that evening. If the
                               // transformer gives no value, the start of the day is stored.
                               const QDateTime start = day.date().startOfDay();
                               settings->setFinancesFilterDateEnd(
                                   DateToDayEndTransformer().transformedValue(start).value_or(start).toDateTime());
                           },
                           {Settings::Keys::financesFilterDateEnd});
    m_periodBindings->currentIndex(
        periodMode, s,
        [](const Settings *settings) {
            // A stored value other than 0 or 1 shows the third entry, without a period. A stored 5
            // gives index 2, for example, and the setting itself is written when the user picks an
            // entry.
            const int v = settings->financesFilterValue();
            return v == 0 || v == 1 ? v : 2;
        },
        [](Settings *settings, int index) { settings->setFinancesFilterValue(index); },
        {Settings::Keys::financesFilterValue});
    m_periodBindings->checked(periodByPaidAtDate, s, &Settings::filterByPaidAtDate, &Settings::setFilterByPaidAtDate,
                              {Settings::Keys::filterByPaidAtDate});
}

// Ties the form to the record in newAccountingElement. It has to run again whenever that pointer
// is replaced, as the bindings hold the old record; the first step drops them.
void FinancesViewController::bindForm()
{
    m_formBindings->clear();
    AccElement *e = newAccountingElement;
    if (!e)
        return;
    // Finds the text fields by the object names given in buildForm(). A name changed in one place
    // alone gives a null field here.
    const auto field = [this](const char *name) { return findChild<QLineEdit *>(QString::fromLatin1(name)); };
    m_formBindings->text(field("sourceName"), e, &AccElement::sourceName, &AccElement::setSourceName,
                         {AccElement::Keys::sourceName});
    m_formBindings->text(field("sourceAdress1"), e, &AccElement::sourceAdress1, &AccElement::setSourceAdress1,
                         {AccElement::Keys::sourceAdress1});
    m_formBindings->text(field("sourceAdress2"), e, &AccElement::sourceAdress2, &AccElement::setSourceAdress2,
                         {AccElement::Keys::sourceAdress2});
    m_formBindings->text(field("receiverName"), e, &AccElement::receiverName, &AccElement::setReceiverName,
                         {AccElement::Keys::receiverName});
    m_formBindings->text(field("receiverAdress1"), e, &AccElement::receiverAdress1, &AccElement::setReceiverAdress1,
                         {AccElement::Keys::receiverAdress1});
    m_formBindings->text(field("receiverAdress2"), e, &AccElement::receiverAdress2, &AccElement::setReceiverAdress2,
                         {AccElement::Keys::receiverAdress2});
    // Amounts pass through the currency formatter in both directions, so the record holds a number
    // and the field its text.
    m_formBindings->formatted(amountField, e, Formatters::currency(), &AccElement::pcbtd, &AccElement::setPcbtd,
                              {AccElement::Keys::cbt_});
    m_formBindings->date(dateField, e, &AccElement::prop_dateTime, &AccElement::setProp_dateTime,
                         {AccElement::Keys::dateTime});
    m_formBindings->text(noteField, e, &AccElement::note, &AccElement::setNote, {AccElement::Keys::note});
    // Goes through NewTransaction's pair of functions rather than the record's own flag, so that
    // ticking the box follows the rules kept there.
    m_formBindings->checked(
        cbPaidNew, e, [](const AccElement *a) { return NewTransaction::paidprop(*a); },
        [](AccElement *a, bool on) { NewTransaction::setPaidprop(*a, on); }, {AccElement::Keys::paid});
    m_formBindings->date(datePaidNew, e, &AccElement::paidAtDate, &AccElement::setPaidAtDate,
                         {AccElement::Keys::paidAtDate});
    // Follows the record's type into the list. A type the list does not contain leaves the shown
    // entry as it was.
    Binding *type = m_formBindings->custom(ddAccTypeSelector, e, {AccElement::Keys::type}, [this, e] {
        const int index = ddAccTypeSelector->findText(e->type());
        if (index >= 0)
            ddAccTypeSelector->setCurrentIndex(index);
    });
    // textActivated comes from a choice by the user, not from setCurrentIndex(), so showing the
    // record's type does not write it back. The binding is the receiver of the connection, which
    // therefore ends when the binding is destroyed.
    connect(ddAccTypeSelector, &QComboBox::textActivated, type, [type, e](const QString &text) {
        type->commit([&] { e->setType(text); });
    });
    // Sets the first state by hand: the check box reports a toggle only when its state changes,
    // and an unpaid record on an unticked box changes nothing.
    const bool paid = e->paid();
    for (QAbstractButton *b : segmentSelectionPaymentMethod->buttons())
        b->setVisible(paid);
    datePaidNew->setVisible(paid);
}

// Rebuilds the list of types, on a new login and when the own types change, and keeps the record's
// type selected.
void FinancesViewController::refillTypes()
{
    const QString current = newAccountingElement ? newAccountingElement->type() : QString();
    // Clearing and filling move the current index by themselves. Blocked, these steps between are
    // not reported as changes of the type.
    const QSignalBlocker block(ddAccTypeSelector);
    ddAccTypeSelector->clear();
    ddAccTypeSelector->addItems(NewTransaction::AllAccountingTypes(m_therapist ? m_therapist->settings() : nullptr));
    const int index = ddAccTypeSelector->findText(current);
    // An own type that has been removed is not found, and the index of -1 then shows no entry
    // instead of a wrong one.
    ddAccTypeSelector->setCurrentIndex(index);
}

// Fills the payer list only when it is marked stale. m_payerClients runs parallel to the combo
// box: row i of the one is entry i of the other, which is how addTransaction() gets from the
// chosen row to the client.
void FinancesViewController::refillPayerClients()
{
    if (!m_payerClientsStale)
        return;
    m_payerClientsStale = false;
    m_payerClients.clear();
    ddClientSource->clear();
    if (!m_therapist)
        return;
    QStringList names;
    for (Client *client : m_therapist->prop_clients()) {
        // Clients without a name to show are left out of both lists, so the rows stay in step. Of
        // three clients with the second unnamed, the third one is row 1 in both.
        const std::optional<QString> name = client->nameToShow();
        if (!name || name->isEmpty())
            continue;
        m_payerClients.append(client);
        names.append(*name);
    }
    // One insertion: item by item, thousands of clients took a long while.
    ddClientSource->addItems(names);
}

// Fills a stale list first, so the names are complete even if the form has not been shown yet.
QStringList FinancesViewController::payerClientNames()
{
    refillPayerClients();
    QStringList out;
    for (int i = 0; i < ddClientSource->count(); ++i)
        out.append(ddClientSource->itemText(i));
    return out;
}

// Adds or removes the driving log tab to match the setting; without settings it is removed.
// removeTab() does not delete the page, so it can come back with its contents.
void FinancesViewController::updateDrivingLogTab()
{
    const Settings *s = m_therapist ? m_therapist->settings() : nullptr;
    const bool use = s && s->useDrivingLog();
    const int index = tut_tabview->indexOf(m_drivingLogPage);
    if (!use && index >= 1) {
        // Marks the page as taken out. Without this pointer the branch below would not add it
        // again.
        saveDrivingLogTabView = m_drivingLogPage;
        tut_tabview->removeTab(index);
    } else if (use && index < 0 && saveDrivingLogTabView) {
        // Appended at the end, which is where the constructor placed it, so the positions of the
        // tabs before it do not shift.
        tut_tabview->addTab(saveDrivingLogTabView, QStringLiteral("Fahrtenbuch"));
        saveDrivingLogTabView = nullptr;
    }
}

// Brings the page up to date on each showing by the program. What may have changed while it was
// hidden is read again: clients, the driving log and VAT settings, and the charts.
void FinancesViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Events from the window system, such as restoring a minimized window, do not need the work
    // below.
    if (event->spontaneous())
        return;
    // The payer list holds every client: filled when the form is shown.
    m_payerClientsStale = true;
    if (tut_tabview->currentIndex() == NewTransactionTab)
        refillPayerClients();
    updateDrivingLogTab();
    const Settings *s = m_therapist ? m_therapist->settings() : nullptr;
    m_vatRow->setVisible(s && s->showVatUi());
    // The caption of the row is a separate widget of the form layout, not a child of the VAT row,
    // so hiding the row alone would leave it standing.
    if (auto *form = qobject_cast<QFormLayout *>(tut_financeTakingDetail->layout()))
        if (QWidget *label = form->labelForField(m_vatRow))
            label->setVisible(s && s->showVatUi());
    redrawCharts();
    if (m_therapist)
        m_therapist->setHelperUpdateVar(!m_therapist->helperUpdateVar());
}

// Prepares what the chosen tab needs: the payer list for the form, the search for the two lists.
// The pie chart is drawn again on each change of tab, the bar chart is not.
void FinancesViewController::tabSelected(int index)
{
    if (index == NewTransactionTab)
        refillPayerClients();
    fillFinancesPaid();
    if (index == TakingsTab)
        m_earnings->prepareSearch();
    else if (index == SpendingsTab)
        m_spendings->prepareSearch();
    // With a callback set, it hears the page's object name, for instance "taking" for the
    // earnings, or an empty optional when the page has no name or the index has no page.
    if (!tut_tabChanged)
        return;
    const QWidget *page = tut_tabview->widget(index);
    if (page && !page->objectName().isEmpty())
        tut_tabChanged(page->objectName());
    else
        tut_tabChanged(std::nullopt);
}

void FinancesViewController::redrawCharts()
{
    fillFinanceGrap();
    fillFinancesPaid();
}

// Also false without a therapist. The chart methods therefore test the therapist separately, so
// that being logged out gives empty charts instead of waiting for an index.
bool FinancesViewController::figuresReady() const
{
    return m_therapist && PracticeIndex::of(m_therapist->context())->isReady();
}

void FinancesViewController::fillFinancesPaid()
{
    QChart *chart = FinancePieChart->chart();
    // Removes and deletes the old slices before the check below, so a pie from earlier data does
    // not remain while the transactions are being read. The index's ready signal brings the next
    // drawing.
    chart->removeAllSeries();
    // Right after the login the transactions are still being read.
    if (m_therapist && !figuresReady())
        return;
    const FinanceChartData::PaidCounts counts =
        m_therapist ? FinanceChartData::paidAndUnpaid(*m_therapist) : FinanceChartData::PaidCounts{};
    auto *series = new QPieSeries;
    // The count serves as both the label and the size of the slice: 12 paid transactions give
    // "Bezahlt: 12". These are numbers of transactions, not sums of money.
    const auto slice = [&](const QString &name, int value, const QColor &colour) {
        QPieSlice *s = series->append(name + QStringLiteral(": ") + QString::number(value), value);
        s->setColor(colour);
        s->setPen(Qt::NoPen); // no radial line across a full circle
    };
    slice(QStringLiteral("Bezahlt"), counts.paid, chartAccent(this));
    slice(QStringLiteral("Unbezahlt"), counts.unpaid, Theme::chartUnpaid);
    // The chart owns the series from here on, and removeAllSeries() deletes it at the next
    // drawing.
    chart->addSeries(series);
    // The labels go below the pie, where the chart makes room for them; beside
    // the slices of this narrow chart they ran into their arms and the edge.
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->setLabelColor(palette().color(QPalette::Text));
    chart->legend()->show();
}

// Draws one bar per item and keeps the items in m_bars in the same order, since a click reports
// nothing but the bar's position. A period without items shows the text for no data instead.
void FinancesViewController::fillFinanceGrap()
{
    QChart *chart = FinanceGraph->chart();
    if (m_therapist && !figuresReady()) {
        // The items go together with the bars, so that no click can refer to a bar no longer
        // shown. Page 0 stays in front: before the transactions are read, it would be wrong to say
        // that there is no data.
        m_bars.clear();
        DayBarChart::clear(chart);
        m_graphStack->setCurrentIndex(0);
        return;
    }
    const QList<FinancesGraphItem> items =
        m_therapist ? FinanceChartData::dayBars(*m_therapist) : QList<FinancesGraphItem>();
    m_bars.assign(items.begin(), items.end());
    if (m_bars.empty()) {
        DayBarChart::clear(chart);
        m_graphStack->setCurrentIndex(1);
        return;
    }
    m_graphStack->setCurrentIndex(0);
    // A day has one bar with both sides added up: with 120 in valuePos and -45 in valueNeg it
    // stands at 75. The separate amounts appear when the bar is clicked.
    QList<qreal> values;
    values.reserve(qsizetype(m_bars.size()));
    for (const FinancesGraphItem &item : m_bars)
        values.append(Money::add(item.valuePos, item.valueNeg));
    const DayBarChart::Bars bars = DayBarChart::show(chart, values, chartAccent(this), palette().color(QPalette::Text));
    // A long period's hundreds of narrow bars carry no labels and need no
    // smoothing; the chart lays both out for every bar, which made a period
    // change take several frames.
    const bool fewBars = m_bars.size() <= 40;
    // Set in both directions because the view is kept between drawings: 40 bars are smoothed and
    // labelled, 41 are not, and going back to a short period must turn it on again.
    FinanceGraph->setRenderHint(QPainter::Antialiasing, fewBars);
    if (fewBars) {
        bars.set->setLabelFont(valueFont());
        QStringList amounts;
        for (const qreal value : std::as_const(values))
            amounts << Money::euroText(value);
        DayBarChart::showTexts(chart, bars, amounts);
    }
    // Rounds the range of the value axis so that its ticks fall on even numbers.
    bars.y->applyNiceNumbers();
    connect(bars.set, &QBarSet::clicked, this, &FinancesViewController::selectBar);
}

// Copies the clicked day's figures into the selection fields and shows them. Being copies, they
// stay in the label after the chart is redrawn for another period, until the next click.
void FinancesViewController::selectBar(int index)
{
    // The negative test comes first, as the cast to an unsigned type would turn -1 into a huge
    // number.
    if (index < 0 || size_t(index) >= m_bars.size())
        return;
    const FinanceChartData::Selection s = FinanceChartData::selectionOf(m_bars[size_t(index)]);
    selectionTitle = s.title;
    selectionTransactions = s.transactions;
    selectionA = s.positive;
    selectionE = s.negative;
    showSelection();
}

// Puts the line below the chart together from the copied fields; the amounts go through Money, so
// they read like those elsewhere on the page.
QString FinancesViewController::selectionText() const
{
    return QStringLiteral("Tag: ") + selectionTitle + QStringLiteral("    Transaktionen: ")
        + QString::number(selectionTransactions) + QStringLiteral("    Einnahmen: ") + Money::euroText(selectionA)
        + QStringLiteral("    Ausgaben: ") + Money::euroText(selectionE);
}

void FinancesViewController::showSelection()
{
    m_selectionLabel->setText(selectionText());
}

void FinancesViewController::showNotPaidSessions()
{
    if (m_therapist)
        MessageBox::ShowScrollableText(unbilledSessionsText(*m_therapist), QStringLiteral("Unverrechnete Sessions"));
}

void FinancesViewController::changeTemplate()
{
    if (AppState::appDelegate)
        AppState::appDelegate->showPreferences(this, PreferencesWindowController::DocumentTemplates);
}

// Deletes the selected trip after a question. The table shows its model without a proxy in
// between, so the selected row is also the model's row. Without a selection nothing happens.
void FinancesViewController::drivingLogDelete()
{
    const QModelIndexList rows = drivingLogTable->selectionModel()->selectedRows();
    DrivingLog *trip = rows.isEmpty() ? nullptr : drivingLogsController->trip(rows.first().row());
    // The trip's own rules hold: a booked trip, or one of a billed session
    // (its return trip too), stays, and that is said before anything is
    // asked; the return trip goes with its trip.
    if (!trip || trip->refuseChange())
        return;
    if (!MessageBox::Question(QStringLiteral("Soll dieser Eintrag wirklich gelöscht werden? Dieser Vorgang kann nicht "
                                             "Rückgängig gemacht werden.")))
        return;
    trip->DeleteFromTAccount(false);
}

void FinancesViewController::addDrivingLog()
{
    auto *dialog = new FinancesAddDrivingLogViewController(this);
    // open() returns at once, so the dialog cannot be deleted here and does it itself on closing.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// Gathers the choices the record does not hold and lets NewTransaction book the buffer. A refused
// entry anywhere on the form page stops it before anything is read.
void FinancesViewController::addTransaction()
{
    if (!newAccountingElement || FieldRefusal::holdsSave(tut_tabview->widget(NewTransactionTab)))
        return;
    NewTransaction::Choices choices;
    choices.payerTab = tabViewSource->tabText(tabViewSource->currentIndex());
    // Makes sure that m_payerClients matches the rows of the combo box before the current row is
    // used as its index.
    refillPayerClients();
    const int client = ddClientSource->currentIndex();
    // No chosen row gives null, and value() also gives null for a position beyond the list.
    choices.payerClient = client >= 0 ? m_payerClients.value(client) : nullptr;
    choices.receiverTab = tabViewReceiver->tabText(tabViewReceiver->currentIndex());
    // The id of the checked button, 0 for cash or 1 for bank. It is read even for an unpaid
    // transaction, whose buttons are hidden.
    choices.paymentSegment = segmentSelectionPaymentMethod->checkedId();
    choices.taxIndex = selectedTaxIndex;
    AccElement *buffer = newAccountingElement;
    // Passes NewTransaction's reports on to the tutorial callback, which is looked up at the time
    // of the report because it may be unset.
    const auto hook = [this](const QString &text) {
        if (tut_tabChanged)
            tut_tabChanged(text);
    };
    // On success the buffer variable holds the record for the next entry, and the form is bound to
    // it. With another outcome the old record stays bound, so the user's input is still there to
    // correct.
    if (NewTransaction::add(buffer, choices, hook) == NewTransaction::Outcome::Added) {
        newAccountingElement = buffer;
        bindForm();
    }
}

// Sets the two callbacks by which other code opens this page at a transaction or a bill number.
// They hold no page but ask the shell at each call, so they stay usable when the page is replaced.
void FinancesViewController::installJump()
{
    const auto page = []() -> FinancesViewController * {
        ShellViewController *shell = shellView;
        if (!shell)
            return nullptr;
        // The tab is selected before the page is asked for. If the shell returns no finances page,
        // the result is null and the callbacks do nothing.
        shell->SelectTab(ShellViewController::navigationTabs::finances);
        return qobject_cast<FinancesViewController *>(shell->page(ShellViewController::navigationTabs::finances));
    };
    AccElement::showInFinances = [page](AccElement *e) {
        if (FinancesViewController *p = page())
            p->showAccElement(e);
    };
    FinancesNavigation::showBillCode = [page](const QString &billCode) {
        if (FinancesViewController *p = page())
            p->showBillCode(billCode);
    };
}

namespace {

// Shows every row of the list, then selects the given transactions and
// scrolls to the first.
void selectInList(QTabWidget *tabs, int tab, QLineEdit *search, QCheckBox *onlyUnpaid, QTableView *view,
                  TransactionFilterModel *proxy, const QList<const AccElement *> &targets)
{
    // Search text and filter are cleared before the rows are looked up: the proxy has no index for
    // a row it filters out, and the transaction would not be selected.
    tabs->setCurrentIndex(tab);
    search->clear();
    onlyUnpaid->setChecked(false);
    QItemSelection selection;
    for (const AccElement *e : targets) {
        const QModelIndex index = proxy->indexOf(e);
        // Each range runs to the last column, so the whole row is marked. A transaction the list
        // does not show is skipped.
        if (index.isValid())
            selection.select(index, proxy->index(index.row(), proxy->columnCount() - 1));
    }
    // One call replaces the old selection, so the selection changes once, however many rows there
    // are. With no target found it leaves nothing selected.
    view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The first range belongs to the first target found, so callers put the transaction that
    // matters most at the front.
    if (!selection.isEmpty())
        view->scrollTo(selection.first().topLeft());
}

}

// Opens the list that holds the transaction and selects it. A spending is selected alone; an
// earning is selected together with the others on the same bill.
void FinancesViewController::showAccElement(AccElement *accElement)
{
    if (!accElement)
        return;
    if (m_spendings->rowOf(accElement) >= 0) {
        selectInList(tut_tabview, SpendingsTab, spendingsSearch, cbPaid2, financesSpendingsTable,
                     accElementsSpendingsArrayController, {accElement});
        return;
    }
    // The transaction itself goes first, since the list scrolls to the first target, and the loop
    // leaves it out so that it is not added twice. For a bill of three transactions all three rows
    // end up selected.
    QList<const AccElement *> targets{accElement};
    for (const AccElement *e : earningsWithBillCode(accElement->billCode()))
        if (e != accElement)
            targets.append(e);
    selectInList(tut_tabview, TakingsTab, takingsSearch, cbPaid, financesTakesTable, accElementsArrayController,
                 targets);
}

// Goes to the earnings tab even when no transaction carries the number; the selection is empty
// then.
void FinancesViewController::showBillCode(const QString &billCode)
{
    selectInList(tut_tabview, TakingsTab, takingsSearch, cbPaid, financesTakesTable, accElementsArrayController,
                 earningsWithBillCode(billCode));
}

// Returns the earnings of the current therapist that carry this bill number. An empty number gives
// an empty list, so transactions without a bill are not taken for one common bill.
QList<const AccElement *> FinancesViewController::earningsWithBillCode(const QString &billCode) const
{
    QList<const AccElement *> out;
    if (billCode.isEmpty() || !m_therapist)
        return out;
    // Looked up by the number, not by making every row's record.
    const auto found = m_therapist->context()->fetchEqual(AccElement::entityName(), AccElement::Keys::billCode, billCode);
    if (!found) {
        // A failed query is logged and treated like a number not found, so the jump still opens
        // the list.
        LOG_ERROR_E_IN("earningsWithBillCode()", found.error().description);
        return out;
    }
    // The query goes through the whole store, so the row test keeps only what the earnings list
    // holds and drops, for instance, spendings with the same number. The cast relies on the query
    // naming the AccElement entity.
    for (const store::ManagedObject *o : *found)
        if (const auto *e = static_cast<const AccElement *>(o); m_earnings->rowOf(e) >= 0)
            out.append(e);
    return out;
}
