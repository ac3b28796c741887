// The stored change history: a source text, then deltas line by line.
#include "FuzzMain.h"

#include "protocols/TextDiff.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = QString::fromUtf8(fuzzBytes(data, size));
    const QStringList lines = input.split(QLatin1Char('\n'));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (const auto diffs = TextDiff::FromDelta(lines.first(), lines.at(i)))
            TextDiff::ToDelta(*diffs);
        TextDiff::DecodeInsert(lines.at(i));
    }
    TextDiff::RebuildVersions(lines);
    return 0;
}
