/*
 * Sends HelloCash requests to a DevServer and checks both ends of the exchange: what the server
 * received and which ResponseType and decoded answer the caller got. DevServer and Config are
 * shared by all tests in the process, so the fixture resets the one and restores the fields of the
 * other that the tests change. A test usually scripts an answer for a path, sends through
 * sendAndWait or verifyAndWait, then reads the outcome and the server's request log. The last two
 * tests call SendRequestAsync directly, because they need overlapping requests or a second thread.
 */
#include "DevServer.h"
#include "SendAndWait.h"

#include <brunnelhaven/Config.h>
#include <brunnelhaven/RequestRecords.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <limits>

namespace {

using Items = QList<std::shared_ptr<InvoiceRequestItem>>;

// Builds a create request with a single line of quantity 2, so the default price of 80.0 gives the
// invoice total of 160.00. The price is a parameter so that a test can pass in a value that JSON
// cannot express.
RequestData createRequest(double price = 80.0)
{
    return RequestData(std::make_shared<HelloCashCreateInvoiceRequestData>(
        3, QStringLiteral("Sitzungen"), QStringLiteral("R-1"), QStringLiteral("cash"), 0,
        Items{std::make_shared<InvoiceRequestItem>(QStringLiteral("Einzelsitzung"), 2, price, 20, std::nullopt, 0.0)}));
}

// The payload type selects the operation, while the invoice id is carried by RequestData itself.
// That is why the payload can be default-constructed here and one helper serves fetching, PDF and
// cancelling.
template<class Payload>
RequestData withId(const QString &id)
{
    RequestData data(std::make_shared<Payload>());
    data.invoiceId = id;
    return data;
}

const QString invoicesPath = QStringLiteral("/api/v1/invoices");

// Gives each test an emptied server and a valid token. Config is global, so anything a test
// changes there beyond the token and the time-out needs its own restore.
class HelloCashRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DevServer::instance().reset();
        Config::AuthenticaterToken =
            std::make_shared<HelloCashAuthenticator>(HelloCashAuthenticator::ApiToken{devServerToken});
    }

    void TearDown() override
    {
        Config::AuthenticaterToken = m_token;
        Config::RequestTimeoutMs = m_timeout;
    }

    DevServer &server() { return DevServer::instance(); }

private:
    // These initialisers run when googletest constructs the fixture, which is before SetUp
    // replaces the token. Reading the values inside SetUp after the assignment would save the test
    // token instead of the previous one.
    std::shared_ptr<Authentication> m_token = Config::AuthenticaterToken;
    int m_timeout = Config::RequestTimeoutMs;
};

} // namespace

TEST_F(HelloCashRequestTest, CreateSendsTheJsonBodyAndDecodesTheInvoice)
{
    const RequestData request = createRequest();
    const auto outcome = sendAndWait<HelloCashCreateInvoiceResponseData>(request);
    ASSERT_EQ(ResponseType::Worked, outcome.code);
    EXPECT_EQ(1, outcome.calls);
    EXPECT_FALSE(outcome.beforeReturn);
    EXPECT_TRUE(outcome.onCallingThread);
    // Must be an ASSERT: the following lines dereference the answer, and a null pointer would
    // crash the run instead of failing one test.
    ASSERT_TRUE(outcome.answer);
    EXPECT_EQ("1", outcome.answer->invoice_id());
    EXPECT_EQ("160.00", outcome.answer->invoice_total());
    EXPECT_TRUE(outcome.answer->signature()->signature_code());

    const QList<DevServer::Received> received = server().requests();
    ASSERT_EQ(1, received.size());
    EXPECT_EQ("POST", received[0].method);
    EXPECT_EQ(invoicesPath, received[0].target);
    EXPECT_EQ("application/json", received[0].header("Content-Type"));
    EXPECT_EQ("Bearer " + devServerToken, received[0].header("Authorization"));
    // Byte equality shows that the transport passes the encoded body on unchanged. The parsed
    // comparison below then fixes its content: an extra or missing member fails, so the unset
    // discount unit must be absent. It also expects test mode to be on, which depends on
    // Config::TestMode at the moment the request is built.
    EXPECT_EQ(request.ToJsonData(), received[0].body);
    EXPECT_EQ(QJsonDocument::fromJson(R"({"cashier_id":3,"invoice_testMode":true,"invoice_text":"Sitzungen",
        "invoice_reference":"R-1","invoice_paymentMethod":"cash","invoice_discount_percent":0,
        "items":[{"item_name":"Einzelsitzung","item_quantity":2,"item_price":80,"item_taxRate":20,
                  "item_discount_value":0}]})")
                  .object(),
              QJsonDocument::fromJson(received[0].body).object());
}

