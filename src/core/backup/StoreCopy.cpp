#include "backup/StoreCopy.h"

#include "backup/BackupManager.h"
#include "backup/FileOperations.h"
#include "model/EncryptedTransformers.h"
#include "shell/LogManager.h"
#include "shell/SystemErrorText.h"
#include "store/Context.h"
#include "store/ModelDescription.h"
#include "store/ValueTransformer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace {

QString quoted(const QString &identifier)
{
    QString s = identifier;
    s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// Closes the connection on every way out.
class Connection
{
public:
    Connection(const QString &path, int flags) : m_path(path)
    {
        m_rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
        if (m_db)
            sqlite3_busy_timeout(m_db, 5000);
    }
    ~Connection()
    {
        if (m_db)
            sqlite3_close_v2(m_db);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool ok() const { return m_rc == SQLITE_OK; }
    sqlite3 *db() const { return m_db; }
    QString error() const { return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(m_rc)); }
    // What the last failure says of the store.
    StoreCopy::Cause cause() const
    {
        return m_db ? causeOf(sqlite3_extended_errcode(m_db), sqlite3_system_errno(m_db)) : causeOf(m_rc, errno);
    }
    // A store SQLite only reports as not writable is so on a read-only disk
    // where its file lies on one.
    StoreCopy::Cause causeOf(int rc, int systemErrno) const { return StoreCopy::causeOf(rc, systemErrno, m_path); }
    void close()
    {
        if (m_db)
            sqlite3_close_v2(m_db);
        m_db = nullptr;
    }

    // The first column of the first row; none when the statement fails.
    std::optional<QString> single(const QString &sql) const
    {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
            return std::nullopt;
        std::optional<QString> out;
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW)
            out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        else if (rc == SQLITE_DONE)
            out = QString();
        sqlite3_finalize(st);
        return out;
    }

private:
    QString m_path;
    sqlite3 *m_db = nullptr;
    int m_rc = SQLITE_ERROR;
};

QString errnoText()
{
    return systemErrorText(errno);
}

// The failure of the system call just made.
StoreCopy::Failure systemFailure()
{
    const int error = errno;
    return StoreCopy::Failure{systemErrorText(error), StoreCopy::causeOfErrno(error)};
}

// The values of one encrypted column.
struct EncryptedColumn
{
    QString table;
    QString column;
    std::shared_ptr<store::ValueTransformer> transformer;
};

