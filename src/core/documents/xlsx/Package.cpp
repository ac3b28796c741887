/*
 * Holds a zip archive in memory as a list of named parts that can be looked up, replaced, removed
 * and written out as a new archive. fromFile reads the bytes and leaves the rest to fromBytes,
 * which unpacks every file entry at once, so the source file is no longer needed afterwards. Edits
 * touch only the list; nothing reaches the disk before writeTo. The part order is kept from
 * reading to writing, apart from the content types, which go first.
 */
#include "documents/xlsx/Package.h"

#include <QFile>

#include <zip.h>

namespace xlsx {

namespace {

// A template is a few hundred kilobytes; these limits only stop archives
// that unpack to something no workbook needs.
constexpr qint64 maxTotalSize = 512LL * 1024 * 1024;
constexpr zip_int64_t maxEntries = 20000;

QString zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The message belongs to the error object, so it is copied into a QString before the object is
    // released.
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

}

std::optional<Package> Package::fromFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return fromBytes(file.readAll(), error);
}

std::optional<Package> Package::fromBytes(const QByteArray &bytes, QString *error)
{
    zip_error_t zipError;
    zip_error_init(&zipError);
    // The 0 tells libzip not to free the buffer. It reads `bytes` in place, so they have to stay
    // alive until the archive is discarded below.
    zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &zipError);
    if (!source) {
        if (error)
            *error = QString::fromUtf8(zip_error_strerror(&zipError));
        zip_error_fini(&zipError);
        return std::nullopt;
    }
    zip_t *archive = zip_open_from_source(source, ZIP_RDONLY, &zipError);
    if (!archive) {
        if (error)
            *error = QString::fromUtf8(zip_error_strerror(&zipError));
        // The archive takes over the source only when opening succeeds; after a failure it still
        // has to be freed here.
        zip_source_free(source);
        zip_error_fini(&zipError);
        return std::nullopt;
    }
    zip_error_fini(&zipError);

    Package package;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    qint64 total = 0;
    // From here on failures set `ok` and leave the loop instead of returning, so that the archive
    // is closed on every path.
    bool ok = count >= 0 && count <= maxEntries;
    if (!ok && error)
        *error = QStringLiteral("too many entries");
    for (zip_int64_t i = 0; ok && i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0) {
            ok = false;
            if (error)
                *error = QString::fromUtf8(zip_strerror(archive));
            break;
        }
        const QString name = QString::fromUtf8(stat.name);
        // Entries ending in "/" are folders without content; they are not kept and so are missing
        // from a written copy as well.
        if (name.endsWith(QLatin1Char('/')))
            continue;
        // The sum runs over all entries and is checked before the buffer is allocated: of two
        // parts of 300 MiB each, the second one fails.
        total += qint64(stat.size);
        if (total > maxTotalSize) {
            ok = false;
            if (error)
                *error = QStringLiteral("archive too large");
            break;
        }
        zip_file_t *entry = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!entry) {
            ok = false;
            if (error)
                *error = QString::fromUtf8(zip_strerror(archive));
            break;
        }
        QByteArray data(qsizetype(stat.size), Qt::Uninitialized);
        const zip_int64_t read = zip_fread(entry, data.data(), zip_uint64_t(data.size()));
        zip_fclose(entry);
        // Catches both a short read and the -1 of a failed one, since neither equals the expected
        // size.
        if (read != zip_int64_t(data.size())) {
            ok = false;
            if (error)
                *error = QStringLiteral("cannot read ") + name;
            break;
        }
        package.m_parts.emplace_back(name, std::move(data));
    }
    // Closing a read-only archive also frees its source.
    zip_discard(archive);
    if (!ok)
        return std::nullopt;
    return package;
}

qsizetype Package::indexOf(const QString &name) const
{
    // An exact match anywhere in the list goes before one that differs in case, hence two passes.
    // Part names in such packages are compared without regard to case, so "xl/Workbook.xml" is
    // found as "xl/workbook.xml".
    for (size_t i = 0; i < m_parts.size(); ++i)
        if (m_parts[i].first == name)
            return qsizetype(i);
    for (size_t i = 0; i < m_parts.size(); ++i)
        if (m_parts[i].first.compare(name, Qt::CaseInsensitive) == 0)
            return qsizetype(i);
    return -1;
}

QByteArray Package::part(const QString &name) const
{
    const qsizetype i = indexOf(name);
    // A missing part and an empty one both come back empty; partNames can tell them apart.
    return i < 0 ? QByteArray() : m_parts[size_t(i)].second;
}

QStringList Package::partNames() const
{
    QStringList out;
    for (const auto &p : m_parts)
        out.append(p.first);
    return out;
}

void Package::setPart(const QString &name, const QByteArray &bytes)
{
    const qsizetype i = indexOf(name);
    // Replacing keeps the part's position and its stored spelling, even when `name` differs in
    // case.
    if (i >= 0)
        m_parts[size_t(i)].second = bytes;
    else
        m_parts.emplace_back(name, bytes);
}

void Package::removePart(const QString &name)
{
    const qsizetype i = indexOf(name);
    // An unknown name is ignored, so removing a part twice does no harm.
    if (i >= 0)
        m_parts.erase(m_parts.begin() + i);
}

bool Package::writeTo(const QString &path, QString *error, int *systemError) const
{
    // What the system refused, when it was the system.
    const auto refused = [systemError](zip_error_t *failure) {
        // Written only for a system error; in other cases the caller's variable keeps its value,
        // so it should be set before the call.
        if (systemError && zip_error_system_type(failure) == ZIP_ET_SYS)
            *systemError = zip_error_code_system(failure);
    };
    int code = 0;
    // ZIP_EXCL makes the open fail when the path already exists, so the caller has to pass a free
    // one.
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &code);
    if (!archive) {
        if (error)
            *error = zipErrorText(code);
        return false;
    }
    // The content types first, as every producer writes them.
    std::vector<const std::pair<QString, QByteArray> *> order;
    // Collects pointers rather than copies of the parts; they stay valid because this method does
    // not change m_parts.
    for (const auto &p : m_parts)
        if (p.first == QStringLiteral("[Content_Types].xml"))
            order.push_back(&p);
    for (const auto &p : m_parts)
        if (p.first != QStringLiteral("[Content_Types].xml"))
            order.push_back(&p);

    for (const auto *p : order) {
        // The buffers stay alive until zip_close, which reads them.
        zip_source_t *source = zip_source_buffer(archive, p->second.constData(), zip_uint64_t(p->second.size()), 0);
        const QByteArray name = p->first.toUtf8();
        // As with opening, a source that was not taken over is still ours to free. A name already
        // in the archive also makes the add fail.
        if (!source || zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            if (source)
                zip_source_free(source);
            if (error)
                *error = QString::fromUtf8(zip_strerror(archive));
            zip_discard(archive);
            QFile::remove(path);
            return false;
        }
    }
    // The data is compressed and written only now, so a full disk shows up here and not while
    // parts are added. After a failure the archive is still open and must be discarded.
    if (zip_close(archive) != 0) {
        if (error)
            *error = QString::fromUtf8(zip_strerror(archive));
        // Has to run before zip_discard, which frees the archive together with its error.
        refused(zip_get_error(archive));
        zip_discard(archive);
        QFile::remove(path);
        return false;
    }
    return true;
}

}
