// The record tabs of the client profile screen: chronology, finances,
// diagnoses with the ICD-10 inspector, medications/goals/events and PID.

#include "clients/ViewClientSubViewController.h"

#include "clients/ChronProfileListModel.h"
#include "clients/ClientPageParts.h"
#include "clients/ClientRecordsTableModel.h"
#include "clients/ICD10.h"
#include "clients/ICD10SearchDropdown.h"
#include "clients/ViewClientAddContingentViewController.h"
#include "clients/ViewClientAddDiagnosticViewController.h"
#include "clients/ViewClientAddEventViewController.h"
#include "clients/ViewClientAddMedicViewController.h"
#include "controls/Binding.h"
#include "controls/ChartBalloonMarker.h"
#include "controls/ChartLines.h"
#include "controls/FieldRefusal.h"
#include "controls/PointChartView.h"
#include "controls/TextualAndVisualDatePickerElement.h"
#include "model/AutoCompleteAssetManager.h"
#include "model/Client.h"
#include "model/ClientEvent.h"
#include "model/ContingentElement.h"
#include "model/CoreDataManager.h"
#include "model/Diagnostic.h"
#include "model/Goal.h"
#include "model/Medic.h"
#include "model/PIDEntry.h"
#include "shell/GeneralHelpers.h"
#include "shell/MessageBox.h"
#include "shell/Theme.h"
#include "store/Context.h"

#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QDateEdit>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLegend>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScatterSeries>
#include <QScreen>
#include <QTableView>
#include <QValueAxis>
#include <QVBoxLayout>

using namespace ClientPageParts;

