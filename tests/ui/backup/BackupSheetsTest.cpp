// The backup and restore sheets driven as a user would, with their pictures.

#include "backup/BackupCreateViewController.h"
#include "backup/BackupImportViewController.h"
#include "backup/StoreCopy.h"
#include "calendar/CalendarViewController.h"
#include "calendar/EventsCalendarManager.h"
#include "calendar/IcsCalendarStore.h"
#include "calendar/MonthView.h"
#include "clients/ClientListModel.h"
#include "clients/ClientSelection.h"
#include "clients/ViewClientDocumentsTab.h"
#include "clients/ViewClientDocumentsTableViewController.h"
#include "clients/ManageClientViewController.h"
#include "diskimage/DiskImage.h"
#include "model/OpenDocuments.h"
#include "shell/FilePicker.h"
#include "shell/QtMessageBoxPresenter.h"
#include "shell/SystemErrorText.h"
#include "shell/Theme.h"

#include "BackupFixture.h"
#include "PrivateMount.h"
#include "Screenshots.h"
#include "ShellProgram.h"
#include "TestOutput.h"
#include "WithoutPermissionOverride.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <ostream>

namespace {

// Base of the sheet tests. A test sets what the file picker will return and queues the button
// presses for the coming alerts, then clicks a button of a real sheet. The click returns only when
// the sheet has finished its work, so the checks after it can read the recorded alerts, the
// recorded panels and the files on disk directly. Answers must therefore be queued before the
// click that needs them.
class BackupSheetsTest : public BackupFixture
{
protected:
    void SetUp() override
    {
        // An overridden SetUp replaces the base's one, so it has to be called by hand, and first:
        // the tests build on the home folder and the alert recorder it provides.
        BackupFixture::SetUp();
        // The sheets take their look from the main window's style sheet.
        window.setStyleSheet(Theme::styleSheet());
        window.resize(1000, 700);
        // A child widget counts as visible only while its parents are, so the isVisible checks on
        // pages and tabs placed in this window need it shown.
        window.show();
    }
    // Gives only the path below the test's home; a test that needs the folder there creates it
    // itself.
    QString autoBackups() const { return home.path() + QStringLiteral("/.Sorvalin/AutoBackups"); }
    // Parent of the sheets. They are local to the test bodies, so they are destroyed before this
    // window and take themselves out of its list of children; the window never deletes them a
    // second time.
    QWidget window;
    // Stands in for the system's file panel. `answer` is what the panel gives back, and an empty
    // one means cancelled; `titles` and `allowed` record what was asked for; `onPick` runs while
    // the sheet is waiting for the choice.
    RecordingFilePicker picker;
};

// Drives one encrypted backup from typing the password to closing the sheet, and looks at the
// sheet before, during and after the work.
TEST_F(BackupSheetsTest, CreateSheetWritesTheImageAndSaysWhere)
{
    makePractice();
    // The timer has to run beforehand: otherwise the check that the open sheet has stopped it
    // would pass without the sheet doing anything.
    CoreDataManager::shared().startAutoSave();
    const QString target = folder(QStringLiteral("Sicherungen"));
    picker.answer = QUrl::fromLocalFile(target);
    BackupCreateViewController sheet(&window);
    sheet.show();
    EXPECT_FALSE(CoreDataManager::shared().timerActive()) << "autosave rests while the sheet is open";
    EXPECT_TRUE(sheet.encrypt());
    saveScreenshot(&sheet, QStringLiteral("backup-create"));

    bool grabbed = false;
    // The zero timer started here fires at the next turn of the event loop. The click below has
    // not returned by then, so the inner function can run only if the backup keeps handling events
    // while it works. If the backup blocked the loop, `grabbed` would still be false after the
    // click.
    picker.onPick = [&] {
        QTimer::singleShot(0, &sheet, [&] {
            EXPECT_TRUE(sheet.exportLoading());
            EXPECT_TRUE(sheet.backupProgress->isVisible());
            EXPECT_FALSE(sheet.btnExport->isEnabled());
            saveScreenshot(&sheet, QStringLiteral("backup-create-running"));
            grabbed = true;
        });
    };
    QTest::keyClicks(sheet.tbEncryptionPW, QStringLiteral("Sicherung 2026!"));
    QTest::mouseClick(sheet.btnExport, Qt::LeftButton);

    EXPECT_TRUE(grabbed) << "the window kept painting while the backup ran";
    EXPECT_EQ(picker.titles, QStringList(QStringLiteral("Ordner für Backup auswählen")));
    // The sheet chooses the file name itself, so the test takes it from the folder, which was
    // empty before: exactly one file has to be there.
    const QStringList written = QDir(target).entryList(QDir::Files);
    ASSERT_EQ(written.size(), 1);
    const QString image = target + QLatin1Char('/') + written.first();
    keepTestOutput(image);
    std::string error;
    EXPECT_EQ(diskimage::DiskImage::isEncrypted(image.toStdString(), error), true);
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts.first().messageText,
              QStringLiteral("Backup wurde in ") + target + QStringLiteral(" gespeichert"));
    // The loading state has to end with the work, while the text stays behind to tell the user
    // that it is over.
    EXPECT_FALSE(sheet.exportLoading());
    EXPECT_EQ(sheet.loadingText->text(), QStringLiteral("Beendet"));
    saveScreenshot(&sheet, QStringLiteral("backup-create-done"));

    sheet.close();
    EXPECT_TRUE(CoreDataManager::shared().timerActive());
    // Closing the sheet must start the existing timer again and not add another: with two, the
    // autosave would run twice as often after each visit to the sheet.
    EXPECT_EQ(CoreDataManager::shared().findChildren<QTimer *>().size(), 1);
}

