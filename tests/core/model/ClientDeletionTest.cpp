/*
 * Checks that deleting a client removes its records and exactly its own folders from the document
 * image. The fixture replaces the disk-image tool with a script and lets a plain folder under the
 * test's home play the mounted image. Tests fill that folder with put(), create clients with
 * clientWithSessions(), delete them and then look at both the files and the store. Much of the
 * weight lies on what must survive: other clients, invoices, linked folders and images that are
 * not the expected one.
 */
#include "ModelFixture.h"
#include "MountedDocumentImage.h"

#include "diskimage/DmgStorageManager.h"
#include "diskimage/StorageImage.h"
#include "model/Client.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "shell/Shell.h"

#include <QDir>
#include <QFile>
#include <QUrl>

namespace {

// Stands in for the disk-image tool: the image is already "attached" as a
// plain folder, and every call is only written down.
const char *const kFakeTool = R"SH(#!/bin/sh
echo "$1" >> "$FAKE_HDIUTIL_LOG"
exit 0
)SH";

// The mount path is computed in SetUp but the folder is not created there. It comes into being
// with the first put() or an explicit mkpath, so a test decides for itself whether the image has
// content.
class ClientDeletionTest : public ModelFixture
{
protected:
    Therapist *therapist = nullptr;
    QString mount;

    void SetUp() override
    {
        ModelFixture::SetUp();
        const QString tools = home.path() + QStringLiteral("/tools");
        QDir().mkpath(tools);
        QFile tool(tools + QStringLiteral("/hdiutil"));
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        tool.write(kFakeTool);
        tool.close();
        // Without the execute bit the script could not be started as a program.
        tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The script appends its first argument to the file named by this variable, so it must be
        // set before the tool is first run.
        qputenv("FAKE_HDIUTIL_LOG", (home.path() + QStringLiteral("/hdiutil.log")).toUtf8());
        Shell::setToolFolder(tools);
        // The root has to be moved into the test's home before volumesRoot() is read for the mount
        // path below; otherwise the tests would work on another folder.
        ASSERT_TRUE(DmgStorageManager::setVolumesRoot(home.path() + QStringLiteral("/Volumes")));
        AppState::dataKey = QStringLiteral("geheim");

        therapist = login();
        const QString save = home.path() + QStringLiteral("/Praxis");
        QDir().mkpath(save);
        therapist->settings()->setSavePath(QUrl::fromLocalFile(save));
        mount = DmgStorageManager::volumesRoot() + QStringLiteral("/SV_Files");
    }
    void TearDown() override
    {
        // The environment belongs to the whole process and would carry over into later tests.
        // GoogleTest runs TearDown even when an ASSERT in SetUp failed, so this also cleans up
        // after a half-finished setup.
        Shell::setToolFolder(QString());
        qunsetenv("FAKE_HDIUTIL_LOG");
        ModelFixture::TearDown();
    }
    // Creates the parent folders as needed and writes a one-byte file. A failed ASSERT leaves just
    // this helper, not the calling test, which goes on without the file.
    void put(const QString &relative)
    {
        const QString path = mount + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    bool exists(const QString &relative) const { return QFileInfo::exists(mount + QLatin1Char('/') + relative); }
    // The client and its sessions are inserted but not saved; a test that needs them on disk saves
    // itself.
    Client *clientWithSessions(const QString &id, int count)
    {
        Client *c = Client::create();
        c->setId(id);
        therapist->addClient(c);
        for (int i = 0; i < count; ++i)
            c->addSession(context()->insert<Session>());
        return c;
    }
    int stored(const QString &entity)
    {
        return int(context()->fetch(entity)->size());
    }
};

}

