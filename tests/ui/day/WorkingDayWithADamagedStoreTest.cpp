// A store whose clients' table a failing disk damaged between two logins of
// one day, logged into as a user would: the program says so instead of
// opening an empty practice, writes nothing more into the store, and the
// day's automatic backup brings the practice back. A store the user may not
// write, or that another program holds, is told at the login just as once.

#include "WorkingDayFixture.h"

#include "account/EulaView.h"
#include "backup/BackupImportViewController.h"
#include "backup/BackupManager.h"
#include "backup/BackupTexts.h"
#include "model/Client.h"
#include "model/Therapist.h"

#include "backup/StoreCopy.h"

#include "PrivateMount.h"
#include "ShellProgram.h"
#include "StoreDamage.h"
#include "TestFiles.h"
#include "WithoutPermissionOverride.h"

#include <QDate>
#include <QDir>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

class DamagedStore : public WorkingDayFixture
{
protected:
    QString storeFile() const { return home.dataFolder() + QStringLiteral("/Sorvalin.sqlite"); }
    QString todaysBackup() const
    {
        return QDir::homePath() + QStringLiteral("/.Sorvalin/AutoBackups/SVAutoBackup_")
            + QDate::currentDate().toString(QStringLiteral("ddMMyyyy"));
    }

    // The first login asks for the terms of use.
    void acceptTheTermsWhenShown()
    {
        windows.whenShown<EulaView>([](EulaView *terms) {
            for (QRadioButton *r : terms->findChildren<QRadioButton *>())
                if (r->text() == QStringLiteral("Ich akzeptiere die Nutzungsbedingungen"))
                    tick(r);
            for (QPushButton *b : terms->findChildren<QPushButton *>())
                if (b->text() == QStringLiteral("Weiter") && b->isVisible())
                    QTest::mouseClick(b, Qt::LeftButton);
        });
    }
    // Types the trial account's credentials and waits until the login has
    // ended, in the main window or back at the login.
    void logIn()
    {
        ASSERT_TRUE(login()->isVisible());
        login()->usernameTextfield()->setText(QStringLiteral("probe"));
        login()->passwordTextfield()->setText(QStringLiteral("Probe2024"));
        QTest::mouseClick(login()->loginButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([this] { return window() != nullptr || (!login()->isBusy() && login()->overlayHidden()); }));
        settle();
    }
    // A login that opens the practice, then the program's end from its menu.
    void logInAndQuit()
    {
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(logIn());
        ASSERT_TRUE(window()) << login()->findChild<QLabel *>(QStringLiteral("textStatus"))->text().toStdString() << "|"
                              << takeAlerts().join(u'\n').toStdString() << "|" << takeErrorLog().toStdString();
        ASSERT_NO_FATAL_FAILURE(quitFromTheMenu());
    }
    void quitFromTheMenu()
    {
        for (QAction *a : window()->menuBar()->findChildren<QAction *>())
            if (a->text() == QStringLiteral("Beenden"))
                a->trigger();
        ASSERT_EQ(terminations, 1);
        terminations = 0;
        endProcess();
    }
    int clients() const
    {
        return TherapistManager::currentTherapist ? int(TherapistManager::currentTherapist->prop_clientsUnfiltered().size()) : -1;
    }
};

}

