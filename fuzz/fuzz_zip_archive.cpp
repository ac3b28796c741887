// Backup archives and archives of the Windows edition ("\" separators):
// opened with the checks of their readers, the password tried, small
// entries read and extracted.
#include "FuzzMain.h"

#include "backup/ZipArchive.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzzFile(QStringLiteral("archive.zip"), data, size);
    if (path.isEmpty())
        return 0;
    for (const bool backslashes : {false, true}) {
        ZipArchive::Error error;
        const auto archive = ZipArchive::open(path, ZipArchive::Options{backslashes}, error);
        if (!archive)
            continue;
        for (const std::optional<QString> &password : {std::optional<QString>(), std::optional<QString>(QStringLiteral("geheim"))}) {
            if (!archive->checkPassword(password))
                continue;
            // Inflated entries stay small enough to be written quickly.
            QList<ZipArchive::Entry> small;
            for (const ZipArchive::Entry &e : archive->entries()) {
                archive->read(e, password, 1 << 20);
                if (e.isFolder || e.size <= (1 << 20))
                    small << e;
            }
            const QString target = QFileInfo(path).dir().filePath(QStringLiteral("unpacked"));
            QDir().mkpath(target);
            archive->extract(small, target, password);
            QDir(target).removeRecursively();
        }
    }
    return 0;
}
