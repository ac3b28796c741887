#include "shell/AppState.h"
#include "shell/LogManager.h"
#include "shell/SystemErrorText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTranslator>
#include <QUrl>

#include "TempHome.h"

#include <gtest/gtest.h>

#include <syslog.h>

#include <cerrno>
#include <cstring>
#include <functional>

class LogManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LogManager::clearForTests();
        AppState::resetForTests();
    }
    void TearDown() override { LogManager::setUploader({}); }
};

TEST_F(LogManagerTest, EntryHasExactLineThenCallStack)
{
    LogError("/src/Classes/Paths.cpp", 42, "GetTempPath()", QStringLiteral("Folder missing %s %n"));
    const QString log = LogManager::errorLog();
    EXPECT_TRUE(log.startsWith(QStringLiteral("\nERROR at/src/Classes/Paths.cpp:42 : GetTempPath() -> Folder missing %s %n\nCallstack:[\"")));
    EXPECT_TRUE(log.endsWith(QStringLiteral("\"]")));
}

TEST_F(LogManagerTest, FormsOfTheLine)
{
    LogError("f", 1, "g", ErrorDescription{QStringLiteral("x data: {a b c}) y")});
    LogFailure("f", 2, "g", ErrorDescription{QStringLiteral("plain")});
    LogError("f", 3, "g", ErrorDescription{QStringLiteral("e")}, QStringLiteral("m"));
    const QString log = LogManager::errorLog();
    EXPECT_TRUE(log.contains(QStringLiteral("\nERROR atf:1 : g -> x REMOVED y\nCallstack:")));
    EXPECT_TRUE(log.contains(QStringLiteral("\nERROR atf:2 : g -> plain)\nCallstack:")));
    EXPECT_TRUE(log.contains(QStringLiteral("\nERROR atf:3 : g -> [msg:]m\n\n[error:]\ne\nCallstack:")));
}

