#include "backup/ZipArchive.h"

#include "backup/FileOperations.h"
#include "diskimage/MountPaths.h"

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
#include <cmath>
#include <cstring>

namespace {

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

struct WriteProgress
{
    const ZipArchive::Progress *progress = nullptr;
    qint64 count = 0;
    qint64 last = 0;
};

// libzip reports one fraction over the whole close; each entry takes an
// equal share of it.
void onWriteProgress(zip_t *, double fraction, void *state)
{
    auto *p = static_cast<WriteProgress *>(state);
    if (!p->progress || !*p->progress || p->count == 0)
        return;
    const qint64 number = std::clamp<qint64>(qint64(std::floor(fraction * double(p->count))) + 1, 1, p->count);
    if (number == p->last)
        return;
    p->last = number;
    (*p->progress)(number, p->count);
}

// The file-type bits of a Unix entry: 0 when the archive did not record any.
unsigned unixFileType(zip_t *za, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &system, &attributes) != 0 || system != ZIP_OPSYS_UNIX)
        return 0;
    return (attributes >> 16) & S_IFMT;
}

}

ZipArchive::~ZipArchive()
{
    if (m_zip)
        zip_discard(m_zip);
}

ZipArchive::ZipArchive(ZipArchive &&other) noexcept : m_zip(other.m_zip), m_entries(std::move(other.m_entries))
{
    other.m_zip = nullptr;
}

ZipArchive &ZipArchive::operator=(ZipArchive &&other) noexcept
{
    if (this != &other) {
        if (m_zip)
            zip_discard(m_zip);
        m_zip = other.m_zip;
        m_entries = std::move(other.m_entries);
        other.m_zip = nullptr;
    }
    return *this;
}

bool ZipArchive::isSafeEntryName(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return false;
    return diskimage::isSafeRelativePath(name.toStdString());
}

std::optional<ZipArchive::Error> ZipArchive::createFromFolder(const QString &archivePath, const QString &folder,
                                                              const std::optional<QString> &password,
                                                              const Progress &progress)
{
    const QFileInfo target(archivePath);
    if (target.exists() || target.isSymLink())
        return fail(Failure::WriteFailed, QStringLiteral("The archive exists already: ") + archivePath);
    const QString partial = target.path() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".part");
    // An empty file of our own: libzip writes its temporary file with the
    // mode of the file it replaces, so the archive never exists readable
    // for others.
    QFile::remove(partial);
    const int fd = ::open(QFile::encodeName(partial).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(Failure::WriteFailed, QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);

    int code = 0;
    zip_t *za = zip_open(QFile::encodeName(partial).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za) {
        QFile::remove(partial);
        return fail(Failure::WriteFailed, zipErrorText(code));
    }
    auto abandon = [&](const QString &detail) {
        zip_discard(za);
        QFile::remove(partial);
        return fail(Failure::WriteFailed, detail);
    };

    // Sorted, so the same folder always gives the same archive.
    QStringList files, folders;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = QDir(folder).relativeFilePath(info.filePath());
        if (info.isSymLink())
            return abandon(QStringLiteral("A link cannot be archived"));
        if (info.isDir())
            folders << relative;
        else if (info.isFile())
            files << relative;
    }
    folders.sort();
    files.sort();

    QByteArray secret = password ? password->toUtf8() : QByteArray();
    for (const QString &name : std::as_const(folders)) {
        const zip_int64_t index = zip_dir_add(za, name.toUtf8().constData(), ZIP_FL_ENC_UTF_8);
        if (index < 0 || zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, (S_IFDIR | 0700u) << 16) != 0)
            return abandon(QString::fromUtf8(zip_strerror(za)));
    }
    for (const QString &name : std::as_const(files)) {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t *source =
            zip_source_file_create(QFile::encodeName(QDir(folder).filePath(name)).constData(), 0, -1, &error);
        if (!source) {
            const QString detail = QString::fromUtf8(zip_error_strerror(&error));
            zip_error_fini(&error);
            return abandon(detail);
        }
        zip_error_fini(&error);
        const zip_int64_t index = zip_file_add(za, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            return abandon(QString::fromUtf8(zip_strerror(za)));
        }
        const auto i = zip_uint64_t(index);
        if (zip_set_file_compression(za, i, ZIP_CM_STORE, 0) != 0
            || zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, (S_IFREG | 0600u) << 16) != 0
            || (password && zip_file_set_encryption(za, i, ZIP_EM_AES_256, secret.constData()) != 0)) {
            secret.fill('\0');
            return abandon(QString::fromUtf8(zip_strerror(za)));
        }
    }
    secret.fill('\0');

    WriteProgress state{&progress, qint64(files.size() + folders.size()), 0};
    zip_register_progress_callback_with_state(za, 0.001, onWriteProgress, nullptr, &state);
    // libzip writes everything here, into a temporary file it renames onto
    // the partial name.
    if (zip_close(za) != 0)
        return abandon(QString::fromUtf8(zip_strerror(za)));
    QString error;
    if (!FileOperations::syncFile(partial, error) || !FileOperations::renameNoReplace(partial, archivePath, error)) {
        QFile::remove(partial);
        return fail(Failure::WriteFailed, error);
    }
    FileOperations::syncFolder(target.path());
    return std::nullopt;
}

