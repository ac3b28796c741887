/*
 * Drives DmgStorageManager against a shell script that takes the place of hdiutil, so that no disk
 * image is made. Environment variables tell the script how to answer; it appends its arguments to
 * a log file, and the tests compare that log with the command lines they expect. The fixture hands
 * the manager a temporary save folder and a notifier that collects messages, and it sets the data
 * password in AppState. Tool folder, environment, AppState, callbacks and error log belong to the
 * whole process, so set-up and tear-down must reset them around a test. The last test works on
 * StorageImage alone and needs no fixture.
 */
#include "diskimage/DiskImage.h"
#include "diskimage/DmgStorageManager.h"
#include "shell/AppState.h"
#include "shell/LogManager.h"
#include "shell/Shell.h"

#include "TempHome.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QScopeGuard>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Stands in for the tool: records each command line (and the standard input
// as hex when a password is expected) and answers as the test says.
const char *const kFakeTool = R"SH(#!/bin/sh
line="CALL"
for a in "$@"; do line="$line [$a]"; done
case " $* " in *" -stdinpass "*|*" -oldstdinpass "*) line="$line STDIN:$(od -An -tx1 | tr -d ' \n')";; esac
echo "$line" >> "$FAKE_HDIUTIL_LOG"
echo "$SORVALIN_VOLUMES_ROOT" > "$FAKE_HDIUTIL_LOG.root"
if [ -n "$FAKE_HDIUTIL_STDERR" ]; then printf '%s' "$FAKE_HDIUTIL_STDERR" >&2; exit 1; fi
if [ -n "$FAKE_HDIUTIL_STATUS" ]; then exit "$FAKE_HDIUTIL_STATUS"; fi
if [ "$1" = attach ] && [ -n "$FAKE_HDIUTIL_MOUNT" ]; then
  mkdir -p "$FAKE_HDIUTIL_MOUNT"
  : > "$(dirname "$FAKE_HDIUTIL_MOUNT")/.$(basename "$FAKE_HDIUTIL_MOUNT").svmount"
fi
if [ "$1" = detach ]; then rm -rf "$2"; fi
if [ "$1" = isencrypted ]; then printf '%s' "$FAKE_HDIUTIL_OUTPUT"; fi
exit 0
)SH";

// The variables that steer the script. It records the call first, then looks at the error text,
// then at the status; either one ends the call before a mount folder is made or removed. A test
// that wants a bare status must therefore clear FAKE_HDIUTIL_STDERR first.
const char *const kFakeVariables[] = {"FAKE_HDIUTIL_LOG", "FAKE_HDIUTIL_STDERR", "FAKE_HDIUTIL_STATUS",
                                      "FAKE_HDIUTIL_MOUNT", "FAKE_HDIUTIL_OUTPUT"};

// Gives the same form as the script's od output with blanks and line ends stripped: lower case, no
// separators. "geheim" becomes 67656865696d. Because the password is logged as hex, a NUL or a
// line end in it cannot break a log line.
QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// Counts a marker in the log text, so the result is a number of entries as long as an entry
// carries the marker once. SetUp empties the log, which lets tests compare with exact numbers.
int errorCount()
{
    return LogManager::errorLog().count(QStringLiteral("ERROR at"));
}

// Gives a test its own home, save folder, tool script and call log. The helpers build the image
// descriptor afresh on each use, so they follow a data key that a test has changed.
class DmgStorageManagerTest : public ::testing::Test
{
protected:
    // Must stay the first member: the paths below are initialised from it, and members are
    // initialised in the order of their declaration.
    TempHome home;
    QString tools = home.path() + QStringLiteral("/tools");
    QString log = home.path() + QStringLiteral("/hdiutil.log");
    // The space in the name makes path and URL differ: "Praxis Daten" on disk, "Praxis%20Daten" in
    // an encoded file URL. Expected command lines show which of the two the tool was given.
    QString save = home.path() + QStringLiteral("/Praxis Daten");
    // Messages to the user in the order they came, header and body joined by a vertical bar.
    QStringList notifications;

    void SetUp() override
    {
        QDir().mkpath(tools);
        QDir().mkpath(save);
        QFile tool(tools + QStringLiteral("/hdiutil"));
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // the script.
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        tool.write(kFakeTool);
        // Closing writes out the buffered text and gives up the write handle. Linux refuses to
        // execute a file that is still open for writing.
        tool.close();
        tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        for (const char *name : kFakeVariables)
            qunsetenv(name);
        // Comes after the loop, which clears this variable along with the others.
        qputenv("FAKE_HDIUTIL_LOG", log.toUtf8());
        Shell::setToolFolder(tools);
        AppState::resetForTests();
        // Set after the reset, so that a test starts with a known password. Tests of the missing
        // password overwrite it.
        AppState::dataKey = QStringLiteral("geheim");
        // This callback and the notifier keep a pointer to the fixture, so TearDown has to take
        // both back before the fixture is destroyed.
        DmgStorageManager::setSaveFolderProvider([this] { return std::optional<QString>(save); });
        DmgStorageManager::setNotifier(
            [this](const QString &header, const QString &body) { notifications << header + QLatin1Char('|') + body; });
        // Last step, so that nothing logged during set-up enters a test's error count.
        LogManager::clearForTests();
    }

    // Takes back what outlives the fixture: the environment, the tool folder and the two callbacks
    // that point into this object.
    void TearDown() override
    {
        for (const char *name : kFakeVariables)
            qunsetenv(name);
        Shell::setToolFolder(QString());
        DmgStorageManager::setSaveFolderProvider(nullptr);
        DmgStorageManager::setNotifier(nullptr);
        AppState::resetForTests();
    }

