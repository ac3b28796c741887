// Strict decoding of the Windows edition's records.

#include "backup/WindowsExportDecoder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace WindowsExport;

namespace {

// A text that does not parse gives a null document and so an empty object, without any message.
// The base texts below must therefore stay valid JSON, or the variants made from them would fail
// for the wrong reason.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Holds the keys the decoder demands of a session. The fault cases for clients write out near
// copies of it, each with one key missing or of a wrong kind.
const char *session = R"({"dateTime": "03.04.2019 14:30", "duration": "1:30:00", "paid": true, "billWritten": false,
    "shortProtocoll": [], "longProtocoll": ["a"], "grades": [1, 2], "strversion": "3"})";

// Decodes as it stands, so each variant made by with() is refused because of the one key it
// changes. It has no "id" and no "billCode", which the first transaction checks read back as
// absent.
const char *transaction = R"({"dateTime": "03.04.2019", "paid": false, "isCancelled": false, "isVatEnabled": true,
    "pTypeT": 2, "eType": "Miete", "cbt": 80})";

// The earning is pasted in as JSON text. The spendings list is written although it is empty,
// because the decoder refuses an account without it.
QByteArray therapistWith(const QString &earning)
{
    return (QStringLiteral(R"({"name": "Dr. Berta", "numberOfBills": 3, "_acc": {"_accElements": [)") + earning
            + QStringLiteral(R"(], "_accElementsSpendings": []}})"))
        .toUtf8();
}

// An undefined value takes the key out, while a default QJsonValue() is null and is stored as
// null. "no paid" and "dateTime null" are thus two different faults.
QJsonObject with(const char *base, const QString &key, const QJsonValue &value)
{
    QJsonObject o = object(base);
    if (value.isUndefined())
        o.remove(key);
    else
        o.insert(key, value);
    return o;
}

}

TEST(WindowsExportDecoderTest, AClientOfOnlyItsIdDecodesWithEverythingAbsent)
{
    const auto c = decodeClient(R"({"_id": "K1"})");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->client._id, QStringLiteral("K1"));
    EXPECT_FALSE(c->client._active.has_value());
    EXPECT_FALSE(c->client._avatar1.has_value());
    EXPECT_FALSE(c->client._goalNumberOfSessions.has_value());
    EXPECT_TRUE(c->sessions.isEmpty());
    EXPECT_TRUE(c->diagnostics.isEmpty());
    EXPECT_TRUE(c->medics.isEmpty());

    // The unknown key "unknown" is passed over and fails nothing. Key names are matched by case,
    // so "medicName" does not fill MedicName.
    const auto full = decodeClient(QStringLiteral(R"({"_id": "K2", "_active": false, "_goalNumberOfSessions": 12,
        "unknown": [1], "_sessions": [%1], "_medics": [{"MedicName": null, "medicName": "x", "Note": "n"}],
        "_diagnostics": [{"icd10Code": "F32.1"}]})").arg(QString::fromUtf8(session)).toUtf8());
    ASSERT_TRUE(full);
    ASSERT_EQ(full->sessions.size(), 1);
    EXPECT_EQ(full->sessions[0].duration, QStringLiteral("1:30:00"));
    EXPECT_EQ(full->sessions[0].grades, (QList<qint64>{1, 2}));
    ASSERT_EQ(full->medics.size(), 1);
    EXPECT_FALSE(full->medics[0].MedicName.has_value()) << "null and a lower-case key both leave it absent";
    EXPECT_EQ(full->medics[0].Note, QStringLiteral("n"));
    EXPECT_EQ(full->diagnostics[0].icd10Code, QStringLiteral("F32.1"));
    EXPECT_EQ(full->client._goalNumberOfSessions, 12);
}

TEST(WindowsExportDecoderTest, EveryFaultOfAClientFileFailsTheClient)
{
    // Apart from its one fault each object is complete, so nothing else can explain the refusal.
    // The numbers lie just outside a signed 32-bit value: 2147483648 is one above the largest, and
    // 600000 hours are 600000 * 3600 = 2160000000 seconds.
    const struct
    {
        const char *name;
        QByteArray json;
    } cases[] = {
        {"not JSON", "{\"_id\": "},
        {"an array", "[]"},
        {"no _id", R"({"_name": "A"})"},
        {"_id null", R"({"_id": null})"},
        {"_id a number", R"({"_id": 5})"},
        {"goal 2^31", R"({"_id": "K", "_goalNumberOfSessions": 2147483648})"},
        {"goal not whole", R"({"_id": "K", "_goalNumberOfSessions": 1.5})"},
        {"_active a text", R"({"_id": "K", "_active": "ja"})"},
        {"an unused key of another type", R"({"_id": "K", "_gender": 1})"},
        {"session without shortProtocoll",
         R"({"_id": "K", "_sessions": [{"dateTime": "x", "duration": "1", "paid": true, "billWritten": true,
             "longProtocoll": [], "grades": [], "strversion": "1"}]})"},
        {"session duration beyond 32 bits",
         R"({"_id": "K", "_sessions": [{"dateTime": "x", "duration": "600000:00:00", "paid": true, "billWritten": true,
             "shortProtocoll": [], "longProtocoll": [], "grades": [], "strversion": "1"}]})"},
        {"grades with a text",
         R"({"_id": "K", "_sessions": [{"dateTime": "x", "duration": "1", "paid": true, "billWritten": true,
             "shortProtocoll": [], "longProtocoll": [], "grades": ["1"], "strversion": "1"}]})"},
        {"medication name a number", R"({"_id": "K", "_medics": [{"MedicName": 3}]})"},
        {"a session that is no object", R"({"_id": "K", "_sessions": [1]})"},
    };
    for (const auto &c : cases) {
        // Declared anew for each case, so a reason left by an earlier one cannot pass for this
        // one's.
        QString why;
        EXPECT_FALSE(decodeClient(c.json, &why)) << c.name;
        EXPECT_FALSE(why.isEmpty()) << c.name;
    }
    // The largest 32-bit value still decodes, which pins the limit from the other side of the
    // 2147483648 case.
    EXPECT_TRUE(decodeClient(R"({"_id": "K", "_goalNumberOfSessions": 2147483647})"));
}

