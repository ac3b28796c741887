#pragma once
// One level of a folder on disk, read once into plain values: what the
// client's document folder view lists. A listing is a snapshot; nothing is
// cached between readings except the icons per file type.

#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

struct Metadata
{
    QString name;
    // Last content change; `distantPast()` when the file system gives none.
    QDateTime date;
    qint64 size = 0;
    QIcon icon;
    bool isFolder = false;
    QUrl url;

    static QDateTime distantPast();
    // "<name> Folder: true|false Size: <bytes>"
    QString debugDescription() const;
    bool operator==(const Metadata &other) const { return url == other.url; }
};

class Directory
{
public:
    enum class FileOrder { Name, Date, Size };
    // Only "Name", "Date" and "Size" name an order.
    static std::optional<FileOrder> fileOrder(const QString &rawValue);
    static QString rawValue(FileOrder order);

    // Never fails: a folder that cannot be read lists as empty. Hidden entries
    // are left out; sub-folders are single entries.
    explicit Directory(const QUrl &folder);

    // Every entry once, stably sorted by one key: entries with equal keys keep
    // their reading order in both directions. Names compare scalar by scalar
    // after canonical normalisation (so "Zeugnis" before "antrag").
    QList<Metadata> sortedFiles(FileOrder by, bool ascending) const;

    QList<Metadata> files;
    QUrl url;
};