    // One entry per call of the script, in call order. A log file that does not exist means that
    // the tool was not called and gives an empty list; the empty part after the last line end is
    // dropped.
    QStringList calls() const
    {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QString root() const { return DmgStorageManager::volumesRoot(); }
    StorageImage documentImage() const { return StorageImage::documentImage(save, AppState::dataKey); }
    // The tool is given the percent-encoded URL and not the path, so expected lines are built from
    // this.
    QString imageUrl() const { return QString::fromUtf8(documentImage().fileUrl.toEncoded()); }
    // Opening for writing creates the file. It can stay empty because the script does not read the
    // image it is named.
    void touchImage() const
    {
        QFile f(save + QStringLiteral("/SV_Files.sparseimage"));
        f.open(QIODevice::WriteOnly);
    }
    // Only prepares the answer: the next successful attach makes this folder and, beside it, an
    // empty marker file. For .../Volumes/SV_Files the marker is .../Volumes/.SV_Files.svmount.
    // Without this setting an attach ends with status 0 and leaves no folder. The setting holds
    // for later attaches too.
    void attachSucceedsInto(const QString &mount) { qputenv("FAKE_HDIUTIL_MOUNT", mount.toUtf8()); }
};

TEST_F(DmgStorageManagerTest, CreateRunsTheCommandLineOfEachKind)
{
    DmgStorageManager::create(documentImage());
    const StorageImage plainDmg(QStringLiteral("Sicherung"), QStringLiteral("dmg"), std::nullopt,
                                QUrl::fromLocalFile(save + QStringLiteral("/Sicherung.dmg")), QUrl());
    DmgStorageManager::create(plainDmg);
    // Only the kind changes here; the file URL still ends in .dmg. The expected third line has no
    // -type argument, so the type follows exten and not the file name.
    StorageImage otherKind = plainDmg;
    otherKind.exten = QStringLiteral("iso");
    DmgStorageManager::create(otherKind);
    const QString dmgUrl = QString::fromUtf8(plainDmg.fileUrl.toEncoded());
    EXPECT_TRUE(imageUrl().startsWith(QLatin1String("file:///")));
    EXPECT_TRUE(imageUrl().contains(QLatin1String("Praxis%20Daten")));
    // The password is missing from the arguments and arrives on standard input, with no line end
    // after it: the hex ends with the last letter. The image without a password gets neither
    // -encryption nor -stdinpass.
    EXPECT_EQ(calls(), QStringList({
                           QStringLiteral("CALL [create] [-fs] [APFS] [-volname] [SV_Files] [-type] [SPARSE] "
                                          "[-encryption] [AES-256] [-stdinpass] [%1] STDIN:%2")
                               .arg(imageUrl(), hex("geheim")),
                           QStringLiteral("CALL [create] [-fs] [APFS] [-volname] [Sicherung] [-type] [UDIF] [%1]").arg(dmgUrl),
                           QStringLiteral("CALL [create] [-fs] [APFS] [-volname] [Sicherung] [%1]").arg(dmgUrl),
                       }));
    // The script writes the volumes root from its environment into this file and overwrites it on
    // each call, so this is what the last create passed on. The trim removes the line end that
    // echo adds.
    QFile rootFile(log + QStringLiteral(".root"));
    ASSERT_TRUE(rootFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(rootFile.readAll()).trimmed(), root());
}

TEST_F(DmgStorageManagerTest, TheDocumentImageIsNeverCreatedWithoutADataPassword)
{
    AppState::dataKey.reset();
    // The descriptor is returned even without a key, but its password is unset.
    const auto image = DmgStorageManager::documentImage();
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->password);
    // The optional now holds a value, but an empty one. An empty password has to count as missing,
    // just like the reset above.
    AppState::dataKey = QString();
    DmgStorageManager::documentImage();
    DmgStorageManager::createSparseImage(save + QStringLiteral("/SV_AB1"), QStringLiteral("SV_AB1"));
    EXPECT_TRUE(calls().isEmpty());
    // Three calls ran without a usable key, and the log holds three errors in all.
    EXPECT_EQ(errorCount(), 3);
}

TEST_F(DmgStorageManagerTest, CreateSparseImageOverwritesWithTheDataPassword)
{
    DmgStorageManager::createSparseImage(save + QStringLiteral("/SV_AB1"), QStringLiteral("SV_AB1"));
    // Unlike create, this passes a plain path: the space in the folder name is not encoded, and no
    // extension is added to SV_AB1. The -ov argument makes the tool replace a file that is already
    // there.
    EXPECT_EQ(calls(), QStringList(QStringLiteral("CALL [create] [-encryption] [AES-256] [-type] [SPARSE] [-ov] "
                                                  "[-volname] [SV_AB1] [-fs] [APFS] [-stdinpass] [%1/SV_AB1] STDIN:%2")
                                       .arg(save, hex("geheim"))));
}