namespace {

// Builds a table view in the shape shared by the tabs. The model has to be set before the rest:
// setModel creates the selection model the callers connect to and the header sections whose resize
// mode they change afterwards. Columns take the width of their contents and the last one fills
// what is left. A tab that wants another column to fill the width sets that section to Stretch and
// turns setStretchLastSection off.
QTableView *table(const QString &objectName, QAbstractItemModel *model, QWidget *parent)
{
    auto *view = new QTableView(parent);
    view->setObjectName(objectName);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view->setWordWrap(false);
    view->setMinimumHeight(160);
    return view;
}

QPushButton *button(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    return b;
}

// Day, month and year with leading zeros, so 5 March 2024 reads "05.03.2024". An invalid date
// gives an empty cell.
QString date(const QDateTime &value)
{
    return value.isValid() ? QLocale().toString(value, QStringLiteral("dd.MM.yyyy")) : QString();
}

// Unchecked downcast from the stored base type. A column built for R may therefore only sit in a
// model whose recordsOf list delivers R; a mismatch compiles and is undefined behaviour at run
// time.
template<class R>
R *as(store::ManagedObject *record)
{
    return static_cast<R *>(record);
}

using Column = ClientRecordsTableModel::Column;

// Makes a read-only column: `get` is wrapped so that it answers the display and tooltip roles with
// the same value, which lets a cut-off text be read in full in the tooltip. Other roles get an
// invalid QVariant, which Qt takes as "nothing special".
template<class R, class Get>
Column textColumn(const QString &title, Get get)
{
    return {title, [get](store::ManagedObject *r, int role) -> QVariant {
                return role == Qt::DisplayRole || role == Qt::ToolTipRole ? QVariant(get(as<R>(r))) : QVariant();
            }};
}

// A text column with a setter added. `set` receives the raw QVariant from the editor and has to
// convert it itself.
template<class R, class Get, class Set>
Column editableColumn(const QString &title, Get get, Set set)
{
    Column c = textColumn<R>(title, get);
    c.setData = [set](store::ManagedObject *r, const QVariant &v) { set(as<R>(r), v); };
    return c;
}

// "Sessions" of a contingent, typed into its cell as text and read as
// "Kontingent hinzufügen" reads it; a text it refuses leaves the count and
// is answered with the dialog's word.
Column contingentCountColumn()
{
    // The display side is an ordinary text column; its two functions are then replaced to control
    // what the editor shows and what is accepted.
    Column c = textColumn<ContingentElement>(QStringLiteral("Sessions"),
                                             [](ContingentElement *e) { return e->prop_totalValue(); });
    // The init capture copies the old function before c.data is overwritten, so the new one can
    // fall back to it for roles other than EditRole. The edit value is handed out as a string
    // because Qt's default delegate opens a spin box for an int but a line edit for a string, and
    // the setter needs the text as typed.
    c.data = [shown = c.data](store::ManagedObject *r, int role) {
        return role == Qt::EditRole ? QVariant(QString::number(as<ContingentElement>(r)->prop_totalValue()))
                                    : shown(r, role);
    };
    c.setData = [](store::ManagedObject *r, const QVariant &v) {
        auto *contingent = as<ContingentElement>(r);
        const Formatter<qint64> count = contingentCount();
        const QString typed = v.toString();
        if (const std::optional<qint64> read = count.fromText(typed)) {
            // The formatter reads a qint64 while the property is a qint32, so this cast keeps the
            // number only as long as the accepted range fits into 32 bits.
            contingent->setProp_totalValue(qint32(*read));
            return;
        }
        // The arg() call binds to the literal alone, not to the joined string, so a "%1" typed by
        // the user and quoted in the refusal is not replaced. The count is read from the record,
        // which is still unchanged here; the German locale writes 1500 as "1.500".
        MessageBox::Show(count.refusal(typed) + QStringLiteral(".\nDie Anzahl bleibt bei %1.")
                                                    .arg(QLocale(QLocale::German).toString(contingent->prop_totalValue())));
    };
    return c;
}

// The client's list as the records a table model shows.
template<class R>
ClientRecordsTableModel::Records recordsOf(QList<R *> (Client::*list)() const)
{
    // Captures the member pointer, not a client, so one model can serve whichever client is shown.
    // Each call reads the list afresh, keeps its order and upcasts record by record, as a QList<R
    // *> does not convert to a list of base pointers. `c` is dereferenced without a check, so it
    // must not be null.
    return [list](Client *c) {
        QList<store::ManagedObject *> out;
        for (R *record : (c->*list)())
            out.append(record);
        return out;
    };
}

// Row of the first selected index in the view's own model, or -1 without a selection. For the time
// line this is a row of the filter proxy and not of the source model; for the contingent,
// diagnosis and medication tables the callers use it as the position in the client's list.
int selectedRow(const QTableView *view)
{
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

QFont balloonFont()
{
    QFont font = QApplication::font();
    font.setPointSizeF(12);
    font.setWeight(QFont::Light);
    return font;
}

}

// --- Chronologie ---

QWidget *ViewClientSubViewController::makeChronologyTab()
{
    auto *page = new QWidget;
    auto *layout = pageLayout(page);
    // Model and proxy have to exist before the boxes and the search field are connected, since
    // chronFilter() and setChronFilter() dereference the proxy without a check.
    m_chronModel = new ChronProfileListModel(this);
    m_chronProxy = new ChronProfileFilterModel(this);
    m_chronProxy->setSourceModel(m_chronModel);

    // The order here must match the order of `fields` in the toggled handler below, as only the
    // index ties a title to its flag: box 3 is "Ziele" and switches showGoals.
    static const QStringList flagTitles = {QStringLiteral("Transaktionen"), QStringLiteral("Ereignisse"),
                                           QStringLiteral("Sessions"),      QStringLiteral("Ziele"),
                                           QStringLiteral("Diagnosen"),     QStringLiteral("Medikation")};
    auto *flags = new QHBoxLayout;
    for (int i = 0; i < int(chronFlagBoxes.size()); ++i) {
        chronFlagBoxes[i] = new QCheckBox(flagTitles.at(i), page);
        chronFlagBoxes[i]->setObjectName(QStringLiteral("chronFlag%1").arg(i));
        // Checked before the connect on purpose of order: a toggled signal at this point would run
        // setChronFilter() and, through it, updateChronActions(), which needs the table and the
        // two action buttons that are created further down.
        chronFlagBoxes[i]->setChecked(true);
        connect(chronFlagBoxes[i], &QCheckBox::toggled, this, [this, i](bool on) {
            // Works on a copy of the whole filter and changes one field in it, so the other flags
            // and the search text survive. The pointers in `fields` refer to this local copy,
            // which is why the result has to be handed back through setChronFilter().
            ChronProfileFilter f = chronFilter();
            bool *fields[] = {&f.showAccElement, &f.showEvents, &f.showSessions, &f.showGoals, &f.showICD10,
                              &f.showMedics};
            *fields[i] = on;
            setChronFilter(f);
        });
        flags->addWidget(chronFlagBoxes[i]);
    }
    flags->addStretch(1);
    chronSearchField = lineEdit(QStringLiteral("chronSearch"), page);
    chronSearchField->setProperty("role", QStringLiteral("search"));
    chronSearchField->setPlaceholderText(QStringLiteral("Suchen"));
    chronSearchField->setClearButtonEnabled(true);
    chronSearchField->setMaximumWidth(260);
    flags->addWidget(chronSearchField);
    // textChanged, unlike textEdited, also fires for the clear button and for a text set by code,
    // so the filter follows the field in those cases too.
    connect(chronSearchField, &QLineEdit::textChanged, this, [this](const QString &text) {
        ChronProfileFilter f = chronFilter();
        f.search = text;
        setChronFilter(f);
    });

    chronTable = table(QStringLiteral("chronTable"), m_chronProxy, page);
    chronTable->setSelectionMode(QAbstractItemView::SingleSelection);
    chronTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Column 2 takes the spare width, so stretching the last section is switched off and the last
    // column keeps to its contents.
    chronTable->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    chronTable->horizontalHeader()->setStretchLastSection(false);
    connect(chronTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ViewClientSubViewController::updateChronActions);
    chronAction1 = button(QString(), QStringLiteral("chronAction1"), page);
    chronAction2 = button(QString(), QStringLiteral("chronAction2"), page);
    for (int which : {1, 2}) {
        QPushButton *b = which == 1 ? chronAction1 : chronAction2;
        // The element is looked up at the moment of the click instead of being captured, because
        // the time line is rebuilt when the client's records change and an earlier pointer could
        // be stale. `which` is 1 or 2 and selects the action behind the matching actionText.
        connect(b, &QPushButton::clicked, this, [this, which] {
            const int row = selectedRow(chronTable);
            if (const ChronProfileElement *e = row >= 0 ? m_chronProxy->element(row) : nullptr)
                e->runAction(which);
        });
    }

    layout->addLayout(flags);
    layout->addWidget(chronTable, 1);
    layout->addLayout(buttonRow({chronAction1, chronAction2}, true));
    // Widgets in m_clientControls are the ones disabled while no client is shown. Here it is the
    // whole page; the other record tabs add their cards one by one.
    m_clientControls << page;
    return page;
}

const ChronProfileFilter &ViewClientSubViewController::chronFilter() const
{
    return m_chronProxy->filter();
}

// Filtering can take the selected row out of the table. A model reset clears the selection without
// emitting selectionChanged, so the buttons are brought up to date explicitly rather than left to
// the signal.
void ViewClientSubViewController::setChronFilter(const ChronProfileFilter &filter)
{
    m_chronProxy->setFilter(filter);
    updateChronActions();
}

// Walks the proxy and not chronProfileList(), so the result has the filter applied and follows the
// row order of the table.
QList<const ChronProfileElement *> ViewClientSubViewController::shownChronElements() const
{
    QList<const ChronProfileElement *> out;
    for (int row = 0; row < m_chronProxy->rowCount(); ++row)
        out.append(m_chronProxy->element(row));
    return out;
}

// Shows a button only if the selected element carries a text for that action; an element with just
// actionText1 shows one button. Without a selection both are hidden and keep their last text,
// which nobody sees. It needs the table and both buttons to exist.
void ViewClientSubViewController::updateChronActions()
{
    const int row = selectedRow(chronTable);
    const ChronProfileElement *e = row >= 0 ? m_chronProxy->element(row) : nullptr;
    chronAction1->setVisible(e && e->actionText1);
    chronAction2->setVisible(e && e->actionText2);
    if (e) {
        chronAction1->setText(e->actionText1.value_or(QString()));
        chronAction2->setText(e->actionText2.value_or(QString()));
    }
}

// --- Finanzen ---

QWidget *ViewClientSubViewController::makeFinanceTab()
{
    auto *page = new QWidget;
    auto *layout = pageLayout(page);
    QVBoxLayout *counts = nullptr;
    auto *countsCard = card(QStringLiteral("Sessions"), page, &counts);
    auto *form = new QFormLayout;
    labelFinanceUnpaid = new QLabel(countsCard);
    labelFinanceUnpaid->setObjectName(QStringLiteral("FinanceUnpaid"));
    labelFinanceUnbilled = new QLabel(countsCard);
    labelFinanceUnbilled->setObjectName(QStringLiteral("FinanceUnbilled"));
    labelFinanceIgnored = new QLabel(countsCard);
    labelFinanceIgnored->setObjectName(QStringLiteral("FinanceIgnored"));
    form->addRow(QStringLiteral("Unbezahlte Rechnungen"), labelFinanceUnpaid);
    form->addRow(QStringLiteral("Nicht verrechnete Sessions"), labelFinanceUnbilled);
    form->addRow(QStringLiteral("Von den Finanzen ausgenommen"), labelFinanceIgnored);
    counts->addLayout(form);

    QVBoxLayout *contingents = nullptr;
    auto *contingentsCard = card(QStringLiteral("Kontingente"), page, &contingents);
    // "Name" and "Sessions" can be edited in the cell and write straight to the contingent;
    // "Übrig" has no setter because it is computed by value().
    m_contingents = new ClientRecordsTableModel(
        {editableColumn<ContingentElement>(
             QStringLiteral("Name"), [](ContingentElement *c) { return c->prop_name(); },
             [](ContingentElement *c, const QVariant &v) { c->setProp_name(v.toString()); }),
         contingentCountColumn(),
         textColumn<ContingentElement>(QStringLiteral("Übrig"), [](ContingentElement *c) { return c->value(); })},
        Client::Keys::contingents,
        recordsOf(&Client::prop_contingents),
        this);
    tableContingents = table(QStringLiteral("tableContingents"), m_contingents, contingentsCard);
    tableContingents->setSelectionMode(QAbstractItemView::SingleSelection);
    btnAddContingent = button(QStringLiteral("Kontingent hinzufügen"), QStringLiteral("btnAddContingent"), contingentsCard);
    btnRemoveContingentButton = button(QStringLiteral("Entfernen"), QStringLiteral("btnRemoveContingent"), contingentsCard);
    // The lambda is needed because clicked carries a bool, which does not fit the Presenter
    // parameter; calling without an argument uses the default, an empty presenter. The other add
    // buttons that open a dialog do the same.
    connect(btnAddContingent, &QPushButton::clicked, this, [this] { openContingentDialog(); });
    connect(btnRemoveContingentButton, &QPushButton::clicked, this, &ViewClientSubViewController::btnRemoveContingent);
    // "Entfernen" acts on the selected contingent; another client's list selects none.
    const auto removable = [this] {
        btnRemoveContingentButton->setEnabled(tableContingents->selectionModel()->hasSelection());
    };
    // Two signals are needed. Selecting and deselecting emit selectionChanged, but a model reset
    // empties the selection silently. The view connected its own reset handling in setModel, and
    // slots run in the order they were connected, so the selection is already empty when this one
    // asks.
    connect(tableContingents->selectionModel(), &QItemSelectionModel::selectionChanged, this, removable);
    connect(tableContingents->model(), &QAbstractItemModel::modelReset, this, removable);
    // No signal has fired yet, so the start state, disabled, is set by hand.
    removable();
    contingents->addWidget(tableContingents, 1);
    contingents->addLayout(buttonRow({btnAddContingent, btnRemoveContingentButton}));

    layout->addWidget(countsCard);
    layout->addWidget(contingentsCard, 1);
    m_clientControls << countsCard << contingentsCard;
    return page;
}

void ViewClientSubViewController::btnRemoveContingent()
{
    const int row = selectedRow(tableContingents);
    if (row < 0)
        return;
    if (m_activeClient) {
        // The getter returns the list by value. Removing from this copy changes nothing in the
        // client until the setter gets the shortened list.
        QList<ContingentElement *> list = m_activeClient->prop_contingents();
        if (row < list.size()) {
            list.removeAt(row);
            m_activeClient->setProp_contingents(list);
        }
    }
    CoreDataManager::shared().SaveData();
}

void ViewClientSubViewController::openContingentDialog(const Presenter &present)
{
    if (!m_activeClient)
        return;
    // The class name in front is required: the parameter `present` hides the static function of
    // the same name, and an unqualified call would invoke the presenter directly, which may be
    // empty.
    ViewClientSubViewController::present(new ViewClientAddContingentViewController(this), present);
}

// --- Diagnosen ---

QWidget *ViewClientSubViewController::makeDiagnosticsTab()
{
    auto *page = new QWidget;
    auto *layout = pageLayout(page);
    QVBoxLayout *list = nullptr;
    auto *listCard = card(QStringLiteral("Diagnosen"), page, &list);
    m_diagnostics = new ClientRecordsTableModel(
        {textColumn<Diagnostic>(QStringLiteral("Code"), [](Diagnostic *d) { return d->icd10Code(); }),
         textColumn<Diagnostic>(QStringLiteral("Bezeichnung"),
                                [](Diagnostic *d) { return d->icd10Label().value_or(QString()); }),
         textColumn<Diagnostic>(QStringLiteral("Gestellt von"), [](Diagnostic *d) { return d->issuerName(); }),
         textColumn<Diagnostic>(QStringLiteral("Kontakt"), [](Diagnostic *d) { return d->contact(); }),
         textColumn<Diagnostic>(QStringLiteral("Datum"), [](Diagnostic *d) { return date(d->dateTime()); })},
        Client::Keys::diagnostics,
        recordsOf(&Client::prop_diagnostics),
        this);
    tableDiagnostics = table(QStringLiteral("tableDiagnostics"), m_diagnostics, listCard);
    // The label is the long text; the date needs no more than its own width.
    tableDiagnostics->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    tableDiagnostics->horizontalHeader()->setStretchLastSection(false);
    // Several diagnoses may be selected here, unlike the contingents and the medications. The
    // inspector follows the lowest selected row of the table, while "Entfernen" takes out one
    // record per click.
    tableDiagnostics->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tableDiagnostics->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(tableDiagnostics->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // The rows are read from the selection model and not from the signal's arguments, which
        // carry only what changed. Sorting matters for the stored value, since
        // setSelectedDiagnositcs() keeps the list as it was passed. With nothing selected an empty
        // list goes on, which leaves the inspector's code alone.
        QList<int> rows;
        for (const QModelIndex &i : tableDiagnostics->selectionModel()->selectedRows())
            rows.append(i.row());
        std::sort(rows.begin(), rows.end());
        setSelectedDiagnositcs(rows);
    });
    btnAddDiagnostic = button(QStringLiteral("Diagnose hinzufügen…"), QStringLiteral("btnAddDiagnostic"), listCard);
    btnRemoveDiagnostic = button(QStringLiteral("Entfernen"), QStringLiteral("btnRemoveDiagnostic"), listCard);
    connect(btnAddDiagnostic, &QPushButton::clicked, this, [this] { openDiagnosticDialog(); });
    connect(btnRemoveDiagnostic, &QPushButton::clicked, this, &ViewClientSubViewController::btnRemoveDiagnostic_Click);
    list->addWidget(tableDiagnostics, 1);
    list->addLayout(buttonRow({btnAddDiagnostic, btnRemoveDiagnostic}));

