/*
 * Lists the Excel templates of one export type and lets the user add, import, edit, delete and
 * activate them. The widget's identifier selects the type and decides which extra buttons show.
 * Changes made by buttons or drops go through TemplateManager and end in a reload of the list,
 * while a tick in the active column updates the items in place. selectedIndex and selectedTemplate
 * carry the table's selection to the button handlers. The test invoice uses sample store records
 * that are deleted again before its method returns.
 */
#include "documents/TemplateEditorView.h"

#include "accounting/InvoiceData.h"
#include "controls/ClickableTableView.h"
#include "documents/ExcelExporter.h"
#include "documents/TemplateItem.h"
#include "documents/TemplateListModel.h"
#include "documents/TemplateManager.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/Person.h"
#include "model/Session.h"
#include "shell/AppDelegate.h"
#include "shell/DesktopOpener.h"
#include "shell/FileDialog.h"
#include "shell/GeneralHelpers.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/Theme.h"
#include "shell/UserNotification.h"
#include "store/Context.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The settings that follow from an editor's identifier: its export type, and whether the page
// offers a VAT template and a test invoice.
struct Kind
{
    ExcelExportType type;
    bool vatEntry;
    bool testInvoice;
};

// Identifiers are matched exactly, so they must stay in step with those in
// makeDocumentTemplatesPane. An unknown one gives no kind; the constructor then logs an error and
// loads no templates.
std::optional<Kind> kindOf(const QString &identifier)
{
    if (identifier == QStringLiteral("TemplateEditorInvoice"))
        return Kind{ExcelExportType::Invoice, true, true};
    if (identifier == QStringLiteral("TemplateEditorShortprotocol"))
        return Kind{ExcelExportType::Shortprotocol, false, false};
    if (identifier == QStringLiteral("TemplateEditorLongprotocol"))
        return Kind{ExcelExportType::Longprotocol, false, false};
    if (identifier == QStringLiteral("TemplateEditorProof"))
        return Kind{ExcelExportType::Proof, false, false};
    if (identifier == QStringLiteral("TemplateEditorFinance"))
        return Kind{ExcelExportType::Finance, true, false};
    if (identifier == QStringLiteral("FinanceOverview"))
        return Kind{ExcelExportType::FinanceOverview, false, false};
    return std::nullopt;
}

// Makes a button whose click calls a slot of the editor. The cast is unchecked, so the receiver
// must be a TemplateEditorView. The button has no parent until the layout it is added to gives it
// one.
QPushButton *button(const QString &text, QWidget *receiver, void (TemplateEditorView::*slot)())
{
    auto *b = new QPushButton(text);
    QObject::connect(b, &QPushButton::clicked, static_cast<TemplateEditorView *>(receiver), slot);
    return b;
}

}

