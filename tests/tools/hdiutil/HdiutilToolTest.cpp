#include "diskimage/DiskImage.h"
#include "diskimage/DmgStorageManager.h"
#include "diskimage/MountPaths.h"
#include "model/OpenDocuments.h"
#include "shell/AppState.h"
#include "shell/LogManager.h"
#include "shell/RecordingMessageBox.h"
#include "shell/Shell.h"

#include "ShellProgram.h"
#include "TempHome.h"
#include "WithoutPermissionOverride.h"

#include <QDateTime>
#include <QDir>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QMap>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>

#include "TestFiles.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ToolResult
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Folders that detaches moved aside and are still being removed; waits for
// background removals to end.
QStringList movedAside(const QString &volumesRoot)
{
    QStringList left;
    QDeadlineTimer deadline(kGenerousWaitMs);
    do {
        left = QDir(volumesRoot).entryList({QStringLiteral(".*.removing-*")}, QDir::Dirs | QDir::Hidden);
        if (!left.isEmpty())
            QThread::msleep(20);
    } while (!left.isEmpty() && !deadline.hasExpired());
    return left;
}

// The plain folders that detaches moved aside and that are still there once
// each child removing one has ended: it holds its folder while it works.
QStringList plainCopiesLeft(const QString &volumesRoot)
{
    const auto aside = [&] {
        return QDir(volumesRoot).entryList({QStringLiteral(".*.removing-*")}, QDir::Dirs | QDir::Hidden);
    };
    EXPECT_TRUE(waitUntil([&] {
        for (const QString &name : aside()) {
            const int folder = ::open(QFile::encodeName(volumesRoot + QLatin1Char('/') + name).constData(),
                                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const bool free = folder < 0 || ::flock(folder, LOCK_EX | LOCK_NB) == 0;
            if (folder >= 0)
                ::close(folder);
            if (!free)
                return false;
        }
        return true;
    }));
    return aside();
}

// The files below a folder, relative to it.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    return files;
}

// A folder holding the tool as a user whom the modes of folders bind runs
// it: without the capabilities that override them, so also the child that
// removes the plain files after a detach.
QString toolBoundByModes(const QString &folder)
{
    QDir().mkpath(folder);
    writeFile(folder + QStringLiteral("/hdiutil"),
              "#!/bin/sh\n[ \"$(id -u)\" != 0 ] || exec setpriv --bounding-set -dac_override,-dac_read_search "
              SORVALIN_BIN_DIR "/hdiutil \"$@\"\nexec " SORVALIN_BIN_DIR "/hdiutil \"$@\"\n");
    QFile::setPermissions(folder + QStringLiteral("/hdiutil"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

// Runs the tool under strace, killed at the `when`-th call of one of the
// system calls `calls` (a kill point taken from the run itself, not from a
// time); false when strace is missing.
bool killedAtCall(const QString &calls, const QStringList &arguments, const QByteArray &input,
                  const QString &volumesRoot, int when, bool *killed)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        return false;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SORVALIN_VOLUMES_ROOT"), volumesRoot);
    process.setProcessEnvironment(env);
    QTemporaryFile trace;
    EXPECT_TRUE(trace.open());
    process.start(strace, QStringList{"-f", "-qq", "-o", trace.fileName(), "-e", "trace=" + calls, "-e",
                                      "inject=" + calls + ":signal=KILL:when=" + QString::number(when),
                                      QStringLiteral(SORVALIN_BIN_DIR "/hdiutil")}
                              + arguments);
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(-1));
    // strace ends with the signal's number plus 128 when the tool was killed;
    // a kill of the child that removes the plain files in the background
    // shows in the trace only.
    *killed = process.exitCode() == 128 + 9 || process.exitStatus() == QProcess::CrashExit
        || trace.readAll().contains("killed by SIGKILL");
    return true;
}

// The system calls that remove a file or finish an unpacked one.
bool killedAtRemoval(const QStringList &arguments, const QByteArray &input, const QString &volumesRoot, int when,
                     bool *killed)
{
    return killedAtCall(QStringLiteral("unlink,unlinkat,rmdir,utimensat"), arguments, input, volumesRoot, when, killed);
}

class HdiutilToolTest : public ::testing::Test
{
protected:
    TempHome home;
    // A blank and an umlaut, so the URL texts carry percent-escapes.
    QString save = home.path() + QStringLiteral("/Praxis Dätä");
    QString image = save + QStringLiteral("/SV_Files.sparseimage");
    QString url = QString::fromUtf8(QUrl::fromLocalFile(image).toEncoded());
    QString root = DmgStorageManager::volumesRoot();
    QString mount = root + QStringLiteral("/SV_Files");

    void SetUp() override
    {
        QDir().mkpath(save);
        Shell::setToolFolder(QStringLiteral(SORVALIN_BIN_DIR));
        AppState::resetForTests();
        LogManager::clearForTests();
    }
    void TearDown() override
    {
        movedAside(root);
        Shell::setToolFolder(QString());
        DmgStorageManager::setSaveFolderProvider(nullptr);
        AppState::resetForTests();
    }

    QProcess *start(const QStringList &arguments, const QByteArray &input, const QString &volumesRoot)
    {
        auto *process = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SORVALIN_VOLUMES_ROOT"), volumesRoot);
        process->setProcessEnvironment(env);
        process->start(QStringLiteral(SORVALIN_BIN_DIR "/hdiutil"), arguments);
        process->waitForStarted(kGenerousWaitMs);
        process->write(input);
        process->closeWriteChannel();
        return process;
    }

    ToolResult hdiutil(const QStringList &arguments, const QByteArray &input = {}, const QString &volumesRoot = {})
    {
        std::unique_ptr<QProcess> process(start(arguments, input, volumesRoot.isEmpty() ? root : volumesRoot));
        process->waitForFinished(-1);
        return {process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1,
                process->readAllStandardOutput(), process->readAllStandardError()};
    }

    void expectSuccess(const ToolResult &r)
    {
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    }

    // The image as it lies now, read through a copy: the image itself is
    // held by its live mount folder.
    void attachACopy(const QString &volumesRoot)
    {
        const QString copy = home.path() + QStringLiteral("/Kopie/SV_Files.sparseimage");
        QDir().mkpath(QFileInfo(copy).path());
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(image, copy));
        const QString copyUrl = QString::fromUtf8(QUrl::fromLocalFile(copy).toEncoded());
        expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", copyUrl}, "geheim", volumesRoot));
    }

    void createDocumentImage(const QByteArray &password = "geheim")
    {
        expectSuccess(hdiutil({"create", "-fs", "APFS", "-volname", "SV_Files", "-type", "SPARSE", "-encryption",
                               "AES-256", "-stdinpass", url},
                              password));
    }
};

TEST_F(HdiutilToolTest, EncryptedImageRoundTripThroughEveryPasswordCommand)
{
    createDocumentImage();
    EXPECT_EQ(hdiutil({"isencrypted", url}).out.trimmed(), "encrypted: YES");
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    ASSERT_TRUE(QFileInfo(mount).isDir());
    writeFile(mount + QStringLiteral("/Clients/SV_AB1/Brief.pdf"), "Brief");
    writeFile(mount + QStringLiteral("/AB1/SessionRecordings/1.m4a"), QByteArray(3000000, 'a'));
    // A second attach of a mounted image changes nothing.
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    expectSuccess(hdiutil({"detach", mount, "-force"}));
    EXPECT_FALSE(QFileInfo::exists(mount));
    expectSuccess(hdiutil({"resize", "-sectors", "min", "-stdinpass", url}, "geheim"));
    expectSuccess(hdiutil({"compact", "-stdinpass", url}, "geheim"));
    expectSuccess(hdiutil({"chpass", "-oldstdinpass", "-newstdinpass", url}, QByteArray("geheim\0neu\0", 11)));
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "neu"));
    EXPECT_EQ(readAll(mount + QStringLiteral("/Clients/SV_AB1/Brief.pdf")), "Brief");
    EXPECT_EQ(readAll(mount + QStringLiteral("/AB1/SessionRecordings/1.m4a")), QByteArray(3000000, 'a'));
}

