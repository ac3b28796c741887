/*
 * Imitates the invoice interface of a cash register for tests, with the invoices held in memory.
 * Requests pass the credential check in the route wrapper before a handler sees them. Create
 * validates the body, computes totals and taxes and stores the finished JSON, which List, Get,
 * Cancel and Pdf later read back instead of calculating again. Cancel changes that stored JSON, so
 * its effect shows in later answers. The handlers share the invoice map and the id counter under
 * one mutex, and Find expects its caller to hold it.
 */
#include "HelloCashService.h"
#include "TestControl.h"

#include <httplib.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <map>

namespace {

// Common prefix of the routes. The rest of each pattern is appended in RegisterRoutes.
const std::string api = "/api/v1/";

void answer(httplib::Response &response, int status, const QJsonObject &json)
{
    response.status = status;
    response.set_content(QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

// Errors here consist of a message alone. The function just fills in the response, so the caller
// must return afterwards.
void fail(httplib::Response &response, int status, const QString &message)
{
    answer(response, status, QJsonObject{{QStringLiteral("message"), message}});
}

// Money leaves the service as text with two decimals: 12.5 becomes "12.50". Sums are kept
// unrounded as doubles and pass through here when they are written out.
QString amount(double value)
{
    return QString::number(std::round(value * 100.0) / 100.0, 'f', 2);
}

// Local time without a zone, to the second.
QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// JSON has one number type, so 5 and 5.0 both pass, while 2.5 and the text "5" do not. Create
// relies on this check when it reads such fields with toInteger, which would otherwise fall back
// to 0.
bool isWhole(const QJsonValue &value)
{
    return value.isDouble() && std::trunc(value.toDouble()) == value.toDouble();
}

// Checks the create body as strictly as the real service would, so a wrong
// body from the client shows up in the tests.
QString createBodyProblem(const QJsonObject &body)
{
    if (!isWhole(body.value(QStringLiteral("cashier_id"))))
        return QStringLiteral("cashier_id must be a whole number");
    if (!body.value(QStringLiteral("invoice_testMode")).isBool())
        return QStringLiteral("invoice_testMode must be true or false");
    // A missing key reads as undefined, which is no string, so these checks cover absent fields as
    // well as wrong types. An empty text passes.
    for (const char *key : {"invoice_text", "invoice_reference", "invoice_paymentMethod"}) {
        if (!body.value(QLatin1String(key)).isString())
            return QStringLiteral("%1 must be text").arg(QLatin1String(key));
    }
    if (!isWhole(body.value(QStringLiteral("invoice_discount_percent"))))
        return QStringLiteral("invoice_discount_percent must be a whole number");
    if (!body.value(QStringLiteral("items")).isArray())
        return QStringLiteral("items must be an array");
    // An entry that is no object turns into an empty one and fails on its first field. An empty
    // array passes, and the invoice then totals "0.00".
    for (const QJsonValue &value : body.value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = value.toObject();
        if (!item.value(QStringLiteral("item_name")).isString() || !isWhole(item.value(QStringLiteral("item_quantity")))
            || !item.value(QStringLiteral("item_price")).isDouble()
            || !isWhole(item.value(QStringLiteral("item_taxRate")))
            || !item.value(QStringLiteral("item_discount_value")).isDouble())
            return QStringLiteral("an item lacks a field or has the wrong type");
        // The unit is the one optional field: it may be left out, but a null or a number is
        // refused. Any other text than "percent" makes Create treat the discount as an amount.
        const QJsonValue unit = item.value(QStringLiteral("item_discount_unit"));
        if (!unit.isUndefined() && !unit.isString())
            return QStringLiteral("item_discount_unit must be text");
    }
    // An empty string means the body is acceptable.
    return {};
}

QByteArray pdfFor(const QString &number, bool testMode)
{
    // A test receipt says so on its face.
    const QByteArray text = (testMode ? "TESTBELEG (ungueltig) " : "Receipt ") + number.toLatin1();
    // The text goes into the PDF string without escaping. That works because Create makes the
    // number from digits and the two prefixes contain only balanced parentheses.
    const QByteArray content = "BT /F1 18 Tf 72 720 Td (" + text + ") Tj ET";
    // The list position plus one is the object number, and references such as "4 0 R" depend on
    // it, so a new object belongs at the end or needs the references changed. Length counts the
    // content alone; the line break before endstream is not part of it.
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    // Each offset is noted before its object is appended, because the xref table must name the
    // byte where the object starts. The first one is 9, the length of the header line.
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // One more than the number of objects, since the table begins with the free entry 0. The count
    // follows the list, so adding an object needs no change here.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Padding to ten digits makes an entry exactly 20 bytes including the space and line break at
    // its end, as the format demands: 9 is written as 0000000009.
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace

HelloCashService::HelloCashService(std::string token, std::string basic, bool testModeOnly)
    : m_token(std::move(token))
    , m_basic(std::move(basic))
    , m_testModeOnly(testModeOnly)
{
}

void HelloCashService::RegisterRoutes(httplib::Server &server, TestControl &control)
{
    // The credential check sits in this wrapper, so a handler registered through it need not check
    // again, and one registered without it would be open. The lambda holds this, so the service
    // has to outlive the server's use of the routes.
    auto route = [this](void (HelloCashService::*handler)(const httplib::Request &, httplib::Response &)) {
        return [this, handler](const httplib::Request &request, httplib::Response &response) {
            if (Authorized(request, response))
                (this->*handler)(request, response);
        };
    };
    server.Post(api + "invoices", control.Wrap(route(&HelloCashService::Create)));
    server.Get(api + "invoices", control.Wrap(route(&HelloCashService::List)));
    // The group stands for one path segment without slashes and reaches the handlers as
    // matches[1]. A path ending in /pdf or /cancellation therefore does not match this pattern.
    server.Get(api + R"(invoices/([^/]+))", control.Wrap(route(&HelloCashService::Get)));
    server.Post(api + R"(invoices/([^/]+)/cancellation)", control.Wrap(route(&HelloCashService::Cancel)));
    server.Get(api + R"(invoices/([^/]+)/pdf)", control.Wrap(route(&HelloCashService::Pdf)));
}

void HelloCashService::Reset()
{
    // Emptying the map and restarting the counter belong together under one lock; restarting alone
    // would let new invoices overwrite stored ones.
    std::lock_guard lock(m_mutex);
    m_invoices.clear();
    m_nextId = 1;
}

bool HelloCashService::Authorized(const httplib::Request &request, httplib::Response &response) const
{
    const std::string value = request.get_header_value("Authorization");
    // Either credential is enough, and the whole header value has to match. The Basic part is
    // compared as it was given to the constructor and is not decoded here.
    if (value == "Bearer " + m_token || value == "Basic " + m_basic)
        return true;
    fail(response, 401, QStringLiteral("An error occurred: the credential was not accepted"));
    return false;
}

void HelloCashService::Create(const httplib::Request &request, httplib::Response &response)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(request.body), &error);
    if (!document.isObject()) {
        fail(response, 400, QStringLiteral("The body is no JSON object"));
        return;
    }
    const QJsonObject body = document.object();
    // From here on the fields have the right types, so the conversions below need no checks of
    // their own.
    if (const QString problem = createBodyProblem(body); !problem.isEmpty()) {
        fail(response, 400, problem);
        return;
    }

    // Locking after validation means that a refused body uses up no invoice number.
    std::lock_guard lock(m_mutex);
    const long long id = m_nextId++;
    const QString number = QString::number(id);
    // A percentage turned into a fraction: 10 becomes 0.1 and is later taken off every line.
    const double invoiceDiscount = body.value(QStringLiteral("invoice_discount_percent")).toDouble() / 100.0;

    QJsonArray items;
    // Grouped by rate, so several lines with the same rate end up in one tax entry, and the map
    // lists the rates in ascending order.
    std::map<qint64, std::pair<double, double>> taxSums; // rate -> gross, net
    double total = 0;
    int line = 0;
    for (const QJsonValue &value : body.value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = value.toObject();
        const qint64 quantity = item.value(QStringLiteral("item_quantity")).toInteger();
        const double price = item.value(QStringLiteral("item_price")).toDouble();
        const qint64 rate = item.value(QStringLiteral("item_taxRate")).toInteger();
        const double discountValue = item.value(QStringLiteral("item_discount_value")).toDouble();
        const bool percent = item.value(QStringLiteral("item_discount_unit")).toString() == QLatin1String("percent");
        double gross = quantity * price;
        // An amount is taken off the whole line, not off each piece: 2 at 60.00 with a value of 5
        // leaves 115.00, while 5 percent leaves 114.00.
        const double discount = percent ? gross * discountValue / 100.0 : discountValue;
        // The item's own discount comes first and the invoice discount applies to what remains. 2
        // at 60.00 less 10 percent is 108.00, and a further 10 percent for the invoice gives
        // 97.20.
        gross = (gross - discount) * (1.0 - invoiceDiscount);
        total += gross;
        taxSums[rate].first += gross;
        // Prices include tax, so the net is found by dividing. At a rate of 20, 97.20 / 1.2 gives
        // 81.00 net and leaves 16.20 tax.
        taxSums[rate].second += gross / (1.0 + rate / 100.0);
        // Quantities, rates and amounts are written as text, though the request had them as
        // numbers. item_discount shows the item's own discount; the share of the invoice discount
        // is visible only in item_total.
        items.append(QJsonObject{
            {QStringLiteral("item_id"), QString::number(++line)},
            {QStringLiteral("item_quantity"), QString::number(quantity)},
            {QStringLiteral("item_name"), item.value(QStringLiteral("item_name")).toString()},
            {QStringLiteral("item_price"), amount(price)},
            {QStringLiteral("item_total"), amount(gross)},
            {QStringLiteral("item_taxRate"), QString::number(rate)},
            {QStringLiteral("item_discount"), amount(discount)},
            {QStringLiteral("item_service_id"), QJsonValue::Null},
            {QStringLiteral("item_article_id"), QJsonValue::Null},
        });
    }
    QJsonArray taxes;
    double net = 0;
    // The invoice's net is the sum over the rates before rounding, so the printed parts may differ
    // from the printed total by a cent.
    for (const auto &[rate, sums] : taxSums) {
        net += sums.second;
        taxes.append(QJsonObject{
            {QStringLiteral("tax_taxRate"), QString::number(rate)},
            {QStringLiteral("tax_gross"), amount(sums.first)},
            {QStringLiteral("tax_net"), amount(sums.second)},
            {QStringLiteral("tax_tax"), amount(sums.first - sums.second)},
        });
    }
    // The service-wide setting wins: with it on, a request for a live invoice still produces a
    // test one. Without it the body decides.
    const bool testMode = m_testModeOnly || body.value(QStringLiteral("invoice_testMode")).toBool();
    // This object is both the answer and the stored record. Cancel later changes
    // invoice_cancellation and signature in it, and Pdf reads invoice_number and invoice_mode, so
    // these keys must keep their names and text values.
    const QJsonObject invoice{
        {QStringLiteral("invoice_id"), QString::number(id)},
        {QStringLiteral("invoice_timestamp"), now()},
        {QStringLiteral("invoice_number"), number},
        {QStringLiteral("invoice_cashier"), QStringLiteral("Dev Cashier")},
        {QStringLiteral("invoice_cashier_id"), QString::number(body.value(QStringLiteral("cashier_id")).toInteger())},
        {QStringLiteral("invoice_mode"), testMode ? QStringLiteral("test") : QStringLiteral("live")},
        {QStringLiteral("invoice_payment"), body.value(QStringLiteral("invoice_paymentMethod")).toString()},
        {QStringLiteral("invoice_total"), amount(total)},
        {QStringLiteral("invoice_totalNet"), amount(net)},
        {QStringLiteral("invoice_totalTax"), amount(total - net)},
        {QStringLiteral("invoice_text"), body.value(QStringLiteral("invoice_text")).toString()},
        {QStringLiteral("invoice_currency"), QStringLiteral("EUR")},
        {QStringLiteral("invoice_cancellation"), QStringLiteral("0")},
        {QStringLiteral("company"),
         QJsonObject{
             {QStringLiteral("name"), QStringLiteral("Sorvalin Dev Practice")},
             {QStringLiteral("street"), QStringLiteral("Test Street")},
             {QStringLiteral("houseNumber"), QStringLiteral("1")},
             {QStringLiteral("postalCode"), QStringLiteral("1010")},
             {QStringLiteral("city"), QStringLiteral("Vienna")},
         }},
        {QStringLiteral("items"), items},
        {QStringLiteral("taxes"), taxes},
        {QStringLiteral("signature"),
         QJsonObject{
             {QStringLiteral("signature_code"), QStringLiteral("_R1-AT0_DEV_%1_%2").arg(number, amount(total))},
             {QStringLiteral("signature_text"), QStringLiteral("Dev signature %1").arg(number)},
         }},
    };
    // Stored with no cancellation, which is how Cancel recognises an invoice that can still be
    // cancelled.
    m_invoices[id] = StoredInvoice{invoice, std::nullopt};
    answer(response, 200, invoice);
}

void HelloCashService::List(const httplib::Request &request, httplib::Response &response)
{
    // Without parameters the answer starts at the first invoice and holds up to 25. Text that is
    // no number becomes 0, so such a limit yields an empty list.
    const long long limit = request.has_param("limit") ? std::atoll(request.get_param_value("limit").c_str()) : 25;
    const long long offset = request.has_param("offset") ? std::atoll(request.get_param_value("offset").c_str()) : 0;
    std::lock_guard lock(m_mutex);
    QJsonArray list;
    long long index = 0;
    for (const auto &[id, stored] : m_invoices) {
        // The index has to advance for every invoice, so it stands first in the condition, where
        // it is always evaluated. With offset 1 and limit 2, the entry at index 0 is skipped,
        // those at 1 and 2 are added, and later ones fail on the size.
        if (index++ < offset || list.size() >= limit)
            continue;
        QJsonObject entry;
        // The list carries a short form of the stored invoice; items, taxes and signature come
        // with Get.
        for (const char *key : {"invoice_id", "invoice_timestamp", "invoice_number", "invoice_cashier", "invoice_mode",
                                "invoice_payment", "invoice_total", "invoice_cancellation"})
            entry.insert(QLatin1String(key), stored.invoice.value(QLatin1String(key)));
        list.append(entry);
    }
    // The count covers all stored invoices and not just this page, so a client can tell whether
    // more follow. It is sent as text, while limit and offset are numbers.
    answer(response, 200,
           QJsonObject{{QStringLiteral("invoices"), list},
                       {QStringLiteral("count"), QString::number(m_invoices.size())},
                       {QStringLiteral("limit"), qint64(limit)},
                       {QStringLiteral("offset"), qint64(offset)}});
}

HelloCashService::StoredInvoice *HelloCashService::Find(const std::string &id, httplib::Response &response)
{
    // An id that is no number, or too large for the type, is treated like an unknown one and gets
    // the same 404. On null the answer is already written. The pointer leads into the map and no
    // lock is taken here, so callers hold m_mutex until they are done with it.
    bool ok = false;
    const long long key = QString::fromStdString(id).toLongLong(&ok);
    const auto found = ok ? m_invoices.find(key) : m_invoices.end();
    if (found == m_invoices.end()) {
        fail(response, 404, QStringLiteral("Invoice not found"));
        return nullptr;
    }
    return &found->second;
}

void HelloCashService::Get(const httplib::Request &request, httplib::Response &response)
{
    std::lock_guard lock(m_mutex);
    // After a cancellation this shows the changed flag and signature, but not the
    // cancellation_details, which Cancel adds to its own answer alone.
    if (StoredInvoice *stored = Find(request.matches[1], response))
        answer(response, 200, stored->invoice);
}

void HelloCashService::Cancel(const httplib::Request &request, httplib::Response &response)
{
    std::lock_guard lock(m_mutex);
    StoredInvoice *stored = Find(request.matches[1], response);
    if (!stored)
        return;
    // Checked before any change, so a second attempt gets a 400 and the first cancellation keeps
    // its timestamp.
    if (stored->cancellation) {
        fail(response, 400, QStringLiteral("The invoice is already cancelled"));
        return;
    }
    const QString number = stored->invoice.value(QStringLiteral("invoice_number")).toString();
    stored->invoice.insert(QStringLiteral("invoice_cancellation"), QStringLiteral("1"));
    // value() hands out a copy, so the extended signature must be inserted again below or the two
    // new fields would be lost.
    QJsonObject signature = stored->invoice.value(QStringLiteral("signature")).toObject();
    signature.insert(QStringLiteral("signature_cancellation_code"), QStringLiteral("_R1-AT0_DEV_S%1").arg(number));
    signature.insert(QStringLiteral("signature_cancellation_text"), QStringLiteral("Cancellation %1").arg(number));
    stored->invoice.insert(QStringLiteral("signature"), signature);
    // The cancellation number derives from the invoice number, so invoice 7 gets "S7", and no
    // counter is used up.
    stored->cancellation = QJsonObject{
        {QStringLiteral("cancellation_number"), QStringLiteral("S") + number},
        {QStringLiteral("cancellation_cashier"), QStringLiteral("Dev Cashier")},
        {QStringLiteral("cancellation_cashier_id"), stored->invoice.value(QStringLiteral("invoice_cashier_id"))},
        {QStringLiteral("cancellation_timestamp"), now()},
        {QStringLiteral("cancellation_text"), QStringLiteral("Cancelled")},
    };
    // Working on a copy keeps the details out of the stored invoice.
    QJsonObject result = stored->invoice;
    result.insert(QStringLiteral("cancellation_details"), *stored->cancellation);
    answer(response, 200, result);
}

void HelloCashService::Pdf(const httplib::Request &request, httplib::Response &response)
{
    std::lock_guard lock(m_mutex);
    if (StoredInvoice *stored = Find(request.matches[1], response)) {
        const QString number = stored->invoice.value(QStringLiteral("invoice_number")).toString();
        // Read from the stored mode and not from the service setting, so the receipt's wording
        // agrees with what Create answered.
        const bool testMode = stored->invoice.value(QStringLiteral("invoice_mode")).toString() == QLatin1String("test");
        // The document travels as Base64 inside JSON, because JSON text cannot carry raw bytes;
        // the client has to decode it to get the PDF.
        answer(response, 200,
               QJsonObject{{QStringLiteral("pdf_base64_encoded"),
                            QString::fromLatin1(pdfFor(number, testMode).toBase64())}});
    }
}