TEST_F(LogManagerTest, ScrubbingTable)
{
    const struct { const char *in; const char *out; } cases[] = {
        {"x data: {a b c}) y", "x REMOVED y"},
        {"(data: {12 bytes})", "(REMOVED"},
        {"data:{a})", "data:{a})"},
        {"data: {})", "data: {})"},
        {"data: {1}) and data:\n{2\n3})", "REMOVED and REMOVED"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LogManager::scrubErrorText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(LogManagerTest, UploadDecision)
{
    EXPECT_FALSE(LogManager::uploadText(std::nullopt, QStringLiteral("7")));
    LogError("f", 1, "g", QStringLiteral("m"));
    EXPECT_FALSE(LogManager::uploadText(QStringLiteral("svsupport"), QStringLiteral("7")));
    EXPECT_TRUE(LogManager::uploadText(QStringLiteral("SVSupport"), std::nullopt)->startsWith(QStringLiteral("\nERROR at")));
    EXPECT_TRUE(LogManager::uploadText(std::nullopt, QStringLiteral("7"))->startsWith(QStringLiteral("Version: 7\n\n\nERROR at")));

    QString sent;
    LogManager::setUploader([&](const QString &text, bool fatal, std::function<void()> done) {
        sent = text;
        EXPECT_FALSE(fatal);
        done();
    });
    bool completed = false;
    EXPECT_TRUE(UploadErrorLog([&] { completed = true; }));
    EXPECT_TRUE(completed);
    EXPECT_TRUE(sent.contains(QStringLiteral("ERROR atf:1 : g -> m")));
    EXPECT_EQ(LogManager::errorLog().isEmpty(), false) << "the log is not cleared after an upload";
}

namespace {

// The names of one client's folder and document in every form they reach the
// log in; none of their parts may stand in a log line.
const char *const kNameParts[] = {"Anna",  "Wacholder", "Befund",   "Therapie", "Jürgen",
                                  "Größ",  "Nina",      "Brien",    "Klienten", "Praxis"};

QString lastLine()
{
    const QString log = LogManager::errorLog();
    const qsizetype start = log.lastIndexOf(QStringLiteral("\nERROR at")) + 1;
    const qsizetype end = log.lastIndexOf(QStringLiteral("\nCallstack:"));
    const QString line = log.mid(start, end - start);
    return line.mid(line.indexOf(QStringLiteral(" -> ")) + 4);
}

// Logs each case's text: its line reads as expected, and no part of a name
// stands in a line, nor in the upload at the quit, which sends the log as it
// stands.
template<class Cases>
void expectLinesWithoutNames(const Cases &cases)
{
    for (const auto &c : cases) {
        LOG_ERROR_E(c.text);
        const QString line = lastLine();
        EXPECT_EQ(line, c.expected);
        for (const char *part : kNameParts)
            EXPECT_FALSE(line.contains(QString::fromUtf8(part))) << part << " in " << line.toStdString();
    }
    const auto upload = LogManager::uploadText(std::nullopt, std::nullopt);
    ASSERT_TRUE(upload);
    for (const char *part : kNameParts)
        EXPECT_FALSE(upload->contains(QString::fromUtf8(part))) << part;
}

// Qt's German texts, as the program installs them at its start.
struct GermanQtTexts
{
    QTranslator translator;
    GermanQtTexts()
    {
        EXPECT_TRUE(translator.load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
        QCoreApplication::installTranslator(&translator);
    }
    ~GermanQtTexts() { QCoreApplication::removeTranslator(&translator); }
};

// The error text of copying a file that is gone, as Qt gives it.
QString copyError(const QString &source, const QString &target)
{
    QFile file(source);
    EXPECT_FALSE(file.copy(target));
    return file.errorString();
}

}

// A name of the user's composed into a line goes in marked: the line holds
// its neutral form (the kind of file, the program's own folders) and keeps
// all around it; shown to the user, the text reads the name.
TEST_F(LogManagerTest, AMarkedNameGoesInItsNeutralForm)
{
    const struct
    {
        QString value;
        const char *neutral;
    } cases[] = {
        {QStringLiteral("/run/user/1000/sorvalin-volumes/SV_Files/Clients/SV_AB1/Befund Anna Wacholder.pdf"),
         "/…/SV_Files/Clients/SV_AB1/….pdf"},
        {QStringLiteral("Praxis Wacholder/Termin Anna Wacholder.ics"), "…/….ics"},
        {QStringLiteral("/home/nina/.Sorvalin/SV_CoreData/Sorvalin.sqlite-wal"), "/…/.Sorvalin/SV_CoreData/Sorvalin.sqlite-wal"},
        {QStringLiteral("/home/nina/Therapie Anna Wacholder/"), "/…/"},
        {QStringLiteral("C:\\Users\\Nina\\Praxis Wacholder\\SV_AB1\\Aufnahme.m4a"), "C:\\…\\SV_AB1\\….m4a"},
        {QStringLiteral("Kontingent Anna Wacholder"), "…"},
        {QStringLiteral("Befund.Wacholder"), "…"},
        {QStringLiteral("Jürgen „Größ“ \uFDD1 \uFDD0.docx"), "….docx"},
        {QStringLiteral("https://nina:geheim@cal.example.org/dav/Anna Wacholder/Termine.ics?tag=Wacholder"),
         "https://cal.example.org/…/….ics?…"},
        {QString(), ""},
    };
    for (const auto &c : cases) {
        LOG_ERROR(QStringLiteral("A file is skipped (Die Datei ist zu groß): ") + logName(c.value)
                  + QStringLiteral(": gone"));
        EXPECT_EQ(lastLine(), QStringLiteral("A file is skipped (Die Datei ist zu groß): ") + QString::fromUtf8(c.neutral)
                                  + QStringLiteral(": gone"))
            << c.value.toStdString();
        EXPECT_EQ(LogManager::shown(QStringLiteral("in ") + logName(c.value)),
                  QStringLiteral("in ") + QString(c.value).remove(QChar(0xFDD0)).remove(QChar(0xFDD1)));
    }
    LOG_ERROR(QStringLiteral("Not removed: ") + logName(QUrl::fromLocalFile(QStringLiteral("/home/nina/Anna/Brief.docx"))));
    EXPECT_EQ(lastLine(), QStringLiteral("Not removed: /…/….docx"));
}

// The net under texts of others (Qt's and the C library's file errors, an
// exception's text) that embed a path or a quoted name: each shape loses
// the name, line by line and quote pair by quote pair, and keeps what
// failed and the system's reason.
TEST_F(LogManagerTest, TheNetTakesNamesOutOfTextsOfOthers)
{
    const QString missing = QString::fromLocal8Bit(std::strerror(ENOENT));
    const QString denied = QString::fromLocal8Bit(std::strerror(EACCES));
    QTemporaryDir dir;
    const QString document = dir.path() + QStringLiteral("/Therapie Anna Wacholder/Befund Anna Wacholder.pdf");
    const QString quoted = dir.path() + QStringLiteral("/Nina \"O'Brien\" „Nina“/Notiz: Befund.txt");
    const QString copyGone = copyError(document, dir.path() + QStringLiteral("/x"));
    const QString copyGoneQuoted = copyError(quoted, dir.path() + QStringLiteral("/x"));
    const GermanQtTexts german;
    const QString copyGoneGerman = copyError(document, dir.path() + QStringLiteral("/x"));
    const QString createGerman =
        QCoreApplication::translate("QFile", "Cannot create %1 for output: %2").arg(document, denied);
    const struct
    {
        QString text;
        QString expected;
    } cases[] = {
        {copyGone, QStringLiteral("Cannot open /…/….pdf for input")},
        {copyGoneQuoted, QStringLiteral("Cannot open /…/….txt for input")},
        {copyGoneGerman, QStringLiteral("/…/….pdf kann nicht zum Lesen geöffnet werden")},
        {createGerman, QStringLiteral("/…/….pdf kann nicht erstellt werden: ") + denied},
        {QStringLiteral("Cannot open Befund Anna Wacholder.pdf for input"), QStringLiteral("Cannot open ….pdf for input")},
        // A path without a root, after a colon, with a reason the net does not know.
        {QStringLiteral("A calendar file is skipped (Die Kalenderdatei ist zu groß): Praxis Wacholder/Termin Anna "
                        "Wacholder.ics"),
         QStringLiteral("A calendar file is skipped (Die Kalenderdatei ist zu groß): …/….ics")},
        {QStringLiteral("Kopie (Praxis Wacholder/Befund.pdf) failed: the disk gave up"),
         QStringLiteral("Kopie (…/….pdf) failed: the disk gave up")},
        // Windows paths of an imported export.
        {QStringLiteral("Kopie von C:\\Users\\Anna Wacholder\\Dokumente\\Befund.pdf: ") + denied,
         QStringLiteral("Kopie von C:\\…\\….pdf: ") + denied},
        {QStringLiteral("Not removed: \\\\praxis-server\\Anna Wacholder\\Befund.pdf"),
         QStringLiteral("Not removed: \\\\…\\….pdf")},
        // Web addresses keep their host; a file and a query in them go.
        {QStringLiteral("Error transferring https://api.example.org/v2/tasks?name=Anna%20Wacholder - server replied: "
                        "Not Found"),
         QStringLiteral("Error transferring https://api.example.org/v2/tasks?… - server replied: Not Found")},
        {QStringLiteral("Error transferring https://dl.example.org/f/7/Rechnung%20Wacholder.pdf - server replied: Gone"),
         QStringLiteral("Error transferring https://dl.example.org/f/7/….pdf - server replied: Gone")},
        // File addresses with one, two or three slashes.
        {QStringLiteral("Opened file:/home/nina/Anna%20Wacholder/Befund.pdf"), QStringLiteral("Opened file:/…/….pdf")},
        {QStringLiteral("Opened file:///home/nina/Anna%20Wacholder/Befund.pdf today"),
         QStringLiteral("Opened file:///…/….pdf today")},
        // A path glued to the word before it.
        {QStringLiteral("open:/home/nina/Anna Wacholder/Befund.pdf: ") + missing,
         QStringLiteral("open:/…/….pdf: ") + missing},
        {QStringLiteral("The lock file cannot be opened: ") + quoted + QStringLiteral(": ") + missing,
         QStringLiteral("The lock file cannot be opened: /…/….txt: ") + missing},
        {QStringLiteral("Kein Ordner ~/Therapie Anna Wacholder: ") + missing, QStringLiteral("Kein Ordner ~/…: ") + missing},
        // The program's own German reason ends a path as the C library's does.
        {QStringLiteral("Kein Ordner ~/Therapie Anna Wacholder: ") + systemErrorText(ENOENT),
         QStringLiteral("Kein Ordner ~/…: ") + systemErrorText(ENOENT)},
        // Names in quotes, ASCII and typographic, each pair on its own: the
        // reasons between and after them stay.
        {QStringLiteral("QSaveFile cannot open 'Rechnung Anna Wacholder.xlsx' without direct write fallback enabled."),
         QStringLiteral("QSaveFile cannot open '….xlsx' without direct write fallback enabled.")},
        {QStringLiteral("Backup of „Anna Wacholder“ failed: Cannot read „Befund Anna.pdf“: ") + denied
             + QStringLiteral("; the client's \"Therapie Wacholder\" stays"),
         QStringLiteral("Backup of „…“ failed: Cannot read „….pdf“: ") + denied
             + QStringLiteral("; the client's \"…\" stays")},
        // An exception's text.
        {QStringLiteral("filesystem error: cannot copy: ") + missing + QStringLiteral(" [") + document
             + QStringLiteral("] [Praxis Wacholder/Kopie.pdf] [Befund Anna.pdf]"),
         QStringLiteral("filesystem error: cannot copy: ") + missing + QStringLiteral(" [/…/….pdf] […/….pdf] [….pdf]")},
        // Each line of a text on its own: the reason of the first stays.
        {QStringLiteral("Not removed: ") + document + QStringLiteral("\nnext: ") + missing,
         QStringLiteral("Not removed: /…/….pdf\nnext: ") + missing},
        // What names nothing of the user's stays as it is.
        {QStringLiteral("Vorlage :/templates/Rechnung.xlsx: read/write https://127.0.0.1:8080/api/x 50% can't"),
         QStringLiteral("Vorlage :/templates/Rechnung.xlsx: read/write https://127.0.0.1:8080/api/x 50% can't")},
    };
    expectLinesWithoutNames(cases);
}

// Below the home folder (and the runtime folder, where documents lie open) a
// folder's name may hold anything: ": " and one of the system's reasons, a
// known kind of file, quotes, the words of a Qt text. No part of such a path
// reaches a line or the upload; what failed and the system's reason stay.
TEST_F(LogManagerTest, NoPartOfAPathBelowTheHomeReachesTheLogWhateverItsNamesHold)
{
    const TempHome temp;
    const QString home = QDir::homePath();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    ASSERT_TRUE(runtime.startsWith(home)) << "TempHome moves both";
    qputenv("XDG_RUNTIME_DIR", "/run/user/1000");
    const auto restoreRuntime = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", runtime.toUtf8()); });
    const QString missing = systemErrorText(ENOENT);
    const QString denied = QString::fromLocal8Bit(std::strerror(EACCES));
    const struct
    {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("Kein Ordner ~/Klienten: Unterbrochen/Anna Wacholder: ") + missing,
         QStringLiteral("Kein Ordner ~/…: ") + missing},
        {QStringLiteral("Kein Ordner ") + home + QStringLiteral("/Klienten: ") + missing
             + QStringLiteral("/Anna Wacholder: ") + missing,
         QStringLiteral("Kein Ordner /…: ") + missing},
        {QStringLiteral("Not read: ~/Befund.pdf Anna/Wacholder Nina (") + denied + QLatin1Char(')'),
         QStringLiteral("Not read: ~/… (") + denied + QLatin1Char(')')},
        {QStringLiteral("Datei „~/Praxis“ Anna/Befund.pdf“ fehlt"), QStringLiteral("Datei „~/…/….pdf“ fehlt")},
        {copyError(home + QStringLiteral("/Anna for input/Wacholder.pdf"), home + QStringLiteral("/x")),
         QStringLiteral("Cannot open /…/….pdf for input")},
        {QStringLiteral("Opened ") + QUrl::fromLocalFile(home + QStringLiteral("/Anna: ") + missing
                                                         + QStringLiteral("/Wacholder")).toString(),
         QStringLiteral("Opened file:///…")},
        {QStringLiteral("Not removed: /run/user/1000/Sorvalin/Volumes/SV_Files/Clients/SV_AB1/Anna: Unterbrochen/"
                        "Wacholder.pdf Nina: ")
             + denied,
         QStringLiteral("Not removed: /…/Sorvalin/Volumes/SV_Files/Clients/SV_AB1/…: ") + denied},
    };
    expectLinesWithoutNames(cases);
}

// The call stack names each frame's module without the folders it lies in:
// installed under the home, the program's path holds the user's login name.
TEST_F(LogManagerTest, TheCallStackNamesNoFolder)
{
    LOG_ERROR(QStringLiteral("x"));
    const QString log = LogManager::errorLog();
    const QString stack = log.mid(log.indexOf(QStringLiteral("\nCallstack:[")));
    EXPECT_GT(stack.count(QStringLiteral("\", \"")), 2) << stack.toStdString();
    EXPECT_FALSE(stack.contains(QLatin1Char('/'))) << stack.toStdString();
}

// The system log gets the line as the log keeps it.
TEST_F(LogManagerTest, TheSystemLogGetsTheLineWithoutNames)
{
    openlog("sorvalin-test", LOG_PERROR, LOG_USER);
    testing::internal::CaptureStderr();
    LOG_ERROR(QStringLiteral("Not copied: ") + logName(QStringLiteral("/home/x/Therapie Anna Wacholder/Befund.pdf")));
    const QString written = QString::fromStdString(testing::internal::GetCapturedStderr());
    closelog();
    EXPECT_TRUE(written.contains(QStringLiteral("Not copied: /…/….pdf"))) << written.toStdString();
    EXPECT_FALSE(written.contains(QStringLiteral("Wacholder"))) << written.toStdString();
}

TEST(Resources, CompiledIn)
{
    QFile f(QStringLiteral(":/texts/productname.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().trimmed(), QByteArray("Sorvalin"));
}