TEST_F(HdiutilToolTest, UnencryptedKindsAndTheOverwritingSparseCreate)
{
    const QString dmg = QString::fromUtf8(QUrl::fromLocalFile(save + QStringLiteral("/Sicherung.dmg")).toEncoded());
    expectSuccess(hdiutil({"create", "-fs", "APFS", "-volname", "Sicherung", "-type", "UDIF", dmg}));
    EXPECT_EQ(hdiutil({"isencrypted", dmg}).out.trimmed(), "encrypted: NO");
    expectSuccess(hdiutil({"resize", "-sectors", "min", dmg}));
    expectSuccess(hdiutil({"attach", "-readwrite", dmg}));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/Sicherung")).isDir());
    expectSuccess(hdiutil({"detach", root + QStringLiteral("/Sicherung"), "-force"}));

    const QString other = QString::fromUtf8(QUrl::fromLocalFile(save + QStringLiteral("/Anders.img")).toEncoded());
    expectSuccess(hdiutil({"create", "-fs", "APFS", "-volname", "Anders", other}));
    EXPECT_TRUE(QFileInfo::exists(save + QStringLiteral("/Anders.img")));

    // Without -ov an existing file is refused and kept.
    const QByteArray before = readAll(save + QStringLiteral("/Sicherung.dmg"));
    const ToolResult again = hdiutil({"create", "-fs", "APFS", "-volname", "Sicherung", "-type", "UDIF", dmg});
    EXPECT_NE(again.status, 0);
    EXPECT_FALSE(again.err.isEmpty());
    EXPECT_EQ(readAll(save + QStringLiteral("/Sicherung.dmg")), before);

    const QString base = save + QStringLiteral("/SV_AB1");
    for (int i = 0; i < 2; ++i)
        expectSuccess(hdiutil({"create", "-encryption", "AES-256", "-type", "SPARSE", "-ov", "-volname", "SV_AB1", "-fs",
                               "APFS", "-stdinpass", base},
                              "geheim"));
    EXPECT_EQ(hdiutil({"isencrypted", QString::fromUtf8(QUrl::fromLocalFile(base + ".sparseimage").toEncoded())})
                  .out.trimmed(),
              "encrypted: YES");
}

TEST_F(HdiutilToolTest, WrongPasswordIsAnErrorTextAndNoMountFolder)
{
    createDocumentImage();
    for (const QStringList &arguments : {QStringList{"attach", "-readwrite", "-stdinpass", url},
                                         QStringList{"resize", "-sectors", "min", "-stdinpass", url},
                                         QStringList{"compact", "-stdinpass", url},
                                         QStringList{"attach", "-readwrite", url}}) {
        const ToolResult r = hdiutil(arguments, "falsch");
        EXPECT_NE(r.status, 0) << arguments.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty());
    }
    const ToolResult r = hdiutil({"chpass", "-oldstdinpass", "-newstdinpass", url}, QByteArray("falsch\0neu\0", 11));
    EXPECT_FALSE(r.err.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(mount));
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
}

TEST_F(HdiutilToolTest, MalformedCommandLinesAreErrorsThatChangeNothing)
{
    const QString fresh = QString::fromUtf8(QUrl::fromLocalFile(save + QStringLiteral("/Neu.dmg")).toEncoded());
    for (const QStringList &arguments :
         {QStringList{}, QStringList{"frobnicate", url}, QStringList{"attach", "-nobrowse", url},
          QStringList{"create", "-volname", "Neu", "-encryption", "AES-256", fresh},
          QStringList{"create", "-volname", "../Neu", fresh}, QStringList{"create", "-volname", "Neu", "-type", "ISO", fresh},
          QStringList{"chpass", url}, QStringList{"attach", "-readwrite", "http://example.org/SV_Files.sparseimage"},
          QStringList{"detach", home.path(), "-force"}, QStringList{"isencrypted", url, url}}) {
        const ToolResult r = hdiutil(arguments, "geheim");
        EXPECT_NE(r.status, 0) << arguments.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << arguments.join(' ').toStdString();
    }
    EXPECT_EQ(QDir(save).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_TRUE(QFileInfo::exists(home.path()));
}

TEST_F(HdiutilToolTest, ChpassToAndFromTheEmptyPassword)
{
    createDocumentImage();
    expectSuccess(hdiutil({"chpass", "-oldstdinpass", "-newstdinpass", url}, QByteArray("geheim\0\0", 8)));
    EXPECT_EQ(hdiutil({"isencrypted", url}).out.trimmed(), "encrypted: NO");
    expectSuccess(hdiutil({"attach", "-readwrite", url}));
    expectSuccess(hdiutil({"detach", mount, "-force"}));
    expectSuccess(hdiutil({"chpass", "-oldstdinpass", "-newstdinpass", url}, QByteArray("\0wieder\0", 8)));
    EXPECT_EQ(hdiutil({"isencrypted", url}).out.trimmed(), "encrypted: YES");
    EXPECT_NE(hdiutil({"attach", "-readwrite", url}).status, 0);
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "wieder"));
}

TEST_F(HdiutilToolTest, NoDocumentNameOrContentCanBeFoundInTheImageFile)
{
    createDocumentImage();
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    writeFile(mount + QStringLiteral("/Clients/SV_AB1/Gutachten_Oberhuber.docx"), "Herr Oberhuber leidet an");
    expectSuccess(hdiutil({"detach", mount, "-force"}));
    for (const char *needle : {"Oberhuber", "Gutachten", "leidet", "SV_AB1", "Clients"})
        EXPECT_EQ(Shell::run({"grep", "-q", "-a", needle, image}), 1) << needle;
}

TEST_F(HdiutilToolTest, AProcessKilledDuringDetachLeavesTheOldImageReadable)
{
    createDocumentImage();
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    writeFile(mount + QStringLiteral("/alt.txt"), "alter Stand");
    expectSuccess(hdiutil({"detach", mount, "-force"}));
    const QByteArray oldImage = readAll(image);
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    writeFile(mount + QStringLiteral("/alt.txt"), "neuer Stand");
    writeFile(mount + QStringLiteral("/gross.bin"), QByteArray(64 * 1024 * 1024, 'g'));

    // Killed while it appends the new blobs to the image: at its 20th write
    // of the 64 or so that the large file takes, however fast the machine.
    bool killed = false;
    if (!killedAtCall(QStringLiteral("pwrite64"), {"detach", mount, "-force"}, {}, root, 20, &killed))
        GTEST_SKIP() << "strace is not installed";
    ASSERT_TRUE(killed);
    ASSERT_GT(QFileInfo(image).size(), oldImage.size() + 1024 * 1024) << "killed while appending";

    // Not one byte of the old state was touched.
    EXPECT_EQ(readAll(image).left(oldImage.size()), oldImage);
    const QString elsewhere = home.path() + QStringLiteral("/runtime/Anderswo");
    attachACopy(elsewhere);
    EXPECT_EQ(readAll(elsewhere + QStringLiteral("/SV_Files/alt.txt")), "alter Stand");
    expectSuccess(hdiutil({"detach", elsewhere + QStringLiteral("/SV_Files"), "-force"}, {}, elsewhere));

    // The folder left behind is still there and is written back in full.
    expectSuccess(hdiutil({"detach", mount, "-force"}));
    EXPECT_FALSE(QFileInfo::exists(mount));
    EXPECT_EQ(QDir(save).entryList(QDir::Files | QDir::Hidden), QStringList(QStringLiteral("SV_Files.sparseimage")));
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    EXPECT_EQ(readAll(mount + QStringLiteral("/alt.txt")), "neuer Stand");
    EXPECT_EQ(QFileInfo(mount + QStringLiteral("/gross.bin")).size(), 64 * 1024 * 1024);
}

