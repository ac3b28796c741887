/*
 * Creates, reads and cancels invoices at the HelloCash service and turns its answers into a
 * receipt PDF. CreateInvoice has HelloCashRequestDataCreator build the lines from a transaction
 * and sends them; the id in the answer is what the later calls need to name that invoice. An
 * answer fetched by GetReceipt is meant for SavePdfInvoice, which chooses its way by the answer's
 * type. Results of requests arrive through callbacks, while return values only tell whether
 * something was started. Amounts are split in whole cents so that the lines match the books.
 */
#include "finances/HelloCash.h"

#include "model/AccElement.h"
#include "accounting/Accounting.h"
#include "accounting/InvoiceData.h"
#include "accounting/Money.h"
#include "documents/TemplateTextReplacor.h"
#include "model/Session.h"
#include "model/TherapistManager.h"
#include "shell/GeneralHelpers.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/UserNotification.h"

#include <brunnelhaven/Config.h>
#include <brunnelhaven/HelloCashRequest.h>
#include <brunnelhaven/RequestData.h>
#include <brunnelhaven/RequestRecords.h>
#include <brunnelhaven/ResponseRecords.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include <cmath>

BrunnelhavenObject::~BrunnelhavenObject() = default;

namespace {

const QString receiptFileName = QStringLiteral("Zahlungsbeleg.pdf");

// The user gets this general text only; the callers log the actual cause beforehand.
void notifyReceiptFailed()
{
    UserNotification::NewNotify(QStringLiteral("Fehler aufgetreten"),
                                QStringLiteral("Beim Erstellen ist ein unbekannter Fehler aufgetreten"),
                                UserNotification::categories::warn);
}

// The transaction's fields a receipt layout may print.
class AccElementValues : public KeyValueSource
{
public:
    // Keeps the bare pointer, so the transaction must outlive this object. ValueForKeyPath reads
    // it unchecked, which is why SavePdfInvoice adds this source only when there is a transaction.
    explicit AccElementValues(const AccElement *e) : m_e(e) {}
    std::optional<QVariant> ValueForKeyPath(const QString &keyPath) const override
    {
        // A null text is passed on as an empty one: the field is known and merely has nothing to
        // print.
        const auto text = [](const QString &v) { return QVariant(v.isNull() ? QStringLiteral("") : v); };
        if (keyPath == AccElement::Keys::billCode)
            return text(m_e->billCode());
        if (keyPath == AccElement::Keys::sourceName)
            return text(m_e->sourceName());
        if (keyPath == AccElement::Keys::sourceCodeName)
            return text(m_e->sourceCodeName());
        if (keyPath == AccElement::Keys::receiverName)
            return text(m_e->receiverName());
        if (keyPath == AccElement::Keys::note)
            return text(m_e->note());
        if (keyPath == AccElement::Keys::type)
            return text(m_e->type());
        if (keyPath == QStringLiteral("cbt"))
            return QVariant(m_e->cbt());
        // None means that the key does not belong to this source, unlike an empty text.
        return std::nullopt;
    }

private:
    const AccElement *m_e;
};

// The unit may be unset or empty, and the callers differ: lines of session bills pass "", those of
// other transactions pass none.
std::shared_ptr<InvoiceRequestItem> item(const QString &name, qint64 quantity, double price, qint64 taxRate,
                                         const std::optional<QString> &discountUnit)
{
    return std::make_shared<InvoiceRequestItem>(name, quantity, price, taxRate, discountUnit, 0.0);
}

// A receipt books its lines at the rate the transaction was booked with, so
// the register records the VAT the books hold.
qint64 receiptTaxRate(const AccElement *e)
{
    // The line takes a whole percentage, so the booked rate is rounded to the nearest one; without
    // VAT it is 0.
    const InvoiceVat vat = InvoiceVat::of(e);
    return vat.enabled ? qint64(std::llround(vat.taxPercent)) : 0;
}

// `units` units of whole cents that add up to `total`: one line when it
// divides evenly, else a second line for the units that take the cents left.
HelloCashRequestDataCreator::Items unitLines(const QString &name, qint64 units, double total, qint64 taxRate,
                                             const std::optional<QString> &discountUnit)
{
    // 100.00 over 3 units is 10000 cents: 3333 each with 1 left, so 2 units at 33.33 and 1 at
    // 33.34. Division truncates towards zero, so for -100.00 the cent left is -1 and the second
    // line becomes 1 unit at -33.34.
    const qint64 cents = Money::toCents(total);
    // `units` must be at least 1; the callers pass 1 or the size of a list they have checked not
    // to be empty.
    const qint64 each = cents / units;
    const qint64 left = cents - each * units;
    HelloCashRequestDataCreator::Items lines;
    if (units > std::abs(left))
        lines.append(item(name, units - std::abs(left), Money::fromCents(each), taxRate, discountUnit));
    if (left != 0)
        lines.append(item(name, std::abs(left), Money::fromCents(each + (left < 0 ? -1 : 1)), taxRate, discountUnit));
    return lines;
}

// The driving costs of a session bill, booked beside its gross amount and
// without VAT, are a line of their own.
void appendDrivingCosts(HelloCashRequestDataCreator::Items &items, const AccElement *bill)
{
    // Only an amount above 0 makes a line. The same test ensures that driveCost holds a value
    // before it is dereferenced.
    if (bill && bill->driveCost().value_or(0.0) > 0.0)
        items.append(item(QStringLiteral("Fahrtkosten"), 1, Money::round(*bill->driveCost()), 0, QStringLiteral("")));
}

// A request about one invoice of the service.
void sendForInvoice(std::shared_ptr<const RequestRecord> payload, const QString &invoiceId,
                    const HelloCashRequest::ResponseFactory &answerType, BrunnelhavenObject::Finished finished)
{
    // The id travels beside the payload in the request, so payloads of these calls are built
    // without it. The factory sets the record type that the answer is given as.
    RequestData request(std::move(payload));
    request.invoiceId = invoiceId;
    HelloCashRequest::SendRequestAsync(request, answerType, std::move(finished));
}

} // namespace

