#include "diskimage/DiskImage.h"
#include "diskimage/MountPaths.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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
    QByteArray bytes = readAll(image);
    bytes[600] = static_cast<char>(bytes[600] ^ 0x01);
    writeFile(image, bytes);
    EXPECT_FALSE(attach());
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(QFileInfo::exists(mount));
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList(QStringLiteral(".SV_Files.lock")));
}

TEST_F(DiskImageTest, DetachCopiesUnchangedBlobsAndSealsChangedOnes)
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
    // a.bin comes first and did not change: its sealed bytes are copied as they were.
    const int blobA = 2 * 1024 * 1024 + 2 * 28;
    EXPECT_EQ(before.mid(512, blobA), after.mid(512, blobA));
    EXPECT_NE(before.mid(512 + blobA, 1024 * 1024), after.mid(512 + blobA, 1024 * 1024));
    ASSERT_TRUE(attach());
    EXPECT_EQ(readAll(mount + QStringLiteral("/b.bin")), pattern(1024 * 1024, 9));
    EXPECT_EQ(readAll(mount + QStringLiteral("/a.bin")), pattern(2 * 1024 * 1024, 1));
}

TEST_F(DiskImageTest, AttachingAnAttachedImageChangesNothing)
{
    createImage();
    ASSERT_TRUE(attach());
    writeFile(mount + QStringLiteral("/neu.txt"), "noch nicht gesichert");
    EXPECT_TRUE(attach(std::string("falsch")));
    EXPECT_EQ(readAll(mount + QStringLiteral("/neu.txt")), "noch nicht gesichert");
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

}