// A pipe in the folder cannot go into the image: the detach still succeeds,
// names it on its output, and the program tells the user. A link comes back
// as the link it was.
TEST_F(HdiutilToolTest, ADetachNamesWhatTheImageCannotHoldAndTheUserIsTold)
{
    createDocumentImage();
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    writeFile(mount + QStringLiteral("/Clients/SV_AB1/Brief.txt"), "Brief");
    ASSERT_TRUE(QFile::link(QStringLiteral("Brief.txt"), mount + QStringLiteral("/Clients/SV_AB1/Verweis")));
    const auto pipe = [&] {
        ASSERT_EQ(::mkfifo(QFile::encodeName(mount + QStringLiteral("/Clients/SV_AB1/Pipe")).constData(), 0600), 0);
    };
    pipe();
    const ToolResult detached = hdiutil({"detach", mount, "-force"});
    expectSuccess(detached);
    EXPECT_EQ(detached.out, QByteArray(diskimage::kLeftOutPrefix) + "Clients/SV_AB1/Pipe\n");

    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    EXPECT_EQ(QFileInfo(mount + QStringLiteral("/Clients/SV_AB1/Verweis")).symLinkTarget(),
              mount + QStringLiteral("/Clients/SV_AB1/Brief.txt"));
    pipe();
    AppState::dataKey = QStringLiteral("geheim");
    DmgStorageManager::setSaveFolderProvider([this] { return std::optional<QString>(save); });
    QStringList told;
    DmgStorageManager::setNotifier([&](const QString &header, const QString &body) { told << header << body; });
    DmgStorageManager::detach(*DmgStorageManager::documentImage());
    DmgStorageManager::setNotifier(nullptr);
    EXPECT_FALSE(QFileInfo::exists(mount));
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[0], QStringLiteral("Nicht alles wurde im Dokumentenordner gespeichert"));
    EXPECT_TRUE(told[1].endsWith(QStringLiteral(":\nClients/SV_AB1/Pipe"))) << told[1].toStdString();
    EXPECT_FALSE(LogManager::errorLog().contains(QStringLiteral("Pipe"))) << "the user's names stay out of the log";
}

TEST_F(HdiutilToolTest, DetachAllWritesBackEverySvVolumeAndLeavesOthers)
{
    createDocumentImage();
    const QString client = QString::fromUtf8(QUrl::fromLocalFile(save + QStringLiteral("/SV_AB1.sparseimage")).toEncoded());
    const QString lower = QString::fromUtf8(QUrl::fromLocalFile(save + QStringLiteral("/sv_klein.sparseimage")).toEncoded());
    expectSuccess(hdiutil({"create", "-volname", "SV_AB1", "-type", "SPARSE", client}));
    expectSuccess(hdiutil({"create", "-volname", "sv_klein", "-type", "SPARSE", lower}));
    for (const QString &u : {url, client, lower})
        expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", u}, "geheim"));
    // A folder left by a crashed run: its content must reach the image.
    writeFile(mount + QStringLiteral("/Clients/SV_X/nach-absturz.txt"), "gerettet");

    DmgStorageManager::detachAllMountedDevices();
    EXPECT_FALSE(QFileInfo::exists(mount));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/SV_AB1")));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/sv_klein")));
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    EXPECT_EQ(readAll(mount + QStringLiteral("/Clients/SV_X/nach-absturz.txt")), "gerettet");
}

TEST_F(HdiutilToolTest, ManagerStoresDocumentsOnlyInsideTheEncryptedImage)
{
    DmgStorageManager::setSaveFolderProvider([this] { return std::optional<QString>(save); });
    const QString source = home.path() + QStringLiteral("/Befund.pdf");
    writeFile(source, "Befundtext");

    // Without a data password no image is made and nothing is copied anywhere.
    EXPECT_FALSE(DmgStorageManager::copyDocumentToSVFiles(
        QUrl::fromLocalFile(source), QUrl::fromLocalFile(mount + QStringLiteral("/Clients/SV_AB1/Befund.pdf")), false,
        false));
    EXPECT_FALSE(QFileInfo::exists(image));
    EXPECT_FALSE(QFileInfo::exists(mount));

    AppState::dataKey = QStringLiteral("geheim");
    const auto documents = DmgStorageManager::documentImage();
    ASSERT_TRUE(documents);
    EXPECT_TRUE(DmgStorageManager::isEncrypted(documents->fileUrl));
    EXPECT_TRUE(DmgStorageManager::copyDocumentToSVFiles(
        QUrl::fromLocalFile(source), QUrl::fromLocalFile(mount + QStringLiteral("/Clients/SV_AB1/Befund.pdf")), false,
        false));
    EXPECT_FALSE(QFileInfo::exists(mount));
    EXPECT_EQ(Shell::run({"grep", "-q", "-a", "Befundtext", image}), 1);

    StorageImage copy = *documents;
    const QUrl target = QUrl::fromLocalFile(home.path() + QStringLiteral("/Backup/SV_Files.sparseimage"));
    QDir().mkpath(home.path() + QStringLiteral("/Backup"));
    ASSERT_TRUE(DmgStorageManager::ChangePass(copy, QString(), target));
    EXPECT_FALSE(DmgStorageManager::isEncrypted(target));
    EXPECT_TRUE(DmgStorageManager::isEncrypted(documents->fileUrl));

    AppState::dataKey = QStringLiteral("falsch");
    EXPECT_FALSE(DmgStorageManager::openClientDocumentsFolder(*DmgStorageManager::documentImage(),
                                                              QStringLiteral("AB1")));
    EXPECT_FALSE(QFileInfo::exists(mount));
    AppState::dataKey = QStringLiteral("geheim");
    const auto folder = DmgStorageManager::openClientDocumentsFolder(*DmgStorageManager::documentImage(),
                                                                     QStringLiteral("AB1"));
    ASSERT_TRUE(folder);
    EXPECT_EQ(readAll(*folder + QStringLiteral("/Befund.pdf")), "Befundtext");
    DmgStorageManager::detach(*documents);
    EXPECT_FALSE(QFileInfo::exists(mount));
}

