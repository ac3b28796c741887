#include "finances/BrunnelhavenManager.h"

#include "account/SVServer.h"
#include "model/AccElement.h"
#include "accounting/Accounting.h"
#include "accounting/CashRegisterBridge.h"
#include "accounting/CreateBillCode.h"
#include "finances/BillCreation.h"
#include "finances/CBird.h"
#include "finances/HelloCash.h"
#include "model/BrunnelhavenAuthentication.h"
#include "model/CoreDataManager.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/DesktopOpener.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/UserNotification.h"
#include "store/Context.h"

#include <brunnelhaven/Config.h>
#include <brunnelhaven/RequestData.h>
#include <brunnelhaven/ResponseRecords.h>

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>

#include <utility>

std::shared_ptr<BrunnelhavenObject> BrunnelhavenManager::activeBrunnelhavenObject;

namespace {

const BrunnelhavenAuthentication *registerRecord()
{
    const Therapist *t = TherapistManager::currentTherapist;
    return t ? t->brunnelhavenAuthentication() : nullptr;
}

void openFile(const QString &path)
{
    DesktopOpener::openUrl(QUrl::fromLocalFile(path));
}

// The header and body of the notice for a result other than Worked.
std::pair<QString, QString> responseMessage(ResponseType response)
{
    switch (response) {
    case ResponseType::AuthenticationError:
        return {QStringLiteral("Authentifizierung fehlgeschlagen"), QStringLiteral("Hellocash API Token ungültig")};
    case ResponseType::NoInternet:
        return {QStringLiteral("Keine Internetverbindung"),
                QStringLiteral("Für diese Aktion wird eine Internetverbindung benötigt")};
    case ResponseType::APInotActivated:
        return {QStringLiteral("Registrierkasse in Demo"),
                QStringLiteral("Sie müssen zuerst auf der HelloCash-Website einen Regiystrierkassentyp auswählen.")};
    case ResponseType::NotSupported:
        return {QStringLiteral("Nicht Unterstützt"),
                QStringLiteral("Diese Funktion wird bei dieser Registierkasse leider nicht unterstützt.")};
    default:
        return {QStringLiteral("Fehler"), QStringLiteral("Es ist ein unbekannter Fehler aufgetreten")};
    }
}

// A receipt as the register holds it, read from its invoice: "1" in
// "invoice_cancellation" is a cancelled one, "0" a valid one.
enum class RegisterHolds { Cancelled, Valid, Unknown };

RegisterHolds heldAs(const BrunnelhavenManager::Answer &invoice)
{
    const auto *record = dynamic_cast<const InvoiceResponseRecord *>(invoice.get());
    const std::optional<QString> cancellation = record ? record->invoice_cancellation() : std::nullopt;
    if (cancellation == QLatin1String("1"))
        return RegisterHolds::Cancelled;
    if (cancellation == QLatin1String("0"))
        return RegisterHolds::Valid;
    return RegisterHolds::Unknown;
}

// A cancellation is recorded in the store before it is sent, so that a start
// after the program ended before the register's answer was handled asks the
// register what became of it. The record goes once the register's answer
// tells what it holds; a Storno booked clears it in its own commit.
bool recordCancellationSent(AccElement *accElement)
{
    // A record a start kept, the register's state still unknown, stays.
    const qint32 before = accElement->pendingBillSteps();
    accElement->setPendingBillSteps(before | AccElement::RegisterCancellationPending);
    CoreDataManager &data = CoreDataManager::shared();
    const std::optional<StoreFailureTexts::SaveCause> cause = data.SaveDataToldByCaller();
    if (!cause)
        return true;
    accElement->setPendingBillSteps(before);
    LOG_ERROR_IN("CancelReceipt(accElement:)", QStringLiteral("The cancellation was not sent: its record was not saved"));
    QString text = QStringLiteral("Die Transaktion %1 wurde nicht storniert, weil Sorvalin die Daten nicht speichern "
                                  "konnte: ")
                       .arg(accElement->billCode())
        + cause->why
        + QStringLiteral(" Die Registrierkasse wurde daher nicht gefragt, ihr Beleg bleibt gültig.\n\n")
        + StoreFailureTexts::otherChangesKept(*cause);
    if (cause->triedAgain)
        text += QStringLiteral(" Danach stornieren Sie die Transaktion erneut.");
    UserNotification::NewNotify(QStringLiteral("Storno nicht gebucht"), text, UserNotification::categories::warn);
    data.saveFailureTold();
    return false;
}

// The register's answer is handled without a Storno: a later start has
// nothing to ask.
void cancellationAnswered(AccElement *accElement)
{
    if (!(accElement->pendingBillSteps() & AccElement::RegisterCancellation))
        return;
    accElement->setPendingBillSteps(accElement->pendingBillSteps() & ~AccElement::RegisterCancellation);
    CoreDataManager::shared().SaveData();
}

// The register could not say whether it cancelled the receipt: the record
// stays for each start to ask again. True the first time, when the user is
// to be told; the record keeps that they were.
bool cancellationStillUnknown(AccElement *accElement)
{
    const qint32 steps = accElement->pendingBillSteps();
    if (steps & AccElement::RegisterCancellationUnknownTold)
        return false;
    accElement->setPendingBillSteps(steps | AccElement::RegisterCancellation);
    CoreDataManager::shared().SaveData();
    return true;
}

QString askedAgainAtEachStart()
{
    return QStringLiteral("Sorvalin fragt die Registrierkasse bei jedem Start erneut, bis sie Auskunft gibt, und "
                          "bucht dann den Storno oder sagt Ihnen Bescheid.");
}

// Cancelled or removed at the register already, or never kept there (a
// receipt of its test mode): only the user can tell.
void askStornoWithoutReceipt(AccElement *accElement, const std::function<void(ResponseType)> &stornoAfterCancel)
{
    if (MessageBox::Question(
            QStringLiteral("Die Registrierkasse kennt den Beleg zur Transaktion %1 nicht (mehr) und kann ihn daher "
                           "nicht stornieren. Bitte prüfen Sie in HelloCash, ob der Beleg dort bereits storniert "
                           "wurde; einen noch gültigen Beleg stornieren Sie bitte dort.\n\nSoll die Transaktion nur "
                           "in Sorvalin storniert werden?")
                .arg(accElement->billCode()),
            QStringLiteral("Beleg der Registrierkasse nicht gefunden")))
        stornoAfterCancel(ResponseType::Worked);
    else
        cancellationAnswered(accElement);
}

// Nothing booked: told with the register's answer, and whether the receipt
// is known to be still valid there.
void refuseStorno(ResponseType response, AccElement *accElement, RegisterHolds holds)
{
    const QString billCode = accElement->billCode();
    QString consequence;
    if (holds == RegisterHolds::Valid) {
        cancellationAnswered(accElement);
        consequence = QStringLiteral("Die Registrierkasse hat den Beleg zur Transaktion %1 nicht storniert, daher "
                                     "bleibt auch die Transaktion unverändert. Bitte versuchen Sie es später erneut.")
                          .arg(billCode);
    } else {
        cancellationStillUnknown(accElement);
        consequence = QStringLiteral("Ob die Registrierkasse den Beleg zur Transaktion %1 storniert hat, konnte nicht "
                                     "festgestellt werden, daher bleibt die Transaktion vorerst unverändert. ")
                          .arg(billCode)
            + askedAgainAtEachStart()
            + QStringLiteral(" Sie können es auch später selbst erneut versuchen: Hat die Registrierkasse den Beleg "
                             "bereits storniert, wird dann nur noch der Storno in Sorvalin gebucht.");
    }
    BrunnelhavenManager::ShowRefusal(response, QStringLiteral("Storno nicht gebucht"), consequence);
}

AccElement *transactionWithKey(qint64 key)
{
    auto *e = static_cast<AccElement *>(
        CoreDataManager::shared().contextUserData()->objectWithID(AccElement::entityName(), key));
    return e && !e->isDeleted() ? e : nullptr;
}

// What the user knows of the cancellation before this start: that its
// answer was lost as the program ended, or that the register could not say.
QString cancellationUnansweredLead(const AccElement *accElement)
{
    if (accElement->pendingBillSteps() & AccElement::RegisterCancellationUnknownTold)
        return QStringLiteral("Ob die Registrierkasse den Beleg zur Transaktion %1 storniert hat, konnte zuletzt nicht "
                              "festgestellt werden. ")
            .arg(accElement->billCode());
    return QStringLiteral("Sorvalin wurde beim letzten Mal beendet, bevor die Antwort der Registrierkasse auf die "
                          "Stornierung der Transaktion %1 verbucht war. ")
        .arg(accElement->billCode());
}

// A start found the register's answer to a cancellation not handled, and the
// register holds the receipt cancelled: the Storno is booked now, told in
// one notice with the sessions it frees.
void bookCancellation(AccElement *accElement)
{
    const bool sessionBill = accElement->accountingType() == AccountingType::SessionBill;
    // Said before the booking clears the record.
    const QString lead = cancellationUnansweredLead(accElement);
    {
        // Unbidden at a start: the window asking for the Storno's number
        // names the bill.
        const BillCodeRequest::ForReason reason(
            QStringLiteral("Storno der Transaktion %1: Die Registrierkasse hat ihren Beleg storniert, der Storno wird "
                           "jetzt in Sorvalin nachgebucht.")
                .arg(accElement->billCode()));
        Accounting::Storno(accElement, false);
    }
    if (!accElement->isCancelled())
        return;
    LOG_ERROR_IN("SettleUnansweredCancellations()",
                 QStringLiteral("A cancellation the register made before the program ended is booked now"));
    // Booked is not yet kept: a failed save has told its cause, and the
    // Storno is saved whole once the store takes it, or asked for again at
    // the next start.
    if (CoreDataManager::shared().contextUserData()->hasChanges()) {
        UserNotification::NewNotify(
            QStringLiteral("Storno noch nicht gespeichert"),
            lead
                + QStringLiteral("Die Registrierkasse hat den Beleg storniert; der Storno ist in Sorvalin unter der "
                                 "Nummer %1 gebucht, aber noch nicht gespeichert. Sorvalin versucht weiter, ihn zu "
                                 "speichern; wird Sorvalin vorher beendet, fragt es beim nächsten Start die "
                                 "Registrierkasse erneut.")
                      .arg(accElement->cancelAccElementBillCode()),
            UserNotification::categories::warn);
        return;
    }
    QString text = lead
        + QStringLiteral("Die Registrierkasse hat den Beleg storniert; der Storno ist jetzt auch in Sorvalin gebucht, "
                         "unter der Nummer %1.")
              .arg(accElement->cancelAccElementBillCode());
    if (sessionBill)
        text += QStringLiteral(" Die Sessions der Transaktion sind wieder für neue Transaktionen verfügbar.");
    UserNotification::NewNotify(QStringLiteral("Storno nachgebucht"), text, UserNotification::categories::warn);
}

// The same, but the register does not hold the receipt cancelled: the
// transaction stays as it is, told once with the way to cancel it. Where it
// could not say, the record stays for the next start, told only the first
// time.
void tellCancellationUnanswered(AccElement *accElement, std::optional<ResponseType> lookup, RegisterHolds holds)
{
    const bool known = lookup == ResponseType::InvoiceNotFound || holds == RegisterHolds::Valid;
    QString consequence = cancellationUnansweredLead(accElement);
    if (known)
        cancellationAnswered(accElement);
    else if (!cancellationStillUnknown(accElement))
        return;
    LOG_ERROR_IN("SettleUnansweredCancellations()",
                 known ? QStringLiteral("A cancellation sent to the register before the program ended is not booked")
                       : QStringLiteral("The register could not tell what became of a cancellation sent to it"));
    const QString how = QStringLiteral("unter „Finanzen“ mit einem Rechtsklick auf die Transaktion und „Stornieren“");
    if (lookup == ResponseType::InvoiceNotFound) {
        consequence += QStringLiteral("Die Registrierkasse kennt den Beleg nicht (mehr), daher ist die Transaktion "
                                      "in Sorvalin nicht storniert. Bitte prüfen Sie in HelloCash, ob der Beleg dort "
                                      "storniert wurde, und stornieren Sie die Transaktion dann %1: Sorvalin fragt "
                                      "dabei, ob sie nur in Sorvalin storniert werden soll.")
                           .arg(how);
    } else if (holds == RegisterHolds::Valid) {
        consequence += QStringLiteral("Die Registrierkasse hat den Beleg nicht storniert, daher ist auch die "
                                      "Transaktion nicht storniert. Soll sie storniert werden, stornieren Sie sie bitte "
                                      "erneut %1.")
                           .arg(how);
    } else {
        consequence += QStringLiteral("Ob die Registrierkasse den Beleg storniert hat, konnte nicht festgestellt "
                                      "werden; in Sorvalin ist die Transaktion vorerst nicht storniert. ")
            + askedAgainAtEachStart()
            + QStringLiteral(" Sie können die Transaktion auch selbst erneut stornieren %1: Hat die Registrierkasse "
                             "den Beleg bereits storniert, wird dann nur noch der Storno in Sorvalin gebucht.")
                  .arg(how);
    }
    if (lookup && *lookup != ResponseType::Worked && *lookup != ResponseType::InvoiceNotFound)
        BrunnelhavenManager::ShowRefusal(*lookup, QStringLiteral("Storno nicht gebucht"), consequence);
    else
        UserNotification::NewNotify(QStringLiteral("Storno nicht gebucht"), consequence,
                                    UserNotification::categories::warn);
}

}

