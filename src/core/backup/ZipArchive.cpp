/*
 * Packs a folder into a new ZIP archive and reads such archives back. Writing collects the names
 * below the folder, hands them to ZipWriter on a temporary file, and gives that file its final
 * name once it is complete and synced. Reading starts with open, which checks the entry count,
 * then every name and kind, and fills m_entries; the other readers work on that list and on the
 * libzip handle m_zip, which the object owns. extract streams entries to disk and decrypts stored
 * AES-256 data itself, while read returns one entry in memory and also serves checkPassword.
 */
#include "backup/ZipArchive.h"
#include "backup/ZipEntryPolicy.h"

#include "backup/FileOperations.h"
#include "backup/WinZipAes.h"
#include "backup/ZipWriter.h"
#include "shell/LogManager.h"
#include "shell/SystemErrorText.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QStorageInfo>

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// zip_open reports only a number, so an error object is built from it to get the text. The text
// belongs to that object and is copied into a QString before zip_error_fini.
QString zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

ZipArchive::Error fail(ZipArchive::Failure failure, const QString &detail)
{
    return ZipArchive::Error{failure, detail};
}

// The file-type bits of a Unix entry: 0 when the archive did not record any.
unsigned unixFileType(zip_t *za, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &system, &attributes) != 0 || system != ZIP_OPSYS_UNIX)
        return 0;
    // Unix keeps the mode in the upper 16 bits: the (S_IFREG | 0600) << 16 that ZipWriter stores
    // comes back as S_IFREG.
    return (attributes >> 16) & S_IFMT;
}

// Goes from the last byte to the first, so the bytes 34 12 give 0x1234. The caller makes sure that
// `size` bytes are there from `at` on.
quint64 littleEndian(const QByteArray &bytes, qsizetype at, int size)
{
    quint64 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

// The entry count of the archive's central directory, read from its end
// record (and the ZIP64 one it points to); none when there is no end record,
// as in an archive that was cut off.
std::optional<quint64> centralDirectoryEntries(QFile &file)
{
    constexpr qint64 kEndRecord = 22;
    constexpr qint64 kMaxComment = 0xffff;
    const qint64 size = file.size();
    // The end record is 22 bytes plus a comment of at most 65,535, so it must begin within the
    // last 65,557 bytes; a smaller file is read whole.
    const qint64 tailStart = std::max<qint64>(0, size - kEndRecord - kMaxComment);
    if (size < kEndRecord || !file.seek(tailStart))
        return std::nullopt;
    const QByteArray tail = file.read(size - tailStart);
    for (qsizetype at = tail.size() - kEndRecord; at >= 0; --at) {
        // The signature may also occur by chance inside a comment, so the stated comment length
        // must reach exactly to the end of the file. In a 1000-byte archive without a comment the
        // record is at 978, and 1000 - 978 - 22 = 0 matches.
        if (!tail.mid(at, 4).startsWith(QByteArrayLiteral("PK\x05\x06"))
            || qsizetype(littleEndian(tail, at + 20, 2)) != tail.size() - at - kEndRecord)
            continue;
        // 0xffff in this 16-bit field says that the real count is in the ZIP64 record.
        const quint64 entries = littleEndian(tail, at + 10, 2);
        if (entries != 0xffff)
            return entries;
        // ZIP64: a locator right before the end record names the ZIP64 end record.
        constexpr qint64 kLocator = 20;
        if (tailStart + at < kLocator || !file.seek(tailStart + at - kLocator))
            return std::nullopt;
        const QByteArray locator = file.read(kLocator);
        if (locator.size() != kLocator || !locator.startsWith(QByteArrayLiteral("PK\x06\x07"))
            || !file.seek(qint64(littleEndian(locator, 8, 8))))
            return std::nullopt;
        const QByteArray record = file.read(56);
        if (record.size() != 56 || !record.startsWith(QByteArrayLiteral("PK\x06\x06")))
            return std::nullopt;
        return littleEndian(record, 32, 8);
    }
    return std::nullopt;
}

}

// Discarding instead of closing drops the handle without writing anything. It is null in an object
// that was moved from.
ZipArchive::~ZipArchive()
{
    if (m_zip)
        zip_discard(m_zip);
}

ZipArchive::ZipArchive(ZipArchive &&other) noexcept : m_zip(other.m_zip), m_entries(std::move(other.m_entries))
{
    // Leaves one owner of the handle; otherwise both destructors would discard it.
    other.m_zip = nullptr;
}