// Reads the encrypted values with the current data key, as the
// re-encryption's read pass would. A store of another key fails on nearly
// every value; one of ours at most on a few damaged ones. The walk stops as
// soon as the outcome is certain, and a store that fails on the first
// hundreds while reading almost none is refused without reading on (every
// failure is logged by the transformer).
std::optional<StoreCopy::Refusal> checkKey(Connection &c, const store::Model &model)
{
    std::vector<EncryptedColumn> columns;
    qint64 total = 0;
    for (const auto &entity : model.entities()) {
        for (const auto &a : entity->attributes) {
            if (!EncryptedTransformerNames::isEncrypted(a.transformerName))
                continue;
            auto transformer = store::ValueTransformerRegistry::valueTransformer(a.transformerName);
            if (!transformer)
                return StoreCopy::Refusal{QStringLiteral("Die Daten des Backups lassen sich nicht lesen."),
                                          QStringLiteral("No value transformer named ") + a.transformerName};
            const auto count = c.single(QStringLiteral("SELECT count(%1) FROM %2").arg(quoted(a.name), quoted(entity->tableName())));
            if (!count)
                return StoreCopy::Refusal{QStringLiteral("Die gespeicherten Daten des Backups sind beschädigt."),
                                          c.error()};
            total += count->toLongLong();
            columns.push_back({entity->tableName(), a.name, transformer});
        }
    }
    const QString wrongKey = QStringLiteral("Die Daten des Backups lassen sich mit Ihrem Passwort nicht öffnen.");
    qint64 read = 0, failed = 0;
    for (const EncryptedColumn &col : columns) {
        sqlite3_stmt *st = nullptr;
        const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %1 IS NOT NULL").arg(quoted(col.column), quoted(col.table));
        if (sqlite3_prepare_v2(c.db(), sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
            return StoreCopy::Refusal{QStringLiteral("Die gespeicherten Daten des Backups sind beschädigt."), c.error()};
        while (sqlite3_step(st) == SQLITE_ROW) {
            const QByteArray bytes(static_cast<const char *>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
            if (col.transformer->reverseTransformedValue(QVariant(bytes)))
                ++read;
            else
                ++failed;
            const bool refuse = failed * 2 > total || (failed >= 200 && failed > 20 * read);
            if (refuse || read * 2 >= total) {
                sqlite3_finalize(st);
                if (refuse)
                    return StoreCopy::Refusal{wrongKey, QStringLiteral("%1 values unreadable, %2 read").arg(failed).arg(read)};
                return std::nullopt;
            }
        }
        sqlite3_finalize(st);
    }
    if (failed > read)
        return StoreCopy::Refusal{wrongKey, QStringLiteral("%1 values unreadable, %2 read").arg(failed).arg(read)};
    return std::nullopt;
}

// A failed REINDEX is damage as SQLite reports it, or a key that its unique
// index allows once and the table holds twice; anything else (a full disk, a
// folder we may not write) is what it is, and the store may well be sound.
StoreCopy::Cause reindexFailure(const Connection &c)
{
    return sqlite3_errcode(c.db()) == SQLITE_CONSTRAINT ? StoreCopy::Cause::Damaged : c.cause();
}

// The one check of a store copy, for backups and restores alike, so that a
// backup reported as made is one the restore accepts. Index entries hold
// nothing of their own: an index that disagrees with its table is rebuilt
// from the table, and the copy must then pass the whole check. Whatever the
// check finds that the rebuild does not mend is damage.
// `rebuilt`: set when the indexes had to be rebuilt.
std::optional<StoreCopy::Failure> checkWhole(const Connection &c, bool *rebuilt = nullptr)
{
    auto integrity = c.single(QStringLiteral("PRAGMA integrity_check"));
    if (integrity && *integrity == QLatin1String("ok"))
        return std::nullopt;
    if (!integrity) {
        // An index entry whose own record is malformed stops the check with
        // damage instead of a list; the tables may be whole all the same.
        const QString failed = c.error();
        if (c.cause() != StoreCopy::Cause::Damaged)
            return StoreCopy::Failure{QStringLiteral("integrity_check: ") + failed, c.cause()};
        const auto tables = c.single(QStringLiteral("PRAGMA quick_check"));
        if (!tables || *tables != QLatin1String("ok"))
            return StoreCopy::Failure{QStringLiteral("integrity_check: ") + failed + QStringLiteral("; quick_check: ")
                                          + (tables ? *tables : c.error()),
                                      tables ? StoreCopy::Cause::Damaged : c.cause()};
        integrity = failed;
    }
    if (!c.single(QStringLiteral("REINDEX")))
        return StoreCopy::Failure{QStringLiteral("integrity_check: ") + *integrity + QStringLiteral("; REINDEX: ") + c.error(),
                                  reindexFailure(c)};
    const auto again = c.single(QStringLiteral("PRAGMA integrity_check"));
    if (!again)
        return StoreCopy::Failure{QStringLiteral("integrity_check after REINDEX: ") + c.error(), c.cause()};
    if (*again != QLatin1String("ok"))
        return StoreCopy::Failure{QStringLiteral("integrity_check: ") + *integrity + QStringLiteral("; after REINDEX: ") + *again,
                                  StoreCopy::Cause::Damaged};
    LOG_ERROR(QStringLiteral("The indexes of a store copy were rebuilt: ") + *integrity);
    if (rebuilt)
        *rebuilt = true;
    return std::nullopt;
}

QString rebuildMark(const QString &storePath)
{
    return storePath + QStringLiteral(".reindex");
}

}

namespace {

// The automatic backup copies from one snapshot without a journal and lets the
// login go on before its check; a damaged store is copied unchecked.
enum class CopyMode { Whole, AutoBackup, AsItIs };

std::optional<StoreCopy::Failure> copyStore(const QString &storePath, const QString &targetPath,
                                            const StoreCopy::Progress &progress, CopyMode mode,
                                            const StoreCopy::AutoBackupSteps &steps, bool *indexesRebuilt)
{
    using Failure = StoreCopy::Failure;
    if (!QFileInfo(storePath).isFile())
        return Failure{QStringLiteral("There is no store at ") + logName(storePath)};
    Connection source(storePath, SQLITE_OPEN_READONLY);
    if (!source.ok())
        return Failure{source.error()};
    const bool light = mode == CopyMode::AutoBackup;
    const bool checked = mode != CopyMode::AsItIs;
    // One snapshot from the first page to the last: the program may write
    // its store meanwhile, and the copy is of the moment it began.
    if (light && (!source.single(QStringLiteral("BEGIN")) || !source.single(QStringLiteral("SELECT count(*) FROM sqlite_master"))))
        return Failure{source.error(), source.cause()};
    if (steps.snapshotTaken)
        steps.snapshotTaken();

    const QFileInfo target(targetPath);
    const QString partial = target.path() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".part");
    QFile::remove(partial);
    QFile::remove(partial + QStringLiteral("-journal"));
    // SQLite takes the mode of the file it finds; an empty file is an empty database.
    const int fd = ::open(QFile::encodeName(partial).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return systemFailure();
    ::close(fd);
    auto discard = [&](const QString &error, StoreCopy::Cause cause = StoreCopy::Cause::Other) -> std::optional<Failure> {
        QFile::remove(partial);
        QFile::remove(partial + QStringLiteral("-journal"));
        return Failure{error, cause};
    };

    {
        Connection copy(partial, SQLITE_OPEN_READWRITE);
        if (!copy.ok())
            return discard(copy.error(), copy.cause());
        // A half-written copy is thrown away, never repaired: it needs no
        // journal, and one flush at the end instead of one per step.
        if (light && (!copy.single(QStringLiteral("PRAGMA journal_mode=OFF")) || !copy.single(QStringLiteral("PRAGMA synchronous=OFF"))))
            return discard(copy.error(), copy.cause());
        sqlite3_backup *backup = sqlite3_backup_init(copy.db(), "main", source.db(), "main");
        if (!backup)
            return discard(copy.error(), copy.cause());
        int rc = SQLITE_OK;
        int waits = 0;
        int pages = 0;
        while (true) {
            rc = sqlite3_backup_step(backup, light ? 4096 : 2048);
            pages = sqlite3_backup_pagecount(backup);
            if (progress)
                progress(pages - sqlite3_backup_remaining(backup), pages);
            if (rc == SQLITE_DONE)
                break;
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
                // A writer holds the store for a moment; bounded, never forever.
                if (++waits > 1500)
                    break;
                sqlite3_sleep(20);
                continue;
            }
            if (rc != SQLITE_OK)
                break;
        }
        const int finished = sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE || finished != SQLITE_OK) {
            const int failed = rc == SQLITE_DONE ? finished : rc;
            return discard(QStringLiteral("Store copy failed: ") + QString::fromUtf8(sqlite3_errstr(failed)),
                           copy.causeOf(failed, sqlite3_system_errno(copy.db())));
        }
        source.close();
        // The copy took the store's WAL flag with its first page; one file is
        // wanted. Here and below, SQLite's answer tells a damaged store from a
        // copy that could not be written.
        const auto mode = copy.single(QStringLiteral("PRAGMA journal_mode=DELETE"));
        if (!mode || mode->compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0)
            return discard(QStringLiteral("The copy keeps its journal mode: ") + copy.error(),
                           mode ? StoreCopy::Cause::Other : copy.cause());
        if (light) {
            const auto count = copy.single(QStringLiteral("PRAGMA page_count"));
            if (!count || count->toInt() != pages)
                return discard(QStringLiteral("The copy has %1 of %2 pages").arg(count.value_or(copy.error())).arg(pages),
                               count ? StoreCopy::Cause::Other : copy.cause());
            const auto model = copy.single(QStringLiteral("SELECT value FROM z_metadata WHERE key = 'model'"));
            if (!model || model->isEmpty())
                return discard(QStringLiteral("The copy holds no store: ") + model.value_or(copy.error()),
                               model ? StoreCopy::Cause::Other : copy.cause());
            if (steps.written)
                steps.written();
        }
        if (const auto failed = checked ? checkWhole(copy, indexesRebuilt) : std::nullopt)
            return discard(QStringLiteral("The copy fails its check: ") + failed->detail, failed->cause);
    }
    QString error;
    if (QFileInfo::exists(partial + QStringLiteral("-wal")) || !FileOperations::syncFile(partial, error))
        return discard(error.isEmpty() ? QStringLiteral("The copy is not one file") : error);
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(targetPath).constData()) != 0) {
        const Failure failed = systemFailure();
        return discard(failed.detail, failed.cause);
    }
    FileOperations::syncFolder(target.path());
    return std::nullopt;
}

}

