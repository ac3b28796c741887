#include "PasswordChangeFixture.h"
#include "backup/BackupManager.h"
#include "model/TherapistSteps.h"
#include "TestFiles.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

namespace {

const QString wechsel = QStringLiteral("wechsel");
const QString wechselOld = QStringLiteral("Wechsel2024");
const QString wechselNew = QStringLiteral("Neu-Wechsel2025");
const QString wechselCode = QStringLiteral("424242");

class PasswordChangeTest : public PasswordChangeFixture
{
protected:
    // The practice of "wechsel" with a backup image of its own password and an
    // unencrypted image beside the document image; returns the old data key.
    QString practiceOfWechsel()
    {
        const QString key = loginOnline(wechsel, wechselOld);
        fillPractice();
        DmgStorageManager::createSparseImage(saveFolder() + QStringLiteral("/Sicherung.sparseimage"), QStringLiteral("SV_Sicherung"));
        ensureOtherPassword();
        restart();
        return key;
    }
    // The backup keeps a password of its own.
    void ensureOtherPassword()
    {
        StorageImage backup;
        backup.fileUrl = QUrl::fromLocalFile(saveFolder() + QStringLiteral("/Sicherung.sparseimage"));
        backup.password = AppState::dataKey;
        ASSERT_EQ(DmgStorageManager::chpass(backup, QStringLiteral("eigenes Sicherungspasswort")), QString());
    }

    // Prepare, send, carry out: the window's order.
    PasswordChange::Outcome change(const QString &user, const QString &oldPassword, const QString &newPassword,
                                   const QString &code)
    {
        requestCode(user, oldPassword);
        PasswordChange pc(user, oldPassword, newPassword);
        EXPECT_TRUE(pc.Prepare());
        const QString answer = sendChange(user, oldPassword, newPassword, code);
        return pc.CarryOut(answer);
    }

    // The login with the new password finishes the waiting change: afterwards
    // the data read as before, under the new key.
    void expectFinishedAtLogin(const Snapshot &before)
    {
        restart();
        const auto newKey = onlineKey(wechsel, wechselNew);
        ASSERT_TRUE(newKey);
        EXPECT_EQ(PasswordChange::FinishPending(wechsel, wechselNew, *newKey), PasswordChange::PendingOutcome::Finished);
        EXPECT_EQ(AppState::dataKey, *newKey);
        EXPECT_FALSE(PendingDataKeyChange::exists());
        EXPECT_EQ(snapshot(*newKey), before);
    }

