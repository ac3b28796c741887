/*
 * Records the payment of one transaction by bank or in cash, through a common dialog base and two
 * sheets. openSheet() selects the transaction on the finances page and passes "in" or "out" along;
 * the sheet keeps no pointer to it but asks the page for the selection at each click. The first
 * sheet marks the payment at once. The second asks the register for a receipt when paid in cash
 * and marks the payment in the answer, which may come after the sheet is gone, so the open
 * requests are kept outside the sheets.
 */
#include "finances/FinancesPaymentSheets.h"

#include "model/AccElement.h"
#include "controls/FieldRefusal.h"
#include "controls/TextualAndVisualDatePickerElement.h"
#include "finances/BrunnelhavenManager.h"
#include "finances/FinancesViewController.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/AppState.h"
#include "shell/Extensions.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/Theme.h"
#include "shell/UserNotification.h"

#include <brunnelhaven/Config.h>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <memory>

namespace {

// Transactions whose receipt request is still open. The set is shared by the receipt sheets, so a
// sheet closed and opened again still finds its transaction pending. Whoever inserts an entry must
// see that it is removed on answer and on failure, or the cash button stays disabled for that
// transaction.
QSet<const AccElement *> &pendingReceipts()
{
    static QSet<const AccElement *> pending;
    return pending;
}

// The transaction may have gone while the register answered.
bool stillBooked(const AccElement *accElement)
{
    // The pointer is only compared with the entries of the two lists, so the question can be asked
    // before anything is read from the transaction.
    const Therapist *t = TherapistManager::currentTherapist;
    return t && (t->prop_accElements().contains(accElement) || t->prop_accElementsSpendings().contains(accElement));
}

// Sheet must be a QDialog that is also a segue target. The selection comes first, because
// selectedAccountElement() later reads it back from the page. Membership in the spendings list
// decides between "out" and "in"; without a therapist it is "in".
template<typename Sheet>
Sheet *openSheet(FinancesViewController *page, AccElement *accElement)
{
    if (!page || !accElement)
        return nullptr;
    page->selectOnly(accElement);
    const Therapist *t = TherapistManager::currentTherapist;
    const bool spending = t && t->prop_accElementsSpendings().contains(accElement);
    auto *sheet = new Sheet(page);
    // Hands the sheet its page and identifier before the callback opens it. open() returns at
    // once, so the caller gets a sheet that is already on screen.
    SetSourceViewControllerSegue::perform(page, *sheet, sheet, spending ? QStringLiteral("out") : QStringLiteral("in"),
                                          [](QWidget *d) { static_cast<QDialog *>(d)->open(); });
    return sheet;
}

}

FinancesPaymentSheet::FinancesPaymentSheet(const QString &title, const QString &cashTitle, QWidget *parent)
    : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Theme::spacingLarge, Theme::spacingLarge, Theme::spacingLarge, Theme::spacingLarge);
    layout->setSpacing(Theme::spacing);
    auto *heading = new QLabel(title, this);
    heading->setProperty("role", QStringLiteral("sectionTitle"));
    heading->setFont(Theme::sectionTitleFont(heading->font()));
    layout->addWidget(heading);

    auto *form = new QFormLayout;
    dateBank = new TextualAndVisualDatePickerElement(this);
    dateBank->setObjectName(QStringLiteral("dateBank"));
    bankButton = new QPushButton(QStringLiteral("Unbar bezahlt"), this);
    bankButton->setObjectName(QStringLiteral("createBillBank"));
    auto *bankRow = new QHBoxLayout;
    bankRow->addWidget(dateBank);
    bankRow->addWidget(bankButton);
    form->addRow(QStringLiteral("Überweisung am"), bankRow);

    dateCash = new TextualAndVisualDatePickerElement(this);
    dateCash->setObjectName(QStringLiteral("dateCash"));
    cashButton = new QPushButton(cashTitle, this);
    cashButton->setObjectName(QStringLiteral("createBillCash"));
    cashButton->setProperty("role", QStringLiteral("primary"));
    auto *cashRow = new QHBoxLayout;
    cashRow->addWidget(dateCash);
    cashRow->addWidget(cashButton);
    form->addRow(QStringLiteral("Bar bezahlt am"), cashRow);
    layout->addLayout(form);

    // With a register the cash handlers take the present moment instead of this date, so the
    // picker is disabled and the hint says why.
    if (BrunnelhavenManager::hasRegisterRecord()) {
        auto *hint = new QLabel(QStringLiteral("Mit Registrierkasse gilt für Barzahlungen der jetzige Zeitpunkt."), this);
        hint->setProperty("role", QStringLiteral("secondary"));
        hint->setWordWrap(true);
        layout->addWidget(hint);
        dateCash->setEnabled(false);
    }

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Schließen"), this);
    close->setObjectName(QStringLiteral("close"));
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(bankButton, &QPushButton::clicked, this, [this] { createBillBank_Click(); });
    connect(cashButton, &QPushButton::clicked, this, [this] { createBillCash_Click(); });
}

