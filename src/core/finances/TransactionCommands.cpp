#include "finances/TransactionCommands.h"

#include "account/SVServer.h"
#include "model/AccElement.h"
#include "model/ExternalInvoice.h"
#include "documents/ExcelExporter.h"
#include "finances/BrunnelhavenManager.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/GeneralHelpers.h"
#include "shell/MessageBox.h"
#include "shell/UserNotification.h"
#include "shell/WriteRefusal.h"

#include <QDir>
#include <QUrl>

namespace TransactionCommands {

QString markEmailSentText(const AccElement *accElement)
{
    return accElement && accElement->invoiceSentViaEmail() ? QStringLiteral("Rechnung als \"unversendet\" markieren")
                                                           : QStringLiteral("Rechnung als \"versendet\" markieren");
}

QString sendEmailAccElementText(const AccElement *accElement)
{
    return accElement && accElement->invoiceSentViaEmail()
               ? QStringLiteral("Rechnung verschicken (E-Mail) - bereits versendet")
               : QStringLiteral("Rechnung verschicken (E-Mail)");
}

void openInvoice(AccElement *accElement, bool anonymised)
{
    if (!accElement)
        return;
    const std::optional<QString> folder = lib::GetTempPath();
    if (!folder) {
        // Which folder refused, why, and what the user can do about it.
        const QString temporary = QDir::tempPath();
        QString why = refusalOf(temporary, 0);
        if (why.isEmpty())
            why = whyNotWritten(temporary, QString());
        MessageBox::Show(QStringLiteral("Die Rechnung konnte nicht erstellt werden, weil kein temporärer Ordner "
                                        "erstellt werden konnte. ")
                         + why);
        return;
    }
    const QUrl directory = QUrl::fromLocalFile(*folder);
    ExcelExporter exporter;
    exporter.AddInvoice(accElement, directory, AccElementAnonymity::anonym, false);
    exporter.AddInvoice(accElement, directory, AccElementAnonymity::notAnonym, false);
    exporter.CreateAll(false, false);
    ExternalInvoice *invoice =
        accElement->GetExternalInvoice(anonymised ? AccElementAnonymity::anonym : AccElementAnonymity::notAnonym);
    // Said of the invoice that opens; one that failed has been told as such.
    if (!invoice)
        return;
    if (!exporter.billsChangedSinceBooking.isEmpty()) {
        MessageBox::Show(ExcelExporter::changedSinceBookingText(exporter.billsChangedSinceBooking),
                         QStringLiteral("Rechnung ohne Sessions"));
    }
    invoice->Open();
}

bool paymentMethodChangeAllowed(const AccElement *accElement)
{
    return accElement && accElement->brunnelhavenInvoiceId().isEmpty()
           && (accElement->allowedChangePayment() || accElement->paymentMethodChangeable());
}

bool changePaymentMethod(AccElement *accElement, bool cash)
{
    if (!paymentMethodChangeAllowed(accElement))
        return false;
    accElement->setPaymentMethod(qint64(cash ? PaymentMethod::Cash : PaymentMethod::Bank));
    return true;
}

bool askPaymentMethod(AccElement *accElement)
{
    if (!paymentMethodChangeAllowed(accElement))
        return false;
    bool changed = false;
    MessageBox::Choice(
        QStringLiteral("Wie wurde diese Transaktion Ref Nr. ") + accElement->billCode() + QStringLiteral(" bezahlt?"),
        QStringLiteral("Bar"), [&] { changed = changePaymentMethod(accElement, true); }, QStringLiteral("Unbar"),
        [&] { changed = changePaymentMethod(accElement, false); });
    return changed;
}

void sendEmail(AccElement *accElement)
{
    if (!accElement) {
        UserNotification::NewNotify(QStringLiteral("Fehler"), QStringLiteral("Bitte erneut versuchen"),
                                    UserNotification::categories::warn);
        return;
    }
    const Therapist *therapist = TherapistManager::currentTherapist;
    if (!accElement->brunnelhavenInvoiceId().isEmpty() && therapist && therapist->brunnelhavenAuthentication()) {
        BrunnelhavenManager::SendInvoiceWithReceipt(accElement, [accElement](const std::optional<QString> &receipt) {
            if (receipt)
                SVServer::SendInvoiceMail(accElement, {*receipt});
        });
        return;
    }
    SVServer::SendInvoiceMail(accElement);
}

void toggleEmailSent(AccElement *accElement)
{
    if (accElement)
        accElement->setInvoiceSentViaEmail(!accElement->invoiceSentViaEmail());
}

}
