#include "diskimage/DiskImage.h"
#include "diskimage/DmgStorageManager.h"
#include "diskimage/MountPaths.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "KillPoints.h"
#include "TestFiles.h"
#include "WithoutPermissionOverride.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QMap>
#include <QScopeGuard>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <thread>

using diskimage::DiskImage;
using diskimage::ImageKind;

namespace {

QByteArray pattern(int size, char seed)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>(seed + i * 7 + (i >> 10));
    return data;
}

// What another place owns: a file, and a read-only folder with a file.
void fillForeign(const QString &folder)
{
    writeFile(folder + QStringLiteral("/Befund.txt"), "Befund");
    writeFile(folder + QStringLiteral("/Gesperrt/Notiz.txt"), "Notiz");
    ASSERT_EQ(::chmod(QFile::encodeName(folder + QStringLiteral("/Gesperrt")).constData(), 0555), 0);
}

void expectForeignUntouched(const QString &folder)
{
    EXPECT_EQ(readAll(folder + QStringLiteral("/Befund.txt")), "Befund") << folder.toStdString();
    EXPECT_EQ(readAll(folder + QStringLiteral("/Gesperrt/Notiz.txt")), "Notiz") << folder.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder + QStringLiteral("/Gesperrt")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0555u) << "no right changed in " << folder.toStdString();
}

QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// Runs `work` as root in a child process with a mount namespace of its own,
// so that its mounts reach nothing else and end with it; the child prints
// its failures as they happen. Its exit status, 0 when nothing failed; none
// where such a namespace cannot be had.
std::optional<int> inOwnMountNamespace(const std::function<void()> &work)
{
    if (::geteuid() != 0)
        return std::nullopt;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(77);
        work();
        std::fflush(nullptr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class DiskImageTest : public ::testing::Test
{
protected:
    TempHome home;
    QString saveFolder = home.path() + QStringLiteral("/Sicherung");
    QString image = saveFolder + QStringLiteral("/SV_Files.sparseimage");
    QString root = home.path() + QStringLiteral("/runtime/Volumes");
    QString mount = root + QStringLiteral("/SV_Files");
    std::string error;

    void SetUp() override { QDir().mkpath(saveFolder); }

    void createImage(const std::optional<std::string> &password = std::string("geheim"))
    {
        ASSERT_TRUE(DiskImage::create(image.toStdString(), "SV_Files", ImageKind::Sparse, password, false, error))
            << error;
    }
    bool attach(const std::optional<std::string> &password = std::string("geheim"))
    {
        std::string mountPath;
        error.clear();
        return DiskImage::attach(image.toStdString(), password, root.toStdString(), mountPath, error);
    }
    bool detach()
    {
        error.clear();
        return DiskImage::detach(mount.toStdString(), root.toStdString(), error);
    }
    // Client AB1's plain folder holds a file of its own and, at each of
    // `foreign` (relative to the mount), a folder of another file system filled
    // by fillForeign. The detach, in a process that then ends, writes all of it
    // into the image; its removal of the plain folder takes the client's file
    // and leaves each foreign folder as it was, rights included, and the next
    // clean-up tells them as what stays.
    void expectTheRemovalLeavesOnly(QStringList foreign)
    {
        std::fflush(nullptr);
        const pid_t detaching = ::fork();
        if (detaching == 0)
            ::_exit(DiskImage::detach(mount.toStdString(), root.toStdString(), error) ? 0 : 1);
        int status = 0;
        while (::waitpid(detaching, &status, 0) < 0 && errno == EINTR) {
        }
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const QStringList aside =
            QDir(root).entryList({QStringLiteral(".SV_Files.removing-*")}, QDir::Dirs | QDir::Hidden);
        ASSERT_EQ(aside.size(), 1);
        const QString moved = root + QLatin1Char('/') + aside.front();
        QStringList left;
        for (const QString &folder : std::as_const(foreign)) {
            expectForeignUntouched(moved + QLatin1Char('/') + folder);
            left << folder + QStringLiteral("/Befund.txt") << folder + QStringLiteral("/Gesperrt/Notiz.txt");
        }
        left.sort();
        EXPECT_EQ(filesBelow(moved), left) << "the client's own file goes";

        std::vector<DiskImage::LeftOver> told;
        DiskImage::removeStaleStagingFolders(root.toStdString(), &told);
        ASSERT_EQ(told.size(), 1u);
        QStringList entries;
        for (const std::string &entry : told.front().entries)
            entries << QString::fromStdString(entry);
        entries.sort();
        foreign.sort();
        EXPECT_EQ(entries, foreign);
        EXPECT_EQ(told.front().reason, EBUSY);
        for (const QString &folder : std::as_const(foreign))
            expectForeignUntouched(QString::fromStdString(told.front().folder) + QLatin1Char('/') + folder);

        ASSERT_TRUE(attach()) << error;
        EXPECT_EQ(readAll(mount + QStringLiteral("/Clients/SV_AB1/Akten/Seite.txt")), "Seite");
        for (const QString &folder : std::as_const(foreign))
            EXPECT_EQ(readAll(mount + QLatin1Char('/') + folder + QStringLiteral("/Befund.txt")), "Befund");
    }
};

TEST_F(DiskImageTest, FilesSurviveDetachAndAttachWithFoldersTimesAndEmptyFiles)
{
    createImage();
    ASSERT_TRUE(attach()) << error;
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(root).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    writeFile(mount + QStringLiteral("/Clients/SV_AB123456/Befund Müller.txt"), "Diagnose F32.1");
    writeFile(mount + QStringLiteral("/AB123456/SessionRecordings/aufnahme.m4a"), pattern(3 * 1024 * 1024 + 17, 3));
    writeFile(mount + QStringLiteral("/leer.txt"), QByteArray());
    QDir().mkpath(mount + QStringLiteral("/Rechnungen"));
    const QDateTime modified = QFileInfo(mount + QStringLiteral("/leer.txt")).lastModified();
    ASSERT_TRUE(detach()) << error;
    EXPECT_FALSE(QFileInfo::exists(mount));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(diskimage::mountRecordPath(root.toStdString(), "SV_Files"))));

    ASSERT_TRUE(attach()) << error;
    EXPECT_EQ(readAll(mount + QStringLiteral("/Clients/SV_AB123456/Befund Müller.txt")), "Diagnose F32.1");
    EXPECT_EQ(readAll(mount + QStringLiteral("/AB123456/SessionRecordings/aufnahme.m4a")),
              pattern(3 * 1024 * 1024 + 17, 3));
    EXPECT_TRUE(QFileInfo(mount + QStringLiteral("/leer.txt")).isFile());
    EXPECT_TRUE(QFileInfo(mount + QStringLiteral("/Rechnungen")).isDir());
    EXPECT_EQ(QFileInfo(mount + QStringLiteral("/leer.txt")).lastModified(), modified);
}