    QVBoxLayout *inspector = nullptr;
    auto *inspectorCard = card(QStringLiteral("ICD-10 Inspektor"), page, &inspector);
    auto *form = new QFormLayout;
    inspectorCode = lineEdit(QStringLiteral("inspectorCode"), inspectorCard);
    btnICD10Search = button(QStringLiteral("Suchen…"), QStringLiteral("btnICD10Search"), inspectorCard);
    connect(btnICD10Search, &QPushButton::clicked, this, &ViewClientSubViewController::openICD10Search);
    auto *codeRow = new QHBoxLayout;
    codeRow->addWidget(inspectorCode, 1);
    codeRow->addWidget(btnICD10Search);
    inspectorLabel = lineEdit(QStringLiteral("inspectorLabel"), inspectorCard);
    inspectorLabel->setPlaceholderText(QStringLiteral("Bezeichnung aus dem Katalog"));
    inspectorHeader = new QLabel(inspectorCard);
    inspectorHeader->setObjectName(QStringLiteral("inspectorHeader"));
    inspectorHeader->setProperty("role", QStringLiteral("sectionTitle"));
    inspectorHeader->setWordWrap(true);
    inspectorDefinition = new QLabel(inspectorCard);
    inspectorInkl = new QLabel(inspectorCard);
    inspectorExcl = new QLabel(inspectorCard);
    for (QLabel *l : {inspectorDefinition, inspectorInkl, inspectorExcl}) {
        l->setWordWrap(true);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    form->addRow(QStringLiteral("ICD-10 Code"), codeRow);
    form->addRow(QStringLiteral("Bezeichnung"), inspectorLabel);
    form->addRow(inspectorHeader);
    form->addRow(QStringLiteral("Definition"), inspectorDefinition);
    form->addRow(QStringLiteral("Inklusive"), inspectorInkl);
    form->addRow(QStringLiteral("Exklusive"), inspectorExcl);
    inspector->addLayout(form);
    btnAddDiagnosticFromInspector =
        button(QStringLiteral("Als Diagnose hinzufügen"), QStringLiteral("btnAddDiagnosticFromInspector"), inspectorCard);
    btnAddDiagnosticFromInspector->setProperty("role", QStringLiteral("primary"));
    connect(btnAddDiagnosticFromInspector, &QPushButton::clicked, this,
            &ViewClientSubViewController::btnAddDiagnosticFromInspector_Click);
    inspector->addLayout(buttonRow({btnAddDiagnosticFromInspector}, true));

    layout->addWidget(listCard, 1);
    layout->addWidget(inspectorCard);
    m_clientControls << listCard << inspectorCard;
    return page;
}

// One label per catalogue entry, in catalogue order; an entry without a label yields an empty
// string, so positions still match icd10Entries. as_const keeps the range loop from detaching the
// shared list.
QStringList ViewClientSubViewController::ICD10CodesLabel() const
{
    QStringList labels;
    labels.reserve(icd10Entries.size());
    for (const ICD10Entry &entry : std::as_const(icd10Entries))
        labels.append(entry.label.value_or(QString()));
    return labels;
}

// Ties the inspector fields to the buffer diagnostic. The handlers below hold that record as a raw
// pointer, so this has to run again whenever m_inspectedDiagnostic is replaced; the old bindings
// are cleared first, even if there is no new record.
void ViewClientSubViewController::bindInspector()
{
    m_inspectorBindings->clear();
    Diagnostic *d = m_inspectedDiagnostic;
    if (!d)
        return;
    m_inspectorBindings->text(inspectorCode, d, &Diagnostic::icd10Code, &Diagnostic::setIcd10Code,
                              {Diagnostic::Keys::icd10Code});
    // Watches the code, not the label: label, header, definition and the two lists are looked up
    // from the code, so a new code, whether typed, searched for or taken from a selected row, has
    // to refresh them together.
    Binding *label = m_inspectorBindings->custom(inspectorLabel, d, {Diagnostic::Keys::icd10Code}, [this, d] {
        inspectorLabel->setText(d->icd10Label().value_or(QString()));
    });
    // editingFinished also fires when the field merely loses focus. isModified() is true only
    // after typing and is reset by setText(), so tabbing through writes nothing. The refresh
    // afterwards shows what the record now reports as its label, which need not be the text typed.
    // With the binding as context object the connection ends when the binding is destroyed.
    connect(inspectorLabel, &QLineEdit::editingFinished, label, [this, label, d] {
        if (inspectorLabel->isModified())
            label->commit([&] { d->setIcd10Label(inspectorLabel->text()); });
        inspectorLabel->setModified(false);
        label->refresh();
    });
    m_inspectorBindings->custom(inspectorHeader, d, {Diagnostic::Keys::icd10Code}, [this, d] {
        inspectorHeader->setText(d->icd10Header());
        inspectorDefinition->setText(d->icd10Definition().value_or(QString()));
        inspectorInkl->setText(d->icd10Inkl().value_or(QString()));
        inspectorExcl->setText(d->icd10Excl().value_or(QString()));
    });
    // bindInspector() runs again for each new buffer, but the completer is made once and stays
    // with the field. If the catalogue is still empty, the next binding tries again.
    if (!inspectorLabel->completer() && !icd10Entries.isEmpty()) {
        auto *completer = new QCompleter(ICD10CodesLabel(), inspectorLabel);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        completer->setFilterMode(Qt::MatchContains);
        inspectorLabel->setCompleter(completer);
        // Uses the member and not the captured `d`, because the completer outlives the buffer it
        // was created with. qOverload picks the text version of activated, which also exists with
        // a QModelIndex.
        connect(completer, qOverload<const QString &>(&QCompleter::activated), this, [this](const QString &text) {
            if (m_inspectedDiagnostic)
                m_inspectedDiagnostic->setIcd10Label(text);
        });
    }
}

// Copies the codes of the given rows into the inspector one after the other in ascending order, so
// the last valid row wins: rows {4, 1} leave the code of row 4. Rows outside the list are skipped.
// Only the code is copied, so later typing in the inspector does not touch the selected diagnosis.
// nullopt just forgets the selection.
void ViewClientSubViewController::setSelectedDiagnositcs(const std::optional<QList<int>> &rows)
{
    if (rows && m_activeClient && m_inspectedDiagnostic) {
        const QList<Diagnostic *> list = m_activeClient->prop_diagnostics();
        QList<int> sorted = *rows;
        std::sort(sorted.begin(), sorted.end());
        for (int i : sorted) {
            if (i >= 0 && i < list.size())
                m_inspectedDiagnostic->setIcd10Code(list.at(i)->icd10Code());
        }
    }
    m_selectedDiagnositcs = rows;
}

void ViewClientSubViewController::AddDiagnosticFromInspector()
{
    // Without a client the inspector is disabled: the buffer would belong to
    // nobody and the input would vanish.
    Diagnostic *d = m_inspectedDiagnostic;
    if (!m_activeClient || !d)
        return;
    // The buffer itself becomes the client's record; nothing is copied. It gets its id and date
    // before it joins the list.
    d->setId(GetUniqueCode());
    d->setDateTime(QDateTime::currentDateTime());
    m_activeClient->addDiagnostic(d);
    d->setDateTimeCreated(QDateTime::currentDateTime());
    // From here on the old buffer belongs to the client, so the inspector needs a fresh one and
    // new bindings. Without this, further typing would alter the diagnosis just added, and a
    // second click would add the same object again.
    m_inspectedDiagnostic = Diagnostic::createDummy();
    bindInspector();
}

void ViewClientSubViewController::btnRemoveDiagnostic_Click()
{
    const int row = selectedRow(tableDiagnostics);
    if (row < 0 || !m_activeClient)
        return;
    // Works on a copy of the list and checks the row against it, since the row comes from the
    // table. The record is deleted from the context as well as taken out of the list, and both are
    // saved together. btnRemoveMedic() follows the same steps.
    QList<Diagnostic *> list = m_activeClient->prop_diagnostics();
    if (row >= list.size())
        return;
    Diagnostic *d = list.takeAt(row);
    CoreDataManager::shared().contextUserData()->deleteObject(d);
    m_activeClient->setProp_diagnostics(list);
    CoreDataManager::shared().SaveData();
}

void ViewClientSubViewController::openDiagnosticDialog(const Presenter &present)
{
    if (!m_activeClient)
        return;
    auto *dialog = new ViewClientAddDiagnosticViewController(this);
    // The segue has to be performed before the dialog is presented, because a presenter may answer
    // the dialog within its call, and by then the link between this screen and the dialog must
    // stand.
    EnclosureEndingSegue::perform(*this, *dialog, dialog, {});
    ViewClientSubViewController::present(dialog, present);
}

// Null before the first search and after the popup is gone: m_icd10Popup is a QPointer and clears
// itself when the popup is destroyed.
ICD10SearchDropdown *ViewClientSubViewController::icd10Search() const
{
    return m_icd10Popup ? qobject_cast<ICD10SearchDropdown *>(m_icd10Popup->containingView.data()) : nullptr;
}

void ViewClientSubViewController::openICD10Search()
{
    if (!m_activeClient)
        return;
    // A fresh popup is built for each search, so the previous one is destroyed first along with
    // the dropdown it parents. Deleting is harmless on the first call, when the pointer is null.
    delete m_icd10Popup;
    m_icd10Popup = new OneViewContainingViewController(this);
    m_icd10Popup->setWindowFlags(Qt::Popup);
    auto *dropdown = new ICD10SearchDropdown(m_icd10Popup);
    m_icd10Popup->containingView = dropdown;
    auto *layout = new QVBoxLayout(m_icd10Popup);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(dropdown);
    // Only a chosen entry writes the code; closing the search keeps it.
    dropdown->icd10Object.observe(this, [this](const std::optional<ICD10Entry> &entry) {
        if (entry && m_inspectedDiagnostic)
            m_inspectedDiagnostic->setIcd10Code(entry->code.value_or(QString()));
    });
    // The size is fixed before the popup is shown, because the placement below is calculated from
    // it.
    m_icd10Popup->resize(dropdown->size());
    // Below the button, right-aligned with it, and inside the screen.
    const QSize size = m_icd10Popup->size();
    // A negative x offset lines up the right edges: with a button 100 wide and a popup 400 wide,
    // the popup starts 300 to the left of the button.
    QPoint at = btnICD10Search->mapToGlobal(QPoint(btnICD10Search->width() - size.width(), btnICD10Search->height()));
    if (const QScreen *screen = btnICD10Search->screen()) {
        const QRect free = screen->availableGeometry();
        // If the popup would reach below the usable screen area, it goes above the button instead,
        // its lower edge at the button's top.
        if (at.y() + size.height() > free.bottom())
            at.setY(btnICD10Search->mapToGlobal(QPoint(0, 0)).y() - size.height());
        // With a free area from 0 to 1919 and a popup 400 wide, x is held between 0 and 1519. The
        // inner qMax keeps the upper bound from falling below the lower one when the popup is
        // wider than the screen; qBound requires that order, and the popup then starts at the left
        // edge.
        at.setX(qBound(free.left(), at.x(), qMax(free.left(), free.right() - size.width())));
        // Comes last, since moving the popup above the button may have pushed it past the top of
        // the screen.
        at.setY(qMax(free.top(), at.y()));
    }
    m_icd10Popup->move(at);
    m_icd10Popup->show();
    dropdown->searchField()->setFocus();
}

// --- Medikation, Ziele, Ereignisse ---

QWidget *ViewClientSubViewController::makeMedicsTab()
{
    auto *page = new QWidget;
    auto *layout = pageLayout(page);

    QVBoxLayout *medics = nullptr;
    auto *medicsCard = card(QStringLiteral("Medikation"), page, &medics);
    m_medics = new ClientRecordsTableModel(
        {textColumn<Medic>(QStringLiteral("Medikament"), [](Medic *m) { return m->medicName(); }),
         textColumn<Medic>(QStringLiteral("Verschrieben von"), [](Medic *m) { return m->issuerName(); }),
         textColumn<Medic>(QStringLiteral("Notiz"), [](Medic *m) { return m->note(); })},
        Client::Keys::medics,
        recordsOf(&Client::prop_medics),
        this);
    tableMedics = table(QStringLiteral("tableMedics"), m_medics, medicsCard);
    tableMedics->setSelectionMode(QAbstractItemView::SingleSelection);
    btnAddMedic = button(QStringLiteral("Medikament hinzufügen…"), QStringLiteral("btnAddMedic"), medicsCard);
    btnRemoveMedicButton = button(QStringLiteral("Entfernen"), QStringLiteral("btnRemoveMedic"), medicsCard);
    connect(btnAddMedic, &QPushButton::clicked, this, [this] { openMedicDialog(); });
    connect(btnRemoveMedicButton, &QPushButton::clicked, this, &ViewClientSubViewController::btnRemoveMedic);
    medics->addWidget(tableMedics, 1);
    medics->addLayout(buttonRow({btnAddMedic, btnRemoveMedicButton}));

    QVBoxLayout *goals = nullptr;
    auto *goalsCard = card(QStringLiteral("Ziele"), page, &goals);
    // Answers only the check state role, so the cell shows a box and no text. On the way back
    // Qt::Checked is 2 and Qt::Unchecked is 0, which toBool() turns into true and false.
    Column reached{QStringLiteral("Erreicht"), [](store::ManagedObject *r, int role) -> QVariant {
                       if (role != Qt::CheckStateRole)
                           return {};
                       return as<Goal>(r)->reached() ? Qt::Checked : Qt::Unchecked;
                   },
                   [](store::ManagedObject *r, const QVariant &v) { as<Goal>(r)->setReached(v.toBool()); }, true};
    m_goals = new ClientRecordsTableModel(
        {editableColumn<Goal>(
             QStringLiteral("Ziel"), [](Goal *g) { return g->expression(); },
             [](Goal *g, const QVariant &v) { g->setExpression(v.toString()); }),
         reached, textColumn<Goal>(QStringLiteral("Hinzugefügt"), [](Goal *g) { return date(g->addedDate()); })},
        Client::Keys::goals,
        recordsOf(&Client::prop_goals),
        this);
    tableGoals = table(QStringLiteral("tableGoals"), m_goals, goalsCard);
    tableGoals->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    tableGoals->horizontalHeader()->setStretchLastSection(false);
    btnAddGoal = button(QStringLiteral("Ziel hinzufügen"), QStringLiteral("btnAddGoal"), goalsCard);
    connect(btnAddGoal, &QPushButton::clicked, this, &ViewClientSubViewController::btnAddClientGoal);
    goals->addWidget(tableGoals, 1);
    goals->addLayout(buttonRow({btnAddGoal}));

    QVBoxLayout *events = nullptr;
    auto *eventsCard = card(QStringLiteral("Ereignisse"), page, &events);
    m_events = new ClientRecordsTableModel(
        {textColumn<ClientEvent>(QStringLiteral("Datum"), [](ClientEvent *e) { return date(e->dateTime()); }),
         textColumn<ClientEvent>(QStringLiteral("Ereignis"), [](ClientEvent *e) { return e->log(); })},
        Client::Keys::eventLogs,
        recordsOf(&Client::prop_eventLogs),
        this);
    tableEvents = table(QStringLiteral("tableEvents"), m_events, eventsCard);
    tableEvents->setEditTriggers(QAbstractItemView::NoEditTriggers);
    btnAddEvent = button(QStringLiteral("Ereignis hinzufügen…"), QStringLiteral("btnAddEvent"), eventsCard);
    connect(btnAddEvent, &QPushButton::clicked, this, [this] { openEventDialog(); });
    events->addWidget(tableEvents, 1);
    events->addLayout(buttonRow({btnAddEvent}));

    layout->addWidget(medicsCard, 1);
    layout->addWidget(goalsCard, 1);
    layout->addWidget(eventsCard, 1);
    m_clientControls << medicsCard << goalsCard << eventsCard;
    return page;
}

void ViewClientSubViewController::btnRemoveMedic()
{
    const int row = selectedRow(tableMedics);
    if (row < 0 || !m_activeClient)
        return;
    QList<Medic *> list = m_activeClient->prop_medics();
    if (row >= list.size())
        return;
    Medic *m = list.takeAt(row);
    CoreDataManager::shared().contextUserData()->deleteObject(m);
    m_activeClient->setProp_medics(list);
    CoreDataManager::shared().SaveData();
}

// Adds an empty goal without a dialog; its text is typed into the "Ziel" cell afterwards. There is
// no save here, the new goal is left to the autosave.
void ViewClientSubViewController::btnAddClientGoal()
{
    if (!m_activeClient)
        return;
    Goal *goal = Goal::create();
    goal->setDateTimeCreated(QDateTime::currentDateTime());
    // prop_goals() returns a copy, so the append alone would be lost; handing the longer list to
    // the setter is what stores it.
    m_activeClient->setProp_goals(m_activeClient->prop_goals() << goal);
}

void ViewClientSubViewController::openMedicDialog(const Presenter &present)
{
    if (!m_activeClient)
        return;
    auto *dialog = new ViewClientAddMedicViewController(this);
    EnclosureEndingSegue::perform(*this, *dialog, dialog, {});
    ViewClientSubViewController::present(dialog, present);
}

void ViewClientSubViewController::openEventDialog(const Presenter &present)
{
    if (!m_activeClient)
        return;
    auto *dialog = new ViewClientAddEventViewController(this);
    EnclosureEndingSegue::perform(*this, *dialog, dialog, {});
    ViewClientSubViewController::present(dialog, present);
}

// Fills a new record from an add dialog, adds it to the client and saves. The type of `object`
// decides how `values` is read, purely by position: code, issuer, contact, date for a Diagnostic;
// name, issuer, note for a Medic; date, text for a ClientEvent. A dialog that changes the order of
// its values has to be changed together with this method.
void ViewClientSubViewController::ApplyDialogResult(store::ManagedObject *object, const QVariantList &values)
{
    // Strict about position and type: a missing value or one that is not a QString gives nullopt
    // instead of being converted, so the number 5 ends up as an empty text and not as "5".
    // dateValue does likewise and gives an invalid date.
    const auto text = [&values](int i) -> std::optional<QString> {
        if (i >= values.size() || values.at(i).typeId() != QMetaType::QString)
            return std::nullopt;
        return values.at(i).toString();
    };
    const auto dateValue = [&values](int i) -> QDateTime {
        if (i >= values.size() || values.at(i).typeId() != QMetaType::QDateTime)
            return {};
        return values.at(i).toDateTime();
    };
    if (auto *d = dynamic_cast<Diagnostic *>(object)) {
        d->setIcd10Code(text(0).value_or(QString()));
        d->setIssuerName(text(1).value_or(QString()));
        d->setContact(text(2).value_or(QString()));
        d->setDateTime(dateValue(3));
        if (m_activeClient)
            m_activeClient->addDiagnostic(d);
        // Called once the fields are filled, so it is handed the finished record.
        AutoCompleteAssetManager::addAssets(d);
    } else if (auto *m = dynamic_cast<Medic *>(object)) {
        m->setMedicName(text(0).value_or(QStringLiteral("")));
        m->setIssuerName(text(1).value_or(QStringLiteral("")));
        m->setNote(text(2).value_or(QStringLiteral("")));
        if (m_activeClient)
            m_activeClient->setProp_medics(m_activeClient->prop_medics() << m);
        AutoCompleteAssetManager::addAssets(m);
    } else if (auto *e = dynamic_cast<ClientEvent *>(object)) {
        e->setDateTime(dateValue(0));
        e->setLog(text(1).value_or(QString()));
        if (m_activeClient)
            m_activeClient->setProp_eventLogs(m_activeClient->prop_eventLogs() << e);
    }
    CoreDataManager::shared().SaveData();
}

// --- PID ---

QWidget *ViewClientSubViewController::makePidTab()
{
    auto *page = new QWidget;
    auto *layout = pageLayout(page);
    QVBoxLayout *entry = nullptr;
    auto *entryCard = card(QStringLiteral("Neuer PID Eintrag"), page, &entry);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(Theme::spacingLarge);
    // The date stands in a column of its own, so the word of a date refused
    // stands right under it.
    auto *dateColumn = new QVBoxLayout;
    pidDate = new TextualAndVisualDatePickerElement(entryCard);
    pidDate->setObjectName(QStringLiteral("pidDate"));
    dateColumn->addWidget(pidDate);
    auto *dateLabel = new QLabel(QStringLiteral("Datum"), entryCard);
    dateLabel->setBuddy(pidDate);
    // The date column grows downwards when a refusal appears under the field. Aligned to the top
    // and as high as the field, the label stays level with the date instead of drifting to the
    // middle of the row.
    dateLabel->setMinimumHeight(pidDate->sizeHint().height());
    grid->addWidget(dateLabel, 0, 0, Qt::AlignTop);
    grid->addLayout(dateColumn, 0, 1);
    for (int i = 0; i < 4; ++i) {
        pidValueBoxes[i] = new QCheckBox(QStringLiteral("Wert %1").arg(i + 1), entryCard);
        pidValueBoxes[i]->setObjectName(QStringLiteral("pidValue%1").arg(i + 1));
        pidValueFields[i] = lineEdit(QStringLiteral("pidText%1").arg(i + 1), entryCard);
        pidValueFields[i]->setPlaceholderText(QStringLiteral("Selbstdefinition"));
        // Row 0 holds the date, so value i sits in row i + 1.
        grid->addWidget(pidValueBoxes[i], i + 1, 0);
        grid->addWidget(pidValueFields[i], i + 1, 1);
    }
    entry->addLayout(grid);
    btnAddPID = button(QStringLiteral("Eintrag hinzufügen"), QStringLiteral("btnAddPID"), entryCard);
    btnAddPID->setProperty("role", QStringLiteral("primary"));
    connect(btnAddPID, &QPushButton::clicked, this, &ViewClientSubViewController::pidEntryAdd_Click);
    entry->addLayout(buttonRow({btnAddPID}, true));

    // A value counts as given with or without its own words.
    const auto value = [](std::optional<QString> (PIDEntry::*get)() const) {
        // Keeps "not given" apart from "given without words": nullopt shows nothing, an empty text
        // shows "✓" and "ruhig" shows "✓ ruhig". `get` is captured by value because the outer
        // parameter is gone when the column calls this.
        return [get](PIDEntry *e) {
            const std::optional<QString> v = (e->*get)();
            return !v ? QString() : v->isEmpty() ? QStringLiteral("✓") : QStringLiteral("✓ ") + *v;
        };
    };
    m_pidEntries = new ClientRecordsTableModel(
        {textColumn<PIDEntry>(QStringLiteral("Datum"), [](PIDEntry *e) { return date(e->dateTime()); }),
         textColumn<PIDEntry>(QStringLiteral("Wert 1"), value(&PIDEntry::protocol1)),
         textColumn<PIDEntry>(QStringLiteral("Wert 2"), value(&PIDEntry::protocol2)),
         textColumn<PIDEntry>(QStringLiteral("Wert 3"), value(&PIDEntry::protocol3)),
         textColumn<PIDEntry>(QStringLiteral("Wert 4"), value(&PIDEntry::protocol4))},
        Client::Keys::pidEntries, recordsOf(&Client::PIDEntries), this);
    QVBoxLayout *list = nullptr;
    auto *listCard = card(QStringLiteral("Einträge"), page, &list);
    tablePIDEntries = table(QStringLiteral("tablePIDEntries"), m_pidEntries, listCard);
    tablePIDEntries->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tablePIDEntries->setMinimumHeight(120);
    // The date column keeps to its contents and the four values share the remaining width equally.
    for (int column = 1; column < m_pidEntries->columnCount(); ++column)
        tablePIDEntries->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Stretch);
    list->addWidget(tablePIDEntries);