std::optional<StoreCopy::Failure> StoreCopy::copy(const QString &storePath, const QString &targetPath,
                                                  const Progress &progress, bool *indexesRebuilt)
{
    return copyStore(storePath, targetPath, progress, CopyMode::Whole, {}, indexesRebuilt);
}

std::optional<StoreCopy::Failure> StoreCopy::copyAsItIs(const QString &storePath, const QString &targetPath)
{
    return copyStore(storePath, targetPath, {}, CopyMode::AsItIs, {}, nullptr);
}

std::optional<StoreCopy::Failure> StoreCopy::copyForAutoBackup(const QString &storePath, const QString &targetPath,
                                                               const AutoBackupSteps &steps, bool *indexesRebuilt)
{
    return copyStore(storePath, targetPath, steps.progress, CopyMode::AutoBackup, steps, indexesRebuilt);
}

StoreCopy::Cause StoreCopy::causeOfErrno(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return Cause::NoSpace;
    case EACCES:
        return Cause::NotWritable;
    case EROFS:
        return Cause::ReadOnlyDisk;
    case EPERM:
        return Cause::Locked;
    default:
        return Cause::Other;
    }
}

StoreCopy::Cause StoreCopy::causeOf(int sqliteCode, int systemErrno)
{
    switch (sqliteCode & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return Cause::Damaged;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Cause::Busy;
    case SQLITE_FULL:
        return Cause::NoSpace;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return Cause::NotWritable;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        // SQLite tells a failed write apart only by the system's errno.
        return causeOfErrno(systemErrno);
    default:
        return Cause::Other;
    }
}

