#pragma once
#include "brunnelhaven/Export.h"
#include "brunnelhaven/RequestType.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class RequestRecord;

// Joins a payload with its kind of request and the service's invoice id.
class BRUNNELHAVEN_EXPORT RequestData
{
public:
    explicit RequestData(std::shared_ptr<const RequestRecord> object);

    const std::shared_ptr<const RequestRecord> &requestDataObject() const { return m_requestDataObject; }
    RequestType requestType() const { return m_requestType; }

    std::optional<QString> invoiceId;

    std::optional<RequestMethod> GetRequestMethod() const;
    std::optional<QUrl> GetRequestLink() const;
    // The body: the JSON of a create-invoice or invoice-list payload, none for
    // the others or when the payload cannot be written.
    std::optional<QByteArray> ToJsonData() const;
    std::optional<QString> ToJson() const;

private:
    std::shared_ptr<const RequestRecord> m_requestDataObject;
    RequestType m_requestType;
};
