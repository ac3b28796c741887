#pragma once
// A practice on disk with real encryption and a real document image, built
// by an online login against the stand-in; and what a password change and a
// later login see of it. Shared by the core and the window tests.

#include "AccountServer.h"

#include "account/LoginReqAnswer.h"
#include "account/PasswordChange.h"
#include "account/PendingDataKeyChange.h"
#include "account/SVServer.h"
#include "crypto/AttributeCipher.h"
#include "diskimage/DmgStorageManager.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/EncryptedTransformers.h"
#include "model/HashDeposit.h"
#include "model/Person.h"
#include "model/RichText.h"
#include "model/Settings.h"
#include "model/SoftwareDataDeposit.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "model/ValueTransformers.h"
#include "shell/AppState.h"
#include "shell/LogManager.h"
#include "shell/Shell.h"
#include "store/Context.h"
#include "store/ManagedObject.h"
#include "store/ModelDescription.h"

#include "TempHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The settings replaced here are static and outlive a test, so whatever SetUp or a test swaps has
// to be put back in TearDown.
class PasswordChangeFixture : public AccountServerTest
{
protected:
    void SetUp() override
    {
        AccountServerTest::SetUp();
        registerValueTransformers();
        Shell::setToolFolder(QStringLiteral(SORVALIN_BIN_DIR));
        // Read before the next line replaces it; TearDown has no other source for the earlier
        // root.
        previousVolumesRoot = DmgStorageManager::volumesRoot();
        ASSERT_TRUE(DmgStorageManager::setVolumesRoot(volumes.path()));
        // The lambda looks at the therapist each time it is called, so the answer follows logins
        // made after SetUp. Without a therapist it gives no folder instead of calling
        // saveFolder().
        DmgStorageManager::setSaveFolderProvider([]() -> std::optional<QString> {
            if (!TherapistManager::currentTherapist)
                return std::nullopt;
            return Therapist::saveFolder();
        });
        // Fewer rounds than the 210000 that TearDown sets, which keeps writing and opening a
        // record quick.
        PendingDataKeyChange::iterations = 1000;
        // A copy: tests overwrite single operations, such as changeKey, through the returned
        // reference.
        savedOperations = PasswordChange::imageOperations();
    }
    void TearDown() override
    {
        PasswordChange::imageOperations() = savedOperations;
        PendingDataKeyChange::iterations = 210000;
        DmgStorageManager::setSaveFolderProvider({});
        DmgStorageManager::setVolumesRoot(previousVolumesRoot);
        Shell::setToolFolder(QString());
        AccountServerTest::TearDown();
    }

    // Turns the callback request into a plain call: it waits for the callback and returns the
    // text. The callback's second argument is ignored; if nothing arrives the test is marked
    // failed and the text is empty.
    static QString post(const QString &path, const SVServer::Parameters &parameters)
    {
        QString text;
        bool arrived = false;
        SVServer::PostRequest(SVServer::BaseAddress() + path, parameters,
                              [&](const QString &answer, const std::optional<QString> &) {
                                  text = answer;
                                  arrived = true;
                              });
        EXPECT_TRUE(waitUntil([&] { return arrived; }));
        return text;
    }

    // The data key an online login with these credentials gives; none when refused.
    static std::optional<QString> onlineKey(const QString &user, const QString &password)
    {
        const auto answer = LoginReqAnswer::CreateFromServerResponse(
            post(QStringLiteral("softwarePhpScripts/loginReqv2.php"),
                 {{QStringLiteral("user"), user}, {QStringLiteral("password"), password},
                  {QStringLiteral("version"), QStringLiteral("mac")}}));
        if (!answer || !answer->success)
            return std::nullopt;
        return answer->DeriveDataKey(password);
    }