namespace {

// What refuses the backup's file, for the test below.
struct RefusedBackup
{
    // Selects how the test makes the folder refuse the file: `noRight` takes away the write
    // permission, the other two put a prepared disk over the folder.
    enum Refusal { noRight, readOnlyDisk, fullDisk } refusal;
    // The expected explanation. %1 stands for the folder; %2, where present, for the system's own
    // words for a denied access.
    const char *cause;
    // Name of the saved picture, and also the source of the test case's name, so it has to differ
    // from entry to entry.
    const char *picture;
};

// GoogleTest finds this function through the namespace of its argument, so it must stay beside the
// struct. Without it a failure would show the struct's raw bytes, pointer values included.
void PrintTo(const RefusedBackup &c, std::ostream *os)
{
    *os << c.picture;
}

// Adds the parameter to the existing fixture. WithParamInterface is used because the fixture
// already derives from the test class; TestWithParam would bring that base in a second time.
class BackupSheetsRefusedTest : public BackupSheetsTest, public ::testing::WithParamInterface<RefusedBackup>
{
};

}

// A folder the program may not write, one on a read-only disk, one on a disk
// too full for the image: the message names what refused the backup, with
// the folder and what to do, in the words the store and the calendar use;
// nothing is left in the folder. The full disk keeps a little room, so once
// the image's copy is gone the folder looks writable and not full: the cause
// comes from the write the system refused. (The disks need the right to
// mount: without it those cases are skipped.)
TEST_P(BackupSheetsRefusedTest, CreateSheetNamesWhatRefusedTheBackup)
{
    const RefusedBackup &c = GetParam();
    makePractice();
    const QString target = folder(QStringLiteral("Sicherungen"));
    picker.answer = QUrl::fromLocalFile(target);
    // The count further down expects exactly one alert, so any left over from preparing the
    // practice must go first.
    alerts.alerts.clear();
    BackupCreateViewController sheet(&window);
    sheet.show();
    QTest::keyClicks(sheet.tbEncryptionPW, QStringLiteral("Sicherung 2026!"));
    QStringList left;
    if (c.refusal == RefusedBackup::noRight) {
        // Read and execute without write: the folder can still be entered and listed, but no file
        // can be created in it.
        ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        {
            // Root passes over permission bits, so a run as root would write the backup all the
            // same. The override is given up only for this block, and is back before the
            // permissions are repaired.
            const WithoutPermissionOverride asTheUser;
            QTest::mouseClick(sheet.btnExport, Qt::LeftButton);
        }
        // Write permission comes back before the folder is listed, and so that the clean-up after
        // the test can remove what is inside.
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        left = QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    } else {
        // The disk covers the target folder for as long as this object lives. Both the click and
        // the listing have to happen inside this block; after it the listing would show the folder
        // underneath and miss a leftover file.
        const PrivateMount disk(target,
                                c.refusal == RefusedBackup::readOnlyDisk ? PrivateMount::Disk::readOnly
                                                                         : PrivateMount::Disk::full,
                                16384);
        if (!disk.available())
            GTEST_SKIP() << disk.why().toStdString();
        QTest::mouseClick(sheet.btnExport, Qt::LeftButton);
        left = QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // This file belongs to the prepared disk and takes up its space; it is not something the
        // backup left behind. On the read-only disk the call simply finds nothing to remove.
        left.removeAll(QStringLiteral(".filler"));
    }
    EXPECT_EQ(left, QStringList());
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts.first().messageText, QStringLiteral("Beim Speichern des Backups ist ein Fehler aufgetreten"));
    // Only the first text contains %2. A second arg() would log a warning about a missing
    // placeholder for the other two, while replace() leaves them as they are. For `noRight` the
    // result reads „<folder>“ nicht schreiben (<system text>); for the full disk only the folder
    // is filled in.
    const QString cause = QString::fromUtf8(c.cause).arg(target).replace(QStringLiteral("%2"),
                                                                         systemErrorText(EACCES));
    EXPECT_EQ(alerts.alerts.first().informativeText, cause);
    EXPECT_EQ(alerts.alerts.first().style, AlertRequest::Style::Warning);
    EXPECT_FALSE(sheet.exportLoading());
    saveAlertScreenshot(alerts.alerts.first(), QString::fromLatin1(c.picture));
    sheet.close();
}

// One entry for each kind of refusal. A new kind needs a value in the enum, a branch that produces
// it in the test above, and an entry here with its own picture name.
INSTANTIATE_TEST_SUITE_P(
    Refusals, BackupSheetsRefusedTest,
    ::testing::Values(RefusedBackup{RefusedBackup::noRight,
                                    "Sorvalin darf im Ordner „%1“ nicht schreiben (%2). Bitte geben Sie Ihrem "
                                    "Benutzerkonto im Dateimanager (unter „Eigenschaften“ › „Berechtigungen“) das "
                                    "Recht, in diesem Ordner zu schreiben.",
                                    "backup-failed-no-right"},
                      RefusedBackup{RefusedBackup::readOnlyDisk,
                                    "Der Ordner „%1“ liegt auf einem schreibgeschützten Datenträger. Bitte heben Sie "
                                    "den Schreibschutz des Datenträgers auf.",
                                    "backup-failed-read-only"},
                      RefusedBackup{RefusedBackup::fullDisk,
                                    "Auf dem Datenträger des Ordners „%1“ ist nicht genug Platz. Bitte schaffen Sie "
                                    "Platz auf dem Datenträger.",
                                    "backup-failed-full"}),
    [](const ::testing::TestParamInfo<RefusedBackup> &info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so the hyphens
        // have to go: "backup-failed-no-right" becomes "no-right" and then "noright".
        return QString::fromLatin1(info.param.picture).remove(QStringLiteral("backup-failed-")).remove(QLatin1Char('-'))
            .toStdString();
    });

