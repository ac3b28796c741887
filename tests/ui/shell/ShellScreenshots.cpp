#include "TempHome.h"

#include "shell/MainWindowController.h"
#include "shell/NavigationBarViewController.h"
#include "shell/PreferencesWindowController.h"
#include "shell/PreferencesTherapistViewController.h"
#include "shell/SaveHook.h"
#include "shell/ShellViewController.h"
#include "shell/TherapistProfile.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QTabWidget>

#include <gtest/gtest.h>

// Renders the main window and the therapist pane offscreen, so they can be
// looked at; the pictures land in /tmp/sorvalin-shell-*.png.
TEST(ShellScreenshots, MainWindowAndTherapistPane)
{
    TempHome home;
    CallbackSaveHook hook;
    SaveHook::setCurrent(&hook);
    {
        MainWindowController window;
        window.resize(1280, 800);
        window.show();
        QApplication::processEvents();
        ShellViewController *shell = window.shellViewController();
        EXPECT_TRUE(window.grab().save(QStringLiteral("/tmp/sorvalin-shell-main-dashboard.png")));
        shell->SelectTab(ShellViewController::navigationTabs::finances);
        QApplication::processEvents();
        EXPECT_TRUE(window.grab().save(QStringLiteral("/tmp/sorvalin-shell-main-finances.png")));
        EXPECT_EQ(shell->navigationBar()->navbarBottom()->selectionModel()->selectedRows().value(0).row(), 3);
    }

    auto profile = std::make_shared<InMemoryTherapistProfile>();
    profile->name = QStringLiteral("Mag. Dora Lindqvist");
    profile->adressStreetHouse = QStringLiteral("Kastanienallee 12");
    profile->adressVillage = QStringLiteral("1090 Wien");
    profile->profession = QStringLiteral("Psychotherapeutin");
    profile->therapyType = QStringLiteral("Systemische Familientherapie");
    profile->bankData = QStringLiteral("Erste Bank\nIBAN AT12 3456 7890 1234 5678");
    profile->daysForPayment = 14;
    TherapistProfile::setProvider([profile] { return profile; });
    {
        PreferencesWindowController prefs;
        prefs.showWindow(PreferencesWindowController::TherapistPane);
        QApplication::processEvents();
        EXPECT_EQ(prefs.tabView()->currentIndex(), 1);
        auto *pane = qobject_cast<PreferencesTherapistViewController *>(prefs.tabView()->currentWidget());
        ASSERT_TRUE(pane);
        EXPECT_EQ(pane->tbName->text(), profile->name);
        EXPECT_TRUE(prefs.grab().save(QStringLiteral("/tmp/sorvalin-shell-preferences-therapist.png")));
    }
    TherapistProfile::setProvider({});
    SaveHook::setCurrent(nullptr);
}