    QVBoxLayout *charts = nullptr;
    auto *chartsCard = card(QStringLiteral("Verlauf"), page, &charts);
    auto *chartGrid = new QGridLayout;
    for (int i = 0; i < 4; ++i) {
        singlePIDCharts[i] = new PointChartView(chartsCard);
        singlePIDCharts[i]->setObjectName(QStringLiteral("singlePIDChart%1").arg(i + 1));
        singlePIDCharts[i]->setMinimumSize(240, 150);
        auto *title = new QLabel(QStringLiteral("Wert %1").arg(i + 1), chartsCard);
        // Two charts per row, each with its title in the grid row above: chart 0 has its title in
        // row 0 and itself in row 1, column 0; chart 3 uses rows 2 and 3, column 1. The sum chart
        // therefore starts at row 4 and spans both columns.
        chartGrid->addWidget(title, (i / 2) * 2, i % 2);
        chartGrid->addWidget(singlePIDCharts[i], (i / 2) * 2 + 1, i % 2);
    }
    sumPIDChart = new PointChartView(chartsCard);
    sumPIDChart->setObjectName(QStringLiteral("sumPIDChart"));
    sumPIDChart->setMinimumSize(240, 180);
    chartGrid->addWidget(new QLabel(QStringLiteral("Summe"), chartsCard), 4, 0, 1, 2);
    chartGrid->addWidget(sumPIDChart, 5, 0, 1, 2);
    charts->addLayout(chartGrid);

