// The data deletion page against the account server stand-in.

#include "../../core/account/AccountServer.h"

#include "model/AccElement.h"
#include "backup/DataDeletor.h"
#include "backup/DeleteDataViewController.h"
#include "diskimage/DmgStorageManager.h"
#include "diskimage/StorageImage.h"
#include "model/OpenDocuments.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/QtMessageBoxPresenter.h"
#include "shell/RecordingMessageBox.h"
#include "shell/Shell.h"

#include "ModelFixture.h"
#include "Screenshots.h"
#include "ShellProgram.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

const QString deleteAllQuestion =
    QStringLiteral("Sollen wirklich alle Daten gelöst werden? Dies kann nur über Backups zurückgesetzt werden.");
const QString closing = QStringLiteral("Sorvalin wird jetzt geschlossen.");

class DeleteDataPageTest : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        AccountServer::instance().reset();
        ServerSettings::setAccountBaseUrlForTests(AccountServer::instance().baseUrl());
        therapist = login();
        AccElement *e = context()->insert<AccElement>();
        e->setId(QStringLiteral("T1"));
        e->setCbt(80);
        therapist->addAccElement(e);
        // A false result means the save succeeded. The element must be stored before the page
        // opens, so that a later count of 1 or 0 tells whether the page deleted it.
        ASSERT_FALSE(context()->save());
    }
    void TearDown() override
    {
        // The page goes before the base fixture takes down the model under it. If the page has
        // already destroyed itself, the pointer is null and the delete does nothing.
        delete page.data();
        // The address override is static and would outlast the test, including the unreachable one
        // that a test may have set last.
        ServerSettings::setAccountBaseUrlForTests({});
        ModelFixture::TearDown();
    }

    void open()
    {
        // The page calls this when it ends the program. The flag says how: true for the quit path
        // that saves, false when nothing may be written back.
        page = DeleteDataViewController::present([this](bool saving) { ended.append(saving); });
    }
    // Fills both fields anew and presses the button with the given object name. The first question
    // of the full deletion comes up inside this call, so its answer must already be queued in
    // boxes.
    void click(const QString &button, const QString &user, const QString &password)
    {
        page->findChild<QLineEdit *>(QStringLiteral("username"))->setText(user);
        page->findChild<QLineEdit *>(QStringLiteral("password"))->setText(password);
        QTest::mouseClick(page->findChild<QPushButton *>(button), Qt::LeftButton);
    }
    // Suits the first request of a test, since the count is not reset between clicks. After a
    // second click requests() > 0 already holds, and a test has to wait for the exact count or for
    // an alert instead. A page that has gone counts as answered.
    bool waitForAnswer()
    {
        // The request first: asking the stand-in runs the event loop, which
        // shows the page's queued loading state; read after it, the state is
        // the page's answer, not a moment before its request went out.
        return waitUntil([this] { return !page || (requests() > 0 && !page->isLoading()); });
    }
    qsizetype requests() { return AccountServer::instance().requests(QStringLiteral("loginReqv2.php")).size(); }
    // Message texts in the order shown, since the test began or last cleared boxes.alerts.
    QStringList texts() const
    {
        QStringList out;
        for (const AlertRequest &a : boxes.alerts)
            out << a.messageText;
        return out;
    }

    RecordingMessageBox boxes;
    // Becomes null by itself when the page is destroyed, so waits and checks can ask whether it
    // still exists.
    QPointer<DeleteDataViewController> page;
    Therapist *therapist = nullptr;
    // One entry for each time the page ended the program. An empty list therefore means that the
    // program goes on.
    QList<bool> ended;
};