    HashDeposit *deposit()
    {
        auto found = CoreDataManager::shared().contextGeneralData()->fetch<HashDeposit>();
        return found && !found->isEmpty() ? found->first() : nullptr;
    }
};

TEST_F(PasswordChangeTest, AnUnchangedKeyLeavesTheDataAndLocksTheOldPasswordOut)
{
    const QString key = loginOnline(QStringLiteral("bleibt"), QStringLiteral("Bleibt2024"));
    fillPractice();
    const QStringList values = decryptedValues(key);
    ASSERT_GE(values.size(), 6);
    restart();

    EXPECT_EQ(change(QStringLiteral("bleibt"), QStringLiteral("Bleibt2024"), QStringLiteral("Neu-Bleibt2025"),
                     QStringLiteral("111111")),
              PasswordChange::Outcome::KeyKept);
    EXPECT_FALSE(PendingDataKeyChange::exists());
    EXPECT_FALSE(AppState::dataKey) << "nobody is logged in by a change";
    restart();
    ASSERT_TRUE(deposit());
    EXPECT_FALSE(deposit()->loginReqAnswer());
    EXPECT_FALSE(deposit()->passwordHash());
    EXPECT_FALSE(LoginReqAnswer::CheckOffline(deposit(), QStringLiteral("Bleibt2024"), QStringLiteral("bleibt")))
        << "the old password no longer logs in offline";
    EXPECT_FALSE(onlineKey(QStringLiteral("bleibt"), QStringLiteral("Bleibt2024")));
    EXPECT_EQ(onlineKey(QStringLiteral("bleibt"), QStringLiteral("Neu-Bleibt2025")), key);
    EXPECT_EQ(decryptedValues(key), values);
}

TEST_F(PasswordChangeTest, ANewKeyMovesTheStoreAndTheImagesOfThisAccountOnly)
{
    const QString oldKey = practiceOfWechsel();
    const Snapshot before = snapshot(oldKey);
    const QStringList backup = imageFiles(saveFolder() + QStringLiteral("/Sicherung.sparseimage"),
                                          QStringLiteral("eigenes Sicherungspasswort"));
    ASSERT_EQ(before.files.size(), 2);
    ASSERT_GE(before.values.size(), 6);
    ASSERT_EQ(backup.size(), 0);

    EXPECT_EQ(change(wechsel, wechselOld, wechselNew, wechselCode), PasswordChange::Outcome::KeyChanged);
    EXPECT_FALSE(PendingDataKeyChange::exists());
    EXPECT_FALSE(AppState::dataKey);
    EXPECT_FALSE(AppState::loginUserName);

    restart();
    const auto newKey = onlineKey(wechsel, wechselNew);
    ASSERT_TRUE(newKey);
    EXPECT_NE(*newKey, oldKey);
    EXPECT_EQ(*newKey, server().user(wechsel).value(QStringLiteral("dataKey")).toString());
    EXPECT_EQ(snapshot(*newKey), before);
    EXPECT_EQ(imageFiles(documentImage(), oldKey), QStringList{QStringLiteral("DOES NOT OPEN")});
    EXPECT_EQ(imageFiles(saveFolder() + QStringLiteral("/Sicherung.sparseimage"),
                         QStringLiteral("eigenes Sicherungspasswort")),
              backup)
        << "an image of another password is left alone";
    EXPECT_FALSE(CoreDataManager::shared().storeOpensWith(oldKey));
}

TEST_F(PasswordChangeTest, AFailedStoreSaveIsFinishedAtTheNextLogin)
{
    const QString oldKey = practiceOfWechsel();
    const Snapshot before = snapshot(oldKey);

    requestCode(wechsel, wechselOld);
    PasswordChange pc(wechsel, wechselOld, wechselNew);
    ASSERT_TRUE(pc.Prepare());
    const QString answer = sendChange(wechsel, wechselOld, wechselNew, wechselCode);
    CoreDataManager::shared().contextUserData()->injectSaveFailures(1);
    EXPECT_EQ(pc.CarryOut(answer), PasswordChange::Outcome::Failed);
    EXPECT_TRUE(PendingDataKeyChange::exists()) << "the record waits for the next login";
    EXPECT_EQ(snapshot(oldKey), before) << "nothing moved";
    restart();
    EXPECT_FALSE(deposit()->loginReqAnswer()) << "no offline login with the old password";
    expectFinishedAtLogin(before);
}

TEST_F(PasswordChangeTest, AFailedImageRekeyIsFinishedAtTheNextLogin)
{
    const QString oldKey = practiceOfWechsel();
    const Snapshot before = snapshot(oldKey);

    PasswordChange::imageOperations().changeKey = [](const QString &, const QString &, const QString &) {
        return QStringLiteral("hdiutil: chpass failed");
    };
    EXPECT_EQ(change(wechsel, wechselOld, wechselNew, wechselCode), PasswordChange::Outcome::Failed);
    EXPECT_TRUE(PendingDataKeyChange::exists());
    PasswordChange::imageOperations() = savedOperations;
    EXPECT_FALSE(CoreDataManager::shared().storeOpensWith(oldKey)) << "the store moved already";
    expectFinishedAtLogin(before);
}

// The image tool is killed while it re-keys the document image: it said
// nothing on its error output, and a complete re-keyed copy lies hidden
// beside the image, which keeps the old key. The change has failed and keeps
// its record; the next login with the new password takes the copy away and
// finishes the change.
TEST_F(PasswordChangeTest, AToolKilledWhileItRekeysKeepsTheRecordUntilTheImageOpensWithTheNewKey)
{
    const QString oldKey = practiceOfWechsel();
    const Snapshot before = snapshot(oldKey);
    QTemporaryDir tools;
    writeFile(tools.filePath(QStringLiteral("hdiutil")),
              QByteArray("#!/bin/sh\n"
                         "if [ \"$1\" = chpass ]; then\n"
                         "  cat >/dev/null\n"
                         "  image=$(printf '%s' \"$4\" | sed 's|^file://||')\n"
                         "  cp \"$image\" \"$(dirname \"$image\")/.$(basename \"$image\").tmp-$$-00000000c0de\"\n"
                         "  kill -9 $$\n"
                         "fi\n"
                         "exec \"" SORVALIN_BIN_DIR "/hdiutil\" \"$@\"\n"));
    ASSERT_TRUE(QFile::setPermissions(tools.filePath(QStringLiteral("hdiutil")),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const auto leftovers = [this] {
        return QDir(saveFolder()).entryList({QStringLiteral(".SV_Files.sparseimage.tmp-*")}, QDir::Files | QDir::Hidden);
    };

    Shell::setToolFolder(tools.path());
    EXPECT_EQ(change(wechsel, wechselOld, wechselNew, wechselCode), PasswordChange::Outcome::Failed);
    Shell::setToolFolder(QStringLiteral(SORVALIN_BIN_DIR));
    EXPECT_TRUE(PendingDataKeyChange::exists()) << "the record waits for the next login";
    EXPECT_EQ(leftovers().size(), 1);
    EXPECT_EQ(imageFiles(documentImage(), oldKey), before.files) << "the image keeps the old key";

    expectFinishedAtLogin(before);
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(PasswordChangeTest, AStopRightAfterTheAnswerIsFinishedAtTheNextLogin)
{
    const QString oldKey = practiceOfWechsel();
    const Snapshot before = snapshot(oldKey);

    requestCode(wechsel, wechselOld);
    {
        PasswordChange pc(wechsel, wechselOld, wechselNew);
        ASSERT_TRUE(pc.Prepare());
        sendChange(wechsel, wechselOld, wechselNew, wechselCode);
        // The program ends here: the record is written, nothing else happened.
    }
    restart();
    ASSERT_TRUE(PendingDataKeyChange::exists());
    const auto newKey = onlineKey(wechsel, wechselNew);
    ASSERT_TRUE(newKey);

    // The old password (offline: the deposit was never cleared) cannot open
    // the record, but its key still reads the data: that login may go on.
    EXPECT_EQ(PasswordChange::FinishPending(wechsel, wechselOld, oldKey), PasswordChange::PendingOutcome::LeftAlone);
    // A key that reads nothing is refused.
    EXPECT_EQ(PasswordChange::FinishPending(wechsel, QStringLiteral("geraten"), QStringLiteral("falscher Schlüssel")),
              PasswordChange::PendingOutcome::Refused);
    EXPECT_TRUE(PendingDataKeyChange::exists());

    expectFinishedAtLogin(before);
    EXPECT_EQ(PasswordChange::FinishPending(wechsel, wechselNew, *newKey), PasswordChange::PendingOutcome::None);
}

TEST_F(PasswordChangeTest, NothingIsSentWhenTheLocalSideIsNotReady)
{
    const QString key = practiceOfWechsel();

    // No stored login answer to take the old key from.
    deposit()->setLoginReqAnswer(std::nullopt);
    ASSERT_FALSE(CoreDataManager::shared().contextGeneralData()->save());
    EXPECT_FALSE(PasswordChange(wechsel, wechselOld, wechselNew).Prepare());
    EXPECT_FALSE(PendingDataKeyChange::exists());

    // A key that does not read the store (the password typed differs from the
    // one of the stored login).
    restart();
    loginOnline(wechsel, wechselOld);
    restart();
    EXPECT_FALSE(PasswordChange(wechsel, QStringLiteral("Anders2024"), wechselNew).Prepare());
    EXPECT_FALSE(PendingDataKeyChange::exists());

    // An image that cannot be detached.
    ASSERT_TRUE(QDir().mkpath(volumes.path() + QStringLiteral("/SV_Fremd")));
    writeFile(volumes.path() + QStringLiteral("/SV_Fremd/offen.txt"), "offen");
    EXPECT_FALSE(PasswordChange(wechsel, wechselOld, wechselNew).Prepare());
    EXPECT_FALSE(PendingDataKeyChange::exists());
    QDir(volumes.path() + QStringLiteral("/SV_Fremd")).removeRecursively();

    EXPECT_TRUE(PasswordChange(wechsel, wechselOld, wechselNew).Prepare());
    EXPECT_TRUE(PendingDataKeyChange::exists());
    EXPECT_EQ(PendingDataKeyChange::open(wechsel, wechselNew), key);
    EXPECT_FALSE(PendingDataKeyChange::open(wechsel, wechselOld));
    EXPECT_FALSE(PendingDataKeyChange::open(QStringLiteral("probe"), wechselNew)) << "bound to the account";
    EXPECT_EQ(QFile::permissions(PendingDataKeyChange::path()), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                    | QFileDevice::ReadUser | QFileDevice::WriteUser);
    QFile record(PendingDataKeyChange::path());
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_FALSE(record.readAll().contains(key.toUtf8())) << "never a key in the clear";
}

// The home was copied to another path: the stored settings still name the
// old save folder, which exists too. The change re-keys the image the program
// opens, and stops before anything changes while that image cannot be.
TEST_F(PasswordChangeTest, AfterTheHomeMovedTheImageOfTheNewPlaceIsRekeyedOrNothingChanges)
{
    const QString oldKey = practiceOfWechsel();
    const Snapshot before = snapshot(oldKey);
    const QString moved = home.path() + QStringLiteral("/umgezogen");
    ASSERT_TRUE(QDir().mkpath(moved + QStringLiteral("/data")));
    for (const QString &folder : {QStringLiteral("/.Sorvalin"), QStringLiteral("/data/Sorvalin")})
        ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), home.path() + folder,
                                                            moved + folder}), 0);
    qputenv("HOME", QFile::encodeName(moved));
    CoreDataManager::setDataFolder(moved + QStringLiteral("/data/Sorvalin"));
    restart();
    const QString liveImage = moved + QStringLiteral("/.Sorvalin/SV_Files.sparseimage");
    const QByteArray oldPlaceImage = readAll(documentImage());

