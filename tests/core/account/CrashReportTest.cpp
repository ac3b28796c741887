/*
 * Checks how crash reports on disk are recognised by name, put in order, uploaded and remembered.
 * A test places files in the diagnostic reports folder, builds a SystemLogs, whose errorFiles list
 * is already filled after construction, and calls UploadCrashReports; what the test server
 * recorded is then read back. Reports therefore have to be in place before the SystemLogs is
 * built. The date of the newest upload is kept in SoftwareDataDeposit and decides which reports a
 * later SystemLogs still lists. The last test makes real reports by letting child processes die.
 */
#include "AccountServer.h"

#include "account/SVServer.h"
#include "account/SystemLogs.h"
#include "model/CoreDataManager.h"
#include "model/SoftwareDataDeposit.h"
#include "shell/AppState.h"
#include "shell/CrashReporter.h"
#include "shell/LogManager.h"
#include "shell/Paths.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

namespace {

// The folder must exist already: QFile creates the file but no directories. A failed ASSERT leaves
// only this helper, so the test is marked as failed but its body runs on.
void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class CrashReportTest : public AccountServerTest
{
protected:
    void SetUp() override
    {
        AccountServerTest::SetUp();
        // Only the path is taken here; the folder is not created, because one test needs it to be
        // missing.
        folder = Paths::diagnosticReportsFolder();
    }

    // Names of the fatal logs the server received so far, once `count` have arrived.
    // The uploads arrive side by side, in any order: sorted by name.
    QStringList uploadedNames(int count)
    {
        // EXPECT, since ASSERT cannot be used in a function that returns a value. After a timeout
        // the list is shorter than `count`, so check its size before indexing. Surplus uploads are
        // returned too and make a comparison of the whole list fail.
        EXPECT_TRUE(waitUntil([&] { return server().uploads().size() >= count; }));
        QStringList names;
        for (const QJsonValue &upload : server().uploads())
            names << upload.toObject().value(QStringLiteral("filename")).toString();
        names.sort();
        return names;
    }
    // Gives the first upload of that name, or an empty string if there is none. The names carry
    // the date only to the second, so two reports from the same second could not be told apart
    // here.
    QString uploadedContent(const QString &name)
    {
        for (const QJsonValue &upload : server().uploads()) {
            if (upload.toObject().value(QStringLiteral("filename")).toString() == name)
                return upload.toObject().value(QStringLiteral("content")).toString();
        }
        return {};
    }

    QString folder;
};

TEST_F(CrashReportTest, NamesAreReadAsLocalDateAndTime)
{
    struct Case
    {
        const char *name;
        QDateTime expected;
    };
    // What follows the time is free (_Mac, _4711). Refused are a hyphen after the prefix, a
    // lower-case prefix, month 13 and a time with five digits instead of six.
    const Case cases[] = {
        {"Sorvalin_2024-03-05-142233_Mac.crash", QDateTime(QDate(2024, 3, 5), QTime(14, 22, 33))},
        {"Sorvalin_2024-03-05-142233_4711.crash", QDateTime(QDate(2024, 3, 5), QTime(14, 22, 33))},
        {"Sorvalin-2024-03-05-142233.crash", {}},
        {"sorvalin_2024-03-05-142233.crash", {}},
        {"Sorvalin_ohne-Datum.crash", {}},
        {"Sorvalin_2024-13-05-142233.crash", {}},
        {"Sorvalin_2024-03-05-14223.crash", {}},
        {"Andere_2024-03-05-142233.crash", {}},
    };
    for (const Case &c : cases) {
        const auto date = SystemLogs::reportDate(QString::fromLatin1(c.name));
        // An expected value of {} is an invalid QDateTime and means that no date may be read from
        // the name.
        EXPECT_EQ(date.has_value(), c.expected.isValid()) << c.name;
        if (date) {
            EXPECT_EQ(*date, c.expected) << c.name;
        }
    }
}

TEST_F(CrashReportTest, NewReportsAreUploadedOldestFirstAndOnlyOnce)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    // Written as March, January, April, so the order of creation cannot pass for the order by
    // date. The two files of 1 May would be the newest if their names were accepted.
    write(folder + QStringLiteral("/Sorvalin_2024-03-05-142233_1.crash"), "zweiter Absturz");
    write(folder + QStringLiteral("/Sorvalin_2024-01-02-080000_1.crash"), "erster Absturz");
    write(folder + QStringLiteral("/Sorvalin_2024-04-01-000001_1.crash"), "dritter Absturz äöü");
    write(folder + QStringLiteral("/Sorvalin-2024-05-01-000001.crash"), "falscher Name");
    write(folder + QStringLiteral("/.Sorvalin_2024-05-01-000001_1.crash"), "halb geschrieben");