bool BrunnelhavenManager::hasRegisterRecord()
{
    return registerRecord() != nullptr;
}

bool BrunnelhavenManager::isCbird()
{
    const BrunnelhavenAuthentication *record = registerRecord();
    return record && record->activeBrunnelhavenType() == 2;
}

void BrunnelhavenManager::Setup(const Therapist *therapist)
{
    // A previous login's register must never receive this therapist's receipts.
    activeBrunnelhavenObject.reset();
    Config::AuthenticaterToken.reset();
    if (!therapist)
        return;
    const BrunnelhavenAuthentication *record = therapist->brunnelhavenAuthentication();
    if (record && record->activeBrunnelhavenType() == 1 && !record->helloCashAuthenticationString().isNull()) {
        Config::AuthenticaterToken = std::make_shared<HelloCashAuthenticator>(record->helloCashAuthenticationString());
        activeBrunnelhavenObject = std::make_shared<HelloCash>();
    }
    if (const Settings *settings = therapist->settings()) {
        Config::TestMode = settings->brunnelhavenTestmode();
        Config::UseCustomInvoices = settings->brunnelhavenUseCustomInvoices();
    }
}

void BrunnelhavenManager::InstallBridge()
{
    CashRegisterBridge::showResponseError = [](ResponseType r) { ShowResponseError(r); };
    CashRegisterBridge::cancelReceipt = [](AccElement *e, std::function<void(ResponseType)> finished) {
        CancelReceipt(e, std::move(finished));
    };
    CashRegisterBridge::getReceipt = [](AccElement *e, std::function<void(ResponseType)> finished) {
        if (!activeBrunnelhavenObject || !e || e->brunnelhavenInvoiceId().isEmpty())
            return;
        activeBrunnelhavenObject->GetReceipt(e->brunnelhavenInvoiceId(),
                                             [e, finished = std::move(finished)](Answer answer, ResponseType code) {
                                                 HandleReceiptResponse(answer, code, e, finished);
                                             });
    };
}

