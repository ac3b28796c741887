// The ladder's steps on files, against the real disk-image tool: old ".dmg"
// images, the per-client images of older versions and the hidden save folder.

#include "LadderFixture.h"

#include "shell/Shell.h"

namespace {

// Builds images with the real tool, runs the ladder over them and reads the result back through
// fresh mounts. The helpers for old images and client images detach what they filled, so the
// ladder has to attach them itself; clientDocument() leaves the document image mounted, and some
// later checks rely on that.
class LadderImageTest : public LadderFixture
{
protected:
    // Mount point of the image with this volume name. The copy hook in
    // AFailedCopyKeepsTheDmgAndTheLadderComesBack compares it as a string with the source path it
    // is given, so the spelling matters.
    QString volume(const QString &name) const { return DmgStorageManager::volumesRoot() + QLatin1Char('/') + name; }

    // An old encrypted ".dmg" in the save folder holding `files` (relative path -> content).
    void makeDmg(const QString &name, const QMap<QString, QByteArray> &files)
    {
        // The name serves as file name and volume name alike, which is why volume(name) finds the
        // mount afterwards. With -stdinpass the key goes in on standard input instead of the
        // command line, and the environment passes on the volumes root the tests use.
        const auto out = Shell::runCapturing({QStringLiteral("hdiutil"), QStringLiteral("create"), QStringLiteral("-type"),
                                              QStringLiteral("UDIF"), QStringLiteral("-encryption"), QStringLiteral("AES-256"),
                                              QStringLiteral("-stdinpass"), QStringLiteral("-volname"), name,
                                              saveFolder() + QLatin1Char('/') + name + QStringLiteral(".dmg")},
                                             kKey.toUtf8(), {{QStringLiteral("SORVALIN_VOLUMES_ROOT"), DmgStorageManager::volumesRoot()}});
        ASSERT_EQ(out.exitCode, 0) << out.standardError.toStdString();
        ASSERT_TRUE(DmgStorageManager::attachDMGPW(name));
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            QDir().mkpath(QFileInfo(volume(name) + QLatin1Char('/') + it.key()).path());
            writeFile(volume(name) + QLatin1Char('/') + it.key(), it.value());
        }
        DmgStorageManager::detach(name);
        // The ladder must meet an unmounted image, so a mount point that survives the detach stops
        // the helper here.
        ASSERT_FALSE(QFileInfo::exists(volume(name)));
    }

    // What an image holds, read through a mount.
    QMap<QString, QByteArray> content(const QString &name)
    {
        QMap<QString, QByteArray> out;
        // An image that cannot be attached reads as an empty map, so a comparison with expected
        // files fails instead of passing unnoticed.
        if (!DmgStorageManager::attachPW(name))
            return out;
        // Hidden files are listed too; otherwise a .DS_Store copied by mistake would not show up
        // in the comparison.
        QDirIterator it(volume(name), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            out.insert(QDir(volume(name)).relativeFilePath(path), readAll(path));
        }
        DmgStorageManager::detach(name);
        return out;
    }

    // The images of the save folder but the document image.
    QString saveFolderFiles() const
    {
        // Sorted by name and joined with blanks, so one string comparison shows both leftover old
        // images and missing new ones.
        QStringList names = QDir(saveFolder()).entryList({QStringLiteral("*.dmg"), QStringLiteral("*.DMG"), QStringLiteral("*.sparseimage")},
                                                         QDir::Files, QDir::Name);
        names.removeAll(QStringLiteral("SV_Files.sparseimage"));
        return names.join(QLatin1Char(' '));
    }

    // Needs a client whose storageImage() has a value. A failing ASSERT marks the test as failed
    // but returns only from this helper, so the test body goes on.
    void makeClientImage(Client *c, const QMap<QString, QByteArray> &files)
    {
        const StorageImage image = *c->storageImage();
        DmgStorageManager::create(image);
        ASSERT_TRUE(image.fileExists());
        ASSERT_TRUE(DmgStorageManager::attach(image));
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            QDir().mkpath(QFileInfo(image.mountUrl.toLocalFile() + QLatin1Char('/') + it.key()).path());
            writeFile(image.mountUrl.toLocalFile() + QLatin1Char('/') + it.key(), it.value());
        }
        DmgStorageManager::detach(image);
    }

    // Attaches the document image first, because the client's folder lies inside it, and leaves it
    // attached for direct file checks that follow. Gives an empty array when the image cannot be
    // attached.
    QByteArray clientDocument(const Client *c, const QString &name) const
    {
        const StorageImage image = therapist()->storageImage();
        if (!DmgStorageManager::attach(image))
            return {};
        return readAll(c->folderURL()->toLocalFile() + QLatin1Char('/') + name);
    }
};

