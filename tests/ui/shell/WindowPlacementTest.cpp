// Windows open whole on the screen of the window they belong to.

#include "shell/PreferencesWindowController.h"
#include "shell/QtMessageBoxPresenter.h"
#include "shell/WindowPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

class WindowPlacementTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        area = QGuiApplication::primaryScreen()->availableGeometry();
        main.setGeometry(area.left() + 40, area.top() + 30, area.width() / 2, area.height() / 2);
        main.show();
    }
    WindowPlacement placement;
    QRect area;
    QMainWindow main;
};

}

TEST_F(WindowPlacementTest, AWindowOfItsOwnOpensOverTheMainWindowAndWhole)
{
    PreferencesWindowController preferences;
    preferences.resize(area.width() * 2, area.height() * 2);
    preferences.showWindow(0);
    EXPECT_TRUE(area.contains(preferences.frameGeometry())) << "larger than the screen, it is made to fit";

    preferences.close();
    preferences.resize(area.width() / 3, area.height() / 3);
    preferences.setAttribute(Qt::WA_Moved, false);
    preferences.showWindow(0);
    EXPECT_EQ(preferences.geometry().center(), main.geometry().center());
    EXPECT_TRUE(area.contains(preferences.geometry()));
}

// Qt centres a dialog over its parent only after the window's show event,
// and not at all once something moved it: every dialog opened at the top
// left corner of the screen.
TEST_F(WindowPlacementTest, ADialogOpensOverTheWindowItBelongsTo)
{
    QWidget page(&main);
    main.setCentralWidget(&page);
    const struct
    {
        const char *name;
        QWidget *parent;
        Qt::WindowType type;
    } cases[] = {
        {"dialog of the main window", &main, Qt::Dialog},
        {"sheet of a page", &page, Qt::Sheet},
        {"dialog of its own", nullptr, Qt::Dialog},
    };
    for (const auto &c : cases) {
        QDialog dialog(c.parent, c.type);
        dialog.resize(300, 200);
        dialog.show();
        EXPECT_EQ(dialog.geometry().center(), main.geometry().center()) << c.name;
        EXPECT_EQ(dialog.size(), QSize(300, 200)) << c.name;
        EXPECT_TRUE(dialog.testAttribute(Qt::WA_Moved)) << c.name << ": its place goes to the window manager";
    }
    QMessageBox box(QMessageBox::Information, QStringLiteral("Sorvalin"), QStringLiteral("Das Backup wurde importiert."),
                    QMessageBox::Ok, &main);
    box.open();
    EXPECT_EQ(box.geometry().center(), main.geometry().center()) << "message box";
    box.close();
}

// A message box fits itself to its texts only in its own show event, after
// it was placed: a long text in the bold line (the bill undone, the question
// before a client is deleted) left it off the middle by half the change.
TEST_F(WindowPlacementTest, AMessageBoxOfALongTextOpensOverTheMiddleOfTheWindow)
{
    QtMessageBoxPresenter presenter;
    const QString texts[] = {
        QStringLiteral("Rechnung erstellen zurückgesetzt. Geöffnete Excel-Rechnung bitte schließen um erneut zu "
                       "erstellen."),
        QStringLiteral("Soll der ausgewählte Klient wirklich gelöscht werden?\nAchung: Es werden sämtliche Daten des "
                       "ausgewählten Profils gelöscht!"),
        QStringLiteral("Fertig"),
    };
    for (const QString &text : texts) {
        QRect shown;
        QTimer::singleShot(0, &main, [&shown] {
            if (auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                shown = box->geometry();
                box->reject();
            }
        });
        AlertRequest request;
        request.messageText = text;
        request.buttons = {QStringLiteral("Ja"), QStringLiteral("Nein")};
        presenter.run(request);
        ASSERT_TRUE(shown.isValid()) << text.toStdString();
        EXPECT_EQ(shown.center(), main.geometry().center()) << text.toStdString() << ": " << shown.width() << "x"
                                                            << shown.height();
    }
}

TEST_F(WindowPlacementTest, AWindowPlacedPastAnEdgeIsMovedIn)
{
    QDialog sheet(&main);
    sheet.resize(300, 200);
    sheet.move(area.right() - 100, area.bottom() - 50);
    sheet.show();
    EXPECT_TRUE(area.contains(sheet.frameGeometry()));
    EXPECT_EQ(sheet.size(), QSize(300, 200));

    QWidget own;
    own.setWindowFlag(Qt::Window);
    own.resize(300, 200);
    own.move(area.left() - 500, area.top() - 500);
    own.show();
    EXPECT_EQ(own.frameGeometry().topLeft(), area.topLeft()) << "its frame too";
}

// The window manager frames a window only once it is on the screen: a window
// shown for the first time has no frame of its own yet. The frame of the
// program's other windows stands in, so a window the size of the screen (the
// main window on a screen of 1280 x 800) opens with its title bar on it.
TEST_F(WindowPlacementTest, AWindowNotFramedYetFitsWithTheFrameOfTheOthers)
{
    const QMargins frame = main.windowHandle()->frameMargins();
    ASSERT_FALSE(frame.isNull());
    QWidget own;
    own.setWindowFlag(Qt::Window);
    own.resize(area.size());
    ASSERT_FALSE(own.windowHandle()) << "not on the screen yet";
    WindowPlacement::fitOnScreen(&own);
    EXPECT_TRUE(area.contains(own.geometry().marginsAdded(frame))) << own.geometry().width() << "x"
                                                                   << own.geometry().height();
}
