#include "KillPoints.h"
#include "ModelFixture.h"
#include "TempHome.h"

#include "model/ShellBindings.h"
#include "model/SoftwareDataDeposit.h"
#include "shell/SaveHook.h"

#include "shell/AppState.h"
#include "shell/GeneralHelpers.h"
#include "shell/LogManager.h"
#include "shell/RecordingMessageBox.h"
#include "shell/TempFolderRegistry.h"
#include "shell/TherapistAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QUuid>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

TEST(RecordCodes, TwoLettersAToYAndSixDigitsNeverRepeated)
{
    InMemoryTherapist therapist;
    const QRegularExpression shape(QStringLiteral("^[A-Y]{2}[0-9]{6}$"));
    QSet<QString> seen;
    for (int i = 0; i < 3000; ++i) {
        const QString code = GetUniqueCode(therapist);
        ASSERT_TRUE(shape.match(code).hasMatch()) << code.toStdString();
        EXPECT_FALSE(seen.contains(code));
        seen.insert(code);
    }
    EXPECT_EQ(therapist.m_codes.size(), 3000);
}

TEST(RecordCodes, ExistingCodesAreKeptAndNotHandedOutAgain)
{
    InMemoryTherapist therapist;
    therapist.m_codes = {QStringLiteral("AB000001")};
    const QString code = GetUniqueCode(therapist);
    EXPECT_NE(code, QStringLiteral("AB000001"));
    EXPECT_EQ(therapist.m_codes, (QSet<QString>{QStringLiteral("AB000001"), code}));
}

TEST(RandomString, LengthAndAlphabet)
{
    EXPECT_EQ(GetRandomString(0), QString());
    const QString s = GetRandomString(40);
    EXPECT_EQ(s.size(), 40);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9]+$")).match(s).hasMatch());
}

TEST(CustomerNumbers, CountOnFromTheTherapistsNumber)
{
    InMemoryTherapist fresh;
    EXPECT_EQ(GetNextCustomerNumber(&fresh), 1);
    EXPECT_EQ(GetNextCustomerNumber(&fresh), 2);
    EXPECT_EQ(fresh.m_customerNumber, 2);

    InMemoryTherapist used;
    used.m_customerNumber = 41;
    EXPECT_EQ(GetNextCustomerNumber(&used), 42);
    EXPECT_EQ(GetNextCustomerNumber(nullptr), 1);
}

