#pragma once
// Amounts as users type them into an amount field, and what the field makes
// of them: the amount, or the text put back with a word under the field.
// The same for every amount field; each page's test runs it on its own.

#include "accounting/Money.h"
#include "controls/FieldRefusal.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

// Types each text into `field` and ends with Return; `stored` reads the
// amount the field's record holds.
inline void expectTypedAmounts(QLineEdit *field, const std::function<double()> &stored)
{
    const QString notAnAmount = QStringLiteral(". Bitte geben Sie einen Betrag ein, z. B. 80, 80,- oder 1.234,50");
    const struct
    {
        const char *typed;
        std::optional<double> taken;
        QString said; // when not taken
    } cases[] = {
        {"1.234", 1234, {}},
        {"1.500", 1500, {}},
        {"80,-", 80, {}},
        {"80,–", 80, {}},
        {"12.50", 12.5, {}},
        {"abc", std::nullopt, QStringLiteral("„abc“ ist kein gültiger Betrag") + notAnAmount},
        {"1.234,56", 1234.56, {}},
        {"12,345", std::nullopt,
         QStringLiteral("„12,345“ hat mehr als zwei Nachkommastellen. Bitte geben Sie den Betrag auf den Cent genau ein")},
        {"1,2,3", std::nullopt, QStringLiteral("„1,2,3“ ist kein gültiger Betrag") + notAnAmount},
        {"", std::nullopt, QStringLiteral("Es wurde kein Betrag eingegeben") + notAnAmount},
    };
    QLabel *word = FieldRefusal::of(field);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        const double before = stored();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        // Typed as keys; "–" has a key of no ASCII letter.
        for (const QChar ch : QString::fromUtf8(c.typed))
            QTest::sendKeyEvent(QTest::Click, field, ch.unicode() < 0x80 ? QTest::asciiToKey(char(ch.unicode()))
                                                                         : Qt::Key_unknown,
                                QString(ch), Qt::NoModifier);
        QTest::keyClick(field, Qt::Key_Return);
        const double now = c.taken.value_or(before);
        EXPECT_EQ(Money::toCents(stored()), Money::toCents(now));
        EXPECT_EQ(field->text(), Money::euroText(now));
        EXPECT_EQ(word->isVisible(), !c.taken);
        if (!c.taken)
            EXPECT_EQ(word->text(), c.said + QStringLiteral(". Es gilt weiter ") + Money::euroText(before) + QLatin1Char('.'));
    }
}