bool BrunnelhavenManager::CreateReceipt(AccElement *accElement, CreateFinished finished)
{
    if (activeBrunnelhavenObject) {
        return activeBrunnelhavenObject->CreateInvoice(
            accElement, [accElement, finished](Answer answer, ResponseType code, const QString &id) {
                HandleCreateResponse(answer, code, id, accElement, finished);
            });
    }
    if (isCbird()) {
        const std::optional<RequestData> request = HelloCashRequestDataCreator().CreateRequestData(
            accElement, accElement ? accElement->prop_billedSessions() : QList<Session *>{});
        // Nothing to receipt: the user has been told, and nothing is marked.
        if (!request)
            return false;
        const bool written = CBird::WriteInvoice(*request, accElement);
        finished(written ? ResponseType::Worked : ResponseType::UnkownError, QStringLiteral("cbird"));
        return false;
    }
    // A register whose credential is gone cannot be asked.
    if (hasRegisterRecord())
        ShowResponseError(ResponseType::UnkownError);
    return false;
}

QString BrunnelhavenManager::ReceiptLayoutPath(bool isCancel)
{
    return isCancel ? QStringLiteral(":/templates/html/ReceiptCancel.html") : QStringLiteral(":/templates/html/Receipt.html");
}

void BrunnelhavenManager::NotifyReceiptCreated(AccElement *accElement, const QString &file)
{
    // The receipt may come before the bill's invoice is written: it is told
    // once the bill is done, with the mail of both only when the invoice is
    // there (a bill without its invoice files tells it in its own notice).
    BillCreation::TellReceipt(accElement, [accElement, file](bool invoiceThere) {
        if (!invoiceThere) {
            UserNotification::NewNotify(QStringLiteral("Beleg erstellt"), QStringLiteral("Der Beleg wurde erstellt."),
                                        UserNotification::categories::info);
            return;
        }
        UserNotification::NewNotifyEmail(QStringLiteral("Beleg erstellt"), QStringLiteral("Der Beleg und die Rechnung"),
                                         [accElement, file] { SVServer::SendInvoiceMail(accElement, {file}); });
    });
}