TemplateEditorView::TemplateEditorView(const QString &identifier, QWidget *parent) : QWidget(parent)
{
    setObjectName(identifier);
    model = new TemplateListModel(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(Theme::spacingLarge, Theme::spacingLarge, Theme::spacingLarge, Theme::spacingLarge);
    outer->setSpacing(Theme::spacing);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(Theme::spacingSmall);
    buttons->addWidget(button(QStringLiteral("Neue Vorlage"), this, &TemplateEditorView::BtnNewTemplate_Click));
    menuVat = button(QStringLiteral("Neue MwSt.-Vorlage"), this, &TemplateEditorView::BtnNewVatTemplate_Click);
    buttons->addWidget(menuVat);
    buttons->addWidget(button(QStringLiteral("Importieren…"), this, &TemplateEditorView::BtnImportTemplate_Click));
    buttons->addWidget(button(QStringLiteral("Bearbeiten"), this, &TemplateEditorView::BtnModify_Click));
    BtnDelete = button(QStringLiteral("Löschen"), this, &TemplateEditorView::BtnDelete_Click);
    buttons->addWidget(BtnDelete);
    buttons->addWidget(button(QStringLiteral("Aktivieren"), this, &TemplateEditorView::BtnActivate_Click));
    buttons->addStretch(1);
    outer->addLayout(buttons);

    tableView = new ClickableTableView;
    tableView->setModel(model);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    // Double click is left out of the edit triggers because it opens the workbook instead.
    tableView->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    tableView->verticalHeader()->hide();
    tableView->horizontalHeader()->setSectionResizeMode(TemplateListModel::ActiveColumn, QHeaderView::ResizeToContents);
    tableView->horizontalHeader()->setStretchLastSection(true);
    tableView->setShowGrid(false);
    tableView->setAcceptDrops(true);
    tableView->setDragDropMode(QAbstractItemView::DropOnly);
    tableView->setDropIndicatorShown(true);
    // A dropped file is a new entry for the list, so it must not count as overwriting the cells
    // under it.
    tableView->setDragDropOverwriteMode(false);
    // Key presses go to the table while it has the focus, so the editor has to watch it to see the
    // space key.
    tableView->installEventFilter(this);
    outer->addWidget(tableView, 1);

    LblNoSelectionInfo = new QLabel(QStringLiteral("Keine eigene Vorlage aktiv – die Standardvorlage wird verwendet."));
    LblNoSelectionInfo->setProperty("role", "secondary");
    LblNoSelectionInfo->setWordWrap(true);
    outer->addWidget(LblNoSelectionInfo);

    auto *bottom = new QHBoxLayout;
    testInvoicesBtn = button(QStringLiteral("Testrechnung"), this, &TemplateEditorView::testInvoicesAction);
    bottom->addWidget(testInvoicesBtn);
    bottom->addStretch(1);
    bottom->addWidget(button(QStringLiteral("Hilfe"), this, &TemplateEditorView::helpBtn_Click));
    outer->addLayout(bottom);

    // setModel gives the view a new selection model, so this connection has to come after it.
    connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { selectionChanged(); });
    connect(tableView, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        // Double clicks on the active column belong to its tick and must not open the workbook as
        // well.
        if (index.column() == TemplateListModel::ActiveColumn)
            return;
        BtnModify_Click();
    });
    connect(model, &TemplateListModel::activeToggled, this, &TemplateEditorView::ActivateTemplateOfRow);
    connect(model, &TemplateListModel::templatesDropped, this, &TemplateEditorView::ImportDroppedTemplate);

    const std::optional<Kind> kind = kindOf(identifier);
    // The widgets are complete by now, so an unknown identifier still leaves a working layout,
    // only without templates.
    if (!kind) {
        LOG_ERROR_IN("init(coder:)", QStringLiteral("identifier not found"));
        return;
    }
    exportType = kind->type;
    menuVat->setVisible(kind->vatEntry);
    testInvoicesBtn->setVisible(kind->testInvoice);
    readTemplates();
    UpdateSelection(selectedIndex);
}

TemplateEditorView::~TemplateEditorView() = default;

const QList<std::shared_ptr<TemplateItem>> &TemplateEditorView::templateList() const
{
    return model->templates();
}

QUrl TemplateEditorView::HelpUrl()
{
    // Keeps the scheme and host of the configured help link and replaces path, query and fragment,
    // so whatever page that link names gives way to the chapter on custom templates.
    QUrl url = AppDelegate::links().help;
    url.setPath(QStringLiteral("/Help/docs/sorvalin-dokumentation/6-exportieren/6-3-eigene-vorlagen/"));
    url.setQuery(QStringLiteral("os=macos"));
    url.setFragment(QString());
    return url;
}

void TemplateEditorView::readTemplates()
{
    model->setTemplates(TemplateManager::GetTemplates(exportType));
}

void TemplateEditorView::selectionChanged()
{
    // Cleared first, so that an empty selection leaves no template behind. selectedIndex keeps the
    // last row, which ReloadTemplates uses to select it again.
    selectedTemplate.reset();
    const QModelIndexList rows = tableView->selectionModel()->selectedRows();
    QList<int> numbers;
    for (const QModelIndex &index : rows)
        numbers.append(index.row());
    // The table allows one selected row, so the loop below runs at most once; among several, the
    // highest row would win.
    std::sort(numbers.begin(), numbers.end());
    for (int row : numbers) {
        selectedIndex = row;
        selectedTemplate = model->at(row);
    }
}

// Checks the index against the current list, so a row that a reload removed disables deleting:
// index 3 is out of range in a list of three. The note about the standard template shows only
// while no item is active.
void TemplateEditorView::UpdateSelection(int index)
{
    BtnDelete->setEnabled(index >= 0 && index < templateList().size());
    bool anyActive = false;
    for (const std::shared_ptr<TemplateItem> &item : templateList())
        anyActive = anyActive || item->isActive();
    LblNoSelectionInfo->setVisible(!anyActive);
}

// Reads the templates again and, on request, selects the former row. The row is remembered by
// number, not by template, so callers ask for this only where the list is expected to keep its
// order. A number beyond the end of a shorter list selects nothing.
void TemplateEditorView::ReloadTemplates(bool reselect)
{
    readTemplates();
    if (reselect && selectedIndex >= 0 && selectedIndex < templateList().size())
        tableView->selectRow(selectedIndex);
    UpdateSelection(selectedIndex);
}