    layout->addWidget(entryCard);
    layout->addWidget(listCard);
    layout->addWidget(chartsCard, 1);
    // Only the form for a new entry is disabled without a client; the list and the charts are not
    // added.
    m_clientControls << entryCard;
    return page;
}

// Ties the form to the buffer entry, which the handlers hold as a raw pointer. It has to run again
// each time m_dummyPIDEntry is replaced, otherwise the form would go on writing to the previous
// entry.
void ViewClientSubViewController::bindPidForm()
{
    m_pidBindings->clear();
    PIDEntry *e = m_dummyPIDEntry;
    if (!e)
        return;
    m_pidBindings->date(pidDate, e, &PIDEntry::dateTime, &PIDEntry::setDateTime, {PIDEntry::Keys::dateTime});
    using Get = std::optional<QString> (PIDEntry::*)() const;
    using Set = void (PIDEntry::*)(const std::optional<QString> &);
    // Getter and setter of one value share an index with its box and field, so the two arrays must
    // keep the same order.
    static const Get getters[] = {&PIDEntry::protocol1, &PIDEntry::protocol2, &PIDEntry::protocol3,
                                  &PIDEntry::protocol4};
    static const Set setters[] = {&PIDEntry::setProtocol1, &PIDEntry::setProtocol2, &PIDEntry::setProtocol3,
                                  &PIDEntry::setProtocol4};
    for (int i = 0; i < 4; ++i) {
        QCheckBox *box = pidValueBoxes[i];
        QLineEdit *field = pidValueFields[i];
        const Get get = getters[i];
        const Set set = setters[i];
        // Maps the optional text to two controls: nullopt is an unticked box with a disabled
        // field, an empty text is a ticked box with an empty field. The text is set only if it
        // differs, because setText() would move the cursor to the end while the user is typing.
        Binding *b = m_pidBindings->custom(box, e, {}, [box, field, e, get] {
            const std::optional<QString> v = (e->*get)();
            box->setChecked(v.has_value());
            field->setEnabled(v.has_value());
            if (field->text() != v.value_or(QString()))
                field->setText(v.value_or(QString()));
        });
        // Ticking stores whatever the field holds at that moment, possibly an empty text, which
        // still counts as given; unticking stores nullopt.
        connect(box, &QCheckBox::toggled, b, [b, field, e, set](bool on) {
            field->setEnabled(on);
            b->commit([&] { (e->*set)(on ? std::optional<QString>(field->text()) : std::nullopt); });
        });
        // textEdited is emitted for typing but not for setText(), so the refresh above does not
        // write its own text back to the entry.
        connect(field, &QLineEdit::textEdited, b, [b, box, e, set](const QString &text) {
            if (box->isChecked())
                b->commit([&] { (e->*set)(text); });
        });
        // Brings box and field to the state of the new buffer, for instance after an entry was
        // added and the form starts over.
        b->refresh();
    }
}