TEST_F(DamagedStore, IsToldAtTheLoginLeftAsItIsAndReplacedByTheDaysBackup)
{
    acceptTheTermsWhenShown();
    step("the first login makes the sample clients; the day's backup is of the practice as the next login finds it");
    ASSERT_NO_FATAL_FAILURE(logInAndQuit());
    ASSERT_TRUE(QDir(todaysBackup()).removeRecursively());
    ASSERT_NO_FATAL_FAILURE(logInAndQuit());
    ASSERT_TRUE(QFileInfo::exists(todaysBackup() + QStringLiteral("/Sorvalin.sqlite")));

    step("the clients' table damaged; a login the same day");
    ASSERT_FALSE(QFileInfo::exists(storeFile() + QStringLiteral("-wal")));
    ASSERT_TRUE(damageATablePage(storeFile(), QStringLiteral("Client")));
    const QByteArray damaged = readAll(storeFile());
    takeAlerts();
    ASSERT_NO_FATAL_FAILURE(start());
    alerts.answer(AlertResponse::SecondButton); // "Abbrechen"
    ASSERT_NO_FATAL_FAILURE(logIn());
    EXPECT_FALSE(window()) << "no practice is shown as if it had no clients";
    EXPECT_EQ(takeAlerts(), QStringList(QStringLiteral("Gespeicherte Daten beschädigt | ") + BackupTexts::storeDamagedAtLogin()));
    EXPECT_TRUE(login()->loginButton()->isEnabled());
    ASSERT_TRUE(CoreDataManager::shared().userDataDamaged());

    step("the new-client page's placeholder and an autosave");
    ASSERT_TRUE(Client::createDummy());
    CoreDataManager::shared().startAutoSave();
    CoreDataManager::shared().autoSaveTick();
    CoreDataManager::shared().SaveData();
    EXPECT_EQ(takeNotifications(), QStringList()) << "no save failure is reported every few seconds";
    endProcess();
    EXPECT_EQ(readAll(storeFile()), damaged) << "the store is as the damage left it";

    step("the next login imports the day's backup from the window it offers");
    ASSERT_NO_FATAL_FAILURE(start());
    alerts.answer(AlertResponse::FirstButton); // "Backup importieren …"
    alerts.answer(AlertResponse::FirstButton); // "Alle gespeicherten Daten werden überschrieben. Fortfahren?"
    windows.whenShown<BackupImportViewController>([](BackupImportViewController *sheet) {
        const QAbstractItemModel *dates = sheet->autoBackupList->model();
        ASSERT_EQ(dates->rowCount(), 1);
        sheet->autoBackupList->selectionModel()->setCurrentIndex(dates->index(0, 0), QItemSelectionModel::ClearAndSelect);
        QTest::mouseClick(sheet->btnImport, Qt::LeftButton);
    });
    ASSERT_NO_FATAL_FAILURE(logIn());
    ASSERT_TRUE(window()) << takeAlerts().join(u'\n').toStdString() << takeErrorLog().toStdString();
    EXPECT_EQ(takeAlerts(), (QStringList{QStringLiteral("Gespeicherte Daten beschädigt | ") + BackupTexts::storeDamagedAtLogin(),
                                         QStringLiteral("Alle gespeicherten Daten werden überschrieben.\nFortfahren?"),
                                         QStringLiteral("Das Backup wurde importiert.")}));
    EXPECT_FALSE(CoreDataManager::shared().userDataDamaged());
    EXPECT_EQ(clients(), 2) << "the sample clients are back";
}

namespace {

// A practice made by a first login, then a store that the next login cannot
// write.
class StoreAtTheLogin : public DamagedStore
{
protected:
    void SetUp() override
    {
        DamagedStore::SetUp();
        acceptTheTermsWhenShown();
        step("the first login makes the sample clients");
        ASSERT_NO_FATAL_FAILURE(logInAndQuit());
        ASSERT_FALSE(QFileInfo::exists(storeFile() + QStringLiteral("-wal")));
        takeAlerts();
        takeNotifications();
        takeErrorLog();
    }
};

}