// Compared as a whole with the alert, line breaks included; a change of wording in the ladder has
// to be made here as well.
const QString kImageNotice = QStringLiteral("Sorvalin verwendet nun für Audiofiles und Dokumente eine speicherplatzschonendere "
                                            "Methode zum Aufbewahren Ihrer Daten.\nWir müssen kurz ihre alten Daten konvertieren. "
                                            "Dies kann je Anzahl der gespeicherten Dokumente einige Minuten dauern.");

TEST_F(LadderImageTest, OldDmgImagesBecomeSparseImagesWithTheirVisibleContent)
{
    // The .DS_Store is there to be dropped: three files go in and the map expected below has two.
    // The recording in a subfolder shows that the copy descends and keeps relative paths.
    makeDmg(QStringLiteral("SV_A1"), {{QStringLiteral("Befund.pdf"), "A1 Befund"}, {QStringLiteral(".DS_Store"), "x"},
                                      {QStringLiteral("Audio/Sitzung 1.m4a"), QByteArray(70000, 'a')}});
    makeDmg(QStringLiteral("SV_B2"), {{QStringLiteral("Brief.docx"), "B2 Brief"}});
    // Not an image at all, just text under an upper-case suffix. It has to be in the listing
    // afterwards under its old name.
    writeFile(saveFolder() + QStringLiteral("/ALT.DMG"), "upper case is not converted");

    runLadder();

    // Two images are converted, yet the list holds a single notice: it is shown once per run, not
    // once per image.
    EXPECT_EQ(alertMessages(), QStringList{kImageNotice});
    EXPECT_EQ(saveFolderFiles(), QStringLiteral("ALT.DMG SV_A1.sparseimage SV_B2.sparseimage"));
    EXPECT_EQ(content(QStringLiteral("SV_A1")),
              (QMap<QString, QByteArray>{{QStringLiteral("Befund.pdf"), "A1 Befund"},
                                         {QStringLiteral("Audio/Sitzung 1.m4a"), QByteArray(70000, 'a')}}));
    EXPECT_EQ(content(QStringLiteral("SV_B2")), (QMap<QString, QByteArray>{{QStringLiteral("Brief.docx"), "B2 Brief"}}));
    EXPECT_EQ(therapist()->savedCoredataVersion(), QStringLiteral("3.0"));
}

TEST_F(LadderImageTest, ADmgBesideASparseImageOfItsNameIsLeftAlone)
{
    ASSERT_EQ(document(), QByteArray()); // makes the document image
    // The whole image file is kept as bytes, so even a small write into it by the ladder would
    // make the comparison fail.
    const QByteArray before = readAll(saveFolder() + QStringLiteral("/SV_Files.sparseimage"));
    makeDmg(QStringLiteral("SV_Files"), {{QStringLiteral("alt.pdf"), "alt"}});
    runLadder();
    EXPECT_EQ(readAll(saveFolder() + QStringLiteral("/SV_Files.sparseimage")), before);
    EXPECT_TRUE(QFileInfo::exists(saveFolder() + QStringLiteral("/SV_Files.dmg")));
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral("exists already")));
}