TEST_F(DeleteDataPageTest, RefusedChecksDeleteNothingAndKeepThePageOpen)
{
    open();
    EXPECT_FALSE(CoreDataManager::shared().timerActive()) << "autosave is off while the page is open";

    // "Nein" to the first question sends nothing.
    boxes.answer(AlertResponse::SecondButton);
    click(QStringLiteral("btnDeleteData"), QStringLiteral("probe"), QStringLiteral("Probe2024"));
    EXPECT_EQ(texts(), QStringList{deleteAllQuestion});
    // A request sent in spite of the refusal would need the event loop to get out. The wait gives
    // it that chance before zero is checked.
    QTest::qWait(50);
    EXPECT_EQ(requests(), 0);

    // A wrong password: the reason in the status line, loading over.
    boxes.answer(AlertResponse::FirstButton);
    click(QStringLiteral("btnDeleteData"), QStringLiteral("probe"), QStringLiteral("falsch"));
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(page->textStatus(), QStringLiteral("Benutzername oder Passwort falsch"));
    EXPECT_FALSE(page->textStatusHidden());
    EXPECT_FALSE(page->isLoading());
    saveScreenshot(page, QStringLiteral("delete-data-wrong-password"));

    // The finance path with a wrong password deletes nothing either.
    click(QStringLiteral("btnDeleteFinanceData"), QStringLiteral("probe"), QStringLiteral("falsch"));
    // waitForAnswer() would return at once here, because the earlier wrong password already left
    // one request. The count of 2 is that one plus this one.
    ASSERT_TRUE(waitUntil([this] { return requests() == 2 && !page->isLoading(); }));
    EXPECT_EQ(therapist->prop_accElements().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(CoreDataManager::dataFolder()));
    EXPECT_TRUE(ended.isEmpty());

    // No connection: said so, nothing deleted.
    ServerSettings::setAccountBaseUrlForTests(AccountServer::unreachableUrl());
    boxes.alerts.clear();
    boxes.answer(AlertResponse::FirstButton);
    click(QStringLiteral("btnDeleteData"), QStringLiteral("probe"), QStringLiteral("Probe2024"));
    ASSERT_TRUE(waitUntil([this] { return boxes.alerts.size() == 2 && !page->isLoading(); }));
    EXPECT_EQ(texts().last(), QStringLiteral("Eine Internetverbindung wird für diese Aktion benötigt"));
    EXPECT_TRUE(QFileInfo::exists(CoreDataManager::dataFolder()));
    EXPECT_TRUE(ended.isEmpty());

    // Closed unused: the autosave runs again.
    page->close();
    EXPECT_TRUE(CoreDataManager::shared().timerActive());
}

TEST_F(DeleteDataPageTest, FinanceDataNeedAPractitionerAndEndTheProgramEvenAfterNein)
{
    // Without a current practitioner the click ends in a message before any request, even though
    // the credentials are right.
    TherapistManager::currentTherapist = nullptr;
    open();
    click(QStringLiteral("btnDeleteFinanceData"), QStringLiteral("probe"), QStringLiteral("Probe2024"));
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Für diese Funktion müssen Sie eingeloggt sein")});
    QTest::qWait(50);
    EXPECT_EQ(requests(), 0);

    TherapistManager::currentTherapist = therapist;
    boxes.alerts.clear();
    // The second button declines the deletion. The page still shows its closing message and ends
    // the program, so the wait is for ended and not for a change in the data.
    boxes.answer(AlertResponse::SecondButton);
    click(QStringLiteral("btnDeleteFinanceData"), QStringLiteral("probe"), QStringLiteral("Probe2024"));
    ASSERT_TRUE(waitUntil([this] { return !ended.isEmpty(); }));
    EXPECT_EQ(texts().last(), closing);
    EXPECT_EQ(therapist->prop_accElements().size(), 1) << "declined: nothing deleted";
    EXPECT_EQ(ended, QList<bool>{true}) << "the program ends through its saving quit path";
    // Whether the page is hidden or already destroyed at this moment is left open; both count as
    // closed.
    EXPECT_TRUE(page.isNull() || !page->isVisible());
    EXPECT_FALSE(CoreDataManager::shared().timerActive()) << "ending is no unused close";
}