std::unique_ptr<ZipArchive> ZipArchive::open(const QString &path, const Options &options, Error &error)
{
    int code = 0;
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!za) {
        error = fail(Failure::OpenFailed, zipErrorText(code));
        return nullptr;
    }
    std::unique_ptr<ZipArchive> archive(new ZipArchive());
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
        entry.name = QString::fromUtf8(st.name);
        if (options.allowBackslashSeparators)
            entry.name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        entry.isFolder = entry.name.endsWith(QLatin1Char('/'));
        if (entry.isFolder)
            entry.name.chop(1);
        entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        entry.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        const unsigned type = unixFileType(za, zip_uint64_t(i));
        const bool plainKind = type == 0 || type == S_IFREG || type == S_IFDIR;
        if (!isSafeEntryName(entry.name) || !plainKind || seen.contains(entry.name)) {
            // The name itself stays out of the log: it may be anything.
            error = fail(Failure::UnsafeEntry, QStringLiteral("Entry %1 refused").arg(i));
            return nullptr;
        }
        if (type == S_IFDIR)
            entry.isFolder = true;
        seen.insert(entry.name);
        archive->m_entries.append(entry);
    }
    // A file whose name is also the folder of another entry cannot be laid
    // out on disk either.
    for (const Entry &e : std::as_const(archive->m_entries)) {
        if (e.isFolder)
            continue;
        const QString prefix = e.name + QLatin1Char('/');
        for (const Entry &other : std::as_const(archive->m_entries))
            if (other.name.startsWith(prefix)) {
                error = fail(Failure::UnsafeEntry, QStringLiteral("Entry %1 refused").arg(e.index));
                return nullptr;
            }
    }
    return archive;
}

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
        probe.reset();
        for (const Entry &e : m_entries)
            if (!e.isFolder && e.encrypted && (!probe || e.size < probe->size))
                probe = e;
    }
    if (!probe)
        return true; // nothing is encrypted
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
    QByteArray data(qsizetype(entry.size) + 1, Qt::Uninitialized);
    qint64 total = 0;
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

std::optional<ZipArchive::Error> ZipArchive::extract(const QList<Entry> &selection, const QString &targetFolder,
                                                     const std::optional<QString> &password,
                                                     const Progress &progress, const Cancel &cancel) const
{
    qint64 total = 0;
    for (const Entry &e : selection)
        total += e.isFolder ? 0 : qint64(e.size);
    QStorageInfo volume(targetFolder);
    volume.refresh();
    if (volume.isValid() && volume.bytesAvailable() >= 0 && volume.bytesAvailable() < total)
        return fail(Failure::NoSpace, QStringLiteral("%1 bytes needed, %2 available").arg(total).arg(volume.bytesAvailable()));

    QByteArray secret = password ? password->toUtf8() : QByteArray();
    auto wipe = qScopeGuard([&] { secret.fill('\0'); });
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 done = 0;
    for (const Entry &e : selection) {
        if (cancel && cancel())
            return fail(Failure::Cancelled, {});
        const QString path = targetFolder + QLatin1Char('/') + e.name;
        QString error;
        if (!FileOperations::makePrivateFolders(targetFolder, e.isFolder ? e.name : QFileInfo(e.name).path(), error))
            return fail(Failure::WriteFailed, error);
        if (e.isFolder)
            continue;
        zip_file_t *file = zip_fopen_index_encrypted(m_zip, zip_uint64_t(e.index), 0,
                                                     password ? secret.constData() : nullptr);
        if (!file) {
            const int code = zip_error_code_zip(zip_get_error(m_zip));
            if (code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_NOPASSWD)
                return fail(Failure::WrongPassword, zipErrorText(code));
            return fail(Failure::Damaged, zipErrorText(code));
        }
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            zip_fclose(file);
            return fail(Failure::WriteFailed, QString::fromLocal8Bit(std::strerror(errno)));
        }
        qint64 written = 0;
        std::optional<Error> failure;
        while (!failure) {
            // Never more than the stated size: a lying header cannot fill the disk.
            const qint64 want = std::min<qint64>(buffer.size(), qint64(e.size) - written + 1);
            const zip_int64_t n = zip_fread(file, buffer.data(), zip_uint64_t(want));
            if (n < 0) {
                failure = fail(Failure::Damaged, QString::fromUtf8(zip_file_strerror(file)));
                break;
            }
            if (n == 0)
                break;
            if (written + n > qint64(e.size)) {
                failure = fail(Failure::Damaged, QStringLiteral("Entry %1 is larger than stated").arg(e.index));
                break;
            }
            if (!FileOperations::writeAll(fd, buffer.constData(), n, error))
                failure = fail(Failure::WriteFailed, error);
            written += n;
            done += n;
            if (progress)
                progress(done, total);
            if (cancel && cancel())
                failure = fail(Failure::Cancelled, {});
        }
        const bool closed = zip_fclose(file) == 0;
        const bool synced = ::fsync(fd) == 0;
        ::close(fd);
        if (!failure && (!closed || written != qint64(e.size)))
            failure = fail(Failure::Damaged, QStringLiteral("Entry %1 does not read back as stated").arg(e.index));
        if (!failure && !synced)
            failure = fail(Failure::WriteFailed, QString::fromLocal8Bit(std::strerror(errno)));
        if (failure) {
            QFile::remove(path);
            return failure;
        }
    }
    return std::nullopt;
}
