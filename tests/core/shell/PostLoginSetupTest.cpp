/*
 * Checks which steps PostLoginSetup runs, in what order, and where it stops. The setup gets its
 * work as a set of callbacks, so a Recorder supplies callbacks that write their names to a list
 * and answer from its flags; a test sets the flags, runs the setup and compares the list and the
 * outcome. Credentials and the tutorial flag go through the static AppState, which the fixture
 * resets around every test.
 */
#include "shell/AppState.h"
#include "shell/PostLoginSetup.h"

#include <gtest/gtest.h>

namespace {
// Stands in for the real work after a login. The defaults describe a later login on a healthy
// store, so a test changes only the flag it is about.
struct Recorder
{
    QStringList steps;
    bool firstLogin = false;
    bool therapistLoads = true;
    bool storeWritable = true;
    // The step whose reads find the store damaged.
    QString damageFoundBy;

    // The callbacks hold a pointer to this Recorder, so it must outlive the returned steps and
    // must not be moved. They read the flags when they are called, not when they are made.
    PostLoginSteps make()
    {
        PostLoginSteps s;
        // Builds a callback that only records its name. The pointer is kept as it is, which holds
        // because string literals live for the whole run.
        auto step = [this](const char *name) { return [this, name] { steps << QString::fromUtf8(name); }; };
        s.createAutoBackup = step("autoBackup");
        s.checkStore = [this] {
            steps << QStringLiteral("checkStore");
            return storeWritable;
        };
        s.rebuildMarkedIndexes = step("rebuildIndexes");
        s.loadTherapist = [this] {
            steps << QStringLiteral("loadTherapist");
            return therapistLoads;
        };
        s.showBackupMenuItem = step("showBackupMenuItem");
        // Turns true only once the named step has been recorded, as damage shows only when
        // something is read. With "countProfiles" it is still false after loadTherapist and true
        // from the count on. An empty name means no damage at all.
        s.storeDamaged = [this] { return !damageFoundBy.isEmpty() && steps.contains(damageFoundBy); };
        s.profileCount = [this] {
            steps << QStringLiteral("countProfiles");
            return 7;
        };
        // The number becomes part of the entry, so "profileCount 7" proves that the result of the
        // count was passed on.
        s.setProfileCount = [this](int count) { steps << QStringLiteral("profileCount %1").arg(count); };
        s.importICD10Entries = step("icd10");
        s.importAutoCompleteAssets = step("autoComplete");
        // Answers without recording, so this query does not appear in the expected lists.
        s.firstLogin = [this] { return firstLogin; };
        s.ensureStorageImage = step("storageImage");
        s.createSampleClients = step("sampleClients");
        s.setupCashRegister = step("cashRegister");
        s.downloadNotifications = [this](const QString &user, const QString &password) {
            steps << QStringLiteral("notifications %1/%2").arg(user, password);
        };
        s.uploadCrashReports = step("crashReports");
        return s;
    }
};
}

class PostLoginSetupTest : public ::testing::Test
{
protected:
    // AppState is static and would carry the user name and password of one test into the next.
    void SetUp() override { AppState::resetForTests(); }
    void TearDown() override { AppState::resetForTests(); }
};

TEST_F(PostLoginSetupTest, FirstLoginRunsEveryStepInOrder)
{
    AppState::loginUserName = QStringLiteral("dora");
    AppState::loginPassword = QStringLiteral("pw");
    Recorder r;
    r.firstLogin = true;
    EXPECT_EQ(PostLoginSetup(r.make()), PostLoginOutcome::Ready);
    EXPECT_EQ(r.steps, (QStringList{
                           QStringLiteral("checkStore"), QStringLiteral("autoBackup"), QStringLiteral("rebuildIndexes"),
                           QStringLiteral("loadTherapist"), QStringLiteral("showBackupMenuItem"), QStringLiteral("countProfiles"),
                           QStringLiteral("profileCount 7"),
                           QStringLiteral("icd10"), QStringLiteral("autoComplete"), QStringLiteral("storageImage"),
                           QStringLiteral("sampleClients"), QStringLiteral("cashRegister"),
                           QStringLiteral("notifications dora/pw"), QStringLiteral("crashReports"),
                       }));
    EXPECT_FALSE(AppState::tutorialActive) << "no tutorial runs, so real bookings keep real reference numbers";
}