// The image holds a document whose data no longer open: the backup is kept,
// and the user learns which document of which client it is.
TEST_F(BackupSheetsTest, CreateSheetNamesDamagedDocuments)
{
    makePractice();
    // An empty result means that nothing was damaged; the test would then check an ordinary
    // backup, so it stops here.
    ASSERT_FALSE(damageARecording().isEmpty());
    const QString target = folder(QStringLiteral("Sicherungen"));
    picker.answer = QUrl::fromLocalFile(target);
    BackupCreateViewController sheet(&window);
    sheet.show();
    // Encryption is on when the sheet opens. Switching it off lets the export start without a
    // password.
    QTest::mouseClick(sheet.cbEncrypt, Qt::LeftButton);
    QTest::mouseClick(sheet.btnExport, Qt::LeftButton);

    EXPECT_EQ(QDir(target).entryList(QDir::Files).size(), 1) << "the backup stays";
    ASSERT_EQ(alerts.alerts.size(), 1);
    const AlertRequest &told = alerts.alerts.first();
    EXPECT_EQ(told.style, AlertRequest::Style::Warning);
    EXPECT_EQ(told.messageText, QStringLiteral("Backup mit beschädigten Dokumenten"));
    EXPECT_TRUE(told.informativeText.startsWith(QStringLiteral("Backup wurde in ") + target + QStringLiteral(" gespeichert")))
        << told.informativeText.toStdString();
    // The accessory text must be the damaged recording's name and nothing else, so an intact
    // document listed beside it would fail the test.
    EXPECT_EQ(told.accessoryText, damagedRecordingName());
    EXPECT_FALSE(sheet.exportLoading());
    saveAlertScreenshot(told, QStringLiteral("backup-create-damaged-documents"));
}

// A document held open for writing by another program, and "Später" when
// the user is asked to close it: the create sheet asks for no folder and
// writes nothing, the restore sheet restores nothing; both name the document.
TEST_F(BackupSheetsTest, ADocumentStillOpenElsewhereStopsBothSheets)
{
    makePractice();
    // The archive for the restore half is made before the editor opens the document, since a
    // backup started afterwards would be refused.
    const auto archive = BackupManager::createBackup(QUrl::fromLocalFile(folder(QStringLiteral("Sicherungen"))),
                                                     std::nullopt, false);
    ASSERT_TRUE(archive);
    ASSERT_TRUE(DmgStorageManager::attach(therapist()->storageImage()));
    ShellProgram editor(ShellProgram::kEditor, {documentPath()});
    // Waits for the editor to report that it has the document open. Without this the sheet could
    // be quicker than the other program and find nothing in use.
    ASSERT_TRUE(editor.said("offen"));
    DmgStorageManager::setBusyHandler(OpenDocuments::askToClose);
    // Taken with the editor already running, so that any difference found at the end comes from
    // the sheets.
    const auto before = snapshot();
    const QString target = folder(QStringLiteral("Ziel"));
    picker.answer = QUrl::fromLocalFile(target);

    BackupCreateViewController create(&window);
    create.show();
    QTest::mouseClick(create.cbEncrypt, Qt::LeftButton);
    alerts.answer(AlertResponse::SecondButton); // "Später"
    QTest::mouseClick(create.btnExport, Qt::LeftButton);
    // Two alerts: the first asks the user to close the document and gets "Später", the second is
    // the refusal checked below.
    ASSERT_EQ(alerts.alerts.size(), 2) << alertTexts().join(QLatin1Char('\n')).toStdString();
    const AlertRequest refusal = alerts.alerts.at(1);
    EXPECT_EQ(refusal.messageText, QStringLiteral("Dokument noch geöffnet"));
    EXPECT_TRUE(refusal.informativeText.startsWith(QStringLiteral("Das Backup wurde nicht erstellt. „Befund.pdf“ (")))
        << refusal.informativeText.toStdString();
    EXPECT_TRUE(picker.titles.isEmpty()) << "no folder asked for";
    EXPECT_TRUE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_FALSE(create.exportLoading());
    saveAlertScreenshot(refusal, QStringLiteral("backup-create-document-still-open"));
    create.close();

    alerts.alerts.clear();
    BackupImportViewController restore(&window);
    restore.show();
    restore.setImportPath(*archive);
    // Answers are used up in the order they are queued. The first confirms overwriting the data,
    // the second declines to close the document; the third alert is the refusal, which makes three
    // in all.
    alerts.answer(AlertResponse::FirstButton);  // "Ja"
    alerts.answer(AlertResponse::SecondButton); // "Später"
    QTest::mouseClick(restore.btnImport, Qt::LeftButton);
    ASSERT_EQ(alerts.alerts.size(), 3) << alertTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(alerts.alerts.at(2).informativeText.startsWith(
        QStringLiteral("Das Backup wurde nicht importiert; Ihre Daten sind unverändert. „Befund.pdf“ (")))
        << alerts.alerts.at(2).informativeText.toStdString();
    EXPECT_TRUE(restore.isVisible());
    EXPECT_EQ(snapshot(), before);
    // The refusal has to come before the restore puts the present data aside, so no safety archive
    // may exist either.
    EXPECT_EQ(safetyArchives(), QStringList());
}