void FinancesPaymentSheet::keyPressEvent(QKeyEvent *event)
{
    // Return in a date pays the way of its own row: the cash date's is no
    // bank payment, as the dialog's default button would make it.
    QWidget *focus = focusWidget();
    if (focus && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        for (const auto &[date, button] : {std::pair{dateBank, bankButton}, std::pair{dateCash, cashButton}}) {
            // The focus may sit on the picker or on a child inside it, so both are tested. A
            // click() on a disabled button does nothing, and the key is still used up here rather
            // than passed on to the dialog's default button.
            if (focus == date || date->isAncestorOf(focus)) {
                button->click();
                return;
            }
        }
    }
    QDialog::keyPressEvent(event);
}

void FinancesPaymentSheet::showEvent(QShowEvent *event)
{
    // Both pickers start from the moment of showing, not from when the sheet was built.
    const QDateTime now = QDateTime::currentDateTime();
    dateBank->setDateTime(now);
    dateCash->setDateTime(now);
    QDialog::showEvent(event);
}

Therapist *FinancesPaymentSheet::therapist() const
{
    return TherapistManager::currentTherapist;
}

FinancesViewController *FinancesPaymentSheet::page() const
{
    return qobject_cast<FinancesViewController *>(sourceViewController.data());
}

// Asks the page afresh on each call, so the answer follows the selection. "out" reads the first
// selected spending and "in" the first selected earning. It is null without a page, without a
// selection or with another identifier, and every click handler checks for that.
AccElement *FinancesPaymentSheet::selectedAccountElement() const
{
    FinancesViewController *source = page();
    if (segueIdentifier == QStringLiteral("in") || segueIdentifier == QStringLiteral("out"))
        return source ? source->firstSelected(*segueIdentifier == QStringLiteral("out")) : nullptr;
    if (logsMissingIdentifier())
        LOG_ERROR_E_IN("selectedAccountElement", QStringLiteral("segueIdentifier not set"));
    return nullptr;
}

// The transaction must not be null; the handlers test for null first in the same condition.
bool FinancesPaymentSheet::refuseAlreadyPaid(const AccElement *accElement)
{
    if (!accElement->paid())
        return false;
    UserNotification::NewNotify(QStringLiteral("Bereits bezahlt"), QStringLiteral("Die ausgewählte Transaktion wurde bereits bezahlt"),
                                UserNotification::categories::warn);
    return true;
}

QDateTime FinancesPaymentSheet::dateOf(const QDateEdit *picker) const
{
    // The chosen day at the time of the click.
    return localDateTime(picker->date(), QTime::currentTime());
}

// Set-paid sheet.

FinancesSetPaidViewController::FinancesSetPaidViewController(QWidget *parent)
    : FinancesPaymentSheet(QStringLiteral("Als bezahlt markieren"), QStringLiteral("Bar bezahlt"), parent)
{
    setObjectName(QStringLiteral("FinancesSetPaidViewController"));
}

FinancesSetPaidViewController *FinancesSetPaidViewController::openFor(FinancesViewController *page, AccElement *accElement)
{
    return openSheet<FinancesSetPaidViewController>(page, accElement);
}

void FinancesSetPaidViewController::tutorialStep()
{
    // Reports to the tutorial only while it is active and a callback is set on the page.
    FinancesViewController *source = page();
    if (AppState::tutorialActive && source && source->tut_tabChanged)
        source->tut_tabChanged(QStringLiteral("PaidCheck"));
}

void FinancesSetPaidViewController::createBillBank_Click()
{
    // A date refused marks nothing with the date shown from before.
    if (FieldRefusal::holdsSave(dateBank))
        return;
    tutorialStep();
    // Read at the click, after the date has been accepted. Nothing selected or already paid leaves
    // the sheet open, so that accept() runs only after a payment was recorded.
    AccElement *e = selectedAccountElement();
    if (!e || refuseAlreadyPaid(e))
        return;
    e->SetPaid(dateOf(dateBank), PaymentMethod::Bank, std::nullopt);
    accept();
}

void FinancesSetPaidViewController::createBillCash_Click()
{
    if (FieldRefusal::holdsSave(dateCash))
        return;
    tutorialStep();
    AccElement *e = selectedAccountElement();
    if (!e || refuseAlreadyPaid(e))
        return;
    // A connected register sets the present moment as the date of a cash payment, whatever the
    // disabled picker shows.
    const QDateTime date = BrunnelhavenManager::hasRegisterRecord() ? QDateTime::currentDateTime() : dateOf(dateCash);
    e->SetPaid(date, PaymentMethod::Cash, std::nullopt);
    accept();
}

// Receipt sheet.