TEST_F(ClientDeletionTest, FoldersLieInTheDocumentImage)
{
    Client *c = clientWithSessions(QStringLiteral("AB123456"), 0);
    // A client has two places in the image: documents under "Clients/SV_" plus the id, recordings
    // and voice protocols under a folder named by the bare id. Deletion has to cover both.
    EXPECT_EQ(c->folderURL()->toLocalFile(), mount + QStringLiteral("/Clients/SV_AB123456"));
    EXPECT_EQ(c->sessionRecordingsURL()->toLocalFile(), mount + QStringLiteral("/AB123456/SessionRecordings"));
    EXPECT_EQ(c->voiceProtocolsURL()->toLocalFile(), mount + QStringLiteral("/AB123456/VoiceProtocolls"));
    // The client's own image mounts beside the document image under the volumes root, not inside
    // it.
    const StorageImage old = *c->storageImage();
    EXPECT_EQ(old.fileUrl.fileName(), QStringLiteral("SV_AB123456.sparseimage"));
    EXPECT_EQ(old.mountUrl.toLocalFile(), DmgStorageManager::volumesRoot() + QStringLiteral("/SV_AB123456"));
    // With ".." the path would climb out of the client's place, so no URL is given at all.
    c->setId(QStringLiteral(".."));
    EXPECT_FALSE(c->folderURL());
    EXPECT_FALSE(c->sessionRecordingsURL());
}

TEST_F(ClientDeletionTest, DeletingRemovesExactlyTheClientsFoldersAndRecords)
{
    Client *gone = clientWithSessions(QStringLiteral("AB123456"), 3);
    clientWithSessions(QStringLiteral("CD654321"), 1);
    put(QStringLiteral("Clients/SV_AB123456/Befund.pdf"));
    put(QStringLiteral("AB123456/SessionRecordings/a.m4a"));
    put(QStringLiteral("AB123456/VoiceProtocolls/b.pdf"));
    put(QStringLiteral("Clients/SV_CD654321/Befund.pdf"));
    put(QStringLiteral("CD654321/SessionRecordings/c.m4a"));
    // This id starts with the deleted one, so matching folders by prefix instead of by whole name
    // would take it along.
    put(QStringLiteral("Clients/SV_AB1234567/other.pdf"));
    put(QStringLiteral("Rechnungen/R1.xlsx"));
    ASSERT_FALSE(context()->save());

    gone->deleteClient();

    EXPECT_FALSE(exists(QStringLiteral("Clients/SV_AB123456")));
    EXPECT_FALSE(exists(QStringLiteral("AB123456")));
    for (const char *path : {"Clients/SV_CD654321/Befund.pdf", "CD654321/SessionRecordings/c.m4a",
                             "Clients/SV_AB1234567/other.pdf", "Rechnungen/R1.xlsx"})
        EXPECT_TRUE(exists(QString::fromLatin1(path))) << path;
    saveAndRestart();
    EXPECT_EQ(stored(QStringLiteral("Client")), 1);
    EXPECT_EQ(stored(QStringLiteral("Session")), 1);
    // The restart reloads the store, so the therapist is fetched anew instead of using the pointer
    // from SetUp.
    Therapist *t = login();
    ASSERT_EQ(t->clients().size(), 1);
    EXPECT_EQ(t->clients().first()->id(), QStringLiteral("CD654321"));
}

TEST_F(ClientDeletionTest, AnIdThatIsNoFolderOfItsOwnRemovesNoFolder)
{
    put(QStringLiteral("Clients/SV_CD654321/Befund.pdf"));
    put(QStringLiteral("CD654321/SessionRecordings/c.m4a"));
    put(QStringLiteral("Rechnungen/R1.xlsx"));
    // Besides ids that are no plain name, those naming the image's own folders
    // (as an imported client could): deleting such a client took every
    // client's documents or every invoice copy along.
    for (const char *bad : {"", ".", "..", "../SV_Files", "a/b", "Clients", "Rechnungen", "rechnungen"}) {
        Client *c = clientWithSessions(QString::fromLatin1(bad), 1);
        EXPECT_FALSE(c->sessionRecordingsURL()) << bad;
        // Clearing the log ties the message expected below to this id rather than to an earlier
        // round.
        LogManager::clearForTests();
        c->deleteClient();
        EXPECT_TRUE(exists(QStringLiteral("Clients/SV_CD654321/Befund.pdf"))) << bad;
        EXPECT_TRUE(exists(QStringLiteral("CD654321/SessionRecordings/c.m4a"))) << bad;
        EXPECT_TRUE(exists(QStringLiteral("Rechnungen/R1.xlsx"))) << bad;
        EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral("not a folder name of its own"))) << bad;
        // Refusing the folders does not stop the deletion of the record.
        EXPECT_EQ(stored(QStringLiteral("Client")), 0) << bad;
    }
    EXPECT_EQ(stored(QStringLiteral("Client")), 0);
    EXPECT_EQ(stored(QStringLiteral("Session")), 0);
}