// The document is opened elsewhere while the user picks the folder: the
// backup is refused by its one message, the sheet says nothing more.
TEST_F(BackupSheetsTest, ADocumentOpenedWhileTheFolderIsChosenIsRefusedOnce)
{
    makePractice();
    DmgStorageManager::setBusyHandler(OpenDocuments::askToClose);
    const QString target = folder(QStringLiteral("Ziel"));
    picker.answer = QUrl::fromLocalFile(target);
    // Declared outside the callback so that the other program keeps the document open after the
    // folder has been chosen, while the backup runs.
    std::unique_ptr<ShellProgram> editor;
    picker.onPick = [&] {
        // An ASSERT inside a lambda leaves only the lambda, and the test goes on. That is why
        // `editor` is checked for null again at the end.
        ASSERT_TRUE(DmgStorageManager::attach(therapist()->storageImage()));
        editor = std::make_unique<ShellProgram>(ShellProgram::kEditor, QStringList{documentPath()});
        ASSERT_TRUE(editor->said("offen"));
    };

    BackupCreateViewController sheet(&window);
    sheet.show();
    QTest::mouseClick(sheet.cbEncrypt, Qt::LeftButton);
    alerts.answer(AlertResponse::SecondButton); // "Später"
    QTest::mouseClick(sheet.btnExport, Qt::LeftButton);

    // The folder was asked for once, so the refusal came after the panel and did not lead to a
    // second one.
    ASSERT_EQ(picker.titles.size(), 1);
    ASSERT_EQ(alerts.alerts.size(), 2) << alertTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(alerts.alerts.at(0).buttons, (QStringList{QStringLiteral("Erneut versuchen"), QStringLiteral("Später")}));
    EXPECT_TRUE(alerts.alerts.at(1).informativeText.startsWith(QStringLiteral("Das Backup wurde nicht erstellt. „Befund.pdf“ (")))
        << alerts.alerts.at(1).informativeText.toStdString();
    EXPECT_FALSE(sheet.exportLoading());
    // Empty, not "Beendet": a refused backup must not look like a completed one.
    EXPECT_TRUE(sheet.loadingText->text().isEmpty()) << sheet.loadingText->text().toStdString();
    EXPECT_TRUE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    saveScreenshot(&sheet, QStringLiteral("backup-create-refused-after-folder"));
    ASSERT_TRUE(editor && editor->close());
}

// A damaged page of the stored data: the password backup says that the data
// are damaged, as the day's backup says it, and nothing else.
TEST_F(BackupSheetsTest, APasswordBackupOfADamagedStoreSaysTheDataAreDamaged)
{
    makePractice();
    const QString damaged = folder(QStringLiteral("Kaputt")) + QStringLiteral("/Sorvalin.sqlite");
    // The copy is damaged and the practice's own store stays whole. The call returns an error if
    // there is one, hence ASSERT_FALSE.
    ASSERT_FALSE(StoreCopy::copy(storeFile(), damaged));
    ASSERT_TRUE(damageATablePage(damaged, QStringLiteral("Client")));
    const QString target = folder(QStringLiteral("Sicherungen"));
    picker.answer = QUrl::fromLocalFile(target);
    // From here on backups read the damaged copy. The folder is set back further down, for the
    // tests that follow and for the fixture.
    CoreDataManager::setDataFolder(QFileInfo(damaged).path());

    BackupCreateViewController sheet(&window);
    sheet.show();
    sheet.tbEncryptionPW->setText(QStringLiteral("Backup-Passwort"));
    QTest::mouseClick(sheet.btnExport, Qt::LeftButton);
    ASSERT_EQ(alerts.alerts.size(), 1) << alertTexts().join(QLatin1Char('\n')).toStdString();
    const AlertRequest told = alerts.alerts.first();
    EXPECT_EQ(told.style, AlertRequest::Style::Warning);
    EXPECT_EQ(told.messageText, QStringLiteral("Backup nicht erstellt"));
    EXPECT_TRUE(told.informativeText.startsWith(QStringLiteral("Das Backup wurde nicht erstellt: Die gespeicherten Daten "
                                                               "sind beschädigt.")))
        << told.informativeText.toStdString();
    EXPECT_FALSE(sheet.exportLoading());
    EXPECT_TRUE(sheet.loadingText->text().isEmpty()) << sheet.loadingText->text().toStdString();
    EXPECT_TRUE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    saveAlertScreenshot(told, QStringLiteral("backup-create-store-damaged"));

    // The day's backup of the same store.
    alerts.alerts.clear();
    // The data folder is set back straight after this call, before the alert has arrived, so the
    // automatic backup has to settle which folder it reads during the call itself. Its result is
    // reported through the event loop, which is why the test waits.
    BackupManager::createAutoBackup();
    CoreDataManager::setDataFolder(home.dataFolder());
    ASSERT_TRUE(waitUntil([&] { return !alerts.alerts.isEmpty(); }));
    // Only the part about the damaged data is compared, because the automatic backup opens its
    // message with other words than the sheet does.
    EXPECT_TRUE(alerts.alerts.first().informativeText.contains(QStringLiteral(": Die gespeicherten Daten sind beschädigt.")));
}