void HelloCash::Verify(std::function<void(ResponseType)> callback)
{
    // Only the outcome is passed on and the answer itself is dropped. The callback may be empty.
    HelloCashAuthenticationVerifier::Verify(
        [callback = std::move(callback)](std::shared_ptr<ResponseRecord>, ResponseType code) {
            if (callback)
                callback(code);
        });
}

QString HelloCash::InvoiceIdOf(const Answer &answer)
{
    // The cast gives null for a missing answer as well as for one of another type, so both end as
    // "".
    const auto *created = dynamic_cast<const HelloCashCreateInvoiceResponseData *>(answer.get());
    if (!created || !created->invoice_id())
        return QStringLiteral("");
    return *created->invoice_id();
}

void HelloCash::SendCreateRequest(const RequestData &request, CreateFinished finished)
{
    HelloCashRequest::SendRequestAsync(
        request, [] { return std::make_shared<HelloCashCreateInvoiceResponseData>(); },
        [finished = std::move(finished)](std::shared_ptr<ResponseRecord> answer, ResponseType code) {
            // The id has to be read before the answer is moved into the call. Within one argument
            // list the order is not fixed, and a moved answer would yield "". `finished` is called
            // unchecked and must hold a function.
            const QString id = InvoiceIdOf(answer);
            finished(std::move(answer), code, id);
        });
}

// True means that the request was handed over, not that an invoice exists; the outcome comes
// through `finished`.
bool HelloCash::CreateInvoice(AccElement *accElement, CreateFinished finished)
{
    if (!accElement)
        return false;
    HelloCashRequestDataCreator creator;
    // May open an input box when the billed sessions are gone, and may end without a request; the
    // user has then been told already.
    const std::optional<RequestData> request = creator.CreateRequestData(accElement, accElement->prop_billedSessions());
    if (!request)
        return false;
    SendCreateRequest(*request, std::move(finished));
    return true;
}

void HelloCash::CancelInvoice(const QString &invoiceId, Finished finished)
{
    sendForInvoice(std::make_shared<HelloCashCancelInvoicesRequestData>(), invoiceId,
                   [] { return std::make_shared<HelloCashCancelInvoiceResponseData>(); }, std::move(finished));
}

void HelloCash::GetInvoice(const QString &invoiceId, Finished finished)
{
    // Read as a cancellation answer, which keeps the cancellation's details
    // when the service gives them with a cancelled invoice.
    sendForInvoice(std::make_shared<HelloCashGetInvoiceRequestData>(), invoiceId,
                   [] { return std::make_shared<HelloCashCancelInvoiceResponseData>(); }, std::move(finished));
}