TEST_F(ClientDeletionTest, MissingFoldersAreLoggedAndTheRecordsStillGo)
{
    // The image folder exists and just the client's folders are missing, so the logged error is
    // about them and not about an absent mount.
    QDir().mkpath(mount);
    Client *c = clientWithSessions(QStringLiteral("EF111111"), 1);
    c->deleteClient();
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral("Error on deleting clients documents")));
    EXPECT_EQ(stored(QStringLiteral("Client")), 0);
    EXPECT_EQ(stored(QStringLiteral("Session")), 0);
}

TEST_F(ClientDeletionTest, FoldersOfAnotherImageAtTheMountPathAreLeftAlone)
{
    // The files below carry the very names the client's folders would have, so the path alone
    // cannot justify removing them; what counts is which image is mounted there.
    MountedDocumentImage::giveMountToAnotherImage(mount);
    put(QStringLiteral("Clients/SV_AB123456/Befund.pdf"));
    put(QStringLiteral("AB123456/SessionRecordings/a.m4a"));
    clientWithSessions(QStringLiteral("AB123456"), 1)->deleteClient();
    EXPECT_TRUE(exists(QStringLiteral("Clients/SV_AB123456/Befund.pdf")));
    EXPECT_TRUE(exists(QStringLiteral("AB123456/SessionRecordings/a.m4a")));
}

TEST_F(ClientDeletionTest, ALinkedFolderIsRemovedWithoutWhatItPointsTo)
{
    const QString outside = home.path() + QStringLiteral("/Fremd");
    QDir().mkpath(outside);
    // Opening for writing creates the empty file, and the temporary closes it at the end of the
    // statement.
    QFile(outside + QStringLiteral("/wichtig.txt")).open(QIODevice::WriteOnly);
    QDir().mkpath(mount + QStringLiteral("/Clients"));
    ASSERT_TRUE(QFile::link(outside, mount + QStringLiteral("/Clients/SV_GH222222")));
    Client *c = clientWithSessions(QStringLiteral("GH222222"), 0);
    c->deleteClient();
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/wichtig.txt")));
    // isSymLink() looks at the link itself. exists() follows it and would also be false for a link
    // left behind with its target gone.
    EXPECT_FALSE(QFileInfo(mount + QStringLiteral("/Clients/SV_GH222222")).isSymLink());
}

TEST_F(ClientDeletionTest, DeletingAllClientsTakesTheirFoldersAlong)
{
    // Each client has one of its two folders: the first just documents, the second just
    // recordings. The missing one must not keep the other from being removed, and all 1 + 2
    // sessions go as well.
    clientWithSessions(QStringLiteral("AB123456"), 1);
    clientWithSessions(QStringLiteral("CD654321"), 2);
    put(QStringLiteral("Clients/SV_AB123456/Befund.pdf"));
    put(QStringLiteral("CD654321/SessionRecordings/c.m4a"));
    put(QStringLiteral("Rechnungen/R1.xlsx"));
    therapist->deleteAllClients();
    EXPECT_FALSE(exists(QStringLiteral("Clients/SV_AB123456")));
    EXPECT_FALSE(exists(QStringLiteral("CD654321")));
    EXPECT_TRUE(exists(QStringLiteral("Rechnungen/R1.xlsx")));
    EXPECT_TRUE(therapist->clients().isEmpty());
    EXPECT_EQ(stored(QStringLiteral("Session")), 0);
}