// An index of the stored data disagrees with its table: the backup is made
// with the index rebuilt, and the user hears once that the program must be
// started again to rebuild it in the data too.
TEST_F(BackupSheetsTest, ADamagedIndexIsToldOnce)
{
    makePractice();
    const QString damaged = folder(QStringLiteral("Index")) + QStringLiteral("/Sorvalin.sqlite");
    ASSERT_FALSE(StoreCopy::copy(storeFile(), damaged));
    // Only the index of the copy is changed. The rows stay readable, which is what allows a
    // complete backup, unlike with the damaged table page in the test above.
    ASSERT_TRUE(damageAnIndexEntry(damaged));
    const QString target = folder(QStringLiteral("Sicherungen"));
    picker.answer = QUrl::fromLocalFile(target);
    CoreDataManager::setDataFolder(QFileInfo(damaged).path());

    BackupCreateViewController sheet(&window);
    sheet.show();
    QTest::mouseClick(sheet.cbEncrypt, Qt::LeftButton);
    // Two backups in one run of the program give three alerts: the index warning, then
    // "gespeichert" twice. A warning given each time would make four.
    for (int backup = 0; backup < 2; ++backup)
        QTest::mouseClick(sheet.btnExport, Qt::LeftButton);
    // Set back before the checks, because a failing ASSERT leaves the test at once.
    CoreDataManager::setDataFolder(home.dataFolder());
    // Both backups go to the same folder, so the second needs a name of its own; overwriting the
    // first would leave a single file.
    EXPECT_EQ(QDir(target).entryList(QDir::Files).size(), 2);
    ASSERT_EQ(alerts.alerts.size(), 3) << alertTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(alerts.alerts.at(0).messageText, QStringLiteral("Fehlerhafter Index in Ihren Daten"));
    EXPECT_TRUE(alerts.alerts.at(1).messageText.startsWith(QStringLiteral("Backup wurde in ")));
    EXPECT_TRUE(alerts.alerts.at(2).messageText.startsWith(QStringLiteral("Backup wurde in ")));
    saveAlertScreenshot(alerts.alerts.at(0), QStringLiteral("backup-create-index-damaged"));
}

// The day's automatic backup of a store that fails its check, as the user is told.
TEST_F(BackupSheetsTest, AFailedAutomaticBackupIsTold)
{
    const QString damaged = folder(QStringLiteral("Kaputt"));
    // An SQLite file begins with a fixed header text, so 8192 times the letter x cannot be opened
    // as a database. No practice is needed for this.
    writeFile(damaged + QStringLiteral("/Sorvalin.sqlite"), QByteArray(8192, 'x'));
    CoreDataManager::setDataFolder(damaged);
    BackupManager::createAutoBackup();
    CoreDataManager::setDataFolder(home.dataFolder());
    ASSERT_TRUE(waitUntil([&] { return !alerts.alerts.isEmpty(); }));
    EXPECT_EQ(alerts.alerts.first().messageText, QStringLiteral("Automatisches Backup fehlgeschlagen"));
    saveAlertScreenshot(alerts.alerts.first(), QStringLiteral("auto-backup-failed"));
}

// Covers two ways of stopping before anything is written: a missing password, noticed before the
// folder panel appears, and a cancelled panel.
TEST_F(BackupSheetsTest, EncryptWithoutPasswordStartsNothing)
{
    const QString target = folder(QStringLiteral("Sicherungen"));
    picker.answer = QUrl::fromLocalFile(target);
    BackupCreateViewController sheet(&window);
    sheet.show();
    QTest::mouseClick(sheet.btnExport, Qt::LeftButton);
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts.first().messageText, QStringLiteral("Bitte geben Sie alle Daten ein"));
    EXPECT_TRUE(picker.titles.isEmpty());
    EXPECT_TRUE(QDir(target).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(sheet.exportLoading());

    // Without encryption, a cancelled folder panel ends the loading state.
    QTest::mouseClick(sheet.cbEncrypt, Qt::LeftButton);
    EXPECT_FALSE(sheet.encrypt());
    EXPECT_FALSE(sheet.tbEncryptionPW->isEnabled());
    // With no answer set the picker behaves as if the user had cancelled it.
    picker.answer.reset();
    QTest::mouseClick(sheet.btnExport, Qt::LeftButton);
    // One title in total: this panel is the only one, since the attempt without a password never
    // got as far as asking.
    EXPECT_EQ(picker.titles.size(), 1);
    EXPECT_FALSE(sheet.exportLoading());
    EXPECT_TRUE(QDir(target).entryList(QDir::Files).isEmpty());
}