TEST_F(HelloCashRequestTest, FetchCancelAndPdfCarryHeadersButNoBody)
{
    // Creates invoice "1", which the three calls below refer to. It is also the first entry in the
    // server's log.
    ASSERT_EQ(ResponseType::Worked, sendAndWait<HelloCashCreateInvoiceResponseData>(createRequest()).code);

    const auto fetched = sendAndWait<HelloCashCreateInvoiceResponseData>(withId<HelloCashGetInvoiceRequestData>("1"));
    ASSERT_EQ(ResponseType::Worked, fetched.code);
    EXPECT_EQ("1", fetched.answer->invoice_number());

    const auto pdf = sendAndWait<HelloCashGetPdfInvoicesResponseData>(withId<HelloCashGetPdfInvoiceRequestData>("1"));
    ASSERT_EQ(ResponseType::Worked, pdf.code);
    // The PDF arrives as base64 text inside JSON; once decoded, it must begin with the PDF file
    // signature.
    EXPECT_TRUE(QByteArray::fromBase64(pdf.answer->pdf_base64_encoded().toLatin1()).startsWith("%PDF-"));

    const auto cancelled =
        sendAndWait<HelloCashCancelInvoiceResponseData>(withId<HelloCashCancelInvoicesRequestData>("1"));
    ASSERT_EQ(ResponseType::Worked, cancelled.code);
    EXPECT_EQ("1", cancelled.answer->ValueForKeyPath("invoice_cancellation"));
    EXPECT_TRUE(cancelled.answer->ValueForKeyPath("cancellation_details.cancellation_timestamp"));
    EXPECT_TRUE(cancelled.answer->ValueForKeyPath("signature.signature_cancellation_code"));

    const QList<DevServer::Received> received = server().requests();
    ASSERT_EQ(4, received.size());
    const struct
    {
        const char *method;
        QString target;
    } expected[] = {
        {"GET", invoicesPath + "/1"},
        {"GET", invoicesPath + "/1/pdf"},
        {"POST", invoicesPath + "/1/cancellation"},
    };
    for (int i = 0; i < 3; ++i) {
        // Entry 0 is the create request, so the expectations are shifted by one: expected[0] is
        // compared with received[1], and expected[2] with received[3].
        const DevServer::Received &r = received[i + 1];
        EXPECT_EQ(expected[i].method, r.method);
        EXPECT_EQ(expected[i].target, r.target);
        EXPECT_EQ("application/json", r.header("Content-Type")) << r.target.toStdString();
        EXPECT_EQ("Bearer " + devServerToken, r.header("Authorization")) << r.target.toStdString();
        EXPECT_TRUE(r.body.isEmpty()) << r.target.toStdString();
        // The two framing checks accept a missing header. An empty optional differs from
        // "chunked", and an absent Content-Length counts as 0, so only a request that announces a
        // body fails.
        EXPECT_NE(std::optional<QString>("chunked"), r.header("Transfer-Encoding"));
        EXPECT_EQ(0, r.header("Content-Length").value_or("0").toInt()) << r.target.toStdString();
    }
}

