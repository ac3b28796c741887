/*
 * Checks the part of bill numbering that needs no store: the enums with their stored raw values,
 * the rendering of a format text into a number, and the validation of formats typed by a user.
 * Generate fills the codewords in braces from a BillCodeGenerationData, and Validate returns one
 * result per failed rule. The last test compares the fast brace scan with a regular expression
 * over every short text.
 */
#include "accounting/AccountingEnums.h"
#include "accounting/BillCodeGenerator.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

QDateTime at(int year, int month = 3, int day = 1)
{
    return QDateTime(QDate(year, month, day), QTime(12, 0));
}

// Values in the order the struct takes them: day of issue, date of the transaction, number,
// direction. The day of issue is the present moment, so expected texts must not depend on it
// unless a test sets it, as the {Datum} check does.
BillCodeGenerationData data(qint64 number, AccElementDirection direction = AccElementDirection::Earning,
                            const QDateTime &dated = at(2024))
{
    return {QDateTime::currentDateTime(), dated, number, direction};
}

// Returns the numbers of the failed rules in the order Validate reports them; an empty list means
// the format is accepted. Validate must hand back errors only, which is checked along the way.
QList<int> failedChecks(const std::optional<QString> &format)
{
    QList<int> nrs;
    for (const auto &r : BillCodeGenerator().Validate(format)) {
        EXPECT_TRUE(r.isError());
        nrs.append(r.nr);
    }
    return nrs;
}

}

TEST(AccountingEnums, RawValuesOutsideTheSetsConstructNothing)
{
    // Raw values are what the store holds, so these pairs must stay as they are for existing
    // records to keep their meaning.
    EXPECT_EQ(fromRawValue<AccElementDirection>(1), AccElementDirection::Spending);
    EXPECT_EQ(fromRawValue<PaymentMethod>(1), PaymentMethod::Cash);
    EXPECT_EQ(fromRawValue<BrunnelhavenType>(2), BrunnelhavenType::cbird);
    EXPECT_EQ(fromRawValue<AccElementAnonymity>(3), AccElementAnonymity::any);
    EXPECT_EQ(fromRawValue<AccElementAnonymity>(0), AccElementAnonymity::notSet);

    EXPECT_FALSE(fromRawValue<PaymentMethod>(2));
    EXPECT_FALSE(fromRawValue<PaymentMethod>(-1));
    EXPECT_FALSE(fromRawValue<BrunnelhavenType>(3));
    EXPECT_FALSE(fromRawValue<AccElementAnonymity>(4));
    EXPECT_FALSE(fromRawValue<AccElementDirection>(2));
    // A 64-bit stored value that would wrap into a 32-bit set.
    EXPECT_FALSE(fromRawValue<BrunnelhavenType>(qint64(1) << 32));
    EXPECT_FALSE(fromRawValue<AccElementDirection>(std::numeric_limits<qint64>::min()));

    EXPECT_EQ(rawValue(BrunnelhavenType::HelloCash), 1);
    // The widths differ on purpose of the check: one enum is 32 bits wide, the other 64. A change
    // of either fails the build instead of a test.
    static_assert(std::is_same_v<decltype(rawValue(BrunnelhavenType::None)), qint32>);
    static_assert(std::is_same_v<decltype(rawValue(PaymentMethod::Bank)), qint64>);

    // The enums have to hash both for the standard containers and for Qt's, and a repeated value
    // must collapse into one entry.
    std::unordered_set<AccElementDirection> directions{AccElementDirection::Earning, AccElementDirection::Spending,
                                                       AccElementDirection::Earning};
    EXPECT_EQ(directions.size(), 2u);
    QSet<PaymentMethod> methods{PaymentMethod::Bank, PaymentMethod::Bank};
    EXPECT_EQ(methods.size(), 1);
}