ZipArchive &ZipArchive::operator=(ZipArchive &&other) noexcept
{
    // Without this check a self-assignment would discard the handle it goes on using.
    if (this != &other) {
        if (m_zip)
            zip_discard(m_zip);
        m_zip = other.m_zip;
        m_entries = std::move(other.m_entries);
        other.m_zip = nullptr;
    }
    return *this;
}

// Applies the rule for our own archives and accepts file names only: "a/b" passes, "a/b/" is a
// folder and "a\b" holds a refused backslash.
bool ZipArchive::isSafeEntryName(const QString &name)
{
    const auto path = ZipEntryPolicy::entryPath(name, ZipEntryPolicy::Separators::Slash);
    return path && !path->isFolder;
}

// Any failure before the rename leaves nothing under `archivePath`. The steps after the temporary
// file is opened share `ok` and `error`, so the file is closed and removed in one place.
std::optional<ZipArchive::Error> ZipArchive::createFromFolder(const QString &archivePath, const QString &folder,
                                                              const std::optional<QString> &password,
                                                              const Progress &progress,
                                                              const QList<ExtraFile> &extraFiles)
{
    const QFileInfo target(archivePath);
    // exists() follows links and is false for a dangling one, hence the second test.
    if (target.exists() || target.isSymLink())
        return fail(Failure::WriteFailed, QStringLiteral("The archive exists already: ") + logName(archivePath));
    // Sorted, so the same folder always gives the same archive.
    QStringList files, folders;
    // Hidden and System bring in dot files and broken links too, so a broken link is refused below
    // instead of being left out unnoticed.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = QDir(folder).relativeFilePath(info.filePath());
        // Comes before the other tests because isDir() and isFile() answer for the link's target.
        if (info.isSymLink())
            return fail(Failure::WriteFailed, QStringLiteral("A link cannot be archived"));
        if (info.isDir())
            folders << relative;
        else if (info.isFile())
            files << relative;
    }
    folders.sort();
    files.sort();

    const QString partial = FileOperations::partialPath(archivePath);
    // A leftover of an interrupted run would make O_EXCL fail. O_EXCL in turn refuses a file or
    // link that appears between this removal and the open.
    QFile::remove(partial);
    const int fd = ::open(QFile::encodeName(partial).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(Failure::WriteFailed, systemErrorText(errno));
    QByteArray secret = password ? password->toUtf8() : QByteArray();
    const std::optional<QByteArray> key = password ? std::optional<QByteArray>(secret) : std::nullopt;
    ZipWriter writer(fd);
    QString error;
    bool ok = true;
    const qint64 count = folders.size() + files.size() + extraFiles.size();
    qint64 number = 0;
    for (const QString &name : std::as_const(folders)) {
        // Once `ok` is false, the rest of this loop and the following ones write nothing, so
        // `error` keeps the text of the first failure. Progress counts only entries that were
        // written.
        ok = ok && writer.addFolder(name, error);
        if (ok && progress)
            progress(++number, count);
    }
    for (const QString &name : std::as_const(files)) {
        ok = ok && writer.addFile(name, QDir(folder).filePath(name), key, error);
        if (ok && progress)
            progress(++number, count);
    }
    for (const ExtraFile &extra : extraFiles) {
        // A name the folder already uses at its top level stops the archive, since open refuses an
        // archive with duplicate names.
        ok = ok && !files.contains(extra.name) && writer.addFile(extra.name, extra.sourcePath, key, error, extra.rewrite);
        if (ok && progress)
            progress(++number, count);
    }
    secret.fill('\0');
    ok = ok && writer.finish(error);
    // Synced before the rename, so that the final name does not come to stand for data that has
    // not reached the disk.
    if (ok && ::fsync(fd) != 0) {
        error = systemErrorText(errno);
        ok = false;
    }
    ::close(fd);
    // The target was checked at the start, but a file may have appeared there while the archive
    // was written; the rename must not replace it either.
    if (!ok || !FileOperations::renameNoReplace(partial, archivePath, error)) {
        QFile::remove(partial);
        return fail(Failure::WriteFailed, error);
    }
    FileOperations::syncFolder(target.path());
    return std::nullopt;
}

