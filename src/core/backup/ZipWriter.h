#pragma once
// Writes a ZIP archive of stored (uncompressed) entries to an open file:
// local headers, data, central directory, with ZIP64 records where sizes or
// offsets pass 4 GiB. With a password every file is encrypted with WinZip
// AES-256 (AE-2), as 7z, bsdtar and libzip read it.

#include "backup/FileOperations.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class ZipWriter
{
public:
    // `fd` stays open; the caller syncs and closes it.
    explicit ZipWriter(int fd);

    bool addFolder(const QString &name, QString &error);
    // The file's first bytes may be rewritten on their way into the archive.
    bool addFile(const QString &name, const QString &sourcePath, const std::optional<QByteArray> &password, QString &error,
                 const FileOperations::HeadRewrite &rewrite = {});
    // The central directory and the end records.
    bool finish(QString &error);

private:
    struct Written
    {
        QByteArray name;
        quint32 crc = 0;
        quint64 size = 0;
        quint64 compressedSize = 0;
        quint64 offset = 0;
        quint16 method = 0;
        quint16 flags = 0;
        quint16 time = 0;
        quint16 date = 0;
        quint32 externalAttributes = 0;
        bool aes = false;
    };
    bool write(const QByteArray &bytes, QString &error);
    bool writeAt(quint64 offset, const QByteArray &bytes, QString &error);
    QByteArray localHeader(const Written &w) const;

    int m_fd = -1;
    quint64 m_offset = 0;
    QList<Written> m_entries;
};