TEST(BillCodeGenerator, RendersCodewords)
{
    const BillCodeGenerator g;
    // For an earning of 2024 with number 1 this gives "E", "24" and "001". {EA_x_y} picks its
    // first text for earnings and its second for spendings.
    const QString standard = QStringLiteral("{EA_E_A}{KreisJahr2}{Nr}");
    EXPECT_EQ(g.Generate(standard, data(1)), QStringLiteral("E24001"));
    EXPECT_EQ(g.Generate(standard, data(1, AccElementDirection::Spending)), QStringLiteral("A24001"));
    // Padding to three digits sets a minimum, so 1000 is written whole.
    EXPECT_EQ(g.Generate(standard, data(1000)), QStringLiteral("E241000"));
    // The two-digit year is not padded: 2005 gives "5", hence E5007.
    EXPECT_EQ(g.Generate(standard, data(7, AccElementDirection::Earning, at(2005))), QStringLiteral("E5007"));
    EXPECT_EQ(g.Generate(QStringLiteral("{KreisJahr4}-{NrKurz}"), data(7)), QStringLiteral("2024-7"));
    // An unknown codeword stays in the text as typed, braces included.
    EXPECT_EQ(g.Generate(QStringLiteral("{EA_Ein_Aus}/{Unbekannt}/{NrKurz}"), data(12, AccElementDirection::Spending)),
              QStringLiteral("Aus/{Unbekannt}/12"));
    // The EA codeword ignores case when rendering, and every occurrence is replaced.
    EXPECT_EQ(g.Generate(QStringLiteral("{ea_x_y}{EA_E_A}"), data(1, AccElementDirection::Spending)),
              QStringLiteral("yA"));

    // {Datum} is the day of issue, not the transaction's date.
    BillCodeGenerationData d = data(3);
    // Set apart from the transaction's date, 1 March 2024, so the two cannot be mistaken for each
    // other.
    d.dateOfCreation = QDateTime(QDate(2026, 1, 9), QTime(8, 0));
    EXPECT_EQ(g.Generate(QStringLiteral("{Datum}_{Nr}"), d), QStringLiteral("09-01-2026_003"));
}

TEST(BillCodeGenerator, ValidationTable)
{
    using R = BillCodeGenerationValidationResult;
    // A format text and the rules it must break, in the order in which they are reported.
    struct Case {
        std::optional<QString> text;
        QList<int> failed;
    };
    // "{EA_1_11}{NrKurz}{KreisJahr2}" shows a hidden duplicate: in 2024, earning 11 gives 1-11-24
    // and spending 1 gives 11-1-24, both 11124. Lower-case "{ea_x_y}" is rendered by Generate but
    // refused here. A trailing line break counts as a forbidden character. A missing text stops at
    // NoText, with no further rule tried.
    const Case cases[] = {
        {QStringLiteral("{EA_E_A}{KreisJahr2}{Nr}"), {}},
        {QStringLiteral("{EA_Ein_Aus}-{KreisJahr4}-{NrKurz}"), {}},
        {QStringLiteral("{EA_E_A}{Datum}{Nr}"), {}},
        {QStringLiteral("Rä_{EA_E_A}{KreisJahr2}{Nr}Ж"), {}}, // letters of any script
        {QStringLiteral("E{Nr}"), {R::RequiredCodewords, R::EarningSpendingTexts, R::DuplicateTest}},
        {QStringLiteral("{EA_E_A}{KreisJahr2}{Nr} x"), {R::AllowedCharacters}},
        {QStringLiteral("{EA_E_A}{KreisJahr2}{Nr}\n"), {R::AllowedCharacters}},
        {QStringLiteral("{EA_A_A}{KreisJahr2}{Nr}"), {R::EarningSpendingTexts, R::DuplicateTest}},
        {QStringLiteral("{EA_1_11}{NrKurz}{KreisJahr2}"), {R::DuplicateTest}},
        {QStringLiteral("{ea_x_y}{KreisJahr2}{Nr}"), {R::RequiredCodewords, R::EarningSpendingTexts}},
        {QStringLiteral("{Nr}{{KreisJahr2}}"),
         {R::Braces, R::RequiredCodewords, R::EarningSpendingTexts, R::DuplicateTest}},
        {QStringLiteral("{EA_E_A}{KreisJahr2}{Nr}}"), {R::Braces}},
        {QStringLiteral(""),
         {R::AllowedCharacters, R::Braces, R::RequiredCodewords, R::EarningSpendingTexts, R::DuplicateTest}},
        {std::nullopt, {R::NoText}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(failedChecks(c.text), c.failed) << qPrintable(c.text.value_or(QStringLiteral("<none>")));
}

TEST(BillCodeGenerator, MessagesOfTheChecks)
{
    const BillCodeGenerator g;
    auto results = g.Validate(QStringLiteral("{EA_E_A}{KreisJahr2}{Nr} x"));
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].errorDescriptionUserFriendly(),
              QStringLiteral("Das Format darf nur folgende Zeichen beinhalten: Buchstaben und Ziffern, Klammern {}, "
                             "Minus \"-\", Umlaute, Unterstrich \"_\""));

    // Equal texts for both directions break two rules, and the duplicate rule reports second,
    // which is why results[1] is read below.
    results = g.Validate(QStringLiteral("{EA_A_A}{KreisJahr2}{Nr}"));
    ASSERT_EQ(results.size(), 2);
    const auto &duplicate = results[1];
    // The numbers found twice travel in errorAddition and are put in place of {ErrorAddition} in
    // the message.
    ASSERT_TRUE(duplicate.errorAddition);
    const QString text = duplicate.errorDescriptionUserFriendly();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Beim Testen wurden zukünftige mögliche Duplikate gefunden. Die Nummern [\"A")))
        << qPrintable(text);
    EXPECT_TRUE(text.endsWith(QStringLiteral("\"] ist über mindestens zwei Optionen erreichbar.")));
    // The duplicate check renders with the current year, so the expected number is built from
    // today's date; in 2026 it is "A26001".
    EXPECT_TRUE(text.contains(QString(QStringLiteral("\"A") + QString::number(QDate::currentDate().year() % 100) + QStringLiteral("001\""))))
        << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("{ErrorAddition}")));

    results = g.Validate(std::nullopt);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].errorDescriptionUserFriendly(), QStringLiteral("Ungültige Eingabe."));

    // Without an error the number does not matter; with one, an unknown number falls back to a
    // general text.
    EXPECT_EQ(BillCodeGenerationValidationResult(-1, false).errorDescriptionUserFriendly(),
              QStringLiteral("Kein Fehler gefunden 😊"));
    EXPECT_EQ(BillCodeGenerationValidationResult(42, true).errorDescriptionUserFriendly(),
              QStringLiteral("Es ist ein unbekannter Fehler aufgetreten"));
}

