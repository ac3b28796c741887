// What the user learns when the desktop opens no program for a written file:
// where it lies, with the folder shown on request.

#include "TempHome.h"
#include "WaitUntil.h"

#include "shell/DesktopOpener.h"
#include "shell/RecordingMessageBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Gives each test a home folder of its own and a recorder in place of real message boxes, so
// alerts can be read back and answered by the test.
class DesktopOpenerTest : public ::testing::Test
{
protected:
    // Creates the Export folder on first use and a small file in it, so the path handed to the
    // opener really exists.
    QString file(const QString &name)
    {
        const QString path = home.path() + QStringLiteral("/Export/") + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("PK");
        return path;
    }

    TempHome home;
    RecordingMessageBox boxes;
};

}

TEST_F(DesktopOpenerTest, AFileNoProgramOpensIsNamedWithItsFolderOnRequest)
{
    RecordingDesktopOpener opener;
    // Plays a desktop that opens nothing, neither the file nor, later, its folder.
    opener.result = false;
    const QString written = file(QStringLiteral("Langprotokoll.xlsx"));
    // The answer is set beforehand because the box is asked and answered within openUrl. The
    // second button is the one that shows the folder.
    boxes.answer(AlertResponse::SecondButton);
    EXPECT_FALSE(DesktopOpener::openUrl(QUrl::fromLocalFile(written)));
    // One alert for the file and, as the folder is refused too, a second one for it.
    ASSERT_EQ(boxes.alerts.size(), 2) << "the folder could not be shown either";
    const AlertRequest &told = boxes.alerts.first();
    EXPECT_EQ(told.messageText, QStringLiteral("Datei nicht geöffnet"));
    EXPECT_EQ(told.style, AlertRequest::Style::Warning);
    EXPECT_EQ(told.informativeText, QStringLiteral("Kein Programm hat die Datei geöffnet. Sie liegt hier:\n") + written);
    EXPECT_EQ(told.buttons, (QStringList{"Ok", "Ordner anzeigen"}));
    const QString folder = home.path() + QStringLiteral("/Export");
    // Both attempts in their order: first the file, then the folder that holds it.
    EXPECT_EQ(opener.opened, (QList<QUrl>{QUrl::fromLocalFile(written), QUrl::fromLocalFile(folder)}));
    EXPECT_EQ(boxes.alerts.last().messageText, QStringLiteral("Ordner nicht geöffnet"));
    EXPECT_EQ(boxes.alerts.last().informativeText, QStringLiteral("Der Ordner konnte nicht geöffnet werden:\n") + folder);
    EXPECT_EQ(boxes.alerts.last().buttons, QStringList{"Ok"});
    EXPECT_EQ(boxes.alerts.last().style, AlertRequest::Style::Warning);

    // Opened, or a web address: nothing to tell here.
    opener.opened.clear();
    boxes.alerts.clear();
    // The opener still fails here, but a web address has no place on disk to name, so false is
    // returned without an alert.
    EXPECT_FALSE(DesktopOpener::openUrl(QUrl(QStringLiteral("https://example.org/hilfe"))));
    opener.result = true;
    EXPECT_TRUE(DesktopOpener::openUrl(QUrl::fromLocalFile(written)));
    EXPECT_TRUE(boxes.alerts.isEmpty());
}

// The desktop's opener starts and then finds no program for the type: its
// exit status is the only sign, and the user is told all the same.
TEST_F(DesktopOpenerTest, AnOpenerThatFindsNoProgramIsHeardWhenItEnds)
{
    const QString bin = home.path() + QStringLiteral("/bin");
    QDir().mkpath(bin);
    QFile script(bin + QStringLiteral("/xdg-open"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Stands in for the real opener: it notes its argument in a file beside itself and ends with a
    // status other than zero.
    script.write("#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/asked\"\nexit 3\n");
    // Closed before use, so that the text is written out and the system does not refuse to run a
    // file still open for writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // The folder goes to the front so that this script is found first. The rest of PATH stays,
    // since the script itself calls dirname.
    qputenv("PATH", bin.toLocal8Bit() + ':' + path);

    const QString written = file(QStringLiteral("Rechnung 1.xlsx"));
    // True just means that the opener was started. Its failure comes later through the event loop,
    // hence the wait.
    const bool started = DesktopOpener::openUrl(QUrl::fromLocalFile(written));
    const bool told = waitUntil([&] { return !boxes.alerts.isEmpty(); });
    // Put back before the assertions, because a failing ASSERT leaves the function at once and
    // later tests would run with the changed PATH.
    qputenv("PATH", path);
    EXPECT_TRUE(started);
    ASSERT_TRUE(told);
    EXPECT_EQ(boxes.alerts.first().informativeText,
              QStringLiteral("Kein Programm hat die Datei geöffnet. Sie liegt hier:\n") + written);
    QFile asked(bin + QStringLiteral("/asked"));
    ASSERT_TRUE(asked.open(QIODevice::ReadOnly));
    // The script was given a URL, so it is turned back into a path before comparing; the file name
    // has a space to test this. trimmed() removes the line end that echo adds.
    EXPECT_EQ(QUrl(QString::fromUtf8(asked.readAll().trimmed())).toLocalFile(), written);
}
