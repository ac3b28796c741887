/*
 * Reads one folder level into Metadata values and returns them sorted on request. The constructor
 * does all the disk access; sortedFiles works only on the stored list and leaves it in reading
 * order. Icons are shared between listings through a static cache that is filled without locking.
 */
#include "clients/Directory.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QTimeZone>

#include <algorithm>
#include <numeric>

namespace {

// Icons by MIME type: one theme look-up per type, not per file.
QIcon iconFor(const QFileInfo &info)
{
    static QMimeDatabase mimes;
    static QHash<QString, QIcon> cache;
    // Matching by extension spares opening each file to inspect its content.
    const QMimeType type = info.isDir() ? mimes.mimeTypeForName(QStringLiteral("inode/directory"))
                                        : mimes.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    const auto found = cache.constFind(type.name());
    if (found != cache.constEnd())
        return *found;
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    // A null icon is cached too, so a type without a theme icon is not looked up again.
    cache.insert(type.name(), icon);
    return icon;
}

}

QDateTime Metadata::distantPast()
{
    // A valid date, so undated entries still get an ordinary sort key, earlier than real file
    // dates.
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

QString Metadata::debugDescription() const
{
    return name + QStringLiteral(" Folder: ") + (isFolder ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral(" Size: ") + QString::number(size);
}

std::optional<Directory::FileOrder> Directory::fileOrder(const QString &rawValue)
{
    for (FileOrder order : {FileOrder::Name, FileOrder::Date, FileOrder::Size}) {
        if (rawValue == Directory::rawValue(order))
            return order;
    }
    return std::nullopt;
}

QString Directory::rawValue(FileOrder order)
{
    switch (order) {
    case FileOrder::Name:
        return QStringLiteral("Name");
    case FileOrder::Date:
        return QStringLiteral("Date");
    case FileOrder::Size:
        return QStringLiteral("Size");
    }
    return {};
}

Directory::Directory(const QUrl &folder)
    : url(folder)
{
    const QDir dir(folder.toLocalFile());
    // A URL that is not local gives an empty path, which QDir would take as the current directory;
    // without this test that directory would be listed.
    if (folder.toLocalFile().isEmpty() || !dir.exists())
        return;
    // Links are listed as themselves; the platform's order of entries.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Unsorted);
    files.reserve(entries.size());
    for (const QFileInfo &info : entries) {
        Metadata m;
        m.name = info.fileName();
        const QDateTime modified = info.lastModified();
        m.date = modified.isValid() ? modified : Metadata::distantPast();
        m.isFolder = info.isDir() && !info.isSymLink();
        // A folder's own size is its block size on Linux; it counts as 0.
        m.size = m.isFolder ? 0 : info.size();
        m.icon = iconFor(info);
        m.url = QUrl::fromLocalFile(info.absoluteFilePath());
        files.append(std::move(m));
    }
}

QList<Metadata> Directory::sortedFiles(FileOrder by, bool ascending) const
{
    QList<qsizetype> order(files.size());
    std::iota(order.begin(), order.end(), 0);
    const auto sortBy = [&](const auto &key) {
        // Descending order swaps the operands instead of reversing the result. Sizes 5, 3, 5 give
        // the indices 0, 2, 1; reversing the ascending 1, 0, 2 would give 2, 0, 1 and break the
        // reading order of equals.
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            return ascending ? key(a) < key(b) : key(b) < key(a);
        });
    };
    switch (by) {
    case FileOrder::Name: {
        // Whole code points are compared because UTF-16 units would put characters above U+FFFF
        // before those from U+E000 to U+FFFF.
        QList<QList<uint>> keys;
        keys.reserve(files.size());
        for (const Metadata &m : files)
            keys.append(m.name.normalized(QString::NormalizationForm_C).toUcs4());
        sortBy([&](qsizetype i) -> const QList<uint> & { return keys[i]; });
        break;
    }
    case FileOrder::Date: {
        // Converting a date to an instant is costly: once per entry.
        QList<qint64> keys;
        keys.reserve(files.size());
        for (const Metadata &m : files)
            keys.append(m.date.toMSecsSinceEpoch());
        sortBy([&](qsizetype i) { return keys[i]; });
        break;
    }
    case FileOrder::Size:
        sortBy([&](qsizetype i) { return files[i].size; });
        break;
    }
    QList<Metadata> out;
    out.reserve(files.size());
    for (qsizetype i : std::as_const(order))
        out.append(files[i]);
    return out;
}