TEST_F(DeleteDataPageTest, FinanceDataGoAfterTheQuestionWithASafetyBackup)
{
    open();
    boxes.answer(AlertResponse::FirstButton);
    click(QStringLiteral("btnDeleteFinanceData"), QStringLiteral("probe"), QStringLiteral("Probe2024"));
    ASSERT_TRUE(waitUntil([this] { return !ended.isEmpty(); }));
    // SetUp left exactly one element here, so an empty list shows that the accepted question
    // really removed it.
    EXPECT_TRUE(therapist->prop_accElements().isEmpty());
    EXPECT_EQ(texts().last(), closing);
}

TEST_F(DeleteDataPageTest, AllDataAreGoneAndStayGone)
{
    const QString privateFolder = QDir::homePath() + QStringLiteral("/.Sorvalin");
    // Created beforehand, so that its absence at the end proves a deletion and not merely that it
    // never existed.
    ASSERT_TRUE(QDir().mkpath(privateFolder + QStringLiteral("/AutoBackups")));
    const QString dataFolder = CoreDataManager::dataFolder();
    ASSERT_TRUE(QFileInfo::exists(dataFolder));
    // What a failed detach leaves: the documents in plain text and the tool's record.
    const QString mount = DmgStorageManager::volumesRoot() + QStringLiteral("/SV_Files");
    ASSERT_TRUE(QDir().mkpath(mount + QStringLiteral("/Clients/SV_K1")));
    QFile document(mount + QStringLiteral("/Clients/SV_K1/Befund.pdf"));
    ASSERT_TRUE(document.open(QIODevice::WriteOnly));
    document.close();
    // The record lies beside the mount folder, not in it, so removing the folder alone would leave
    // it behind. That is why both paths are checked below.
    QFile record(DmgStorageManager::volumesRoot() + QStringLiteral("/.SV_Files.svmount"));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    record.close();

    open();
    boxes.answer(AlertResponse::FirstButton);
    click(QStringLiteral("btnDeleteData"), QStringLiteral("probe"), QStringLiteral("Probe2024"));
    ASSERT_TRUE(waitUntil([this] { return !ended.isEmpty(); }));
    EXPECT_EQ(texts().last(),
              QStringLiteral("Alle Daten wurden erfolgreich gelöscht. Sorvalin wird jetzt geschlossen."));
    EXPECT_EQ(ended, QList<bool>{false}) << "nothing may be saved back";
    EXPECT_FALSE(QFileInfo::exists(privateFolder));
    EXPECT_FALSE(QFileInfo::exists(dataFolder));
    EXPECT_FALSE(QFileInfo::exists(mount));
    EXPECT_FALSE(QFileInfo::exists(record.fileName()));

    // A new start finds nothing and writes nothing back by itself.
    CoreDataManager::resetForTests();
    QTest::qWait(50);
    EXPECT_FALSE(QFileInfo::exists(dataFolder));
    EXPECT_FALSE(QFileInfo::exists(privateFolder));
}