TEST_F(LadderImageTest, AFailedCopyKeepsTheDmgAndTheLadderComesBack)
{
    makeDmg(QStringLiteral("SV_A1"), {{QStringLiteral("Befund.pdf"), "A1 Befund"}});
    // Converting takes two copies, from the old image to a temporary folder and from there into
    // the new image. The first round breaks the former, the second round the latter.
    for (bool intoTheNewImage : {false, true}) {
        SCOPED_TRACE(intoTheNewImage);
        alerts.alerts.clear();
        bool closed = false;
        AppState::closeMainWindowAction = [&] { closed = true; };
        QString temporary;
        VersionUpdater::failImageCopy = [&](const QString &from, const QString &to) {
            const bool out = from == volume(QStringLiteral("SV_A1"));
            if (out)
                temporary = to;
            // Returning true makes the copy fail. With intoTheNewImage false, the copy out of the
            // old volume gives true != false and fails. With it true, that copy gives true != true
            // and succeeds, and the next one, from the temporary folder, gives false != true and
            // fails.
            return out != intoTheNewImage;
        };
        runLadder();
        VersionUpdater::failImageCopy = nullptr;

        EXPECT_TRUE(closed);
        ASSERT_FALSE(alertMessages().isEmpty());
        EXPECT_TRUE(alertMessages().last().startsWith(QStringLiteral("Beim Konvertieren von Daten ist ein Fehler aufgetreten.")));
        EXPECT_TRUE(alertMessages().last().endsWith(QStringLiteral("hilfe@sorvalin.example")));
        // Whichever copy broke, the old image must remain, no half-filled new one may stand beside
        // it, and the old volume must be unmounted again.
        EXPECT_TRUE(QFileInfo::exists(saveFolder() + QStringLiteral("/SV_A1.dmg")));
        EXPECT_FALSE(QFileInfo::exists(saveFolder() + QStringLiteral("/SV_A1.sparseimage")));
        EXPECT_FALSE(QFileInfo::exists(volume(QStringLiteral("SV_A1"))));
        if (intoTheNewImage)
            EXPECT_EQ(readAll(temporary + QStringLiteral("/Befund.pdf")), QByteArray("A1 Befund")) << "the copy stays";
        EXPECT_TRUE(therapist()->savedCoredataVersion().isEmpty()) << "tried again at the next login";
    }
    // The action captured a variable of the loop body that no longer exists, so it has to go
    // before the ladder runs again.
    AppState::closeMainWindowAction = nullptr;
    // Same old image, now without the hook: the two failed rounds must not have left anything that
    // hinders the conversion.
    runLadder();
    EXPECT_EQ(saveFolderFiles(), QStringLiteral("SV_A1.sparseimage"));
    EXPECT_EQ(content(QStringLiteral("SV_A1")), (QMap<QString, QByteArray>{{QStringLiteral("Befund.pdf"), "A1 Befund"}}));
}

TEST_F(LadderImageTest, ClientImagesAreCopiedOnceIntoTheDocumentImage)
{
    // Only the second client gets an image of its own. The other two show that a client without
    // one still moves on from 13 to 15.
    Client *first = oldClient(13);
    Client *second = oldClient(13);
    Client *third = oldClient(13);
    makeClientImage(second, {{QStringLiteral("Befund.pdf"), "neu aus dem Image"}, {QStringLiteral(".DS_Store"), "x"},
                             {QStringLiteral("SessionRecordings/1.m4a"), "ton"}});
    // Already in the client folder: never overwritten.
    ASSERT_TRUE(DmgStorageManager::attach(therapist()->storageImage()));
    // The folder is made while the document image is attached, so it lands inside the image; the
    // detach after it leaves the mounting to the ladder.
    QDir().mkpath(second->folderURL()->toLocalFile());
    writeFile(second->folderURL()->toLocalFile() + QStringLiteral("/Befund.pdf"), "schon da");
    DmgStorageManager::detach(therapist()->storageImage());
    ASSERT_FALSE(context()->save());

    runLadder();

    EXPECT_EQ(alertMessages(), QStringList{QStringLiteral("Durch dieses Update werden die Daten effizienter gespeichert. Die "
                                                          "Daten werden nun konvertiert. Dies kann einige Minuten dauern.\n "
                                                          "Bitte schließen Sie Sorvalin nicht.")});
    EXPECT_EQ(clientDocument(second, QStringLiteral("Befund.pdf")), QByteArray("schon da"));
    EXPECT_EQ(clientDocument(second, QStringLiteral("SessionRecordings/1.m4a")), QByteArray("ton"));
    // Means something only while the document image is mounted, which the clientDocument() calls
    // above have seen to; on an unmounted path no file would exist anyway.
    EXPECT_FALSE(QFileInfo::exists(second->folderURL()->toLocalFile() + QStringLiteral("/.DS_Store")));
    EXPECT_EQ(first->version(), 15);
    EXPECT_EQ(second->version(), 15);
    EXPECT_EQ(third->version(), 15);
    EXPECT_TRUE(second->storageImage()->fileExists()) << "the old image is kept";
}

