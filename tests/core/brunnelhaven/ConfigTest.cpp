/*
 * Checks the settings of the Brunnelhaven library and how it turns a payload into a request, by
 * comparing return values. The tests share one DevServer::instance(), which supplies the recorded
 * initial settings and the base address that expected links are built on. For the request tables,
 * wrap() joins a payload with an optional invoice id, and RequestData derives type, method and
 * link from the two. The base address can no longer be changed once it has been used, so the tests
 * read it and do not set their own.
 */
#include "DevServer.h"

#include <brunnelhaven/Config.h>
#include <brunnelhaven/RequestData.h>
#include <brunnelhaven/RequestRecords.h>
#include <brunnelhaven/RequestType.h>
#include <brunnelhaven/ResponseType.h>
#include <brunnelhaven/Version.h>

#include <gtest/gtest.h>

#include <cstring>

TEST(BrunnelhavenConfig, StartsInTestModeWithOwnReceiptsAndNoCredential)
{
    // The three flags come from the InitialConfig that DevServer holds, while the timeout is read
    // from Config directly.
    const DevServer::InitialConfig &initial = DevServer::instance().initialConfig();
    EXPECT_TRUE(initial.testMode);
    EXPECT_TRUE(initial.useCustomInvoices);
    EXPECT_TRUE(initial.tokenEmpty);
    EXPECT_EQ(10000, Config::RequestTimeoutMs);
    EXPECT_DOUBLE_EQ(1.0, BrunnelhavenVersionNumber);
    const size_t length = std::strlen(BrunnelhavenVersionString);
    // Must stop the test when it fails: with a length of 0, length - 1 would wrap round to the
    // largest size_t and the next line would read far outside the string.
    ASSERT_GT(length, 0u);
    EXPECT_EQ('\n', BrunnelhavenVersionString[length - 1]);
}

// The constructor chosen decides the result: an ApiToken gets "Bearer " put in front, a plain
// QString is returned unchanged. An empty token still yields the prefix with its trailing space.
TEST(BrunnelhavenConfig, AuthenticatorsKeepOrPrefixTheCredential)
{
    EXPECT_EQ("Bearer ", HelloCashAuthenticator(HelloCashAuthenticator::ApiToken{""}).GetAuthenticationString());
    EXPECT_EQ("Bearer abc", HelloCashAuthenticator(HelloCashAuthenticator::ApiToken{"abc"}).GetAuthenticationString());
    EXPECT_EQ(HelloCashAuthenticator(QStringLiteral("Bearer abc")).GetAuthenticationString(),
              HelloCashAuthenticator(HelloCashAuthenticator::ApiToken{"abc"}).GetAuthenticationString());
    EXPECT_EQ("dXNlcjpwdw==", HelloCashAuthenticator(QStringLiteral("dXNlcjpwdw==")).GetAuthenticationString());
}

TEST(BrunnelhavenConfig, BaseAddressNeedsHttpsExceptOnLoopback)
{
    struct Case
    {
        const char *address;
        bool accepted;
    };
    const Case cases[] = {
        {"https://cash.example.com/api/v1/", true},
        {"http://127.0.0.1:8080/api/v1/", true},
        {"http://localhost/api/v1/", true},
        {"http://[::1]:9000/api/v1/", true},
        {"http://cash.example.com/api/v1/", false},
        {"http://127.0.0.2/api/v1/", false},
        {"ftp://cash.example.com/api/v1/", false},
        {"https://cash.example.com/api/v1", false},
        {"https://cash.example.com/api/v1/?x=1", false},
        {"/api/v1/", false},
        {"https://exa mple.com/api/v1/", false},
        {"", false},
    };
    // CheckedBaseAdress signals refusal with an empty result, which is turned into a bool here to
    // match the table.
    for (const Case &c : cases)
        EXPECT_EQ(c.accepted, !Config::CheckedBaseAdress(QString::fromUtf8(c.address)).isEmpty()) << c.address;
}

TEST(BrunnelhavenConfig, BaseAddressIsFixedOnceUsed)
{
    // This read counts as a use, so the test does not depend on other tests having run before it.
    const QUrl base = Config::BaseAdress();
    EXPECT_EQ(DevServer::instance().baseAddress(), base);
    // The new address meets the rules for base addresses, with https and a closing slash, so it
    // can be refused only because the old one is already fixed.
    EXPECT_FALSE(Config::SetBaseAdressSetting(QStringLiteral("https://other.example.com/api/v1/")));
    EXPECT_EQ(base, Config::BaseAdress());
}

TEST(BrunnelhavenConfig, RawValues)
{
    EXPECT_EQ("POST", RequestMethodRawValue(RequestMethod::POST));
    EXPECT_EQ("GET", RequestMethodRawValue(RequestMethod::GET));
    EXPECT_EQ(RequestMethod::POST, RequestMethodFromRawValue(QStringLiteral("POST")));
    // Matching is case-sensitive, and a method the enum does not know gives nullopt instead of a
    // default.
    EXPECT_EQ(std::nullopt, RequestMethodFromRawValue(QStringLiteral("post")));
    EXPECT_EQ(std::nullopt, RequestMethodFromRawValue(QStringLiteral("PUT")));

    // Every value from 0 to 7 must map to the enumerator of the same number. A missing one makes
    // value() throw, which fails the test. The checks after the loop take the nearest values
    // outside, -1 and 8.
    for (int raw = 0; raw <= 7; ++raw)
        EXPECT_EQ(raw, static_cast<int>(ResponseTypeFromRawValue(raw).value()));
    EXPECT_EQ(std::nullopt, ResponseTypeFromRawValue(-1));
    EXPECT_EQ(std::nullopt, ResponseTypeFromRawValue(8));
    // The loop compares numbers only and would not notice two enumerators changing places, so this
    // one is pinned by name.
    EXPECT_EQ(6, static_cast<int>(ResponseType::APInotActivated));
}