TEST_F(HdiutilToolTest, TwoPracticesUnderOneRuntimeFolderNeverSeeEachOthersDocuments)
{
    createDocumentImage();
    const QString otherSave = home.path() + QStringLiteral("/Zweite Praxis");
    QDir().mkpath(otherSave);
    const QString otherUrl =
        QString::fromUtf8(QUrl::fromLocalFile(otherSave + QStringLiteral("/SV_Files.sparseimage")).toEncoded());
    expectSuccess(hdiutil({"create", "-fs", "APFS", "-volname", "SV_Files", "-type", "SPARSE", "-encryption",
                           "AES-256", "-stdinpass", otherUrl},
                          "anders"));

    const ToolResult first = hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim");
    expectSuccess(first);
    EXPECT_EQ(first.out.trimmed(), mount.toUtf8());
    writeFile(mount + QStringLiteral("/Clients/SV_AB1/Erste.pdf"), "erste Praxis");
    const ToolResult second = hdiutil({"attach", "-readwrite", "-stdinpass", otherUrl}, "anders");
    EXPECT_EQ(second.status, 1);
    EXPECT_TRUE(second.out.isEmpty());
    EXPECT_TRUE(second.err.startsWith("hdiutil: attach failed - Ressource belegt")) << second.err.toStdString();
    // Attaching the first image again is answered as before.
    const ToolResult again = hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim");
    expectSuccess(again);
    EXPECT_EQ(again.out, first.out);

    // The second practice's program finds the folder taken: nothing of its
    // own goes there, and it leaves the first practice's folder alone.
    AppState::dataKey = QStringLiteral("anders");
    DmgStorageManager::setSaveFolderProvider([&] { return std::optional<QString>(otherSave); });
    QStringList notifications;
    DmgStorageManager::setNotifier([&](const QString &header, const QString &) { notifications << header; });
    const QString source = home.path() + QStringLiteral("/Zweite.pdf");
    writeFile(source, "zweite Praxis");
    const QString target = mount + QStringLiteral("/Clients/SV_AB1/Zweite.pdf");
    const auto otherImage = DmgStorageManager::documentImage();
    ASSERT_TRUE(otherImage);
    EXPECT_FALSE(DmgStorageManager::attach(*otherImage));
    EXPECT_FALSE(notifications.isEmpty());
    EXPECT_FALSE(DmgStorageManager::openClientDocumentsFolder(*otherImage, QStringLiteral("AB1")));
    EXPECT_FALSE(DmgStorageManager::copyDocumentToSVFiles(QUrl::fromLocalFile(source), QUrl::fromLocalFile(target),
                                                          false, false));
    EXPECT_FALSE(QFileInfo::exists(target));
    DmgStorageManager::detach(*otherImage);
    EXPECT_EQ(readAll(mount + QStringLiteral("/Clients/SV_AB1/Erste.pdf")), "erste Praxis");

    expectSuccess(hdiutil({"detach", mount, "-force"}));
    EXPECT_TRUE(DmgStorageManager::copyDocumentToSVFiles(QUrl::fromLocalFile(source), QUrl::fromLocalFile(target),
                                                         false, false));
    DmgStorageManager::setNotifier(nullptr);
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", otherUrl}, "anders"));
    EXPECT_EQ(readAll(target), "zweite Praxis");
    EXPECT_FALSE(QFileInfo::exists(mount + QStringLiteral("/Clients/SV_AB1/Erste.pdf")));
    expectSuccess(hdiutil({"detach", mount, "-force"}));
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    EXPECT_EQ(readAll(mount + QStringLiteral("/Clients/SV_AB1/Erste.pdf")), "erste Praxis");
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(HdiutilToolTest, KillsDuringDetachNeverLoseADocument)
{
    expectSuccess(hdiutil({"create", "-volname", "SV_Files", "-type", "SPARSE", url}));
    QMap<QString, QByteArray> documents;
    for (int i = 0; i < 12; ++i)
        documents.insert(QStringLiteral("Clients/SV_%1/Dokument %2.txt").arg(i % 3).arg(i), QByteArray::number(i));
    int kills = 0;
    for (int when = 1; when <= 24; ++when) {
        expectSuccess(hdiutil({"attach", "-readwrite", url}));
        documents[QStringLiteral("Stand.txt")] = QByteArray::number(when);
        for (auto it = documents.cbegin(); it != documents.cend(); ++it)
            if (readAll(mount + QLatin1Char('/') + it.key()) != it.value())
                writeFile(mount + QLatin1Char('/') + it.key(), it.value());
        bool killed = false;
        if (!killedAtRemoval({"detach", mount, "-force"}, {}, root, when, &killed))
            GTEST_SKIP() << "strace is not installed";
        kills += killed ? 1 : 0;

        // The next start writes back or clears what the kill left.
        DmgStorageManager::detachAllMountedDevices();
        EXPECT_FALSE(QFileInfo::exists(mount)) << "kill at " << when;
        EXPECT_EQ(movedAside(root), QStringList()) << "kill at " << when;
        const QString elsewhere = home.path() + QStringLiteral("/runtime/Pruefung");
        expectSuccess(hdiutil({"attach", "-readwrite", url}, {}, elsewhere));
        for (auto it = documents.cbegin(); it != documents.cend(); ++it)
            EXPECT_EQ(readAll(elsewhere + QStringLiteral("/SV_Files/") + it.key()), it.value())
                << it.key().toStdString() << ", kill at " << when;
        expectSuccess(hdiutil({"detach", elsewhere + QStringLiteral("/SV_Files"), "-force"}, {}, elsewhere));
        EXPECT_EQ(movedAside(elsewhere), QStringList());
    }
    EXPECT_GE(kills, 10) << "most runs must really be killed while removing";
}

TEST_F(HdiutilToolTest, KillsDuringAttachLeaveNoDecryptedStagingFolder)
{
    createDocumentImage();
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    for (int i = 0; i < 8; ++i)
        writeFile(mount + QStringLiteral("/Clients/Brief %1.txt").arg(i), "vertraulich");
    expectSuccess(hdiutil({"detach", mount, "-force"}));

    auto staging = [this] {
        return QDir(root).entryList({QStringLiteral(".SV_Files.attaching-*")},
                                    QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    int leftBehind = 0;
    for (int when = 1; when <= 6; ++when) {
        bool killed = false;
        if (!killedAtRemoval({"attach", "-readwrite", "-stdinpass", url}, "geheim", root, when, &killed))
            GTEST_SKIP() << "strace is not installed";
        leftBehind += staging().size();
        // Every later run of the tool, and the program's start, clear it.
        if (when % 2)
            DmgStorageManager::detachAllMountedDevices();
        else
            expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
        EXPECT_EQ(staging(), QStringList()) << "kill at " << when;
        if (QFileInfo::exists(mount))
            expectSuccess(hdiutil({"detach", mount, "-force"}));
    }
    EXPECT_GT(leftBehind, 0) << "no kill fell into an attach";
}

TEST_F(HdiutilToolTest, ATooLongPathIsRefusedAndTheImageStaysReadable)
{
    createDocumentImage();
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    writeFile(mount + QStringLiteral("/Brief.txt"), "Brief");
    // Folders nested past the index's limit, short enough for the system.
    QString deep = mount;
    while (deep.size() - mount.size() < 4010)
        deep += QLatin1Char('/') + QString(std::min<qsizetype>(200, 4010 - (deep.size() - mount.size())), u'o');
    ASSERT_LT(deep.size(), 4090);
    ASSERT_TRUE(QDir().mkpath(deep));

    const ToolResult refused = hdiutil({"detach", mount, "-force"});
    EXPECT_NE(refused.status, 0);
    EXPECT_TRUE(refused.err.contains("zu lang")) << refused.err.toStdString();
    EXPECT_TRUE(QFileInfo(deep).isDir()) << "the folder is kept";

    // The program tells the tool's reason once, on every way a detach goes:
    // at once where nobody else speaks, in the refusal of what had to wait,
    // and at the quit before it ends, which waits for no notification.
    const QString reason = QString::fromUtf8(refused.err).trimmed().section(QStringLiteral(" failed - "), 1);
    ASSERT_TRUE(reason.startsWith(QStringLiteral("Ein Pfad"))) << refused.err.toStdString();
    const QString staysOpen = QStringLiteral("Was darin bis zum Abmelden oder zum Neustart des Computers nicht "
                                             "übernommen ist, geht verloren.");
    QStringList told;
    DmgStorageManager::setNotifier([&](const QString &header, const QString &body) { told << header << body; });
    DmgStorageManager::detach(StorageImage::documentImageName);
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[0], QStringLiteral("Dokumentenordner nicht geschlossen"));
    EXPECT_TRUE(told[1].startsWith(reason) && told[1].endsWith(staysOpen)) << told[1].toStdString();
    told.clear();
    for (const bool quitting : {false, true}) {
        AppState::closeStepsRan = quitting;
        RecordingMessageBox alerts;
        if (quitting)
            DmgStorageManager::detachAllMountedDevices();
        else
            EXPECT_FALSE(OpenDocuments::detachAllOrRefuse(QStringLiteral("Das Backup wurde nicht erstellt.")));
        ASSERT_EQ(alerts.alerts.size(), 1);
        const QString text = alerts.alerts[0].informativeText;
        EXPECT_TRUE(text.startsWith((quitting ? QString() : QStringLiteral("Das Backup wurde nicht erstellt. ")) + reason)
                    && text.endsWith(staysOpen))
            << text.toStdString();
    }
    EXPECT_TRUE(told.isEmpty()) << told.join(QLatin1Char('\n')).toStdString();
    DmgStorageManager::setNotifier(nullptr);
    AppState::closeStepsRan = false;
    EXPECT_TRUE(QFileInfo(deep).isDir()) << "the folder is kept";

    const QString elsewhere = home.path() + QStringLiteral("/runtime/Pruefung");
    attachACopy(elsewhere);
    expectSuccess(hdiutil({"detach", elsewhere + QStringLiteral("/SV_Files"), "-force"}, {}, elsewhere));

    ASSERT_TRUE(QDir(mount + QStringLiteral("/") + QString(200, u'o')).removeRecursively());
    expectSuccess(hdiutil({"detach", mount, "-force"}));
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    EXPECT_EQ(readAll(mount + QStringLiteral("/Brief.txt")), "Brief");
}

// A detach leaves the plain folder to a child that removes it after the
// detach has ended. A run of the tool meanwhile (an attach as the user opens
// the documents again) leaves the folder to that child, whose process is not
// the one the folder's name gives, and does not remove it a second time.
TEST_F(HdiutilToolTest, AnAttachRightAfterADetachLeavesThePlainFolderToItsRemover)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is not installed";
    createDocumentImage();
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    writeFile(mount + QStringLiteral("/Clients/SV_A/Brief.txt"), "Brief");

    // The child stops at its first removal and stays stopped until it is
    // let go; the detach itself ends.
    QTemporaryFile trace;
    ASSERT_TRUE(trace.open());
    QProcess detaching;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SORVALIN_VOLUMES_ROOT"), root);
    detaching.setProcessEnvironment(env);
    detaching.start(strace, {"-f", "-o", trace.fileName(), "-e", "trace=unlinkat", "-e",
                             "inject=unlinkat:signal=SIGSTOP:when=1", QStringLiteral(SORVALIN_BIN_DIR "/hdiutil"),
                             "detach", mount, "-force"});
    detaching.closeWriteChannel();
    pid_t remover = 0;
    struct LetGo
    {
        pid_t &pid;
        ~LetGo()
        {
            if (pid > 0)
                ::kill(pid, SIGCONT);
        }
    } letGo{remover};
    bool detached = false;
    ASSERT_TRUE(waitUntil([&] {
        for (const QByteArray &line : readAll(trace.fileName()).split('\n')) {
            if (line.contains("--- stopped by SIGSTOP ---"))
                remover = line.split(' ').value(0).toInt();
            detached = detached || line.contains("+++ exited with 0 +++");
        }
        return remover > 0 && detached;
    })) << readAll(trace.fileName()).toStdString();
    const QStringList aside = QDir(root).entryList({QStringLiteral(".SV_Files.removing-*")}, QDir::Dirs | QDir::Hidden);
    ASSERT_EQ(aside.size(), 1);

    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    EXPECT_EQ(readAll(mount + QStringLiteral("/Clients/SV_A/Brief.txt")), "Brief");
    EXPECT_TRUE(QFileInfo::exists(root + QLatin1Char('/') + aside.front() + QStringLiteral("/Clients/SV_A/Brief.txt")));

    ::kill(remover, SIGCONT);
    remover = 0;
    EXPECT_TRUE(detaching.waitForFinished(kGenerousWaitMs));
    EXPECT_EQ(movedAside(root), QStringList());
}

// A client's folder holds a folder the user made read-only (with another one
// inside) beside a folder of many files: the detach writes them into the
// image and leaves no plain copy behind, with the tool bound by the modes as
// the user is. What such a user may still not remove (a folder of another
// user's) is told once, with where it lies, by the next clean-up, and goes
// at the clean-up after it may.
TEST_F(HdiutilToolTest, ADetachLeavesNoPlainCopyOfAReadOnlyFolderAndTellsWhatStays)
{
    createDocumentImage();
    Shell::setToolFolder(toolBoundByModes(home.path() + QStringLiteral("/gebunden")));
    AppState::dataKey = QStringLiteral("geheim");
    DmgStorageManager::setSaveFolderProvider([this] { return std::optional<QString>(save); });
    QStringList told;
    DmgStorageManager::setNotifier([&](const QString &header, const QString &body) { told << header << body; });
    const auto forget = qScopeGuard([] { DmgStorageManager::setNotifier(nullptr); });
    const StorageImage documents = *DmgStorageManager::documentImage();
    ASSERT_TRUE(DmgStorageManager::attach(documents));
    const QString client = mount + QStringLiteral("/Clients/SV_AB1");
    const QString locked = client + QStringLiteral("/Gesperrt");
    writeFile(locked + QStringLiteral("/Brief.txt"), "Brief");
    writeFile(locked + QStringLiteral("/Innen/Notiz.txt"), "Notiz");
    for (int i = 0; i < 300; ++i)
        writeFile(client + QStringLiteral("/Akten/Seite %1.txt").arg(i), "Seite");
    for (const QString &folder : {locked + QStringLiteral("/Innen"), locked})
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0500), 0);

    DmgStorageManager::detach(documents);
    EXPECT_FALSE(QFileInfo::exists(mount));
    EXPECT_EQ(plainCopiesLeft(root), QStringList());
    ASSERT_TRUE(DmgStorageManager::attach(documents));
    EXPECT_EQ(readAll(locked + QStringLiteral("/Brief.txt")), "Brief");
    EXPECT_EQ(readAll(locked + QStringLiteral("/Innen/Notiz.txt")), "Notiz");
    EXPECT_EQ(QDir(client + QStringLiteral("/Akten")).entryList(QDir::Files).size(), 300);

    // Another user's folder: readable, so it goes into the image, but its
    // files may not be removed.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    const QString foreign = QStringLiteral("/Clients/SV_AB1/Fremd");
    writeFile(mount + foreign + QStringLiteral("/Befund.txt"), "Befund");
    const auto own = [&](const QString &folder, uid_t user) {
        for (const QString &path : {folder + QStringLiteral("/Befund.txt"), folder})
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), user, user), 0);
    };
    own(mount + foreign, 65534);
    DmgStorageManager::detach(documents);
    QStringList left = plainCopiesLeft(root);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(filesBelow(root + QLatin1Char('/') + left.front()),
              QStringList{QStringLiteral("Clients/SV_AB1/Fremd/Befund.txt")})
        << "the removal goes on past what will not go";
    EXPECT_EQ(told, QStringList()) << "the removal after the detach tells nobody; the next clean-up does";
    {
        WithoutPermissionOverride asTheUser;
        EXPECT_TRUE(DmgStorageManager::detachAllMountedDevices());
        EXPECT_TRUE(DmgStorageManager::detachAllMountedDevices());
    }
    left = plainCopiesLeft(root);
    ASSERT_EQ(left.size(), 1);
    ASSERT_EQ(told.size(), 2) << "told once";
    EXPECT_EQ(told[0], QStringLiteral("Unverschlüsselte Dokumente nicht entfernt"));
    EXPECT_TRUE(told[1].contains(QStringLiteral("„") + root + QLatin1Char('/') + left.front() + QStringLiteral("“")))
        << told[1].toStdString();
    EXPECT_TRUE(told[1].contains(QStringLiteral("\nClients/SV_AB1/Fremd/Befund.txt"))) << told[1].toStdString();
    EXPECT_FALSE(LogManager::errorLog().contains(QStringLiteral("Befund"))) << "the user's names stay out of the log";

    own(root + QLatin1Char('/') + left.front() + foreign, ::getuid());
    {
        WithoutPermissionOverride asTheUser;
        EXPECT_TRUE(DmgStorageManager::detachAllMountedDevices());
    }
    EXPECT_EQ(plainCopiesLeft(root), QStringList());
    EXPECT_EQ(told.size(), 2);
    ASSERT_TRUE(DmgStorageManager::attach(documents));
    EXPECT_EQ(readAll(mount + foreign + QStringLiteral("/Befund.txt")), "Befund");
    DmgStorageManager::detach(documents);
}