    SystemLogs first;
    ASSERT_EQ(first.errorFiles.size(), 3);
    QStringList order;
    for (const auto &file : first.errorFiles)
        order << QFileInfo(file.first).fileName();
    EXPECT_EQ(order, (QStringList{QStringLiteral("Sorvalin_2024-01-02-080000_1.crash"),
                                  QStringLiteral("Sorvalin_2024-03-05-142233_1.crash"),
                                  QStringLiteral("Sorvalin_2024-04-01-000001_1.crash")}))
        << "oldest first";
    first.UploadCrashReports();
    const QStringList names = uploadedNames(3);
    // Sorted as text the day comes first: 01_04 (1 April) stands before 02_01 (2 January) and
    // 05_03 (5 March). This says nothing about the order of sending.
    EXPECT_EQ(names, (QStringList{QStringLiteral("ErrorLog_unknwon_01_04_2024_00_00_01_FATAL.txt"),
                                  QStringLiteral("ErrorLog_unknwon_02_01_2024_08_00_00_FATAL.txt"),
                                  QStringLiteral("ErrorLog_unknwon_05_03_2024_14_22_33_FATAL.txt")}));
    EXPECT_EQ(uploadedContent(QStringLiteral("ErrorLog_unknwon_01_04_2024_00_00_01_FATAL.txt")),
              QStringLiteral("dritter Absturz äöü"));
    // The newest of the three dates is kept, whichever upload arrived last.
    EXPECT_EQ(SoftwareDataDeposit::shared()->lastUploadedCrashFile(), QDateTime(QDate(2024, 4, 1), QTime(0, 0, 1)));

    // The date reaches the store with the next save; the next login sends nothing.
    CoreDataManager::shared().SaveData();
    CoreDataManager::resetForTests();
    // Another file with the same second as the stored date: only reports later than that date are
    // listed, so an equal one is left out.
    write(folder + QStringLiteral("/Sorvalin_2024-04-01-000001_2.crash"), "gleiche Sekunde");
    SystemLogs again;
    EXPECT_TRUE(again.errorFiles.isEmpty());
    again.UploadCrashReports();
    // Nothing signals that no upload is coming, so a stray one gets time to arrive before the
    // count is checked.
    QTest::qWait(200);
    EXPECT_EQ(server().uploads().size(), 3);
}

TEST_F(CrashReportTest, AnUnreadableReportIsPassedOverForGood)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    write(folder + QStringLiteral("/Sorvalin_2024-01-01-100000_1.crash"), "eins");
    // The bytes FF and FE never occur in valid UTF-8, so this report cannot be decoded as text.
    write(folder + QStringLiteral("/Sorvalin_2024-01-02-100000_1.crash"), "kein \xff\xfe UTF-8");
    write(folder + QStringLiteral("/Sorvalin_2024-01-03-100000_1.crash"), "drei");
    SystemLogs logs;
    logs.UploadCrashReports();
    // Two of three arrive: the report in the middle is skipped without holding up the one after
    // it.
    const QStringList names = uploadedNames(2);
    EXPECT_EQ(names, (QStringList{QStringLiteral("ErrorLog_unknwon_01_01_2024_10_00_00_FATAL.txt"),
                                  QStringLiteral("ErrorLog_unknwon_03_01_2024_10_00_00_FATAL.txt")}));
    EXPECT_EQ(SoftwareDataDeposit::shared()->lastUploadedCrashFile(), QDateTime(QDate(2024, 1, 3), QTime(10, 0)));
    EXPECT_TRUE(SystemLogs().errorFiles.isEmpty()) << "the unreadable one is older than the last sent";
}

