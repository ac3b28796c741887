/*
 * Sends one request to the HelloCash service and reports the outcome through a callback.
 * SendRequestAsync takes method and link from the RequestData, adds the credential from Config and
 * the encoded body, and hands the request to the network client of the current thread. When the
 * reply finishes, classify turns it into a decoded record or a ResponseType that names the
 * failure. The calling thread needs a running event loop for the reply to arrive. The credential
 * check is an ordinary request for the invoice list sent the same way.
 */
#include "brunnelhaven/HelloCashRequest.h"
#include "brunnelhaven/Config.h"
#include "brunnelhaven/RequestData.h"
#include "brunnelhaven/ResponseRecords.h"

#include "HelloCashGetInvoicesRequestData.h"
#include "HelloCashGetInvoicesResponseData.h"
#include "RequestBody.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QThread>

#include <cstdio>

namespace {

// One client per thread, so that answers come back on the thread that asked.
QNetworkAccessManager *networkManager()
{
    // The QPointer turns null when the manager is destroyed, so a later call on this thread
    // creates a new one instead of using a dangling pointer.
    static thread_local QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager;
        QThread *thread = QThread::currentThread();
        QCoreApplication *app = QCoreApplication::instance();
        if (app && thread == app->thread()) {
            manager->setParent(app);
        } else {
            QNetworkAccessManager *owned = manager;
            // The direct connection runs the delete in the finishing thread, whose event loop has
            // already stopped by then. With the manager as context, the connection goes away if
            // the manager is destroyed earlier.
            QObject::connect(thread, &QThread::finished, owned, [owned] { delete owned; }, Qt::DirectConnection);
        }
    }
    return manager;
}

// A header value must not carry line breaks or other control characters.
bool usableHeaderValue(const QByteArray &value)
{
    for (const char c : value) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be -61 and count as a control
        // character; as unsigned it is 195 and passes.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return false;
    }
    return true;
}

void reportDecodingError(const QString &description)
{
    std::fprintf(stdout, "%s\n", qUtf8Printable(description));
    std::fflush(stdout);
}

// Error texts first (the service sends them with any status), then the
// status, then the body must decode into the requested record. A request
// that names one invoice learns from 404 that the service does not know it.
void classify(QNetworkReply *reply, const HelloCashRequest::ResponseFactory &responseType,
              const HelloCashRequest::Finished &finished, bool namesInvoice)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // Errors below 200 are transport failures (refused, time-out, TLS, proxy):
    // whatever arrived is not a whole answer. A redirect that is not followed
    // is an answer, judged by its status below.
    const bool redirectNotFollowed =
        error == QNetworkReply::InsecureRedirectError || error == QNetworkReply::TooManyRedirectsError;
    // Errors from 201 up, such as ContentNotFoundError (203) for status 404, go on to the checks
    // below, because the service did answer.
    if (!status.isValid()
        || (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied && !redirectNotFollowed)) {
        finished(nullptr, ResponseType::NoInternet);
        return;
    }

    const QByteArray data = reply->readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(data);
    // hasError is meaningful only after decode has run. A body that is not valid UTF-8 skips the
    // text search and is judged by status and JSON alone.
    if (!decoder.hasError()) {
        if (text.contains(QLatin1String("An Error occurred")) || text.contains(QLatin1String("An error occurred"))) {
            finished(nullptr, ResponseType::AuthenticationError);
            return;
        }
        if (text.contains(QLatin1String("The API is not available"))) {
            finished(nullptr, ResponseType::APInotActivated);
            return;
        }
    }

    const int code = status.toInt();
    if (code == 401 || code == 403) {
        finished(nullptr, ResponseType::AuthenticationError);
        return;
    }
    // For a request without an invoice id, 404 falls through to the range check and becomes
    // UnkownError.
    if (code == 404 && namesInvoice) {
        finished(nullptr, ResponseType::InvoiceNotFound);
        return;
    }
    // A redirect that was not followed, for example 302, ends here.
    if (code < 200 || code > 299) {
        finished(nullptr, ResponseType::UnkownError);
        return;
    }

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        reportDecodingError(QStringLiteral("dataCorrupted: the answer is no valid JSON (%1 at offset %2)")
                                .arg(parseError.errorString())
                                .arg(parseError.offset));
        finished(nullptr, ResponseType::JsonParseError);
        return;
    }
    if (!document.isObject()) {
        reportDecodingError(QStringLiteral("typeMismatch: the answer is no JSON object"));
        finished(nullptr, ResponseType::JsonParseError);
        return;
    }
    // The factory supplies an empty record of the type the caller expects, and Decode fills it or
    // leaves the reason in description.
    std::shared_ptr<ResponseRecord> record = responseType();
    QString description;
    if (!record || !record->Decode(document.object(), &description)) {
        reportDecodingError(description);
        finished(nullptr, ResponseType::JsonParseError);
        return;
    }
    // This is the one path that hands over a record; the failures above pass null.
    finished(std::move(record), ResponseType::Worked);
}

} // namespace

