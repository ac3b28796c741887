// The record of a swap of the practice's data, as a start finds it after a
// run died: whatever it reads back must name only plain entries and must
// come back the same when written again.
#include "FuzzMain.h"

#include "backup/SwapJournal.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzzFile(QStringLiteral("staging/journal"), data, size);
    if (path.isEmpty())
        return 0;
    const std::optional<SwapJournal::Record> record = SwapJournal::read(QFileInfo(path).path());
    if (!record)
        return 0;
    for (const QString &name : record->storeFiles + record->saveEntries)
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") || name == QLatin1String("."))
            std::abort();
    if (record->dataFolder.isEmpty() || record->saveFolder.isEmpty())
        std::abort();
    static QTemporaryDir again;
    QString error;
    if (!SwapJournal::write(again.path(), *record, error))
        return 0; // the disk, not the record
    const std::optional<SwapJournal::Record> back = SwapJournal::read(again.path());
    if (!back || back->phase != record->phase || back->dataFolder != record->dataFolder
        || back->saveFolder != record->saveFolder || back->storeFiles != record->storeFiles
        || back->saveEntries != record->saveEntries || back->created != record->created)
        std::abort();
    return 0;
}