TEST_F(HdiutilToolTest, APasswordChangeLeavesNoUnusedRecordWithTheKey)
{
    createDocumentImage();
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    const QString record = root + QStringLiteral("/.SV_Files.svmount");
    ASSERT_TRUE(QFileInfo::exists(record));
    // While attached, the record is what detach needs.
    expectSuccess(hdiutil({"chpass", "-oldstdinpass", "-newstdinpass", url}, QByteArray("geheim\0neu\0", 11)));
    EXPECT_TRUE(QFileInfo::exists(record));
    // A record whose folder is gone, as a kill during attach leaves it.
    ASSERT_TRUE(QDir(mount).removeRecursively());
    expectSuccess(hdiutil({"chpass", "-oldstdinpass", "-newstdinpass", url}, QByteArray("neu\0neuer\0", 11)));
    EXPECT_FALSE(QFileInfo::exists(record));
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "neuer"));
}

TEST_F(HdiutilToolTest, ADamagedHeaderFailsAtOnce)
{
    createDocumentImage();
    const QByteArray original = readAll(image);
    // Byte 20 holds the key-derivation count; then the salt, the name, the
    // key wrap and the padding behind it. Both header slots are damaged alike.
    const QList<QPair<int, int>> flips = {{23, 0}, {23, 6}, {22, 7}, {24, 3}, {60, 1}, {340, 2}, {500, 0}};
    for (const auto &[byte, bit] : flips) {
        QByteArray damaged = original;
        for (int slot : {0, 512})
            damaged[slot + byte] = char(damaged[slot + byte] ^ (1 << bit));
        QFile f(image);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(damaged);
        f.close();
        // Refused as damage before any key is derived (a wrong password is
        // only known after the derivation, which a damaged count could make
        // last for hours).
        const ToolResult r = hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim");
        EXPECT_NE(r.status, 0) << byte << "/" << bit;
        EXPECT_TRUE(r.err.contains("beschädigt") && !r.err.contains("Passwort"))
            << byte << "/" << bit << ": " << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(mount));
    }
    QFile f(image);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(original);
    f.close();
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
}

}