// The brace rule is a linear scan standing in for a backtracking expression;
// it must accept exactly the texts the expression accepts.
TEST(BillCodeGenerator, BraceScanAcceptsWhatTheExpressionAccepts)
{
    const QRegularExpression expression(QStringLiteral("((?:[^\\{\\}]*(\\{(?:[^\\{\\}]+)*\\})[^\\{\\}]*)+)"));
    // The expression is not anchored and may match just a part, so a text counts as accepted only
    // if the capture covers all of it.
    const auto byExpression = [&](const QString &text) {
        const auto match = expression.match(text);
        return match.hasMatch() && match.captured(1) == text;
    };
    // The expression tells braces apart from everything else, so a single letter can stand for all
    // other characters.
    const QChar alphabet[] = {QLatin1Char('{'), QLatin1Char('}'), QLatin1Char('a')};
    for (int length = 0; length <= 8; ++length) {
        int combinations = 1;
        for (int i = 0; i < length; ++i)
            combinations *= 3;
        // Reads n as a base-3 number, lowest digit first, to pick the characters. For length 2, n
        // = 5 gives 5 % 3 = 2, "a", then 1, "}", so "a}". Over lengths 0 to 8 this makes 9841
        // texts.
        for (int n = 0; n < combinations; ++n) {
            QString text;
            for (int i = 0, rest = n; i < length; ++i, rest /= 3)
                text += alphabet[rest % 3];
            // ASSERT ends the test at the first text on which the two disagree, instead of
            // printing thousands.
            ASSERT_EQ(BillCodeGenerator::hasWellFormedBraces(text), byExpression(text)) << qPrintable(text);
        }
    }

    // Text the user is still typing, which sends a backtracking matcher into
    // exponential time (this test would never end), is decided.
    QString typed = QStringLiteral("{EA_E_A}");
    typed += QString(20000, QLatin1Char('x'));
    typed += QLatin1Char('{');
    EXPECT_FALSE(BillCodeGenerator::hasWellFormedBraces(typed));
    // The full validation has to finish on such a text too, not just the scan.
    EXPECT_FALSE(BillCodeGenerator().Validate(typed).isEmpty());
}
