#pragma once
// Builds ".sv" archives of the Windows edition for the import tests: a
// fixture folder zipped as that edition's tools write it (names with "\" when
// asked), plus raw entries another program might add (hostile names, links).

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QString>

#include <zip.h>

namespace WindowsArchive {

struct RawEntry
{
    QByteArray name;
    QByteArray content;
    quint32 unixMode = 0100644; // 0120777 makes a link whose target is `content`
};

inline QString fixture(const QString &relative)
{
    return QStringLiteral(SORVALIN_FIXTURES_DIR "/windows-export/") + relative;
}

// Zips every file below `folder` (none when empty) and the raw entries.
inline bool write(const QString &archive, const QString &folder, bool backslashes, const QList<RawEntry> &extra = {})
{
    int code = 0;
    zip_t *za = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za)
        return false;
    QList<RawEntry> entries;
    if (!folder.isEmpty()) {
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QString name = QDir(folder).relativeFilePath(path);
            if (backslashes)
                name.replace(QLatin1Char('/'), QLatin1Char('\\'));
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                return false;
            entries << RawEntry{name.toUtf8(), f.readAll()};
        }
    }
    entries << extra;
    // The buffers must live until zip_close.
    for (const RawEntry &e : std::as_const(entries)) {
        zip_source_t *source = zip_source_buffer(za, e.content.constData(), zip_uint64_t(e.content.size()), 0);
        const zip_int64_t index = zip_file_add(za, e.name.constData(), source, ZIP_FL_ENC_RAW);
        if (index < 0) {
            zip_source_free(source);
            zip_discard(za);
            return false;
        }
        zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, e.unixMode << 16);
    }
    return zip_close(za) == 0;
}

}