TEST_F(CrashReportTest, WithoutTheFolderNothingHappens)
{
    ASSERT_FALSE(QFileInfo::exists(folder));
    SystemLogs logs;
    EXPECT_TRUE(logs.errorFiles.isEmpty());
    logs.UploadCrashReports();
    QTest::qWait(100);
    EXPECT_TRUE(server().uploads().isEmpty());
    // A missing folder is an ordinary state and is not logged as an error.
    EXPECT_TRUE(LogManager::errorLog().isEmpty());
    EXPECT_FALSE(SoftwareDataDeposit::shared()->lastUploadedCrashFile().isValid());
}

// Leaving a noexcept function ends in std::terminate with the exception still
// current, as an exception no caller catches does.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wterminate"
[[noreturn]] void throwUncaught() noexcept
{
    throw std::runtime_error("Testabsturz: unbehandelte Ausnahme");
}
#pragma GCC diagnostic pop

void segfault()
{
    // volatile obliges the compiler to carry out the write, which it could otherwise drop.
    volatile int *nowhere = nullptr;
    *nowhere = 1;
}

// A child that throws and one that segfaults each leave a report; the next
// login uploads both.
TEST_F(CrashReportTest, CrashedChildrenLeaveReportsTheNextLoginUploads)
{
    // "fast" forks the running test, so the child has this very `folder`. The "threadsafe" style
    // would start the program again and run SetUp a second time.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The reporter is installed inside the child, so the test process keeps its own signal
    // handling. The expected SIGABRT also shows that the child still dies of the signal after its
    // report is written.
    EXPECT_EXIT(
        {
            CrashReporter::install(folder);
            throwUncaught();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    QTest::qWait(1100); // the names differ by at least a second
    EXPECT_EXIT(
        {
            CrashReporter::install(folder);
            segfault();
        },
        ::testing::KilledBySignal(SIGSEGV), "");

    // Hidden files are listed as well, so a half-written report left under a dot name would raise
    // the count above two.
    const QStringList reports = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    ASSERT_EQ(reports.size(), 2) << reports.join(QLatin1Char(' ')).toStdString();
    SystemLogs logs;
    ASSERT_EQ(logs.errorFiles.size(), 2);
    logs.UploadCrashReports();
    const QStringList names = uploadedNames(2);
    ASSERT_EQ(names.size(), 2);
    QString thrown = uploadedContent(names[0]);
    QString crashed = uploadedContent(names[1]);
    // The day leads the name, so the earlier crash need not sort first: with one on 31 January and
    // the next just after midnight, 01_02 comes before 31_01. The content decides which is which.
    if (crashed.contains(QStringLiteral("Exception:")))
        std::swap(thrown, crashed);
    const QJsonArray uploads = server().uploads();
    EXPECT_TRUE(thrown.contains(QStringLiteral("Exception: Testabsturz: unbehandelte Ausnahme"))) << thrown.toStdString();
    EXPECT_TRUE(thrown.contains(QStringLiteral("UncaughtException")));
    EXPECT_TRUE(crashed.contains(QStringLiteral("Signal: 11 (SIGSEGV)"))) << crashed.toStdString();
    EXPECT_TRUE(crashed.contains(QStringLiteral("Callstack:")));
    for (const QJsonValue &upload : uploads)
        EXPECT_TRUE(upload.toObject().value(QStringLiteral("filename")).toString().endsWith(QStringLiteral("_FATAL.txt")));
}

}