    // One damaged document in the live image: refused before the server is asked.
    const QByteArray whole = readAll(liveImage);
    AppState::dataKey = oldKey;
    const StorageImage live = StorageImage::documentImage(moved + QStringLiteral("/.Sorvalin"), oldKey);
    ASSERT_TRUE(DmgStorageManager::attach(live));
    writeFile(live.mountUrl.toLocalFile() + QStringLiteral("/Clients/SV_1/Aufnahme.m4a"), QByteArray(2000000, 'a'));
    DmgStorageManager::detach(live);
    restart();
    {
        QFile image(liveImage);
        ASSERT_TRUE(image.open(QIODevice::ReadWrite));
        ASSERT_TRUE(image.seek(whole.size() + 1000000));
        ASSERT_TRUE(image.putChar('X'));
    }
    const int requests = server().requests().size();
    PasswordChange refused(wechsel, wechselOld, wechselNew);
    EXPECT_FALSE(refused.Prepare());
    EXPECT_TRUE(refused.refusal().startsWith(QStringLiteral("Das Passwort wurde nicht geändert")));
    EXPECT_TRUE(refused.refusal().contains(QStringLiteral("Clients/SV_1/Aufnahme.m4a")))
        << refused.refusal().toStdString();
    EXPECT_FALSE(PendingDataKeyChange::exists());
    EXPECT_EQ(server().requests().size(), requests);
    writeFile(liveImage, whole);

