/*
 * Checks the compact form in which one text is stored as a change to the one before it. A delta is
 * a row of steps parted by tabs: "=n" keeps, "-n" drops, "+text" inserts percent-encoded text.
 * Delta writes such a row from two texts, Apply plays it back, and RebuildVersions plays a chain
 * of them, each starting from the text rebuilt before it. Fixed tables pin the format and its
 * refusals, random texts check the round trip. For display, CleanupSemantic regroups a diff into
 * readable pieces, which must still add up to the same source and target.
 */
#include "protocols/TextDiff.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include "QtPrinters.h"

namespace {

using Op = DiffSegment::Operation;

// The counts in delta are UTF-16 code units, the same units as in these literals, so keeping one
// emoji is "=2" and not "=1".
struct DeltaCase
{
    const char16_t *from;
    const char16_t *to;
    const char16_t *delta;
};

} // namespace

// Each row is checked both ways: the delta must match letter for letter, and applying it to the
// old text must give the new one.
TEST(TextDiff, DeltaTable)
{
    // "abc" to "abXc" reads as: keep 2 (ab), insert X, keep 1 (c). A tab inside inserted text
    // becomes %09, since a bare tab would end the step, and a percent sign becomes %25, since it
    // starts an escape. Spaces and the listed punctuation stay as they are. Two empty texts give
    // an empty delta, which still counts as a result.
    const DeltaCase cases[] = {
        {u"x", u"y", u"-1\t+y"},
        {u"", u"Hallo", u"+Hallo"},
        {u"abc", u"abXc", u"=2\t+X\t=1"},
        {u"abc", u"", u"-3"},
        {u"abc", u"abc", u"=3"},
        {u"", u"", u""},
        {u"a", u"a\tb", u"=1\t+%09b"},
        {u"a", u"aä b", u"=1\t+%C3%A4 b"},
        {u"", u"100%\n", u"+100%25%0A"},
        {u"", u"@-._~!$&'()*+,;=:/?#", u"+@-._~!$&'()*+,;=:/?#"},
        {u"", u"\"<>[]{}|\\^`", u"+%22%3C%3E%5B%5D%7B%7D%7C%5C%5E%60"},
        // An emoji replaced by another sharing its high surrogate: both
        // code points go whole, never half a pair.
        {u"a\U0001F600b", u"a\U0001F601b", u"=1\t-2\t+%F0%9F%98%81\t=1"},
        {u"\U0001F600", u"\U0001F600\U0001F600", u"=2\t+%F0%9F%98%80"},
        // Same low surrogate, different high one.
        {u"x\U00010600y", u"x\U0001F600y", u"=1\t-2\t+%F0%9F%98%80\t=1"},
    };
    for (const DeltaCase &c : cases) {
        const QString from = QString::fromUtf16(c.from);
        const QString to = QString::fromUtf16(c.to);
        const std::optional<QString> delta = TextDiff::Delta(from, to);
        // Ends the test here when there is no delta, because the next lines dereference it.
        ASSERT_TRUE(delta) << to.toStdString();
        EXPECT_EQ(*delta, QString::fromUtf16(c.delta)) << from.toStdString() << " -> " << to.toStdString();
        EXPECT_EQ(TextDiff::Apply(from, *delta), to);
    }
}

TEST(TextDiff, DiffPutsDeletionBeforeInsertionAndMergesStretches)
{
    const DiffList diffs = TextDiff::Diff(QStringLiteral("Der Klient kam"), QStringLiteral("Die Klientin kam"));
    EXPECT_EQ(TextDiff::SourceText(diffs), QStringLiteral("Der Klient kam"));
    EXPECT_EQ(TextDiff::TargetText(diffs), QStringLiteral("Die Klientin kam"));
    // Neighbours with the same operation would mean that a stretch was left in two parts. The
    // second check fixes the order at a replaced spot: Delete then Insert passes, Insert then
    // Delete does not.
    for (qsizetype i = 1; i < diffs.size(); ++i) {
        EXPECT_NE(diffs[i].operation, diffs[i - 1].operation);
        EXPECT_FALSE(diffs[i - 1].operation == Op::Insert && diffs[i].operation == Op::Delete);
    }
}

