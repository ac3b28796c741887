/*
 * Builds four settings sections in one scrolling column and fills them from the records of the
 * current therapist. Edits to the number format stay in m_editor until they are saved, while the
 * check boxes and the cost per kilometre go straight to Settings. Register actions run through
 * FinancePreferences, after which the state is read back from the records. The sections must be
 * built before loadEditor() runs, since it writes into their widgets. When the user data is
 * swapped, the pointers into the old data are dropped, and the next showEvent() loads again for
 * the therapist found then.
 */
#include "finances/PreferencesFinances.h"

#include "finances/FinancePreferences.h"
#include "controls/Binding.h"
#include "finances/PreferencesAddTransactionViewController.h"
#include "model/BrunnelhavenAuthentication.h"
#include "model/CoreDataManager.h"
#include "model/CustomAccElementType.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/DesktopOpener.h"
#include "shell/MessageBox.h"
#include "shell/Theme.h"
#include "store/ManagedObject.h"

#include <QAbstractTableModel>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSpinBox>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

// The own transaction types in their stored order.
class CustomTypeListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Copies the list and listens for changes to it. When the list's key changes, the lambda calls
    // this method again with the same settings, which takes a fresh copy and renews the
    // connection. The old connection is cut first, so that one change never reloads the table
    // twice. Null empties the table and leaves no connection behind.
    void setSettings(Settings *settings)
    {
        QObject::disconnect(m_changed);
        beginResetModel();
        m_settings = settings;
        m_rows = settings ? settings->prop_customAccElementTypes() : QList<CustomAccElementType *>();
        endResetModel();
        if (settings)
            m_changed = connect(settings->notifier(), &store::ObjectNotifier::changed, this, [this](const QString &key) {
                if (key == Settings::Keys::customAccElementTypes)
                    setSettings(m_settings);
            });
    }
    // The table is flat: views also ask for the children of a cell, and a valid parent must answer
    // 0 here and in columnCount().
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_rows.size())
            return {};
        const CustomAccElementType *type = m_rows.at(index.row());
        if (index.column() == 0)
            return type->name();
        // The test asks whether a code is present, not how large it is: a code of 0 shows as "0",
        // a missing one as "-".
        return type->code() ? QString::number(*type->code()) : QStringLiteral("-");
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
            return {};
        return section == 0 ? QStringLiteral("Name") : QStringLiteral("Code");
    }

private:
    Settings *m_settings = nullptr;
    // Pointers to records this model does not own. They must be let go with setSettings(nullptr)
    // before the records are destroyed.
    QList<CustomAccElementType *> m_rows;
    QMetaObject::Connection m_changed;
};