TEST_F(DmgStorageManagerTest, AttachSkipsAMountedImageAndReportsFailures)
{
    const StorageImage image = documentImage();
    attachSucceedsInto(image.mountUrl.toLocalFile());
    EXPECT_TRUE(DmgStorageManager::attach(image));
    // The first attach left the mount folder, so this one succeeds without the tool. The log
    // compared below holds a single line.
    EXPECT_TRUE(DmgStorageManager::attach(image));
    EXPECT_EQ(calls(), QStringList(QStringLiteral("CALL [attach] [-readwrite] [-stdinpass] [%1] STDIN:%2")
                                       .arg(imageUrl(), hex("geheim"))));

    // The script's detach removes the mount folder; otherwise the next attach would find it and
    // succeed without reaching the tool.
    DmgStorageManager::detach(image);
    qputenv("FAKE_HDIUTIL_STDERR", "hdiutil: attach failed - Falsches Passwort");
    EXPECT_FALSE(DmgStorageManager::attach(image));
    // The user sees only what follows "failed - " in the tool's answer, with a full stop added;
    // the tool's name and verb are left out.
    EXPECT_EQ(notifications,
              QStringList(QStringLiteral("Fehler beim öffnen des Ordners|Falsches Passwort.")));
    EXPECT_TRUE(LogManager::errorLog().contains(QLatin1String("attach(image:)")));
    EXPECT_FALSE(QFileInfo::exists(image.mountUrl.toLocalFile()));

    // The script looks at the error text before the status, so the text has to go for the status
    // to be reported. A failure without text leads to the general message with the code in it,
    // here 3.
    qunsetenv("FAKE_HDIUTIL_STDERR");
    qputenv("FAKE_HDIUTIL_STATUS", "3");
    // Works on a copy, so that the password can be dropped. The last call then has no -stdinpass
    // and no standard input.
    StorageImage plain = image;
    plain.password.reset();
    EXPECT_FALSE(DmgStorageManager::attach(plain));
    EXPECT_EQ(notifications.last(), QStringLiteral("Fehler beim öffnen des Ordners|Das verschlüsselte Image ließ sich "
                                                   "nicht einbinden (Fehlercode 3). Bitte versuchen Sie es erneut."));
    EXPECT_EQ(calls().last(), QStringLiteral("CALL [attach] [-readwrite] [%1]").arg(imageUrl()));
}

TEST_F(DmgStorageManagerTest, AttachWithoutAMountFolderAfterwardsIsAFailure)
{
    // The script ends with status 0 but makes no folder, since no mount was set. Success depends
    // on the folder being there, not on the status alone, and the user is told once.
    EXPECT_FALSE(DmgStorageManager::attach(documentImage()));
    EXPECT_EQ(notifications.size(), 1);
}

TEST_F(DmgStorageManagerTest, NamedAttachesBuildTheirImageNames)
{
    const QString folderUrl = QString::fromUtf8(QUrl::fromLocalFile(save).toEncoded());
    // The first three results are not compared, because no mount folder appears for them; what
    // counts is the image name in the log. SV_AB1 gets .dmg, SV_AB2.dmg does not get it twice, and
    // SV_AB3 gets .sparseimage.
    DmgStorageManager::attachDMGPW(QStringLiteral("SV_AB1"));
    DmgStorageManager::attachDMGPW(QStringLiteral("SV_AB2.dmg"));
    DmgStorageManager::attachPW(QStringLiteral("SV_AB3"));
    // A folder of that name below the volumes root is enough for attachPW to report success
    // without a call.
    QDir().mkpath(root() + QStringLiteral("/SV_AB4"));
    EXPECT_TRUE(DmgStorageManager::attachPW(QStringLiteral("SV_AB4")));
    // A name that leads out of the save folder is refused before the tool runs. Five attaches
    // therefore leave three log lines.
    EXPECT_FALSE(DmgStorageManager::attachPW(QStringLiteral("../SV_AB5")));
    const QString line = QStringLiteral("CALL [attach] [-readwrite] [-stdinpass] [%1/%2] STDIN:") + hex("geheim");
    EXPECT_EQ(calls(), QStringList({line.arg(folderUrl, QStringLiteral("SV_AB1.dmg")),
                                    line.arg(folderUrl, QStringLiteral("SV_AB2.dmg")),
                                    line.arg(folderUrl, QStringLiteral("SV_AB3.sparseimage"))}));
}

TEST_F(DmgStorageManagerTest, AttachByUrlTestsTheFileNameWithItsExtension)
{
    // This folder bears the image's name without its extension. The overloads that take a URL look
    // for SV_Files.sparseimage instead, so they do not take it for the mounted image and call the
    // tool all three times.
    QDir().mkpath(root() + QStringLiteral("/SV_Files"));
    const QUrl url = documentImage().fileUrl;
    EXPECT_TRUE(DmgStorageManager::attach(url));
    EXPECT_TRUE(DmgStorageManager::attach(url, QStringLiteral("pw")));
    qputenv("FAKE_HDIUTIL_STDERR", "kaputt");
    EXPECT_FALSE(DmgStorageManager::attach(url, QStringLiteral("pw")));
    EXPECT_EQ(calls(), QStringList({QStringLiteral("CALL [attach] [-readwrite] [%1]").arg(imageUrl()),
                                    QStringLiteral("CALL [attach] [-readwrite] [-stdinpass] [%1] STDIN:%2")
                                        .arg(imageUrl(), hex("pw")),
                                    QStringLiteral("CALL [attach] [-readwrite] [-stdinpass] [%1] STDIN:%2")
                                        .arg(imageUrl(), hex("pw"))}));
    // The failure above came back as false only; unlike an attach by descriptor, this way sends no
    // message to the user.
    EXPECT_TRUE(notifications.isEmpty());
}

