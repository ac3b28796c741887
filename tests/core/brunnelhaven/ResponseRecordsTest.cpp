/*
 * Checks how invoice answers are read from JSON and written back. Each test passes literal text
 * through decode(), which parses it and hands the root object to the record's Decode; the tests
 * then look at fields, at dotted key paths or at what Encode returns. The cancellation, creation
 * and write-back tests share fullInvoice, so a value changed there must also be changed in what
 * they expect.
 */
#include <brunnelhaven/ResponseRecords.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Returns null when Decode refuses the object, and only then fills error; on success the caller's
// string stays as it was. Text that is no valid JSON is reported as a test failure, yet decoding
// goes on with the empty object a null document gives.
template<class Record>
std::shared_ptr<Record> decode(const char *json, QString *error = nullptr)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &parseError);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and would not compile in a
    // function that returns a pointer.
    EXPECT_EQ(QJsonParseError::NoError, parseError.error) << json;
    auto record = std::make_shared<Record>();
    QString description;
    if (!record->Decode(document.object(), &description)) {
        if (error)
            *error = description;
        return nullptr;
    }
    return record;
}

// "unknown" is a key neither record keeps, and "cancellation_details" is kept by the cancellation
// record alone; the tests below rely on both.
const char *const fullInvoice = R"({
  "invoice_id": "17", "invoice_timestamp": "2026-03-02 10:00:00", "invoice_number": "9",
  "invoice_cashier": "Kasse", "invoice_cashier_id": "3", "invoice_mode": "test", "invoice_payment": "cash",
  "invoice_total": "161.00", "invoice_totalNet": "134.17", "invoice_totalTax": "26.83", "invoice_text": "März",
  "invoice_currency": "EUR", "invoice_cancellation": "1",
  "company": {"name": "Praxis", "city": "Graz", "iban": "AT00"},
  "items": [{"item_id": "1", "item_name": "Sitzung", "item_total": "161.00"}],
  "taxes": [{"tax_taxRate": "20", "tax_gross": "161.00", "tax_net": "134.17", "tax_tax": "26.83"}],
  "signature": {"signature_code": "_R1-AT0_X", "signature_cancellation_code": "_R1-AT0_S"},
  "cancellation_details": {"cancellation_number": "S9", "cancellation_timestamp": "2026-03-03 08:00:00"},
  "unknown": [1, 2, 3]
})";

} // namespace

TEST(ResponseRecords, ObjectWithoutKnownKeysGivesAnAnswerWithNothingSet)
{
    const auto record = decode<HelloCashCreateInvoiceResponseData>(R"({"other": 1})");
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->invoice_id());
    EXPECT_FALSE(record->invoice_cancellation());
    EXPECT_FALSE(record->company());
    EXPECT_FALSE(record->items());
    EXPECT_FALSE(record->taxes());
    EXPECT_FALSE(record->signature());
    // Unset fields are left out rather than written as null, so {"other": 1} comes back as {}.
    EXPECT_TRUE(record->Encode().isEmpty());
}

TEST(ResponseRecords, ItemsNullOrMissingAreAbsentButAnEmptyArrayIsEmpty)
{
    EXPECT_FALSE(decode<HelloCashCreateInvoiceResponseData>(R"({"items": null})")->items());
    EXPECT_FALSE(decode<HelloCashCancelInvoiceResponseData>(R"({})")->items());
    const auto record = decode<HelloCashCreateInvoiceResponseData>(R"({"items": [], "invoice_id": null})");
    // Stops here if the list is unset, since the next line dereferences it. [] gives a set
    // optional holding no lines, while null gives an unset one.
    ASSERT_TRUE(record->items());
    EXPECT_TRUE(record->items()->isEmpty());
    EXPECT_FALSE(record->invoice_id());
}

TEST(ResponseRecords, WrongJsonTypeFailsTheWholeAnswer)
{
    // Each case puts a wrong type at another depth. Valid neighbours do not save the answer:
    // "invoice_id" is fine in the first, but the number 12.5 where text is expected refuses it
    // all. Null is absence for the whole list, but not for an entry, so [null] is refused.
    const char *const cases[] = {
        R"({"invoice_id": "1", "invoice_total": 12.5})",
        R"({"invoice_cancellation": false})",
        R"({"company": {"name": 3}})",
        R"({"company": "Praxis"})",
        R"({"items": [{"item_quantity": 2}]})",
        R"({"items": [null]})",
        R"({"items": {"item_id": "1"}})",
        R"({"taxes": [{"tax_gross": 1}]})",
        R"({"signature": {"signature_code": ["x"]}})",
    };
    for (const char *json : cases) {
        QString error;
        EXPECT_FALSE(decode<HelloCashCreateInvoiceResponseData>(json, &error)) << json;
        EXPECT_FALSE(error.isEmpty()) << json;
    }
    // Needs the cancellation record: the creation record ignores this key and would accept the
    // object.
    EXPECT_FALSE(decode<HelloCashCancelInvoiceResponseData>(R"({"cancellation_details": {"cancellation_text": 1}})"));
}

