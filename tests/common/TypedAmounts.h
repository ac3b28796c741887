#pragma once
// Amounts as users type them into an amount field, and what the field makes
// of them: the amount, or the text left to be mended with a word under the
// field; and a save started while the field holds a refused text. The same
// for every amount field; each page's test runs it on its own.

#include "WaitUntil.h"

#include "accounting/Money.h"
#include "controls/FieldRefusal.h"
#include "shell/RecordingMessageBox.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

// Types `text` into `widget` key by key, as keyClicks does, also where a
// character has no key of an ASCII letter ("–", "€", a narrow no-break space).
inline void typeText(QWidget *widget, const QString &text)
{
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget,
                            ch.unicode() < 0x80 ? QTest::asciiToKey(char(ch.unicode())) : Qt::Key_unknown, QString(ch),
                            Qt::NoModifier);
}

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
        {"1 234,50", 1234.5, {}},
        {"4 5", std::nullopt, QStringLiteral("„4 5“ ist kein gültiger Betrag") + notAnAmount},
        {"", std::nullopt, QStringLiteral("Es wurde kein Betrag eingegeben") + notAnAmount},
    };
    QLabel *word = FieldRefusal::of(field);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        const double before = stored();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        typeText(field, QString::fromUtf8(c.typed));
        QTest::keyClick(field, Qt::Key_Return);
        const double now = c.taken.value_or(before);
        EXPECT_EQ(Money::toCents(stored()), Money::toCents(now));
        EXPECT_EQ(field->text(), c.taken ? Money::euroText(now) : QString::fromUtf8(c.typed));
        EXPECT_EQ(word->isVisible(), !c.taken);
        if (!c.taken)
            EXPECT_EQ(word->text(), c.said + QStringLiteral(". Es gilt weiter ") + Money::euroText(before) + QLatin1Char('.'));
    }
}

// How a save starts while a field holds typed text: a click, which takes the
// focus out of the field first, or a key on the button, which leaves the
// focus in it.
enum class SaveBy { Click, KeyWithoutFocusOut };

// "250", Tab, then "2.500,505" (a digit too many) typed over it, and the
// save started: whatever the form, the amount from before stays in the
// record, the text typed in the field to be mended, the word under the
// field says why, and a box names the field and the text that was not
// taken. The caller checks that nothing was saved.
inline void typeARefusedAmountAndSave(QLineEdit *field, const QString &label, QAbstractButton *save, SaveBy by,
                                      RecordingMessageBox &boxes, const std::function<double()> &stored)
{
    QWidget *window = field->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, kGenerousWaitMs));
    const auto typeOver = [field](const QString &text) {
        QTest::mouseClick(field, Qt::LeftButton);
        ASSERT_TRUE(field->hasFocus());
        field->selectAll();
        QTest::keyClicks(field, text);
    };
    typeOver(QStringLiteral("250"));
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_EQ(field->text(), QStringLiteral("250,00 €"));
    typeOver(QStringLiteral("2.500,505"));
    boxes.alerts.clear();
    if (by == SaveBy::Click) {
        QTest::mouseClick(save, Qt::LeftButton);
    } else {
        QTest::keyClick(save, Qt::Key_Space);
    }
    EXPECT_EQ(Money::toCents(stored()), Money::toCents(250));
    EXPECT_EQ(field->text(), QStringLiteral("2.500,505"));
    const QLabel *word = FieldRefusal::of(field);
    EXPECT_TRUE(word->isVisible());
    EXPECT_EQ(word->text(), QStringLiteral("„2.500,505“ hat mehr als zwei Nachkommastellen. Bitte geben Sie den Betrag "
                                           "auf den Cent genau ein. Es gilt weiter 250,00 €."));
    ASSERT_EQ(boxes.alerts.size(), 1) << "no question, one box";
    EXPECT_EQ(boxes.alerts[0].messageText, QStringLiteral("Nicht gespeichert"));
    EXPECT_EQ(boxes.alerts[0].informativeText,
              QStringLiteral("Im Feld „%1“ wurde „2.500,505“ nicht übernommen, darum wurde nichts gespeichert. Bitte "
                             "geben Sie dort einen gültigen Wert ein.")
                  .arg(label));
}
