#pragma once
// The text difference behind the protocol change history: a Myers diff and the
// tab-separated delta text that the history stores ("=n", "-n", "+text").
// Counts are UTF-16 code units, but the diff works on whole code points, so a
// surrogate pair is never split between two segments.

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

struct DiffSegment
{
    enum class Operation { Equal, Delete, Insert };

    Operation operation = Operation::Equal;
    QString text;

    bool operator==(const DiffSegment &other) const = default;
};

using DiffList = QList<DiffSegment>;

class TextDiff
{
public:
    // The edit script from oldText to newText. Within one changed stretch the
    // deletion comes before the insertion. After timeLimit the remaining
    // stretches are given as whole deletions and insertions, which is still
    // a correct (if longer) script.
    static DiffList Diff(const QString &oldText, const QString &newText,
                         std::chrono::milliseconds timeLimit = std::chrono::seconds(1));

    // The delta text of a diff; none when an insertion holds a lone surrogate,
    // which has no UTF-8 form.
    static std::optional<QString> ToDelta(const DiffList &diffs);

    // Rebuilds the diff that the delta describes on sourceText; none when the
    // delta is malformed or its counts overrun or do not cover sourceText.
    static std::optional<DiffList> FromDelta(const QString &sourceText, const QString &delta);

    // Diff + ToDelta.
    static std::optional<QString> Delta(const QString &oldText, const QString &newText);
    // FromDelta + TargetText.
    static std::optional<QString> Apply(const QString &sourceText, const QString &delta);

    static QString SourceText(const DiffList &diffs);
    static QString TargetText(const DiffList &diffs);

    // The same change as a person reads it: edits at word and phrase level,
    // as the diff format's reference cleans them up for display, and a word
    // replaced by another shown whole. The source and target texts stay as
    // they are.
    static DiffList CleanupSemantic(const DiffList &diffs);

    // Insertions in light green, deletions in light red, line breaks as a
    // pilcrow followed by a break.
    static QString PrettyHtml(const DiffList &diffs);

    static QString EncodeInsert(const QString &text);
    static std::optional<QString> DecodeInsert(const QString &encoded);

    struct Version
    {
        int deltaIndex = 0; // position of the delta in the chain
        DiffList diffs;     // from the previous version to this one
        QString text;
    };
    // Replays a chain of deltas (oldest first) from the empty text. A delta
    // that does not fit the text rebuilt so far is left out, and the chain goes
    // on from the same text.
    static QList<Version> RebuildVersions(const QStringList &deltas);
    // The text of the last version RebuildVersions gives; empty when none.
    static QString ReplayedText(const QStringList &deltas);
};