namespace {

// A payload that is none of the library's own request types, used to reach the fallback of
// RequestData.
class OtherRecord : public RequestRecord
{
};

// Leaving out invoiceId gives a request with no id, which the table treats separately from an
// empty one.
RequestData wrap(std::shared_ptr<const RequestRecord> payload, std::optional<QString> invoiceId = std::nullopt)
{
    RequestData data(std::move(payload));
    data.invoiceId = std::move(invoiceId);
    return data;
}

} // namespace

// The type depends on the payload alone and is reported even when no request can be built. Method
// and link also need a usable id where the path contains one, and they are missing together.
TEST(BrunnelhavenRequestTable, TypeMethodAndLinkFollowThePayload)
{
    const QString base = DevServer::instance().baseAddress().toString();
    const auto create = std::make_shared<HelloCashCreateInvoiceRequestData>(
        1, QString(), QString(), QString(), 0, QList<std::shared_ptr<InvoiceRequestItem>>());
    struct Case
    {
        RequestData data;
        RequestType type;
        std::optional<RequestMethod> method;
        std::optional<QString> path;
    };
    // A missing or empty id gives no link for a cancellation. "." and ".." are refused as ids
    // because URL handling treats them as steps in the path: "invoices/.." would lead back to the
    // base. An unknown payload and a null one both fall back to VerifyUser with GET on "invoices".
    const Case cases[] = {
        {wrap(create), RequestType::CreateInvoice, RequestMethod::POST, "invoices"},
        // An id is not used where the path has no place for it.
        {wrap(create, "77"), RequestType::CreateInvoice, RequestMethod::POST, "invoices"},
        {wrap(std::make_shared<HelloCashCancelInvoicesRequestData>()), RequestType::CancelInvoice, std::nullopt,
         std::nullopt},
        {wrap(std::make_shared<HelloCashCancelInvoicesRequestData>(), ""), RequestType::CancelInvoice, std::nullopt,
         std::nullopt},
        {wrap(std::make_shared<HelloCashCancelInvoicesRequestData>(), "42"), RequestType::CancelInvoice,
         RequestMethod::POST, "invoices/42/cancellation"},
        {wrap(std::make_shared<HelloCashGetInvoiceRequestData>(), "42"), RequestType::GetInvoice, RequestMethod::GET,
         "invoices/42"},
        {wrap(std::make_shared<HelloCashGetPdfInvoiceRequestData>(), "42"), RequestType::GetInvoicePdf,
         RequestMethod::GET, "invoices/42/pdf"},
        {wrap(std::make_shared<HelloCashGetInvoiceRequestData>()), RequestType::GetInvoice, std::nullopt,
         std::nullopt},
        {wrap(std::make_shared<HelloCashGetInvoiceRequestData>(), ".."), RequestType::GetInvoice, std::nullopt,
         std::nullopt},
        {wrap(std::make_shared<HelloCashGetPdfInvoiceRequestData>(), "."), RequestType::GetInvoicePdf, std::nullopt,
         std::nullopt},
        {wrap(std::make_shared<OtherRecord>()), RequestType::VerifyUser, RequestMethod::GET, "invoices"},
        {wrap(nullptr), RequestType::VerifyUser, RequestMethod::GET, "invoices"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.value_or("no link").toStdString());
        EXPECT_EQ(c.type, c.data.requestType());
        EXPECT_EQ(c.method, c.data.GetRequestMethod());
        const std::optional<QUrl> link = c.data.GetRequestLink();
        // Stops the test unless both sides have a link or both have none, so c.path can be
        // dereferenced below whenever link is set.
        ASSERT_EQ(c.path.has_value(), link.has_value());
        if (link) {
            EXPECT_EQ(base + *c.path, link->toString(QUrl::FullyEncoded));
        }
    }
}

// The id is encoded as raw text, so no character in it can end the segment or start a query or
// fragment.
TEST(BrunnelhavenRequestTable, InvoiceIdIsOneEncodedPathSegment)
{
    const QString base = DevServer::instance().baseAddress().toString();
    // In "1/../../x" the slashes become %2F, which keeps the dots inside one segment. "..." stays
    // as it is, since only one or two dots have a special meaning. "%2F" becomes "%252F": an id is
    // never taken as already encoded. "ä" turns into its two UTF-8 bytes, C3 and A4.
    const struct
    {
        const char *id;
        const char *segment;
    } cases[] = {
        {"a/b", "a%2Fb"},
        {"1/../../x", "1%2F..%2F..%2Fx"},
        {"...", "..."},
        {"1?x=2#f", "1%3Fx%3D2%23f"},
        {"ä b", "%C3%A4%20b"},
        {"%2F", "%252F"},
    };
    for (const auto &c : cases) {
        const RequestData data =
            wrap(std::make_shared<HelloCashCancelInvoicesRequestData>(), QString::fromUtf8(c.id));
        const std::optional<QUrl> link = data.GetRequestLink();
        ASSERT_TRUE(link) << c.id;
        EXPECT_EQ(base + "invoices/" + c.segment + "/cancellation", link->toString(QUrl::FullyEncoded)) << c.id;
        // The encoded bytes are checked besides the string form, so both ways of writing out the
        // URL must agree.
        EXPECT_EQ(base + "invoices/" + c.segment + "/cancellation", QString::fromLatin1(link->toEncoded())) << c.id;
    }
}