// Handlers that dereference selectedTemplate call this first and stop on false. It also tells the
// user why nothing happens.
bool TemplateEditorView::hasSelection()
{
    if (selectedTemplate)
        return true;
    UserNotification::NewNotify(QStringLiteral("Leere Auswahl"), QStringLiteral("Keine Vorlage ausgewählt"),
                                UserNotification::categories::info);
    return false;
}

void TemplateEditorView::BtnNewTemplate_Click()
{
    TemplateManager::CopyDefaultTemplate(exportType, false);
    ReloadTemplates(false);
}

void TemplateEditorView::BtnNewVatTemplate_Click()
{
    // Only the second argument differs from the plain new template; it asks for the VAT variant.
    TemplateManager::CopyDefaultTemplate(exportType, true);
    ReloadTemplates(false);
}

void TemplateEditorView::BtnImportTemplate_Click()
{
    const std::optional<QUrl> file =
        FileDialog::OpenFile(QStringLiteral("Existierende Excel-Vorlage auswählen"), false, QStringList{"xlsx"});
    // Without a chosen file nothing changes, so the list needs no reload.
    if (!file)
        return;
    TemplateManager::AddNewTemplate(exportType, *file);
    ReloadTemplates(false);
}

void TemplateEditorView::ImportDroppedTemplate(const QList<QUrl> &files)
{
    if (files.isEmpty())
        return;
    // Of several dropped files only the first is taken, just as the import dialog yields a single
    // file.
    TemplateManager::AddNewTemplate(exportType, files.first());
    ReloadTemplates(false);
}

void TemplateEditorView::BtnModify_Click()
{
    if (!hasSelection())
        return;
    DesktopOpener::openUrl(selectedTemplate->pathToFile());
    // The user may save the workbook under another name.
    ReloadTemplates(true);
}

void TemplateEditorView::BtnDelete_Click()
{
    if (!hasSelection())
        return;
    // The question names the file, so the user sees which template is meant before it is deleted.
    if (!MessageBox::Question(QStringLiteral("Soll die Vorlage ") + selectedTemplate->fileName()
                                  + QStringLiteral(" wirklich gelöscht werden?"),
                              QStringLiteral("Vorlage wirklich löschen?")))
        return;
    TemplateManager::DeleteTemplate(*selectedTemplate);
    // The former row is not selected again, because its number now belongs to another template or
    // to none.
    ReloadTemplates(false);
}

void TemplateEditorView::BtnActivate_Click()
{
    if (!hasSelection())
        return;
    // The button works as a switch: on the active template it resets the type to having no active
    // template, on another it makes that one active.
    if (selectedTemplate->isActive())
        TemplateManager::ResetActiveTemplate(exportType);
    else
        TemplateManager::SetActiveTemplate(*selectedTemplate);
    // Selecting the row again lets a second press undo the first.
    ReloadTemplates(true);
}

// Handles a tick in the active column. Every other item is switched off, so at most one stays
// active: ticking row 1 of three clears rows 0 and 2. Unticking it leaves none active, and the
// note about the standard template appears.
void TemplateEditorView::ActivateTemplateOfRow(int row, bool active)
{
    if (templateList().isEmpty())
        return;
    for (int i = 0; i < templateList().size(); ++i) {
        TemplateItem &item = *templateList().at(i);
        if (i != row) {
            item.setIsActive(false);
            continue;
        }
        item.setIsActive(active);
        if (active)
            TemplateManager::SetActiveTemplate(item);
        else
            TemplateManager::ResetActiveTemplate(item.type());
    }
    // The items were changed directly, without the model's setters, so the model has to be told to
    // show their ticks anew.
    model->refreshActive();
    UpdateSelection(row);
}

void TemplateEditorView::ShowPreview(const QUrl &url)
{
    DesktopOpener::openUrl(url);
}

// Opens the selected template when space is pressed in the table. The event is passed on
// afterwards and not consumed, so the table still handles the key itself.
bool TemplateEditorView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tableView && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space) {
        if (selectedTemplate)
            ShowPreview(selectedTemplate->pathToFile());
    }
    return QWidget::eventFilter(watched, event);
}

void TemplateEditorView::helpBtn_Click()
{
    DesktopOpener::openUrl(HelpUrl());
}

void TemplateEditorView::testInvoicesAction()
{
    CreateTestInvoice();
}