// Unlike the optional invoice fields, this text is required, so a missing or null value makes
// Decode fail instead of leaving it unset. It is kept as the base64 text received, not decoded.
TEST(ResponseRecords, PdfAnswerNeedsItsText)
{
    EXPECT_FALSE(decode<HelloCashGetPdfInvoicesResponseData>(R"({})"));
    EXPECT_FALSE(decode<HelloCashGetPdfInvoicesResponseData>(R"({"pdf_base64_encoded": null})"));
    const auto record = decode<HelloCashGetPdfInvoicesResponseData>(R"({"pdf_base64_encoded": "JVBERi0="})");
    ASSERT_TRUE(record);
    EXPECT_EQ("JVBERi0=", record->pdf_base64_encoded());
}

TEST(ResponseRecords, FieldsAndNamedAccessOfACancellation)
{
    const auto record = decode<HelloCashCancelInvoiceResponseData>(fullInvoice);
    ASSERT_TRUE(record);
    EXPECT_EQ("S9", record->ValueForKeyPath("cancellation_details.cancellation_number"));
    EXPECT_EQ("2026-03-03 08:00:00", record->ValueForKeyPath("cancellation_details.cancellation_timestamp"));
    EXPECT_EQ("17", record->ValueForKeyPath("invoice_id"));
    EXPECT_EQ("Graz", record->ValueForKeyPath("company.city"));
    EXPECT_EQ("_R1-AT0_S", record->ValueForKeyPath("signature.signature_cancellation_code"));
    // "company" names a nested record, so it is found here, while ValueForKeyPath gives nothing
    // for the same path because no text stands there.
    EXPECT_TRUE(record->RecordForKeyPath("company"));
    // Lines and taxes are reached through their fields, not by name.
    for (const char *missing : {"items", "taxes", "company", "unknown", "company.street", "company.unknown",
                                "cancellation_details.cancellation_text", "invoice_id.x", "", "."})
        EXPECT_FALSE(record->ValueForKeyPath(QString::fromLatin1(missing))) << missing;
    EXPECT_FALSE(record->RecordForKeyPath("items"));

    // Read through the base type, to show that code knowing only ReceiptGeneratable reaches the
    // lines of a cancellation too.
    const ReceiptGeneratable &lines = *record;
    ASSERT_TRUE(lines.items());
    ASSERT_EQ(1, lines.items()->size());
    EXPECT_EQ("Sitzung", lines.items()->at(0)->item_name());
    EXPECT_EQ("161.00", lines.items()->at(0)->ValueForKeyPath("item_total"));
}

TEST(ResponseRecords, CreateAnswerReadsItsFieldsAndIgnoresCancellationDetails)
{
    const auto record = decode<HelloCashCreateInvoiceResponseData>(fullInvoice);
    ASSERT_TRUE(record);
    EXPECT_EQ("161.00", record->invoice_total());
    EXPECT_EQ("_R1-AT0_X", record->signature()->signature_code());
    EXPECT_EQ("AT00", record->company()->iban());
    ASSERT_TRUE(record->taxes());
    EXPECT_EQ("26.83", record->taxes()->at(0).tax_tax);
    EXPECT_FALSE(record->taxes()->at(0).tax_taxRate == std::nullopt);
    // The text does hold S9 under this path, but the creation record has no such part, so the
    // lookup ends empty.
    EXPECT_FALSE(record->ValueForKeyPath("cancellation_details.cancellation_number"));

    record->setItems(std::nullopt);
    EXPECT_FALSE(record->items());
}

TEST(ResponseRecords, WritingBackGivesTheSameKeys)
{
    QJsonObject input = QJsonDocument::fromJson(fullInvoice).object();
    // Decode drops this key, so it has to leave the expected object before the comparison. Key
    // order does not matter to QJsonObject, but value types do: "161.00" must come back as text,
    // not as a number.
    input.remove("unknown");
    const auto cancellation = decode<HelloCashCancelInvoiceResponseData>(fullInvoice);
    EXPECT_EQ(input, cancellation->Encode());

    // Removed only after the first comparison, since the cancellation record still writes this
    // part.
    input.remove("cancellation_details");
    EXPECT_EQ(input, decode<HelloCashCreateInvoiceResponseData>(fullInvoice)->Encode());
}