TEST_F(LadderImageTest, AFailingClientCopyKeepsThatClientForTheNextRun)
{
    Client *first = oldClient(13);
    Client *broken = oldClient(13);
    Client *later = oldClient(13);
    makeClientImage(first, {{QStringLiteral("a.pdf"), "a"}});
    makeClientImage(broken, {{QStringLiteral("b.pdf"), "b"}});
    makeClientImage(later, {{QStringLiteral("c.pdf"), "c"}});
    // A file where the client's document folder goes: the folder cannot be made.
    ASSERT_TRUE(DmgStorageManager::attach(therapist()->storageImage()));
    const QString folder = broken->folderURL()->toLocalFile();
    writeFile(folder, "kein Ordner");
    // A record for other steps of the ladder: its rise from 5 to 9 shows that a failed client copy
    // does not stop those.
    AccElement *bill = transaction(5, QStringLiteral("E21001"));

    runLadder();

    EXPECT_EQ(first->version(), 15);
    EXPECT_EQ(broken->version(), 13);
    // This client's image is intact, but its turn comes after the broken one: copying ends at the
    // first failure, and whoever is left stays at 13.
    EXPECT_EQ(later->version(), 13);
    EXPECT_EQ(bill->version(), 9) << "steps 24 to 27 ran";
    EXPECT_EQ(therapist()->version(), 1);
    EXPECT_TRUE(alertMessages().last().startsWith(QStringLiteral("Beim Kopieren der Dateien eines Profils")));
    EXPECT_TRUE(therapist()->savedCoredataVersion().isEmpty());
    EXPECT_EQ(clientDocument(first, QStringLiteral("a.pdf")), QByteArray("a"));

    // Mended; the next login copies the rest without doubles.
    ASSERT_TRUE(QFile::remove(folder));
    // Called directly, not through runLadder(): the failed run has left the saved version empty by
    // itself, and that alone must bring the ladder back.
    VersionUpdater().updateAll();
    EXPECT_EQ(broken->version(), 15);
    EXPECT_EQ(later->version(), 15);
    EXPECT_EQ(clientDocument(later, QStringLiteral("c.pdf")), QByteArray("c"));
    EXPECT_EQ(QDir(broken->folderURL()->toLocalFile()).entryList(QDir::Files), QStringList{QStringLiteral("b.pdf")});
    EXPECT_EQ(therapist()->savedCoredataVersion(), QStringLiteral("3.0"));
}

// Another running program holds the document image under its own folder of
// mounted images: the copy of the old client images stops before it makes
// anything (above all no plain folder at the mount path, where documents
// would lie outside the image) and runs again at the next start.
TEST_F(LadderImageTest, ClientImagesWaitWhileTheDocumentImageCannotBeAttached)
{
    Client *c = oldClient(13);
    makeClientImage(c, {{QStringLiteral("Befund.pdf"), "aus dem alten Image"}});
    // A volumes folder other than the one the ladder mounts under, so the image is in use but not
    // at the path where the ladder needs it.
    const QString otherVolumes = folder(QStringLiteral("anderes Sorvalin/Volumes"));
    QString error;
    const std::optional<QString> held =
        DmgStorageManager::attachBelow(therapist()->storageImage().fileUrl, kKey, otherVolumes, error);
    ASSERT_TRUE(held) << error.toStdString();

    runLadder();

    EXPECT_EQ(c->version(), 13);
    EXPECT_FALSE(QFileInfo::exists(volume(QStringLiteral("SV_Files")))) << "nothing outside the image";
    // Looks through the other mount, since the image is reachable only there. QDir::isEmpty() also
    // holds for a folder that does not exist, so both an empty and an absent "Clients" pass.
    EXPECT_TRUE(QDir(*held + QStringLiteral("/Clients")).isEmpty());
    ASSERT_FALSE(alertMessages().isEmpty());
    EXPECT_TRUE(alertMessages().last().startsWith(QStringLiteral("Beim Kopieren der Dateien eines Profils")));
    EXPECT_TRUE(therapist()->savedCoredataVersion().isEmpty());

    // Once the other mount is released, the same client at 13 is copied and reaches 15, so the
    // waiting cost it nothing.
    ASSERT_TRUE(DmgStorageManager::detachBelow(*held, otherVolumes, error)) << error.toStdString();
    runLadder();
    EXPECT_EQ(c->version(), 15);
    EXPECT_EQ(clientDocument(c, QStringLiteral("Befund.pdf")), QByteArray("aus dem alten Image"));
}