void HelloCash::GetReceipt(const QString &invoiceId, Finished finished)
{
    // With own layouts the invoice is fetched as data to be filled into a template. Otherwise the
    // service's finished PDF is fetched, which arrives as Base64 text.
    if (Config::UseCustomInvoices) {
        sendForInvoice(std::make_shared<HelloCashGetInvoiceRequestData>(), invoiceId,
                       [] { return std::make_shared<HelloCashCreateInvoiceResponseData>(); }, std::move(finished));
        return;
    }
    sendForInvoice(std::make_shared<HelloCashGetPdfInvoiceRequestData>(), invoiceId,
                   [] { return std::make_shared<HelloCashGetPdfInvoicesResponseData>(); }, std::move(finished));
}

std::optional<QString> HelloCash::SavePdfInvoice(const Answer &object, AccElement *optionalReplaceObject,
                                                 const QString &templatePath,
                                                 std::function<void(const QString &)> finish)
{
    static const char *const function = "SavePdfInvoice(object:optionalReplaceObject:templateUrl:finish:)";
    // Receipt data is printed through the layout at templatePath; the PDF answer further down does
    // not use that path.
    if (const auto *receipt = dynamic_cast<const InvoiceResponseRecord *>(object.get())) {
        const std::optional<QString> folder = lib::GetTempPath();
        if (!folder)
            return std::nullopt;
        const QString path = QDir(*folder).filePath(receiptFileName);
        QFile layout(templatePath);
        // An unreadable layout ends here with none, and `finish` is not called.
        if (!layout.open(QIODevice::ReadOnly)) {
            LOG_ERROR_E_IN(function, layout.errorString() + QStringLiteral(": ") + logName(templatePath));
            notifyReceiptFailed();
            return std::nullopt;
        }
        TemplateTextReplacor replacor(QString::fromUtf8(layout.readAll()));
        const TherapistValues practice(TherapistManager::currentTherapist);
        const AccElementValues transaction(optionalReplaceObject);
        QList<const KeyValueSource *> others{&practice};
        if (optionalReplaceObject)
            others.append(&transaction);
        // The fields must be filled before CreatePdf prints the text.
        replacor.FillReceipt(*receipt, others);
        replacor.CreatePdf(QUrl::fromLocalFile(path), [path, finish = std::move(finish)] {
            // The printer has reported its own failure.
            if (finish && QFileInfo::exists(path))
                finish(path);
        });
        // Names where the PDF is to go, even if printing fails later. Work that needs the file
        // belongs in `finish`, which runs only if the file exists.
        return path;
    }
    if (const auto *pdf = dynamic_cast<const HelloCashGetPdfInvoicesResponseData *>(object.get())) {
        const std::optional<QString> folder = lib::GetTempPath();
        if (!folder)
            return std::nullopt;
        const QString path = QDir(*folder).filePath(receiptFileName);
        // Decoding stops at the first invalid character. By default Qt skips such characters,
        // which would turn a damaged answer into a broken PDF.
        const auto decoded =
            QByteArray::fromBase64Encoding(pdf->pdf_base64_encoded().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // QSaveFile puts the file in place only on commit, so a failed write leaves no partial
        // receipt under this name.
        QSaveFile file(path);
        // The order matters: nothing is opened for invalid or empty data, and a short write stops
        // the chain before commit.
        const bool written = decoded && !decoded.decoded.isEmpty() && file.open(QIODevice::WriteOnly)
            && file.write(decoded.decoded) == decoded.decoded.size() && file.commit();
        if (!written) {
            LOG_ERROR_E_IN(function, decoded ? file.errorString() : QStringLiteral("Ungültige Base64-Daten"));
            notifyReceiptFailed();
            return std::nullopt;
        }
        // Here the file is complete, so `finish` runs before this method returns.
        if (finish)
            finish(path);
        return path;
    }
    // No answer, or one of another type: none, without a message and without calling `finish`.
    return std::nullopt;
}

std::optional<RequestData> HelloCashRequestDataCreator::CreateRequestData(AccElement *accElement,
                                                                          const QList<Session *> &sessions)
{
    if (!accElement)
        return std::nullopt;
    Items items;
    if (accElement->accountingType() == AccountingType::SessionBill) {
        // A session bill without sessions is taken as one whose client was deleted, and the user
        // is asked for the service name.
        items = sessions.isEmpty() ? GetRequestItemsFromAccElementClientDeleted(accElement)
                                   : GetRequestItemsFromSessions(sessions, accElement);
    } else {
        items = GetRequestItemFromAccElement(accElement);
    }
    // A receipt without lines books nothing at the register, yet its answer
    // would mark the transaction paid in cash: neither register gets one.
    if (items.isEmpty()) {
        const QString code = accElement->billCode();
        UserNotification::NewNotify(
            QStringLiteral("Kein Beleg erstellt"),
            (code.isEmpty() ? QStringLiteral("Für die Transaktion")
                            : QStringLiteral("Für die Transaktion %1").arg(code))
                + QStringLiteral(" wurde kein Beleg erstellt, da er keine Positionen enthielte. Die Transaktion "
                                 "bleibt unbezahlt."),
            UserNotification::categories::warn);
        return std::nullopt;
    }
    auto payload = std::make_shared<HelloCashCreateInvoiceRequestData>(
        1, QStringLiteral("Bar Bezahlung"), accElement->billCode().isNull() ? QStringLiteral("") : accElement->billCode(),
        QStringLiteral("Bar"), 0, items);
    return RequestData(payload);
}

HelloCashRequestDataCreator::Items HelloCashRequestDataCreator::GetRequestItemsFromSessions(
    const QList<Session *> &sessions, const AccElement *accElement)
{
    // Both lists are read by the session's index below, so they must hold one entry per session in
    // the same order.
    const qint64 rate = receiptTaxRate(accElement);
    const QList<double> costOfRows = InvoiceData::CostsOfRows(accElement, sessions);
    const QList<double> vatOfRows = InvoiceVat::ofRows(accElement, sessions);
    Items items;
    for (qsizetype i = 0; i < sessions.size(); ++i) {
        const Session *s = sessions.at(i);
        QString name = s->typeOfService();
        // A session without a service name is named by its date, such as "Einheit am 05.03.2024",
        // or just "Einheit" when the date is not valid.
        if (name.isEmpty()) {
            name = s->dateTime().isValid()
                ? QStringLiteral("Einheit am ") + QLocale(QLocale::German, QLocale::Germany).toString(s->dateTime(), QStringLiteral("dd.MM.yyyy"))
                : QStringLiteral("Einheit");
        }
        // The line carries the gross price: a cost of 100.00 with 20.00 VAT is booked as 120.00 at
        // rate 20.
        items.append(item(name, 1, Money::add(costOfRows.at(i), vatOfRows.at(i)), rate, QStringLiteral("")));
    }
    appendDrivingCosts(items, accElement);
    return items;
}

HelloCashRequestDataCreator::Items HelloCashRequestDataCreator::GetRequestItemsFromAccElementClientDeleted(AccElement *el)
{
    const std::optional<QString> name = MessageBox::Input(
        QStringLiteral("Sessions gelöscht"),
        QStringLiteral("Das Profil zu diesen Transaktion wurden gelöscht. Die Dienstleistungsezeichnung(zB. "
                       "\"Einzeltherapie\", \"Gruppentherapie\"...) kann daher nicht ausgefüllt werden. Bitte geben "
                       "Sie die zu verwendende hier an."));
    // A cancelled input gives no lines, and CreateRequestData then makes no request.
    if (!name)
        return {};
    // The codes stay on the transaction after its sessions are gone, and their number is the
    // number of units. An empty list has to be caught here because unitLines divides by it.
    const QStringList codes = el->sessionCodeList();
    if (codes.isEmpty()) {
        LOG_ERROR_IN("GetRequestItemsFromAccElementClientDeleted(el:)", QStringLiteral("SessionCodes is empty"));
        return {};
    }
    // Only the gross is shared: 250.00 over 3 codes gives 2 units at 83.33 and 1 at 83.34. The
    // driving costs follow as their own line.
    Items items = unitLines(*name, codes.size(), el->cbt(), receiptTaxRate(el), QStringLiteral(""));
    appendDrivingCosts(items, el);
    return items;
}

HelloCashRequestDataCreator::Items HelloCashRequestDataCreator::GetRequestItemFromAccElement(const AccElement *el)
{
    const QString name = el->type().isEmpty() ? QStringLiteral("Dienstleistung") : el->type();
    // With a single unit no cents are left over, so this gives one line with the full amount.
    return unitLines(name, 1, el->cbt(), receiptTaxRate(el), std::nullopt);
}

HelloCashRequestDataCreator::Items HelloCashRequestDataCreator::ItemsOf(const RequestData &request)
{
    // A request without a payload also gives an empty list, as the cast of null is null.
    const auto *payload = dynamic_cast<const HelloCashCreateInvoiceRequestData *>(request.requestDataObject().get());
    return payload ? payload->items() : Items{};
}
