/*
 * Checks how request records become JSON, without any network. An invoice record is wrapped in
 * RequestData, encoded with ToJsonData or ToJson, and compared as a parsed object or as raw text.
 * Both encoders return an empty optional when there is no body to send, which covers payloads
 * without a body as well as numbers that JSON cannot hold.
 */
#include <brunnelhaven/Config.h>
#include <brunnelhaven/RequestData.h>
#include <brunnelhaven/RequestRecords.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>

namespace {

using Items = QList<std::shared_ptr<InvoiceRequestItem>>;

std::shared_ptr<HelloCashCreateInvoiceRequestData> invoice(const Items &items)
{
    return std::make_shared<HelloCashCreateInvoiceRequestData>(7, QStringLiteral("Sitzungen im März"),
                                                               QStringLiteral("2026-0042"), QStringLiteral("cash"), 5,
                                                               items);
}

// A missing body is recorded as a failure and then replaced by empty bytes, which parse to an
// empty object. The caller's own checks still run instead of reading an empty optional.
QJsonObject bodyOf(const RequestData &data)
{
    const std::optional<QByteArray> bytes = data.ToJsonData();
    EXPECT_TRUE(bytes);
    return QJsonDocument::fromJson(bytes.value_or(QByteArray())).object();
}

// Config::TestMode is process-wide; give it back after each test.
class CreateInvoiceRequest : public ::testing::Test
{
protected:
    void TearDown() override { Config::TestMode = m_testMode; }

private:
    bool m_testMode = Config::TestMode;
};

} // namespace

TEST_F(CreateInvoiceRequest, EncodesEveryFieldWithItsJsonType)
{
    Config::TestMode = true;
    const RequestData data(invoice({
        std::make_shared<InvoiceRequestItem>(QStringLiteral("Einzelsitzung"), 2, 80.5, 20, std::nullopt, 0.0),
        std::make_shared<InvoiceRequestItem>(QStringLiteral("Fahrt"), 1, 12.1, 10, QStringLiteral("percent"), 2.5),
    }));
    const QJsonObject expected{
        {"cashier_id", 7},
        {"invoice_testMode", true},
        {"invoice_text", QStringLiteral("Sitzungen im März")},
        {"invoice_reference", "2026-0042"},
        {"invoice_paymentMethod", "cash"},
        {"invoice_discount_percent", 5},
        {"items",
         QJsonArray{
             QJsonObject{{"item_name", "Einzelsitzung"},
                         {"item_quantity", 2},
                         {"item_price", 80.5},
                         {"item_taxRate", 20},
                         {"item_discount_value", 0}},
             QJsonObject{{"item_name", "Fahrt"},
                         {"item_quantity", 1},
                         {"item_price", 12.1},
                         {"item_taxRate", 10},
                         {"item_discount_unit", "percent"},
                         {"item_discount_value", 2.5}},
         }},
    };
    EXPECT_EQ(expected, bodyOf(data));

    // The parsed comparison cannot show how a number was written, so the raw text is checked too.
    // The trailing comma pins the end of the number: 7.0 or 12.100000000000001 would not match.
    const QString text = data.ToJson().value_or(QString());
    // Whole numbers stay integers on the wire, an absent unit is no null.
    EXPECT_TRUE(text.contains(QLatin1String("\"cashier_id\":7,"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("\"item_price\":12.1,"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("null")));
    // Two lines but one unit: only the "percent" line may carry the key.
    EXPECT_EQ(1, text.count(QLatin1String("item_discount_unit")));
}

TEST_F(CreateInvoiceRequest, TestModeIsTakenWhenTheRequestIsBuilt)
{
    for (const bool mode : {true, false}) {
        Config::TestMode = mode;
        // The record is built under one mode and encoded under the opposite one, so reading Config
        // too late would give the wrong value. Running both modes keeps a fixed result from
        // passing.
        const auto record = invoice({});
        Config::TestMode = !mode;
        EXPECT_EQ(mode, record->invoice_testMode());
        EXPECT_EQ(mode, bodyOf(RequestData(record)).value("invoice_testMode").toBool());
    }
}

TEST_F(CreateInvoiceRequest, NoLinesGiveAnEmptyArray)
{
    const QJsonObject body = bodyOf(RequestData(invoice({})));
    ASSERT_TRUE(body.value("items").isArray());
    EXPECT_TRUE(body.value("items").toArray().isEmpty());
}

// JSON has no NaN or infinity. One bad number voids the whole body, even when a valid line
// precedes it; the line is not dropped and the value is not replaced. The price is checked through
// ToJsonData and the discount through ToJson, so both encoders are covered.
TEST_F(CreateInvoiceRequest, NumberThatIsNotFiniteGivesNoBody)
{
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        const auto good = std::make_shared<InvoiceRequestItem>(QStringLiteral("a"), 1, 1.0, 20, std::nullopt, 0.0);
        EXPECT_FALSE(RequestData(invoice({good, std::make_shared<InvoiceRequestItem>(QStringLiteral("b"), 1, bad, 20,
                                                                                     std::nullopt, 0.0)}))
                         .ToJsonData());
        EXPECT_FALSE(RequestData(invoice({std::make_shared<InvoiceRequestItem>(QStringLiteral("b"), 1, 1.0, 20,
                                                                               QStringLiteral("percent"), bad)}))
                         .ToJson());
    }
}

TEST(RequestData, OnlyCreateAndListPayloadsHaveABody)
{
    // A record type that the encoder cannot know. It must give no body, just like the known
    // payloads without one, and a null payload must be tolerated as well.
    class OtherRecord : public RequestRecord
    {
    };
    EXPECT_FALSE(RequestData(std::make_shared<HelloCashCancelInvoicesRequestData>()).ToJsonData());
    EXPECT_FALSE(RequestData(std::make_shared<HelloCashGetInvoiceRequestData>()).ToJsonData());
    EXPECT_FALSE(RequestData(std::make_shared<HelloCashGetPdfInvoiceRequestData>()).ToJsonData());
    EXPECT_FALSE(RequestData(std::make_shared<OtherRecord>()).ToJsonData());
    EXPECT_FALSE(RequestData(nullptr).ToJson());
}