FinancesCreateReceiptViewController::FinancesCreateReceiptViewController(QWidget *parent)
    : FinancesPaymentSheet(QStringLiteral("Beleg erstellen"), QStringLiteral("Beleg erstellen (Bar)"), parent)
{
    setObjectName(QStringLiteral("FinancesCreateReceiptViewController"));
}

FinancesCreateReceiptViewController *FinancesCreateReceiptViewController::openFor(FinancesViewController *page,
                                                                                  AccElement *accElement)
{
    auto *sheet = openSheet<FinancesCreateReceiptViewController>(page, accElement);
    // Runs after opening, not in the constructor: the button depends on the selected transaction,
    // which is found only once the page and the identifier are set.
    if (sheet)
        sheet->updateCashButton();
    return sheet;
}

bool FinancesCreateReceiptViewController::receiptPending(const AccElement *accElement)
{
    return pendingReceipts().contains(accElement);
}

void FinancesCreateReceiptViewController::updateCashButton()
{
    const AccElement *e = selectedAccountElement();
    const bool hasRegister = BrunnelhavenManager::hasRegisterRecord();
    // Needs a register and no open request for this transaction. Without a selection the button
    // stays enabled, and the click handler returns early.
    cashButton->setEnabled(hasRegister && (!e || !receiptPending(e)));
    cashButton->setToolTip(hasRegister ? QString()
                                       : QStringLiteral("Keine Registrierkasse verbunden (Einstellungen, Finanzen)"));
}

void FinancesCreateReceiptViewController::createBillBank_Click()
{
    if (FieldRefusal::holdsSave(dateBank))
        return;
    AccElement *e = selectedAccountElement();
    if (!e || refuseAlreadyPaid(e))
        return;
    e->SetPaid(dateOf(dateBank), PaymentMethod::Bank, std::nullopt);
}

// Sends the receipt request and leaves marking the payment to the answer. The checks run in order:
// a refused date, no selection, an open request, then the notification for a paid transaction, and
// last the register.
void FinancesCreateReceiptViewController::createBillCash_Click()
{
    if (FieldRefusal::holdsSave(dateCash))
        return;
    AccElement *e = selectedAccountElement();
    // One payment, one receipt: no second request while the first is open.
    if (!e || receiptPending(e) || refuseAlreadyPaid(e))
        return;
    if (!BrunnelhavenManager::hasRegisterRecord())
        return;
    // Entered before the request goes out, since the answer may arrive within the call itself and
    // must find an entry to remove.
    pendingReceipts().insert(e);
    updateCashButton();
    // Becomes null when the sheet is destroyed, which is how the answer tells whether it is still
    // there. The cash date is copied now because the picker goes with the sheet.
    QPointer<FinancesCreateReceiptViewController> sheet(this);
    const QDateTime cashDate = dateOf(dateCash);
    // Shared with the callback to tell two cases apart after the call: a failure already answered,
    // where the callback has removed the entry, and a request that was not sent and brings no
    // answer, where it is removed below.
    auto answered = std::make_shared<bool>(false);
    const bool sent = BrunnelhavenManager::CreateReceipt(e, [sheet, e, cashDate, answered](ResponseType response,
                                                                                      const QString &invoiceId) {
        *answered = true;
        pendingReceipts().remove(e);
        if (sheet) {
            sheet->ReceiptCreated(response, invoiceId, e);
            sheet->updateCashButton();
            return;
        }
        // Closed meanwhile: the payment is marked all the same.
        FinancesCreateReceiptViewController::markReceipted(response, invoiceId, e, cashDate);
    });
    // No request could be made and no answer will come: free the transaction.
    if (!sent && !*answered) {
        pendingReceipts().remove(e);
        updateCashButton();
    }
}

void FinancesCreateReceiptViewController::ReceiptCreated(ResponseType response, const QString &invoiceId,
                                                         AccElement *accElement)
{
    // Reads the picker when the answer comes, while the path for a closed sheet uses the date
    // copied at the click. With a register connected, markReceipted() replaces either one with the
    // present moment.
    markReceipted(response, invoiceId, accElement, dateOf(dateCash));
}

// Static, so that it works without a sheet. A failed answer is shown and leaves the transaction
// unpaid. After a success the transaction must still be in one of the therapist's lists before it
// is touched.
void FinancesCreateReceiptViewController::markReceipted(ResponseType response, const QString &invoiceId,
                                                        AccElement *accElement, const QDateTime &cashDate)
{
    if (response != ResponseType::Worked) {
        BrunnelhavenManager::ShowResponseError(response);
        return;
    }
    if (!stillBooked(accElement))
        return;
    const QDateTime date = BrunnelhavenManager::hasRegisterRecord() ? QDateTime::currentDateTime() : cashDate;
    if (Config::TestMode)
        MessageBox::Show(testModeWarning, QStringLiteral("Warnung"));
    // The register's invoice id is stored with the payment; the other ways of paying in these
    // sheets pass none.
    accElement->SetPaid(date, PaymentMethod::Cash, invoiceId);
}