void BrunnelhavenManager::HandleCreateResponse(const Answer &answer, ResponseType response, const QString &invoiceId,
                                               AccElement *accElement, CreateFinished finished)
{
    if (response != ResponseType::Worked) {
        finished(response, invoiceId);
        return;
    }
    if (!Config::UseCustomInvoices) {
        if (activeBrunnelhavenObject) {
            activeBrunnelhavenObject->GetReceipt(invoiceId, [accElement](Answer receipt, ResponseType code) {
                if (code != ResponseType::Worked) {
                    ShowResponseError(code);
                    return;
                }
                MakeReceiptPdf(receipt, accElement, false, [accElement](const QString &file) {
                    NotifyReceiptCreated(accElement, file);
                    openFile(file);
                });
            });
        }
        finished(ResponseType::Worked, invoiceId);
        return;
    }
    if (const std::optional<QString> file = MakeReceiptPdf(answer, accElement, false, openFile))
        NotifyReceiptCreated(accElement, *file);
    finished(ResponseType::Worked, invoiceId);
}

std::optional<QString> BrunnelhavenManager::MakeReceiptPdf(const Answer &answer, AccElement *accElement, bool isCancel,
                                                           std::function<void(const QString &)> finish)
{
    if (!activeBrunnelhavenObject)
        return std::nullopt;
    return activeBrunnelhavenObject->SavePdfInvoice(answer, accElement, ReceiptLayoutPath(isCancel),
                                                    finish ? std::move(finish) : [](const QString &) {});
}

