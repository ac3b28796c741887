// The row menus of the finances page's lists and the commands behind them.

#include "accounting/Accounting.h"
#include "model/AccElement.h"
#include "model/ExternalInvoice.h"
#include "finances/BillCreation.h"
#include "finances/BrunnelhavenManager.h"
#include "finances/FinancesPaymentSheets.h"
#include "finances/FinancesViewController.h"
#include "finances/TransactionCommands.h"
#include "finances/TransactionFilterModel.h"
#include "finances/TransactionListModel.h"
#include "shell/MessageBox.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>

namespace {

// The name given here is the key under which entry() finds the action again each time a menu
// opens. It stays fixed while titles may change, as the e-mail entries do, so a renamed key must
// be changed in both places.
QAction *addEntry(QMenu *menu, const QString &title, const char *name)
{
    QAction *action = menu->addAction(title);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

// findChild searches submenus as well, so the invoice file entries can be looked up from the top
// menu that holds their submenu. Both row menus use the same names without a clash because the
// search starts at the given menu. An unknown name gives null, and the callers use the result
// unchecked.
QAction *entry(const QMenu *menu, const char *name)
{
    return menu->findChild<QAction *>(QString::fromLatin1(name));
}

QString invoiceFileTitle(const ExternalInvoice *invoice)
{
    const QString name = invoice->invoiceName().value_or(QString());
    switch (fromRawValue<AccElementAnonymity>(invoice->anonymity()).value_or(AccElementAnonymity::notSet)) {
    case AccElementAnonymity::anonym:
        return name + QStringLiteral(" (anonymisiert)");
    case AccElementAnonymity::any:
        return name + QStringLiteral(" (eigene Datei)");
    default:
        return name;
    }
}

// One entry per attached file, oldest first, after the fixed entries: the
// commands above open the named invoice before the user's own file.
void listInvoiceFiles(QMenu *files, AccElement *e, const FinancesViewController *page)
{
    // The entries of the last opening are removed first, even when there is no transaction now, so
    // that no file of another row stays listed. actions() returns a copy of the list, which lets
    // the loop take actions out while it runs. The fixed entries have other object names and stay.
    for (QAction *old : files->actions())
        if (old->objectName() == QLatin1String("invoiceFile")) {
            // removeAction() only detaches the action, and the menu would still own it as its
            // parent. Without the delete, old entries would pile up with every opening.
            files->removeAction(old);
            delete old;
        }
    if (!e)
        return;
    QList<ExternalInvoice *> invoices;
    for (ExternalInvoice *i : e->ExternalInvoices())
        if (i->invoiceName())
            invoices.append(i);
    // Files added at the same moment keep the order in which the transaction lists them.
    std::stable_sort(invoices.begin(), invoices.end(), [](const ExternalInvoice *a, const ExternalInvoice *b) {
        return a->dateTimeAdded() < b->dateTimeAdded();
    });
    // Each file goes directly before this separator, so inserting A and then B gives A, B,
    // separator, and the sorted order is kept.
    QAction *before = entry(files, "invoiceFilesEnd");
    for (ExternalInvoice *invoice : invoices) {
        auto *open = new QAction(invoice->icon(), invoiceFileTitle(invoice), files);
        open->setObjectName(QStringLiteral("invoiceFile"));
        // The handler keeps the path and not the invoice pointer, since the invoice may be gone by
        // the time the entry is chosen. If no invoice has that path any more, the click does
        // nothing.
        const QUrl path = invoice->filePath();
        // Found again by its path on the menu's transaction when chosen.
        QObject::connect(open, &QAction::triggered, files, [page, path] {
            AccElement *owner = page->menuAccElement();
            if (!owner)
                return;
            for (ExternalInvoice *i : owner->ExternalInvoices())
                if (i->filePath() == path) {
                    i->Open();
                    // Opening ends the search, so two invoices with the same path open one file.
                    return;
                }
        });
        files->insertAction(before, open);
    }
}

}

// Called once for each row menu, so both have a submenu of their own with the same object names.
// The fixed entries are made here; the entries for single files are filled in by
// listInvoiceFiles() when the parent menu opens.
void FinancesViewController::addInvoiceFilesMenu(QMenu *menu)
{
    // The user's own invoice files of the transaction, beside the ones the
    // program writes.
    QMenu *files = menu->addMenu(QStringLiteral("Rechnungsdateien"));
    files->setObjectName(QStringLiteral("invoiceFiles"));
    // Turns a member function of AccElement into a handler that looks up the transaction when the
    // entry is chosen, not when the menu is built. The inner lambda copies the member pointer, so
    // it stays valid after this method has returned.
    const auto command = [this](void (AccElement::*run)()) {
        return [this, run] {
            if (AccElement *e = menuAccElement())
                (e->*run)();
        };
    };
    connect(addEntry(files, QStringLiteral("Eigene Rechnung anhängen …"), "addExternalInvoice"), &QAction::triggered,
            this, command(&AccElement::AddExternalInvoice));
    connect(addEntry(files, QStringLiteral("Anonymisierte Rechnung öffnen"), "openAnonymExternalInvoice"),
            &QAction::triggered, this, command(&AccElement::OpenAnonymExternalInvoice));
    connect(addEntry(files, QStringLiteral("Rechnung mit Namen öffnen"), "openNonAnonymExternalInvoice"),
            &QAction::triggered, this, command(&AccElement::OpenNonAnonymExternalInvoice));
    files->addSeparator();
    // This second separator marks where the file entries end. With no files the two stand side by
    // side, and QMenu draws adjacent separators as one.
    files->addSeparator()->setObjectName(QStringLiteral("invoiceFilesEnd"));
    connect(addEntry(files, QStringLiteral("Rechnungsdateien entfernen …"), "removeExternalInvoice"),
            &QAction::triggered, this, [this] {
                // Without a transaction the question is not asked, and a "no" leaves the files as
                // they are.
                AccElement *e = menuAccElement();
                if (e && MessageBox::Question(QStringLiteral("Sollen die Rechnungsdateien dieser Transaktion wirklich "
                                                             "entfernt werden?")))
                    e->RemoveExternalInvoice();
            });
}

// Builds both menus once and reuses them for every row; what differs between rows is set in the
// aboutToShow handler below. The tables with their models, the filter models and markPaidButton
// must exist before this runs. The connections at the end hold on to the table's present selection
// model, so a later setModel() on the table would leave them at the old one.
void FinancesViewController::buildRowMenus()
{
    menuOption = new QMenu(this);
    menuOption->setObjectName(QStringLiteral("menuOption"));
    connect(addEntry(menuOption, QStringLiteral("Rechnung öffnen"), "openInvoice"), &QAction::triggered, this,
            &FinancesViewController::BtnCreateBill_Click);
    addInvoiceFilesMenu(menuOption);
    menuOption->addSeparator();
    connect(addEntry(menuOption, QStringLiteral("Als bezahlt markieren…"), "setPaid"), &QAction::triggered, this,
            &FinancesViewController::openSetPaidSheet);
    connect(addEntry(menuOption, QStringLiteral("Beleg erstellen…"), "createReceipt"), &QAction::triggered, this,
            &FinancesViewController::openReceiptSheet);
    connect(addEntry(menuOption, QStringLiteral("Beleg anzeigen"), "showReceipt"), &QAction::triggered, this, [this] {
        if (AccElement *e = menuAccElement())
            e->GetReceipt();
    });
    connect(addEntry(menuOption, QStringLiteral("Zahlungsart ändern…"), "changePaymentMethod"), &QAction::triggered, this,
            &FinancesViewController::ChangePaymentMethod);
    menuOption->addSeparator();
    // With no transaction yet this title is provisional, like that of the next entry. Both are set
    // anew for the row's transaction whenever the menu opens.
    connect(addEntry(menuOption, TransactionCommands::sendEmailAccElementText(nullptr), "sendEmail"), &QAction::triggered,
            this, &FinancesViewController::SendEmailAccElement);
    connect(addEntry(menuOption, TransactionCommands::markEmailSentText(nullptr), "markEmailSent"), &QAction::triggered,
            this, &FinancesViewController::markEmailSentAction);
    menuOption->addSeparator();
    connect(addEntry(menuOption, QStringLiteral("Stornieren"), "cancel"), &QAction::triggered, this, [this] {
        if (AccElement *e = menuAccElement())
            e->CancelBtnClick();
    });
    connect(addEntry(menuOption, QStringLiteral("Löschen"), "delete"), &QAction::triggered, this,
            &FinancesViewController::deleteAccElement);

    // Spendings have no receipt and no e-mail entries. A new entry for this menu alone must not be
    // looked up in the part of the handler that runs for menuOption only.
    menuExpence = new QMenu(this);
    menuExpence->setObjectName(QStringLiteral("menuExpence"));
    connect(addEntry(menuExpence, QStringLiteral("Rechnung öffnen"), "openInvoice"), &QAction::triggered, this,
            &FinancesViewController::BtnCreateBill_Click);
    addInvoiceFilesMenu(menuExpence);
    menuExpence->addSeparator();
    connect(addEntry(menuExpence, QStringLiteral("Als bezahlt markieren…"), "setPaid"), &QAction::triggered, this,
            &FinancesViewController::openSetPaidSheet);
    connect(addEntry(menuExpence, QStringLiteral("Zahlungsart ändern…"), "changePaymentMethod"), &QAction::triggered,
            this, &FinancesViewController::ChangePaymentMethod);
    menuExpence->addSeparator();
    connect(addEntry(menuExpence, QStringLiteral("Stornieren"), "cancel"), &QAction::triggered, this, [this] {
        if (AccElement *e = menuAccElement())
            e->CancelBtnClick();
    });
    connect(addEntry(menuExpence, QStringLiteral("Löschen"), "delete"), &QAction::triggered, this,
            &FinancesViewController::deleteAccElement);

    // The entries follow the transaction each time a menu opens.
    for (QMenu *menu : {menuOption, menuExpence}) {
        // popup() emits aboutToShow before the menu is visible, so showRowMenu() has to store the
        // transaction before it calls popup(). The handler also updates the invoice file submenu,
        // which has no handler of its own.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            AccElement *e = menuAccElement();
            // Two conditions govern the entries: "any" is enough to open something that already
            // exists, while "made" is required for whatever changes, cancels, deletes or sends the
            // transaction. While a bill is in progress its existing invoice files can therefore
            // still be opened, but it cannot be set paid.
            const bool any = e != nullptr;
            // A bill still being made (its receipt or its invoice files to
            // come, or the store yet to take it) is changed by its run alone:
            // a receipt must never come for a bill already undone or
            // cancelled.
            const bool made = any && !BillCreation::InProgress(e);
            // A transaction for which no invoice may be generated can still have an attached one.
            // With generation forbidden and an external invoice present, the entry is enabled;
            // with neither allowed, it is grey.
            entry(menu, "openInvoice")->setEnabled(made && (!e->GenerateInvoiceIsForbidden() || e->ExternalInvoiceCreated()));
            entry(menu, "setPaid")->setEnabled(made && !e->paid());
            entry(menu, "changePaymentMethod")->setEnabled(made && TransactionCommands::paymentMethodChangeAllowed(e));
            // One Storno at a time: a second would reach the register or wait
            // for a number as well.
            entry(menu, "cancel")->setEnabled(made && !e->isCancelled() && !Accounting::StornoPending(e));
            entry(menu, "delete")->setEnabled(made);
            entry(menu, "addExternalInvoice")->setEnabled(made);
            entry(menu, "openAnonymExternalInvoice")->setEnabled(any && e->AnonymExternalInvoiceExisting());
            entry(menu, "openNonAnonymExternalInvoice")->setEnabled(any && e->NonAnonymExternalInvoiceExisting());
            entry(menu, "removeExternalInvoice")->setEnabled(made && e->ExternalInvoiceCreated());
            // Runs even when the transaction is null, which then just empties the list of files.
            listInvoiceFiles(menu->findChild<QMenu *>(QStringLiteral("invoiceFiles")), e, this);
            if (menu != menuOption)
                return;
            // A receipt is offered only while the transaction is unpaid and no other receipt for
            // it is pending, so a second one cannot be started from here in the meantime.
            entry(menu, "createReceipt")->setEnabled(made && !e->paid()
                                                     && !FinancesCreateReceiptViewController::receiptPending(e));
            // Showing a receipt needs both an id stored at the transaction and an active manager
            // object. It changes nothing, so "any" suffices here.
            entry(menu, "showReceipt")->setEnabled(any && !e->brunnelhavenInvoiceId().isEmpty()
                                                   && BrunnelhavenManager::activeBrunnelhavenObject != nullptr);
            // No invoice to send yet.
            QAction *send = entry(menu, "sendEmail");
            send->setText(TransactionCommands::sendEmailAccElementText(e));
            send->setEnabled(made);
            QAction *mark = entry(menu, "markEmailSent");
            mark->setText(TransactionCommands::markEmailSentText(e));
            mark->setEnabled(made);
        });
    }

    // Needs the earnings table with its model in place, since the button is hidden by that model's
    // signals.
    installRowOptionsButton();
    // The button works on the selection and not on a row menu, so it passes the first selected
    // earning and leaves m_menuAccElement alone.
    connect(markPaidButton, &QPushButton::clicked, this, [this] { openSetPaidSheetFor(firstSelected(false)); });
    connect(financesTakesTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FinancesViewController::updateMarkPaidButton);
    connect(accElementsArrayController, &QAbstractItemModel::dataChanged, this, &FinancesViewController::updateMarkPaidButton);
    // A bill can start or finish without any change of the selection, and the button has to follow
    // that too.
    connect(&BillProgress::instance(), &BillProgress::changed, this, &FinancesViewController::updateMarkPaidButton);
    // None of the signals above has fired yet, so the first state is set by hand.
    updateMarkPaidButton();
}

