/*
 * Tests the folder and file name helpers of Paths on real files below a TempHome, so each test
 * starts from its own folder. Failures are checked through the text LogManager collects, which is
 * shared by the process and therefore cleared before it is counted. The name test first fills the
 * folder and then asks for free names.
 */
#include "TempHome.h"

#include "shell/LogManager.h"
#include "shell/Paths.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {
// Creates an empty file. The ASSERT leaves only this helper when opening fails; the calling test
// goes on with the failure recorded.
void touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}
}

TEST(Paths, PrivateFoldersNeedTheSorvalinFolder)
{
    TempHome home;
    LogManager::clearForTests();
    EXPECT_FALSE(Paths::GetAutoBackupsFolder());
    EXPECT_EQ(LogManager::errorLog().count(QStringLiteral("\nERROR at")), 1);
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral(" : CreateFoler(path:_:) -> ")));

    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral(".Sorvalin")));
    const std::optional<QString> backups = Paths::GetAutoBackupsFolder();
    ASSERT_TRUE(backups);
    EXPECT_EQ(*backups, home.path() + QStringLiteral("/.Sorvalin/AutoBackups"));
    EXPECT_TRUE(QDir(*backups).exists());
    // The folder exists by now, so this call shows that finding it in place gives the same path.
    EXPECT_EQ(Paths::GetAutoBackupsFolder(), backups);
    EXPECT_EQ(Paths::GetErrorLogsFolder(), home.path() + QStringLiteral("/.Sorvalin/ErrorLogs"));
    // Still the one entry from the failed call above: none of the later calls logged an error.
    EXPECT_EQ(LogManager::errorLog().count(QStringLiteral("\nERROR at")), 1);
}

TEST(Paths, CreateFolerWithIntermediateFolders)
{
    TempHome home;
    const QString deep = home.path() + QStringLiteral("/a/b/c");
    EXPECT_TRUE(Paths::CreateFoler(deep, true));
    EXPECT_TRUE(QDir(deep).exists());
    // Without intermediate folders this succeeds only because the whole path is already there.
    EXPECT_TRUE(Paths::CreateFoler(deep, false));
}

TEST(Paths, MakeUniqueFileUrlTable)
{
    TempHome home;
    const QDir dir(home.path());
    touch(dir.filePath(QStringLiteral("Notiz")));
    touch(dir.filePath(QStringLiteral("a.pdf")));
    touch(dir.filePath(QStringLiteral("a (1).pdf")));
    touch(dir.filePath(QStringLiteral("a (2).pdf")));
    touch(dir.filePath(QStringLiteral("Rechnung.xlsx")));
    touch(dir.filePath(QStringLiteral("Rechnung (1).xlsx")));
    touch(dir.filePath(QStringLiteral("Befund.pdf")));
    touch(dir.filePath(QStringLiteral(".hidden")));
    touch(dir.filePath(QStringLiteral("archiv.tar.gz")));

    // The number goes before the last extension; a name without one (a
    // dot-file's leading dot is no extension) gets no trailing dot.
    const struct { const char *in; const char *out; } cases[] = {
        {"Notiz", "Notiz (1)"},
        {"Befund.pdf", "Befund (1).pdf"},
        {".hidden", ".hidden (1)"},
        {"archiv.tar.gz", "archiv.tar (1).gz"},
        {"a.pdf", "a (3).pdf"},
        {"Rechnung.xlsx", "Rechnung (2).xlsx"},
        {"frei.pdf", "frei.pdf"},
    };
    for (const auto &c : cases) {
        QString path = dir.filePath(QString::fromUtf8(c.in));
        // The path is changed in place. For a.pdf the names with (1) and (2) are taken, which
        // gives a (3).pdf; frei.pdf does not exist and stays as it is.
        Paths::MakeUniqueFileUrl(path);
        EXPECT_EQ(path, dir.filePath(QString::fromUtf8(c.out))) << c.in;
    }
}