StoreCopy::Cause StoreCopy::causeOf(int sqliteCode, int systemErrno, const QString &path)
{
    const Cause cause = causeOf(sqliteCode, systemErrno);
    return cause == Cause::NotWritable && onReadOnlyDisk(path) ? Cause::ReadOnlyDisk : cause;
}

bool StoreCopy::onReadOnlyDisk(const QString &path)
{
    if (path.isEmpty())
        return false;
    QString at = QFileInfo(path).absoluteFilePath();
    struct statvfs disk {};
    while (::statvfs(QFile::encodeName(at).constData(), &disk) != 0) {
        if (errno != ENOENT || at == QFileInfo(at).path())
            return false;
        at = QFileInfo(at).path();
    }
    return disk.f_flag & ST_RDONLY;
}

QString StoreCopy::causeText(Cause cause, const QString &folder)
{
    switch (cause) {
    case Cause::Busy:
        return QStringLiteral("Die gespeicherten Daten werden gerade von einem anderen Programm benutzt.");
    case Cause::NoSpace:
        return QStringLiteral("Auf dem Datenträger ist nicht genug Platz.");
    case Cause::NotWritable:
        return QStringLiteral("Sorvalin darf im Ordner „%1“ nicht schreiben.").arg(QDir::toNativeSeparators(folder));
    case Cause::ReadOnlyDisk:
        return QStringLiteral("Der Ordner „%1“ liegt auf einem schreibgeschützten Datenträger.")
            .arg(QDir::toNativeSeparators(folder));
    case Cause::Locked:
        return QStringLiteral("Im Ordner „%1“ ist eine Datei oder der Ordner selbst gegen Änderungen gesperrt.")
            .arg(QDir::toNativeSeparators(folder));
    case Cause::Damaged:
    case Cause::Other:
        break;
    }
    return QString();
}

bool StoreCopy::markIndexesForRebuild(const QString &storePath)
{
    const int fd = ::open(QFile::encodeName(rebuildMark(storePath)).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          0600);
    if (fd < 0) {
        if (errno != EEXIST)
            LOG_ERROR(QStringLiteral("The store cannot be marked for its index rebuild: ") + errnoText());
        return false;
    }
    ::close(fd);
    FileOperations::syncFolder(QFileInfo(storePath).path());
    return true;
}

