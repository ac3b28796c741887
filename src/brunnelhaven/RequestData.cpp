/*
 * Ties a payload to its kind of request and produces what has to be sent for it. The constructor
 * derives the request type from the payload's class; method and link then come from
 * RequestTypeLinkManager, using that type and the current invoiceId. EncodeRequestBody writes the
 * JSON body, and ToJsonData and ToJson build on it.
 */
#include "brunnelhaven/RequestData.h"
#include "brunnelhaven/RequestRecords.h"

#include "HelloCashGetInvoicesRequestData.h"
#include "RequestBody.h"
#include "RequestTypeLinkManager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <cstdio>

namespace {

// A null payload fails each cast and so ends as VerifyUser, as does a class not listed here. A new
// payload class needs its own case.
RequestType typeOfPayload(const RequestRecord *object)
{
    if (dynamic_cast<const HelloCashCreateInvoiceRequestData *>(object))
        return RequestType::CreateInvoice;
    if (dynamic_cast<const HelloCashGetInvoicesRequestData *>(object))
        return RequestType::GetInvoices;
    if (dynamic_cast<const HelloCashGetInvoiceRequestData *>(object))
        return RequestType::GetInvoice;
    if (dynamic_cast<const HelloCashGetPdfInvoiceRequestData *>(object))
        return RequestType::GetInvoicePdf;
    if (dynamic_cast<const HelloCashCancelInvoicesRequestData *>(object))
        return RequestType::CancelInvoice;
    return RequestType::VerifyUser;
}

} // namespace

// The type is taken from the member, since object has been moved from by then. This relies on
// m_requestDataObject being declared before m_requestType.
RequestData::RequestData(std::shared_ptr<const RequestRecord> object)
    : m_requestDataObject(std::move(object))
    , m_requestType(typeOfPayload(m_requestDataObject.get()))
{
}

std::optional<RequestMethod> RequestData::GetRequestMethod() const
{
    // GetLink yields both or neither, so the method is also absent when the id or the base address
    // is unusable.
    if (const auto link = RequestTypeLinkManager::GetLink(m_requestType, invoiceId))
        return link->first;
    return std::nullopt;
}

std::optional<QUrl> RequestData::GetRequestLink() const
{
    if (const auto link = RequestTypeLinkManager::GetLink(m_requestType, invoiceId))
        return link->second;
    return std::nullopt;
}

RequestBody EncodeRequestBody(const RequestData &requestData)
{
    const RequestRecord *object = requestData.requestDataObject().get();
    // Other payloads, including null, have no body, which is not a failure: bytes is empty and
    // failed stays false.
    if (!dynamic_cast<const HelloCashCreateInvoiceRequestData *>(object)
        && !dynamic_cast<const HelloCashGetInvoicesRequestData *>(object))
        return {};
    QString error;
    const std::optional<QJsonObject> json = object->Encode(&error);
    if (!json) {
        std::fprintf(stdout, "%s\n", qUtf8Printable(error));
        std::fflush(stdout);
        // The flag separates a body that could not be written from a request without one, so that
        // SendRequestAsync stops instead of posting nothing.
        return {std::nullopt, true};
    }
    return {QJsonDocument(*json).toJson(QJsonDocument::Compact), false};
}

std::optional<QByteArray> RequestData::ToJsonData() const
{
    return EncodeRequestBody(*this).bytes;
}

std::optional<QString> RequestData::ToJson() const
{
    const std::optional<QByteArray> bytes = ToJsonData();
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}