namespace {

QLabel *title(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("role", QStringLiteral("sectionTitle"));
    label->setFont(Theme::sectionTitleFont(label->font()));
    return label;
}

// The address is looked up once and copied into the click handler, so a button keeps the page it
// was built with. With an empty address it stays hidden, which buildRegisterSection() relies on
// for the VAT row.
QPushButton *helpButton(const QString &key, const char *name, QWidget *parent)
{
    auto *button = new QPushButton(QStringLiteral("?"), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(QStringLiteral("Hilfe im Browser öffnen"));
    button->setFixedWidth(32);
    const QString address = FinancePreferences::helpAddress(key);
    // Without a configured page there is nothing to open.
    button->setVisible(!address.isEmpty());
    QObject::connect(button, &QPushButton::clicked, parent, [address] { DesktopOpener::openUrl(QUrl(address)); });
    return button;
}

}

PreferencesFinances::PreferencesFinances(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PreferencesFinances"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // One column: the preferences window starts narrow; it scrolls down.
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(Theme::pageMargin, Theme::spacingLarge, Theme::pageMargin, Theme::spacingLarge);
    column->setSpacing(Theme::pageMargin);
    column->addWidget(buildFormatSection());
    column->addWidget(buildTypesSection());
    column->addWidget(buildDrivingLogSection());
    column->addWidget(buildRegisterSection());
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    // The add sheet hands its new type back here.
    SegueEnclosureFunction = [this](store::ManagedObject *record, const QVariantList &values) {
        // settings() is called when the sheet hands over its type, not when the pane is built, so
        // the type goes to the therapist who is current at that moment.
        FinancePreferences::addCustomType(settings(), record, values);
    };
    // Runs before the old records go. The bindings, the register connection and the type list all
    // hold on to them, so each is released here. m_loadedFor must become null as well: a new
    // therapist could be created at the old address, and showEvent() would then take it for the
    // one already loaded.
    connect(&CoreDataManager::shared(), &CoreDataManager::userDataWillSwap, this, [this] {
        m_drivingLogBindings->clear();
        QObject::disconnect(m_therapistChanged);
        m_types->setSettings(nullptr);
        m_loadedFor = nullptr;
    });
    loadEditor();
}

PreferencesFinances::~PreferencesFinances()
{
    // Left to itself, Qt would cut this connection in ~QObject, when the members of this class are
    // already destroyed. Cutting it here keeps a late change from calling showRegister() on a half
    // destroyed pane.
    QObject::disconnect(m_therapistChanged);
}

Therapist *PreferencesFinances::therapist() const
{
    return TherapistManager::currentTherapist;
}

// Looked up anew on each call and null while no therapist is current, so callers test the result
// or pass the null on.
Settings *PreferencesFinances::settings() const
{
    Therapist *t = therapist();
    return t ? t->settings() : nullptr;
}

void PreferencesFinances::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The editor is reloaded only for another therapist. Reloading at each show would throw away a
    // format that was typed but not yet saved when the user looked at another tab.
    if (m_loadedFor != therapist())
        loadEditor();
    const Settings *s = settings();
    // setChecked() does not emit clicked, the signal the box is connected to, so showing the
    // stored value does not write it back. Connecting to toggled instead would break that.
    useDrivingLogBox->setChecked(s && s->useDrivingLog());
    useDrivingLogBox->setEnabled(s);
    // The binding is made anew at each show for the settings of that moment. The previous one goes
    // first, or the field would be bound twice, perhaps to the settings of another therapist.
    m_drivingLogBindings->clear();
    // A custom rate that was never set is read as 0.0. Without settings no binding is made and the
    // field is disabled below.
    if (Settings *rates = settings())
        m_drivingLogBindings->formatted(
            costPerKmField, rates, Formatters::rate(),
            [](const Settings *r) { return r->costPerKmCustom().value_or(0.0); },
            [](Settings *r, double v) { r->setCostPerKmCustom(v); }, {Settings::Keys::costPerKmCustom});
    costPerKmField->setEnabled(s);
    showRegister();
}

void PreferencesFinances::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A minimised window comes back as it was.
    if (event->spontaneous())
        return;
    // With the window closed, or another tab shown (the pane shows the
    // stored rate when it comes back), a rate it refused would go unseen:
    // the stored rate shows again, and the user is told once, after the
    // pane is gone, that it stayed.
    FieldRefusal::read(costPerKmField);
    const std::optional<QString> word = FieldRefusal::refusal(costPerKmField);
    // No refusal means there is nothing to put back or to tell.
    if (!word)
        return;
    // The message was copied into `word` before this, so the box below has its text whatever the
    // refresh does to the field and its refusal.
    for (Binding *rate : m_drivingLogBindings->bindings())
        rate->refresh();
    MessageBox::ShowOnMainQueue(*word, QStringLiteral("Kosten pro Kilometer nicht geändert"));
}

// Reference-number section.

