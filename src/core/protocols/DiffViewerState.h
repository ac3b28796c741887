#pragma once
// What the change-history window shows of one protocol box: the versions
// rebuilt from its change records, the one chosen, and its full text or its
// difference to the version before. The window binds to these values; the
// records themselves are never changed.

#include "protocols/TextDiff.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class DiffViewerState
{
public:
    // One stored change: the delta from the previous text and its date.
    struct Record
    {
        QString delta;
        QDateTime date; // invalid when the record has none
    };

    // Oldest first. Rebuilds the versions and shows the newest.
    void setCrushedDiffs(const QList<Record> &records);
    const QList<Record> &crushedDiffs() const { return m_records; }

    // 0 shows a version's full text, anything else its difference.
    int viewStyle = 1;
    int currentDiffIndex = 0;
    int totalNumberOfDiffs() const { return int(m_versions.size()); }
    // The versions that could be rebuilt; each names the record it comes from.
    const QList<TextDiff::Version> &versions() const { return m_versions; }

    void prevChange_Click();
    void nextChange_Click();

    bool showFullText() const { return viewStyle == 0; }
    bool prevBtnEnabled() const { return currentDiffIndex > 0; }
    bool nextBtnEnabled() const { return currentDiffIndex < totalNumberOfDiffs() - 1; }
    // "Änderung 2/3 am 14.12.2026 10:30", or "Keine Änderungen anzuzeigen".
    QString selectionStatus() const;
    // The shown version's text; empty when there is none.
    QString diffText() const;
    // The difference to the version before as a person reads it (words and
    // phrases, not letters); none for the first version.
    std::optional<DiffList> shownDifference() const;
    // The same as marked-up HTML.
    std::optional<QString> diffHtml() const;

private:
    // Replays the records from the empty text; a record that does not fit
    // the text rebuilt so far is logged and left out.
    void update();
    const TextDiff::Version *shownVersion() const;

    QList<Record> m_records;
    QList<TextDiff::Version> m_versions;
};