TEST_F(DmgStorageManagerTest, DetachAllTouchesOnlyUpperCaseSvVolumes)
{
    // Nothing has been mounted yet, and the call must cope with that without reaching the tool.
    DmgStorageManager::detachAllMountedDevices();
    EXPECT_TRUE(calls().isEmpty());
    for (const char *name : {"SV_Files", "SV_AB1", "sv_klein", "Sorvalin_Backup_01-02-2026"})
        QDir().mkpath(root() + QLatin1Char('/') + QLatin1String(name));
    DmgStorageManager::detachAllMountedDevices();
    QStringList got = calls();
    // Sorted because the order in which a directory is read is not part of what is tested. SV_AB1
    // then comes before SV_Files.
    got.sort();
    EXPECT_EQ(got, QStringList({QStringLiteral("CALL [detach] [%1/SV_AB1] [-force]").arg(root()),
                                QStringLiteral("CALL [detach] [%1/SV_Files] [-force]").arg(root())}));
    EXPECT_TRUE(QFileInfo::exists(root() + QStringLiteral("/sv_klein")));
}

TEST_F(DmgStorageManagerTest, IsEncryptedReadsTheAnswerAndDetachesTheFolderNamedLikeTheImageFolder)
{
    // The image lies in the save folder, whose last path part is "Praxis Daten". A volume folder
    // of that same name is what isEncrypted detaches before it asks the tool, as the first log
    // line shows.
    QDir().mkpath(root() + QStringLiteral("/Praxis Daten"));
    const QUrl url = documentImage().fileUrl;
    // The answer holds a second line, so the state has to be found within a longer text.
    qputenv("FAKE_HDIUTIL_OUTPUT", "encrypted: YES\nblocksize: 512");
    EXPECT_TRUE(DmgStorageManager::isEncrypted(url));
    qputenv("FAKE_HDIUTIL_OUTPUT", "encrypted: NO");
    EXPECT_FALSE(DmgStorageManager::isEncrypted(url));
    // An answer that says neither YES nor NO counts as not encrypted and leaves an entry in the
    // error log.
    qputenv("FAKE_HDIUTIL_OUTPUT", "???");
    EXPECT_FALSE(DmgStorageManager::isEncrypted(url));
    EXPECT_TRUE(LogManager::errorLog().contains(QLatin1String("Encryption state of dmg could not be read")));
    EXPECT_EQ(calls().first(), QStringLiteral("CALL [detach] [%1/Praxis Daten] [-force]").arg(root()));
    EXPECT_EQ(calls().last(), QStringLiteral("CALL [isencrypted] [%1]").arg(imageUrl()));
}

TEST_F(DmgStorageManagerTest, CompactAndChpassCommandLines)
{
    StorageImage image = documentImage();
    DmgStorageManager::compact(image);
    image.password.reset();
    DmgStorageManager::compact(image);
    // The script prints nothing and ends with 0, and chpass gives back an optional that holds an
    // empty text. An unset optional would not be equal to it.
    EXPECT_EQ(DmgStorageManager::chpass(image, QStringLiteral("neu")), std::optional<QString>(QString()));
    // With a password compact makes two calls, resize and then compact; without one it stops at
    // resize. For chpass both passwords go in one input, each closed by a NUL: an empty old one
    // and "neu" give 006e657500. The explicit length of 5 is needed because the literal starts
    // with a NUL.
    EXPECT_EQ(calls(), QStringList({
                           QStringLiteral("CALL [resize] [-sectors] [min] [-stdinpass] [%1] STDIN:%2")
                               .arg(imageUrl(), hex("geheim")),
                           QStringLiteral("CALL [compact] [-stdinpass] [%1] STDIN:%2").arg(imageUrl(), hex("geheim")),
                           QStringLiteral("CALL [resize] [-sectors] [min] [%1]").arg(imageUrl()),
                           QStringLiteral("CALL [chpass] [-oldstdinpass] [-newstdinpass] [%1] STDIN:%2")
                               .arg(imageUrl(), hex(QByteArray("\0neu\0", 5))),
                       }));
}

TEST_F(DmgStorageManagerTest, ChangePassRekeysACopyAndKeepsTheDescriptorOnFailure)
{
    touchImage();
    StorageImage image = documentImage();
    const QUrl original = image.fileUrl;
    const QUrl target = QUrl::fromLocalFile(home.path() + QStringLiteral("/Kopie.sparseimage"));
    EXPECT_TRUE(DmgStorageManager::ChangePass(image, QString(), target));
    // On success the caller's descriptor points to the new file, and the tool was given the copy,
    // not the original.
    EXPECT_EQ(image.fileUrl, target);
    EXPECT_TRUE(calls().last().contains(QString::fromUtf8(target.toEncoded())));

    // Tries again while the copy from the first run is still there. The attempt fails without a
    // second tool call and leaves the descriptor as it was.
    image.fileUrl = original;
    EXPECT_FALSE(DmgStorageManager::ChangePass(image, QString(), target));
    EXPECT_EQ(image.fileUrl, original);
    EXPECT_EQ(calls().size(), 1);

    // With the old copy out of the way, the attempt gets as far as the tool, whose error must then
    // reach the log.
    QFile::remove(target.toLocalFile());
    qputenv("FAKE_HDIUTIL_STDERR", "chpass failed");
    EXPECT_FALSE(DmgStorageManager::ChangePass(image, QString(), target));
    EXPECT_TRUE(LogManager::errorLog().contains(QLatin1String("chpass failed")));
}