// Builds an invoice from two sample sessions and a sample client, exports it to a temporary folder
// and deletes the samples again. There is no early return after the records are created, so each
// path reaches the clean-up at the end.
void TemplateEditorView::CreateTestInvoice()
{
    Session *first = Session::create();
    first->setId(QStringLiteral("123"));
    first->setDateTime(QDateTime::currentDateTime());
    first->setName(QStringLiteral("DummySession"));
    first->setTypeOfService(QStringLiteral("Erstgespräch"));
    first->setDuration(3600);
    first->setCost(50.0);
    Session *second = Session::create();
    second->setDateTime(QDateTime::currentDateTime());
    second->setContingentUsedName(QStringLiteral("Kein"));
    second->setName(QStringLiteral("DummySession"));
    second->setDuration(5400);
    second->setCost(80.0);
    second->setTypeOfService(QStringLiteral("Einzeltherapie"));
    // Reset for each run; it becomes true only if the exporter accepts the invoice.
    undoAvailable = false;

    // A placeholder of its own, so the shared editing placeholder of the
    // client pages is never taken over.
    Client *client = Client::create();
    client->setCostPerHour(80.0);
    client->person()->setFirstName(QStringLiteral("Max"));
    client->person()->setLastName(QStringLiteral("Mustermann"));
    client->setId(QStringLiteral("7454764"));
    client->person()->setAddress1(QStringLiteral("Musterstraße 11"));
    client->person()->setAddress2(QStringLiteral("1234 Musterstadt"));
    client->person()->setCodeName(QStringLiteral("MaMu"));
    client->setCustomerNumber(123);
    client->setUseUnitsAsDuration(true);
    client->setUnitDurationMinutes(60);

    InvoiceData bill;
    bill.sessions = {first, second};
    bill.client = client;
    bill.leaveOpen = true;
    bill.billCode = QStringLiteral("E1234");
    bill.drivenKm = 0;
    bill.drivenKmCost = 0;

    // Created on first use and kept in a member, so later test invoices share the same exporter.
    if (!m_exporter)
        m_exporter = std::make_unique<ExcelExporter>();
    const std::optional<QString> folder = lib::GetTempPath();
    // A missing folder is reported but does not end the method, since the sample records still
    // have to be removed below.
    if (!folder) {
        exportPath.reset();
        MessageBox::Show(QStringLiteral("Es konnte kein temporärer Ordner erstellt werden!"));
    } else {
        exportPath = QUrl::fromLocalFile(*folder);
        if (m_exporter->AddInvoice(bill, *exportPath, false))
            undoAvailable = true;
    }
    // The sample records exist only for this workbook: they leave the store
    // before control returns to the event loop, so no save ever keeps them.
    m_exporter->CreateAll(true, true);
    // The deletion follows the export calls because the bill holds plain pointers to these
    // records.
    store::Context *context = CoreDataManager::shared().contextUserData();
    // The list is complete before the first deletion, so client->person() is read while the client
    // still exists. A record that has already gone with an earlier one is skipped, and a failed
    // deletion is logged without keeping the rest from being tried.
    for (store::ManagedObject *sample : {static_cast<store::ManagedObject *>(first),
                                         static_cast<store::ManagedObject *>(second),
                                         static_cast<store::ManagedObject *>(client->person()),
                                         static_cast<store::ManagedObject *>(client)})
        if (sample && !sample->isDeleted())
            if (const auto error = context->deleteObject(sample))
                LOG_ERROR_E_IN("CreateTestInvoice()", error->description);
}

// Builds the tabs, one editor for each export type. The second string of a pair must be an
// identifier that kindOf knows; the first is only the title.
QTabWidget *makeDocumentTemplatesPane(QWidget *parent)
{
    auto *tabs = new QTabWidget(parent);
    tabs->setDocumentMode(true);
    const std::pair<const char *, const char *> editors[] = {
        {"Rechnung", "TemplateEditorInvoice"},      {"Kurzprotokoll", "TemplateEditorShortprotocol"},
        {"Langprotokoll", "TemplateEditorLongprotocol"}, {"Bestätigung", "TemplateEditorProof"},
        {"Finanzen", "TemplateEditorFinance"},      {"Gewinnübersicht", "FinanceOverview"}};
    // The titles contain umlauts, so the bytes are decoded as UTF-8. addTab makes each editor a
    // child of the tab widget, which then owns it.
    for (const auto &[title, identifier] : editors)
        tabs->addTab(new TemplateEditorView(QString::fromUtf8(identifier)), QString::fromUtf8(title));
    return tabs;
}