namespace {

void flipBit(const QString &path, qint64 at)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(at));
    char byte = 0;
    ASSERT_TRUE(f.getChar(&byte));
    ASSERT_TRUE(f.seek(at));
    ASSERT_TRUE(f.putChar(char(byte ^ 0x10)));
}

}

// Two copies of the program with their own folders of mounted images (another
// runtime folder) on one practice: the second attach would unpack the image
// once more, and its detach would overwrite what the first one changed.
TEST_F(HdiutilToolTest, ASecondAttachElsewhereIsRefusedWhileTheFirstLivesAndNoChangeIsLost)
{
    createDocumentImage();
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    writeFile(mount + QStringLiteral("/Clients/SV_AB1/Brief.txt"), "erste Fassung");
    expectSuccess(hdiutil({"detach", mount, "-force"}));

    // The attaching tool has ended; the image stays held while its folder lives.
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    writeFile(mount + QStringLiteral("/Clients/SV_AB1/Brief.txt"), "geändert");
    writeFile(mount + QStringLiteral("/Clients/SV_AB1/Neu.txt"), "neu");
    const QString otherRoot = home.path() + QStringLiteral("/andere-Laufzeit/Volumes");
    const ToolResult second = hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim", otherRoot);
    EXPECT_NE(second.status, 0);
    EXPECT_TRUE(second.err.contains(diskimage::kBusyAnswer)) << second.err.toStdString();
    EXPECT_TRUE(second.err.contains(mount.toUtf8())) << "names where it is attached";
    EXPECT_FALSE(QFileInfo::exists(otherRoot + QStringLiteral("/SV_Files")));

    expectSuccess(hdiutil({"detach", mount, "-force"}));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(diskimage::holderRecordPath(image.toStdString()))));
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim", otherRoot));
    EXPECT_EQ(readAll(otherRoot + QStringLiteral("/SV_Files/Clients/SV_AB1/Brief.txt")), "geändert");
    EXPECT_EQ(readAll(otherRoot + QStringLiteral("/SV_Files/Clients/SV_AB1/Neu.txt")), "neu");
    writeFile(otherRoot + QStringLiteral("/SV_Files/Clients/SV_AB1/Brief.txt"), "vor dem Absturz");

    // That copy died with the image attached. The next start holds the
    // practice's lock, so no other copy uses that folder: it is written back.
    AppState::dataKey = QStringLiteral("geheim");
    DmgStorageManager::setSaveFolderProvider([this] { return std::optional<QString>(save); });
    DmgStorageManager::detachAllMountedDevices();
    EXPECT_FALSE(QFileInfo::exists(otherRoot + QStringLiteral("/SV_Files")));
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    EXPECT_EQ(readAll(mount + QStringLiteral("/Clients/SV_AB1/Brief.txt")), "vor dem Absturz");
    expectSuccess(hdiutil({"detach", mount, "-force"}));

    // A record whose folder is gone (the runtime folder was emptied, say)
    // holds nothing.
    writeFile(QString::fromStdString(diskimage::holderRecordPath(image.toStdString())),
              (otherRoot + QStringLiteral("/SV_Files\n")).toUtf8());
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
}

// A copy of the program from before the records were named by device and
// inode left its record under the old name: the image stays held by that
// folder until it is written back, and nothing it holds is lost.
TEST_F(HdiutilToolTest, ARecordOfAnOlderVersionStillHoldsTheImageUntilItsFolderIsWrittenBack)
{
    createDocumentImage();
    const QString otherRoot = home.path() + QStringLiteral("/andere-Laufzeit/Volumes");
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim", otherRoot));
    writeFile(otherRoot + QStringLiteral("/SV_Files/Clients/SV_AB1/Brief.txt"), "vor dem Update");
    const QString record = QString::fromStdString(diskimage::holderRecordPath(image.toStdString()));
    const QString legacy = QString::fromStdString(diskimage::legacyHolderRecordPath(image.toStdString()));
    ASSERT_TRUE(QFile::remove(record));
    writeFile(legacy, (otherRoot + QStringLiteral("/SV_Files\n")).toUtf8());

    const ToolResult held = hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim");
    EXPECT_NE(held.status, 0);
    EXPECT_TRUE(held.err.contains(diskimage::kBusyAnswer)) << held.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(mount));

    AppState::dataKey = QStringLiteral("geheim");
    DmgStorageManager::setSaveFolderProvider([this] { return std::optional<QString>(save); });
    DmgStorageManager::detachAllMountedDevices();
    EXPECT_FALSE(QFileInfo::exists(legacy));
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    EXPECT_EQ(readAll(mount + QStringLiteral("/Clients/SV_AB1/Brief.txt")), "vor dem Update");
    expectSuccess(hdiutil({"detach", mount, "-force"}));
}

// The desktop empties the runtime folder at a logout and at every restart: a
// folder left attached there goes, with everything saved in it since the
// attach. The next start finds the record of that attach and says so, once,
// naming its time. A detach that wrote everything back leaves nothing to
// tell, nor does an attach killed before its folder appeared.
TEST_F(HdiutilToolTest, AFolderThatVanishedWhileAttachedIsToldOnceAtTheNextStart)
{
    createDocumentImage();
    AppState::dataKey = QStringLiteral("geheim");
    DmgStorageManager::setSaveFolderProvider([this] { return std::optional<QString>(save); });
    QStringList told;
    DmgStorageManager::setNotifier([&](const QString &header, const QString &body) { told << header << body; });
    const QString letter = mount + QStringLiteral("/Clients/SV_AB1/Brief.txt");
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    writeFile(letter, "zurückgeschrieben");
    EXPECT_TRUE(DmgStorageManager::detachAllMountedDevices());
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    ASSERT_TRUE(QDir(mount).removeRecursively()) << "as if killed before the folder appeared";
    EXPECT_TRUE(DmgStorageManager::detachAllMountedDevices());
    EXPECT_EQ(told, QStringList());

    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    writeFile(mount + QStringLiteral("/Clients/SV_AB1/Neu.txt"), "nach dem Einbinden");
    const QDateTime attached =
        QFileInfo(QString::fromStdString(diskimage::holderRecordPath(image.toStdString()))).lastModified();
    ASSERT_TRUE(QDir(root).removeRecursively());
    EXPECT_TRUE(DmgStorageManager::detachAllMountedDevices());
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[0], QStringLiteral("Änderungen an Dokumenten verloren"));
    EXPECT_TRUE(told[1].contains(QStringLiteral("Änderungen an Dokumenten, die nach dem ")
                                 + attached.toString(QStringLiteral("dd.MM.yyyy 'um' HH:mm 'Uhr'"))
                                 + QStringLiteral(" gemacht wurden, konnten nicht übernommen werden.")))
        << told[1].toStdString();
    EXPECT_TRUE(DmgStorageManager::detachAllMountedDevices());
    EXPECT_EQ(told.size(), 2) << "said once";
    DmgStorageManager::setNotifier(nullptr);

    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    EXPECT_EQ(readAll(letter), "zurückgeschrieben");
    EXPECT_FALSE(QFileInfo::exists(mount + QStringLiteral("/Clients/SV_AB1/Neu.txt")));
    expectSuccess(hdiutil({"detach", mount, "-force"}));
}