    EXPECT_EQ(change(wechsel, wechselOld, wechselNew, wechselCode), PasswordChange::Outcome::KeyChanged);
    restart();
    const auto newKey = onlineKey(wechsel, wechselNew);
    ASSERT_TRUE(newKey);
    EXPECT_EQ(decryptedValues(*newKey), before.values);
    EXPECT_EQ(imageFiles(liveImage, *newKey), before.files) << "the documents open with the new password";
    EXPECT_EQ(readAll(documentImage()), oldPlaceImage) << "the image at the stored old place is not touched";
}

// A safety archive kept in "TempBackups" (one a failed restore points the
// user to), and one of an older version under the safety-backup password:
// both restore after the change, with the documents, under the new key.
TEST_F(PasswordChangeTest, SafetyArchivesKeptBeforeTheChangeRestoreAfterIt)
{
    // A restore loads the practitioner as a login does.
    struct LoginSteps
    {
        LoginSteps() { installTherapistSteps(); }
        ~LoginSteps() { TherapistManager::steps() = {}; }
    } loginSteps;
    const QString oldKey = practiceOfWechsel();
    const Snapshot before = snapshot(oldKey);
    const auto logIn = [](const QString &key) {
        AppState::dataKey = key;
        AppState::loginUserName = wechsel;
        TherapistManager::currentTherapist = Therapist::loadOrCreate();
        ASSERT_TRUE(TherapistManager::currentTherapist);
    };
    logIn(oldKey);
    const auto safety = BackupManager::createTmpBackup();
    ASSERT_TRUE(safety);
    const auto older = BackupManager::createBackup(QUrl::fromLocalFile(saveFolder() + QStringLiteral("/TempBackups")),
                                                   BackupManager::safetyBackupPassword(), false);
    ASSERT_TRUE(older);
    restart();

    EXPECT_EQ(change(wechsel, wechselOld, wechselNew, wechselCode), PasswordChange::Outcome::KeyChanged);
    restart();
    const auto newKey = onlineKey(wechsel, wechselNew);
    ASSERT_TRUE(newKey);
    for (const QUrl &archive : {safety->archive, *older}) {
        SCOPED_TRACE(archive.fileName().toStdString());
        logIn(*newKey);
        EXPECT_EQ(BackupManager::safetyArchivePassword(archive), *newKey);
        TherapistManager::currentTherapist->setName(QStringLiteral("Nach dem Wechsel geändert"));
        ASSERT_FALSE(CoreDataManager::shared().contextUserData()->save());
        ASSERT_NE(decryptedValues(*newKey), before.values);
        logIn(*newKey);
        EXPECT_TRUE(BackupManager::restoreSafetyArchive(archive)) << LogManager::errorLog().toStdString();
        restart();
        EXPECT_EQ(snapshot(*newKey), before);
    }
}

