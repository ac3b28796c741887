/*
 * Checks amounts and accounting records from the bottom up: rounding, formatting and parsing of
 * money, the stored category texts, then transactions as they are imported, billed, edited and
 * counted in a period. The Money and category tests need no store and run as plain tests. The
 * others use AccountingFixture, because they insert records into its context and rely on its
 * therapist and its fixed clock.
 */
#include "AccountingFixture.h"

#include "accounting/AccElementDecodable.h"
#include "accounting/Accounting.h"
#include "model/BillCodeManager.h"
#include "accounting/InvoiceData.h"
#include "accounting/InvoiceDataDummy.h"
#include "accounting/Money.h"
#include "model/Person.h"
#include "shell/Extensions.h"

#include <QLocale>

#include <limits>

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class AccountingRecordsTest : public AccountingFixture
{
};

TEST(MoneyTest, SumsComparesAndFormatsInCents)
{
    // Plain double addition gives 0.30000000000000004 here, so exact equality holds only because
    // the sum is brought back to whole cents.
    EXPECT_EQ(Money::add(0.1, 0.2), 0.3);
    // Added as doubles, these four leave a tiny remainder above zero, which would make a settled
    // balance look open.
    EXPECT_EQ(Money::sum({0.1, 0.1, 0.1, -0.3}), 0.0);
    EXPECT_TRUE(Money::equal(0.1 + 0.2, 0.3));
    // Both sides come to 100 cents, so a difference below half a cent is no difference.
    EXPECT_EQ(Money::compare(1.004, 1.0), 0);
    EXPECT_EQ(Money::compare(-0.01, 0), -1);
    EXPECT_FALSE(Money::isPositive(0.004));
    // As a double, 1.005 lies slightly below the half cent, and so does 2.675 in size. The
    // expected results follow the decimal number a person wrote, with halves going away from zero
    // on both sides.
    EXPECT_EQ(Money::round(1.005), 1.01);
    EXPECT_EQ(Money::round(-2.675), -2.68);
    EXPECT_EQ(Money::format(1234.5), QStringLiteral("1.234,50"));
    EXPECT_EQ(Money::format(0.1 + 0.2), QStringLiteral("0,30"));
    EXPECT_EQ(Money::format(-7), QStringLiteral("-7,00"));
    EXPECT_EQ(Money::amountText(60), QStringLiteral("60.0"));
    EXPECT_EQ(Money::amountText(0.1 + 0.2), QStringLiteral("0.3"));
    EXPECT_EQ(Money::decimalText(12.5), QStringLiteral("12.5"));
}

TEST(MoneyTest, TextsForTheUserAndForWorkbookCellsAreGermanWhateverTheLocale)
{
    // The program sets a German default; a system in English must not change
    // what a user or a document reads.
    const QLocale before;
    // The C locale writes a decimal point, so a text that followed the default locale would fail
    // the checks below.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(Money::euroText(90), QStringLiteral("90,00 €"));
    EXPECT_EQ(Money::euroText(1234.5), QStringLiteral("1.234,50 €"));
    // Rounds to zero cents and must not keep a minus sign, as in "-0,00 €".
    EXPECT_EQ(Money::euroText(-0.004), QStringLiteral("0,00 €"));
    EXPECT_EQ(Money::percentText(19), QStringLiteral("19 %"));
    EXPECT_EQ(Money::percentText(7.5), QStringLiteral("7,5 %"));
    EXPECT_EQ(Money::percentText(0), QStringLiteral("0 %"));
    // A cell text the workbook engine reads as a number: comma, no grouping.
    EXPECT_EQ(Money::plainText(1234.5), QStringLiteral("1234,5"));
    EXPECT_EQ(Money::plainText(165), QStringLiteral("165"));
    EXPECT_EQ(Money::plainText(0.1 + 0.2), QStringLiteral("0,3"));
    EXPECT_EQ(Money::plainText(-49.9), QStringLiteral("-49,9"));
    // 10.125 is exact in binary, so this is a true half: it goes up to 10,13, not to the even
    // neighbour 10,12.
    EXPECT_EQ(Money::plainText(10.125), QStringLiteral("10,13"));
    EXPECT_EQ(Money::plainText(-0.001), QStringLiteral("0"));
    // The eight seconds are there to show that the text stops at the minute.
    const QDateTime evening(QDate(2026, 12, 14), QTime(18, 47, 8));
    EXPECT_EQ(germanDateText(evening), QStringLiteral("14.12.2026"));
    EXPECT_EQ(germanDateTimeText(evening), QStringLiteral("14.12.2026 18:47"));
    EXPECT_EQ(germanDateTimeText(QDateTime()), QString());
    // The checks above are EXPECTs, which do not leave the test when they fail, so later tests get
    // their locale back in either case.
    QLocale::setDefault(before);
}