// Recomputes the state from scratch, so it may be called from any signal and as often as needed.
// With several rows selected, the topmost decides, as it is also the one the click will act on.
void FinancesViewController::updateMarkPaidButton()
{
    const AccElement *e = firstSelected(false);
    // As the row menu: a bill still being made is paid by its run alone.
    markPaidButton->setEnabled(e && !e->paid() && !BillCreation::InProgress(e));
}

void FinancesViewController::installRowOptionsButton()
{
    // As a child of the viewport the button shares its coordinates with rowAt() and
    // rowViewportPosition(), so row positions can be used for it without conversion.
    rowOptionsButton = new QToolButton(financesTakesTable->viewport());
    rowOptionsButton->setObjectName(QStringLiteral("rowOptionsButton"));
    rowOptionsButton->setText(QStringLiteral("…"));
    rowOptionsButton->setToolTip(QStringLiteral("Aktionen"));
    rowOptionsButton->setAutoRaise(true);
    rowOptionsButton->hide();
    connect(rowOptionsButton, &QToolButton::clicked, this, [this] { onButtonPressed(rowOptionsButton); });
    // Rows that come, go or move leave the button beside another row or
    // none; the next mouse move places it again.
    const QAbstractItemModel *rows = financesTakesTable->model();
    connect(rows, &QAbstractItemModel::rowsRemoved, rowOptionsButton, &QWidget::hide);
    connect(rows, &QAbstractItemModel::rowsInserted, rowOptionsButton, &QWidget::hide);
    connect(rows, &QAbstractItemModel::rowsMoved, rowOptionsButton, &QWidget::hide);
    connect(rows, &QAbstractItemModel::modelReset, rowOptionsButton, &QWidget::hide);
    connect(rows, &QAbstractItemModel::layoutChanged, rowOptionsButton, &QWidget::hide);
    // Without tracking, Qt reports mouse moves only while a button is held, and the options button
    // would not appear on hovering.
    financesTakesTable->viewport()->setMouseTracking(true);
    financesTakesTable->viewport()->installEventFilter(this);
}

