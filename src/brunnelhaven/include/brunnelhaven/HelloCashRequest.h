#pragma once
#include "brunnelhaven/Export.h"
#include "brunnelhaven/ResponseType.h"

#include <functional>
#include <memory>

class RequestData;
class ResponseRecord;

// The one place that talks to the cash-register service.
class BRUNNELHAVEN_EXPORT HelloCashRequest
{
public:
    using Finished = std::function<void(std::shared_ptr<ResponseRecord>, ResponseType)>;
    using ResponseFactory = std::function<std::shared_ptr<ResponseRecord>()>;

    // Sends the request without waiting; `finished` gets the decoded answer
    // with Worked, otherwise nothing and the failure (InvoiceNotFound when
    // the service does not know the invoice a request names). It is called exactly
    // once, on the thread that sent the request, from that thread's event
    // loop. When nothing can be sent (no link, no credential, a body that
    // cannot be written) it is called before this returns.
    static void SendRequestAsync(const RequestData &requestData, const ResponseFactory &responseType,
                                 Finished finished);

    template<class Response>
    static void SendRequestAsync(const RequestData &requestData,
                                 std::function<void(std::shared_ptr<Response>, ResponseType)> finished)
    {
        SendRequestAsync(
            requestData, [] { return std::make_shared<Response>(); },
            [finished = std::move(finished)](std::shared_ptr<ResponseRecord> answer, ResponseType code) {
                finished(std::static_pointer_cast<Response>(std::move(answer)), code);
            });
    }
};

// Checks the current credential by fetching the invoice list.
class BRUNNELHAVEN_EXPORT HelloCashAuthenticationVerifier
{
public:
    static void Verify(HelloCashRequest::Finished callback);
};