TEST_F(PasswordChangeTest, AnotherAccountsDataAreNotTouched)
{
    const QString oldKey = practiceOfWechsel();
    const QStringList values = decryptedValues(oldKey);
    // The data on this machine are "wechsel"'s; "bleibt" changes the password.
    requestCode(QStringLiteral("bleibt"), QStringLiteral("Bleibt2024"));
    PasswordChange pc(QStringLiteral("bleibt"), QStringLiteral("Bleibt2024"), QStringLiteral("Neu-Bleibt2025"));
    ASSERT_TRUE(pc.Prepare());
    EXPECT_FALSE(pc.changesLocalData());
    EXPECT_FALSE(PendingDataKeyChange::exists());
    const QString answer = sendChange(QStringLiteral("bleibt"), QStringLiteral("Bleibt2024"),
                                      QStringLiteral("Neu-Bleibt2025"), QStringLiteral("111111"));
    EXPECT_EQ(pc.CarryOut(answer), PasswordChange::Outcome::KeyKept);
    EXPECT_EQ(decryptedValues(oldKey), values);
    EXPECT_TRUE(deposit()->loginReqAnswer()) << "the deposit of the other account stays";
}

TEST_F(PasswordChangeTest, AnswersWithoutKeyMaterialKeepTheRecord)
{
    practiceOfWechsel();
    PasswordChange pc(wechsel, wechselOld, wechselNew);
    ASSERT_TRUE(pc.Prepare());
    for (const char *answer : {"1", "a<br>b<br>c<br>d", "<br><br><br><br>", "x<br>1-2<br><br>y<br>3-4"})
        EXPECT_EQ(pc.CarryOut(QString::fromLatin1(answer)), PasswordChange::Outcome::UnexpectedAnswer) << answer;
    EXPECT_TRUE(PendingDataKeyChange::exists());
    pc.Abandon();
    EXPECT_FALSE(PendingDataKeyChange::exists());
}

// A damaged record must not hold the login: more rounds than the program ever
// writes, or more bytes than a record has, are refused before anything is
// derived or read whole.
TEST(PendingDataKeyChangeRecord, RoundsAndSizeAreBoundedToWhatTheProgramWrites)
{
    TempHome home;
    CoreDataManager::setDataFolder(home.dataFolder());
    QString error;
    PendingDataKeyChange::iterations = PendingDataKeyChange::kWrittenIterations;
    ASSERT_TRUE(PendingDataKeyChange::write(wechsel, QStringLiteral("alter Schlüssel"), wechselNew, error)) << error.toStdString();
    PendingDataKeyChange::iterations = 210000;
    QFile file(PendingDataKeyChange::path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    const auto store = [&](const QByteArray &bytes) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
    };
    const auto withRounds = [&](qint64 rounds) {
        QJsonObject record = written;
        record[QStringLiteral("iterations")] = rounds;
        return QJsonDocument(record).toJson(QJsonDocument::Compact);
    };

    // What the program writes opens, padded up to the largest record too.
    const QByteArray own = withRounds(PendingDataKeyChange::kWrittenIterations);
    store(own + QByteArray(PendingDataKeyChange::kMaxRecordSize - own.size(), ' '));
    EXPECT_EQ(PendingDataKeyChange::open(wechsel, wechselNew), QStringLiteral("alter Schlüssel"));

    for (const qint64 rounds : {qint64(PendingDataKeyChange::kWrittenIterations) + 1, qint64(9999999), qint64(0)}) {
        store(withRounds(rounds));
        EXPECT_FALSE(PendingDataKeyChange::open(wechsel, wechselNew)) << rounds;
    }
    // One byte too many, and a record of a gigabyte (sparse: nothing is
    // written, and only the first few KB may be read).
    store(own + QByteArray(PendingDataKeyChange::kMaxRecordSize - own.size() + 1, ' '));
    EXPECT_FALSE(PendingDataKeyChange::open(wechsel, wechselNew));
    store(own);
    ASSERT_TRUE(file.resize(qint64(1) << 30));
    EXPECT_FALSE(PendingDataKeyChange::open(wechsel, wechselNew));
    CoreDataManager::setDataFolder({});
}

}