TEST_F(PostLoginSetupTest, LaterLoginMakesNoSamplesAndNoImage)
{
    Recorder r;
    PostLoginSetup(r.make());
    EXPECT_FALSE(r.steps.contains(QStringLiteral("storageImage")));
    EXPECT_FALSE(r.steps.contains(QStringLiteral("sampleClients")));
    EXPECT_TRUE(r.steps.contains(QStringLiteral("notifications /"))) << "missing credentials go as empty texts";
    EXPECT_FALSE(AppState::tutorialActive);
}

TEST_F(PostLoginSetupTest, UnsetStepsAreSkipped)
{
    QStringList ran;
    // Only two callbacks are set; the others keep their default and must be passed over, not
    // called. loadTherapist has to return true, since a failed load ends the setup.
    PostLoginSteps s;
    s.loadTherapist = [&] {
        ran << QStringLiteral("loadTherapist");
        return true;
    };
    s.uploadCrashReports = [&] { ran << QStringLiteral("crashReports"); };
    PostLoginSetup(s);
    EXPECT_EQ(ran, (QStringList{QStringLiteral("loadTherapist"), QStringLiteral("crashReports")}));
}

TEST_F(PostLoginSetupTest, AFailedTherapistLoadStopsTheSetup)
{
    Recorder r;
    r.firstLogin = true;
    r.therapistLoads = false;
    EXPECT_EQ(PostLoginSetup(r.make()), PostLoginOutcome::NotLoaded);
    EXPECT_EQ(r.steps, (QStringList{QStringLiteral("checkStore"), QStringLiteral("autoBackup"), QStringLiteral("rebuildIndexes"),
                                    QStringLiteral("loadTherapist")}))
        << "nothing runs on data that were not loaded";
}

// A store that cannot be written, or that another program holds, is told by
// the check (once) and the setup ends there: no index is rebuilt, nothing is
// read, and no backup reads it (which would leave its -wal and -shm).
TEST_F(PostLoginSetupTest, AStoreThatCannotBeWrittenStopsTheSetupBeforeAnythingReadsIt)
{
    Recorder r;
    r.storeWritable = false;
    PostLoginSteps steps = r.make();
    // make() leaves this callback unset, so it is added here to show that a refused store does not
    // reach it either.
    steps.finishAutoBackup = [&] { r.steps << QStringLiteral("finishAutoBackup"); };
    EXPECT_EQ(PostLoginSetup(steps), PostLoginOutcome::NotOpened);
    EXPECT_EQ(r.steps, QStringList{QStringLiteral("checkStore")});
}

// A step's reads find the store damaged: the setup stops there, before any
// later step builds on what was read (the server never hears a count of
// clients that the damage cut short), and says it is damage, also when the
// therapist could not be loaded at all.
TEST_F(PostLoginSetupTest, DamageFoundByAStepStopsTheSetupThere)
{
    // The steps up to the therapist load, which every row below begins with.
    const QStringList loaded{QStringLiteral("checkStore"), QStringLiteral("autoBackup"), QStringLiteral("rebuildIndexes"),
                             QStringLiteral("loadTherapist")};
    // Each row names the step that finds the damage, whether the therapist loads, and the full
    // list of steps expected. In the countProfiles row the list ends without "profileCount 7": the
    // count was taken but not passed on.
    const struct
    {
        const char *foundBy;
        bool therapistLoads;
        QStringList ran;
    } cases[] = {
        {"loadTherapist", false, loaded},
        {"loadTherapist", true, loaded},
        {"countProfiles", true, loaded + QStringList{QStringLiteral("showBackupMenuItem"), QStringLiteral("countProfiles")}},
        {"autoComplete", true,
         loaded + QStringList{QStringLiteral("showBackupMenuItem"), QStringLiteral("countProfiles"),
                              QStringLiteral("profileCount 7"), QStringLiteral("icd10"), QStringLiteral("autoComplete")}},
    };
    for (const auto &c : cases) {
        // Names the row in a failure message; the two loadTherapist rows differ only in the
        // suffix.
        SCOPED_TRACE(std::string(c.foundBy) + (c.therapistLoads ? "" : ", not loaded"));
        Recorder r;
        r.firstLogin = true;
        r.therapistLoads = c.therapistLoads;
        r.damageFoundBy = QString::fromLatin1(c.foundBy);
        EXPECT_EQ(PostLoginSetup(r.make()), PostLoginOutcome::Damaged);
        EXPECT_EQ(r.steps, c.ran);
    }
}