// Places the options button over the row under the pointer. Events are only observed: each one
// goes on to the base class, so selecting and scrolling work as before.
bool FinancesViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (rowOptionsButton && watched == financesTakesTable->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            // rowAt() gives -1 below the last row, and the button is hidden there.
            const int row = financesTakesTable->rowAt(static_cast<QMouseEvent *>(event)->position().toPoint().y());
            if (row < 0) {
                rowOptionsButton->hide();
            } else {
                const int height = financesTakesTable->rowHeight(row);
                const int y = financesTakesTable->rowViewportPosition(row);
                // The button is a square as high as the row, two pixels from the right edge. In a
                // viewport 600 wide with rows of 24, it starts at x = 574 and ends at 598.
                rowOptionsButton->setGeometry(financesTakesTable->viewport()->width() - height - 2, y, height, height);
                rowOptionsButton->show();
            }
        } else if (event->type() == QEvent::Leave) {
            rowOptionsButton->hide();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Returns null when nothing is selected. The view shows the filter model, so its row numbers are
// passed to the proxy and not to the list behind it.
AccElement *FinancesViewController::firstSelected(bool spendings) const
{
    const QTableView *view = spendings ? financesSpendingsTable : financesTakesTable;
    const TransactionFilterModel *proxy = spendings ? accElementsSpendingsArrayController : accElementsArrayController;
    int first = -1;
    // selectedRows() promises no order, so the smallest row is searched for: a selection of 7, 3
    // and 5 gives 3.
    for (const QModelIndex &index : view->selectionModel()->selectedRows())
        if (first < 0 || index.row() < first)
            first = index.row();
    return first >= 0 ? proxy->accElement(first) : nullptr;
}

// showAccElement() may also select earnings with the same reference number, so it runs first and
// the selection is narrowed to the one row afterwards. If the filter hides the transaction, its
// index is invalid and the selection stays as showAccElement() left it.
void FinancesViewController::selectOnly(AccElement *accElement)
{
    showAccElement(accElement);
    const bool spendings = m_spendings->rowOf(accElement) >= 0;
    QTableView *view = spendings ? financesSpendingsTable : financesTakesTable;
    TransactionFilterModel *proxy = spendings ? accElementsSpendingsArrayController : accElementsArrayController;
    const QModelIndex index = proxy->indexOf(accElement);
    if (index.isValid())
        view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Commands get their transaction here rather than from the stored pointer. It is checked against
// the two unfiltered lists, so a row that a search hides while the menu is open still counts,
// whereas a removed one gives null.
AccElement *FinancesViewController::menuAccElement() const
{
    // A menu opened earlier may outlive its row.
    if (!m_menuAccElement || (m_earnings->rowOf(m_menuAccElement) < 0 && m_spendings->rowOf(m_menuAccElement) < 0))
        return nullptr;
    return m_menuAccElement;
}

// Common end of the right click and the options button. Tables other than the two lists and rows
// out of range open no menu and leave the selection and the stored transaction untouched.
void FinancesViewController::showRowMenu(QTableView *tableView, int row, const QPoint &globalPoint)
{
    const bool spendings = tableView == financesSpendingsTable;
    if (!spendings && tableView != financesTakesTable)
        return;
    const TransactionFilterModel *proxy = spendings ? accElementsSpendingsArrayController : accElementsArrayController;
    if (row < 0 || row >= proxy->rowCount())
        return;
    // The clicked row becomes the only selected one, even if it was part of a larger selection, so
    // the highlight shows what the menu will act on.
    tableView->selectionModel()->select(proxy->index(row, 0),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Moves the keyboard position to the row as well; NoUpdate keeps this from changing the
    // selection just made.
    tableView->selectionModel()->setCurrentIndex(proxy->index(row, 0), QItemSelectionModel::NoUpdate);
    // Must come before popup(), whose aboutToShow handler reads it. popup() returns at once, so
    // the pointer also has to be kept for the command chosen later.
    m_menuAccElement = proxy->accElement(row);
    (spendings ? menuExpence : menuOption)->popup(globalPoint);
}

// The point arrives in viewport coordinates, while popup() needs global ones. The hook gets the
// original point and is called even if the table has no row menu.
void FinancesViewController::tableViewRowRightClicked(QTableView *tableView, int row, const QPoint &point)
{
    showRowMenu(tableView, row, tableView->viewport()->mapToGlobal(point));
    if (rowMenuRequested)
        rowMenuRequested(tableView, row, point);
}

// The row is found from where the button stands and not remembered from the last mouse move. Its
// middle is used: a button at y = 48 and 24 high asks for y = 60, which lies well inside the row
// it covers. The menu opens five pixels below the button.
void FinancesViewController::onButtonPressed(QWidget *button)
{
    const QPoint inTable = button->mapTo(financesTakesTable->viewport(), QPoint(0, 0));
    showRowMenu(financesTakesTable, financesTakesTable->rowAt(inTable.y() + button->height() / 2),
                button->mapToGlobal(QPoint(0, button->height() + 5)));
}

void FinancesViewController::BtnCreateBill_Click()
{
    // The transaction handed on is null if its row has left both lists since the menu opened.
    TransactionCommands::openInvoice(menuAccElement(), blackifyBill);
}

void FinancesViewController::deleteAccElement()
{
    AccElement *e = menuAccElement();
    if (!e)
        return;
    // Cleared before the removal, so that the page holds no pointer to a transaction that may be
    // destroyed by it.
    m_menuAccElement = nullptr;
    e->removeAccountElement();
}

void FinancesViewController::ChangePaymentMethod()
{
    TransactionCommands::askPaymentMethod(menuAccElement());
}

void FinancesViewController::SendEmailAccElement()
{
    TransactionCommands::sendEmail(menuAccElement());
}

void FinancesViewController::markEmailSentAction()
{
    TransactionCommands::toggleEmailSent(menuAccElement());
}

void FinancesViewController::openSetPaidSheet()
{
    openSetPaidSheetFor(menuAccElement());
}

// Shared by the row menu and markPaidButton. The test is repeated here because a bill can go into
// progress between the enabling of the entry or button and the click.
void FinancesViewController::openSetPaidSheetFor(AccElement *accElement)
{
    // A press that came while the bill was being made changes nothing: its
    // register or its store may still undo it.
    if (accElement && !BillCreation::InProgress(accElement))
        FinancesSetPaidViewController::openFor(this, accElement);
}

void FinancesViewController::openReceiptSheet()
{
    if (AccElement *e = menuAccElement())
        FinancesCreateReceiptViewController::openFor(this, e);
}