// The decoder takes more spellings than the table above shows the encoder writing, so a delta
// written a little differently can still be read.
TEST(TextDiff, DecoderAcceptsLowerCaseHexAndLiteralPlus)
{
    // Only the first plus is the operation mark, the second is plain text. The escapes are the two
    // UTF-8 bytes of ä, here in lower-case hex.
    EXPECT_EQ(TextDiff::Apply(QString(), QStringLiteral("+%c3%a4+1")), QStringLiteral("ä+1"));
    // The closing tab leaves an empty step at the end, which must not make the delta fail.
    EXPECT_EQ(TextDiff::Apply(QStringLiteral("ab"), QStringLiteral("=1\t+x\t=1\t")), QStringLiteral("axb"));
    // A count of zero is allowed and covers nothing; "=2" then covers both characters.
    EXPECT_EQ(TextDiff::Apply(QStringLiteral("ab"), QStringLiteral("=0\t=2")), QStringLiteral("ab"));
    // A non-ASCII character that was not escaped is taken as it stands.
    EXPECT_EQ(TextDiff::Apply(QString(), QStringLiteral("+ä")), QStringLiteral("ä"));
}

TEST(TextDiff, DecoderRejectsMalformedOrUnfittingDeltas)
{
    // Three units long: the keep and delete counts of a fitting delta must add up to exactly 3.
    const QString source = QStringLiteral("abc");
    // Rows about syntax are built so that nothing else is wrong. "=-1" and "=4" add up to 3, so a
    // parser that took the sign would let them through, and in the escape rows "=3" already covers
    // the source. The last count has more digits than a 64-bit number can hold, so it must be
    // refused and not wrap round to some smaller value.
    const char16_t *bad[] = {
        u"=4",          // overruns
        u"=2",          // leaves a character uncovered
        u"-2\t=2",      // overruns after a deletion
        u"=1\t+x",      // uncovered after an insertion
        u"=",           // count missing
        u"=-1\t=4",     // negative count
        u"=+3",         // sign is no digit
        u"= 3",
        u"=3x",
        u"*3",          // unknown operation
        u"=3\t+%",      // broken escapes
        u"=3\t+%4",
        u"=3\t+%G1",
        u"=3\t+%C3",    // truncated UTF-8
        u"=3\t+%FF",    // never valid UTF-8
        u"=3\t+%ED%A0%80", // an encoded surrogate
        u"=99999999999999999999999",
    };
    for (const char16_t *delta : bad)
        EXPECT_FALSE(TextDiff::FromDelta(source, QString::fromUtf16(delta))) << QString::fromUtf16(delta).toStdString();
}

TEST(TextDiff, InsertWithLoneSurrogateHasNoDelta)
{
    // U+D83D is the first half of a surrogate pair. Alone it has no UTF-8 form, so it cannot be
    // written as percent escapes.
    const QString lone = QString(QChar(char16_t(0xD83D)));
    // Delta returns no value here, so the caller learns that the text cannot be stored this way
    // instead of getting back a changed one.
    EXPECT_FALSE(TextDiff::Delta(QStringLiteral("a"), QStringLiteral("a") + lone));
    // A lone surrogate that stays untouched is only counted.
    EXPECT_EQ(TextDiff::Delta(lone, lone + QStringLiteral("b")), QStringLiteral("=1\t+b"));
}

