/*
 * Checks that edits in the therapist pane reach the profile at once, without a save step, and that
 * the preferences window closes by keyboard. Both tests set a static profile provider and clear it
 * at the end, after an inner scope has destroyed the widgets that use it.
 */
#include "shell/PreferencesTherapistViewController.h"
#include "shell/PreferencesWindowController.h"
#include "shell/TherapistProfile.h"
#include "WaitUntil.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

TEST(PreferencesTherapist, EditsGoStraightIntoTheRecord)
{
    auto profile = std::make_shared<InMemoryTherapistProfile>();
    profile->adressStreetHouse = QStringLiteral("Hauptstraße 1");
    // The lambda holds the shared pointer, so each call returns the very record that the test
    // inspects.
    TherapistProfile::setProvider([profile] { return profile; });
    {
        PreferencesTherapistViewController pane;
        pane.show();
        QApplication::processEvents();
        EXPECT_EQ(pane.tbAdressStreetHouse->text(), QStringLiteral("Hauptstraße 1"));

        QTest::keyClicks(pane.tbName, QStringLiteral("Dr. Emil Kranz"));
        EXPECT_EQ(profile->name, QStringLiteral("Dr. Emil Kranz"));
        pane.tbAdressStreetHouse->selectAll();
        QTest::keyClick(pane.tbAdressStreetHouse, Qt::Key_Delete);
        // The field becomes unset, which is not the same as holding an empty string.
        EXPECT_FALSE(profile->adressStreetHouse) << "an emptied field is unset again";
        pane.tbBankData->setPlainText(QStringLiteral("IBAN AT00"));
        EXPECT_EQ(profile->bankData, QStringLiteral("IBAN AT00"));
        pane.nbDaysForPayment->setValue(30);
        EXPECT_EQ(profile->daysForPayment, 30);

        // Showing the pane again reads the current record.
        profile->profession = QStringLiteral("Psychotherapeut");
        pane.hide();
        pane.show();
        QApplication::processEvents();
        EXPECT_EQ(pane.tbProfession->text(), QStringLiteral("Psychotherapeut"));
    }
    // An empty function means that there is no provider, so the next pane has no record and must
    // disable its fields.
    TherapistProfile::setProvider({});
    {
        PreferencesTherapistViewController pane;
        pane.show();
        QApplication::processEvents();
        EXPECT_FALSE(pane.tbName->isEnabled()) << "nothing to edit before a login";
    }
}

TEST(PreferencesWindow, ClosesWithEscapeAndCtrlW)
{
    auto profile = std::make_shared<InMemoryTherapistProfile>();
    TherapistProfile::setProvider([profile] { return profile; });
    {
        PreferencesWindowController window;
        // The same window serves both rounds: closing only hides it, and showWindow brings it back
        // for the second key.
        for (const QKeyCombination keys : {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::CTRL | Qt::Key_W)}) {
            window.showWindow(1);
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kGenerousWaitMs));
            // Keys go to the focused widget, as with a real keyboard, so this also covers a field
            // that has the focus; the window is the fallback when none has.
            QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
            QTest::keyClick(target, keys.key(), keys.keyboardModifiers());
            EXPECT_FALSE(window.isVisible()) << QKeySequence(keys).toString().toStdString();
        }
    }
    TherapistProfile::setProvider({});
}