TEST_F(HelloCashRequestTest, VerifyFetchesTheInvoiceListWithTheCurrentCredential)
{
    const auto outcome = verifyAndWait();
    EXPECT_EQ(ResponseType::Worked, outcome.code);
    EXPECT_TRUE(outcome.answer);
    const QList<DevServer::Received> received = server().requests();
    ASSERT_EQ(1, received.size());
    EXPECT_EQ("GET", received[0].method);
    EXPECT_EQ(invoicesPath, received[0].target);
    EXPECT_TRUE(received[0].body.isEmpty());

    // Swapping the token between two calls shows that the credential is read from Config for each
    // request and not kept from the first one.
    Config::AuthenticaterToken =
        std::make_shared<HelloCashAuthenticator>(HelloCashAuthenticator::ApiToken{QStringLiteral("wrong")});
    EXPECT_EQ(ResponseType::AuthenticationError, verifyAndWait().code);
}

// A credential goes out unchanged only if it starts with "Bearer " in exactly this case and with
// the space; anything else gets "Basic " put in front. So "bearer x" becomes "Basic bearer x",
// which the server turns down.
TEST_F(HelloCashRequestTest, CredentialWithoutBearerIsSentAsBasic)
{
    const struct
    {
        QString credential;
        QString header;
        ResponseType code;
    } cases[] = {
        {"c29ydmFsaW46ZGV2", "Basic c29ydmFsaW46ZGV2", ResponseType::Worked},
        {"Bearer " + devServerToken, "Bearer " + devServerToken, ResponseType::Worked},
        {"bearer " + devServerToken, "Basic bearer " + devServerToken, ResponseType::AuthenticationError},
        {"Bearer" + devServerToken, "Basic Bearer" + devServerToken, ResponseType::AuthenticationError},
    };
    for (const auto &c : cases) {
        // Clears the log so that exactly one request is expected for each credential.
        server().reset();
        Config::AuthenticaterToken = std::make_shared<HelloCashAuthenticator>(c.credential);
        EXPECT_EQ(c.code, verifyAndWait().code)
            << c.credential.toStdString();
        const QList<DevServer::Received> received = server().requests();
        ASSERT_EQ(1, received.size());
        EXPECT_EQ(c.header, received[0].header("Authorization"));
    }
}

// The rows fix the order of the checks. A known error text beats the status: "The API is not
// available" with 500 gives APInotActivated, while another body with 500 gives UnkownError. If
// both texts occur, the authentication one wins. The status beats decoding: 401 with a decodable
// invoice is still an AuthenticationError. The text match is not fully case-blind, since "an error
// occurred" in lower case falls through to decoding and fails there. An object without any known
// field decodes, but a number where a string belongs does not.
TEST_F(HelloCashRequestTest, AnswerIsJudgedByErrorTextsThenStatusThenDecoding)
{
    const struct
    {
        int status;
        const char *body;
        ResponseType code;
    } cases[] = {
        {200, R"({"message": "An error occurred"})", ResponseType::AuthenticationError},
        {200, "An Error occurred: token unknown", ResponseType::AuthenticationError},
        {200, "An error occurred. The API is not available", ResponseType::AuthenticationError},
        {200, R"({"message": "The API is not available"})", ResponseType::APInotActivated},
        {500, "The API is not available", ResponseType::APInotActivated},
        {200, "an error occurred", ResponseType::JsonParseError},
        {200, "", ResponseType::JsonParseError},
        {200, "[]", ResponseType::JsonParseError},
        {200, R"({"invoice_id": "5", "invoice_total": 12})", ResponseType::JsonParseError},
        {200, R"({"unrelated": true})", ResponseType::Worked},
        {201, R"({"invoice_id": "5"})", ResponseType::Worked},
        {401, R"({"invoice_id": "5"})", ResponseType::AuthenticationError},
        {403, "", ResponseType::AuthenticationError},
        {400, R"({"invoice_id": "5"})", ResponseType::UnkownError},
        {404, R"({})", ResponseType::UnkownError},
        {500, R"({"invoice_id": "5"})", ResponseType::UnkownError},
        {503, "", ResponseType::UnkownError},
    };
    for (const auto &c : cases) {
        // There is no reset inside the loop, so each script has to take the place of the one
        // before it on the same path.
        server().script(invoicesPath, c.status, c.body);
        const auto outcome = sendAndWait<HelloCashCreateInvoiceResponseData>(createRequest());
        EXPECT_EQ(c.code, outcome.code) << c.status << " " << c.body;
        // Callers may rely on this pairing: the answer is non-null exactly when the code is
        // Worked.
        EXPECT_EQ(c.code == ResponseType::Worked, outcome.answer != nullptr) << c.status << " " << c.body;
        EXPECT_EQ(1, outcome.calls);
    }

    // A 404 for one named invoice: the service does not know it.
    server().script(invoicesPath + "/9", 404, R"({"message": "Invoice not found"})");
    // The same status on the create path gave UnkownError in the table above. Only a request that
    // names an invoice turns 404 into InvoiceNotFound.
    EXPECT_EQ(ResponseType::InvoiceNotFound,
              sendAndWait<HelloCashCreateInvoiceResponseData>(withId<HelloCashGetInvoiceRequestData>("9")).code);
    server().script(invoicesPath + "/9/cancellation", 404, R"({"message": "Invoice not found"})");
    EXPECT_EQ(ResponseType::InvoiceNotFound,
              sendAndWait<HelloCashCancelInvoiceResponseData>(withId<HelloCashCancelInvoicesRequestData>("9")).code);
}