QWidget *PreferencesFinances::buildFormatSection()
{
    auto *box = new QWidget(this);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Theme::spacing);
    layout->addWidget(title(QStringLiteral("Format der Referenznummern"), box));

    auto *formatRow = new QHBoxLayout;
    formatField = new QLineEdit(box);
    formatField->setObjectName(QStringLiteral("currentFormat"));
    addCodewordMenu = new QComboBox(box);
    addCodewordMenu->setObjectName(QStringLiteral("addCodewordValue"));
    // The title takes index 0, which the handler below treats as "nothing chosen". The codewords
    // therefore start at index 1.
    addCodewordMenu->addItem(ReferenceNumberFormatEditor::codewordMenuTitle);
    addCodewordMenu->addItems(ReferenceNumberFormatEditor::codewordMenuTitles());
    // Narrow while closed; the list opens as wide as its titles.
    addCodewordMenu->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    addCodewordMenu->setMinimumContentsLength(8);
    // Measured after the items are added, because the hint comes from the widths of their texts.
    addCodewordMenu->view()->setMinimumWidth(addCodewordMenu->view()->sizeHintForColumn(0) + 24);
    formatRow->addWidget(formatField, 1);
    formatRow->addWidget(addCodewordMenu);
    layout->addLayout(formatRow);
    errorLabel = new QLabel(box);
    errorLabel->setObjectName(QStringLiteral("errorText"));
    errorLabel->setProperty("role", QStringLiteral("error"));
    errorLabel->setWordWrap(true);
    layout->addWidget(errorLabel);

    auto *preview = new QGridLayout;
    preview->setHorizontalSpacing(Theme::spacingLarge);
    preview->addWidget(new QLabel(QStringLiteral("Einnahmen"), box), 0, 0);
    preview->addWidget(new QLabel(QStringLiteral("Ausgaben"), box), 0, 1);
    for (int i = 0; i < 6; ++i) {
        auto *label = new QLabel(box);
        label->setObjectName(QStringLiteral("futureBillCode%1").arg(i + 1));
        label->setProperty("role", QStringLiteral("secondary"));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        futureBillCodes << label;
        // Fills the first column from top to bottom, then the second. For i = 4 the label
        // futureBillCode5 lands in row 1 + 4 % 3 = 2, column 4 / 3 = 1, the second line under
        // "Ausgaben". Row 0 holds the headings. showPreview() relies on this order: numbers 1 to 3
        // are earnings, 4 to 6 spendings.
        preview->addWidget(label, 1 + i % 3, i / 3);
    }
    layout->addWidget(new QLabel(QStringLiteral("Vorschau"), box));
    layout->addLayout(preview);

    auto *start = new QFormLayout;
    refNrOffsetBox = new QSpinBox(box);
    refNrOffsetBox->setObjectName(QStringLiteral("refNrOffset"));
    // The box clamps typed and set values to this range, so its handler never passes a negative
    // start value to m_editor.
    refNrOffsetBox->setRange(0, 999999);
    refNrOffsetBox->setMaximumWidth(140);
    start->addRow(QStringLiteral("Startzahl"), refNrOffsetBox);
    refNrOffsetForCurrentYearOnlyBox =
        new QCheckBox(ReferenceNumberFormatEditor::yearChoiceText(QDate::currentDate()), box);
    refNrOffsetForCurrentYearOnlyBox->setObjectName(QStringLiteral("refNrOffsetForCurrentYearOnly"));
    start->addRow(QString(), refNrOffsetForCurrentYearOnlyBox);
    layout->addLayout(start);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *abort = new QPushButton(QStringLiteral("Verwerfen"), box);
    abort->setObjectName(QStringLiteral("AbortFormatBtn"));
    auto *save = new QPushButton(QStringLiteral("Format speichern"), box);
    save->setObjectName(QStringLiteral("SaveFormatBtn"));
    save->setProperty("role", QStringLiteral("primary"));
    buttons->addWidget(abort);
    buttons->addWidget(save);
    layout->addLayout(buttons);

    layout->addWidget(new QLabel(QStringLiteral("Bisherige Formate"), box));
    pastFormatsView = new QPlainTextEdit(box);
    pastFormatsView->setObjectName(QStringLiteral("pastFormats"));
    pastFormatsView->setReadOnly(true);
    pastFormatsView->setMinimumHeight(110);
    pastFormatsView->setMaximumHeight(160);
    layout->addWidget(pastFormatsView);

    // textEdited comes from the user's typing and not from setText(). That is why this handler
    // needs no m_showing test, unlike those of the menu, the start value and the year choice.
    connect(formatField, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_editor.currentFormat = text;
        showPreview();
    });
    connect(addCodewordMenu, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index 0 is the title and -1 means no item. Setting the menu back to 0 at the end of this
        // handler raises the signal again, and that second call ends here.
        if (m_showing || index <= 0)
            return;
        // The codeword goes into the format held by m_editor, and the field is then rewritten from
        // it. If it was not inserted, the field keeps its text.
        if (m_editor.insertCodeword(addCodewordMenu->itemText(index)))
            formatField->setText(m_editor.currentFormat.value_or(QString()));
        // The menu shows its title again.
        addCodewordMenu->setCurrentIndex(0);
        showPreview();
    });
    // valueChanged is also emitted for setValue(), so without the m_showing test, filling the box
    // in showEditor() would count as an edit by the user.
    connect(refNrOffsetBox, &QSpinBox::valueChanged, this, [this](int value) {
        if (m_showing)
            return;
        m_editor.refNrOffset = value;
        showPreview();
    });
    connect(refNrOffsetForCurrentYearOnlyBox, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_showing)
            m_editor.refNrOffsetForCurrentYearOnly = on;
    });
    connect(abort, &QPushButton::clicked, this, &PreferencesFinances::AbortFormatBtnClick);
    connect(save, &QPushButton::clicked, this, &PreferencesFinances::SaveFormatBtnClick);
    return box;
}