TEST_F(DmgStorageManagerTest, CopyDocumentCreatesMissingClientFoldersAndDetaches)
{
    touchImage();
    const StorageImage image = documentImage();
    const QString mount = image.mountUrl.toLocalFile();
    attachSucceedsInto(mount);
    const QString source = home.path() + QStringLiteral("/aufnahme.m4a");
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("audio");
    f.close();
    const QString target = mount + QStringLiteral("/AB123456/SessionRecordings/aufnahme.m4a");
    // Sends the first copy's calls to another file, so that calls() later shows the second copy
    // alone.
    qputenv("FAKE_HDIUTIL_LOG", (log + QStringLiteral(".keep")).toUtf8());
    // With the third argument true the image stays attached: the copied file can be read right
    // below, and the second copy has no attach in its log. With false the copy ends with a detach.
    // Both targets lie in folders that do not exist yet.
    EXPECT_TRUE(DmgStorageManager::copyDocumentToSVFiles(QUrl::fromLocalFile(source), QUrl::fromLocalFile(target),
                                                         true, false));
    QFile copied(target);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), "audio");
    qputenv("FAKE_HDIUTIL_LOG", log.toUtf8());
    EXPECT_TRUE(DmgStorageManager::copyDocumentToSVFiles(
        QUrl::fromLocalFile(source), QUrl::fromLocalFile(mount + QStringLiteral("/AB123456/VoiceProtocolls/x.m4a")),
        false, false));
    EXPECT_EQ(calls(), QStringList(QStringLiteral("CALL [detach] [%1] [-force]").arg(mount)));
    EXPECT_EQ(errorCount(), 0);
}

TEST_F(DmgStorageManagerTest, CopyDocumentTriesTwiceAndLogsOnce)
{
    touchImage();
    const QString mount = documentImage().mountUrl.toLocalFile();
    attachSucceedsInto(mount);
    // The source was not created, so the attach works and the copy itself fails. The one failed
    // request leaves one log entry. The third argument is false, which after a successful copy
    // would have led to a detach.
    EXPECT_FALSE(DmgStorageManager::copyDocumentToSVFiles(
        QUrl::fromLocalFile(home.path() + QStringLiteral("/fehlt.pdf")),
        QUrl::fromLocalFile(mount + QStringLiteral("/Clients/SV_AB1/fehlt.pdf")), false, false));
    EXPECT_EQ(errorCount(), 1);
    EXPECT_TRUE(LogManager::errorLog().contains(QLatin1String("copyDocumentToSVFiles(sourcePath:targetPath:_:_:)")));
    // The image stays attached after a failure.
    EXPECT_TRUE(QFileInfo::exists(mount));
}

// A document the user picked is gone when it is copied in. The log tells the
// failed copy and why, as Qt's English and the program's German texts say
// it, and nothing of the client's folder or document.
TEST_F(DmgStorageManagerTest, ADocumentGoneBeforeItsCopyIsLoggedWithoutItsName)
{
    touchImage();
    const QString mount = documentImage().mountUrl.toLocalFile();
    attachSucceedsInto(mount);
    const QString picked = home.path() + QStringLiteral("/Therapie Anna Wacholder/Befund Anna Wacholder.pdf");
    // Makes the folder but not the file, so that the copy fails on the missing document itself.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(picked).path()));
    // The same failing copy runs twice, first with Qt's own English texts and then with the German
    // translation installed.
    const auto copy = [&] {
        EXPECT_FALSE(DmgStorageManager::copyDocumentToSVFiles(
            QUrl::fromLocalFile(picked), QUrl::fromLocalFile(mount + QStringLiteral("/Clients/SV_AB1/Befund Anna Wacholder.pdf")),
            false, false));
    };
    copy();
    QTranslator german;
    ASSERT_TRUE(german.load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    QCoreApplication::installTranslator(&german);
    copy();
    // Has to be asked while the translator is installed; afterwards the call would return the
    // English source text.
    const QString missingGerman = QCoreApplication::translate("QIODevice", "No such file or directory");
    QCoreApplication::removeTranslator(&german);

    // Hides the fixture's log, which is a path; here it is the text of the error log.
    const QString log = LogManager::errorLog();
    const QString missing = QString::fromLocal8Bit(std::strerror(ENOENT));
    EXPECT_EQ(errorCount(), 2);
    // The path shrinks to /…/….pdf, so the extension is what is left of folder and file name. The
    // reason must follow directly and end the line.
    EXPECT_TRUE(log.contains(QStringLiteral("copyDocumentToSVFiles(sourcePath:targetPath:_:_:) -> Cannot open /…/….pdf for "
                                            "input: ")
                             + missing + QLatin1Char('\n')))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("copyDocumentToSVFiles(sourcePath:targetPath:_:_:) -> /…/….pdf kann nicht zum "
                                            "Lesen geöffnet werden: ")
                             + missingGerman + QLatin1Char('\n')))
        << log.toStdString();
    for (const char *part : {"Anna", "Wacholder", "Befund", "Therapie"})
        EXPECT_FALSE(log.contains(QLatin1String(part))) << part << "\n" << log.toStdString();
}

TEST_F(DmgStorageManagerTest, NothingLandsOnPlainDiskWhenTheAttachFails)
{
    touchImage();
    const StorageImage image = documentImage();
    const QString mount = image.mountUrl.toLocalFile();
    qputenv("FAKE_HDIUTIL_STDERR", "Falsches Passwort");
    const QString source = home.path() + QStringLiteral("/brief.pdf");
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The source exists, so its absence cannot be what makes the copy fail.
    f.close();
    EXPECT_FALSE(DmgStorageManager::copyDocumentToSVFiles(
        QUrl::fromLocalFile(source), QUrl::fromLocalFile(mount + QStringLiteral("/Clients/SV_AB1/brief.pdf")), false,
        false));
    EXPECT_FALSE(DmgStorageManager::openClientDocumentsFolder(image, QStringLiteral("AB1")));
    // Neither call may make the mount folder itself: without an attached image it would be an
    // ordinary folder, and documents in it would lie unencrypted on the disk.
    EXPECT_FALSE(QFileInfo::exists(mount));

    // A folder at the mount path that the tool did not unpack is plain disk too.
    QDir().mkpath(mount);
    // The folder now exists, but the script has not written its .svmount marker beside it, as a
    // successful attach would. The folder alone must not be enough for client folders to be made
    // in it.
    EXPECT_FALSE(DmgStorageManager::openClientDocumentsFolder(image, QStringLiteral("AB1")));
    EXPECT_FALSE(QFileInfo::exists(mount + QStringLiteral("/Clients")));
}