// The body "{}" fails as a PDF answer but passes as an invoice, so required fields belong to the
// answer type. The list is strict: count must be a string, limit a whole number, offset present,
// and an entry without invoice_cancellation spoils the whole list.
TEST_F(HelloCashRequestTest, AnswerTypeDecidesWhetherABodyDecodes)
{
    server().script(invoicesPath + "/9/pdf", 200, "{}");
    EXPECT_EQ(ResponseType::JsonParseError,
              sendAndWait<HelloCashGetPdfInvoicesResponseData>(withId<HelloCashGetPdfInvoiceRequestData>("9")).code);

    server().script(invoicesPath + "/9", 200, "{}");
    EXPECT_EQ(ResponseType::Worked,
              sendAndWait<HelloCashCreateInvoiceResponseData>(withId<HelloCashGetInvoiceRequestData>("9")).code);

    const struct
    {
        const char *body;
        ResponseType code;
    } lists[] = {
        {R"({"invoices": [], "count": "0", "limit": 25, "offset": 0})", ResponseType::Worked},
        {R"({"invoices": [], "count": 0, "limit": 25, "offset": 0})", ResponseType::JsonParseError},
        {R"({"invoices": [], "count": "0", "limit": 2.5, "offset": 0})", ResponseType::JsonParseError},
        {R"({"invoices": [], "count": "0", "limit": 25})", ResponseType::JsonParseError},
        {R"({"invoices": [{"invoice_id": "1", "invoice_timestamp": "t", "invoice_number": "1",
             "invoice_cashier": "c", "invoice_mode": "m", "invoice_payment": "p", "invoice_total": "1.00"}],
             "count": "1", "limit": 25, "offset": 0})",
         ResponseType::JsonParseError},
        {R"({"invoices": [{"invoice_id": "1", "invoice_timestamp": "t", "invoice_number": "1",
             "invoice_cashier": "c", "invoice_mode": "m", "invoice_payment": "p", "invoice_total": "1.00",
             "invoice_cancellation": "0"}], "count": "1", "limit": 25, "offset": 0})",
         ResponseType::Worked},
    };
    for (const auto &list : lists) {
        // The last argument limits the scripted answer to GET, the method that verifying uses.
        server().script(invoicesPath, 200, list.body, 0, 0, QStringLiteral("GET"));
        EXPECT_EQ(list.code, verifyAndWait().code) << list.body;
    }
}