// Reads everything again from the stored records, so unsaved changes to the format are lost. The
// connection to the previous therapist is cut before a new one is made, or changes to a therapist
// no longer shown would still redraw the register. Without a therapist no connection is made.
void PreferencesFinances::loadEditor()
{
    m_loadedFor = therapist();
    m_editor.load(m_loadedFor);
    m_types->setSettings(settings());
    // The register may be connected or removed elsewhere (a restore, the driver).
    QObject::disconnect(m_therapistChanged);
    if (m_loadedFor)
        m_therapistChanged = connect(m_loadedFor->notifier(), &store::ObjectNotifier::changed, this, [this](const QString &key) {
            if (key == Therapist::Keys::brunnelhavenAuthentication)
                showRegister();
        });
    showEditor();
}

// Writes m_editor into the widgets. While m_showing is set, their handlers ignore the signals
// these writes cause. Otherwise the start value would be stored back and the preview drawn while
// the year box still shows its old state. The preview is drawn once at the end instead.
void PreferencesFinances::showEditor()
{
    m_showing = true;
    // A missing format shows as an empty field but stays missing in m_editor until the user types,
    // because setText() emits no textEdited.
    formatField->setText(m_editor.currentFormat.value_or(QString()));
    refNrOffsetBox->setValue(int(m_editor.refNrOffset));
    refNrOffsetForCurrentYearOnlyBox->setChecked(m_editor.refNrOffsetForCurrentYearOnly);
    m_showing = false;
    // Comes from the therapist's stored data and not from m_editor, so a format still being typed
    // is not listed.
    pastFormatsView->setPlainText(ReferenceNumberFormatEditor::pastFormats(therapist(), QDate::currentDate()));
    showPreview();
}

void PreferencesFinances::showPreview()
{
    // Taken once for all six numbers, so that they cannot fall on two sides of midnight or of a
    // new year.
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < futureBillCodes.size(); ++i)
        futureBillCodes.at(i)->setText(m_editor.futureBillCode(i + 1, now));
    // Without an error the label is hidden, not just emptied, so it takes no room in the layout.
    const std::optional<QString> error = m_editor.errorText();
    errorLabel->setText(error.value_or(QString()));
    errorLabel->setVisible(error.has_value());
    // Asked again with each preview, since the answer comes from the state of m_editor, which the
    // user is editing.
    refNrOffsetForCurrentYearOnlyBox->setEnabled(m_editor.yearChoiceEnabled());
}

void PreferencesFinances::AbortFormatBtnClick()
{
    loadEditor();
}

void PreferencesFinances::SaveFormatBtnClick()
{
    // A format that is already active adds nothing to the history, so the list stays as it is.
    // After any other outcome it is built again. The widgets above are left alone, as m_editor
    // already holds what they show.
    if (m_editor.save(therapist(), QDate::currentDate()) == ReferenceNumberFormatEditor::SaveOutcome::AlreadyActive)
        return;
    pastFormatsView->setPlainText(ReferenceNumberFormatEditor::pastFormats(therapist(), QDate::currentDate()));
}

// Own transaction types.