    // What an online login leaves: the login state, the deposit, the last
    // user name and the therapist. Returns the data key.
    QString loginOnline(const QString &user, const QString &password)
    {
        const auto answer = LoginReqAnswer::CreateFromServerResponse(
            post(QStringLiteral("softwarePhpScripts/loginReqv2.php"),
                 {{QStringLiteral("user"), user}, {QStringLiteral("password"), password},
                  {QStringLiteral("version"), QStringLiteral("mac")}}));
        EXPECT_TRUE(answer && answer->success);
        // ASSERT macros need a void function, so this one leaves by hand before the missing answer
        // is read.
        if (!answer)
            return {};
        const QString key = answer->DeriveDataKey(password).value_or(QString());
        AppState::loginUserName = user;
        AppState::loginPassword = password;
        AppState::dataKey = key;
        HashDeposit *deposit = HashDeposit::getOrCreate();
        deposit->setLoginReqAnswer(answer->jsonString);
        // Hashed with the salt of this same answer, so answer and hash in the deposit belong
        // together; a carried-out change clears both.
        deposit->setPasswordHash(LoginReqAnswer::PasswordHash(*answer->passwordSalt, password));
        deposit->setUserName(user);
        SoftwareDataDeposit::shared()->setLastUsername(user);
        // save() gives something true on failure, hence the EXPECT_FALSE.
        EXPECT_FALSE(CoreDataManager::shared().contextGeneralData()->save());
        TherapistManager::currentTherapist = Therapist::loadOrCreate();
        return key;
    }

    // A small practice: a named practitioner, two clients, and documents in
    // the image. Saved; nothing stays attached.
    void fillPractice()
    {
        // Needs loginOnline first, which sets the therapist.
        Therapist *therapist = TherapistManager::currentTherapist;
        ASSERT_TRUE(therapist);
        therapist->setName(QStringLiteral("Mag. Dora Lindqvist"));
        therapist->setBankData(QStringLiteral("IBAN AT12 3456 7890 1234 5678"));
        for (const char *name : {"Klara", "Jürgen"}) {
            Client *client = Client::create();
            client->person()->setFirstName(QString::fromUtf8(name));
            client->person()->setLastName(QStringLiteral("Zahler"));
            // Converted from UTF-8 before cutting, so left(2) counts characters, not bytes:
            // "Klara" gives "KlZ" and "Jürgen" gives "JüZ".
            client->person()->setCodeName(QString::fromUtf8(name).left(2) + QStringLiteral("Z"));
            therapist->addClient(client);
        }
        therapist->settings()->setProp_emailText(QStringLiteral("Mit freundlichen Grüßen"));
        ASSERT_FALSE(CoreDataManager::shared().contextUserData()->save());

        const StorageImage image = therapist->storageImage();
        ASSERT_TRUE(image.fileExists());
        ASSERT_TRUE(DmgStorageManager::attach(image));
        const QString mount = image.mountUrl.toLocalFile();
        writeFile(mount + QStringLiteral("/Clients/SV_1/Erstgespräch.txt"), "Notizen zum Erstgespräch");
        writeFile(mount + QStringLiteral("/Rechnungen/Rechnung 1.pdf"), "%PDF-1.4 Rechnung");
        DmgStorageManager::detach(image);
        // A mount left behind would be counted by imageFiles, which expects exactly one folder
        // under the volumes root.
        ASSERT_FALSE(QFileInfo::exists(mount));
    }

    // Creates missing parent folders and replaces existing content whole; a test also uses it to
    // put a complete image back. A failed ASSERT leaves only this helper, not the calling test.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Forgets everything in memory, as a new start of the program would.
    static void restart()
    {
        CoreDataManager::resetForTests();
        AppState::resetForTests();
    }