TEST(SocialSecurityNumber, Table)
{
    const struct { std::optional<QString> in; bool valid; } cases[] = {
        {QStringLiteral("1234567890"), false},  // sum 170, remainder 5 against d4 = 4
        {QStringLiteral("1235567890"), true},   // same sum with d4 = 5
        {QStringLiteral("123556789"), false},
        {QStringLiteral("12355678901"), false},
        {QStringLiteral("12355a7890"), false},
        {QStringLiteral("+235567890"), false},  // a sign is no digit
        {QStringLiteral(""), false},
        {std::nullopt, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsValidSocialSecurityNumber(c.in), c.valid) << c.in.value_or(QStringLiteral("<none>")).toStdString();

    // A remainder of 10 can never match a digit.
    // 3*1 + 7*0 + 9*0 + 5*0 + 8*0 + 4*0 + 2*0 + 1*1 + 6*1 = 10
    EXPECT_FALSE(IsValidSocialSecurityNumber(QStringLiteral("1000000011")));
}

TEST(ParseDate, AcceptedFormatsInOrder)
{
    const struct { const char *in; QDateTime out; } cases[] = {
        {"24.12.2023 18:30", QDateTime(QDate(2023, 12, 24), QTime(18, 30))},
        {"24.12.2023 18:30:15", QDateTime(QDate(2023, 12, 24), QTime(18, 30, 15))},
        {"2023-12-24", QDateTime(QDate(2023, 12, 24), QTime(0, 0))},
        {"24.12.2023", QDateTime(QDate(2023, 12, 24), QTime(0, 0))},
        {"1.2.2024", QDateTime(QDate(2024, 2, 1), QTime(0, 0))},
        {"1.2.2024 9:05", QDateTime(QDate(2024, 2, 1), QTime(9, 5))},
        {"2024-3-7", QDateTime(QDate(2024, 3, 7), QTime(0, 0))},
    };
    for (const auto &c : cases) {
        const std::optional<QDateTime> parsed = ParseDate(QString::fromUtf8(c.in));
        ASSERT_TRUE(parsed) << c.in;
        EXPECT_EQ(*parsed, c.out) << c.in;
    }
    for (const char *bad : {"24/12/2023", "31.02.2020", "2023-12-24 10:00", "", "heute"})
        EXPECT_FALSE(ParseDate(QString::fromUtf8(bad))) << bad;
}

TEST(TimeStringToSeconds, Table)
{
    const struct { const char *in; double out; } cases[] = {
        {"1:30:15", 5415}, {"90", 90}, {"", 0}, {"2:00", 120}, {"1:x:5", 3605},
        {"1: 30", 60}, {"0:1.5", 1.5}, {"1:0:0:0", 216000},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(TimeStringToSeconds(QString::fromUtf8(c.in)), c.out) << c.in;
}

TEST(YearBounds, FirstAndLastDayOfCurrentYear)
{
    const int year = QDate::currentDate().year();
    EXPECT_EQ(getFirstDayOfCurrentYear(), QDateTime(QDate(year, 1, 1), QTime(0, 0)));
    EXPECT_EQ(getLastDayOfCurrentYear(), QDateTime(QDate(year, 12, 31), QTime(0, 0)));
}

class TempFolderTest : public ::testing::Test
{
protected:
    void SetUp() override { TempFolderRegistry::setCurrent(&registry); }
    void TearDown() override { TempFolderRegistry::setCurrent(nullptr); }
    InMemoryTempFolderRegistry registry;
};

TEST_F(TempFolderTest, GetTempPathTracksAPrivateFolder)
{
    const std::optional<QString> first = lib::GetTempPath();
    const std::optional<QString> second = lib::GetTempPath();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(QFileInfo(*first).isDir());
    EXPECT_EQ(QFileInfo(*first).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
    EXPECT_EQ(*registry.urlToDelete(), (QStringList{*first, *second}));

    QFile inside(*first + QStringLiteral("/Rechnung.xlsx"));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.close();
    DeleteTempFolders();
    EXPECT_FALSE(QFileInfo::exists(*first));
    EXPECT_FALSE(QFileInfo::exists(*second));
    EXPECT_EQ(*registry.urlToDelete(), QStringList());
}

TEST_F(TempFolderTest, FolderRemovedBySomeoneElseIsDroppedSilently)
{
    LogManager::clearForTests();
    const std::optional<QString> folder = lib::GetTempPath();
    ASSERT_TRUE(folder);
    QDir(*folder).removeRecursively();
    DeleteTempFolders();
    EXPECT_EQ(*registry.urlToDelete(), QStringList());
    EXPECT_TRUE(LogManager::errorLog().isEmpty());
}

TEST_F(TempFolderTest, FailureIsLoggedAndNothingTracked)
{
    LogManager::clearForTests();
    const QByteArray oldTmp = qgetenv("TMPDIR");
    // Even root cannot make folders there.
    qputenv("TMPDIR", "/proc");
    EXPECT_FALSE(lib::GetTempPath());
    qputenv("TMPDIR", oldTmp);
    if (oldTmp.isNull())
        qunsetenv("TMPDIR");
    EXPECT_FALSE(registry.urlToDelete());
    // The failure form: the error text closed by ")".
    EXPECT_TRUE(LogManager::errorLog().contains(
        QRegularExpression(QStringLiteral(" : GetTempPath\\(\\) -> Could not create /…: [^\\n]+\\)\\nCallstack:"))));
}

TEST_F(TempFolderTest, ATakenNameIsNumberedThenRandom)
{
    const QString base = QStringLiteral("sorvalin-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const TemporaryDirectoryResult first = urlForUniqueTemporaryDirectory(base);
    const TemporaryDirectoryResult second = urlForUniqueTemporaryDirectory(base);
    ASSERT_TRUE(first.path && second.path);
    EXPECT_EQ(QFileInfo(*first.path).fileName(), base);
    EXPECT_EQ(QFileInfo(*second.path).fileName(), base + QStringLiteral("-1"));
    for (int n = 2; n <= 100; ++n)
        QDir(QDir::tempPath()).mkdir(base + QLatin1Char('-') + QString::number(n));
    const TemporaryDirectoryResult random = urlForUniqueTemporaryDirectory(base);
    ASSERT_TRUE(random.path);
    EXPECT_EQ(QFileInfo(*random.path).fileName().size(), 10);
    QDir(*random.path).removeRecursively();
    for (int n = 0; n <= 100; ++n)
        QDir(QDir::tempPath() + QLatin1Char('/') + (n ? base + QLatin1Char('-') + QString::number(n) : base)).removeRecursively();
}

TEST_F(TempFolderTest, NothingTrackedDoesNothing)
{
    DeleteTempFolders();
    EXPECT_FALSE(registry.urlToDelete());
}

TEST(DeleteAllFiles, KeepsTheBackupFolders)
{
    TempHome home;
    QDir root(home.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("save/AutoBackups/x")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("save/TempBackups")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("save/SessionTemplate/deep")));
    QFile f(root.filePath(QStringLiteral("save/Sorvalin.sqlite")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    deleteAllFilesFromDirectory(root.filePath(QStringLiteral("save")));
    QStringList left = QDir(root.filePath(QStringLiteral("save"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("AutoBackups"), QStringLiteral("TempBackups")}));
}

class CreateBillCodeTest : public ::testing::Test
{
protected:
    void SetUp() override { therapist.m_nextBillCode = QStringLiteral("2024-E-0007"); }
    InMemoryTherapist therapist;
    RecordingMessageBox boxes;
    std::function<std::optional<QString>(bool)> windowClosed = [](bool) { return std::nullopt; };
};

TEST_F(CreateBillCodeTest, NumberAcceptedInTheWindowIsTaken)
{
    bool askedForSpending = false;
    const auto accepted = [&](bool isSpending) {
        askedForSpending = isSpending;
        return std::optional<QString>(QStringLiteral("R-99"));
    };
    EXPECT_EQ(CreateBillCode(true, std::nullopt, accepted, &therapist), QStringLiteral("R-99"));
    EXPECT_TRUE(askedForSpending);
    EXPECT_TRUE(therapist.m_billCodeRequests.isEmpty());
}

TEST_F(CreateBillCodeTest, ClosedWindowTakesTheAutomaticNumber)
{
    EXPECT_EQ(CreateBillCode(false, std::nullopt, windowClosed, &therapist), QStringLiteral("2024-E-0007"));
    ASSERT_EQ(therapist.m_billCodeRequests.size(), 1);
    EXPECT_FALSE(therapist.m_billCodeRequests.first().isSpending);
    EXPECT_TRUE(boxes.alerts.isEmpty());
}

TEST_F(CreateBillCodeTest, PreviousYearAsksWhichNumberRange)
{
    const int year = QDate::currentDate().year();
    const QDateTime lastYear(QDate(year - 1, 11, 3), QTime(9, 0));

    boxes.answer(AlertResponse::FirstButton);  // "Ja": the previous year's range
    CreateBillCode(true, lastYear, windowClosed, &therapist);
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts.first().messageText,
              QStringLiteral("Die zu erstellende Transaktion ist nicht mit dem Jahr %1 datiert.\nWollen Sie den "
                             "Referenznummernkreis des vorherigen Jahres verwenden?")
                  .arg(year));
    EXPECT_EQ(boxes.alerts.first().buttons, (QStringList{QStringLiteral("Ja"), QStringLiteral("Nein")}));
    EXPECT_EQ(therapist.m_billCodeRequests.last().date, lastYear);

    boxes.answer(AlertResponse::SecondButton);  // "Nein": now
    CreateBillCode(true, lastYear, windowClosed, &therapist);
    EXPECT_EQ(therapist.m_billCodeRequests.last().date.date().year(), year);

    // Two years back: no question, a number of this year.
    CreateBillCode(true, QDateTime(QDate(year - 2, 5, 1), QTime(0, 0)), windowClosed, &therapist);
    EXPECT_EQ(boxes.alerts.size(), 2);
    EXPECT_EQ(therapist.m_billCodeRequests.last().date.date().year(), year);
}

TEST_F(CreateBillCodeTest, WithoutTherapistThereIsNoNumber)
{
    EXPECT_FALSE(CreateBillCode(false, std::nullopt, windowClosed, nullptr));
}

namespace {

// The program's own record of its temporary folders, in a temporary folder
// of this test's.
class EndedRunTempFolderTest : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        installShellBindings();
        ASSERT_TRUE(QDir().mkpath(tmp));
        qputenv("TMPDIR", tmp.toUtf8());
    }
    void TearDown() override
    {
        if (m_tmpdir.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_tmpdir);
        TempFolderRegistry::setCurrent(nullptr);
        SaveHook::setCurrent(nullptr);
        ModelFixture::TearDown();
    }
    QSet<QString> tracked() const
    {
        QSet<QString> paths;
        for (const QUrl &url : SoftwareDataDeposit::shared()->urlToDelete())
            paths << url.toLocalFile();
        return paths;
    }

    QString tmp = home.path() + QStringLiteral("/tmp");

private:
    QByteArray m_tmpdir = qgetenv("TMPDIR");
};

}

// A run that ends without closing (killed, say) leaves its temporary folders,
// a bill's filled invoice with a client's name in one. They are stored as
// they are made, so the next start knows and removes them; a folder of a
// program still running stays, and so does one whose maker it cannot tell.
TEST_F(EndedRunTempFolderTest, TheNextStartRemovesTheFoldersOfARunThatEnded)
{
    CoreDataManager::resetForTests();
    const killpoints::Run ended = killpoints::runKilledAt([] {
        const std::optional<QString> folder = lib::GetTempPath();
        QFile invoice(folder.value_or(QString()) + QStringLiteral("/Rechnung_E26001.xlsx"));
        return folder && invoice.open(QIODevice::WriteOnly) && invoice.write("PK") == 2;
    }, 0);
    ASSERT_TRUE(ended.succeeded);
    const QStringList left = QDir(tmp).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(left.size(), 1);
    const QString endedFolder = tmp + QLatin1Char('/') + left.first();
    ASSERT_TRUE(QFileInfo::exists(endedFolder + QStringLiteral("/Rechnung_E26001.xlsx")));

    // This process runs: its folder stays. So does one of an older program,
    // whose name says nothing of its maker.
    const std::optional<QString> running = lib::GetTempPath();
    ASSERT_TRUE(running);
    const QString unknown = tmp + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_TRUE(QDir().mkpath(unknown));
    TempFolderRegistry::current().setUrlToDelete(TempFolderRegistry::current().urlToDelete().value_or(QStringList())
                                                 << unknown);
    CoreDataManager::resetForTests();
    ASSERT_EQ(tracked(), (QSet<QString>{endedFolder, *running, unknown}));

    DeleteTempFoldersOfEndedRuns();
    EXPECT_FALSE(QFileInfo::exists(endedFolder));
    EXPECT_TRUE(QFileInfo::exists(*running));
    EXPECT_TRUE(QFileInfo::exists(unknown));
    CoreDataManager::resetForTests();
    EXPECT_EQ(tracked(), (QSet<QString>{*running, unknown}));

    DeleteTempFolders();
    EXPECT_FALSE(QFileInfo::exists(*running));
    EXPECT_FALSE(QFileInfo::exists(unknown));
}

// A run ends while its pid lives on in another program (here: the run's own
// process, which becomes another program by exec; the same as a pid given
// again to a new process). While the run lives, its folder stays; once it
// has ended, the next start removes the folder with the invoice in it,
// however alive its pid is.
TEST_F(EndedRunTempFolderTest, AFolderGoesOnceItsRunHasEndedThoughItsPidLivesOn)
{
    CoreDataManager::resetForTests();
    int made[2];
    int go[2];
    ASSERT_EQ(::pipe2(made, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::optional<QString> folder = lib::GetTempPath();
        QFile invoice(folder.value_or(QString()) + QStringLiteral("/Rechnung_E26001.xlsx"));
        const bool written = folder && invoice.open(QIODevice::WriteOnly) && invoice.write("PK") == 2;
        invoice.close();
        const char told = written ? 'y' : 'n';
        if (::write(made[1], &told, 1) != 1)
            ::_exit(1);
        char answer = 0;
        if (::read(go[0], &answer, 1) != 1)
            ::_exit(1);
        // The descriptors of the run close on exec, its lock among them.
        ::execlp("sleep", "sleep", "120", static_cast<char *>(nullptr));
        ::_exit(1);
    }
    ::close(made[1]);
    ::close(go[0]);
    const auto endChild = qScopeGuard([&] {
        ::close(go[1]);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    });
    char told = 0;
    ASSERT_EQ(::read(made[0], &told, 1), 1);
    ASSERT_EQ(told, 'y');
    CoreDataManager::resetForTests();
    const QSet<QString> left = tracked();
    ASSERT_EQ(left.size(), 1);
    const QString folder = *left.cbegin();
    ASSERT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Rechnung_E26001.xlsx")));

    // The run is alive: its folder stays.
    DeleteTempFoldersOfEndedRuns();
    EXPECT_TRUE(QFileInfo::exists(folder));

    // The run ends, its pid lives on in another program.
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    ASSERT_EQ(::read(made[0], &told, 1), 0) << "the exec closed the run's descriptors";
    ::close(made[0]);
    QFile comm(QStringLiteral("/proc/%1/comm").arg(child));
    ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
    ASSERT_EQ(comm.readAll().trimmed(), QByteArray("sleep")) << "the pid lives on in another program";
    CoreDataManager::resetForTests();
    DeleteTempFoldersOfEndedRuns();
    EXPECT_FALSE(QFileInfo::exists(folder));
    CoreDataManager::resetForTests();
    EXPECT_TRUE(tracked().isEmpty());
    // Nothing of the run is left beside the folders.
    EXPECT_EQ(QDir(tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}
