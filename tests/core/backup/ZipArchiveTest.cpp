// The ZIP layer on its own: what other programs read, and the names it refuses.

#include "backup/ZipArchive.h"

#include "TempHome.h"
#include "TestFiles.h"
#include "TestOutput.h"
#include "WaitUntil.h"

#include <QProcess>

#include <zip.h>

namespace {

// path() puts each file a test makes below the same TempHome. gtest builds a new fixture object
// per test, so home is constructed anew for each one.
class ZipArchiveTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return home.path() + QLatin1Char('/') + name; }

    // A raw archive as other programs write them: names taken as they are.
    bool rawArchive(const QString &file, const QList<QPair<QByteArray, quint32>> &entries)
    {
        // Entries are only queued by the calls below. The archive is written to disk by zip_close,
        // so its result decides whether the caller has a file to open.
        int code = 0;
        zip_t *za = zip_open(QFile::encodeName(file).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        if (!za)
            return false;
        static const char content[] = "Inhalt";
        for (const auto &[name, mode] : entries) {
            // The last argument 0 leaves ownership of the buffer here. libzip reads it as late as
            // zip_close, so it must live until then. sizeof content - 1 drops the terminating
            // null, which leaves 6 bytes per entry.
            zip_source_t *s = zip_source_buffer(za, content, sizeof content - 1, 0);
            // Without ZIP_FL_OVERWRITE a name that is already in the archive gives -1, and the
            // helper returns false.
            const zip_int64_t i = zip_file_add(za, name.constData(), s, ZIP_FL_ENC_RAW);
            if (i < 0)
                return false;
            // The Unix mode sits in the upper 16 bits of the external attributes: 0120777, a
            // symbolic link, is 0xA1FF and becomes 0xA1FF0000. A mode of 0 states no file type at
            // all.
            zip_file_set_external_attributes(za, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, mode << 16);
        }
        return zip_close(za) == 0;
    }

    TempHome home;
};