// The store file read-only for its user (its folder is not): SQLite would
// open it and fail every save. The login names the file and what to do,
// opens nothing and leaves nothing beside the store; once the file may be
// written, the next start's login opens the practice. A -wal and -shm that
// an earlier run left read-only beside it (as opening it to find out did)
// are taken up then. The whole run is the user's, whom the files' modes bind.
TEST_F(StoreAtTheLogin, ThatMayNotBeWrittenIsToldByItsFileAndNotOpened)
{
    const QStringList companions{storeFile() + QStringLiteral("-wal"), storeFile() + QStringLiteral("-shm")};
    const auto beside = [&] {
        QStringList found;
        for (const QString &file : companions)
            if (QFileInfo::exists(file))
                found << file;
        return found;
    };
    WithoutPermissionOverride asTheUser;
    for (const bool leftBefore : {false, true}) {
        SCOPED_TRACE(leftBefore ? "with a read-only -wal and -shm an earlier run left" : "the store file alone");
        const QByteArray stored = readAll(storeFile());
        ASSERT_EQ(::chmod(QFile::encodeName(storeFile()).constData(), 0444), 0);
        if (leftBefore) {
            sqlite3 *db = nullptr;
            sqlite3_open_v2(QFile::encodeName(storeFile()).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
            sqlite3_close_v2(db);
            ASSERT_EQ(beside(), companions);
        }
        step("a login on the read-only store");
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(logIn());
        EXPECT_FALSE(window()) << "no practice is opened whose changes would be lost";
        EXPECT_EQ(takeAlerts(),
                  QStringList(QStringLiteral("Gespeicherte Daten schreibgeschützt | Sorvalin darf die Datei „%1“ Ihrer "
                                             "gespeicherten Daten nicht ändern. Damit nichts verloren geht, was Sie "
                                             "eingeben, öffnet Sorvalin Ihre Praxis jetzt nicht; Ihre Daten bleiben "
                                             "unverändert.\n\nBitte geben Sie Ihrem Benutzerkonto im Dateimanager "
                                             "(unter „Eigenschaften“ › „Berechtigungen“) das Recht, diese Datei zu ändern, "
                                             "und melden Sie sich dann erneut an. Besteht das Problem weiter, wenden Sie "
                                             "sich bitte an support@sorvalin.example.")
                                  .arg(storeFile())));
        EXPECT_EQ(takeNotifications(), QStringList()) << "no save is tried";
        EXPECT_TRUE(login()->loginButton()->isEnabled());
        endProcess();
        EXPECT_EQ(readAll(storeFile()), stored);
        EXPECT_EQ(beside(), leftBefore ? companions : QStringList()) << "the refusal leaves nothing beside the store";

        step("the file may be written again; the next start");
        ASSERT_EQ(::chmod(QFile::encodeName(storeFile()).constData(), 0600), 0);
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(logIn());
        ASSERT_TRUE(window()) << takeAlerts().join(u'\n').toStdString() << takeErrorLog().toStdString();
        EXPECT_EQ(takeAlerts(), QStringList());
        EXPECT_EQ(clients(), 2);
        ASSERT_NO_FATAL_FAILURE(quitFromTheMenu());
        EXPECT_EQ(beside(), QStringList());
    }
}

// The practice's data folder on a disk mounted read-only once the program
// has started (a real one; skipped where the tests may not mount): the login
// says that the folder lies on a read-only disk and how to lift the write
// protection, asks for no right, and opens nothing. Once the disk may be
// written again, the next login opens the practice.
TEST_F(StoreAtTheLogin, OnAReadOnlyDiskIsToldAsOne)
{
    const QByteArray stored = readAll(storeFile());
    ASSERT_NO_FATAL_FAILURE(start());
    {
        PrivateMount mount(home.dataFolder(), PrivateMount::Disk::readOnly);
        if (!mount.available())
            GTEST_SKIP() << mount.why().toStdString();
        step("a login on the read-only disk");
        ASSERT_NO_FATAL_FAILURE(logIn());
        EXPECT_FALSE(window()) << "no practice is opened whose changes would be lost";
        EXPECT_EQ(takeAlerts(),
                  QStringList(QStringLiteral("Gespeicherte Daten schreibgeschützt | Der Ordner „%1“ liegt auf einem "
                                             "schreibgeschützten Datenträger. Damit nichts verloren geht, was Sie "
                                             "eingeben, öffnet Sorvalin Ihre Praxis jetzt nicht; Ihre Daten bleiben "
                                             "unverändert.\n\nBitte heben Sie den Schreibschutz des Datenträgers auf "
                                             "und melden Sie sich dann erneut an.")
                                  .arg(home.dataFolder())));
        EXPECT_EQ(takeNotifications(), QStringList());
        EXPECT_TRUE(login()->loginButton()->isEnabled());
    }
    EXPECT_EQ(readAll(storeFile()), stored);
    step("the disk may be written again");
    ASSERT_NO_FATAL_FAILURE(logIn());
    ASSERT_TRUE(window()) << takeAlerts().join(u'\n').toStdString() << takeErrorLog().toStdString();
    EXPECT_EQ(clients(), 2);
    ASSERT_NO_FATAL_FAILURE(quitFromTheMenu());
}

// Another program holds the store's write lock when the login comes, and an
// index rebuild is due: one message, in German, says so as the rebuild would,
// and what becomes of the practice and the rebuild; SQLite's words go to the
// log only. Once the other program has ended, the next login rebuilds the
// index and opens the practice.
TEST_F(StoreAtTheLogin, HeldByAnotherProgramIsToldOnceAndRebuiltAtTheNextLogin)
{
    ASSERT_TRUE(StoreCopy::markIndexesForRebuild(storeFile()));
    ShellProgram holder(QStringLiteral("{ echo 'BEGIN IMMEDIATE;'; echo \"SELECT 'gehalten';\"; "
                                       "while read line && [ -n \"$line\" ]; do :; done; } | sqlite3 \"$0\""),
                        {storeFile()});
    ASSERT_TRUE(holder.said("gehalten"));

    step("a login while the other program holds the store");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(logIn());
    EXPECT_FALSE(window());
    EXPECT_EQ(takeAlerts(),
              QStringList(QStringLiteral("Gespeicherte Daten werden benutzt | Die gespeicherten Daten werden gerade von "
                                         "einem anderen Programm benutzt. Damit nichts verloren geht, was Sie eingeben, "
                                         "öffnet Sorvalin Ihre Praxis jetzt nicht; Ihre Daten bleiben unverändert. Einen "
                                         "fehlerhaften Index Ihrer Daten baut Sorvalin bei der nächsten Anmeldung neu "
                                         "auf.\n\nBitte beenden Sie das andere Programm und melden Sie sich dann "
                                         "erneut an.")));
    EXPECT_TRUE(takeErrorLog().contains(QStringLiteral("database is locked")));
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(StoreCopy::indexesMarkedForRebuild(storeFile()));

    step("the other program ended");
    ASSERT_TRUE(holder.close());
    ASSERT_NO_FATAL_FAILURE(logIn());
    ASSERT_TRUE(window()) << takeAlerts().join(u'\n').toStdString() << takeErrorLog().toStdString();
    EXPECT_EQ(takeAlerts(), QStringList());
    EXPECT_FALSE(StoreCopy::indexesMarkedForRebuild(storeFile()));
    EXPECT_EQ(clients(), 2);
}