// One flipped bit in one document's data: the other documents stay reachable,
// the damaged one is named, and the checks the program runs say so.
TEST_F(HdiutilToolTest, AnImageWithOneDamagedFileAttachesTheOthersAndNamesIt)
{
    createDocumentImage();
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    // Sorted first, so its data lie first in the image.
    writeFile(mount + QStringLiteral("/Clients/SV_A/Aufnahme.m4a"), QByteArray(3000000, 'a'));
    writeFile(mount + QStringLiteral("/Clients/SV_B/Brief.pdf"), "Brief");
    writeFile(mount + QStringLiteral("/Clients/SV_C/Notiz.txt"), "Notiz");
    expectSuccess(hdiutil({"detach", mount, "-force"}));
    flipBit(image, 1024 + 2000000);
    const QByteArray damaged = readAll(image);

    const QByteArray oldAndNew("geheim\0neu\0", 11);
    for (const QStringList &check : {QStringList{"resize", "-sectors", "min", "-stdinpass", url},
                                     QStringList{"compact", "-stdinpass", url},
                                     QStringList{"chpass", "-oldstdinpass", "-newstdinpass", url}}) {
        const ToolResult r = hdiutil(check, check.first() == "chpass" ? oldAndNew : QByteArray("geheim"));
        EXPECT_NE(r.status, 0) << check.first().toStdString();
        EXPECT_TRUE(r.err.contains(diskimage::kDamagedFilesAnswer) && r.err.contains("Clients/SV_A/Aufnahme.m4a"))
            << r.err.toStdString();
        EXPECT_EQ(readAll(image), damaged) << "nothing changed";
    }

    AppState::dataKey = QStringLiteral("geheim");
    DmgStorageManager::setSaveFolderProvider([this] { return std::optional<QString>(save); });
    QStringList told;
    DmgStorageManager::setNotifier([&](const QString &header, const QString &body) { told << header << body; });
    EXPECT_TRUE(DmgStorageManager::attach(*DmgStorageManager::documentImage()));
    DmgStorageManager::setNotifier(nullptr);
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[0], QStringLiteral("Dokumente beschädigt"));
    EXPECT_TRUE(told[1].endsWith(QStringLiteral(":\nClients/SV_A/Aufnahme.m4a"))) << told[1].toStdString();
    EXPECT_FALSE(LogManager::errorLog().contains(QStringLiteral("Aufnahme"))) << "the user's names stay out of the log";
    EXPECT_FALSE(QFileInfo::exists(mount + QStringLiteral("/Clients/SV_A/Aufnahme.m4a")));
    EXPECT_EQ(readAll(mount + QStringLiteral("/Clients/SV_B/Brief.pdf")), "Brief");
    EXPECT_EQ(readAll(mount + QStringLiteral("/Clients/SV_C/Notiz.txt")), "Notiz");

    // What could be read is written back whole; the lost file is gone, and
    // the image is sound again.
    expectSuccess(hdiutil({"detach", mount, "-force"}));
    expectSuccess(hdiutil({"resize", "-sectors", "min", "-stdinpass", url}, "geheim"));
    expectSuccess(hdiutil({"chpass", "-oldstdinpass", "-newstdinpass", url}, oldAndNew));
    const ToolResult again = hdiutil({"attach", "-readwrite", "-stdinpass", url}, "neu");
    expectSuccess(again);
    EXPECT_FALSE(again.out.contains(diskimage::kDamagedFilePrefix));
    EXPECT_EQ(readAll(mount + QStringLiteral("/Clients/SV_B/Brief.pdf")), "Brief");
}

// A run killed while it had the image attached under its own folder of
// mounted images leaves a record that names a program that has ended. The
// next attach elsewhere writes that folder back first: it neither fails nor
// loses what the dead run held. A live process that merely has the dead
// one's number is not taken for it.
TEST_F(HdiutilToolTest, AnImageHeldByAKilledRunIsWrittenBackAndAttachedAgain)
{
    createDocumentImage();
    const QString otherRoot = home.path() + QStringLiteral("/beendet/Volumes");
    const QString otherMount = otherRoot + QStringLiteral("/SV_Files");
    {
        // Attaches through the tool, then goes on running until it is killed.
        ShellProgram run(QStringLiteral("printf geheim | \"$0\" attach -readwrite -stdinpass \"$1\" && echo eingebunden && "
                                   "exec sleep 600"),
                    {QStringLiteral(SORVALIN_BIN_DIR "/hdiutil"), url}, otherRoot);
        ASSERT_TRUE(run.said("eingebunden")) << run.process.readAllStandardError().toStdString();
        writeFile(otherMount + QStringLiteral("/Clients/SV_AB1/Brief.txt"), "vor dem Absturz");
        const ToolResult whileItRuns = hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim");
        EXPECT_NE(whileItRuns.status, 0);
        EXPECT_TRUE(whileItRuns.err.contains(diskimage::kBusyAnswer)) << whileItRuns.err.toStdString();
        ASSERT_EQ(::kill(pid_t(run.process.processId()), SIGKILL), 0);
        ASSERT_TRUE(run.process.waitForFinished(-1));
    }
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    EXPECT_EQ(readAll(mount + QStringLiteral("/Clients/SV_AB1/Brief.txt")), "vor dem Absturz");
    EXPECT_FALSE(QFileInfo::exists(otherMount));
    expectSuccess(hdiutil({"detach", mount, "-force"}));

    // Attached for this test, which runs; then its record is made to name
    // this process's number with another start, as a later process that got
    // the number of a dead one would have it.
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim", otherRoot));
    writeFile(otherMount + QStringLiteral("/Clients/SV_AB1/Brief.txt"), "zweite Fassung");
    const QString holderRecord = QString::fromStdString(diskimage::holderRecordPath(image.toStdString()));
    QList<QByteArray> lines = readAll(holderRecord).split('\n');
    ASSERT_GE(lines.size(), 2);
    QList<QByteArray> program = lines[1].split(' ');
    ASSERT_EQ(program.size(), 3) << lines[1].toStdString();
    EXPECT_EQ(program[0].toLongLong(), qint64(::getpid()));
    EXPECT_NE(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim").status, 0) << "held while it lives";
    program[1] = QByteArray::number(program[1].toLongLong() + 1);
    lines[1] = program.join(' ');
    writeFile(holderRecord, lines.join('\n'));
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    EXPECT_EQ(readAll(mount + QStringLiteral("/Clients/SV_AB1/Brief.txt")), "zweite Fassung");
    EXPECT_FALSE(QFileInfo::exists(otherMount));
}

// A program that saves a document in place keeps it open for writing. A
// detach then would remove the file under it and its later saves would
// vanish: the detach is refused as busy and names the file, even with
// "-force"; once it is closed the detach keeps its last save. A file open
// for reading only does not hold the image.
TEST_F(HdiutilToolTest, ADetachWaitsForAFileOpenForWritingAndKeepsItsLaterSaves)
{
    createDocumentImage();
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    const QString document = mount + QStringLiteral("/Clients/SV_AB1/Brief.txt");
    writeFile(document, "erste Fassung");
    ShellProgram viewer(QStringLiteral("exec 3<\"$0\"; echo offen; exec sleep 600"), {document});
    ASSERT_TRUE(viewer.said("offen"));
    ShellProgram editor(ShellProgram::kEditor, {document});
    ASSERT_TRUE(editor.said("offen"));

    const ToolResult busy = hdiutil({"detach", mount, "-force"});
    EXPECT_NE(busy.status, 0);
    EXPECT_TRUE(busy.err.contains(diskimage::kBusyAnswer)) << busy.err.toStdString();
    EXPECT_TRUE(busy.out.contains(QByteArray(diskimage::kOpenForWritingPrefix) + "Clients/SV_AB1/Brief.txt\n"))
        << busy.out.toStdString();
    EXPECT_TRUE(QFileInfo::exists(document));

    ASSERT_TRUE(editor.save("zweite Fassung"));
    ASSERT_TRUE(editor.close());
    expectSuccess(hdiutil({"detach", mount, "-force"}));
    EXPECT_FALSE(QFileInfo::exists(mount));
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    EXPECT_EQ(readAll(document), "zweite Fassung");
}

// A second name of the image file (a hard link beside it) is the one file:
// while one attach holds it, an attach through the other name elsewhere is
// refused, and the image never splits into two files.
TEST_F(HdiutilToolTest, AHardLinkOfTheImageIsHeldWithIt)
{
    createDocumentImage();
    const QString second = save + QStringLiteral("/Zweitname.sparseimage");
    ASSERT_EQ(::link(QFile::encodeName(image).constData(), QFile::encodeName(second).constData()), 0);
    const QString secondUrl = QString::fromUtf8(QUrl::fromLocalFile(second).toEncoded());
    const QString otherRoot = home.path() + QStringLiteral("/andere-Laufzeit/Volumes");
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim"));
    writeFile(mount + QStringLiteral("/Clients/SV_AB1/Brief.txt"), "im ersten Ordner");

    const ToolResult twice = hdiutil({"attach", "-readwrite", "-stdinpass", secondUrl}, "geheim", otherRoot);
    EXPECT_NE(twice.status, 0);
    EXPECT_TRUE(twice.err.contains(diskimage::kBusyAnswer)) << twice.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(otherRoot + QStringLiteral("/SV_Files")));

    expectSuccess(hdiutil({"detach", mount, "-force"}));
    expectSuccess(hdiutil({"attach", "-readwrite", "-stdinpass", url}, "geheim", otherRoot));
    EXPECT_EQ(readAll(otherRoot + QStringLiteral("/SV_Files/Clients/SV_AB1/Brief.txt")), "im ersten Ordner");
}