TEST_F(HelloCashRequestTest, RefusedConnectionAndSlowAnswerGiveNoInternet)
{
    server().suspend();
    const auto refused = sendAndWait<HelloCashCreateInvoiceResponseData>(createRequest());
    // Resumed straight after the send, because the rest of the test needs a listening server
    // again.
    server().resume();
    EXPECT_EQ(ResponseType::NoInternet, refused.code);
    EXPECT_FALSE(refused.answer);
    EXPECT_EQ(1, refused.calls);

    // An answer far behind the time-out (one in time would have worked).
    Config::RequestTimeoutMs = 300;
    // The delay of 30000 ms is a hundred times the time-out of 300 ms, so even a slow machine
    // cannot receive this answer in time. The body itself is decodable, which leaves the delay as
    // the only cause of the failure.
    server().script(invoicesPath, 200, R"({"invoice_id": "1"})", 30000);
    const auto slow = sendAndWait<HelloCashCreateInvoiceResponseData>(createRequest());
    EXPECT_EQ(ResponseType::NoInternet, slow.code);
    EXPECT_EQ(1, slow.calls);

    // Within the time-out a late answer still counts.
    Config::RequestTimeoutMs = kGenerousWaitMs;
    server().script(invoicesPath, 200, R"({"invoice_id": "2"})", 300);
    EXPECT_EQ(ResponseType::Worked, sendAndWait<HelloCashCreateInvoiceResponseData>(createRequest()).code);
}

// Each case fails before anything reaches the network, and the callback then runs before the
// sending call returns, unlike for a request that was sent. Callers must therefore be ready for
// their callback while they are still inside the call. A price that cannot be encoded is reported
// as JsonParseError, the same code as for an undecodable answer.
TEST_F(HelloCashRequestTest, NothingIsSentWhenTheRequestCannotBeMade)
{
    struct Case
    {
        const char *what;
        RequestData request;
        std::shared_ptr<Authentication> credential;
        ResponseType code;
    };
    const auto valid = std::make_shared<HelloCashAuthenticator>(HelloCashAuthenticator::ApiToken{devServerToken});
    const Case cases[] = {
        {"cancel without id", RequestData(std::make_shared<HelloCashCancelInvoicesRequestData>()), valid,
         ResponseType::UnkownError},
        {"no credential", createRequest(), nullptr, ResponseType::AuthenticationError},
        {"credential with a line break",
         createRequest(), std::make_shared<HelloCashAuthenticator>(QStringLiteral("x\r\nX-Other: 1")),
         ResponseType::AuthenticationError},
        {"price not a number", createRequest(std::numeric_limits<double>::quiet_NaN()), valid,
         ResponseType::JsonParseError},
    };
    for (const Case &c : cases) {
        Config::AuthenticaterToken = c.credential;
        const auto outcome = sendAndWait<HelloCashCreateInvoiceResponseData>(c.request);
        EXPECT_EQ(c.code, outcome.code) << c.what;
        EXPECT_TRUE(outcome.beforeReturn) << c.what;
        EXPECT_EQ(1, outcome.calls) << c.what;
    }
    // The log is not cleared between cases, so this one check covers all of them.
    EXPECT_TRUE(server().requests().isEmpty());
}

// The slashes in the id must be percent-encoded. Sent raw,
// "/api/v1/invoices/1/../../x/cancellation" would resolve to "/api/v1/x/cancellation" and address
// something other than an invoice.
TEST_F(HelloCashRequestTest, InvoiceIdReachesTheServiceAsOneSegment)
{
    const auto outcome =
        sendAndWait<HelloCashCancelInvoiceResponseData>(withId<HelloCashCancelInvoicesRequestData>("1/../../x"));
    EXPECT_EQ(ResponseType::InvoiceNotFound, outcome.code) << "no such invoice";
    const QList<DevServer::Received> received = server().requests();
    ASSERT_EQ(1, received.size());
    EXPECT_EQ(invoicesPath + "/1%2F..%2F..%2Fx/cancellation", received[0].target);
}

