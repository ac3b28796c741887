/*
 * Builds a practice in a temporary home for each test and offers the means to change, damage and
 * compare it. SetUp points the program's process-wide state at that home and logs in; makePractice
 * then fills the store, the document image and the save folder. clientValues, document and
 * snapshot read those places back, so their results can be compared across changeEverything or a
 * restore. The helpers ask for the current therapist at each call and so follow a new login.
 * TearDown takes the global settings back, since they outlive the fixture object.
 */
#pragma once
// A logged-in practice with the real attribute encryption and the real
// disk-image tool: sample clients, one document in the document image and
// one template of the user's own. For the backup and restore tests.

#include "backup/BackupManager.h"
#include "clients/ClientManager.h"
#include "diskimage/DmgStorageManager.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/Person.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "protocols/Template.h"
#include "model/TherapistManager.h"
#include "model/TherapistSteps.h"
#include "model/ValueTransformers.h"
#include "shell/AppState.h"
#include "shell/LogManager.h"
#include "shell/RecordingMessageBox.h"
#include "shell/RecordingNotificationCenter.h"
#include "shell/Shell.h"
#include "shell/TempFolderRegistry.h"
#include "shell/TherapistAccess.h"
#include "shell/UserNotification.h"
#include "store/Context.h"

#include "StoreDamage.h"
#include "TempHome.h"
#include "TestFiles.h"
#include "WaitUntil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QProcess>

#include <gtest/gtest.h>

class BackupFixture : public ::testing::Test
{
public:
    static inline const QString kKey = QStringLiteral("Datenpasswort der Praxis 1");
    // 35 bytes of header line and 300000 filler bytes, so 300035 in all; document() returns
    // exactly these bytes as long as the copy in the image is unchanged.
    static inline const QByteArray kDocument = QByteArray("%PDF-1.4 Befund der ersten Sitzung\n") + QByteArray(300000, 'b');

    void SetUp() override
    {
        // The resets run here as well as in TearDown, so a test does not depend on what ran
        // earlier in the same process.
        CoreDataManager::resetForTests();
        CoreDataManager::setDataFolder(home.dataFolder());
        AppState::resetForTests();
        LogManager::clearForTests();
        UserNotification::resetForTests();
        TempFolderRegistry::setCurrent(&tempFolders);
        registerValueTransformers();
        installTherapistSteps();
        Shell::setToolFolder(QStringLiteral(SORVALIN_BIN_DIR));
        // Asked at each call rather than once: before the login below, and whenever no therapist
        // is current, the answer is nullopt instead of a folder.
        DmgStorageManager::setSaveFolderProvider([]() -> std::optional<QString> {
            if (!TherapistManager::currentTherapist)
                return std::nullopt;
            return Therapist::saveFolder();
        });
        BackupManager::supportAddress = [] { return QStringLiteral("hilfe@sorvalin.example"); };
        BackupManager::testHooks() = {};
        // Key and user name have to stand after AppState is reset and before loadTherapist, which
        // logs in with them.
        AppState::dataKey = kKey;
        AppState::loginUserName = QStringLiteral("anna");
        // A failure here makes gtest skip the test body, yet TearDown still runs, so everything
        // there must cope with a login that did not happen.
        ASSERT_TRUE(TherapistManager::loadTherapist());
    }

    void TearDown() override
    {
        DmgStorageManager::setBusyHandler(nullptr);
        // Images are detached while the therapist, the save folder provider and the tool folder
        // are still set; the lines below take these away.
        DmgStorageManager::detachAllMountedDevices();
        BackupManager::testHooks() = {};
        BackupManager::supportAddress = nullptr;
        CoreDataManager::resetForTests();
        CoreDataManager::setDataFolder({});
        AppState::resetForTests();
        TherapistManager::steps() = {};
        TherapistAccess::setCurrent(nullptr);
        DmgStorageManager::setSaveFolderProvider(nullptr);
        // The registry holds the address of a member of this fixture, so it is cleared before that
        // member is destroyed.
        TempFolderRegistry::setCurrent(nullptr);
        Shell::setToolFolder({});
    }

    // Null without a login. saveFolder() and the paths built on it dereference it unchecked, so
    // they need a logged-in therapist.
    Therapist *therapist() const { return TherapistManager::currentTherapist; }
    store::Context *context() { return CoreDataManager::shared().contextUserData(); }
    QString saveFolder() const { return therapist()->settings()->savePath().toLocalFile(); }
    QString storeFile() const { return home.dataFolder() + QStringLiteral("/Sorvalin.sqlite"); }
    QString templateFile() const { return saveFolder() + QStringLiteral("/SessionTemplate/Eigene.xml"); }
    QString tempBackups() const { return saveFolder() + QStringLiteral("/TempBackups"); }
    QString folder(const QString &name) const
    {
        const QString path = home.path() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }

    // The headline goes into the XML attribute as it stands, without escaping, so it must not
    // contain a double quote, & or <.
    static QByteArray ownTemplate(const QString &headline)
    {
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<SessionTemplate name=\"Eigene Vorlage\" position=\"3\" id=\"Eigene\" editable=\"true\">\n"
                              "  <ProtocolStyles>\n    <ProtocolStyleGroup name=\"Kurzprotokoll\">\n"
                              "      <ProtocolElementStyle id=\"e1\" type=\"TextBox\" widthPercentage=\"1.0\" header=\"%1\"/>\n"
                              "    </ProtocolStyleGroup>\n  </ProtocolStyles>\n</SessionTemplate>\n")
            .arg(headline)
            .toUtf8();
    }

    // Sample clients, a document in the first client's folder of the
    // document image and a template of the user's own; saved.
    void makePractice()
    {
        ClientManager::CreateSampleClients();
        // save() yields something that tests true on failure, hence ASSERT_FALSE. A failed ASSERT
        // leaves only makePractice; the calling test goes on unless it checks for fatal failures
        // itself.
        ASSERT_FALSE(context()->save());
        const QString source = home.path() + QStringLiteral("/Befund.pdf");
        writeFile(source, kDocument);
        const StorageImage image = therapist()->storageImage();
        ASSERT_TRUE(image.fileExists());
        ASSERT_TRUE(DmgStorageManager::copyDocumentToSVFiles(QUrl::fromLocalFile(source), QUrl::fromLocalFile(documentPath()),
                                                             false, false));
        writeFile(templateFile(), ownTemplate(QStringLiteral("Eigenes Feld")));
        // Two older backups with dummy content. snapshot() skips both folders, and
        // safetyArchives() does not list frueher.svbackup, as its name lacks the Sorvalin_Backup_
        // prefix.
        writeFile(saveFolder() + QStringLiteral("/AutoBackups/SVAutoBackup_01012026/Sorvalin.sqlite"), "alt");
        writeFile(tempBackups() + QStringLiteral("/frueher.svbackup"), "frueher");
    }

    // A path inside the mounted volume, so the file can be read or written there only while the
    // image is attached. Without a client Max the folder part shrinks to SV_ with no id behind it.
    QString documentPath() const
    {
        const Client *max = clientNamed(QStringLiteral("Max"));
        return DmgStorageManager::volumesRoot() + QStringLiteral("/SV_Files/Clients/SV_") + (max ? max->id() : QString())
            + QStringLiteral("/Befund.pdf");
    }

    // The first match in the unfiltered list wins; null if nobody is logged in or no client has
    // that first name. Clients without a person are passed over.
    const Client *clientNamed(const QString &firstName) const
    {
        if (!therapist())
            return nullptr;
        for (const Client *c : therapist()->prop_clientsUnfiltered())
            if (c->person() && c->person()->firstName() == firstName)
                return c;
        return nullptr;
    }

    // One flipped bit inside a new recording in Max's document folder: its
    // data no longer open, the rest of the image does. Returns the image as
    // it was before the flip.
    QByteArray damageARecording()
    {
        const StorageImage image = therapist()->storageImage();
        const QString live = image.fileUrl.toLocalFile();
        // The size is taken before the recording is added, so it marks where the new data will
        // begin.
        const qint64 end = QFileInfo(live).size();
        if (!DmgStorageManager::attach(image))
            return {};
        // A detach puts new data after the image's end.
        writeFile(QFileInfo(documentPath()).path() + QStringLiteral("/Aufnahme.m4a"), QByteArray(2000000, 'a'));
        // The file is read only after the detach, when the new data has been put into it.
        DmgStorageManager::detach(image);
        const QByteArray intact = readAll(live);
        QByteArray damaged = intact;
        // The recording is 2000000 bytes long, so an offset of 1000000 past the old end falls well
        // inside it: with an old size of 5000000 the byte at 6000000 changes. The image must have
        // grown by more than that offset. Writing to damaged makes Qt copy the shared bytes, so
        // intact keeps the old ones.
        damaged[end + 1000000] = char(damaged[end + 1000000] ^ 4);
        writeFile(live, damaged);
        return intact;
    }
    QString damagedRecordingName() const
    {
        return clientNamed(QStringLiteral("Max"))->person()->fullName() + QStringLiteral(": Aufnahme.m4a");
    }

    // The document as the document image holds it now.
    QByteArray document() const
    {
        const StorageImage image = therapist()->storageImage();
        if (!DmgStorageManager::attach(image))
            return {};
        // Read before the detach, as the path goes away with the volume. An image that cannot be
        // attached gives an empty array, which differs from kDocument.
        const QByteArray bytes = readAll(documentPath());
        DmgStorageManager::detach(image);
        return bytes;
    }

    // Every decrypted value the tests compare, client by client.
    QStringList clientValues() const
    {
        QStringList values;
        for (const Client *c : therapist()->prop_clientsUnfiltered()) {
            const Person *p = c->person();
            values << c->id() + QLatin1Char('|') + p->firstName() + QLatin1Char('|') + p->lastName() + QLatin1Char('|')
                    + p->codeName() + QLatin1Char('|') + p->telNr() + QLatin1Char('|') + p->address1() + QLatin1Char('|')
                    + c->note();
        }
        // Sorted, so that two lists compare equal whatever order the clients were loaded in.
        values.sort();
        return values;
    }

    // Changes all three: a record, the document and the template.
    void changeEverything()
    {
        // clientNamed hands out const clients for reading; this method has to write to one.
        Client *max = const_cast<Client *>(clientNamed(QStringLiteral("Max")));
        ASSERT_TRUE(max);
        max->person()->setLastName(QStringLiteral("Geändert"));
        max->setNote(QStringLiteral("Nach dem Backup geändert"));
        ASSERT_FALSE(context()->save());
        const StorageImage image = therapist()->storageImage();
        ASSERT_TRUE(DmgStorageManager::attach(image));
        writeFile(documentPath(), "überschrieben");
        DmgStorageManager::detach(image);
        writeFile(templateFile(), ownTemplate(QStringLiteral("Geändertes Feld")));
    }

    // Hashes of the current data: the store, every file of the save folder
    // except the backup folders.
    QMap<QString, QByteArray> snapshot() const
    {
        QMap<QString, QByteArray> out;
        auto add = [&](const QString &key, const QString &path) {
            out.insert(key, QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256));
        };
        // Committed records may still lie in the write-ahead log, so it is hashed beside the
        // store. If it does not exist it gets no key, and its appearing later changes the map too.
        for (const QString &name : {QStringLiteral("Sorvalin.sqlite"), QStringLiteral("Sorvalin.sqlite-wal")})
            if (QFileInfo::exists(home.dataFolder() + QLatin1Char('/') + name))
                add(name, home.dataFolder() + QLatin1Char('/') + name);
        QDirIterator it(saveFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = QDir(saveFolder()).relativeFilePath(path);
            // Compared by the start of the relative path:
            // AutoBackups/SVAutoBackup_01012026/Sorvalin.sqlite is left out,
            // SessionTemplate/Eigene.xml is hashed.
            if (!relative.startsWith(QLatin1String("AutoBackups")) && !relative.startsWith(QLatin1String("TempBackups")))
                add(relative, path);
        }
        return out;
    }

    QStringList safetyArchives() const
    {
        QStringList names = QDir(tempBackups()).entryList({QStringLiteral("Sorvalin_Backup_*")}, QDir::Files, QDir::Name);
        return names;
    }

    QStringList alertTexts() const
    {
        QStringList texts;
        for (const AlertRequest &a : alerts.alerts)
            texts << a.messageText + QLatin1Char('|') + a.informativeText;
        return texts;
    }

    // One entry of an index of the clients' table names a row that is not
    // there: the program still reads every client, quick_check passes,
    // integrity_check does not. `store` is a copy in journal mode DELETE.
    static bool damageAnIndexEntry(const QString &store) { return damageAnIndexEntryOf(store, QStringLiteral("Client")); }

    // A table holds one reference number twice, and its unique index lacks
    // the second row: integrity_check names the missing entry, and the
    // rebuild of the index fails as a constraint.
    static bool duplicateAKeyBehindAUniqueIndex(const QString &store)
    {
        // The partial index covers rows 1 and 2 only, R-1 and R-2, so its creation meets no
        // duplicate. Rewriting its text in sqlite_master then drops the WHERE clause: the schema
        // now promises a full unique index, while row 3, the second R-1, has no entry.
        int exitCode = -1;
        run(QStringLiteral("sqlite3"),
            {store, QStringLiteral("CREATE TABLE Nummer (k TEXT); INSERT INTO Nummer VALUES ('R-1'), ('R-2'), ('R-1'); "
                                   "CREATE UNIQUE INDEX ix_nummer ON Nummer(k) WHERE rowid < 3; "
                                   "PRAGMA writable_schema = ON; "
                                   "UPDATE sqlite_master SET sql = 'CREATE UNIQUE INDEX ix_nummer ON Nummer(k)' "
                                   "WHERE name = 'ix_nummer';")},
            &exitCode);
        return exitCode == 0;
    }

    static QString run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
    {
        QProcess p;
        p.start(program, arguments);
        p.waitForFinished(kGenerousWaitMs);
        // A crashed program has no meaningful exit code and is reported as -1.
        if (exitCode)
            *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        // All of the standard output comes first, then all of the error output, not in the order
        // they were written.
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    }

    // Declared first, so the home is destroyed after the other members.
    TempHome home;
    InMemoryTempFolderRegistry tempFolders;
    RecordingMessageBox alerts;
    RecordingNotificationCenter notifications;
};