bool StoreCopy::indexesMarkedForRebuild(const QString &storePath)
{
    return QFileInfo::exists(rebuildMark(storePath));
}

std::optional<StoreCopy::Failure> StoreCopy::rebuildMarkedIndexes(const QString &storePath)
{
    if (!indexesMarkedForRebuild(storePath))
        return std::nullopt;
    {
        Connection c(storePath, SQLITE_OPEN_READWRITE);
        if (!c.ok())
            return Failure{c.error(), c.cause()};
        if (!c.single(QStringLiteral("REINDEX")))
            return Failure{QStringLiteral("REINDEX: ") + c.error(), reindexFailure(c)};
    }
    QFile::remove(rebuildMark(storePath));
    LOG_ERROR(QStringLiteral("The indexes of the store were rebuilt"));
    return std::nullopt;
}

QString StoreCopy::storeCopyFileName(const QString &storePath)
{
    const QString base = storePath.isEmpty() ? QStringLiteral("store-backup") : QFileInfo(storePath).completeBaseName();
    return base + QLatin1Char('-')
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss")) + QStringLiteral(".sqlite");
}

std::optional<TemporaryFile> StoreCopy::copyStoreToTemporaryFile(const QString &storePath, QString &error)
{
    auto file = TemporaryFile::make(storeCopyFileName(storePath), error);
    if (!file)
        return std::nullopt;
    if (auto failed = copy(storePath, file->fileURL)) {
        error = failed->detail;
        // Nothing of the store stays behind in the shared temporary folder.
        file->deleteDirectory();
        return std::nullopt;
    }
    return file;
}

std::optional<StoreCopy::Refusal> StoreCopy::checkRestoredStore(const QString &path,
                                                                const std::shared_ptr<const store::Model> &model)
{
    const QString damaged = QStringLiteral("Die gespeicherten Daten des Backups sind beschädigt.");
    {
        Connection c(path, SQLITE_OPEN_READWRITE);
        if (!c.ok())
            return Refusal{damaged, c.error()};
        if (const auto failed = checkWhole(c)) {
            const QString what = StoreCopy::causeText(failed->cause, QFileInfo(path).path());
            return Refusal{what.isEmpty() ? damaged
                                          : QStringLiteral("Die gespeicherten Daten des Backups lassen sich nicht prüfen. ") + what,
                           failed->detail};
        }
        BackupManager::stepDone(QStringLiteral("integrity_check"));
        const auto name = c.single(QStringLiteral("SELECT value FROM z_metadata WHERE key = 'model'"));
        const auto version = c.single(QStringLiteral("SELECT value FROM z_metadata WHERE key = 'version'"));
        if (!name || !version || *name != model->name())
            return Refusal{QStringLiteral("Das Backup enthält keine Daten von Sorvalin."),
                           QStringLiteral("Stored model: ") + name.value_or(QStringLiteral("none"))};
        bool numeric = false;
        const int stored = version->toInt(&numeric);
        if (!numeric || stored > model->version())
            return Refusal{QStringLiteral("Das Backup stammt aus einer neueren Version von Sorvalin."),
                           QStringLiteral("Stored model version %1, ours %2").arg(*version).arg(model->version())};
    }
    // Opening brings an older model up to ours, here on the staged copy.
    {
        auto opened = store::Context::open(model, path);
        if (!opened)
            return Refusal{QStringLiteral("Die gespeicherten Daten des Backups lassen sich nicht übernehmen."),
                           opened.error().description};
    }
    Connection c(path, SQLITE_OPEN_READWRITE);
    if (!c.ok())
        return Refusal{damaged, c.error()};
    BackupManager::stepDone(QStringLiteral("opened with our model"));
    if (auto refusal = checkKey(c, *model))
        return refusal;
    BackupManager::stepDone(QStringLiteral("values read with the data key"));
    const auto mode = c.single(QStringLiteral("PRAGMA journal_mode=DELETE"));
    if (!mode || mode->compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0)
        return Refusal{damaged, QStringLiteral("journal mode: ") + c.error()};
    c.close();
    if (QFileInfo::exists(path + QStringLiteral("-wal")))
        return Refusal{damaged, QStringLiteral("The staged store keeps a -wal file")};
    return std::nullopt;
}