// Links in the folder stay links (never followed) while they lead to a place
// inside the folder; pipes, sockets and links that lead out of it are not
// kept, and the detach names them instead of dropping them silently. An
// untouched link makes no new state.
TEST_F(DiskImageTest, LinksAreKeptAsLinksAndWhatCannotBeKeptIsNamed)
{
    createImage();
    ASSERT_TRUE(attach()) << error;
    writeFile(mount + QStringLiteral("/Clients/SV_AB1/Brief.txt"), "Brief");
    const auto link = [&](const char *target, const QString &at) {
        ASSERT_EQ(::symlink(target, QFile::encodeName(mount + at).constData()), 0) << at.toStdString();
    };
    link("Clients/SV_AB1/Brief.txt", QStringLiteral("/Verknüpfung"));
    link("../..", QStringLiteral("/Clients/SV_AB1/nach oben"));
    link("/etc/hostname", QStringLiteral("/Clients/woanders"));
    link("../..", QStringLiteral("/Clients/hinaus"));
    link("Clients", QStringLiteral("/Ordner"));
    link("fehlt", QStringLiteral("/verwaist"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(mount + QStringLiteral("/Clients/Pipe")).constData(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(mount + QStringLiteral("/Socket"));
    ASSERT_LT(size_t(socketPath.size()), sizeof address.sun_path);
    std::strncpy(address.sun_path, socketPath.constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(sock);

    std::vector<std::string> leftOut;
    ASSERT_TRUE(DiskImage::detach(mount.toStdString(), root.toStdString(), error, nullptr, &leftOut)) << error;
    std::sort(leftOut.begin(), leftOut.end());
    EXPECT_EQ(leftOut, (std::vector<std::string>{"Clients/Pipe", "Clients/hinaus", "Clients/woanders", "Socket"}));
    EXPECT_FALSE(readAll(image).contains("fehlt")) << "link targets are sealed like names";

    ASSERT_TRUE(attach()) << error;
    EXPECT_FALSE(QFileInfo(mount + QStringLiteral("/Clients/woanders")).isSymLink());
    EXPECT_FALSE(QFileInfo(mount + QStringLiteral("/Clients/hinaus")).isSymLink());
    const QMap<QString, QString> links = {{QStringLiteral("/Verknüpfung"), QStringLiteral("Clients/SV_AB1/Brief.txt")},
                                          {QStringLiteral("/Clients/SV_AB1/nach oben"), QStringLiteral("../..")},
                                          {QStringLiteral("/Ordner"), QStringLiteral("Clients")},
                                          {QStringLiteral("/verwaist"), QStringLiteral("fehlt")}};
    for (auto it = links.cbegin(); it != links.cend(); ++it) {
        const QByteArray path = QFile::encodeName(mount + it.key());
        char target[256] = {};
        ASSERT_GT(::readlink(path.constData(), target, sizeof target - 1), 0) << path.constData();
        EXPECT_EQ(QFile::decodeName(target), it.value()) << path.constData();
    }
    EXPECT_EQ(readAll(mount + QStringLiteral("/Verknüpfung")), "Brief");
    EXPECT_FALSE(QFileInfo::exists(mount + QStringLiteral("/Clients/Pipe")));
    EXPECT_TRUE(DiskImage::verify(image.toStdString(), std::string("geheim"), error)) << error;

    ASSERT_TRUE(detach()) << error;
    const QByteArray stored = readAll(image);
    ASSERT_TRUE(attach()) << error;
    ASSERT_TRUE(detach()) << error;
    EXPECT_EQ(readAll(image), stored) << "nothing changed, nothing written";
}

// Where a link leads is worked out once and reused wherever another path
// passes through it: deep links whose targets climb to the top and come down
// again to themselves, and many links through one long chain, cost a bounded
// number of steps for each component of the index's paths and targets. The
// verdicts stay those of following each link: a loop, or a path through more
// than 40 links, leads nowhere inside, and the attach names it.
TEST_F(DiskImageTest, WhereALinkLeadsIsWorkedOutOnce)
{
    using Kind = DiskImage::CraftedEntry::Kind;
    std::vector<DiskImage::CraftedEntry> entries{{Kind::File, "Brief.txt", "Brief"}};
    std::string deep = "a";
    std::string climb = "../";
    for (int i = 1; i < 800; ++i) {
        deep += "/a";
        climb += "../";
    }
    std::vector<std::string> leadingOut;
    for (int n = 0; n < 12; ++n) {
        const std::string loop = deep + "/Schleife" + std::to_string(n);
        entries.push_back({Kind::Link, loop, climb + loop});
        leadingOut.push_back(loop);
    }
    // K0 -> K1 -> ... -> K41 -> Brief.txt: K0 passes through 41 links, K1 through 40.
    for (int n = 0; n <= 41; ++n)
        entries.push_back({Kind::Link, "K" + std::to_string(n), n < 41 ? "K" + std::to_string(n + 1) : "Brief.txt"});
    leadingOut.push_back("K0");
    for (int n = 0; n < 500; ++n)
        entries.push_back({Kind::Link, "Z" + std::to_string(n), "K2"});
    uint64_t components = 0;
    for (const auto &e : entries)
        components += uint64_t(std::count(e.path.begin(), e.path.end(), '/') + 1)
            + (e.kind == Kind::Link ? uint64_t(std::count(e.data.begin(), e.data.end(), '/') + 1) : 0);
    ASSERT_TRUE(DiskImage::writeCrafted(image.toStdString(), "SV_Files", entries, std::nullopt, error)) << error;

    const uint64_t before = DiskImage::linkCheckSteps();
    std::string mountPath;
    std::vector<std::string> damaged;
    std::vector<std::string> leftOut;
    ASSERT_TRUE(DiskImage::attach(image.toStdString(), std::nullopt, root.toStdString(), mountPath, error, &damaged,
                                  &leftOut))
        << error;
    EXPECT_LE(DiskImage::linkCheckSteps() - before, 2 * components);
    // By depth and name: the paths themselves are 800 folders deep.
    const auto shortly = [](std::vector<std::string> paths) {
        for (std::string &p : paths)
            p = std::to_string(std::count(p.begin(), p.end(), '/')) + ":" + p.substr(p.rfind('/') + 1);
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    EXPECT_EQ(shortly(leftOut), shortly(leadingOut));
    EXPECT_FALSE(QFileInfo::exists(mount + QStringLiteral("/a")));
    EXPECT_FALSE(QFileInfo(mount + QStringLiteral("/K0")).isSymLink());
    for (const char *made : {"/K1", "/K41", "/Z0", "/Z499"})
        EXPECT_TRUE(QFileInfo(mount + QLatin1String(made)).isSymLink()) << made;
    EXPECT_EQ(readAll(mount + QStringLiteral("/K41")), "Brief");
}

TEST_F(DiskImageTest, NoNameOrContentIsReadableInTheImageFile)
{
    createImage();
    ASSERT_TRUE(attach());
    writeFile(mount + QStringLiteral("/Clients/SV_AB1/Therapiebericht_Huber.txt"), "Frau Huber berichtet");
    ASSERT_TRUE(detach());
    const QByteArray bytes = readAll(image);
    EXPECT_FALSE(bytes.contains("Therapiebericht"));
    EXPECT_FALSE(bytes.contains("Huber"));
    EXPECT_FALSE(bytes.contains("Clients"));
    EXPECT_FALSE(bytes.contains("SV_AB1"));
}

TEST_F(DiskImageTest, WrongOrMissingPasswordLeavesNoMountFolder)
{
    createImage();
    EXPECT_FALSE(attach(std::string("falsch")));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(attach(std::nullopt));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(QFileInfo::exists(mount));
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList(QStringLiteral(".SV_Files.lock")));
}

TEST_F(DiskImageTest, AlteredBytesAreAnErrorNeverGarbage)
{
    createImage();
    ASSERT_TRUE(attach());
    writeFile(mount + QStringLiteral("/a.txt"), pattern(5000, 1));
    ASSERT_TRUE(detach());
    const QByteArray original = readAll(image);
    // Bytes in the index at the end, and the same byte in both header slots.
    const QList<QList<int>> alterations = {{int(original.size()) - 5}, {450, 450 + 512}, {40, 40 + 512}};
    for (const QList<int> &bytes : alterations) {
        QByteArray damaged = original;
        for (int at : bytes)
            damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
        writeFile(image, damaged);
        EXPECT_FALSE(attach()) << bytes.front();
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(QFileInfo::exists(mount));
        EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList(QStringLiteral(".SV_Files.lock")));
    }
    // A byte in a file's data: that file is left out and named, never
    // unpacked with wrong content.
    QByteArray damaged = original;
    damaged[1100] = static_cast<char>(damaged[1100] ^ 0x01);
    writeFile(image, damaged);
    std::string mountPath;
    std::vector<std::string> lost;
    ASSERT_TRUE(
        DiskImage::attach(image.toStdString(), std::string("geheim"), root.toStdString(), mountPath, error, &lost))
        << error;
    EXPECT_EQ(lost, std::vector<std::string>{"a.txt"});
    EXPECT_FALSE(QFileInfo::exists(mount + QStringLiteral("/a.txt")));
    ASSERT_TRUE(detach()) << error;
    // One damaged header slot is what a crash while writing it leaves: the
    // other one holds the same state.
    for (int at : {40, 450, 512 + 40, 512 + 450}) {
        QByteArray damaged = original;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
        writeFile(image, damaged);
        ASSERT_TRUE(attach()) << at << ": " << error;
        EXPECT_EQ(readAll(mount + QStringLiteral("/a.txt")), pattern(5000, 1));
        ASSERT_TRUE(detach()) << error;
    }
}

TEST_F(DiskImageTest, DetachAppendsOnlyTheChangedFileAndKeepsEveryEarlierByte)
{
    createImage();
    ASSERT_TRUE(attach());
    writeFile(mount + QStringLiteral("/a.bin"), pattern(2 * 1024 * 1024, 1));
    writeFile(mount + QStringLiteral("/b.bin"), pattern(1024 * 1024, 2));
    ASSERT_TRUE(detach());
    const QByteArray before = readAll(image);
    ASSERT_TRUE(attach());
    writeFile(mount + QStringLiteral("/b.bin"), pattern(1024 * 1024, 9));
    ASSERT_TRUE(detach());
    const QByteArray after = readAll(image);
    // Both header slots name the new state; the data area grew by the new
    // blob of b.bin and a new index.
    EXPECT_NE(before.left(512), after.left(512));
    EXPECT_EQ(after.left(512), after.mid(512, 512));
    EXPECT_EQ(before.mid(1024), after.mid(1024, before.size() - 1024));
    EXPECT_GT(after.size() - before.size(), 1024 * 1024);
    EXPECT_LT(after.size() - before.size(), 1024 * 1024 + 4096);
    ASSERT_TRUE(attach());
    EXPECT_EQ(readAll(mount + QStringLiteral("/b.bin")), pattern(1024 * 1024, 9));
    EXPECT_EQ(readAll(mount + QStringLiteral("/a.bin")), pattern(2 * 1024 * 1024, 1));
    // A detach without changes writes nothing.
    ASSERT_TRUE(detach());
    EXPECT_EQ(readAll(image), after);
}

TEST_F(DiskImageTest, AnImageWithASecondNameIsWrittenAnewAndTheOtherNameKeepsItsBytes)
{
    createImage();
    ASSERT_TRUE(attach());
    writeFile(mount + QStringLiteral("/a.txt"), "alt");
    ASSERT_TRUE(detach());
    // As the restore of a backup attaches the user's file.
    const QString other = saveFolder + QStringLiteral("/Sicherung.sparseimage");
    ASSERT_EQ(::link(QFile::encodeName(image).constData(), QFile::encodeName(other).constData()), 0);
    const QByteArray before = readAll(other);
    ASSERT_TRUE(attach());
    writeFile(mount + QStringLiteral("/a.txt"), "neu");
    ASSERT_TRUE(detach()) << error;
    EXPECT_EQ(readAll(other), before);
    ASSERT_TRUE(attach());
    EXPECT_EQ(readAll(mount + QStringLiteral("/a.txt")), "neu");
}

TEST_F(DiskImageTest, AttachingAnAttachedImageChangesNothing)
{
    createImage();
    ASSERT_TRUE(attach());
    writeFile(mount + QStringLiteral("/neu.txt"), "noch nicht gesichert");
    EXPECT_TRUE(attach(std::string("falsch")));
    // The same file under another spelling of its path is the same image.
    const QString link = saveFolder + QStringLiteral("/Verweis.sparseimage");
    ASSERT_TRUE(QFile::link(image, link));
    for (const QString &path : {link, home.path() + QStringLiteral("/Sicherung/../Sicherung/SV_Files.sparseimage")}) {
        std::string mountPath;
        EXPECT_TRUE(DiskImage::attach(path.toStdString(), std::string("geheim"), root.toStdString(), mountPath, error))
            << path.toStdString() << ": " << error;
        EXPECT_EQ(DiskImage::mountHoldsImage(mount.toStdString(), path.toStdString()), std::optional<bool>(true));
    }
    EXPECT_EQ(readAll(mount + QStringLiteral("/neu.txt")), "noch nicht gesichert");
}

TEST_F(DiskImageTest, TheMountOfAnotherImageIsNeverTakenForThisOne)
{
    // A second practice's image with the same volume name, under the same
    // folder of mounted images.
    const QString otherFolder = home.path() + QStringLiteral("/Andere Praxis");
    const QString other = otherFolder + QStringLiteral("/SV_Files.sparseimage");
    QDir().mkpath(otherFolder);
    ASSERT_TRUE(DiskImage::create(other.toStdString(), "SV_Files", ImageKind::Sparse, std::string("anders"), false,
                                  error));
    std::string mountPath;
    ASSERT_TRUE(DiskImage::attach(other.toStdString(), std::string("anders"), root.toStdString(), mountPath, error));
    writeFile(mount + QStringLiteral("/Clients/SV_1/andere.txt"), "andere Praxis");
    ASSERT_TRUE(detach()) << error;

    createImage();
    ASSERT_TRUE(attach()) << error;
    writeFile(mount + QStringLiteral("/Clients/SV_1/eigene.txt"), "eigene Praxis");
    EXPECT_FALSE(DiskImage::attach(other.toStdString(), std::string("anders"), root.toStdString(), mountPath, error));
    EXPECT_NE(error.find("belegt"), std::string::npos) << error;
    EXPECT_EQ(DiskImage::mountHoldsImage(mount.toStdString(), other.toStdString()), std::optional<bool>(false));
    EXPECT_EQ(DiskImage::mountHoldsImage(mount.toStdString(), image.toStdString()), std::optional<bool>(true));
    EXPECT_FALSE(QFileInfo::exists(mount + QStringLiteral("/Clients/SV_1/andere.txt")));
    ASSERT_TRUE(detach()) << error;

    ASSERT_TRUE(DiskImage::attach(other.toStdString(), std::string("anders"), root.toStdString(), mountPath, error));
    EXPECT_EQ(readAll(mount + QStringLiteral("/Clients/SV_1/andere.txt")), "andere Praxis");
    EXPECT_FALSE(QFileInfo::exists(mount + QStringLiteral("/Clients/SV_1/eigene.txt")));
    EXPECT_FALSE(attach());
    ASSERT_TRUE(detach()) << error;
    ASSERT_TRUE(attach()) << error;
    EXPECT_EQ(readAll(mount + QStringLiteral("/Clients/SV_1/eigene.txt")), "eigene Praxis");
    EXPECT_FALSE(QFileInfo::exists(mount + QStringLiteral("/Clients/SV_1/andere.txt")));
    ASSERT_TRUE(detach()) << error;

    // A folder without a record could be anyone's: it stays as it is.
    writeFile(mount + QStringLiteral("/fremd.txt"), "fremd");
    EXPECT_FALSE(attach());
    EXPECT_EQ(DiskImage::mountHoldsImage(mount.toStdString(), image.toStdString()), std::nullopt);
    EXPECT_EQ(QDir(mount).entryList(QDir::Files), QStringList(QStringLiteral("fremd.txt")));
}

TEST_F(DiskImageTest, AHardLinkOfAnImageIsAnotherImageAndGetsNoneOfItsDocuments)
{
    createImage();
    ASSERT_TRUE(attach());
    writeFile(mount + QStringLiteral("/alt.txt"), "gesichert");
    ASSERT_TRUE(detach());
    // A backup of the image (the same volume), attached as a restore does it:
    // through a hard link of the backup file.
    QDir().mkpath(home.path() + QStringLiteral("/Backup"));
    const QString backup = home.path() + QStringLiteral("/Backup/Backup.sparseimage");
    const QString restoreLink = home.path() + QStringLiteral("/Backup/Wiederherstellung.sparseimage");
    ASSERT_TRUE(QFile::copy(image, backup));
    ASSERT_EQ(::link(QFile::encodeName(backup).constData(), QFile::encodeName(restoreLink).constData()), 0);
    const QByteArray backupBytes = readAll(backup);
    // And a second name of the live image itself.
    const QString liveLink = saveFolder + QStringLiteral("/Zweitname.sparseimage");
    ASSERT_EQ(::link(QFile::encodeName(image).constData(), QFile::encodeName(liveLink).constData()), 0);

    ASSERT_TRUE(attach());
    writeFile(mount + QStringLiteral("/neu.txt"), "nur im Image");
    std::string mountPath;
    for (const QString &path : {restoreLink, backup, liveLink}) {
        EXPECT_FALSE(DiskImage::attach(path.toStdString(), std::string("geheim"), root.toStdString(), mountPath, error))
            << path.toStdString();
        EXPECT_EQ(DiskImage::mountHoldsImage(mount.toStdString(), path.toStdString()), std::optional<bool>(false));
    }
    const QByteArray liveLinkBytes = readAll(liveLink);
    ASSERT_TRUE(detach()) << error;
    EXPECT_EQ(readAll(backup), backupBytes);
    EXPECT_EQ(readAll(restoreLink), backupBytes);
    EXPECT_EQ(readAll(liveLink), liveLinkBytes);

    ASSERT_TRUE(DiskImage::attach(restoreLink.toStdString(), std::string("geheim"), root.toStdString(), mountPath,
                                  error))
        << error;
    EXPECT_EQ(readAll(mount + QStringLiteral("/alt.txt")), "gesichert");
    EXPECT_FALSE(QFileInfo::exists(mount + QStringLiteral("/neu.txt")));
    EXPECT_FALSE(attach());
    writeFile(mount + QStringLiteral("/aus-der-sicherung.txt"), "x");
    ASSERT_TRUE(detach()) << error;
    EXPECT_EQ(readAll(backup), backupBytes);
    ASSERT_TRUE(attach()) << error;
    EXPECT_EQ(readAll(mount + QStringLiteral("/neu.txt")), "nur im Image");
    EXPECT_FALSE(QFileInfo::exists(mount + QStringLiteral("/aus-der-sicherung.txt")));
}

TEST_F(DiskImageTest, PasswordChangeRewrapsAndSurvivesAnOpenMount)
{
    createImage();
    ASSERT_TRUE(attach());
    writeFile(mount + QStringLiteral("/a.txt"), "Inhalt");
    ASSERT_TRUE(DiskImage::changePassword(image.toStdString(), "geheim", "neu", error)) << error;
    ASSERT_TRUE(detach()) << error;
    EXPECT_FALSE(attach(std::string("geheim")));
    ASSERT_TRUE(attach(std::string("neu"))) << error;
    EXPECT_EQ(readAll(mount + QStringLiteral("/a.txt")), "Inhalt");
    EXPECT_FALSE(DiskImage::changePassword(image.toStdString(), "geheim", "x", error));
}

TEST_F(DiskImageTest, EmptyPasswordMakesAnUnencryptedImageAndBack)
{
    createImage(std::nullopt);
    EXPECT_EQ(DiskImage::isEncrypted(image.toStdString(), error), std::optional<bool>(false));
    ASSERT_TRUE(attach(std::nullopt)) << error;
    writeFile(mount + QStringLiteral("/a.txt"), "x");
    ASSERT_TRUE(detach());
    ASSERT_TRUE(DiskImage::changePassword(image.toStdString(), "", "geheim", error)) << error;
    EXPECT_EQ(DiskImage::isEncrypted(image.toStdString(), error), std::optional<bool>(true));
    EXPECT_FALSE(attach(std::nullopt));
    ASSERT_TRUE(DiskImage::changePassword(image.toStdString(), "geheim", "", error)) << error;
    EXPECT_EQ(DiskImage::isEncrypted(image.toStdString(), error), std::optional<bool>(false));
    ASSERT_TRUE(attach(std::nullopt)) << error;
    EXPECT_EQ(readAll(mount + QStringLiteral("/a.txt")), "x");
}

// A backup takes the image with its key re-wrapped on the way, so that no
// copy under the other password ever lies on disk: only the header changes.
TEST_F(DiskImageTest, AHeaderReKeyedInPassingMakesTheCopyOpenUnderTheOtherPasswordOnly)
{
    const auto copyRekeyed = [&](const QString &from, const QString &to, const std::optional<std::string> &oldPassword,
                                 const std::string &newPassword) {
        const QByteArray bytes = readAll(from);
        std::string head = bytes.left(DiskImage::kHeaderBytes).toStdString();
        if (!DiskImage::rekeyHeader(head, oldPassword, newPassword, error))
            return false;
        EXPECT_EQ(head.size(), size_t(std::min<qsizetype>(bytes.size(), DiskImage::kHeaderBytes)));
        QFile::remove(to);
        writeFile(to, QByteArray::fromStdString(head) + bytes.mid(DiskImage::kHeaderBytes));
        return true;
    };
    createImage();
    ASSERT_TRUE(attach());
    writeFile(mount + QStringLiteral("/Clients/SV_1/Befund.txt"), "Befund");
    ASSERT_TRUE(detach()) << error;
    // The second state lies in the other slot.
    ASSERT_TRUE(attach());
    writeFile(mount + QStringLiteral("/Neu.txt"), "neu");
    ASSERT_TRUE(detach()) << error;

    const QString plain = saveFolder + QStringLiteral("/ohne.sparseimage");
    const QString again = saveFolder + QStringLiteral("/wieder.sparseimage");
    std::string head = readAll(image).left(DiskImage::kHeaderBytes).toStdString();
    const std::string untouched = head;
    EXPECT_FALSE(DiskImage::rekeyHeader(head, std::string("falsch"), "", error));
    EXPECT_EQ(head, untouched);
    ASSERT_TRUE(copyRekeyed(image, plain, std::string("geheim"), "")) << error;
    EXPECT_EQ(DiskImage::isEncrypted(plain.toStdString(), error), std::optional<bool>(false));
    ASSERT_TRUE(copyRekeyed(plain, again, std::nullopt, "anders")) << error;
    EXPECT_FALSE(DiskImage::verifyPassword(again.toStdString(), std::string("geheim"), error));
    ASSERT_TRUE(DiskImage::verify(again.toStdString(), std::string("anders"), error)) << error;
    std::string mounted;
    ASSERT_TRUE(DiskImage::attach(again.toStdString(), std::string("anders"), root.toStdString(), mounted, error)) << error;
    EXPECT_EQ(readAll(QString::fromStdString(mounted) + QStringLiteral("/Clients/SV_1/Befund.txt")), "Befund");
    EXPECT_EQ(readAll(QString::fromStdString(mounted) + QStringLiteral("/Neu.txt")), "neu");
    ASSERT_TRUE(DiskImage::detach(mounted, root.toStdString(), error)) << error;

    // A torn slot keeps no wrap under the old password: it is cleared.
    QByteArray torn = readAll(image);
    torn[512 + 400] = char(torn[512 + 400] ^ 0x55);
    QFile::remove(plain);
    writeFile(plain, torn);
    ASSERT_TRUE(copyRekeyed(plain, again, std::string("geheim"), "anders")) << error;
    EXPECT_EQ(readAll(again).mid(512, 512), QByteArray(512, '\0'));
    ASSERT_TRUE(DiskImage::verify(again.toStdString(), std::string("anders"), error)) << error;

    // An image of the first layout, whose data start after its one header.
    const QString older = QStringLiteral(SORVALIN_FIXTURES_DIR "/diskimage/older-format.sparseimage");
    ASSERT_TRUE(copyRekeyed(older, again, std::string("altes-passwort"), "neu")) << error;
    EXPECT_FALSE(DiskImage::verifyPassword(again.toStdString(), std::string("altes-passwort"), error));
    EXPECT_TRUE(DiskImage::verify(again.toStdString(), std::string("neu"), error)) << error;
}

TEST_F(DiskImageTest, ACopyUnderAnotherPasswordLeavesTheImageAndDropsReplacedFiles)
{
    createImage();
    ASSERT_TRUE(attach());
    writeFile(mount + QStringLiteral("/Aufnahme.m4a"), pattern(200000, 1));
    ASSERT_TRUE(detach()) << error;
    ASSERT_TRUE(attach());
    writeFile(mount + QStringLiteral("/Aufnahme.m4a"), pattern(200000, 2));
    ASSERT_TRUE(detach()) << error;
    const QByteArray before = readAll(image);
    const QString copy = saveFolder + QStringLiteral("/Kopie.sparseimage");
    EXPECT_FALSE(DiskImage::copyWithPassword(image.toStdString(), std::string("falsch"), "", copy.toStdString(), error));
    EXPECT_FALSE(QFileInfo::exists(copy));
    ASSERT_TRUE(DiskImage::copyWithPassword(image.toStdString(), std::string("geheim"), "", copy.toStdString(), error))
        << error;
    EXPECT_EQ(readAll(image), before);
    EXPECT_LT(QFileInfo(copy).size(), before.size() - 150000) << "the replaced recording stays behind";
    EXPECT_EQ(DiskImage::isEncrypted(copy.toStdString(), error), std::optional<bool>(false));
    std::string mounted;
    ASSERT_TRUE(DiskImage::attach(copy.toStdString(), std::nullopt, root.toStdString(), mounted, error)) << error;
    EXPECT_EQ(readAll(QString::fromStdString(mounted) + QStringLiteral("/Aufnahme.m4a")), pattern(200000, 2));
}

TEST_F(DiskImageTest, EncryptionWithAnEmptyPasswordIsRefused)
{
    EXPECT_FALSE(DiskImage::create(image.toStdString(), "SV_Files", ImageKind::Sparse, std::string(), false, error));
    EXPECT_FALSE(QFileInfo::exists(image));
}

TEST_F(DiskImageTest, ExistingFileIsKeptWithoutOverwrite)
{
    createImage();
    const QByteArray before = readAll(image);
    EXPECT_FALSE(DiskImage::create(image.toStdString(), "SV_Files", ImageKind::Sparse, std::string("x"), false, error));
    EXPECT_EQ(readAll(image), before);
    EXPECT_TRUE(DiskImage::create(image.toStdString(), "SV_Files", ImageKind::Sparse, std::string("x"), true, error));
    EXPECT_NE(readAll(image), before);
}

TEST_F(DiskImageTest, DetachOfAReplacedImageKeepsTheFolder)
{
    createImage();
    ASSERT_TRUE(attach());
    writeFile(mount + QStringLiteral("/a.txt"), "ungesichert");
    ASSERT_TRUE(DiskImage::create(image.toStdString(), "SV_Files", ImageKind::Sparse, std::string("x"), true, error));
    EXPECT_FALSE(detach());
    EXPECT_EQ(readAll(mount + QStringLiteral("/a.txt")), "ungesichert");
}

TEST_F(DiskImageTest, DetachRecreatesADeletedImage)
{
    createImage();
    ASSERT_TRUE(attach());
    writeFile(mount + QStringLiteral("/a.txt"), "bleibt");
    QFile::remove(image);
    ASSERT_TRUE(detach()) << error;
    ASSERT_TRUE(attach()) << error;
    EXPECT_EQ(readAll(mount + QStringLiteral("/a.txt")), "bleibt");
}

// A folder the user made read-only in the file manager, with a read-only
// folder inside: the detach writes both into the image and removes the plain
// folder whole, where the modes bind the user as they do here.
TEST_F(DiskImageTest, ADetachKeepsAReadOnlyFolderInTheImageAndLeavesNoPlainCopy)
{
    createImage();
    ASSERT_TRUE(attach()) << error;
    const QString locked = mount + QStringLiteral("/Clients/SV_AB1/Gesperrt");
    writeFile(locked + QStringLiteral("/Brief.txt"), "Brief");
    writeFile(locked + QStringLiteral("/Innen/Notiz.txt"), "Notiz");
    writeFile(mount + QStringLiteral("/Clients/SV_AB1/Akten/Seite.txt"), "Seite");
    for (const QString &folder : {locked + QStringLiteral("/Innen"), locked})
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
    {
        WithoutPermissionOverride asTheUser;
        ASSERT_TRUE(detach()) << error;
    }
    EXPECT_EQ(QDir(root).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
        << "no plain folder, moved aside or not, is left";

    ASSERT_TRUE(attach()) << error;
    EXPECT_EQ(readAll(locked + QStringLiteral("/Brief.txt")), "Brief");
    EXPECT_EQ(readAll(locked + QStringLiteral("/Innen/Notiz.txt")), "Notiz");
    EXPECT_EQ(readAll(mount + QStringLiteral("/Clients/SV_AB1/Akten/Seite.txt")), "Seite");
}

// A bind mount of a folder of the same disk and a tmpfs, mounted inside a
// client's plain folder.
TEST_F(DiskImageTest, TheRemovalAfterADetachLeavesWhatIsMountedInsideAsItIs)
{
    const QString outside = home.path() + QStringLiteral("/Extern");
    fillForeign(outside);
    const std::optional<int> failed = inOwnMountNamespace([&] {
        createImage();
        ASSERT_TRUE(attach()) << error;
        const QString client = mount + QStringLiteral("/Clients/SV_AB1");
        writeFile(client + QStringLiteral("/Akten/Seite.txt"), "Seite");
        for (const char *name : {"/Gebunden", "/Tmpfs"})
            ASSERT_TRUE(QDir().mkpath(client + QLatin1String(name)));
        ASSERT_EQ(::mount(QFile::encodeName(outside).constData(),
                          QFile::encodeName(client + QStringLiteral("/Gebunden")).constData(), nullptr, MS_BIND,
                          nullptr),
                  0)
            << std::strerror(errno);
        ASSERT_EQ(::mount("tmpfs", QFile::encodeName(client + QStringLiteral("/Tmpfs")).constData(), "tmpfs", 0,
                          "mode=0700"),
                  0)
            << std::strerror(errno);
        fillForeign(client + QStringLiteral("/Tmpfs"));
        expectTheRemovalLeavesOnly({QStringLiteral("Clients/SV_AB1/Gebunden"),
                                           QStringLiteral("Clients/SV_AB1/Tmpfs")});
    });
    if (!failed)
        GTEST_SKIP() << "mounting inside the plain folder takes root and a mount namespace of the test's own";
    EXPECT_EQ(*failed, 0) << "the child's failures are printed above";
    expectForeignUntouched(outside);
}

// The same where nothing can be mounted: the device comparison is told that
// a folder lies on another file system.
TEST_F(DiskImageTest, TheRemovalAfterADetachLeavesAFolderOfAnotherFileSystemAsItIs)
{
    createImage();
    ASSERT_TRUE(attach()) << error;
    const QString client = mount + QStringLiteral("/Clients/SV_AB1");
    writeFile(client + QStringLiteral("/Akten/Seite.txt"), "Seite");
    fillForeign(client + QStringLiteral("/Fremd"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(client + QStringLiteral("/Fremd")).constData(), &st), 0);
    DiskImage::setOtherFileSystemForTests(
        [&st](uint64_t device, uint64_t inode) { return device == st.st_dev && inode == st.st_ino; });
    const auto reset = qScopeGuard([] { DiskImage::setOtherFileSystemForTests(nullptr); });
    expectTheRemovalLeavesOnly({QStringLiteral("Clients/SV_AB1/Fremd")});
}

TEST_F(DiskImageTest, MountFolderIsNeverInsideTheSaveFolder)
{
    createImage();
    std::string mountPath;
    EXPECT_FALSE(DiskImage::attach(image.toStdString(), std::string("geheim"),
                                   (saveFolder + QStringLiteral("/Volumes")).toStdString(), mountPath, error));
    EXPECT_FALSE(QFileInfo::exists(saveFolder + QStringLiteral("/Volumes/SV_Files")));
}

TEST_F(DiskImageTest, DetachRefusesFoldersOutsideTheVolumesRootOrWithoutRecord)
{
    QDir().mkpath(root + QStringLiteral("/SV_Fremd"));
    EXPECT_FALSE(DiskImage::detach((root + QStringLiteral("/SV_Fremd")).toStdString(), root.toStdString(), error));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/SV_Fremd")));
    EXPECT_FALSE(DiskImage::detach(home.path().toStdString(), root.toStdString(), error));
    EXPECT_FALSE(DiskImage::detach((root + QStringLiteral("/SV_Fremd/..")).toStdString(), root.toStdString(), error));
}

TEST_F(DiskImageTest, ImageOfTheFirstLayoutAttachesAndIsWrittenInTheNewOneAtItsNextDetach)
{
    // Made by an earlier build: one header, a trailer at the end.
    ASSERT_TRUE(QFile::copy(QStringLiteral(SORVALIN_FIXTURES_DIR "/diskimage/older-format.sparseimage"), image));
    QByteArray scan(5000, '\0');
    for (int i = 0; i < scan.size(); ++i)
        scan[i] = static_cast<char>((i * 7 + (i >> 10)) & 0xff);
    const std::string password = "altes-passwort";
    ASSERT_TRUE(DiskImage::verify(image.toStdString(), password, error)) << error;
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(attach(password)) << error;
        EXPECT_EQ(readAll(mount + QStringLiteral("/Clients/SV_AB1/Befund.txt")), "Befund vom alten Image");
        EXPECT_EQ(readAll(mount + QStringLiteral("/Clients/SV_AB1/scan.bin")), scan);
        EXPECT_TRUE(QFileInfo(mount + QStringLiteral("/Leer")).isDir());
        if (round == 0)
            writeFile(mount + QStringLiteral("/neu.txt"), "nach der Umstellung");
        else
            EXPECT_EQ(readAll(mount + QStringLiteral("/neu.txt")), "nach der Umstellung");
        const QByteArray before = readAll(image);
        ASSERT_TRUE(detach()) << error;
        const QByteArray after = readAll(image);
        // Both header slots carry a commit record now.
        EXPECT_EQ(after.mid(384, 8), "SVCOMMIT");
        EXPECT_EQ(after.mid(512 + 384, 8), "SVCOMMIT");
        if (round == 0) {
            EXPECT_NE(before.mid(384, 8), "SVCOMMIT");
        }
        ASSERT_TRUE(DiskImage::verify(image.toStdString(), password, error)) << error;
    }
    EXPECT_FALSE(DiskImage::verify(image.toStdString(), std::string("falsch"), error));
}

TEST_F(DiskImageTest, SpaceOfReplacedFilesIsReclaimedOverAThresholdAndByCompact)
{
    createImage(std::nullopt);
    const int size = 3 * 1024 * 1024;
    ASSERT_TRUE(attach(std::nullopt));
    writeFile(mount + QStringLiteral("/bleibt.txt"), "unverändert");
    qint64 largest = 0;
    for (int round = 0; round < 16; ++round) {
        writeFile(mount + QStringLiteral("/Aufnahme.m4a"), pattern(size, char(round)));
        ASSERT_TRUE(detach()) << error;
        largest = std::max(largest, QFileInfo(image).size());
        ASSERT_TRUE(attach(std::nullopt)) << error;
        EXPECT_EQ(readAll(mount + QStringLiteral("/Aufnahme.m4a")), pattern(size, char(round)));
    }
    ASSERT_TRUE(detach()) << error;
    // 48 MiB were written in all; the file never holds much more than the
    // threshold of replaced bytes besides the live ones.
    EXPECT_LT(largest, 24 * 1024 * 1024);
    EXPECT_GT(largest, 16 * 1024 * 1024) << "the replaced blobs were not kept at all";
    ASSERT_TRUE(DiskImage::compact(image.toStdString(), std::nullopt, error)) << error;
    EXPECT_LT(QFileInfo(image).size(), size + 64 * 1024);
    const QByteArray compacted = readAll(image);
    ASSERT_TRUE(DiskImage::compact(image.toStdString(), std::nullopt, error)) << error;
    EXPECT_EQ(readAll(image), compacted) << "nothing to reclaim, nothing written";
    ASSERT_TRUE(DiskImage::verify(image.toStdString(), std::nullopt, error)) << error;
    ASSERT_TRUE(attach(std::nullopt)) << error;
    EXPECT_EQ(readAll(mount + QStringLiteral("/Aufnahme.m4a")), pattern(size, char(15)));
    EXPECT_EQ(readAll(mount + QStringLiteral("/bleibt.txt")), "unverändert");
}

QMap<QString, QByteArray> contents(const QString &folder)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        if (it.fileInfo().isDir())
            out.insert(relative + QLatin1Char('/'), QByteArray());
        else
            out.insert(relative, readAll(path));
    }
    return out;
}

// Kills at points drawn from the steps of the run itself (each write, flush,
// rename or removal of a file), so the kills cover the whole detach, the
// switch to the new state and what follows it, however fast the machine is.
// Every run, killed or not, must leave the old or the new state whole.
TEST_F(DiskImageTest, KillsAtRandomPointsOfADetachLeaveTheOldOrTheNewStateWhole)
{
    createImage(std::nullopt);
    ASSERT_TRUE(attach(std::nullopt));
    for (int i = 0; i < 6; ++i)
        writeFile(mount + QStringLiteral("/Clients/SV_%1/Brief.txt").arg(i), QByteArray::number(i));
    writeFile(mount + QStringLiteral("/Aufnahme.m4a"), pattern(3 * 1024 * 1024, 1));
    ASSERT_TRUE(detach()) << error;
    ASSERT_TRUE(attach(std::nullopt));
    QMap<QString, QByteArray> state = contents(mount);

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    const std::string mountPath = mount.toStdString();
    const std::string rootPath = root.toStdString();
    const auto detachInChild = [&] {
        std::string e;
        return DiskImage::detach(mountPath, rootPath, e);
    };
    const QString elsewhere = home.path() + QStringLiteral("/runtime/Pruefung");
    const QString copy = home.path() + QStringLiteral("/Kopie/SV_Files.sparseimage");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(copy).path()));
    long steps = 0; // of the last whole run
    int kills = 0;
    int oldSeen = 0;
    int newSeen = 0;
    for (int round = 0; kills < 60 && round < 200; ++round) {
        // A changed recording, a changed and a new letter, a removed one.
        writeFile(mount + QStringLiteral("/Aufnahme.m4a"), pattern(1024 * 1024 + round, char(round)));
        writeFile(mount + QStringLiteral("/Stand.txt"), QByteArray::number(round));
        writeFile(mount + QStringLiteral("/Clients/SV_%1/Neu %2.txt").arg(round % 6).arg(round), "neu");
        QFile::remove(mount + QStringLiteral("/Clients/SV_%1/Neu %2.txt").arg((round + 5) % 6).arg(round - 1));
        const QMap<QString, QByteArray> next = contents(mount);

        // The first round runs whole and counts the steps; a kill point past
        // the end lets the run finish and is counted afresh.
        const long killAt = steps == 0 ? 0 : std::uniform_int_distribution<long>(1, steps + 1)(random);
        const killpoints::Run run = killpoints::runKilledAt(detachInChild, killAt);
        ASSERT_TRUE(run.killed || run.succeeded) << round << ": the detach failed";
        if (run.killed)
            ++kills;
        else
            steps = run.steps;

        ASSERT_TRUE(DiskImage::verify(image.toStdString(), std::nullopt, error)) << round << ": " << error;
        // Read through a copy: the image is held while the folder the kill
        // left lives.
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(image, copy));
        std::string attached;
        ASSERT_TRUE(DiskImage::attach(copy.toStdString(), std::nullopt, elsewhere.toStdString(), attached, error))
            << round << ": " << error;
        const QMap<QString, QByteArray> found = contents(QString::fromStdString(attached));
        ASSERT_TRUE(found == state || found == next) << "round " << round << ", killed at step " << killAt;
        if (run.killed)
            (found == state ? oldSeen : newSeen) += 1;
        ASSERT_TRUE(QDir(QString::fromStdString(attached)).removeRecursively());
        QFile::remove(QString::fromStdString(diskimage::mountRecordPath(elsewhere.toStdString(), "SV_Files")));

        // What the program does at its next start: a folder the kill left is
        // written back (or cleared, once the image held it).
        if (QFileInfo::exists(mount)) {
            ASSERT_TRUE(detach()) << round << ": " << error;
        }
        ASSERT_TRUE(attach(std::nullopt)) << error;
        ASSERT_EQ(contents(mount), next) << round;
        state = next;
    }
    RecordProperty("steps", static_cast<int>(steps));
    RecordProperty("kills", kills);
    RecordProperty("oldStateSeen", oldSeen);
    RecordProperty("newStateSeen", newSeen);
    EXPECT_GE(kills, 50);
    // The kills fell before and after the switch to the new state.
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0);
}