TEST_F(DmgStorageManagerTest, ClientFoldersStayInsideTheImage)
{
    const StorageImage image = documentImage();
    const QString mount = image.mountUrl.toLocalFile();
    attachSucceedsInto(mount);
    // Names that are empty, point to the folder itself or above it, or hold a slash cannot stand
    // for one folder below the image. Building a path and opening one both refuse them, and the
    // empty call log shows that no attach was tried.
    for (const QString &bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../x"),
                               QStringLiteral("a/b"), QStringLiteral("/")}) {
        EXPECT_FALSE(DmgStorageManager::clientFolderPath(image, bad)) << bad.toStdString();
        EXPECT_FALSE(DmgStorageManager::clientSessionFolderPath(image, bad, QStringLiteral("SessionRecordings")));
        EXPECT_FALSE(DmgStorageManager::openClientDocumentsFolder(image, bad));
    }
    EXPECT_TRUE(calls().isEmpty());
    // The two layouts differ: documents lie in Clients/SV_ plus the id, recordings in a folder
    // named by the bare id at the top of the image.
    EXPECT_EQ(DmgStorageManager::clientFolderPath(image, QStringLiteral("AB123456")),
              std::optional<QString>(mount + QStringLiteral("/Clients/SV_AB123456")));
    EXPECT_EQ(DmgStorageManager::clientSessionFolderPath(image, QStringLiteral("AB123456"),
                                                         QStringLiteral("SessionRecordings")),
              std::optional<QString>(mount + QStringLiteral("/AB123456/SessionRecordings")));
    const auto opened = DmgStorageManager::openClientDocumentsFolder(image, QStringLiteral("AB123456"));
    ASSERT_TRUE(opened);
    EXPECT_TRUE(QFileInfo(*opened).isDir());

    QString error;
    // The path begins with the mount folder but resolves to a sibling of it below the volumes
    // root, so comparing the beginning of the text would not be enough to refuse it.
    EXPECT_FALSE(DmgStorageManager::makeFolderInsideImage(image, mount + QStringLiteral("/../Ausbruch"), error));
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/Ausbruch")));
    const QString source = home.path() + QStringLiteral("/a.txt");
    // Creates the source, so that the copy can be refused for its target and not for a missing
    // file.
    QFile(source).open(QIODevice::WriteOnly);
    EXPECT_FALSE(DmgStorageManager::copyDocumentToSVFiles(
        QUrl::fromLocalFile(source), QUrl::fromLocalFile(mount + QStringLiteral("/../a.txt")), true, false));
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/a.txt")));
}

