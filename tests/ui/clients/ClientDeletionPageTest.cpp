/*
 * Drives the client deletion page with real mouse clicks and checks what goes with a client: the
 * record, the sessions and the document folder in the encrypted image. The fixture points the
 * storage manager at the test's own save folder before a page exists and undoes that afterwards. A
 * test queues the answer to the question box first, then clicks, because the click runs the whole
 * deletion before it returns. The outcome is read from the store, the list pane, the global
 * selected client and the mounted image.
 */
#include "ClientPagesFixture.h"
#include "Screenshots.h"

#include "clients/ManageClientDeleteSubViewController.h"
#include "clients/ManageClientDeleteViewController.h"
#include "diskimage/DmgStorageManager.h"
#include "shell/Shell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrl>

namespace {

// The deletion page over a real encrypted document image made by our disk
// image tool in the test's own folder.
class ClientDeletionPageTest : public ClientPagesFixture
{
protected:
    void SetUp() override
    {
        ClientPagesFixture::SetUp();
        Shell::setToolFolder(QStringLiteral(SORVALIN_BIN_DIR));
        save = Therapist::saveFolder();
        QDir().mkpath(save);
        // The provider holds this fixture and reads its save folder on each call, so TearDown()
        // has to take it away before the fixture goes.
        DmgStorageManager::setSaveFolderProvider([this] { return std::optional<QString>(save); });
    }
    void TearDown() override
    {
        // Devices are detached while the tool folder and the save folder are still the test's own;
        // the base class comes last, as the mirror of SetUp().
        DmgStorageManager::detachAllMountedDevices();
        DmgStorageManager::setSaveFolderProvider(nullptr);
        Shell::setToolFolder(QString());
        ClientPagesFixture::TearDown();
    }
    // Puts a document into the client's folder of the image.
    void putDocument(const Client *c)
    {
        const QString source = home.path() + QStringLiteral("/Befund.txt");
        QFile f(source);
        // A failed assertion leaves only this helper, not the test calling it; the caller
        // therefore checks with hasDocument() that the document arrived.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Befund");
        f.close();
        const StorageImage image = *DmgStorageManager::documentImage();
        ASSERT_TRUE(DmgStorageManager::copyDocumentToSVFiles(
            QUrl::fromLocalFile(source),
            QUrl::fromLocalFile(*DmgStorageManager::clientFolderPath(image, c->id()) + QStringLiteral("/Befund.txt")),
            false, false));
    }
    bool hasDocument(const Client *c)
    {
        const StorageImage image = *DmgStorageManager::documentImage();
        const auto folder = DmgStorageManager::openClientDocumentsFolder(image, c->id());
        // The file is looked up before the detach, since the folder's path leads into the mounted
        // volume. A folder that cannot be opened counts as no document.
        const bool found = folder && QFileInfo::exists(*folder + QStringLiteral("/Befund.txt"));
        DmgStorageManager::detach(image);
        return found;
    }
    int stored(const QString &entity) { return int(context()->fetch(entity)->size()); }
    void pressDelete(ManageClientDeleteViewController &page)
    {
        QTest::mouseClick(page.deleteSection->deleteButton(), Qt::LeftButton);
    }

    QString save;
};

// Compared whole with the box's text, so the line break and the spelling must match the page's
// letter for letter.
const QString kQuestion = QStringLiteral("Soll der ausgewählte Klient wirklich gelöscht werden?\nAchung: Es werden "
                                         "sämtliche Daten des ausgewählten Profils gelöscht!");

}

