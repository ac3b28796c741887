/*
 * Checks the one active localization that the application shares. SetLocalization chooses it by
 * country code, activeLocalization() hands it out, and a code that is not known leaves none active
 * and writes a line to the error log. Listeners hear of changes through the signal of
 * LocalizationEvents.
 */
#include "shell/CountryLocalization.h"
#include "shell/LogManager.h"

#include <gtest/gtest.h>

TEST(CountryLocalization, SetLocalizationTable)
{
    SetLocalization(QStringLiteral("at"));
    // Stops the test if nothing is active, as the following lines dereference the result.
    ASSERT_TRUE(activeLocalization());
    EXPECT_EQ(activeLocalization()->CountryCode, QStringLiteral("at"));
    EXPECT_EQ(activeLocalization()->CountryName, QStringLiteral("Österreich"));
    EXPECT_EQ(activeLocalization()->InvoiceTurnoverTaxText, QStringLiteral("§6 Abs. 1. Z. 19 UStG"));
    EXPECT_TRUE(activeLocalization()->FinanceView_FinanceSummaryTable_BaseFreeAmountVisibility);

    SetLocalization(QStringLiteral("de"));
    ASSERT_TRUE(activeLocalization());
    EXPECT_EQ(activeLocalization()->CountryCode, QStringLiteral("de"));
    EXPECT_EQ(activeLocalization()->CountryName, QStringLiteral("Deutschland"));
    EXPECT_EQ(activeLocalization()->InvoiceTurnoverTaxText, QStringLiteral("§ 4 Nr. 14 Buchst. a UStG"));
    EXPECT_FALSE(activeLocalization()->FinanceView_FinanceSummaryTable_BaseFreeAmountVisibility);

    // Codes must match exactly: upper case and a code with a region are both refused. A missing
    // code is logged as empty text, which leaves two spaces in the line.
    const struct { std::optional<QString> code; const char *logged; } unknown[] = {
        {QStringLiteral("AT"), " -> Localization AT unkown\n"},
        {QStringLiteral("de-DE"), " -> Localization de-DE unkown\n"},
        {std::nullopt, " -> Localization  unkown\n"},
    };
    for (const auto &c : unknown) {
        // Starts from a valid localization, so that finding none afterwards shows that the failed
        // call took it away.
        SetLocalization(QStringLiteral("at"));
        LogManager::clearForTests();
        SetLocalization(c.code);
        EXPECT_FALSE(activeLocalization()) << c.logged;
        EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral(" : SetLocalization(country:)") + QString::fromUtf8(c.logged)))
            << c.logged;
    }
}

TEST(CountryLocalization, ChangesAreAnnounced)
{
    int changes = 0;
    QObject::connect(&LocalizationEvents::instance(), &LocalizationEvents::changed, [&] { ++changes; });
    SetLocalization(QStringLiteral("de"));
    SetLocalization(QStringLiteral("at"));
    // A lower bound: two calls must bring at least two signals, and more would pass as well.
    EXPECT_GE(changes, 2);
}