TEST_F(DmgStorageManagerTest, FolderSizeCountsFilesBelowAFolderOnly)
{
    const QString folder = home.path() + QStringLiteral("/Ordner");
    QDir().mkpath(folder + QStringLiteral("/Unter"));
    // Subfolders alone add nothing to the size.
    EXPECT_EQ(DmgStorageManager::folderSize(QUrl::fromLocalFile(folder)), 0u);
    QFile file(folder + QStringLiteral("/Unter/.versteckt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(10000, 'x'));
    file.close();
    // A file that is hidden and one level down still counts. The check is a lower bound, so a size
    // measured in whole disk blocks passes too.
    EXPECT_GE(DmgStorageManager::folderSize(QUrl::fromLocalFile(folder)), 10000u);
    // A path that is a file, or that does not exist, gives 0 and no error.
    EXPECT_EQ(DmgStorageManager::folderSize(QUrl::fromLocalFile(file.fileName())), 0u);
    EXPECT_EQ(DmgStorageManager::folderSize(QUrl::fromLocalFile(home.path() + QStringLiteral("/fehlt"))), 0u);
}

TEST_F(DmgStorageManagerTest, DeleteAudioFileRemovesInsideTheImageAndDetaches)
{
    touchImage();
    const StorageImage image = documentImage();
    const QString mount = image.mountUrl.toLocalFile();
    attachSucceedsInto(mount);
    // Attached before the folders are made, so that they are put into a mount folder the tool has
    // created.
    ASSERT_TRUE(DmgStorageManager::attach(image));
    QDir().mkpath(mount + QStringLiteral("/AB1/SessionRecordings"));
    const QString file = mount + QStringLiteral("/AB1/SessionRecordings/a.m4a");
    QFile(file).open(QIODevice::WriteOnly);
    DmgStorageManager::deleteAudioFile(QUrl::fromLocalFile(file));
    // The script's detach removes the whole mount folder, so its absence shows that the image was
    // closed after the deletion.
    EXPECT_FALSE(QFileInfo::exists(mount));
    EXPECT_TRUE(calls().last().startsWith(QLatin1String("CALL [detach]")));
    EXPECT_EQ(errorCount(), 0);
}

// The tool names the user's folders between „ and “, here one named after a
// client and nested deeper than a dialog is wide. On every way an answer of
// the tool goes, the user learns the folder, short, and the log what kind of
// answer it was and no part of the name.
TEST_F(DmgStorageManagerTest, TheToolsAnswersNameFoldersShortToTheUserAndNeverInTheLog)
{
    touchImage();
    const StorageImage image = documentImage();
    const QString mount = image.mountUrl.toLocalFile();
    // Becomes a path of 2584 characters: 52 for the start and 2532 for the 120 nested folders.
    QString folder = QStringLiteral("Clients/SV_AB123456/Therapie Anna Wacholder geb 1984");
    for (int session = 1; session <= 120; ++session)
        folder += QStringLiteral("/Sitzung %1 Wacholder").arg(session);
    const QString tooMany = QStringLiteral("Im Ordner „%1“ des Images liegen zu viele Ordner und Dateien mit zu langen "
                                           "Namen: zusammen sind ihre Namen zu lang für das Image.")
                                .arg(folder);
    // The form for the user keeps the first two parts and the last one and puts … in place of
    // those between.
    const QString shown = QStringLiteral("„Clients/SV_AB123456/…/Sitzung 120 Wacholder“");
    // Sets the script's error in the tool's own form, "hdiutil: verb failed - text". It stays set
    // until it is replaced or cleared, so later cases can run under an earlier answer.
    const auto answer = [](const char *verb, const QString &text) {
        const QString error = QStringLiteral("hdiutil: %1 failed - %2\n").arg(QLatin1String(verb), text);
        qputenv("FAKE_HDIUTIL_STDERR", error.toUtf8());
    };
    struct Case
    {
        const char *way;
        std::function<QString()> run; // what the user is told; null for what only the log gets
    };
    // The cases build on one another and must run in this order. The second attaches the image,
    // and because the failing detach leaves the folder in place, the third and fourth still find
    // it and get the same answer. The positions in notifications also count on this order.
    const std::vector<Case> cases = {
        {"an attach over a folder left by a run that ended",
         [&] {
             answer("attach", QStringLiteral("Ressource belegt: Das Image ist noch unter „%1“ eingebunden, von einem "
                                             "beendeten Sorvalin, und kann nicht zurückgeschrieben werden: %2")
                                  .arg(mount, tooMany));
             EXPECT_FALSE(DmgStorageManager::attach(image));
             return notifications.value(0);
         }},
        {"leaving the documents",
         [&] {
             // The error of the first case has to go, or this attach would fail as well.
             qunsetenv("FAKE_HDIUTIL_STDERR");
             attachSucceedsInto(mount);
             EXPECT_TRUE(DmgStorageManager::attach(image));
             answer("detach", tooMany);
             DmgStorageManager::detach(image);
             return notifications.value(1);
         }},
        {"a backup that closes the folder first",
         [&] {
             QString refused;
             EXPECT_FALSE(DmgStorageManager::detachAllMountedDevices(nullptr, &refused));
             return refused;
         }},
        {"the backup's own image",
         [&] {
             QString error;
             // The caller gets the tool's text through the last argument. The case returns a null
             // string, since nothing is shown to the user on this way.
             EXPECT_FALSE(DmgStorageManager::detachBelow(mount, root(), error));
             EXPECT_TRUE(error.contains(QLatin1String("zu viele Ordner"))) << error.toStdString();
             return QString();
         }},
        {"a copy under a new password",
         [&] {
             answer("chpass", QStringLiteral("Das Image enthält beschädigte Dateien: „%1/Befund.pdf“").arg(folder));
             // ChangePass may alter the descriptor it is given, so it gets a copy.
             StorageImage copy = image;
             EXPECT_FALSE(DmgStorageManager::ChangePass(copy, QStringLiteral("neu"),
                                                        QUrl::fromLocalFile(home.path() + QStringLiteral("/Kopie"))));
             return QString();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.way);
        const QString told = c.run();
        if (!told.isNull()) {
            EXPECT_TRUE(told.contains(shown)) << told.toStdString();
            // The full path alone has 2584 characters, so a message that still contained it could
            // not pass.
            EXPECT_LT(told.size(), 700) << told.toStdString();
        }
        // The log grows from case to case and is searched as a whole after each one.
        const QString log = LogManager::errorLog();
        for (const char *part : {"Anna", "Wacholder", "Sitzung", "Befund"})
            EXPECT_FALSE(log.contains(QLatin1String(part))) << part << "\n" << log.toStdString();
    }
    // The program's own folders stay: the log still tells where in the image.
    const QString log = LogManager::errorLog();
    // Four cases answer with this text and the log holds it three times. Here the last folder is
    // left out as well, unlike in the message to the user, because it bears a name.
    EXPECT_EQ(log.count(QStringLiteral("Im Ordner „Clients/SV_AB123456/…“ des Images liegen zu viele Ordner und Dateien "
                                       "mit zu langen Namen")),
              3)
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Das Image ist noch unter „/…/Sorvalin/Volumes/SV_Files“ eingebunden, von einem beendeten")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("beschädigte Dateien: „Clients/SV_AB123456/…/….pdf“"))) << log.toStdString();
}

// What a detach left to remove holds a folder of another file system (a
// network drive mounted inside the plain folder, say): the clean-up leaves
// it as it is and tells it among what stays, with the word that it is
// mounted there, so that the user does not remove its files with the folder.
TEST_F(DmgStorageManagerTest, AMountInsideAPlainCopyLeftIsToldAsSuch)
{
    // Empties the output buffers before the fork copies them into the child.
    std::fflush(nullptr);
    // The child ends at once; its only use is its number, which then belongs to a process that has
    // ended. _exit leaves without running the parent's exit handlers or writing its buffers again.
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    // Waiting also removes the ended child from the process table; until then its number would
    // still count as in use.
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    // A folder set aside for removal, named after the volume, the process that was removing it and
    // a further suffix.
    const QString aside = root() + QStringLiteral("/.SV_Files.removing-%1-0123456789ab").arg(ended);
    writeFile(aside + QStringLiteral("/Clients/SV_AB1/Akten/Seite.txt"), "Seite");
    writeFile(aside + QStringLiteral("/Clients/SV_AB1/Fremd/Befund.txt"), "Befund");
    // Device and inode together identify the folder Fremd. The hook below reports just this folder
    // as another file system, so the test needs no real mount; Akten beside it stays an ordinary
    // folder.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(aside + QStringLiteral("/Clients/SV_AB1/Fremd")).constData(), &st), 0);
    diskimage::DiskImage::setOtherFileSystemForTests(
        [&st](uint64_t device, uint64_t inode) { return device == st.st_dev && inode == st.st_ino; });
    // Declared after st, so it runs before st goes away. The hook refers to st and must not
    // outlive it, even when an assertion ends the test early.
    const auto reset = qScopeGuard([] { diskimage::DiskImage::setOtherFileSystemForTests(nullptr); });

    // Besides detaching volumes, this call also clears such leftovers.
    DmgStorageManager::detachAllMountedDevices();
    ASSERT_EQ(notifications.size(), 1);
    const QString told = notifications.first();
    EXPECT_TRUE(told.startsWith(QStringLiteral("Unverschlüsselte Dokumente nicht entfernt|"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral(":\nClients/SV_AB1/Fremd\n"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("Hängen Sie ihn aus, bevor Sie den Ordner löschen")))
        << told.toStdString();
    // What could not be removed now lies under the same name with -told added. The mounted folder
    // kept its file, while the ordinary folder next to it is gone.
    EXPECT_EQ(readAll(aside + QStringLiteral("-told/Clients/SV_AB1/Fremd/Befund.txt")), "Befund");
    EXPECT_FALSE(QFileInfo::exists(aside + QStringLiteral("-told/Clients/SV_AB1/Akten")));
}

TEST_F(DmgStorageManagerTest, VolumesRootIsRefusedInsideThePrivateFolder)
{
    // A refusal has to leave the earlier root in force, which the next line checks.
    EXPECT_FALSE(DmgStorageManager::setVolumesRoot(QDir::homePath() + QStringLiteral("/.Sorvalin/Volumes")));
    EXPECT_TRUE(DmgStorageManager::volumesRoot().endsWith(QLatin1String("/runtime/Sorvalin/Volumes")));
}

}

// A stored path can name the mount folder of an earlier session. locate puts today's mount folder
// in place of that beginning and keeps the rest; a path that does not lie in such a mount folder
// comes back as it was.
TEST(StorageImageTest, AStoredFileIsReadBelowTodaysMountFolder)
{
    const StorageImage image(StorageImage::documentImageName, QStringLiteral("sparseimage"), std::nullopt,
                             QUrl::fromLocalFile(QStringLiteral("/home/anna/.Sorvalin/SV_Files.sparseimage")),
                             QUrl::fromLocalFile(QStringLiteral("/run/user/1000/Sorvalin/Volumes/SV_Files")));
    // The first two rows are rewritten and the others stay. To count as the image, SV_Files must
    // lie directly in Volumes, and Volumes in a folder of the program:
    // /tmp/sorvalin-0/Volumes/SV_Files qualifies, whereas /tmp/sorvalin-0/SV_Files lacks Volumes.
    // SV_Files_alt shows that the folder name has to match in full.
    const struct
    {
        const char *stored;
        const char *today;
    } cases[] = {
        {"/tmp/sorvalin-0/Volumes/SV_Files/Rechnungen/Rechnung_E26001.xlsx",
         "/run/user/1000/Sorvalin/Volumes/SV_Files/Rechnungen/Rechnung_E26001.xlsx"},
        {"/run/user/1001/Sorvalin/Volumes/SV_Files/Clients/SV_42/SessionRecordings/a.m4a",
         "/run/user/1000/Sorvalin/Volumes/SV_Files/Clients/SV_42/SessionRecordings/a.m4a"},
        {"/run/user/1000/Sorvalin/Volumes/SV_Files/Rechnungen/a.pdf",
         "/run/user/1000/Sorvalin/Volumes/SV_Files/Rechnungen/a.pdf"},
        {"/home/anna/Aufnahme.m4a", "/home/anna/Aufnahme.m4a"},
        {"/media/SV_Files_alt/a.pdf", "/media/SV_Files_alt/a.pdf"},
        // The user's own folders of that name are not the image.
        {"/home/anna/SV_Files/Rechnung.pdf", "/home/anna/SV_Files/Rechnung.pdf"},
        {"/home/anna/Volumes/SV_Files/Rechnung.pdf", "/home/anna/Volumes/SV_Files/Rechnung.pdf"},
        {"/tmp/sorvalin-0/SV_Files/a.pdf", "/tmp/sorvalin-0/SV_Files/a.pdf"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(image.locate(QUrl::fromLocalFile(QString::fromUtf8(c.stored))).toLocalFile(), QString::fromUtf8(c.today))
            << c.stored;
    // An empty URL stays empty and does not turn into the mount folder.
    EXPECT_TRUE(image.locate(QUrl()).isEmpty());
}