TEST_F(ClientDeletionPageTest, DeletesTheChosenClientWithSessionsAndDocumentsOnYes)
{
    Client *anna = client(QStringLiteral("Anna"));
    Client *bert = client(QStringLiteral("Bert"));
    // Bert's 3 sessions and Anna's 1 make the 4 counted after "Nein"; once Bert is gone only
    // Anna's 1 may remain.
    addSessions(bert, 3, QDate(2024, 4, 1));
    addSessions(anna, 1, QDate(2024, 4, 1));
    putDocument(bert);
    CoreDataManager::shared().SaveData();
    ASSERT_TRUE(hasDocument(bert));

    ManageClientDeleteViewController page;
    page.resize(980, 600);
    page.show();
    ASSERT_TRUE(page.clientList);
    // The list is sorted by code name, so row 1 is Bert.
    selectRow(*page.clientList, 1);
    ASSERT_EQ(globalSelectedClient().value(), bert);
    saveScreenshot(&page, QStringLiteral("client-deletion-page"));

    // The buttons are "Ja", "Nein" in this order, so the second one declines.
    boxes.answer(AlertResponse::SecondButton);
    pressDelete(page);
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts.first().messageText, kQuestion);
    EXPECT_EQ(boxes.alerts.first().buttons, (QStringList{"Ja", "Nein"}));
    EXPECT_EQ(rows(*page.clientList), (QStringList{"Anna", "Bert"})) << "\"Nein\" keeps everything";
    EXPECT_EQ(stored(QStringLiteral("Session")), 4);
    EXPECT_EQ(globalSelectedClient().value(), bert);

    boxes.answer(AlertResponse::FirstButton);
    pressDelete(page);
    EXPECT_EQ(globalSelectedClient().value(), nullptr);
    EXPECT_EQ(rows(*page.clientList), QStringList{"Anna"});
    EXPECT_TRUE(selectedRows(*page.clientList).isEmpty());
    EXPECT_EQ(stored(QStringLiteral("Client")), 1);
    EXPECT_EQ(stored(QStringLiteral("Session")), 1) << "the client's sessions go with it";
    EXPECT_FALSE(context()->hasChanges()) << "the deletion is saved at once";
    EXPECT_EQ(page.deleteSection->clientName()->text(), QStringLiteral("Kein Profil ausgewählt"));
    EXPECT_FALSE(QFileInfo::exists(DmgStorageManager::volumesRoot() + QStringLiteral("/SV_Files")))
        << "the image is detached again";

    // Its documents left the encrypted image as well.
    globalSelectedClient().setValue(anna);
    const StorageImage image = *DmgStorageManager::documentImage();
    const auto root = DmgStorageManager::openClientDocumentsFolder(image, anna->id());
    ASSERT_TRUE(root);
    // Bert's record is gone and cannot be asked for its folder any more. Anna's is opened instead,
    // and his is looked for beside it under the same parent.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(*root).path() + QStringLiteral("/SV_ID2")));
    DmgStorageManager::detach(image);
}

TEST_F(ClientDeletionPageTest, NothingHappensWithoutAListedClient)
{
    Client *resting = client(QStringLiteral("Ruhend"), {}, false);
    ManageClientDeleteViewController page;
    page.show();
    // Cleared after show(), because a list pane that appears without a chosen client may choose
    // one itself.
    globalSelectedClient().setValue(nullptr);
    boxes.answer(AlertResponse::FirstButton);
    pressDelete(page);
    EXPECT_EQ(boxes.alerts.size(), 1) << "the question comes all the same";
    EXPECT_EQ(stored(QStringLiteral("Client")), 1);

    // Left out of the list by the setting, the client is not deleted even
    // while it is still the chosen one.
    globalSelectedClient().setValue(resting);
    therapist->settings()->setDoNotLoadInactiveProfiles(true);
    boxes.answer(AlertResponse::FirstButton);
    // The box is answered with "Ja" again, so what keeps the client is the page's own check
    // against the list and not the answer.
    pressDelete(page);
    EXPECT_FALSE(resting->isDeleted());
    // The unfiltered list still counts the client although the setting hides it from the filtered
    // one.
    EXPECT_EQ(therapist->prop_clientsUnfiltered().size(), 1);
}