// Runs `work` in a child process; its exit status is whether it succeeded.
template<typename Work>
pid_t inChild(Work work)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(work() ? 0 : 1);
    return child;
}

bool succeeded(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(DiskImageTest, APasswordChangeAndADetachAtOnceKeepBoth)
{
    createImage();
    ASSERT_TRUE(attach());
    writeFile(mount + QStringLiteral("/a.txt"), "alt");
    ASSERT_TRUE(detach());
    ASSERT_TRUE(attach());
    writeFile(mount + QStringLiteral("/a.txt"), "neu");
    writeFile(mount + QStringLiteral("/b.txt"), "dazu");
    // Both wait for the image while another writer holds it, then race.
    const int held = ::open(QFile::encodeName(image).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::string path = image.toStdString();
    const std::string mountPath = mount.toStdString();
    const std::string rootPath = root.toStdString();
    const pid_t detaching = inChild([&] {
        std::string e;
        return DiskImage::detach(mountPath, rootPath, e);
    });
    const pid_t changing = inChild([&] {
        std::string e;
        return DiskImage::changePassword(path, "geheim", "anders", e);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::flock(held, LOCK_UN);
    ::close(held);
    EXPECT_TRUE(succeeded(detaching));
    EXPECT_TRUE(succeeded(changing));
    EXPECT_FALSE(attach(std::string("geheim")));
    ASSERT_TRUE(attach(std::string("anders"))) << error;
    EXPECT_EQ(readAll(mount + QStringLiteral("/a.txt")), "neu");
    EXPECT_EQ(readAll(mount + QStringLiteral("/b.txt")), "dazu");
    EXPECT_TRUE(DiskImage::verify(path, std::string("anders"), error)) << error;
}

// The limit a test lowered holds again after it.
struct RestoreIndexLimit
{
    ~RestoreIndexLimit() { DiskImage::setMaxIndexSize(DiskImage::kMaxIndexSize); }
};

// One limit on the index, checked one way by the detach and the attach: a
// folder whose index would pass it is refused, with the image and the folder
// as they were and the folder that makes it too large named; at the limit
// itself the detach writes and the attach takes everything. Links count with
// their targets, a link out of the folder not at all.
TEST_F(DiskImageTest, ADetachNeverWritesAnIndexThatTheAttachRefuses)
{
    const RestoreIndexLimit restore;
    createImage(std::nullopt);
    ASSERT_TRUE(attach(std::nullopt)) << error;
    writeFile(mount + QStringLiteral("/Clients/SV_1/Befund.txt"), "Befund");
    ASSERT_TRUE(QFile::link(QStringLiteral("Befund.txt"), mount + QStringLiteral("/Clients/SV_1/Verweis")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc/hostname"), mount + QStringLiteral("/Clients/hinaus")));
    // Long names below a chain of long folder names.
    QString chain = QStringLiteral("Clients/SV_2");
    for (int level = 0; level < 14; ++level)
        chain += QLatin1Char('/') + QString(60, QChar(u'a' + level));
    for (int i = 0; i < 40; ++i)
        writeFile(mount + QLatin1Char('/') + chain + QLatin1Char('/') + QString(200, u'x') + QString::number(i), "x");
    const auto documents = [&] {
        QMap<QString, QByteArray> found = contents(mount);
        found.remove(QStringLiteral("Clients/hinaus"));
        return found;
    };
    const QMap<QString, QByteArray> all = documents();

    // The smallest limit the detach writes under, found without knowing how
    // the index is laid out: each image written attaches whole.
    uint64_t refused = 1024;
    uint64_t written = 1024 * 1024;
    while (written - refused > 1) {
        const uint64_t limit = (refused + written) / 2;
        DiskImage::setMaxIndexSize(limit);
        if (detach()) {
            written = limit;
            ASSERT_TRUE(attach(std::nullopt)) << limit << ": " << error;
            ASSERT_EQ(documents(), all) << limit;
            ASSERT_TRUE(QFile::link(QStringLiteral("/etc/hostname"), mount + QStringLiteral("/Clients/hinaus")));
        } else {
            refused = limit;
            ASSERT_EQ(documents(), all) << limit;
        }
    }
    ASSERT_LT(refused, 1024u * 1024 - 1) << "no limit wrote the image";
    DiskImage::setMaxIndexSize(written);
    ASSERT_TRUE(detach()) << error;
    const QByteArray stored = readAll(image);
    ASSERT_TRUE(attach(std::nullopt)) << error;

    // One byte less: the detach refuses and names the folder whose names make
    // the difference, and the attach refuses the image as it lies.
    DiskImage::setMaxIndexSize(written - 1);
    writeFile(mount + QStringLiteral("/Clients/SV_1/Neu.txt"), "");
    EXPECT_FALSE(detach());
    EXPECT_NE(error.find("„" + chain.toStdString() + "“"), std::string::npos) << error;
    EXPECT_EQ(readAll(image), stored);
    EXPECT_TRUE(QFileInfo::exists(mount + QStringLiteral("/Clients/SV_1/Neu.txt")));
    QFile::remove(mount + QStringLiteral("/Clients/SV_1/Neu.txt"));
    EXPECT_EQ(documents(), all);
    EXPECT_FALSE(DiskImage::verify(image.toStdString(), std::nullopt, error));
    EXPECT_NE(error.find(diskimage::kDamagedAnswer), std::string::npos) << error;

    DiskImage::setMaxIndexSize(written);
    ASSERT_TRUE(detach()) << error;
    ASSERT_TRUE(attach(std::nullopt)) << error;
    EXPECT_EQ(documents(), all);
}

// Where the names that make the index too large lie is what the user needs
// to know: the folder that holds them, or, when they are spread over many,
// the folder that holds the most of them. Names stand between „ and “, as
// the program keeps them out of its log by those marks.
TEST_F(DiskImageTest, ARefusedDetachNamesWhereTheNamesLie)
{
    const RestoreIndexLimit restore;
    const struct
    {
        const char *below;
        const char *named;
    } cases[] = {
        {"Clients/SV_AB123456/", "Im Ordner „Clients/SV_AB123456“ des Images liegen zu viele"},
        {"", "am meisten davon liegt im Ordner „Kette3“."},
    };
    createImage(std::nullopt);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.below);
        ASSERT_TRUE(attach(std::nullopt)) << error;
        for (int chain = 1; chain <= 8; ++chain) {
            QString path = mount + QLatin1Char('/') + QLatin1String(c.below) + QStringLiteral("Kette%1").arg(chain);
            for (int level = 0; level < 10; ++level)
                path += QLatin1Char('/') + QString(40, QChar(u'a' + level));
            writeFile(path + QStringLiteral("/Befund.txt"), "Befund");
            if (chain == 3)
                writeFile(path + QStringLiteral("/Nachtrag.txt"), "Nachtrag");
        }
        // Far less than all of them together, more than any one chain.
        DiskImage::setMaxIndexSize(2048);
        EXPECT_FALSE(detach());
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
        DiskImage::setMaxIndexSize(DiskImage::kMaxIndexSize);
        for (const QString &top : QDir(mount).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            ASSERT_TRUE(QDir(mount + QLatin1Char('/') + top).removeRecursively());
        ASSERT_TRUE(detach()) << error;
    }
}

// Folders as deep as paths go are made, read and removed one level at a time
// below the folder that holds each: with few descriptors to spare, an image
// of long chains of folders is written back, attached whole and written back
// again, and the size the documents tab shows counts every file in them.
TEST_F(DiskImageTest, DeepFoldersNeedNoDescriptorForEachLevel)
{
    createImage(std::nullopt);
    ASSERT_TRUE(attach(std::nullopt)) << error;
    QString deep;
    for (int level = 0; level < 120; ++level)
        deep += QStringLiteral("/a");
    quint64 allocated = 0;
    for (const char *chain : {"/Kette1", "/Kette2", "/Kette3"}) {
        const QString bottom = mount + QLatin1String(chain) + deep;
        writeFile(bottom + QStringLiteral("/Befund.txt"), chain);
        ASSERT_TRUE(QFile::link(QStringLiteral("Befund.txt"), bottom + QStringLiteral("/Verweis")));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(bottom + QStringLiteral("/Befund.txt")).constData(), &st), 0);
        allocated += quint64(st.st_blocks) * 512u;
    }
    QDir().mkpath(mount + QStringLiteral("/Kette1") + deep + QStringLiteral("/leer"));
    const QMap<QString, QByteArray> all = contents(mount);
    const std::string rootPath = root.toStdString();
    const std::string mountPath = mount.toStdString();
    const std::string imagePath = image.toStdString();
    // Few to spare beside those the process holds already, however many its
    // launcher left open.
    const auto withFewDescriptors = [](auto work) {
        return succeeded(inChild([&] {
            constexpr int kSpare = 24;
            int limit = 0;
            for (int spare = 0; spare < kSpare; ++limit)
                spare += ::fcntl(limit, F_GETFD) < 0 && errno == EBADF ? 1 : 0;
            const rlimit few = {rlim_t(limit), rlim_t(limit)};
            return ::setrlimit(RLIMIT_NOFILE, &few) == 0 && work();
        }));
    };
    ASSERT_GT(allocated, 0u);
    const QUrl mountUrl = QUrl::fromLocalFile(mount);
    EXPECT_TRUE(withFewDescriptors([&] { return DmgStorageManager::folderSize(mountUrl) == allocated; }));
    std::string e;
    std::string attached;
    ASSERT_TRUE(withFewDescriptors([&] { return DiskImage::detach(mountPath, rootPath, e); }));
    EXPECT_FALSE(QFileInfo::exists(mount));
    ASSERT_TRUE(withFewDescriptors([&] { return DiskImage::attach(imagePath, std::nullopt, rootPath, attached, e); }));
    EXPECT_EQ(contents(mount), all);
    ASSERT_TRUE(withFewDescriptors([&] { return DiskImage::detach(mountPath, rootPath, e); }));
    EXPECT_FALSE(QFileInfo::exists(mount));
    ASSERT_TRUE(attach(std::nullopt)) << error;
    EXPECT_EQ(contents(mount), all);
}

TEST(MountPaths, RelativePathsThatCouldClimbOutAreRefused)
{
    for (const char *bad : {"", ".", "..", "../x", "a/../../b", "/etc/passwd", "a//b", "a/./b", "a/"})
        EXPECT_FALSE(diskimage::isSafeRelativePath(bad)) << bad;
    for (const char *good : {"a", "Clients/SV_AB1/Befund.pdf", "..a", "a..b/c"})
        EXPECT_TRUE(diskimage::isSafeRelativePath(good)) << good;
    for (const char *bad : {"", ".", "..", ".hidden", "a/b"})
        EXPECT_FALSE(diskimage::isValidVolumeName(bad)) << bad;
    EXPECT_TRUE(diskimage::isValidVolumeName("SV_Files"));
}

// The tool gives the program's German words for the system's reason, and a
// full disk or quota in the words the program recognises.
TEST(MountPaths, TheToolGivesTheSystemsReasonInGerman)
{
    EXPECT_EQ(diskimage::systemReason(EACCES), "Keine Berechtigung");
    EXPECT_EQ(diskimage::systemReason(ENOSPC), diskimage::kNoSpaceAnswer);
    EXPECT_EQ(diskimage::systemReason(EDQUOT), diskimage::kNoSpaceAnswer);
    EXPECT_EQ(diskimage::systemReason(ECHILD), std::strerror(ECHILD));
}

}