    // Every encrypted value of the store read under `key` on a fresh start,
    // as "entity#row.attribute=value" (or "=UNREADABLE").
    static QStringList decryptedValues(const QString &key)
    {
        // Dropped first so that no object read under an earlier key is reused; the key is set
        // before the context is asked for.
        CoreDataManager::resetForTests();
        AppState::dataKey = key;
        QStringList out;
        store::Context *context = CoreDataManager::shared().contextUserData();
        for (const auto &entity : context->model().entities()) {
            QStringList encrypted;
            for (const auto &attribute : entity->attributes) {
                if (EncryptedTransformerNames::isEncrypted(attribute.transformerName))
                    encrypted << attribute.name;
            }
            if (encrypted.isEmpty())
                continue;
            const auto objects = context->fetch(entity->name);
            EXPECT_TRUE(bool(objects));
            if (!objects)
                continue;
            for (store::ManagedObject *object : *objects) {
                for (const QString &name : std::as_const(encrypted)) {
                    const QVariant value = object->value(name);
                    QString text;
                    // Asked before the value is looked at, so an undecodable value is listed and
                    // cannot pass as an empty one.
                    if (object->hasUndecodableValue(name))
                        text = QStringLiteral("UNREADABLE");
                    else if (value.metaType() == QMetaType::fromType<RichText>())
                        text = value.value<RichText>().string();
                    else if (value.isNull())
                        continue;
                    else
                        text = value.toString();
                    // The last arg() takes name and text together, so a "%1" inside the text stays
                    // as it is and is not filled in.
                    out << QStringLiteral("%1#%2.%3=%4").arg(entity->name).arg(object->primaryKey()).arg(name, text);
                }
            }
        }
        // Snapshots compare lists in order, so the order of fetching must not matter.
        out.sort();
        CoreDataManager::resetForTests();
        // No key remains set afterwards; a test that goes on working with the store has to set one
        // again.
        AppState::dataKey.reset();
        return out;
    }

    // The files inside an image opened with `key` ("path=sha256"); none when
    // it does not open.
    QStringList imageFiles(const QString &imagePath, const QString &key)
    {
        // A refused key gives this one marker entry, while an empty list means the image opened
        // and holds no files.
        if (!DmgStorageManager::attach(QUrl::fromLocalFile(imagePath), key))
            return {QStringLiteral("DOES NOT OPEN")};
        QStringList out;
        // The mount's name is not known from path and key, so it is read from the volumes root.
        // Nothing else may be attached there.
        const QStringList mounts = QDir(volumes.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        EXPECT_EQ(mounts.size(), 1);
        const QString mount = volumes.path() + QLatin1Char('/') + mounts.value(0);
        QDirIterator it(mount, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            QFile f(file);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            // Relative to the mount, so the same documents compare equal wherever the image is
            // mounted.
            out << QDir(mount).relativeFilePath(file) + QLatin1Char('=')
                    + QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
        }
        DmgStorageManager::detach(mounts.value(0));
        out.sort();
        return out;
    }

    // What the data read like under a key: the store's values and the
    // document image's files.
    struct Snapshot
    {
        QStringList values;
        QStringList files;
        bool operator==(const Snapshot &) const = default;
    };
    Snapshot snapshot(const QString &key)
    {
        // decryptedValues resets the store and clears the data key, so unsaved changes are lost
        // and imageFiles gets the key passed in.
        return Snapshot{decryptedValues(key), imageFiles(documentImage(), key)};
    }

    QString saveFolder() const { return home.path() + QStringLiteral("/.Sorvalin"); }
    // Stays at the fixture's first home; a test that moves HOME uses it to check that the old
    // image is untouched.
    QString documentImage() const { return saveFolder() + QStringLiteral("/SV_Files.sparseimage"); }

    // Asks for the mailed code; the stand-in answers "1" and keeps the code.
    void requestCode(const QString &user, const QString &password)
    {
        EXPECT_EQ(post(QStringLiteral("changePassReq.php"),
                       {{QStringLiteral("user"), user}, {QStringLiteral("password"), password}}),
                  QStringLiteral("1"));
    }
    // Changes nothing locally. The raw answer goes to CarryOut; dropping it plays a program that
    // stopped right after sending. Prepare belongs before this call, as it writes the record a
    // later login finishes from.
    QString sendChange(const QString &user, const QString &oldPassword, const QString &newPassword,
                       const QString &code)
    {
        return post(QStringLiteral("changePass.php"),
                    {{QStringLiteral("user"), user},
                     {QStringLiteral("password"), oldPassword},
                     {QStringLiteral("passwordNew"), newPassword},
                     {QStringLiteral("key"), code}});
    }

    // Stands in as the volumes root; being a member, it is removed only after TearDown has
    // restored the earlier root.
    QTemporaryDir volumes;
    QString previousVolumesRoot;
    PasswordChange::ImageOperations savedOperations;
};