TEST_F(LadderImageTest, TheVisibleSaveFolderMovesIntoAnExistingHiddenOne)
{
    makePractice();
    const QByteArray before = document();
    ASSERT_EQ(before, kDocument);
    // The data of an old version in ~/Sorvalin; ~/.Sorvalin holds the automatic backups.
    const QString visible = home.path() + QStringLiteral("/Sorvalin");
    // The images must be unmounted before their folder is renamed, or the mounts would still refer
    // to files under the old path.
    DmgStorageManager::detachAllMountedDevices();
    ASSERT_TRUE(QDir().rename(saveFolder(), visible));
    QDir().mkpath(home.path() + QStringLiteral("/.Sorvalin/AutoBackups/SVAutoBackup_01012026"));
    // Leaves "AutoBackups" in the hidden folder only, so the two folders share no name and the
    // move can merge them.
    QDir(visible + QStringLiteral("/AutoBackups")).removeRecursively();
    therapist()->settings()->setSavePath(QUrl::fromLocalFile(visible));

    runLadder();

    EXPECT_EQ(therapist()->settings()->savePath(), QUrl::fromLocalFile(home.path() + QStringLiteral("/.Sorvalin")));
    EXPECT_FALSE(QFileInfo::exists(visible));
    EXPECT_TRUE(QFileInfo::exists(home.path() + QStringLiteral("/.Sorvalin/AutoBackups/SVAutoBackup_01012026")));
    EXPECT_EQ(document(), kDocument);
    EXPECT_EQ(readAll(templateFile()), ownTemplate(QStringLiteral("Eigenes Feld")));
}

TEST_F(LadderImageTest, AMoveThatCannotFinishIsUndoneAndThePathKept)
{
    const QString visible = home.path() + QStringLiteral("/Sorvalin");
    // "a.txt" has no counterpart in the hidden folder and could move, while "z.txt" exists in both
    // with different content. The move cannot finish, so "a.txt" has to be back in its old place
    // and neither "z.txt" may be overwritten.
    writeFile(visible + QStringLiteral("/a.txt"), "a");
    writeFile(visible + QStringLiteral("/z.txt"), "mine");
    writeFile(home.path() + QStringLiteral("/.Sorvalin/z.txt"), "theirs");
    therapist()->settings()->setSavePath(QUrl::fromLocalFile(visible));
    runLadder();
    EXPECT_EQ(therapist()->settings()->savePath(), QUrl::fromLocalFile(visible));
    EXPECT_EQ(readAll(visible + QStringLiteral("/a.txt")), QByteArray("a"));
    EXPECT_EQ(readAll(visible + QStringLiteral("/z.txt")), QByteArray("mine"));
    EXPECT_EQ(readAll(home.path() + QStringLiteral("/.Sorvalin/z.txt")), QByteArray("theirs"));
    EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/.Sorvalin/a.txt")));
    EXPECT_TRUE(therapist()->savedCoredataVersion().isEmpty());

    // Near misses of the old folder's name, one in lower case and one with a longer name: neither
    // is taken for ~/Sorvalin, so the path stays as set.
    for (const QString &name : {QStringLiteral("sorvalin"), QStringLiteral("Sorvalin Daten")}) {
        const QUrl other = QUrl::fromLocalFile(home.path() + QLatin1Char('/') + name);
        QDir().mkpath(other.toLocalFile());
        therapist()->settings()->setSavePath(other);
        runLadder();
        EXPECT_EQ(therapist()->settings()->savePath(), other);
    }
}

}
