#pragma once
// The ZIP container of a workbook, read whole into memory. Part names keep
// the archive's order, so a saved copy lists its parts as the template did.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace xlsx {

class Package
{
public:
    // A file path or a resource path (":/templates/…"); none with the reason
    // when it is no readable ZIP archive.
    static std::optional<Package> fromFile(const QString &path, QString *error);
    static std::optional<Package> fromBytes(const QByteArray &bytes, QString *error);

    bool contains(const QString &name) const { return indexOf(name) >= 0; }
    // The empty array for a missing part.
    QByteArray part(const QString &name) const;
    QStringList partNames() const;
    // Replaces a part or appends a new one.
    void setPart(const QString &name, const QByteArray &bytes);
    void removePart(const QString &name);

    // Writes a new archive at `path`; a file already there is an error.
    // `systemError`, when given, receives the errno of a refused write.
    bool writeTo(const QString &path, QString *error, int *systemError = nullptr) const;

private:
    // Part names are case-insensitive in the package format.
    qsizetype indexOf(const QString &name) const;

    std::vector<std::pair<QString, QByteArray>> m_parts;
};

}