// The sheet holds either a chosen file or a chosen automatic backup. The test goes from list to
// file and back to the list, checking each time that the earlier choice is gone.
TEST_F(BackupSheetsTest, ImportSheetListsAutomaticBackupsAndOneChoiceClearsTheOther)
{
    // The digits after the underscore are day, month and year: 05012026 is listed as 05.01.2026.
    // The later date is created first, so the expected order cannot come from the order of
    // creation.
    QDir().mkpath(autoBackups() + QStringLiteral("/SVAutoBackup_05012026"));
    QDir().mkpath(autoBackups() + QStringLiteral("/SVAutoBackup_03012026"));
    BackupImportViewController sheet(&window);
    sheet.show();
    // Lets the sheet finish its layout, as the clicks below depend on where the rows are.
    QApplication::processEvents();
    EXPECT_EQ(sheet.nameList().join(QStringLiteral(", ")), QStringLiteral("03.01.2026, 05.01.2026"));
    QAbstractItemModel *model = sheet.autoBackupList->model();
    ASSERT_EQ(model->rowCount(), 2);

    const QRect row = sheet.autoBackupList->visualRect(model->index(0, 0));
    // An item view receives its mouse events through the viewport, and visualRect gives
    // coordinates within it; a click sent to the list widget itself would miss the row.
    QTest::mouseClick(sheet.autoBackupList->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(sheet.selectedAutoBackup(), QStringLiteral("03.01.2026"));
    EXPECT_FALSE(sheet.importPath());

    // The test creates no such file: choosing one only records its path and shows its name, and
    // the sheet does not open it yet.
    const QString file = home.path() + QStringLiteral("/Sorvalin_Backup_05-01-2026.sparseimage");
    picker.answer = QUrl::fromLocalFile(file);
    QTest::mouseClick(sheet.btnChooseFile, Qt::LeftButton);
    EXPECT_EQ(picker.titles, QStringList(QStringLiteral("Ein Backup file auswählen")));
    EXPECT_EQ(picker.allowed, (QStringList{QStringLiteral("dmg"), QStringLiteral("svbackup"), QStringLiteral("sparseimage")}));
    EXPECT_EQ(sheet.importPath(), QUrl::fromLocalFile(file));
    EXPECT_FALSE(sheet.selectedAutoBackup());
    EXPECT_TRUE(sheet.autoBackupList->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_EQ(sheet.chosenFile->text(), QStringLiteral("Sorvalin_Backup_05-01-2026.sparseimage"));
    saveScreenshot(&sheet, QStringLiteral("backup-import"));

    QTest::mouseClick(sheet.autoBackupList->viewport(), Qt::LeftButton, {},
                      sheet.autoBackupList->visualRect(model->index(1, 0)).center());
    EXPECT_EQ(sheet.selectedAutoBackup(), QStringLiteral("05.01.2026"));
    EXPECT_FALSE(sheet.importPath());

    // An automatic backup is restored by the support only.
    alerts.answer(AlertResponse::FirstButton);
    QTest::mouseClick(sheet.btnImport, Qt::LeftButton);
    ASSERT_EQ(alerts.alerts.size(), 2);
    EXPECT_EQ(alerts.alerts.at(0).messageText, QStringLiteral("Alle gespeicherten Daten werden überschrieben.\nFortfahren?"));
    EXPECT_EQ(alerts.alerts.at(1).messageText,
              QStringLiteral("Um manuelle Backups zu importieren, wenden Sie sich bitte an den Support."));
    // Accepted says only that the sheet closed after the import button. No data were restored
    // here.
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

// Two ways of using the restore sheet that must leave the data alone: closing it with a file
// already chosen, and importing with nothing chosen.
TEST_F(BackupSheetsTest, CloseNeverRestores)
{
    makePractice();
    const auto archive = BackupManager::createBackup(QUrl::fromLocalFile(folder(QStringLiteral("Sicherungen"))),
                                                     std::nullopt, false);
    ASSERT_TRUE(archive);
    // Makes the data differ from the archive. If closing did restore, the values would jump back
    // and the comparison below would fail.
    changeEverything();
    const QStringList values = clientValues();
    BackupImportViewController sheet(&window);
    sheet.show();
    picker.answer = archive;
    QTest::mouseClick(sheet.btnChooseFile, Qt::LeftButton);
    // Every question without a queued answer now gets the first button, "Ja". A restore begun by
    // mistake would therefore go through and be noticed, not stop at the confirmation.
    alerts.defaultButton = AlertResponse::FirstButton;
    QTest::mouseClick(sheet.btnClose, Qt::LeftButton);
    EXPECT_TRUE(alerts.alerts.isEmpty());
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(clientValues(), values);

    // Without a file nothing is restored and the sheet stays.
    BackupImportViewController empty(&window);
    empty.show();
    alerts.answer(AlertResponse::FirstButton);
    QTest::mouseClick(empty.btnImport, Qt::LeftButton);
    EXPECT_EQ(alerts.alerts.last().messageText, QStringLiteral("Zuerste ein Backupfile auswählen."));
    EXPECT_TRUE(empty.isVisible());
}

// The whole path of a successful restore from an encrypted archive, with one wrong password on the
// way.
TEST_F(BackupSheetsTest, RestoreThroughTheSheetWithJa)
{
    makePractice();
    // Read before the backup and compared after the restore; the changes made in between have to
    // vanish.
    const QStringList values = clientValues();
    const auto archive = BackupManager::createBackup(QUrl::fromLocalFile(folder(QStringLiteral("Sicherungen"))),
                                                     QStringLiteral("richtig"), false);
    ASSERT_TRUE(archive);
    changeEverything();
    BackupImportViewController sheet(&window);
    sheet.show();
    picker.answer = archive;
    QTest::mouseClick(sheet.btnChooseFile, Qt::LeftButton);

    alerts.answer(AlertResponse::FirstButton);                     // "Ja"
    // The first password is refused and the sheet asks again, so the next answer serves the second
    // question. The four alerts are: confirmation, password request, wrong password, success.
    alerts.answer(AlertResponse::FirstButton, QStringLiteral("falsch"));
    alerts.answer(AlertResponse::FirstButton, QStringLiteral("richtig"));
    QTest::mouseClick(sheet.btnImport, Qt::LeftButton);

    ASSERT_EQ(alerts.alerts.size(), 4) << alertTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(alerts.alerts.at(1).messageText, QStringLiteral("Backup verschlüsselt"));
    EXPECT_EQ(alerts.alerts.at(2).messageText, QStringLiteral("Passwort falsch"));
    EXPECT_EQ(alerts.alerts.at(2).informativeText, QStringLiteral("Das eingegebene Passwort ist falsch. Bitte erneut versuchen"));
    EXPECT_EQ(alerts.alerts.at(3).messageText, QStringLiteral("Das Backup wurde importiert."));
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(clientValues(), values);
    EXPECT_EQ(document(), kDocument);
}

// The calendar page, made with the main window but not opened, read the
// calendar when a restore loaded the practice again, and its warning about
// a series it cannot show whole popped up over "Das Backup wurde
// importiert." (on a desktop without notifications each is an alert). The
// page reads when it is opened, and tells of the series once.
TEST_F(BackupSheetsTest, TheCalendarIsReadWhenItsPageOpensNotAmidARestore)
{
    QTemporaryDir calendarFolder;
    writeFile(calendarFolder.path() + QStringLiteral("/privat/seconds.ics"),
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:s1\r\n"
              "DTSTART:20200101T000000Z\r\nDTEND:20200101T000001Z\r\nRRULE:FREQ=SECONDLY\r\nSUMMARY:Sekunden\r\n"
              "END:VEVENT\r\nEND:VCALENDAR\r\n");
    // The store lives on the stack while the program keeps a pointer to it. The guard below is
    // declared later and so runs earlier, clearing that pointer before the store is destroyed,
    // even when an ASSERT ends the test early.
    IcsCalendarStore calendar(calendarFolder.path());
    CalendarStore::setCurrent(&calendar);
    const auto forgetCalendar = qScopeGuard([] {
        CalendarStore::setCurrent(nullptr);
        EventsCalendarManager::resetShared();
    });
    // Done after the store is set, so that the shared manager starts afresh with this calendar and
    // keeps nothing from an earlier test.
    EventsCalendarManager::resetShared();
    // Without permission for notifications the calendar's warnings come as alerts, where the test
    // can count them.
    notifications.authorised = false;
    const auto seriesWarnings = [this] {
        // Warnings may still be waiting in the event queue; counting without handling them first
        // could give 0 too early.
        QCoreApplication::processEvents();
        return alertTexts().filter(QStringLiteral("Terminserie „Sekunden“")).size();
    };

    makePractice();
    const auto archive = BackupManager::createBackup(QUrl::fromLocalFile(folder(QStringLiteral("Sicherungen"))),
                                                     std::nullopt, false);
    ASSERT_TRUE(archive);
    // The page must exist before the restore and stay hidden: reloading the practice reaches pages
    // that have been made but never opened.
    CalendarViewController page(&window);
    ASSERT_FALSE(page.isVisible());
    BackupImportViewController sheet(&window);
    sheet.show();
    sheet.setImportPath(*archive);
    alerts.answer(AlertResponse::FirstButton); // "Ja"
    QTest::mouseClick(sheet.btnImport, Qt::LeftButton);
    // alertTexts puts a bar after the message text, so a bar at the end means that no further text
    // follows. Being the last entry shows that no warning came after the success message.
    EXPECT_EQ(alertTexts().last(), QStringLiteral("Das Backup wurde importiert.|"));
    EXPECT_EQ(seriesWarnings(), 0) << alertTexts().join(QLatin1Char('\n')).toStdString();

    page.show();
    ASSERT_TRUE(waitUntil([&] { return seriesWarnings() > 0; })) << alertTexts().join(QLatin1Char('\n')).toStdString();
    auto *month = page.findChild<MonthView *>();
    // Going one month ahead and back makes the page read the calendar twice more. Each read is
    // waited for, and the warning must still have been given only once.
    month->showNextMonth();
    ASSERT_TRUE(waitUntil([month] { return !month->isReading(); }));
    month->showPreviousMonth();
    ASSERT_TRUE(waitUntil([month] { return !month->isReading(); }));
    EXPECT_EQ(seriesWarnings(), 1) << alertTexts().join(QLatin1Char('\n')).toStdString();
}

// A backup the user's account may not read (mode 000; the test's programs
// run without root's right to read it anyway), an image and an archive:
// the restore is refused with the cause and what to do, the practice stays
// as it was, and the documents tab, whose folder the sheet closed, shows it
// closed instead of an empty list, and opens it again with its document.
TEST_F(BackupSheetsTest, AnUnreadableBackupIsRefusedWithItsCauseAndTheDocumentsTabStaysTrue)
{
    makePractice();
    const QString target = folder(QStringLiteral("Sicherungen"));
    const auto image = BackupManager::createBackupDmg(QUrl::fromLocalFile(target), std::nullopt, false);
    ASSERT_TRUE(image);
    const auto archive = BackupManager::createBackup(QUrl::fromLocalFile(target), std::nullopt, false);
    ASSERT_TRUE(archive);
    ViewClientDocumentsTab tab(&window);
    tab.setClient(const_cast<Client *>(clientNamed(QStringLiteral("Max"))));
    tab.resize(900, 500);
    tab.show();
    // Names of the documents the tab shows now. Read afresh on each call, because the tab's
    // content changes in the course of a round.
    const auto listed = [&tab] {
        QStringList names;
        for (const Metadata &m : tab.tableDocuments->directoryItems())
            names << m.name;
        return names;
    };
    // The image goes first, then the archive; the file's suffix in the trace tells which of them a
    // failure belongs to.
    for (const QUrl &backup : {*image, *archive}) {
        const QString file = backup.toLocalFile();
        SCOPED_TRACE(QFileInfo(file).suffix().toStdString());
        alerts.alerts.clear();
        const auto before = snapshot();
        tab.AttachDocumentsFolder();
        // The document has to be listed before the restore, otherwise the empty list expected
        // afterwards would prove nothing.
        ASSERT_EQ(listed(), QStringList{QStringLiteral("Befund.pdf")});
        ASSERT_TRUE(QFile::setPermissions(file, {}));
        BackupImportViewController sheet(&window);
        sheet.show();
        sheet.setImportPath(backup);
        alerts.answer(AlertResponse::FirstButton); // "Ja"
        {
            // The programs started for the restore must lose root's rights too, or one of them
            // could read the file that the test itself may not.
            const WithoutPermissionOverride asTheUser(WithoutPermissionOverride::Programs::asTheUserToo);
            QTest::mouseClick(sheet.btnImport, Qt::LeftButton);
        }
        // Permissions are repaired only after the block has ended, and before any ASSERT can leave
        // the test.
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        ASSERT_EQ(alerts.alerts.size(), 2) << alertTexts().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(alerts.alerts[1].messageText, QStringLiteral("Backup nicht importiert"));
        EXPECT_EQ(alerts.alerts[1].informativeText,
                  QStringLiteral("Sorvalin darf die Backup-Datei „%1“ nicht lesen (%2). Bitte geben Sie Ihrem "
                                 "Benutzerkonto im Dateimanager (unter „Eigenschaften“ › „Berechtigungen“) das Recht, "
                                 "diese Datei zu lesen, oder wählen Sie ein anderes Backup. Das Backup wurde nicht "
                                 "importiert; Ihre Daten sind unverändert.")
                      .arg(file, systemErrorText(EACCES)));
        EXPECT_TRUE(sheet.isVisible());
        // Keys are compared first, so an entry lost or added is reported by name; the second check
        // compares the contents as well and says only whether they are equal.
        EXPECT_EQ(snapshot().keys(), before.keys());
        EXPECT_TRUE(snapshot() == before) << "the practice is as it was";
        if (backup == *image)
            saveAlertScreenshot(alerts.alerts[1], QStringLiteral("backup-import-unreadable"));

        // The sheet closed the image before the restore: the tab says so.
        EXPECT_FALSE(tab.tableDocuments->representedObject);
        EXPECT_TRUE(listed().isEmpty());
        EXPECT_FALSE(tab.documentsFolderAttached());
        EXPECT_TRUE(tab.sizeLabel->text().isEmpty()) << tab.sizeLabel->text().toStdString();
        EXPECT_EQ(tab.folderLabel->text(),
                  QStringLiteral("Der Dokumentenordner ist geschlossen. „Ordner öffnen“ zeigt seine Dokumente."));
        // Only opening the folder makes sense while it is closed; adding and refreshing need a
        // folder to work on.
        EXPECT_TRUE(tab.btnCreateFolder->isEnabled());
        EXPECT_FALSE(tab.btnDocumentAdd->isEnabled());
        EXPECT_FALSE(tab.btnRefresh->isEnabled());
        if (backup == *image)
            saveScreenshot(&tab, QStringLiteral("client-documents-after-refused-restore"));
        tab.AttachDocumentsFolder();
        EXPECT_EQ(listed(), QStringList{QStringLiteral("Befund.pdf")});
        tab.ResetDocuments();
    }
}

// The counterpart to the restore with "Ja": a "Nein" to the first question has to end the import
// with that single alert and leave the sheet open for another choice.
TEST_F(BackupSheetsTest, NoWhenAskedChangesNothing)
{
    makePractice();
    const auto archive = BackupManager::createBackup(QUrl::fromLocalFile(folder(QStringLiteral("Sicherungen"))),
                                                     std::nullopt, false);
    ASSERT_TRUE(archive);
    // Without these changes the archive would match the data, and a restore carried out despite
    // the "Nein" would go unnoticed.
    changeEverything();
    const auto before = snapshot();
    BackupImportViewController sheet(&window);
    sheet.show();
    sheet.setImportPath(*archive);
    alerts.answer(AlertResponse::SecondButton); // "Nein"
    QTest::mouseClick(sheet.btnImport, Qt::LeftButton);
    EXPECT_EQ(alerts.alerts.size(), 1);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(snapshot(), before);
}

// A restore replaces the store, so a client, a list or a form still tied to the old one would
// point to objects that are gone. The import is called directly here, because the pages matter and
// not the sheet.
TEST_F(BackupSheetsTest, PagesLetGoOfTheOldStoreAndShowTheRestoredOne)
{
    makePractice();
    const auto archive = BackupManager::createBackup(QUrl::fromLocalFile(folder(QStringLiteral("Sicherungen"))),
                                                     std::nullopt, false);
    ASSERT_TRUE(archive);
    // The added client is missing from the archive, which lets the row count tell the stores
    // apart: 3 before the restore, 2 after it.
    therapist()->addClient(Client::create());
    ASSERT_FALSE(context()->save());
    ClientListModel *list = ClientListModel::shared();
    // The list makes its rows in time slices: on a busy machine the rest
    // comes from the event loop.
    const auto filled = [list] { return waitUntil([list] { return !list->isFilling(); }); };
    ASSERT_TRUE(filled());
    ASSERT_EQ(list->rowCount(), 3);
    // Selects a client of the old store, so that the empty selection after the restore shows it
    // was really let go.
    globalSelectedClient().setValue(therapist()->prop_clientsUnfiltered().first());
    ManageClientViewController form(&window);
    ASSERT_TRUE(form.isEnabled());

    ASSERT_TRUE(BackupManager::unzipAndImportBackup(*archive, std::nullopt)) << LogManager::errorLog().toStdString();

    EXPECT_EQ(globalSelectedClient().value(), nullptr);
    // therapist() is asked again after the import and gives the restored one; the shared list must
    // have moved to the same object.
    EXPECT_EQ(list->therapist(), therapist());
    ASSERT_TRUE(filled());
    EXPECT_EQ(list->rowCount(), 2);
    EXPECT_TRUE(form.isEnabled()) << "the new-client form works on the restored store";
    // The shared list still refers to this test's practice, so it goes before the fixture takes
    // the store away. `list` must not be used after this.
    delete list;
}

}