QWidget *PreferencesFinances::buildTypesSection()
{
    auto *box = new QWidget(this);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Theme::spacing);
    auto *head = new QHBoxLayout;
    head->addWidget(title(QStringLiteral("Eigene Transaktionsarten"), box));
    head->addStretch(1);
    helpOwnTransactiontypeButton = helpButton(QStringLiteral("transactionTypes"), "helpOwnTransactiontype", box);
    head->addWidget(helpOwnTransactiontypeButton);
    layout->addLayout(head);

    // Belongs to the pane and not to the view, since setModel() takes no ownership. The
    // constructor's swap handler and loadEditor() use it without a null test, so it must be
    // created in this section.
    m_types = new CustomTypeListModel(this);
    tableViewCustomTransactiontype = new QTableView(box);
    tableViewCustomTransactiontype->setObjectName(QStringLiteral("tableViewCustomTransactiontype"));
    tableViewCustomTransactiontype->setModel(m_types);
    tableViewCustomTransactiontype->setSelectionBehavior(QAbstractItemView::SelectRows);
    // removeOwnTransaction() deletes just the first selected row, so no more than one may be
    // selected.
    tableViewCustomTransactiontype->setSelectionMode(QAbstractItemView::SingleSelection);
    tableViewCustomTransactiontype->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableViewCustomTransactiontype->verticalHeader()->hide();
    tableViewCustomTransactiontype->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    tableViewCustomTransactiontype->setMinimumHeight(120);
    layout->addWidget(tableViewCustomTransactiontype);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *remove = new QPushButton(QStringLiteral("Entfernen"), box);
    remove->setObjectName(QStringLiteral("removeOwnTransaction"));
    auto *add = new QPushButton(QStringLiteral("Hinzufügen …"), box);
    add->setObjectName(QStringLiteral("addOwnTransaction"));
    buttons->addWidget(remove);
    buttons->addWidget(add);
    layout->addLayout(buttons);
    connect(remove, &QPushButton::clicked, this, &PreferencesFinances::removeOwnTransaction);
    connect(add, &QPushButton::clicked, this, [this] { openAddTransactionSheet(); });
    return box;
}

// open() makes the sheet modal to its window and returns at once, so the caller gets the sheet
// while it is still on screen. The sheet deletes itself on closing: use the returned pointer only
// until then, or keep it in a QPointer. The new type arrives later, through the function set in
// the constructor.
QDialog *PreferencesFinances::openAddTransactionSheet()
{
    auto *sheet = new PreferencesAddTransactionViewController(this);
    EnclosureEndingSegue::perform(*this, *sheet, sheet, [](QWidget *d) { static_cast<QDialog *>(d)->open(); });
    return sheet;
}

void PreferencesFinances::removeOwnTransaction()
{
    const QModelIndexList rows = tableViewCustomTransactiontype->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    // The row serves as the index in the stored list. This holds because the model copies that
    // list in order and the view does not sort; sorting the table would remove the wrong type.
    // Nothing is redrawn here, as the model listens for changes to the list.
    FinancePreferences::removeCustomType(settings(), rows.first().row());
}

// Driving log.

QWidget *PreferencesFinances::buildDrivingLogSection()
{
    auto *box = new QWidget(this);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Theme::spacing);
    layout->addWidget(title(QStringLiteral("Fahrtenbuch"), box));
    useDrivingLogBox = new QCheckBox(QStringLiteral("Fahrtenbuch verwenden"), box);
    useDrivingLogBox->setObjectName(QStringLiteral("useDrivingLog"));
    layout->addWidget(useDrivingLogBox);
    // The finances page shows or hides its tab the next time it is shown.
    connect(useDrivingLogBox, &QCheckBox::clicked, this, [this](bool on) {
        // Asks for the settings at the time of the click. Without a therapist the click stores
        // nothing.
        if (Settings *s = settings())
            s->setUseDrivingLog(on);
    });
    auto *rate = new QFormLayout;
    costPerKmField = new QLineEdit(box);
    costPerKmField->setObjectName(QStringLiteral("costPerKmCustom"));
    costPerKmField->setMaximumWidth(140);
    rate->addRow(QStringLiteral("Kosten pro Kilometer"), costPerKmField);
    layout->addLayout(rate);
    costPerKmRefusal = FieldRefusal::of(costPerKmField);
    // Stays empty until the first showEvent(). It is created here because showEvent(), hideEvent()
    // and the swap handler use it without a null test.
    m_drivingLogBindings = new Bindings(this);
    return box;
}

// Cash register.