// Read as the German number formatter reads them; a point that cannot
// group thousands is a decimal point; a text that is none, or whose cents
// would lose a digit, is no amount.
TEST(MoneyTest, ReadsTypedAmountsInGermanNotation)
{
    // A point followed by three digits groups, so "1.234" is 1234, while "12.50" has two digits
    // after it and is 12.5. "0.375" cannot be grouped because of its leading zero, so it stays a
    // decimal. The two result columns differ only where a third decimal counts: "12,345" is
    // exactly 12.345 but no amount in cents, whereas "12,500" loses nothing and passes both.
    const struct
    {
        // The literals contain "€" and an en dash, which is why they are converted from UTF-8
        // below.
        const char *typed;
        std::optional<double> exact;
        std::optional<double> cents; // what an amount field takes
    } cases[] = {
        {"1.234", 1234, 1234},        {"1.500", 1500, 1500},       {"1.234,50 €", 1234.5, 1234.5},
        {"1.234.567,8", 1234567.8, 1234567.8},                       {"80,-", 80, 80},
        {"80,–", 80, 80},             {"€ 80,--", 80, 80},         {"90", 90, 90},
        {"90,5", 90.5, 90.5},         {",5", 0.5, 0.5},            {"1 234", 1234, 1234},
        {"12.50", 12.5, 12.5},        {"0.375", 0.375, std::nullopt},
        {"12,345", 12.345, std::nullopt},                            {"12,500", 12.5, 12.5},
        {"-20", -20, -20},            {"1,2,3", std::nullopt, std::nullopt},
        {"12,,5", std::nullopt, std::nullopt},                       {"12.34.567", std::nullopt, std::nullopt},
        {"1234.567,8", std::nullopt, std::nullopt},                  {"80,-5", std::nullopt, std::nullopt},
        {"80,5,-", std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt},                         {"abc", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},                            {"-", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // Comparing optionals checks both at once: whether the text is an amount and, if so, which
        // one.
        EXPECT_EQ(Money::parseExact(QString::fromUtf8(c.typed)), c.exact);
        EXPECT_EQ(Money::parse(QString::fromUtf8(c.typed)), c.cents);
    }
}

// A blank between digits groups thousands or makes no amount: "4 5" is not
// 45. Plain, no-break and narrow no-break spaces group, in threes, and a
// number is grouped by points or by blanks, not both. Blanks at the ends,
// around "€" and after a leading "-" are read past, as before.
TEST(MoneyTest, BlanksBetweenDigitsOnlyGroupThousands)
{
    // The refused texts come first, then the accepted ones. "0 500" shows that a group may not
    // begin with a lone zero, and "1 234.5" that a point is no decimal sign once blanks group the
    // number.
    const struct
    {
        const char *typed;
        std::optional<double> amount;
    } cases[] = {
        {"4 5", std::nullopt},           {"1 2 3 4", std::nullopt},      {"12 34", std::nullopt},
        {"1  234", std::nullopt},        {"0 500", std::nullopt},        {"4 5,50", std::nullopt},
        {"12,5 0", std::nullopt},        {"45 ,5", std::nullopt},        {"1.234 567", std::nullopt},
        {"1 234.567", std::nullopt},     {"1 234.5", std::nullopt},      {"8€0", std::nullopt},
        {"1\t234", std::nullopt},
        {"1 234", 1234},                 {"1 234,50", 1234.5},           {"1 234 567,8", 1234567.8},
        {"1\u00a0234,50 €", 1234.5},    {"1\u202f234", 1234},          {" 80 ", 80},
        {"80 €", 80},                    {"€ 80", 80},                   {"80€", 80},
        {"- 80", -80},                   {"-80 €", -80},                 {"€ -80,-", -80},
        {"1.234", 1234},                 {"12.50", 12.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // No amount in this table has more than two decimals, so both readers must agree on each
        // row.
        EXPECT_EQ(Money::parse(QString::fromUtf8(c.typed)), c.amount);
        EXPECT_EQ(Money::parseExact(QString::fromUtf8(c.typed)), c.amount);
    }
}

// A bill's kilometres are the sum of those typed; trips far beyond any road
// (stored before the distance field had a bound) sum as large, never wrap.
TEST(MoneyTest, KilometresSumAsTypedAndNeverOverflow)
{
    EXPECT_EQ(Money::decimalSum({12.1, 12.1, 8.7, 8.7}), 41.6);
    // Counted in millionths, 9.2e12 still fits a signed 64-bit integer, which ends near 9.22e18,
    // but the sum of two does not, and the 1e13 of the next check does not fit even alone. Such
    // distances must still add up as doubles.
    EXPECT_EQ(Money::decimalSum({9.2e12, 9.2e12}), 1.84e13);
    EXPECT_EQ(Money::decimalSum({1e13, 1e13}), 2e13);
    const double most = std::numeric_limits<double>::max();
    // Three quarters of the largest double is finite, but scaling either value up before adding
    // would run into infinity.
    EXPECT_EQ(Money::decimalSum({most / 2, most / 4}), most / 2 + most / 4);
}

TEST(AccountingTypeTest, StoredTextsAndPositions)
{
    // With 25 cases the valid positions are 0 to 24, which makes 25 the first one refused below.
    EXPECT_EQ(AccountingTypes::allCases().size(), 25u);
    // Stored data carries the spelling "Personel", so that text is the key; the correct spelling
    // on the next line finds nothing. Changing it would orphan the records that hold it.
    EXPECT_EQ(AccountingTypes::fromRawValue(QStringLiteral("Personel")), AccountingType::Personal);
    EXPECT_FALSE(AccountingTypes::fromRawValue(QStringLiteral("Personal")).has_value());
    EXPECT_FALSE(AccountingTypes::fromRawValue(QStringLiteral("storno")).has_value());
    EXPECT_FALSE(AccountingTypes::fromRawValue(QString()).has_value());
    EXPECT_EQ(AccountingTypes::rawValue(AccountingType::decoration), QStringLiteral("Deko"));
    EXPECT_EQ(AccountingTypes::fromPosition(2), AccountingType::SessionBill);
    // Cut down to 32 bits, 1 << 40 would become 0 and pass as a valid position, so the range has
    // to be checked on the full 64-bit value.
    for (qint64 outside : {qint64(-1), qint64(25), qint64(1) << 40})
        EXPECT_FALSE(AccountingTypes::fromPosition(outside).has_value()) << outside;
}

TEST_F(AccountingRecordsTest, AnImportedTransactionWithoutIdGetsARecordCodeAndKeepsTheNumbersFree)
{
    // The record mixes a German date with an ISO payment date, and both must be read.
    AccElementDecodable r;
    r.cbt = 95.5;
    r.dateTime = QStringLiteral("04.02.2025");
    r.paid = true;
    r.paidAtDate = QStringLiteral("2025-02-10");
    r.billCode = QStringLiteral("E25007");
    // An unknown category leaves the type null but does not stop the import.
    r.pTypeT = 99; // no such category
    AccElement *e = AccElement::CreateFromDecodable(r);

    EXPECT_EQ(e->id().size(), 8);
    // The generated id is entered in the therapist's code list, so that later codes can be checked
    // against it.
    EXPECT_TRUE(therapist->codeList().contains(e->id()));
    EXPECT_EQ(e->billCode(), QStringLiteral("E25007"));
    EXPECT_TRUE(e->type().isNull());
    EXPECT_TRUE(e->canBeCancelled());
    EXPECT_EQ(e->dateTimeString(), QStringLiteral("04.02.2025"));
    EXPECT_EQ(e->ppaidAtDate().date(), QDate(2025, 2, 10));
    EXPECT_EQ(e->version(), AccElement::currentVersion);
    // No reference number was used up.
    EXPECT_EQ(therapist->billCodePrinter()->GetNextBillCode(QDateTime(QDate(2026, 1, 1), QTime(8, 0)),
                                                            AccElementDirection::Earning),
              QStringLiteral("E26001"));

    // The same record again, now with an id: it is taken over unchanged, with no code generated in
    // its place.
    r.id = QStringLiteral("XY123456");
    r.pTypeT = 13;
    AccElement *withId = AccElement::CreateFromDecodable(r);
    EXPECT_EQ(withId->id(), QStringLiteral("XY123456"));
    EXPECT_EQ(withId->type(), QStringLiteral("Versicherung"));
}

// The bill lists two session codes of which one exists. The invoice data is still built from the
// session found, and the gap is reported through the callback.
TEST_F(AccountingRecordsTest, AVatSessionBillWithMissingSessionsPrintsNetBeforeAndGrossAfterTaxes)
{
    Client *client = Client::create();
    Session *kept = session(client, 100, QDateTime(QDate(2026, 1, 3), QTime(9, 0)));
    kept->setDuration(3000);
    auto *bill = context()->insert<AccElement>();
    bill->setType(QStringLiteral("Sessiontransaktion"));
    bill->setBillCode(QStringLiteral("E26004"));
    bill->setBilledClient(client);
    bill->setSessionCodeList({kept->id(), QStringLiteral("GONE0001")});
    bill->setVatEnabledTransaction(true);
    bill->setCbt(240);
    bill->setNet(200);
    // The tax amount field carries the total including tax, not the tax alone: 200 net plus 20 %
    // is 240, not 40.
    bill->setTaxAmount(240);
    bill->setTaxPercent(20);
    bill->setDriveDist(12);

    QStringList reports;
    const InvoiceData data(bill, AccElementAnonymity::anonym, [&](const QString &t) { reports << t; });
    EXPECT_EQ(reports, QStringList{QStringLiteral(
                           "Es konnten nicht alle Sessions zu dieser Transaktion gefunden werden. Ref. Nr: E26004")});
    EXPECT_EQ(data.sessions, QList<Session *>{kept});
    // Only the session that was found adds to the duration.
    EXPECT_EQ(data.TotalDuration(), 3000.0);
    // An ASSERT, because the lines below dereference the dummy bill and would crash without it.
    ASSERT_TRUE(data.dummyBill);
    EXPECT_EQ(data.dummyBill->TotalCost, 240.0) << "the line's total, as on the invoice's session rows";
    EXPECT_EQ(data.dummyBill->TotalCostBeforeTaxes, 200.0);
    EXPECT_EQ(data.dummyBill->TotalCostAfterTaxes, 240.0);
    EXPECT_EQ(data.dummyBill->TaxPercent, 20.0);
    EXPECT_EQ(data.drivenKm, 12.0);
    // A distance alone yields no cost: the bill was given kilometres but no driving price.
    EXPECT_FALSE(data.drivenKmCost.has_value());
    EXPECT_EQ(data.billCode, QStringLiteral("E26004"));
    EXPECT_FALSE(data.leaveOpen.has_value());
}

// A cancelled spending comes back as a positive amount. Its old type still tells that money once
// went out, so the party on the invoice is the receiver and not the source.
TEST_F(AccountingRecordsTest, ACounterEntryOfASpendingBillsTheReceiver)
{
    auto *counter = context()->insert<AccElement>();
    counter->setType(QStringLiteral("Storno"));
    counter->setOldType(QStringLiteral("Miete"));
    counter->setCbt(600);
    counter->setReceiverName(QStringLiteral("Hausverwaltung"));
    counter->setReceiverCodeName(QStringLiteral("HV"));
    counter->setReceiverAdress1(QStringLiteral("Ring 1"));
    const InvoiceData data(counter, std::nullopt);
    ASSERT_NE(data.client, nullptr);
    EXPECT_EQ(data.client->id(), QStringLiteral("BillDummyClient"));
    EXPECT_EQ(data.client->person()->firstName(), QStringLiteral("Hausverwaltung"));
    EXPECT_EQ(data.client->person()->codeName(), QStringLiteral("HV"));
    EXPECT_EQ(data.client->person()->address1(), QStringLiteral("Ring 1"));
    ASSERT_TRUE(data.dummyBill);
    EXPECT_EQ(data.dummyBill->TypeOfService, QStringLiteral("Storno"));
    EXPECT_FALSE(data.dummyBill->TotalCostAfterTaxes.has_value());
    EXPECT_TRUE(data.sessions.isEmpty());
}

TEST_F(AccountingRecordsTest, TheEditingBufferAndTheTextsOfABareTransaction)
{
    AccElement *buffer = AccElement::createDummy();
    // A second call hands back the same object, so whatever one caller edits in the buffer is seen
    // by the next.
    EXPECT_EQ(AccElement::createDummy(), buffer);
    EXPECT_EQ(buffer->type(), QStringLiteral("Sonstiger betr. Aufwand"));
    EXPECT_EQ(buffer->billCode(), QStringLiteral("DummyAccElement"));
    EXPECT_EQ(buffer->ppaidAtDate(), now);

    auto *bare = context()->insert<AccElement>();
    bare->setBillCode(QStringLiteral(""));
    EXPECT_EQ(bare->informationPrim(), QStringLiteral("- für 0 Sessions erstellt"));
    EXPECT_TRUE(bare->sessionCodes().has_value()) << "reading the list stored an empty one";
    EXPECT_FALSE(bare->GenerateInvoiceIsForbidden());
    // Below zero the transaction is a spending, for which no invoice may be made; at zero it was
    // still allowed.
    bare->setCbt(-1);
    EXPECT_TRUE(bare->GenerateInvoiceIsForbidden());
    EXPECT_TRUE(bare->changeAccountingTypeAllowed());
    EXPECT_EQ(bare->actionText1(), QStringLiteral("Rechnung erstellen"));

    // Driving costs follow the rate of the settings, in cents.
    therapist->settings()->setCostPerKmCustom(0.42);
    // 33.3 km at 0.42 is 13.986, which rounds to 13.99.
    bare->setDriveDistance(33.3);
    EXPECT_EQ(bare->driveCost(), 13.99);
    therapist->settings()->setCostPerKmCustom(1.0);
    // At the new rate this would be 33.30. Setting an unchanged distance must leave the cost
    // alone, or reopening an old transaction would alter its price.
    bare->setDriveDistance(33.3);
    EXPECT_EQ(bare->driveCost(), 13.99) << "the same distance prices nothing anew";
    // The amount of -1 set above plus 13.99 for driving.
    EXPECT_EQ(bare->totalCost(), 12.99);
}

TEST_F(AccountingRecordsTest, APeriodCountsATransactionByItsDateOrByItsPayment)
{
    const QDateTime from(QDate(2026, 1, 1), QTime(0, 0));
    const QDateTime to(QDate(2026, 1, 31), QTime(23, 59));
    auto *e = context()->insert<AccElement>();
    EXPECT_FALSE(e->IsInTimeRange(from, to)) << "no date";
    e->setDateTime(to);
    EXPECT_TRUE(e->IsInTimeRange(from, to)) << "a date at the end counts";
    // One second before the period, so from here on only the payment can bring the transaction
    // into it.
    e->setDateTime(from.addSecs(-1));
    EXPECT_FALSE(e->IsInTimeRange(from, to));
    // A payment date without the paid flag has no effect; both are needed.
    e->setPaidAtDate(QDateTime(QDate(2026, 1, 15), QTime(8, 0)));
    EXPECT_FALSE(e->IsInTimeRange(from, to)) << "not paid";
    e->setPaid(true);
    EXPECT_TRUE(e->IsInTimeRange(from, to));
    // The two ends differ: the transaction's own date includes the last moment, the payment date
    // excludes it.
    e->setPaidAtDate(to);
    EXPECT_FALSE(e->IsInTimeRange(from, to)) << "a payment at the end does not count";
}
