/*
 * Turns stored change records into a list of text versions and steps an index through them.
 * setCrushedDiffs() replaces the records and rebuilds everything; the getters then derive text,
 * date and difference from the version at currentDiffIndex. Versions and records can differ in
 * number, so a record is reached through the version's deltaIndex.
 */
#include "protocols/DiffViewerState.h"

#include "shell/LogManager.h"

#include <QStringList>

void DiffViewerState::setCrushedDiffs(const QList<Record> &records)
{
    m_records = records;
    update();
}

void DiffViewerState::update()
{
    // Each version keeps the position of its record, so that its text, its
    // difference and its date come from the same record even when one
    // before it could not be replayed.
    QStringList deltas;
    deltas.reserve(m_records.size());
    for (const Record &r : std::as_const(m_records))
        deltas.append(r.delta);
    m_versions = TextDiff::RebuildVersions(deltas);

    // Marks the records that became a version. If the second of three does not fit, the versions
    // carry deltaIndex 0 and 2, and the log names change 2 of 3.
    QList<bool> replayed(m_records.size(), false);
    for (const TextDiff::Version &v : std::as_const(m_versions))
        replayed[v.deltaIndex] = true;
    for (int i = 0; i < replayed.size(); ++i)
        if (!replayed.at(i))
            LOG_ERROR_IN("update()", QStringLiteral("Änderung %1 von %2 passt nicht zum Text davor und wird ausgelassen")
                                          .arg(i + 1)
                                          .arg(m_records.size()));

    // Selects the newest version: index 2 of three, and 0 for one version or none, so the index
    // never becomes -1.
    currentDiffIndex = totalNumberOfDiffs() >= 2 ? totalNumberOfDiffs() - 1 : 0;
}

void DiffViewerState::prevChange_Click()
{
    if (currentDiffIndex >= 1)
        --currentDiffIndex;
}

void DiffViewerState::nextChange_Click()
{
    if (currentDiffIndex < totalNumberOfDiffs() - 1)
        ++currentDiffIndex;
}

// The pointer leads into m_versions and is valid only until the next update().
const TextDiff::Version *DiffViewerState::shownVersion() const
{
    if (currentDiffIndex < 0 || currentDiffIndex >= m_versions.size())
        return nullptr;
    return &m_versions.at(currentDiffIndex);
}

QString DiffViewerState::selectionStatus() const
{
    const TextDiff::Version *v = shownVersion();
    if (m_records.isEmpty() || !v)
        return QStringLiteral("Keine Änderungen anzuzeigen");
    // The date is looked up by deltaIndex, while the numbers shown count versions: with the second
    // of three records left out, the last one reads "2/2".
    const QDateTime date = m_records.at(v->deltaIndex).date;
    return QStringLiteral("Änderung %1/%2 am %3")
        .arg(currentDiffIndex + 1)
        .arg(totalNumberOfDiffs())
        .arg(date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy HH:mm")) : QString());
}

QString DiffViewerState::diffText() const
{
    const TextDiff::Version *v = shownVersion();
    return v ? v->text : QString();
}

std::optional<DiffList> DiffViewerState::shownDifference() const
{
    if (currentDiffIndex == 0)
        return std::nullopt;
    const TextDiff::Version *v = shownVersion();
    if (!v)
        return std::nullopt;
    // The raw difference is regrouped on each call; the stored version keeps its own.
    return TextDiff::CleanupSemantic(v->diffs);
}

std::optional<QString> DiffViewerState::diffHtml() const
{
    const std::optional<DiffList> diffs = shownDifference();
    if (!diffs)
        return std::nullopt;
    return TextDiff::PrettyHtml(*diffs);
}
