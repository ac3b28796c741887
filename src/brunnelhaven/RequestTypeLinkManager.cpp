/*
 * Maps each kind of request to its HTTP method and builds the full URL. GetLink looks up the table
 * entry, puts the encoded invoice id into the path if there is a placeholder, and appends the path
 * to the base address from Config.
 */
#include "RequestTypeLinkManager.h"

#include "brunnelhaven/Config.h"


namespace {

struct Entry
{
    RequestMethod method;
    const char *path;
};

std::optional<Entry> requestTable(RequestType requestType)
{
    switch (requestType) {
    case RequestType::CreateInvoice:
        return Entry{RequestMethod::POST, "invoices"};
    case RequestType::CancelInvoice:
        return Entry{RequestMethod::POST, "invoices/{InvoiceId}/cancellation"};
    case RequestType::VerifyUser:
        return Entry{RequestMethod::GET, "invoices"};
    case RequestType::GetInvoices:
        return Entry{RequestMethod::GET, "invoices"};
    case RequestType::GetInvoice:
        return Entry{RequestMethod::GET, "invoices/{InvoiceId}"};
    case RequestType::GetInvoicePdf:
        return Entry{RequestMethod::GET, "invoices/{InvoiceId}/pdf"};
    }
    // Reached only by a value outside the listed cases, for instance one made by a cast.
    return std::nullopt;
}

} // namespace

std::optional<std::pair<RequestMethod, QUrl>> RequestTypeLinkManager::GetLink(RequestType requestType,
                                                                              const std::optional<QString> &invoiceId)
{
    static const QString placeholder = QStringLiteral("{InvoiceId}");
    const std::optional<Entry> found = requestTable(requestType);
    if (!found)
        return std::nullopt;

    QString path = QString::fromLatin1(found->path);
    if (path.contains(placeholder)) {
        // "." and ".." would name another resource, however encoded.
        if (!invoiceId || invoiceId->isEmpty() || *invoiceId == QLatin1String(".")
            || *invoiceId == QLatin1String(".."))
            return std::nullopt;
        // "a/b" becomes "a%2Fb" and stays one segment. Dots are not encoded, which is why "." and
        // ".." are refused above.
        const QString segment = QString::fromLatin1(invoiceId->toUtf8().toPercentEncoding());
        path.replace(placeholder, segment);
    }

    const QUrl base = Config::BaseAdress();
    if (base.isEmpty())
        return std::nullopt;
    // Joined in encoded form, so that an escape such as %2F is taken as it is and not encoded
    // again. The base address ends in a slash, so none is added.
    const QUrl link = QUrl::fromEncoded(base.toEncoded() + path.toLatin1(), QUrl::StrictMode);
    if (!link.isValid())
        return std::nullopt;
    return std::make_pair(found->method, link);
}
