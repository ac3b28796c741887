#include "shell/AppState.h"
#include "shell/LogManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTranslator>
#include <QUrl>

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
const char *const kNameParts[] = {"Anna", "Wacholder", "Befund", "Therapie", "Jürgen", "Größ", "Nina", "Brien"};

QString lastLine()
{
    const QString log = LogManager::errorLog();
    const qsizetype start = log.lastIndexOf(QStringLiteral("\nERROR at")) + 1;
    const qsizetype end = log.lastIndexOf(QStringLiteral("\nCallstack:"));
    const QString line = log.mid(start, end - start);
    return line.mid(line.indexOf(QStringLiteral(" -> ")) + 4);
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

// Every line the log writes, of every form, loses the names of the user's
// folders and documents, and keeps what failed and the system's reason.
TEST_F(LogManagerTest, NoNameOfTheUsersReachesAnyLine)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Therapie Anna Wacholder");
    const QString document = folder + QStringLiteral("/Befund Anna Wacholder.pdf");
    const QString umlauts = dir.path() + QStringLiteral("/Jürgen Größ/Brief an Jürgen.docx");
    const QString quoted = dir.path() + QStringLiteral("/Nina \"O'Brien\" „Nina“/Notiz: Befund.txt");
    const QString missing = QString::fromLocal8Bit(std::strerror(ENOENT));
    const QString denied = QString::fromLocal8Bit(std::strerror(EACCES));
    const QString copyGone = copyError(document, dir.path() + QStringLiteral("/x"));
    const QString copyGoneUmlauts = copyError(umlauts, dir.path() + QStringLiteral("/x"));
    const QString copyGoneQuoted = copyError(quoted, dir.path() + QStringLiteral("/x"));
    const QString volumes = dir.path() + QStringLiteral("/Volumes");
    LogManager::addFolderOfProgramNames(volumes);
    // The program runs with Qt's German texts; Qt's English ones are known as well.
    const GermanQtTexts german;
    const QString copyGoneGerman = copyError(document, dir.path() + QStringLiteral("/x"));
    const QString createGerman =
        QCoreApplication::translate("QFile", "Cannot create %1 for output: %2").arg(document, denied);
    struct Case
    {
        std::function<void()> log;
        QString expected;
    };
    const Case cases[] = {
        {[&] { LOG_ERROR_E(copyGone); }, QStringLiteral("Cannot open „…“ for input")},
        {[&] { LOG_ERROR_E(copyGoneUmlauts); }, QStringLiteral("Cannot open „…“ for input")},
        {[&] { LOG_ERROR_E(copyGoneQuoted); }, QStringLiteral("Cannot open „…“ for input")},
        {[&] { LOG_ERROR_E(copyGoneGerman); }, QStringLiteral("„…“ kann nicht zum Lesen geöffnet werden")},
        {[&] { LOG_ERROR_E(createGerman); }, QStringLiteral("„…“ kann nicht erstellt werden: ") + denied},
        {[&] { LOG_ERROR_E(QStringLiteral("Cannot open Befund Anna Wacholder.pdf for input")); },
         QStringLiteral("Cannot open „…“ for input")},
        {[&] { LOG_ERROR_E(QStringLiteral("Not removed: ") + document); }, QStringLiteral("Not removed: „…“")},
        {[&] { LOG_ERROR_E(QStringLiteral("Not removed: ") + folder + QLatin1Char('/')); },
         QStringLiteral("Not removed: „…“")},
        {[&] { LOG_FAILURE(QStringLiteral("The lock file cannot be opened: ") + quoted + QStringLiteral(": ") + missing); },
         QStringLiteral("The lock file cannot be opened: „…“: ") + missing + QLatin1Char(')')},
        {[&] { LOG_ERROR(QStringLiteral("Ordner konnte nicht erstellt werden: ") + umlauts); },
         QStringLiteral("Ordner konnte nicht erstellt werden: „…“")},
        {[&] { LOG_ERROR(QStringLiteral("Could not create ") + folder + QStringLiteral(": ") + denied); },
         QStringLiteral("Could not create „…“: ") + denied},
        {[&] { LOG_ERROR(QStringLiteral("Kein Ordner ~/Therapie Anna Wacholder")); },
         QStringLiteral("Kein Ordner „…“")},
        {[&] { LOG_ERROR(QStringLiteral("Opened ") + QString::fromUtf8(QUrl::fromLocalFile(document).toEncoded())); },
         QStringLiteral("Opened „…“")},
        {[&] { LOG_ERROR(QStringLiteral("filesystem error: cannot copy: ") + missing + QStringLiteral(" [") + document
                         + QStringLiteral("] [") + umlauts + QLatin1Char(']')); },
         QStringLiteral("filesystem error: cannot copy: ") + missing + QStringLiteral(" [„…“]")},
        {[&] { LOG_ERROR_E(QStringLiteral("Das Image enthält beschädigte Dateien: „Clients/SV_AB1/Befund Anna "
                                          "Wacholder.pdf“")); },
         QStringLiteral("Das Image enthält beschädigte Dateien: „…“")},
        {[&] { LOG_ERROR_E(QStringLiteral("Cannot read „Befund Anna Wacholder.pdf“: ") + missing); },
         QStringLiteral("Cannot read „…“: ") + missing},
        {[&] { LOG_ERROR_EM(copyGone, QStringLiteral("Kopie nach ") + folder); },
         QStringLiteral("[msg:]Kopie nach „…“\n\n[error:]\nCannot open „…“ for input")},
        // The tool names its mount folders; what the user put in them goes.
        {[&] { LOG_ERROR_E(QStringLiteral("Ressource belegt: Das Image ist noch unter ") + volumes
                           + QStringLiteral("/SV_Files eingebunden: ") + denied); },
         QStringLiteral("Ressource belegt: Das Image ist noch unter „…“/SV_Files eingebunden: ") + denied},
        {[&] { LOG_ERROR_E(QStringLiteral("Not removed: ") + volumes + QStringLiteral("/SV_Files/Clients/SV_AB1/")
                           + QFileInfo(document).fileName()); },
         QStringLiteral("Not removed: „…“/SV_Files/„…“")},
        {[&] { LOG_ERROR_E(QStringLiteral("Not removed: ") + volumes + QStringLiteral(" Anna Wacholder/Befund.pdf")); },
         QStringLiteral("Not removed: „…“")},
        // What names nothing of the user's stays as it is.
        {[&] { LOG_ERROR(QStringLiteral("Vorlage :/templates/Rechnung.xlsx: read/write https://127.0.0.1:8080/api/x 50%")); },
         QStringLiteral("Vorlage :/templates/Rechnung.xlsx: read/write https://127.0.0.1:8080/api/x 50%")},
    };
    for (const Case &c : cases) {
        c.log();
        const QString line = lastLine();
        EXPECT_EQ(line, c.expected);
        for (const char *part : kNameParts)
            EXPECT_FALSE(line.contains(QString::fromUtf8(part))) << part << " in " << line.toStdString();
    }
    // The upload at the quit sends the log as it stands.
    const auto upload = LogManager::uploadText(std::nullopt, std::nullopt);
    ASSERT_TRUE(upload);
    for (const char *part : kNameParts)
        EXPECT_FALSE(upload->contains(QString::fromUtf8(part))) << part;
}

// The system log gets the line as the log keeps it.
TEST_F(LogManagerTest, TheSystemLogGetsTheLineWithoutNames)
{
    openlog("sorvalin-test", LOG_PERROR, LOG_USER);
    testing::internal::CaptureStderr();
    LOG_ERROR_E(QStringLiteral("Cannot open /home/x/Therapie Anna Wacholder/Befund.pdf for input"));
    const QString written = QString::fromStdString(testing::internal::GetCapturedStderr());
    closelog();
    EXPECT_TRUE(written.contains(QStringLiteral("Cannot open „…“ for input"))) << written.toStdString();
    EXPECT_FALSE(written.contains(QStringLiteral("Wacholder"))) << written.toStdString();
}

TEST(Resources, CompiledIn)
{
    QFile f(QStringLiteral(":/texts/productname.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().trimmed(), QByteArray("Sorvalin"));
}