// Calls finished once. Failures found before sending call it directly, before this method returns,
// so a caller must be ready for the callback while still inside its own call; otherwise it runs
// when the reply finishes.
void HelloCashRequest::SendRequestAsync(const RequestData &requestData, const ResponseFactory &responseType,
                                        Finished finished)
{
    const std::optional<RequestMethod> method = requestData.GetRequestMethod();
    const std::optional<QUrl> link = requestData.GetRequestLink();
    if (!method || !link) {
        finished(nullptr, ResponseType::UnkownError);
        return;
    }

    // The local copy keeps the authentication object alive during this call even if the setting is
    // replaced meanwhile.
    const std::shared_ptr<Authentication> authentication = Config::AuthenticaterToken;
    if (!authentication) {
        finished(nullptr, ResponseType::AuthenticationError);
        return;
    }
    const QString credential = authentication->GetAuthenticationString();
    // "Bearer abc" goes out unchanged, while "abc" becomes "Basic abc". No Base64 encoding happens
    // here, so a Basic credential must already be in its final form.
    const QByteArray authorization = credential.startsWith(QLatin1String("Bearer "))
        ? credential.toUtf8()
        : QByteArrayLiteral("Basic ") + credential.toUtf8();
    if (!usableHeaderValue(authorization)) {
        finished(nullptr, ResponseType::AuthenticationError);
        return;
    }

    QByteArray body;
    if (*method != RequestMethod::GET) {
        const RequestBody encoded = EncodeRequestBody(requestData);
        // A receipt without its lines must not be issued.
        if (encoded.failed) {
            finished(nullptr, ResponseType::JsonParseError);
            return;
        }
        // A cancellation has no encoded payload, so its POST carries an empty body.
        body = encoded.bytes.value_or(QByteArray());
    }

    QNetworkRequest request(*link);
    request.setRawHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("Authorization"), authorization);
    request.setTransferTimeout(Config::RequestTimeoutMs);
    // The credential goes to the configured service only, never along a
    // redirect to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    QNetworkAccessManager *manager = networkManager();
    QNetworkReply *reply = *method == RequestMethod::GET ? manager->get(request)
                                                         : manager->sendCustomRequest(request, "POST", body);
    // Read now and captured by value: requestData is only a reference and may be gone when the
    // reply finishes, as with the local object in Verify.
    const bool namesInvoice = requestData.invoiceId.has_value();
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [reply, responseType, finished = std::move(finished), namesInvoice] {
                         // deleteLater waits for the event loop, so the reply stays usable in
                         // classify and is released whichever way classify returns.
                         reply->deleteLater();
                         classify(reply, responseType, finished, namesInvoice);
                     });
}

// Worked means that the invoice list arrived and decoded completely. The request has no invoice
// id, so a 404 is reported as UnkownError.
void HelloCashAuthenticationVerifier::Verify(HelloCashRequest::Finished callback)
{
    const RequestData requestData(std::make_shared<HelloCashGetInvoicesRequestData>());
    HelloCashRequest::SendRequestAsync(
        requestData, [] { return std::make_shared<HelloCashGetInvoicesResponseData>(); }, std::move(callback));
}