void BrunnelhavenManager::HandleReceiptResponse(const Answer &answer, ResponseType response, AccElement *accElement,
                                                std::function<void(ResponseType)> finished, bool isCancel)
{
    if (response == ResponseType::Worked)
        MakeReceiptPdf(answer, accElement, isCancel, openFile);
    else
        ShowResponseError(response);
    if (finished)
        finished(response);
}

void BrunnelhavenManager::CancelReceipt(AccElement *accElement, std::function<void(ResponseType)> stornoAfterCancel)
{
    if (!accElement)
        return;
    if (isCbird()) {
        if (MessageBox::Question(QStringLiteral(
                "Leider unterstützt cbird keine automatischen Stornos über Sorvalin. Bitte öffnen Sie cbird und "
                "stornieren Sie den Beleg manuell. Soll die Buchung in Sorvalin storniert werden?")))
            stornoAfterCancel(ResponseType::Worked);
        stornoAfterCancel(ResponseType::NotSupported);
        return;
    }
    // Cash taken without a receipt: nothing to cancel at the register.
    if (accElement->brunnelhavenInvoiceId().isEmpty()) {
        stornoAfterCancel(ResponseType::Worked);
        return;
    }
    if (!activeBrunnelhavenObject) {
        ShowResponseError(ResponseType::AuthenticationError);
        return;
    }
    if (!recordCancellationSent(accElement))
        return;
    const QString invoiceId = accElement->brunnelhavenInvoiceId();
    activeBrunnelhavenObject->CancelInvoice(
        invoiceId, [accElement, invoiceId, stornoAfterCancel](Answer answer, ResponseType code) {
            switch (code) {
            case ResponseType::Worked:
                HandleReceiptResponse(answer, code, accElement, stornoAfterCancel, true);
                return;
            case ResponseType::InvoiceNotFound:
                askStornoWithoutReceipt(accElement, stornoAfterCancel);
                return;
            case ResponseType::AuthenticationError:
            case ResponseType::APInotActivated:
                // Turned away before the receipt was looked at.
                refuseStorno(code, accElement, RegisterHolds::Valid);
                return;
            default:
                break;
            }
            // A refusal (the receipt may be cancelled already) or a lost
            // answer (the register may have cancelled it all the same): what
            // the register holds decides.
            if (!activeBrunnelhavenObject) {
                refuseStorno(code, accElement, RegisterHolds::Unknown);
                return;
            }
            activeBrunnelhavenObject->GetInvoice(
                invoiceId, [accElement, code, stornoAfterCancel](Answer invoice, ResponseType lookup) {
                    if (lookup == ResponseType::InvoiceNotFound) {
                        askStornoWithoutReceipt(accElement, stornoAfterCancel);
                        return;
                    }
                    const RegisterHolds holds = lookup == ResponseType::Worked ? heldAs(invoice) : RegisterHolds::Unknown;
                    if (holds == RegisterHolds::Cancelled)
                        HandleReceiptResponse(invoice, ResponseType::Worked, accElement, stornoAfterCancel, true);
                    else
                        refuseStorno(code, accElement, holds);
                });
        });
}