// Turns the buffer entry into a record of the client, then starts a new buffer. The date check
// stands last in the condition, so it is only asked when there is a client and an entry to add.
void ViewClientSubViewController::AddPIDEntry()
{
    PIDEntry *e = m_dummyPIDEntry;
    // A date refused stays to be mended: no entry goes in with the date
    // shown from before.
    if (!m_activeClient || !e || FieldRefusal::holdsSave(pidDate))
        return;
    e->setId(GetUniqueCode());
    const QList<PIDEntry *> entries = m_activeClient->PIDEntries();
    // The number is the count before adding and so starts at zero: a client with three entries
    // gets the new one as number 3.
    e->setNr(qint32(entries.size()));
    m_activeClient->setPIDEntries(QList<PIDEntry *>(entries) << e);
    // The added entry now belongs to the client, so the form moves on to a new buffer and is bound
    // to it. Keeping the old one would let the form edit the stored entry.
    m_dummyPIDEntry = PIDEntry::createDummy();
    bindPidForm();
    UpdatePIDCharts();
}

// Reads the chart data anew and replaces the chart in all five views. It returns early while the
// PID tab has not been built. A client already deleted counts as no client, so its records are not
// read.
void ViewClientSubViewController::UpdatePIDCharts()
{
    if (!sumPIDChart)
        return;
    Client *client = m_activeClient && !m_activeClient->isDeleted() ? m_activeClient : nullptr;
    m_pidData = ClientProfile::pidChartData(client);
    QList<store::ManagedObject *> records;
    for (PIDEntry *entry : std::as_const(m_pidData.entries))
        records.append(entry);
    // Charts 0 to 3 show the single values and chart 4 their sum; the comparisons with 4 below all
    // make this distinction.
    for (int c = 0; c < PIDChartData::chartCount; ++c) {
        PointChartView *view = c < 4 ? singlePIDCharts[c] : sumPIDChart;
        view->noDataText = QStringLiteral("Nicht genügend PID Einträge vorhanden");
        auto *chart = new QChart;
        chart->setBackgroundVisible(false);
        chart->legend()->hide();
        chart->setAnimationOptions(QChart::NoAnimation);
        chart->setMargins(QMargins(Theme::spacing, Theme::spacing, Theme::spacing, Theme::spacing));
        QList<QScatterSeries *> dots;
        // With too few entries the new chart stays without series and axes, and `dots` stays
        // empty.
        if (m_pidData.enoughEntries()) {
            QList<QPointF> points;
            for (int k = 0; k < m_pidData.values[c].size(); ++k)
                points.append(QPointF(k, m_pidData.values[c].at(k)));
            const ChartLine line = ChartLines::make(points, Theme::chartBlue,
                                                    c < 4 ? QStringLiteral("Selbstdefinition") : QStringLiteral("Summe"),
                                                    true);
            auto *x = new QValueAxis;
            // The points stand at x = 0, 1, 2 and so on, with 0.2 of room on either side so that
            // dots at the edge are not cut. Five points give -0.2 to 4.2. The qMax keeps the range
            // at least as wide as for two points, -0.2 to 1.2.
            x->setRange(-0.2, qMax(1.0, double(points.size() - 1)) + 0.2);
            x->setVisible(false);
            auto *y = new QValueAxis;
            y->setRange(c < 4 ? -0.2 : 0, c < 4 ? 1.2 : 4.2);
            y->setLabelFormat(QStringLiteral("%d"));
            // Five ticks over 0 to 4.2 lie at 0, 1.05, 2.1, 3.15 and 4.2, which the "%d" format
            // prints as 0 to 4. Changing the upper end or the tick count can make the labels
            // repeat or skip numbers. In the single charts the axis is hidden.
            y->setTickCount(c < 4 ? 2 : 5);
            y->setVisible(c == 4);
            y->setLabelsColor(palette().color(QPalette::WindowText));
            // The axes go into the chart before the lines, because a Qt series can only be
            // attached to an axis its chart already has. The chart also takes ownership of them.
            chart->addAxis(x, Qt::AlignBottom);
            chart->addAxis(y, Qt::AlignLeft);
            ChartLines::addAll(chart, {line}, x, y);
            dots.append(line.dots);
        }
        // QChartView::setChart() hands the previous chart back to the caller and does not delete
        // it, so the pointer is fetched beforehand. deleteLater() puts the deletion off until
        // control returns to the event loop.
        QChart *old = view->chart();
        view->setChart(chart);
        if (old)
            old->deleteLater();
        auto *marker = new ViewClientPIDBaloonMarker(Theme::chartBalloon, balloonFont(), Theme::chartBalloonText,
                                                     QMarginsF(2, 2, 2, 2));
        marker->minimumSize = QSizeF(75, 40);
        view->setMarker(marker);
        // Must follow setChart(), as the dots are series of the new chart. The records are passed
        // in the order of m_pidData.entries.
        view->setPoints(dots, records);
    }
}