// Returns null with `error` set on the first thing that is wrong; there is no partly opened
// archive. The later methods rely on the checks made here: unique names, no refused paths, no
// links or devices.
std::unique_ptr<ZipArchive> ZipArchive::open(const QString &path, const Options &options, Error &error)
{
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            error = fail(Failure::OpenFailed, file.errorString());
            return nullptr;
        }
        // Read by hand before zip_open, which loads the whole central directory; an archive with
        // too many entries is turned away before that costs memory and time.
        const std::optional<quint64> count = centralDirectoryEntries(file);
        if (!count) {
            error = fail(Failure::Damaged, QStringLiteral("No end of the central directory"));
            return nullptr;
        }
        if (*count > ZipEntryPolicy::kMaxEntries) {
            error = fail(Failure::TooManyEntries, QStringLiteral("%1 entries").arg(*count));
            return nullptr;
        }
    }
    int code = 0;
    // ZIP_CHECKCONS makes libzip compare the local headers with the central directory and fail
    // with ZIP_ER_INCONS when they disagree.
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!za) {
        // These codes speak about the content of the file. The others, such as a lack of memory,
        // say nothing about the archive and become OpenFailed.
        const bool damaged = code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS || code == ZIP_ER_CRC || code == ZIP_ER_EOF
            || code == ZIP_ER_SEEK || code == ZIP_ER_READ;
        error = fail(damaged ? Failure::Damaged : Failure::OpenFailed, zipErrorText(code));
        return nullptr;
    }
    std::unique_ptr<ZipArchive> archive(new ZipArchive());
    // From here on the object owns the handle, so each early return below also releases it.
    archive->m_zip = za;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    QSet<QString> seen;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
            error = fail(Failure::Damaged, QString::fromUtf8(zip_strerror(za)));
            return nullptr;
        }
        Entry entry;
        entry.index = i;
        const auto path = ZipEntryPolicy::entryPath(QString::fromUtf8(st.name),
                                                    options.allowBackslashSeparators
                                                        ? ZipEntryPolicy::Separators::SlashOrBackslash
                                                        : ZipEntryPolicy::Separators::Slash);
        if (path) {
            entry.name = path->path;
            entry.isFolder = path->isFolder;
        }
        entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        entry.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        // extract may decrypt an entry itself only if the raw data is exactly salt, verifier,
        // encrypted content and authentication code, with no compression. With the 16, 2 and 10
        // bytes of WinZip AES-256, a 1000-byte file must take up 1028.
        entry.storedAes256 = entry.encrypted && st.encryption_method == ZIP_EM_AES_256
            && (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE && (st.valid & ZIP_STAT_COMP_SIZE)
            && st.comp_size == st.size + WinZipAes::SaltLength + WinZipAes::VerifierLength + WinZipAes::MacLength;
        entry.compressedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
        const unsigned type = unixFileType(za, zip_uint64_t(i));
        // 0 means that no Unix type was recorded, as in archives made on other systems, and is
        // accepted; links, devices, pipes and sockets are not.
        const bool plainKind = type == 0 || type == S_IFREG || type == S_IFDIR;
        // entryPath has already removed a trailing slash, so a file "a" and a folder "a/" count as
        // duplicates. One refused entry ends the whole open.
        if (!path || !plainKind || seen.contains(entry.name)) {
            // The name itself stays out of the log: it may be anything.
            error = fail(Failure::UnsafeEntry, QStringLiteral("Entry %1 refused").arg(i));
            return nullptr;
        }
        // A folder may be marked by its mode alone, without the trailing slash that entryPath
        // looks for.
        if (type == S_IFDIR)
            entry.isFolder = true;
        seen.insert(entry.name);
        archive->m_entries.append(entry);
    }
    // A file whose name is also the folder of another entry cannot be laid
    // out on disk either. In name order, the names that begin with a prefix
    // come together, first the one nearest above the prefix itself.
    QStringList names;
    names.reserve(archive->m_entries.size());
    for (const Entry &e : std::as_const(archive->m_entries))
        names << e.name;
    names.sort();
    for (const Entry &e : std::as_const(archive->m_entries)) {
        if (e.isFolder)
            continue;
        const QString prefix = e.name + QLatin1Char('/');
        // With "a", "a.txt" and "a/b", the file "a" gives the prefix "a/". "a.txt" sorts before
        // it, so the search lands on "a/b" and the archive is refused. The search needs the list
        // in the order sort() gave it.
        const auto below = std::lower_bound(names.cbegin(), names.cend(), prefix);
        if (below != names.cend() && below->startsWith(prefix)) {
            error = fail(Failure::UnsafeEntry, QStringLiteral("Entry %1 refused").arg(e.index));
            return nullptr;
        }
    }
    return archive;
}

// `name` is compared in the form open stored, without a trailing slash. Names are unique, so the
// first match is the only one.
std::optional<ZipArchive::Entry> ZipArchive::entry(const QString &name) const
{
    for (const Entry &e : m_entries)
        if (e.name == name)
            return e;
    return std::nullopt;
}