TEST(TextDiff, RandomTextsRoundTrip)
{
    // The pieces are chosen to cause trouble: tab, percent and plus have a meaning in the delta
    // format, umlauts take two bytes in UTF-8, and the three emoji share the high surrogate D83D,
    // so a diff by single units would be drawn to split them.
    const QStringList alphabet = {
        QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("e"), QStringLiteral(" "),
        QStringLiteral("ä"), QStringLiteral("ö"), QStringLiteral("ü"), QStringLiteral("ß"),
        QStringLiteral("\n"), QStringLiteral("\t"), QStringLiteral("%"), QStringLiteral("+"),
        QString::fromUtf16(u"\U0001F600"), QString::fromUtf16(u"\U0001F601"), QString::fromUtf16(u"\U0001F44D"),
        QStringLiteral("Sitzung "), QStringLiteral("Verlauf\n"),
    };
    // With a fixed seed each run makes the same texts, so a failure can be repeated.
    QRandomGenerator rng(20261214);
    // bounded() leaves out its upper end, hence the + 1: from 0 up to and including maxPieces
    // pieces, where 0 gives an empty text.
    auto randomText = [&](int maxPieces) {
        QString text;
        const int pieces = int(rng.bounded(maxPieces + 1));
        for (int i = 0; i < pieces; ++i)
            text += alphabet.at(rng.bounded(int(alphabet.size())));
        return text;
    };
    // Makes zero to four edits on its own copy of the text, each replacing a short stretch with up
    // to three new pieces.
    auto mutate = [&](QString text) {
        const int edits = int(rng.bounded(5));
        for (int e = 0; e < edits; ++e) {
            // Collects the places where the text may be cut without splitting a pair: a position
            // counts unless a low surrogate stands there. Start and end are in the list in any
            // case, so bounded() below is never asked for a number below zero, not even for an
            // empty text.
            QList<qsizetype> cuts = {0};
            for (qsizetype i = 1; i < text.size(); ++i)
                if (!text.at(i).isLowSurrogate())
                    cuts.append(i);
            cuts.append(text.size());
            const qsizetype at = cuts.at(rng.bounded(int(cuts.size())));
            // Takes out up to five units, fewer near the end of the text.
            const qsizetype end = std::min(text.size(), at + qsizetype(rng.bounded(6)));
            qsizetype cut = end;
            // Moves the end of the cut past a low surrogate, so that no half is left behind. In an
            // "a", emoji, "b" text with at = 1 and end = 2, unit 2 is the low half, cut becomes 3
            // and the whole emoji goes. The size test comes first because at() must not be called
            // past the end.
            while (cut < text.size() && text.at(cut).isLowSurrogate())
                ++cut;
            text = text.left(at) + randomText(3) + text.mid(cut);
        }
        return text;
    };

    for (int round = 0; round < 400; ++round) {
        QString versions[4];
        // The first 300 rounds start from up to 30 pieces, the last 100 from up to 300.
        versions[0] = randomText(round < 300 ? 30 : 300);
        // About one version in four is a fresh text with no tie to the one before; the others are
        // edits of it.
        for (int v = 1; v < 4; ++v)
            versions[v] = (rng.bounded(4) == 0) ? randomText(60) : mutate(versions[v - 1]);

        QStringList chain;
        // Starts empty, so the first delta of a chain inserts the whole first version.
        QString previous;
        for (const QString &version : versions) {
            const std::optional<QString> delta = TextDiff::Delta(previous, version);
            // The texts are made of whole pairs, so a missing delta would be a failure here,
            // unlike with the lone surrogate above.
            ASSERT_TRUE(delta);
            ASSERT_EQ(TextDiff::Apply(previous, *delta), version)
                << previous.toStdString() << " -> " << version.toStdString();
            chain.append(*delta);
            previous = version;
        }
        const QList<TextDiff::Version> rebuilt = TextDiff::RebuildVersions(chain);
        // All four deltas must have been taken, or the indexing below would run past the end of
        // the list.
        ASSERT_EQ(rebuilt.size(), 4);
        for (int v = 0; v < 4; ++v) {
            EXPECT_EQ(rebuilt[v].text, versions[v]);
            // What the viewer shows of the change is the same change, and no
            // segment holds half a surrogate pair.
            const DiffList shown = TextDiff::CleanupSemantic(rebuilt[v].diffs);
            // The first version has no predecessor, so its diff must start from an empty text.
            ASSERT_EQ(TextDiff::SourceText(shown), v == 0 ? QString() : versions[v - 1]);
            ASSERT_EQ(TextDiff::TargetText(shown), versions[v]);
            for (const DiffSegment &d : shown) {
                // Has to come before the next check, since front() and back() need at least one
                // character.
                ASSERT_FALSE(d.text.isEmpty());
                ASSERT_FALSE(d.text.front().isLowSurrogate() || d.text.back().isHighSurrogate());
            }
        }
    }
}