TEST(WindowsExportDecoderTest, TransactionsAreCheckedAndABadOneFailsTheTherapistFile)
{
    const auto ok = decodeTherapist(therapistWith(QString::fromUtf8(transaction)));
    ASSERT_TRUE(ok);
    ASSERT_EQ(ok->earnings.size(), 1);
    EXPECT_EQ(ok->earnings[0].pTypeT, 2);
    EXPECT_FALSE(ok->earnings[0].id.has_value()) << "the creator draws the number";
    EXPECT_FALSE(ok->earnings[0].billCode.has_value());
    EXPECT_TRUE(ok->earnings[0].isVatEnabled);
    EXPECT_EQ(ok->therapist.numberOfBills, 3);
    EXPECT_FALSE(ok->therapist.profession.has_value());

    // 25 and -1 lie on either side of the accepted transaction kinds, and 1e39 is a valid double
    // but above the largest float, about 3.4e38. A wrong type in an optional key such as "cbt"
    // fails just like a missing required one.
    const struct
    {
        const char *name;
        QJsonObject earning;
    } bad[] = {
        {"pTypeT 25", with(transaction, QStringLiteral("pTypeT"), 25)},
        {"pTypeT -1", with(transaction, QStringLiteral("pTypeT"), -1)},
        {"pTypeT 2.5", with(transaction, QStringLiteral("pTypeT"), 2.5)},
        {"no pTypeT", with(transaction, QStringLiteral("pTypeT"), QJsonValue(QJsonValue::Undefined))},
        {"no paid", with(transaction, QStringLiteral("paid"), QJsonValue(QJsonValue::Undefined))},
        {"dateTime null", with(transaction, QStringLiteral("dateTime"), QJsonValue())},
        {"cbt a text", with(transaction, QStringLiteral("cbt"), QStringLiteral("80"))},
        {"taxAmount beyond float", with(transaction, QStringLiteral("taxAmount"), 1e39)},
        {"eType a number", with(transaction, QStringLiteral("eType"), 12)},
        {"sessionCodes with a number", with(transaction, QStringLiteral("sessionCodes"), QJsonArray{1})},
    };
    // One bad earning makes decodeTherapist() return nothing at all; the transaction is not
    // dropped while the rest is kept.
    for (const auto &b : bad) {
        const QString earning = QString::fromUtf8(QJsonDocument(b.earning).toJson(QJsonDocument::Compact));
        EXPECT_FALSE(decodeTherapist(therapistWith(earning))) << b.name;
    }

    EXPECT_FALSE(decodeTherapist(R"({"name": "ohne Konto"})")) << "\"_acc\" is required";
    EXPECT_FALSE(decodeTherapist(R"({"_acc": {"_accElements": []}})")) << "both lists are required";
    // One below the smallest signed 32-bit value. Both lists are present, so only the number can
    // fail it.
    EXPECT_FALSE(decodeTherapist(R"({"numberOfDaysForPayment": -2147483649, "_acc": {"_accElements": [],
        "_accElementsSpendings": []}})"));
}

// The last part is seconds, the one before it minutes, then hours: 1:30:00 is 3600 + 1800 + 0 =
// 5400, and a lone 90 is 90 seconds. A part that is no number counts as 0, as does an empty text.
// 596524 hours are 2147486400 seconds, beyond 2147483647, so there is no result; 596523 hours
// would still fit.
TEST(WindowsExportDecoderTest, DurationsCountPartsFromTheEnd)
{
    EXPECT_EQ(durationSeconds(QStringLiteral("1:30:00")), 5400);
    EXPECT_EQ(durationSeconds(QStringLiteral("90")), 90);
    EXPECT_EQ(durationSeconds(QStringLiteral("1:xx:00")), 3600);
    EXPECT_EQ(durationSeconds(QString()), 0);
    EXPECT_FALSE(durationSeconds(QStringLiteral("596524:00:00")).has_value());
}