QWidget *PreferencesFinances::buildRegisterSection()
{
    auto *box = new QWidget(this);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Theme::spacing);
    auto *head = new QHBoxLayout;
    head->addWidget(title(QStringLiteral("Registrierkasse"), box));
    head->addStretch(1);
    brunnelhavenHelpButton = helpButton(QStringLiteral("cashRegister"), "brunnelhavenHelp", box);
    head->addWidget(brunnelhavenHelpButton);
    layout->addLayout(head);
    registerState = new QLabel(box);
    registerState->setObjectName(QStringLiteral("registerState"));
    registerState->setProperty("role", QStringLiteral("secondary"));
    registerState->setWordWrap(true);
    layout->addWidget(registerState);

    auto *helloCash = new QGroupBox(QStringLiteral("HelloCash"), box);
    auto *helloForm = new QGridLayout(helloCash);
    api_token = new QLineEdit(helloCash);
    api_token->setObjectName(QStringLiteral("api_token"));
    api_token->setEchoMode(QLineEdit::Password);
    api_token->setPlaceholderText(QStringLiteral("API-Token"));
    auto *activate = new QPushButton(QStringLiteral("Aktivieren"), helloCash);
    activate->setObjectName(QStringLiteral("activateBrunnelhaven"));
    auto *deactivate = new QPushButton(QStringLiteral("Deaktivieren"), helloCash);
    deactivate->setObjectName(QStringLiteral("deactivateBrunnelhaven"));
    loadingIndicator = new QProgressBar(helloCash);
    loadingIndicator->setObjectName(QStringLiteral("loading"));
    // A range from 0 to 0 makes the bar run without a percentage, as the length of the wait is
    // unknown. setLoading() shows and hides it.
    loadingIndicator->setRange(0, 0);
    loadingIndicator->setTextVisible(false);
    loadingIndicator->setMaximumHeight(6);
    loadingIndicator->hide();
    helloForm->addWidget(api_token, 0, 0, 1, 3);
    helloForm->addWidget(loadingIndicator, 1, 0);
    helloForm->addWidget(deactivate, 1, 1);
    helloForm->addWidget(activate, 1, 2);
    helloForm->setColumnStretch(0, 1);
    layout->addWidget(helloCash);

    auto *cbird = new QGroupBox(QStringLiteral("cbird"), box);
    auto *cbirdForm = new QGridLayout(cbird);
    cbirdNumberField = new QLineEdit(cbird);
    cbirdNumberField->setObjectName(QStringLiteral("cbirdBrunnelhavenNumber"));
    cbirdNumberField->setPlaceholderText(QStringLiteral("Kassennummer"));
    auto *cbirdActivate = new QPushButton(QStringLiteral("Aktivieren"), cbird);
    cbirdActivate->setObjectName(QStringLiteral("cbridActivate"));
    auto *cbirdDeactivate = new QPushButton(QStringLiteral("Deaktivieren"), cbird);
    cbirdDeactivate->setObjectName(QStringLiteral("cbirdDeactivate"));
    cbirdForm->addWidget(cbirdNumberField, 0, 0);
    cbirdForm->addWidget(cbirdDeactivate, 0, 1);
    cbirdForm->addWidget(cbirdActivate, 0, 2);
    cbirdForm->setColumnStretch(0, 1);
    layout->addWidget(cbird);

    testModeBox = new QCheckBox(QStringLiteral("Testmodus (Belege sind nicht gültig)"), box);
    testModeBox->setObjectName(QStringLiteral("brunnelhavenTestmode"));
    customInvoicesBox = new QCheckBox(QStringLiteral("Eigene Beleg-Vorlage verwenden"), box);
    customInvoicesBox->setObjectName(QStringLiteral("brunnelhavenUseCustomInvoices"));
    layout->addWidget(testModeBox);
    layout->addWidget(customInvoicesBox);

    auto *vat = new QWidget(box);
    auto *vatRow = new QHBoxLayout(vat);
    vatRow->setContentsMargins(0, 0, 0, 0);
    vatRow->addWidget(new QLabel(QStringLiteral("Hilfe zur Umsatzsteuer"), vat));
    vatRow->addStretch(1);
    vatHelpButton = helpButton(QStringLiteral("vat"), "vatHelp", vat);
    vatRow->addWidget(vatHelpButton);
    // Hides the whole row, label included, when the button has no page to open. isHidden() is
    // needed here: isVisible() is false for every child while the window is not yet on screen, so
    // the row would always be hidden.
    vat->setVisible(!vatHelpButton->isHidden());
    layout->addWidget(vat);

    connect(activate, &QPushButton::clicked, this, &PreferencesFinances::activateBrunnelhaven_Click);
    connect(deactivate, &QPushButton::clicked, this, &PreferencesFinances::deactivateBrunnelhaven_Click);
    connect(cbirdActivate, &QPushButton::clicked, this, &PreferencesFinances::cbridActivate_Click);
    // Both groups share one handler, because disconnectRegister() is given the therapist alone and
    // not which register is meant.
    connect(cbirdDeactivate, &QPushButton::clicked, this, &PreferencesFinances::deactivateBrunnelhaven_Click);
    connect(testModeBox, &QCheckBox::clicked, this, [this](bool on) {
        // The new value must be stored before testMode_changed() runs: that method passes on just
        // the therapist, so the state of the box reaches FinancePreferences through the settings.
        if (Settings *s = settings())
            s->setBrunnelhavenTestmode(on);
        testMode_changed();
    });
    connect(customInvoicesBox, &QCheckBox::clicked, this, [this](bool on) {
        // Stored before the notice goes out, for the same reason as the test mode above.
        if (Settings *s = settings())
            s->setBrunnelhavenUseCustomInvoices(on);
        customInvoices_changed();
    });
    return box;
}