TEST(TextDiff, LongTextsUseTheLinePassAndStayExact)
{
    QString before, after;
    for (int i = 0; i < 400; ++i) {
        // The line number makes each line unique, so a line can be matched with just one
        // counterpart.
        const QString line = QStringLiteral("Zeile %1: Der Klient berichtet über Schlafprobleme 😴\n").arg(i);
        before += line;
        after += (i % 37 == 0) ? QStringLiteral("Neue Zeile %1 mit Änderung\n").arg(i) : line;
    }
    const std::optional<QString> delta = TextDiff::Delta(before, after);
    ASSERT_TRUE(delta);
    EXPECT_EQ(TextDiff::Apply(before, *delta), after);
    // The text runs to many thousands of characters. A delta that inserted it anew would be far
    // over this bound, so the unchanged lines must have been stored as counts.
    EXPECT_LT(delta->size(), 2000);
}

TEST(TextDiff, TimeLimitStillGivesACorrectScript)
{
    QRandomGenerator rng(7);
    QString a, b;
    // Two unrelated rows of 3000 letters from a to t: plenty of chance matches and no common
    // structure, which is slow work for a diff.
    for (int i = 0; i < 3000; ++i) {
        a += QChar(u'a' + rng.bounded(20));
        b += QChar(u'a' + rng.bounded(20));
    }
    // With a limit of zero milliseconds just the correctness is checked: the segments must still
    // add up to both texts. How short the script is stays open.
    const DiffList diffs = TextDiff::Diff(a, b, std::chrono::milliseconds(0));
    EXPECT_EQ(TextDiff::SourceText(diffs), a);
    EXPECT_EQ(TextDiff::TargetText(diffs), b);
}

TEST(TextDiff, RebuildSkipsDeltasThatDoNotFit)
{
    // The second delta asks for 5 units of "abc", which has 3, and is passed over. The third is
    // then applied to the last text that could be rebuilt, still "abc", and gives "abcd".
    const QStringList chain = {QStringLiteral("+abc"), QStringLiteral("=5\t+x"), QStringLiteral("=3\t+d")};
    const QList<TextDiff::Version> versions = TextDiff::RebuildVersions(chain);
    ASSERT_EQ(versions.size(), 2);
    EXPECT_EQ(versions[0].text, QStringLiteral("abc"));
    // deltaIndex is the place in the chain, not in the result. Callers need it to match a version
    // with its delta once one has been skipped.
    EXPECT_EQ(versions[1].deltaIndex, 2);
    EXPECT_EQ(versions[1].text, QStringLiteral("abcd"));
}

TEST(TextDiff, PrettyHtmlMarksSegments)
{
    // Each kind of segment carries a character that HTML reserves, so the escaping is checked
    // inside all three tags. The line break must come out both as a visible paragraph sign and as
    // a real break.
    const DiffList diffs = {{Op::Equal, QStringLiteral("a<b\n")}, {Op::Delete, QStringLiteral("&")},
                            {Op::Insert, QStringLiteral("c>")}};
    EXPECT_EQ(TextDiff::PrettyHtml(diffs),
              QStringLiteral("<span>a&lt;b&para;<br></span><del style=\"background:#ffe6e6;\">&amp;</del>"
                             "<ins style=\"background:#e6ffe6;\">c&gt;</ins>"));
}