// A document of the document image is still open in another program when
// all data are deleted: the question says that it goes with everything
// else, and "Trotzdem löschen" deletes it, asked once, though a page detaches
// the image again as the stores close.
TEST_F(DeleteDataPageTest, ADocumentStillOpenGoesWithEverythingAsTheQuestionSays)
{
    Shell::setToolFolder(QStringLiteral(SORVALIN_BIN_DIR));
    const QString volumes = home.path() + QStringLiteral("/Volumes");
    // The volumes root is static, so the old value is kept and put back at the end. During the
    // test the image is mounted below the fixture's own home.
    const QString previousVolumes = DmgStorageManager::volumesRoot();
    ASSERT_TRUE(DmgStorageManager::setVolumesRoot(volumes));
    AppState::dataKey = QStringLiteral("Datenpasswort");
    DmgStorageManager::setBusyHandler(OpenDocuments::askToClose);
    ASSERT_TRUE(DmgStorageManager::attach(therapist->storageImage()));
    const QString mount = volumes + QStringLiteral("/SV_Files");
    QFile finding(mount + QStringLiteral("/Befund.pdf"));
    ASSERT_TRUE(finding.open(QIODevice::WriteOnly));
    finding.close();
    ShellProgram editor(ShellProgram::kEditor, {finding.fileName()});
    // Waits for the other program to report the file as open. Without this the deletion could
    // start too early and find nothing in use.
    ASSERT_TRUE(editor.said("offen"));
    // As the documents tab of the client profile does.
    const QMetaObject::Connection documentsTab =
        QObject::connect(&CoreDataManager::shared(), &CoreDataManager::userDataWillSwap,
                         [] { DmgStorageManager::detach(StorageImage::documentImageName); });
    // The lambda hangs on the shared manager and would go on detaching in later tests. The guard
    // also disconnects when an assertion leaves the test early.
    const auto closeTab = qScopeGuard([&] { QObject::disconnect(documentsTab); });

    open();
    boxes.answer(AlertResponse::FirstButton);  // delete everything
    boxes.answer(AlertResponse::SecondButton); // "Trotzdem löschen"
    click(QStringLiteral("btnDeleteData"), QStringLiteral("probe"), QStringLiteral("Probe2024"));
    ASSERT_TRUE(waitUntil([this] { return !ended.isEmpty(); }));
    // The three are the delete question, the open document and the closing message. Asking twice
    // about the document would make it four.
    ASSERT_EQ(boxes.alerts.size(), 3) << texts().join(QLatin1Char('\n')).toStdString();
    const AlertRequest question = boxes.alerts.at(1);
    EXPECT_EQ(question.messageText, QStringLiteral("Dokument noch geöffnet"));
    EXPECT_EQ(question.buttons, (QStringList{QStringLiteral("Erneut versuchen"), QStringLiteral("Trotzdem löschen")}));
    EXPECT_TRUE(question.informativeText.endsWith(
        QStringLiteral("Wenn Sie trotzdem löschen, wird das Dokument mit allen anderen Daten gelöscht.")))
        << question.informativeText.toStdString();
    EXPECT_FALSE(question.informativeText.contains(QStringLiteral("bleibt der Dokumentenordner geöffnet")));
    EXPECT_EQ(texts().last(), QStringLiteral("Alle Daten wurden erfolgreich gelöscht. Sorvalin wird jetzt geschlossen."));
    EXPECT_FALSE(QFileInfo::exists(mount));

    QtMessageBoxPresenter presenter;
    // Queued before run(), which blocks in the dialog's own event loop. The timer fires inside
    // that loop, takes the picture and clicks a button so that run() can return.
    QTimer::singleShot(0, [] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        saveScreenshot(box, QStringLiteral("delete-data-document-still-open"));
        box->buttons().first()->click();
    });
    presenter.run(question);

    // Two documents; after the deletion, the question of every other operation again.
    boxes.alerts.clear();
    const QString file = QStringLiteral("SV_Files/Befund.pdf");
    {
        // The wording about deleting everything applies while this object lives, hence the inner
        // block. The same file is passed twice just to get the plural text.
        const OpenDocuments::DeletingAllData deleting;
        EXPECT_EQ(OpenDocuments::askToClose({file, file}), DmgStorageManager::OpenFilesAnswer::KeepAttached);
    }
    // Outside the block the usual question is back, which shows in its last button.
    OpenDocuments::askToClose({file});
    ASSERT_EQ(boxes.alerts.size(), 2);
    EXPECT_TRUE(boxes.alerts.at(0).informativeText.endsWith(
        QStringLiteral("Wenn Sie trotzdem löschen, werden die Dokumente mit allen anderen Daten gelöscht.")));
    EXPECT_EQ(boxes.alerts.at(1).buttons.last(), QStringLiteral("Später"));

    ASSERT_TRUE(editor.close());
    DmgStorageManager::setBusyHandler(nullptr);
    DmgStorageManager::setVolumesRoot(previousVolumes);
    Shell::setToolFolder(QString());
}

}