bool ZipArchive::hasPassword() const
{
    return std::any_of(m_entries.cbegin(), m_entries.cend(), [](const Entry &e) { return e.encrypted; });
}

bool ZipArchive::checkPassword(const std::optional<QString> &password) const
{
    std::optional<Entry> probe = entry(QStringLiteral("version"));
    if (!probe || probe->isFolder || !probe->encrypted) {
        // Without a usable "version" the smallest encrypted file is taken, which keeps the check
        // cheap; of equal sizes the first wins.
        probe.reset();
        for (const Entry &e : m_entries)
            if (!e.isFolder && e.encrypted && (!probe || e.size < probe->size))
                probe = e;
    }
    if (!probe)
        return true; // nothing is encrypted
    // Any failure to read counts as a wrong password here, so a damaged probe entry also gives
    // false.
    return read(*probe, password, qint64(probe->size)).has_value();
}

std::optional<QByteArray> ZipArchive::read(const Entry &entry, const std::optional<QString> &password,
                                           qint64 maxSize) const
{
    if (entry.isFolder || qint64(entry.size) > maxSize)
        return std::nullopt;
    QByteArray secret = password ? password->toUtf8() : QByteArray();
    zip_file_t *file = zip_fopen_index_encrypted(m_zip, zip_uint64_t(entry.index), 0,
                                                 password ? secret.constData() : nullptr);
    secret.fill('\0');
    if (!file)
        return std::nullopt;
    // The extra byte shows an entry that holds more than it states: with a stated size of 10, an
    // eleventh byte makes `total` 11 and the comparison at the end fails.
    QByteArray data(qsizetype(entry.size) + 1, Qt::Uninitialized);
    qint64 total = 0;
    // zip_fread may return less than asked for, so reading goes on until the buffer is full or the
    // data ends.
    while (total < data.size()) {
        const zip_int64_t n = zip_fread(file, data.data() + total, zip_uint64_t(data.size() - total));
        if (n < 0) {
            zip_fclose(file);
            return std::nullopt;
        }
        if (n == 0)
            break;
        total += n;
    }
    // Closing checks the authentication code of an AES entry.
    if (zip_fclose(file) != 0 || total != qint64(entry.size))
        return std::nullopt;
    data.truncate(total);
    return data;
}