TEST(TextDiff, AProtocolStartingWithAByteOrderMarkRebuildsEveryVersion)
{
    // U+FEFF at the very start is what a UTF-8 decoder may drop as a byte order mark. The first
    // text has 13 units with it. Were it lost, 12 would be left, the next delta's "=13" would
    // overrun, and that version would be missing from the rebuilt list.
    const QString bom = QString(QChar(0xFEFF));
    const QStringList texts = {bom + QStringLiteral("Erstgespräch"), bom + QStringLiteral("Erstgespräch, Ziele"),
                               bom + QStringLiteral("Ziele")};
    QStringList chain;
    QString previous;
    for (const QString &text : texts) {
        const std::optional<QString> delta = TextDiff::Delta(previous, text);
        ASSERT_TRUE(delta);
        chain << *delta;
        previous = text;
    }
    // Checks the encoding of inserts by itself, so a failure here points to that pair and not to
    // the chain.
    EXPECT_EQ(TextDiff::DecodeInsert(TextDiff::EncodeInsert(texts[0])), texts[0]);
    const QList<TextDiff::Version> versions = TextDiff::RebuildVersions(chain);
    ASSERT_EQ(versions.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(versions[i].text, texts[i]);
}

namespace {
// "[-deleted-]{+inserted+}" around the edits, for reading a diff at a glance.
QString markup(const DiffList &diffs)
{
    QString out;
    for (const DiffSegment &d : diffs)
        out += d.operation == Op::Delete ? QStringLiteral("[-") + d.text + QStringLiteral("-]")
             : d.operation == Op::Insert ? QStringLiteral("{+") + d.text + QStringLiteral("+}")
                                         : d.text;
    return out;
}
}

TEST(TextDiff, SemanticCleanupShowsWordsAndPhrases)
{
    // A letter-wise diff would keep chance matches such as the "Schl" in "Schläft" and "Schlaf";
    // the cleaned one replaces whole words. Text added behind a complete word stays a plain
    // insertion: "Schlaf" before ", Albträume" is a word of its own in both texts, while "Klientn"
    // is not one in "Klientin" and is shown as old and new.
    const struct
    {
        const char16_t *from;
        const char16_t *to;
        const char16_t *shown;
    } cases[] = {
        {u"Schläft schlecht.", u"Schlaf besser.", u"[-Schläft schlecht-]{+Schlaf besser+}."},
        {u"Klientin wirkt müde und gereizt.", u"Klientin wirkt wach und offen.",
         u"Klientin wirkt [-müde-]{+wach+} und [-gereizt-]{+offen+}."},
        {u"Schlaf", u"Schlaf, Albträume", u"Schlaf{+, Albträume+}"},
        {u"Thema: Arbeit\nVerlauf: ruhig", u"Thema: Familie\nVerlauf: ruhig, offen",
         u"Thema: [-Arbeit-]{+Familie+}\nVerlauf: ruhig{+, offen+}"},
        {u"Gespräch mit der Mutter", u"Gespräch mit dem Vater", u"Gespräch mit [-der Mutter-]{+dem Vater+}"},
        // A word that grew or shrank reads as the old word and the new one.
        {u"Klientn kommt", u"Klientin kommt", u"[-Klientn-]{+Klientin+} kommt"},
        {u"Thema: S", u"Thema: Schlaf", u"Thema: [-S-]{+Schlaf+}"},
        {u"Kann es h. Gut", u"Kann es halten. Gut", u"Kann es [-h-]{+halten+}. Gut"},
        {u"Schlafstörung, Angst", u"Schlaf, Angst", u"[-Schlafstörung-]{+Schlaf+}, Angst"},
        {u"a\U0001F600b", u"a\U0001F601b", u"a[-\U0001F600-]{+\U0001F601+}b"},
    };
    for (const auto &c : cases) {
        const QString from = QString::fromUtf16(c.from), to = QString::fromUtf16(c.to);
        const DiffList cleaned = TextDiff::CleanupSemantic(TextDiff::Diff(from, to));
        EXPECT_EQ(markup(cleaned), QString::fromUtf16(c.shown));
        // Cleaning may move text between segments, but must not lose or add any.
        EXPECT_EQ(TextDiff::SourceText(cleaned), from);
        EXPECT_EQ(TextDiff::TargetText(cleaned), to);
    }
}