// Shows what the records say, not what was last clicked, so it can be called after any register
// action. Type 1 stands for HelloCash and type 2 for cbird; no record, or another type, leaves the
// text for no register. For cbird, helloCashAuthenticationString() supplies the register number:
// "12" gives "Verbunden mit cbird, Kassennummer 12."
void PreferencesFinances::showRegister()
{
    const Therapist *t = therapist();
    const BrunnelhavenAuthentication *record = t ? t->brunnelhavenAuthentication() : nullptr;
    QString state = QStringLiteral("Keine Registrierkasse verbunden.");
    if (record && record->activeBrunnelhavenType() == 1)
        state = QStringLiteral("Verbunden mit HelloCash.");
    else if (record && record->activeBrunnelhavenType() == 2)
        state = QStringLiteral("Verbunden mit cbird, Kassennummer ") + record->helloCashAuthenticationString()
                + QStringLiteral(".");
    registerState->setText(state);
    const Settings *s = settings();
    // testMode_changed() ends in this method. As setChecked() emits no clicked, the two do not
    // call each other in a circle. Without settings both boxes are cleared.
    testModeBox->setChecked(s && s->brunnelhavenTestmode());
    customInvoicesBox->setChecked(s && s->brunnelhavenUseCustomInvoices());
}

void PreferencesFinances::setLoading(bool on)
{
    m_loading = on;
    loadingIndicator->setVisible(on);
}

void PreferencesFinances::activateBrunnelhaven_Click()
{
    // The callback may come after the preferences window was closed. The QPointer is null by then
    // and the callback does nothing; a captured `this` would point to a deleted pane.
    QPointer<PreferencesFinances> pane(this);
    FinancePreferences::connectHelloCash(therapist(), api_token->text(), [pane](bool on) {
        if (!pane)
            return;
        pane->setLoading(on);
        // The register text is read again once loading has ended, whether or not the connection
        // succeeded: the records tell which.
        if (!on)
            pane->showRegister();
    });
}

void PreferencesFinances::cbridActivate_Click()
{
    const QString number = cbirdNumberField->text();
    // An empty field is passed on as "no number" rather than as an empty one, so connectCbird()
    // can tell the two apart.
    FinancePreferences::connectCbird(therapist(), number.isEmpty() ? std::nullopt : std::optional<QString>(number));
    showRegister();
}

void PreferencesFinances::deactivateBrunnelhaven_Click()
{
    FinancePreferences::disconnectRegister(therapist());
    showRegister();
}

void PreferencesFinances::testMode_changed()
{
    FinancePreferences::testModeChanged(therapist());
    // Sets the box from the stored setting again. If there were no settings to store the click in,
    // it goes back to unchecked.
    showRegister();
}

void PreferencesFinances::customInvoices_changed()
{
    FinancePreferences::customInvoicesChanged(therapist());
}

#include "PreferencesFinances.moc"