// Works through the selection in order and stops at the first failure. The file being written then
// is removed, but files finished earlier stay in the target, so a caller that wants all or nothing
// has to clear the folder.
std::optional<ZipArchive::Error> ZipArchive::extract(const QList<Entry> &selection, const QString &targetFolder,
                                                     const std::optional<QString> &password, const Progress &progress,
                                                     const Cancel &cancel,
                                                     const FileOperations::HeadRewrite &rewrite) const
{
    qint64 total = 0;
    for (const Entry &e : selection)
        total += e.isFolder ? 0 : qint64(e.size);
    QStorageInfo volume(targetFolder);
    volume.refresh();
    // An unknown volume or a negative figure does not stop the work; a lack of room then shows up
    // as a write error.
    if (volume.isValid() && volume.bytesAvailable() >= 0 && volume.bytesAvailable() < total)
        return fail(Failure::NoSpace, QStringLiteral("%1 bytes needed, %2 available").arg(total).arg(volume.bytesAvailable()));

    QByteArray secret = password ? password->toUtf8() : QByteArray();
    // Each encrypted entry needs the password, so it is wiped only when the method is left, by
    // whichever return.
    auto wipe = qScopeGuard([&] { secret.fill('\0'); });
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 done = 0;
    for (const Entry &e : selection) {
        if (cancel && cancel())
            return fail(Failure::Cancelled, {});
        const QString path = targetFolder + QLatin1Char('/') + e.name;
        QString error;
        // For "docs/a.txt" this makes "docs"; a folder entry is made under its full name.
        if (!FileOperations::makePrivateFolders(targetFolder, e.isFolder ? e.name : QFileInfo(e.name).path(), error))
            return fail(Failure::WriteFailed, error);
        if (e.isFolder)
            continue;
        // Stored AES entries are read as they lie in the archive and
        // decrypted here in bulk; everything else goes through libzip.
        const bool bulk = e.storedAes256 && password;
        // ZIP_FL_ENCRYPTED hands out the raw bytes: salt, verifier, encrypted content,
        // authentication code. They have to be read in this order, which the steps below follow.
        zip_file_t *file = bulk ? zip_fopen_index(m_zip, zip_uint64_t(e.index), ZIP_FL_ENCRYPTED)
                                : zip_fopen_index_encrypted(m_zip, zip_uint64_t(e.index), 0,
                                                            password ? secret.constData() : nullptr);
        if (!file) {
            const int code = zip_error_code_zip(zip_get_error(m_zip));
            if (code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_NOPASSWD)
                return fail(Failure::WrongPassword, zipErrorText(code));
            return fail(Failure::Damaged, zipErrorText(code));
        }
        // True only when all `size` bytes came; an early end counts as a failure just like a read
        // error.
        auto readExactly = [&](char *into, qint64 size) {
            qint64 got = 0;
            while (got < size) {
                const zip_int64_t n = zip_fread(file, into + got, zip_uint64_t(size - got));
                if (n <= 0)
                    return false;
                got += n;
            }
            return true;
        };
        WinZipAes aes;
        std::optional<Error> failure;
        if (bulk) {
            QByteArray header(WinZipAes::SaltLength + WinZipAes::VerifierLength, '\0');
            if (!readExactly(header.data(), header.size()) || !aes.begin(secret, header.left(WinZipAes::SaltLength)))
                failure = fail(Failure::Damaged, QStringLiteral("Entry %1 has no readable header").arg(e.index));
            else if (aes.verifier() != header.mid(WinZipAes::SaltLength))
                failure = fail(Failure::WrongPassword, QStringLiteral("Entry %1: wrong password").arg(e.index));
        }
        // O_EXCL and O_NOFOLLOW refuse whatever already has this name, links included. `fd` stays
        // -1 after an earlier failure, and the cleanup below relies on that.
        const int fd = failure ? -1 : ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (!failure && fd < 0)
            failure = fail(Failure::WriteFailed, systemErrorText(errno));
        qint64 written = 0;
        FileOperations::HeadRewriter writer(rewrite, [fd](char *data, qint64 size, QString &e) {
            return FileOperations::writeAll(fd, data, size, e);
        });
        while (!failure) {
            qint64 n = 0;
            if (bulk) {
                // Stops at the stated size, because the authentication code that follows is no
                // content. When everything has been read, n is 0 and the loop ends.
                n = std::min<qint64>(buffer.size(), qint64(e.size) - written);
                if (n > 0 && (!readExactly(buffer.data(), n) || !aes.decrypt(buffer.data(), n))) {
                    failure = fail(Failure::Damaged, QStringLiteral("Entry %1 does not read back as stated").arg(e.index));
                    break;
                }
            } else {
                // Never more than the stated size: a lying header cannot fill the disk.
                const qint64 want = std::min<qint64>(buffer.size(), qint64(e.size) - written + 1);
                const zip_int64_t got = zip_fread(file, buffer.data(), zip_uint64_t(want));
                if (got < 0) {
                    failure = fail(Failure::Damaged, QString::fromUtf8(zip_file_strerror(file)));
                    break;
                }
                n = got;
            }
            if (n == 0) {
                if (!writer.finish(error))
                    failure = fail(Failure::WriteFailed, error);
                break;
            }
            // Checked before writing, so the surplus does not reach the disk.
            if (written + n > qint64(e.size)) {
                failure = fail(Failure::Damaged, QStringLiteral("Entry %1 is larger than stated").arg(e.index));
                break;
            }
            if (!writer.write(buffer.data(), n, error))
                failure = fail(Failure::WriteFailed, error);
            // Counts the bytes taken from the entry, since it is compared with the entry's stated
            // size.
            written += n;
            done += n;
            if (progress)
                progress(done, total);
            if (cancel && cancel())
                failure = fail(Failure::Cancelled, {});
        }
        if (bulk && !failure) {
            // The authentication code covers every byte: a changed byte or a
            // password that only matched the verifier ends here.
            QByteArray stored(WinZipAes::MacLength, '\0');
            if (!readExactly(stored.data(), stored.size()) || stored != aes.mac())
                failure = fail(Failure::Damaged, QStringLiteral("Entry %1 fails its authentication").arg(e.index));
        }
        // Closing comes before the result is judged, so both the entry and the descriptor are
        // released on failure too. For entries read through libzip it can also report a failed
        // check of the data.
        const bool closed = zip_fclose(file) == 0;
        const bool synced = fd < 0 || ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!failure && (!closed || written != qint64(e.size)))
            failure = fail(Failure::Damaged, QStringLiteral("Entry %1 does not read back as stated").arg(e.index));
        if (!failure && !synced)
            failure = fail(Failure::WriteFailed, systemErrorText(errno));
        if (failure) {
            // A valid `fd` means that this call created the file. One that was there before made
            // the open fail and is left alone.
            if (fd >= 0)
                QFile::remove(path);
            return failure;
        }
    }
    return std::nullopt;
}