namespace {

using Kind = diskimage::DiskImage::CraftedEntry::Kind;
using Crafted = std::vector<diskimage::DiskImage::CraftedEntry>;

}

// Indexes that no detach writes: one path twice, or a path below a file or a
// link. They could never be unpacked; the check and the compaction say so
// instead of passing them, and the attach refuses them as damage.
TEST_F(HdiutilToolTest, AnIndexThatCanNeverBeUnpackedIsDamageToEveryCommand)
{
    const Crafted sound = {{Kind::Folder, "Clients", {}},
                           {Kind::File, "Clients/Brief.txt", "Brief"},
                           {Kind::Link, "Verknüpfung", "Clients"}};
    const QMap<QString, Crafted> broken = {
        {QStringLiteral("a file twice"), {{Kind::File, "Brief.txt", "eins"}, {Kind::File, "Brief.txt", "zwei"}}},
        {QStringLiteral("a folder twice"), {{Kind::Folder, "Clients", {}}, {Kind::Folder, "Clients", {}}}},
        {QStringLiteral("a file and a folder"), {{Kind::Folder, "Clients", {}}, {Kind::File, "Clients", "x"}}},
        {QStringLiteral("below a file"), {{Kind::File, "Brief.txt", "x"}, {Kind::File, "Brief.txt/innen.txt", "y"}}},
        {QStringLiteral("a folder below a file"), {{Kind::File, "a", "x"}, {Kind::Folder, "a/b", {}}}},
        {QStringLiteral("below a link"),
         {{Kind::Folder, "Clients", {}}, {Kind::Link, "Ordner", "Clients"}, {Kind::File, "Ordner/x.txt", "x"}}},
    };
    std::string error;
    ASSERT_TRUE(diskimage::DiskImage::writeCrafted(image.toStdString(), "SV_Files", sound, std::nullopt, error))
        << error;
    expectSuccess(hdiutil({"resize", "-sectors", "min", url}));
    expectSuccess(hdiutil({"attach", "-readwrite", url}));
    EXPECT_EQ(readAll(mount + QStringLiteral("/Verknüpfung/Brief.txt")), "Brief");
    expectSuccess(hdiutil({"detach", mount, "-force"}));
    expectSuccess(hdiutil({"compact", url}));

    for (auto it = broken.cbegin(); it != broken.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        ASSERT_TRUE(diskimage::DiskImage::writeCrafted(image.toStdString(), "SV_Files", it.value(), std::nullopt, error))
            << error;
        const QByteArray before = readAll(image);
        for (const QStringList &command : {QStringList{"resize", "-sectors", "min", url}, QStringList{"compact", url},
                                           QStringList{"attach", "-readwrite", url}}) {
            const ToolResult r = hdiutil(command);
            EXPECT_NE(r.status, 0) << command.first().toStdString();
            EXPECT_TRUE(r.err.contains(diskimage::kDamagedAnswer)) << r.err.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(mount));
        EXPECT_EQ(readAll(image), before);
    }
}

// A link in an image that leads out of the mount (an absolute target, one
// that climbs above it, or one that does through another link) is not made
// when the image is attached; the others are made as they were. The attach
// names those it left out, as a detach names what it cannot keep, and the
// user is told: the next detach drops them from the image, and names them
// again as what it did not keep.
TEST_F(HdiutilToolTest, LinksThatLeadOutOfTheMountAreNotMadeAndAreNamed)
{
    const Crafted entries = {
        {Kind::Folder, "Clients", {}},
        {Kind::File, "Clients/Brief.txt", "Brief"},
        {Kind::Link, "Clients/absolut", "/etc/hostname"},
        {Kind::Link, "Clients/hinaus", "../.."},
        {Kind::Link, "Clients/oben", ".."},
        {Kind::Link, "Clients/durch", "oben/../x"},
        {Kind::Link, "Clients/Schleife", "Schleife"},
        {Kind::Link, "Clients/Nachbar", "../Clients/Brief.txt"},
        {Kind::Link, "Clients/fehlt", "noch nicht da"},
    };
    std::string error;
    ASSERT_TRUE(diskimage::DiskImage::writeCrafted(image.toStdString(), "SV_Files", entries, std::nullopt, error))
        << error;
    const ToolResult attached = hdiutil({"attach", "-readwrite", url});
    expectSuccess(attached);
    const QByteArray prefix(diskimage::kLeftOutPrefix);
    EXPECT_EQ(attached.out, prefix + "Clients/absolut\n" + prefix + "Clients/hinaus\n" + prefix + "Clients/durch\n"
                  + prefix + "Clients/Schleife\n" + mount.toUtf8() + "\n");
    QStringList made;
    for (const QFileInfo &info : QDir(mount + QStringLiteral("/Clients")).entryInfoList(QDir::AllEntries | QDir::System
                                                                                        | QDir::NoDotAndDotDot,
                                                                                        QDir::Name))
        if (info.isSymLink())
            made << info.fileName() + QStringLiteral(" -> ") + info.symLinkTarget().mid(mount.size());
    EXPECT_EQ(made, (QStringList{QStringLiteral("Nachbar -> /Clients/Brief.txt"), QStringLiteral("fehlt -> /Clients/noch nicht da"),
                                 QStringLiteral("oben -> ")}));
    EXPECT_EQ(readAll(mount + QStringLiteral("/Clients/Nachbar")), "Brief");
    ToolResult detached = hdiutil({"detach", mount, "-force"});
    expectSuccess(detached);
    EXPECT_EQ(detached.out, prefix + "Clients/Schleife\n" + prefix + "Clients/absolut\n" + prefix + "Clients/durch\n"
                                + prefix + "Clients/hinaus\n");
    expectSuccess(hdiutil({"attach", "-readwrite", url}));
    detached = hdiutil({"detach", mount, "-force"});
    expectSuccess(detached);
    EXPECT_TRUE(detached.out.isEmpty()) << "the image no longer holds them";

    ASSERT_TRUE(diskimage::DiskImage::writeCrafted(image.toStdString(), "SV_Files", entries, std::nullopt, error))
        << error;
    QStringList told;
    DmgStorageManager::setNotifier([&](const QString &header, const QString &body) { told << header << body; });
    const StorageImage document = StorageImage::documentImage(save, std::nullopt);
    EXPECT_TRUE(DmgStorageManager::attach(document));
    DmgStorageManager::detach(document);
    DmgStorageManager::setNotifier(nullptr);
    ASSERT_EQ(told.size(), 4) << told.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(told[0], QStringLiteral("Nicht alles wurde im Dokumentenordner geöffnet"));
    EXPECT_TRUE(told[1].endsWith(QStringLiteral(":\nClients/absolut\nClients/hinaus\nClients/durch\nClients/Schleife")))
        << told[1].toStdString();
    EXPECT_EQ(told[2], QStringLiteral("Nicht alles wurde im Dokumentenordner gespeichert"));
    EXPECT_TRUE(told[3].endsWith(QStringLiteral(":\nClients/Schleife\nClients/absolut\nClients/durch\nClients/hinaus")))
        << told[3].toStdString();
    EXPECT_FALSE(LogManager::errorLog().contains(QStringLiteral("Schleife"))) << "the user's names stay out of the log";
}