// createFromFolder and extract return something that tests true on failure, so ASSERT_FALSE here
// means success.
TEST_F(ZipArchiveTest, WritesStoredAesEntriesThat7zReads)
{
    writeFile(path(QStringLiteral("in/version")), "4.0.0");
    writeFile(path(QStringLiteral("in/SV_CoreData/Sorvalin.sqlite")), QByteArray(200000, 's'));
    writeFile(path(QStringLiteral("in/SessionTemplate/a.xml")), "<a/>");
    // Each progress call is packed into one number, n * 100 + count, so the last of 5 steps out of
    // 5 gives 505. The top folder "in" is not counted itself.
    QList<qint64> steps;
    const QString archive = path(QStringLiteral("a.svbackup"));
    ASSERT_FALSE(ZipArchive::createFromFolder(archive, path(QStringLiteral("in")), QStringLiteral("geheim"),
                                              [&](qint64 n, qint64 count) { steps << n * 100 + count; }));
    keepTestOutput(archive);
    EXPECT_EQ(steps.last(), 505) << "5 entries: two folders, three files";
    // Masking with both read bits and comparing with the empty set demands that neither group nor
    // others can read the archive.
    EXPECT_EQ(QFileInfo(archive).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    // No working file with a leading dot may stay behind next to the archive. QDir::Hidden is
    // needed because entryList leaves out dot files otherwise.
    EXPECT_EQ(QDir(home.path()).entryList({QStringLiteral(".a.svbackup*")}, QDir::Hidden | QDir::Files), QStringList());

    QProcess sevenZip;
    sevenZip.start(QStringLiteral("7z"), {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-pgeheim"), archive});
    // This also fails when 7z could not be started, so the test needs 7z on the PATH.
    ASSERT_TRUE(sevenZip.waitForFinished(kGenerousWaitMs));
    const QString listing = QString::fromUtf8(sevenZip.readAllStandardOutput());
    // Three and not five: the two folder entries hold no data to encrypt, so only the files are
    // listed with this method.
    EXPECT_EQ(listing.count(QStringLiteral("Method = AES-256 Store")), 3) << listing.toStdString();

    ZipArchive::Error error;
    auto zip = ZipArchive::open(archive, {}, error);
    ASSERT_TRUE(zip);
    EXPECT_TRUE(zip->hasPassword());
    EXPECT_FALSE(zip->checkPassword(QStringLiteral("falsch")));
    // Passing no password to an encrypted archive counts as a wrong one.
    EXPECT_FALSE(zip->checkPassword(std::nullopt));
    EXPECT_TRUE(zip->checkPassword(QStringLiteral("geheim")));
    const QString out = path(QStringLiteral("out"));
    // The target folder is made before extract is called.
    QDir().mkpath(out);
    ASSERT_FALSE(zip->extract(zip->entries(), out, QStringLiteral("geheim")));
    EXPECT_EQ(readAll(out + QStringLiteral("/SV_CoreData/Sorvalin.sqlite")), QByteArray(200000, 's'));
    EXPECT_EQ(QFileInfo(out + QStringLiteral("/version")).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    // Never over an existing file, neither when writing nor when unpacking.
    const auto again = zip->extract(zip->entries(), out, QStringLiteral("geheim"));
    // The first unpacking left its files in out, so the second one meets them and must report an
    // error, although archive and password are right.
    ASSERT_TRUE(again);
    EXPECT_EQ(again->failure, ZipArchive::Failure::WriteFailed);
    // The archive path is already taken from the first call, so creating it again must fail.
    EXPECT_TRUE(ZipArchive::createFromFolder(archive, path(QStringLiteral("in")), std::nullopt));
}

TEST_F(ZipArchiveTest, RefusesTheWholeArchiveForOneUnsafeName)
{
    struct Case
    {
        const char *name;
        QList<QPair<QByteArray, quint32>> entries;
    };
    // The modes are octal Unix modes: 0100600 a regular file, 0120777 a link, 0020600 a character
    // device, 0040700 a folder. The link and device cases use the harmless name "version", so only
    // the mode can be the reason for refusal. In "parent" a good entry comes first and must not
    // save the archive.
    const QList<Case> cases = {
        {"parent", {{"version", 0100600}, {"a/../../x", 0100600}}},
        {"absolute", {{"/tmp/x", 0100600}}},
        {"backslash", {{"SessionTemplate\\a.xml", 0100600}}},
        {"link", {{"version", 0120777}}},
        {"device", {{"version", 0020600}}},
        // libzip writes no two entries of one name; a folder entry of a file's name is the same clash.
        {"duplicate", {{"SV_Files", 0100600}, {"SV_Files/", 0040700}}},
        {"file and folder", {{"SV_Files", 0100600}, {"SV_Files/a", 0100600}}},
        {"empty part", {{"a//b", 0100600}}},
        {"drive letter", {{"C:/x", 0100600}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("roh.zip"));
        QFile::remove(file);
        ASSERT_TRUE(rawArchive(file, c.entries));
        ZipArchive::Error error;
        EXPECT_FALSE(ZipArchive::open(file, {}, error));
        // Checking the reason as well keeps a case from passing merely because the file could not
        // be read as a ZIP.
        EXPECT_EQ(error.failure, ZipArchive::Failure::UnsafeEntry);
    }
}

TEST_F(ZipArchiveTest, BackslashSeparatorsWhereAllowed)
{
    const QString file = path(QStringLiteral("windows.zip"));
    // Mode 0 gives no Unix file type, and the last part of this test shows that such an entry is
    // still accepted. The second name goes down one folder and up two, so it ends above the
    // target.
    ASSERT_TRUE(rawArchive(file, {{"Daten\\Klienten\\a.json", 0}, {"Daten\\..\\..\\x", 0}}));
    ZipArchive::Error error;
    EXPECT_FALSE(ZipArchive::open(file, ZipArchive::Options{true}, error)) << "the climb is refused all the same";
    QFile::remove(file);
    ASSERT_TRUE(rawArchive(file, {{"C:\\Daten\\a.json", 0}}));
    EXPECT_FALSE(ZipArchive::open(file, ZipArchive::Options{true}, error)) << "so is another drive";
    QFile::remove(file);
    ASSERT_TRUE(rawArchive(file, {{"Daten\\Klienten\\a.json", 0}}));
    auto zip = ZipArchive::open(file, ZipArchive::Options{true}, error);
    ASSERT_TRUE(zip);
    ASSERT_EQ(zip->entries().size(), 1);
    // The entry name comes out with slashes, so callers need not know which separator the archive
    // used.
    EXPECT_EQ(zip->entries().first().name, QStringLiteral("Daten/Klienten/a.json"));
    EXPECT_FALSE(zip->hasPassword());
    EXPECT_EQ(zip->read(zip->entries().first(), std::nullopt, 100), QByteArray("Inhalt"));
}

}

namespace {

TEST_F(ZipArchiveTest, AChangedByteFailsTheAuthentication)
{
    // A single file of 100000 bytes, stored without compression, puts offset 50000 well inside the
    // entry's data and far from the headers and the directory at the end.
    writeFile(path(QStringLiteral("in/SV_Files.sparseimage")), QByteArray(100000, 'd'));
    const QString archive = path(QStringLiteral("a.svbackup"));
    ASSERT_FALSE(ZipArchive::createFromFolder(archive, path(QStringLiteral("in")), QStringLiteral("geheim")));
    QFile f(archive);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(50000);
    const char c = f.read(1).at(0);
    // Reading one byte moved the position to 50001, so it is set back to overwrite the same byte.
    f.seek(50000);
    // Flipping the lowest bit always yields a different byte, whatever the encrypted value was.
    f.write(QByteArray(1, char(c ^ 0x01)));
    f.close();
    ZipArchive::Error error;
    auto zip = ZipArchive::open(archive, {}, error);
    // Opening still succeeds, since the directory is intact. The damage shows only when the data
    // is unpacked.
    ASSERT_TRUE(zip);
    ASSERT_TRUE(zip->entries().first().storedAes256);
    const QString out = path(QStringLiteral("out"));
    QDir().mkpath(out);
    const auto failed = zip->extract(zip->entries(), out, QStringLiteral("geheim"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->failure, ZipArchive::Failure::Damaged);
    // A file that fails authentication must not be left at its target name, not even in part.
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/SV_Files.sparseimage")));
    // The archive is still damaged, yet a wrong password is reported as such, so the two causes
    // stay distinguishable.
    const auto wrong = zip->extract(zip->entries(), out, QStringLiteral("falsch"));
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->failure, ZipArchive::Failure::WrongPassword);
}

}