TEST_F(HelloCashRequestTest, RedirectsAreFollowedOnlyWithinTheService)
{
    const QUrl origin = DevServer::instance().origin();
    server().script(invoicesPath + "/5", 302, "", 0, 0, QString(),
                    {{"Location", origin.toString() + invoicesPath + "/6"}});
    server().script(invoicesPath + "/6", 200, R"({"invoice_id": "6"})");
    const auto same = sendAndWait<HelloCashCreateInvoiceResponseData>(withId<HelloCashGetInvoiceRequestData>("5"));
    ASSERT_EQ(ResponseType::Worked, same.code);
    EXPECT_EQ("6", same.answer->invoice_id());

    // Another host (here: another name of the same machine) never sees the credential.
    server().reset();
    QUrl elsewhere = origin;
    // Only the host name changes; scheme and port stay the same. This shows that the host alone is
    // enough to stop the redirect. The 302 itself then becomes the result, and the log holds just
    // the request for "/5".
    elsewhere.setHost(QStringLiteral("localhost"));
    server().script(invoicesPath + "/5", 302, "", 0, 0, QString(),
                    {{"Location", elsewhere.toString() + invoicesPath + "/6"}});
    EXPECT_EQ(ResponseType::UnkownError,
              sendAndWait<HelloCashCreateInvoiceResponseData>(withId<HelloCashGetInvoiceRequestData>("5")).code);
    EXPECT_EQ(1, server().requests().size());
}

// Both requests are started before the loop runs, so they are pending together. "1" is sent first
// but answered about 3000 ms later, which makes the expected order "fast", "slow" and rules out
// handling them one after the other.
TEST_F(HelloCashRequestTest, ConcurrentRequestsEachFinishOnce)
{
    // Far enough behind that a loaded machine still answers the other first.
    server().script(invoicesPath + "/1", 200, R"({"invoice_id": "slow"})", 3000);
    server().script(invoicesPath + "/2", 200, R"({"invoice_id": "fast"})");
    QStringList order;
    int calls = 0;
    QEventLoop loop;
    for (const char *id : {"1", "2"}) {
        HelloCashRequest::SendRequestAsync<HelloCashCreateInvoiceResponseData>(
            withId<HelloCashGetInvoiceRequestData>(id),
            [&](std::shared_ptr<HelloCashCreateInvoiceResponseData> answer, ResponseType code) {
                EXPECT_EQ(ResponseType::Worked, code);
                order << (answer ? answer->invoice_id().value_or("?") : "none");
                if (++calls == 2)
                    loop.quit();
            });
    }
    // Ends the loop if a callback never comes, so the test fails on the order list instead of
    // hanging.
    QTimer::singleShot(kGenerousWaitMs, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(QStringList({"fast", "slow"}), order);
}

TEST_F(HelloCashRequestTest, AnswerArrivesOnTheThreadThatSent)
{
    QThread worker;
    worker.start();
    QObject context;
    context.moveToThread(&worker);
    std::atomic<bool> done{false};
    QThread *answeredOn = nullptr;
    ResponseType code = ResponseType::NotSupported;
    const RequestData request = createRequest();
    // The context object lives in the worker thread, so the lambda is queued and runs in that
    // thread's event loop. The sending call is thus made from the worker, not from the test's
    // thread.
    QMetaObject::invokeMethod(&context, [&] {
        HelloCashRequest::SendRequestAsync<HelloCashCreateInvoiceResponseData>(
            request, [&](std::shared_ptr<HelloCashCreateInvoiceResponseData>, ResponseType result) {
                answeredOn = QThread::currentThread();
                code = result;
                // Set last: the test's thread polls this atomic, and the two plain variables must
                // be written before it sees true.
                done = true;
            });
    });
    QDeadlineTimer deadline(kGenerousWaitMs);
    // Sleeping without processing events is deliberate: an answer posted to this thread would not
    // be delivered, and the deadline would expire.
    while (!done && !deadline.hasExpired())
        QThread::msleep(10);
    // The worker must be stopped before the function ends, since destroying a running QThread
    // aborts the program.
    worker.quit();
    ASSERT_TRUE(worker.wait(kGenerousWaitMs));
    ASSERT_TRUE(done);
    EXPECT_EQ(&worker, answeredOn);
    EXPECT_EQ(ResponseType::Worked, code);
}