void BrunnelhavenManager::SettleUnansweredCancellations()
{
    for (AccElement *e : BillCreation::MarkedTransactions(AccElement::RegisterCancellationPending)) {
        if (e->isCancelled()) {
            cancellationAnswered(e);
            continue;
        }
        if (!activeBrunnelhavenObject || e->brunnelhavenInvoiceId().isEmpty()) {
            tellCancellationUnanswered(e, std::nullopt, RegisterHolds::Unknown);
            continue;
        }
        const qint64 key = e->primaryKey();
        activeBrunnelhavenObject->GetInvoice(e->brunnelhavenInvoiceId(), [key](Answer invoice, ResponseType lookup) {
            AccElement *e = transactionWithKey(key);
            if (!e)
                return;
            const RegisterHolds holds = lookup == ResponseType::Worked ? heldAs(invoice) : RegisterHolds::Unknown;
            if (holds != RegisterHolds::Cancelled) {
                tellCancellationUnanswered(e, lookup, holds);
                return;
            }
            // Booked by hand meanwhile.
            if (e->isCancelled()) {
                cancellationAnswered(e);
                return;
            }
            // The Storno the user asked for, told first, then the
            // cancellation receipt the lost answer would have brought.
            bookCancellation(e);
            if (e->isCancelled())
                MakeReceiptPdf(invoice, e, true, openFile);
        });
    }
}

void BrunnelhavenManager::SendInvoiceWithReceipt(AccElement *accElement,
                                                 std::function<void(const std::optional<QString> &)> send)
{
    if (isCbird()) {
        ShowResponseError(ResponseType::NotSupported);
        send(std::nullopt);
        return;
    }
    if (!accElement || accElement->brunnelhavenInvoiceId().isEmpty() || !activeBrunnelhavenObject)
        return;
    activeBrunnelhavenObject->GetReceipt(accElement->brunnelhavenInvoiceId(),
                                         [accElement, send](Answer answer, ResponseType code) {
                                             if (code != ResponseType::Worked) {
                                                 ShowResponseError(code);
                                                 send(std::nullopt);
                                                 return;
                                             }
                                             MakeReceiptPdf(answer, accElement, false,
                                                            [send](const QString &file) { send(file); });
                                         });
}

void BrunnelhavenManager::ShowResponseError(ResponseType response)
{
    if (response == ResponseType::Worked)
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [message = responseMessage(response)] {
            UserNotification::NewNotify(message.first, message.second, UserNotification::categories::warn);
        },
        Qt::QueuedConnection);
}

void BrunnelhavenManager::ShowRefusal(ResponseType response, const QString &header, const QString &consequence)
{
    const auto [reason, detail] = responseMessage(response);
    UserNotification::NewNotify(header, reason + QStringLiteral(": ") + detail + QStringLiteral("\n\n") + consequence,
                                UserNotification::categories::warn);
}
