/*
 * Compares two texts, stores the result as a compact delta and rebuilds texts from a chain of such
 * deltas. A comparison cuts off the common ends, turns the rest into code points, searches for a
 * short edit script and converts it back to UTF-16. Deltas hold inserted text but only lengths for
 * kept and deleted text, so they need the exact source to be read. A separate clean-up regroups
 * the edits for a human reader and can be shown as HTML. All of these steps keep one rule: equal
 * plus deleted text gives the source, equal plus inserted text gives the target.
 */
#include "protocols/TextDiff.h"

#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Op = DiffSegment::Operation;
using Clock = std::chrono::steady_clock;
// Code points, or line numbers in the line pass. Lone surrogates stay as
// their own value so that every text converts back exactly.
using Tokens = std::u32string;

// A DiffSegment in token form. The same type serves both passes, so its tokens may stand for
// characters or for whole lines.
struct TokenDiff
{
    Op operation;
    Tokens tokens;
};
using TokenDiffs = std::vector<TokenDiff>;

Tokens toTokens(const QString &text)
{
    Tokens out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        // A valid pair becomes one token, so an edit can't fall between its halves: D83D DE00
        // becomes 1F600. The + 1 bound keeps a high surrogate at the very end from reading past
        // the text.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            out.push_back(QChar::surrogateToUcs4(c, text.at(i + 1).unicode()));
            ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

QString fromTokens(const Tokens &tokens)
{
    QString out;
    out.reserve(qsizetype(tokens.size()));
    for (char32_t c : tokens) {
        // Only a joined pair is above FFFF, so a lone surrogate takes the other branch and comes
        // back as the unit it was.
        if (c > 0xFFFF) {
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        } else {
            out.append(QChar(char16_t(c)));
        }
    }
    return out;
}

size_t commonPrefix(const Tokens &a, const Tokens &b)
{
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

size_t commonSuffix(const Tokens &a, const Tokens &b)
{
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    while (i < n && a[a.size() - 1 - i] == b[b.size() - 1 - i])
        ++i;
    return i;
}

// Declared ahead because Differ::diff tidies each result with it.
void cleanupMerge(TokenDiffs &diffs);

// Finds the edit script by divide and conquer: diff cuts common ends, compute settles the easy
// cases, and bisect splits the rest into two halves that go through diff again. The single
// deadline is shared by all levels, so the limit holds for the whole comparison and not for each
// part.
class Differ
{
public:
    explicit Differ(Clock::time_point deadline) : m_deadline(deadline) {}

    // Takes its texts by value because it trims them in place. Two equal texts give one equality,
    // two empty ones give no segment at all.
    TokenDiffs diff(Tokens a, Tokens b, bool lineMode)
    {
        TokenDiffs result;
        if (a == b) {
            if (!a.empty())
                result.push_back({Op::Equal, std::move(a)});
            return result;
        }
        const size_t prefix = commonPrefix(a, b);
        Tokens head = a.substr(0, prefix);
        a.erase(0, prefix);
        b.erase(0, prefix);
        // Measured after the prefix is gone, so the two can't claim the same tokens: "aa" against
        // "aaa" has prefix 2 and suffix 0, which leaves one inserted "a".
        const size_t suffix = commonSuffix(a, b);
        Tokens tail = a.substr(a.size() - suffix);
        a.resize(a.size() - suffix);
        b.resize(b.size() - suffix);

        if (!head.empty())
            result.push_back({Op::Equal, std::move(head)});
        TokenDiffs middle = compute(a, b, lineMode);
        result.insert(result.end(), std::make_move_iterator(middle.begin()),
                      std::make_move_iterator(middle.end()));
        if (!tail.empty())
            result.push_back({Op::Equal, std::move(tail)});
        // The halves of a split may meet with equalities side by side or an insertion before a
        // deletion; merging puts that in order before the caller sees it.
        cleanupMerge(result);
        return result;
    }

private:
    TokenDiffs compute(const Tokens &a, const Tokens &b, bool lineMode)
    {
        if (a.empty())
            return {{Op::Insert, b}};
        if (b.empty())
            return {{Op::Delete, a}};

        const bool aLonger = a.size() > b.size();
        const Tokens &longer = aLonger ? a : b;
        const Tokens &shorter = aLonger ? b : a;
        // If one text contains the other, the script is known without a search: "Tag" in "Guten
        // Tag heute" is found at 6 and gives insert "Guten ", equal "Tag", insert " heute".
        const size_t at = longer.find(shorter);
        if (at != Tokens::npos) {
            const Op outer = aLonger ? Op::Delete : Op::Insert;
            TokenDiffs out;
            if (at > 0)
                out.push_back({outer, longer.substr(0, at)});
            out.push_back({Op::Equal, shorter});
            if (at + shorter.size() < longer.size())
                out.push_back({outer, longer.substr(at + shorter.size())});
            return out;
        }
        // A single token that the longer text doesn't contain shares nothing with it. Returning
        // here also means that bisect gets at least two tokens on each side, which its arrays
        // need.
        if (shorter.size() == 1)
            return {{Op::Delete, a}, {Op::Insert, b}};

        // Short texts gain nothing from the line pass. The recursive calls switch it off, so it
        // runs at most once per comparison.
        if (lineMode && a.size() > 100 && b.size() > 100)
            return lineDiff(a, b);
        return bisect(a, b);
    }

    // Long texts are first compared line by line, then each changed stretch
    // of lines is compared by code point; much faster on large edits.
    TokenDiffs lineDiff(const Tokens &a, const Tokens &b)
    {
        std::vector<Tokens> lines;
        // One table for both texts, so the same line has the same number in each. Numbers follow
        // first appearance and are the index into `lines`: "a\nb\na\n" becomes 0, 1, 0.
        std::unordered_map<Tokens, char32_t> index;
        auto toLineTokens = [&](const Tokens &text) {
            Tokens out;
            size_t start = 0;
            while (start < text.size()) {
                size_t end = text.find(U'\n', start);
                // A line keeps its line break, so joining lines gives back the text exactly; a
                // last line without one differs from the same line with one.
                end = end == Tokens::npos ? text.size() : end + 1;
                Tokens line = text.substr(start, end - start);
                auto it = index.find(line);
                if (it == index.end()) {
                    it = index.emplace(line, char32_t(lines.size())).first;
                    lines.push_back(std::move(line));
                }
                out.push_back(it->second);
                start = end;
            }
            return out;
        };
        const Tokens la = toLineTokens(a);
        const Tokens lb = toLineTokens(b);

        TokenDiffs byLine = diff(la, lb, false);
        // Numbers are turned back into text before the second pass, which would otherwise compare
        // numbers with code points.
        for (TokenDiff &d : byLine) {
            Tokens expanded;
            for (char32_t id : d.tokens)
                expanded += lines[id];
            d.tokens = std::move(expanded);
        }

        TokenDiffs out;
        Tokens deleted, inserted;
        // Deleted and inserted lines are collected until an equal line and then compared with each
        // other, so a changed word in a line doesn't replace the whole line. A stretch of one kind
        // only has nothing to compare and is passed on.
        auto flush = [&]() {
            if (!deleted.empty() && !inserted.empty()) {
                TokenDiffs sub = diff(deleted, inserted, false);
                out.insert(out.end(), std::make_move_iterator(sub.begin()), std::make_move_iterator(sub.end()));
            } else if (!deleted.empty()) {
                out.push_back({Op::Delete, deleted});
            } else if (!inserted.empty()) {
                out.push_back({Op::Insert, inserted});
            }
            deleted.clear();
            inserted.clear();
        };
        for (TokenDiff &d : byLine) {
            if (d.operation == Op::Delete)
                deleted += d.tokens;
            else if (d.operation == Op::Insert)
                inserted += d.tokens;
            else {
                flush();
                out.push_back(std::move(d));
            }
        }
        // The last stretch has no equality after it to trigger the flush.
        flush();
        return out;
    }

    // Myers' middle-snake search in linear space, splitting the problem at
    // the snake where the forward and the reverse paths meet.
    TokenDiffs bisect(const Tokens &a, const Tokens &b)
    {
        const long n = long(a.size());
        const long m = long(b.size());
        const long maxD = (n + m + 1) / 2;
        const long vOffset = maxD;
        const long vLength = 2 * maxD;
        // v1 holds, for each diagonal k = x - y, the furthest x reached from the start; v2 does
        // the same from the end, with x and y counted backwards. vOffset shifts negative diagonals
        // into the array, and -1 marks one not reached yet.
        std::vector<long> v1(size_t(vLength), -1);
        std::vector<long> v2(size_t(vLength), -1);
        // Seeds for round 0, which looks at diagonal 0 and takes its x from the neighbour above:
        // both searches therefore begin at x = 0.
        v1[size_t(vOffset + 1)] = 0;
        v2[size_t(vOffset + 1)] = 0;
        const long delta = n - m;
        // The parity of the length difference tells which search can close the path: with an odd
        // difference the forward one finds the overlap, with an even one the reverse one. Each
        // tests only in its own case.
        const bool front = (delta % 2 != 0);
        long k1start = 0, k1end = 0, k2start = 0, k2end = 0;

        for (long d = 0; d < maxD; ++d) {
            // Checked once per round, not per step. Leaving early falls to the plain delete and
            // insert at the end.
            if (Clock::now() > m_deadline)
                break;
            for (long k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
                const long k1Offset = vOffset + k1;
                long x1;
                // Chooses the better neighbour: from the diagonal above x stays, which is an
                // insertion; from the one below x grows by one, which is a deletion. At the
                // borders -d and d only one neighbour belongs to the previous round.
                if (k1 == -d || (k1 != d && v1[size_t(k1Offset - 1)] < v1[size_t(k1Offset + 1)]))
                    x1 = v1[size_t(k1Offset + 1)];
                else
                    x1 = v1[size_t(k1Offset - 1)] + 1;
                long y1 = x1 - k1;
                // Follows equal tokens for free, since they cost no edit.
                while (x1 < n && y1 < m && a[size_t(x1)] == b[size_t(y1)]) {
                    ++x1;
                    ++y1;
                }
                v1[size_t(k1Offset)] = x1;
                if (x1 > n) {
                    // This diagonal has run past the end of `a`, so later rounds leave out the
                    // outermost ones on that side; the branch below does it for the end of `b`.
                    k1end += 2;
                } else if (y1 > m) {
                    k1start += 2;
                } else if (front) {
                    // Forward diagonal k is reverse diagonal delta - k. The range test is needed
                    // because the mirrored index can lie outside the array.
                    const long k2Offset = vOffset + delta - k1;
                    if (k2Offset >= 0 && k2Offset < vLength && v2[size_t(k2Offset)] != -1) {
                        const long x2 = n - v2[size_t(k2Offset)];
                        // x2 was counted from the end and is turned round above; once the forward
                        // path reaches or passes it, the two have met.
                        if (x1 >= x2)
                            return split(a, b, size_t(x1), size_t(y1));
                    }
                }
            }
            // The same round from the end of both texts, with mirrored token positions.
            for (long k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
                const long k2Offset = vOffset + k2;
                long x2;
                if (k2 == -d || (k2 != d && v2[size_t(k2Offset - 1)] < v2[size_t(k2Offset + 1)]))
                    x2 = v2[size_t(k2Offset + 1)];
                else
                    x2 = v2[size_t(k2Offset - 1)] + 1;
                long y2 = x2 - k2;
                while (x2 < n && y2 < m && a[size_t(n - x2 - 1)] == b[size_t(m - y2 - 1)]) {
                    ++x2;
                    ++y2;
                }
                v2[size_t(k2Offset)] = x2;
                if (x2 > n) {
                    k2end += 2;
                } else if (y2 > m) {
                    k2start += 2;
                } else if (!front) {
                    const long k1Offset = vOffset + delta - k2;
                    if (k1Offset >= 0 && k1Offset < vLength && v1[size_t(k1Offset)] != -1) {
                        const long x1 = v1[size_t(k1Offset)];
                        // The forward y isn't stored; it follows from x - k, with the offset taken
                        // out of the index.
                        const long y1 = vOffset + x1 - k1Offset;
                        if (x1 >= n - x2)
                            return split(a, b, size_t(x1), size_t(y1));
                    }
                }
            }
        }
        // Out of time (or no snake): a correct script, just not the shortest.
        return {{Op::Delete, a}, {Op::Insert, b}};
    }

    // Both halves are compared on their own and joined in order. "xay" against "az" meets at x =
    // 2, y = 2, which gives "xa" against "az" and "y" against nothing: delete x, equal a, insert
    // z, delete y. The merge in the calling diff then puts the deletion of y before the insertion
    // of z.
    TokenDiffs split(const Tokens &a, const Tokens &b, size_t x, size_t y)
    {
        TokenDiffs first = diff(a.substr(0, x), b.substr(0, y), false);
        TokenDiffs second = diff(a.substr(x), b.substr(y), false);
        first.insert(first.end(), std::make_move_iterator(second.begin()), std::make_move_iterator(second.end()));
        return first;
    }

    Clock::time_point m_deadline;
};

bool startsWith(const Tokens &text, const Tokens &prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const Tokens &text, const Tokens &suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Joins neighbouring segments of one kind, puts each stretch's deletion
// before its insertion, moves their common start and end into the
// surrounding equalities, and slides single edits to the side where they
// swallow an equality.
void cleanupMerge(TokenDiffs &diffs)
{
    // Repeats until no edit can slide. Each slide removes one equality from the list, so the loop
    // comes to an end.
    bool changed = true;
    while (changed) {
        changed = false;
        TokenDiffs out;
        Tokens deleted, inserted;
        bool inStretch = false;
        // Drops empty text and extends a preceding equality, so the rebuilt list has no empty
        // equality and no two in a row.
        auto appendEqual = [&](Tokens text) {
            if (text.empty())
                return;
            if (!out.empty() && out.back().operation == Op::Equal)
                out.back().tokens += text;
            else
                out.push_back({Op::Equal, std::move(text)});
        };
        auto flush = [&]() {
            if (!inStretch)
                return;
            inStretch = false;
            // Shared text leaves the edit on both sides: deleted "Haus" and inserted "Hand" become
            // equal "Ha", delete "us", insert "nd".
            if (!deleted.empty() && !inserted.empty()) {
                const size_t prefix = commonPrefix(deleted, inserted);
                if (prefix > 0) {
                    appendEqual(deleted.substr(0, prefix));
                    deleted.erase(0, prefix);
                    inserted.erase(0, prefix);
                }
            }
            // Held back because the edits have to be written before the equality that follows
            // them.
            Tokens tail;
            if (!deleted.empty() && !inserted.empty()) {
                const size_t suffix = commonSuffix(deleted, inserted);
                if (suffix > 0) {
                    tail = inserted.substr(inserted.size() - suffix);
                    deleted.resize(deleted.size() - suffix);
                    inserted.resize(inserted.size() - suffix);
                }
            }
            if (!deleted.empty())
                out.push_back({Op::Delete, deleted});
            if (!inserted.empty())
                out.push_back({Op::Insert, inserted});
            appendEqual(std::move(tail));
            deleted.clear();
            inserted.clear();
        };
        for (TokenDiff &d : diffs) {
            if (d.operation == Op::Equal) {
                flush();
                appendEqual(std::move(d.tokens));
            } else {
                inStretch = true;
                (d.operation == Op::Delete ? deleted : inserted) += d.tokens;
            }
        }
        flush();
        diffs = std::move(out);

        // A single edit between two equalities: "A<ins>BA</ins>C" -> "<ins>AB</ins>AC".
        for (size_t i = 1; i + 1 < diffs.size(); ++i) {
            TokenDiff &prev = diffs[i - 1];
            TokenDiff &cur = diffs[i];
            TokenDiff &next = diffs[i + 1];
            if (prev.operation != Op::Equal || next.operation != Op::Equal || cur.operation == Op::Equal)
                continue;
            // An equality that the edit ends with can be moved behind it without changing either
            // text. Its tokens go to the next equality, and the previous entry disappears.
            if (endsWith(cur.tokens, prev.tokens)) {
                cur.tokens = prev.tokens + cur.tokens.substr(0, cur.tokens.size() - prev.tokens.size());
                next.tokens = prev.tokens + next.tokens;
                diffs.erase(diffs.begin() + long(i - 1));
                changed = true;
                break;
            }
            // The mirrored case: equal "A", insert "CB", equal "C" becomes equal "AC", insert
            // "BC".
            if (startsWith(cur.tokens, next.tokens)) {
                prev.tokens += next.tokens;
                cur.tokens = cur.tokens.substr(next.tokens.size()) + next.tokens;
                diffs.erase(diffs.begin() + long(i + 1));
                changed = true;
                // The erase has shifted the indexes and may have brought edits together, so the
                // list is merged again from the start.
                break;
            }
        }
    }
}

// How well a boundary between two texts suits a person reading a change:
// 6 at an end of the text, 5 at a blank line, 4 at a line break, 3 after a
// sentence, 2 at white space, 1 at other punctuation, 0 inside a word.
int boundaryScore(const Tokens &one, const Tokens &two)
{
    if (one.empty() || two.empty())
        return 6;
    const char32_t c1 = one.back();
    const char32_t c2 = two.front();
    const bool nonWord1 = !QChar::isLetterOrNumber(c1);
    const bool nonWord2 = !QChar::isLetterOrNumber(c2);
    const bool space1 = nonWord1 && QChar::isSpace(c1);
    const bool space2 = nonWord2 && QChar::isSpace(c2);
    const bool lineBreak1 = space1 && (c1 == U'\n' || c1 == U'\r');
    const bool lineBreak2 = space2 && (c2 == U'\n' || c2 == U'\r');
    // The two line breaks may be \n\n or \n\r\n, as mixed line ends occur in one text.
    auto blankLineAtEnd = [](const Tokens &t) {
        return t.size() >= 2 && t.back() == U'\n'
            && (t[t.size() - 2] == U'\n' || (t.size() >= 3 && t[t.size() - 2] == U'\r' && t[t.size() - 3] == U'\n'));
    };
    auto blankLineAtStart = [](const Tokens &t) {
        size_t i = 0;
        // Two line breaks in a row, each with an optional \r before it.
        for (int lines = 0; lines < 2; ++lines) {
            if (i < t.size() && t[i] == U'\r')
                ++i;
            if (i >= t.size() || t[i] != U'\n')
                return false;
            ++i;
        }
        return true;
    };
    if ((lineBreak1 && blankLineAtEnd(one)) || (lineBreak2 && blankLineAtStart(two)))
        return 5;
    if (lineBreak1 || lineBreak2)
        return 4;
    // Any punctuation before white space qualifies, not just a full stop: "gut," followed by "
    // aber" scores 3 as well.
    if (nonWord1 && !space1 && space2)
        return 3;
    if (space1 || space2)
        return 2;
    if (nonWord1 || nonWord2)
        return 1;
    return 0;
}

// Slides each single edit between two equalities to the boundary a reader
// takes in best: "The c<ins>at c</ins>ame." -> "The <ins>cat </ins>came."
void cleanupSemanticLossless(TokenDiffs &diffs)
{
    // Signed and starting at 1: the first and last entries have no neighbour on one side, and the
    // erasures below can take the index down to 0 for a moment.
    long pointer = 1;
    while (pointer + 1 < long(diffs.size())) {
        if (diffs[size_t(pointer - 1)].operation == Op::Equal && diffs[size_t(pointer + 1)].operation == Op::Equal) {
            Tokens equality1 = diffs[size_t(pointer - 1)].tokens;
            Tokens edit = diffs[size_t(pointer)].tokens;
            Tokens equality2 = diffs[size_t(pointer + 1)].tokens;
            // First slides the edit as far left as it goes. In "The c", "at c", "ame." the shared
            // end is "c", so the parts become "The ", "cat " and "came.", which is the leftmost
            // place to start scoring from.
            if (const size_t offset = commonSuffix(equality1, edit)) {
                const Tokens common = edit.substr(edit.size() - offset);
                equality1.resize(equality1.size() - offset);
                edit = common + edit.substr(0, edit.size() - offset);
                equality2 = common + equality2;
            }
            Tokens bestEquality1 = equality1, bestEdit = edit, bestEquality2 = equality2;
            int bestScore = boundaryScore(equality1, edit) + boundaryScore(edit, equality2);
            // Moves right one token at a time while the edit's first token equals the one after
            // it. In the example "The " and "cat " score 2 + 2 = 4; the next two places fall
            // inside words and score 0, so the first is kept.
            while (!edit.empty() && !equality2.empty() && edit.front() == equality2.front()) {
                equality1 += edit.front();
                edit = edit.substr(1) + equality2.front();
                equality2.erase(0, 1);
                const int score = boundaryScore(equality1, edit) + boundaryScore(edit, equality2);
                // The later of two equal boundaries: an edit ends after its punctuation.
                if (score >= bestScore) {
                    bestScore = score;
                    bestEquality1 = equality1;
                    bestEdit = edit;
                    bestEquality2 = equality2;
                }
            }
            // An equality used up by the slide is removed, and the index steps back to stay on the
            // edit. Sliding only moves tokens from one equality to the other, so they can't both
            // end up empty.
            if (diffs[size_t(pointer - 1)].tokens != bestEquality1) {
                if (!bestEquality1.empty()) {
                    diffs[size_t(pointer - 1)].tokens = bestEquality1;
                } else {
                    diffs.erase(diffs.begin() + (pointer - 1));
                    --pointer;
                }
                diffs[size_t(pointer)].tokens = bestEdit;
                if (!bestEquality2.empty()) {
                    diffs[size_t(pointer + 1)].tokens = bestEquality2;
                } else {
                    diffs.erase(diffs.begin() + (pointer + 1));
                    --pointer;
                }
            }
        }
        ++pointer;
    }
}

// The length of the longest end of `a` that is also the start of `b`.
size_t commonOverlap(Tokens a, Tokens b)
{
    const size_t la = a.size();
    const size_t lb = b.size();
    if (la == 0 || lb == 0)
        return 0;
    // Only the end of `a` and the start of `b` matter, so both are cut to the shorter length.
    if (la > lb)
        a.erase(0, la - lb);
    else if (la < lb)
        b.resize(la);
    const size_t n = std::min(la, lb);
    if (a == b)
        return n;
    size_t best = 0;
    size_t length = 1;
    while (length <= n) {
        // Looks for the last `length` tokens of `a` in `b` and jumps to the shortest overlap that
        // could still fit. For "xxabc" and "abcyy", "c" is found at 2, so the length goes from 1
        // to 3; "abc" matches and is kept; the four tokens "xabc" are not found, and 3 is
        // returned.
        const size_t found = b.find(a.substr(n - length));
        if (found == Tokens::npos)
            break;
        length += found;
        if (found == 0 || a.compare(n - length, length, b, 0, length) == 0) {
            best = length;
            ++length;
        }
    }
    return best;
}

// The semantic clean-up of the diff format's reference: equalities too small
// to read on their own (as long as the edits on both sides, or shorter) are
// folded into the edits around them, the edits slide to word and line
// boundaries, and a deletion and an insertion that overlap by half give the
// overlap back as an equality.
void cleanupSemantic(TokenDiffs &diffs)
{
    bool changed = false;
    std::vector<long> equalities;
    std::optional<Tokens> lastEquality;
    // Tokens inserted and deleted before the last equality (1) and after it (2).
    size_t inserted1 = 0, deleted1 = 0, inserted2 = 0, deleted2 = 0;
    for (long pointer = 0; pointer < long(diffs.size()); ++pointer) {
        const TokenDiff &d = diffs[size_t(pointer)];
        if (d.operation == Op::Equal) {
            equalities.push_back(pointer);
            // What came after the previous equality is what comes before this one.
            inserted1 = inserted2;
            deleted1 = deleted2;
            inserted2 = deleted2 = 0;
            lastEquality = d.tokens;
            continue;
        }
        (d.operation == Op::Insert ? inserted2 : deleted2) += d.tokens.size();
        if (lastEquality && lastEquality->size() <= std::max(inserted1, deleted1)
            && lastEquality->size() <= std::max(inserted2, deleted2)) {
            const long at = equalities.back();
            // The equality becomes a deletion and an insertion of the same text. With delete m,
            // insert s, equal o, delete u, insert fa, equal s, delete e, the "o" goes first, as 1
            // is not more than 1 on both sides; then the "s" goes too, and the merge leaves delete
            // "mouse", insert "sofas".
            diffs.insert(diffs.begin() + at, {Op::Delete, *lastEquality});
            diffs[size_t(at + 1)].operation = Op::Insert;
            equalities.pop_back();
            // The equality before it has to be looked at again.
            if (!equalities.empty())
                equalities.pop_back();
            // Goes back, since the larger edit may now swallow an earlier equality that was too
            // long before. With none left, -1 lets the loop's increment restart at 0.
            pointer = equalities.empty() ? -1 : equalities.back();
            inserted1 = deleted1 = inserted2 = deleted2 = 0;
            lastEquality.reset();
            changed = true;
        }
    }
    // Folding leaves several deletions and insertions in a row; the slides below expect single
    // edits between equalities.
    if (changed)
        cleanupMerge(diffs);
    cleanupSemanticLossless(diffs);

    for (size_t pointer = 1; pointer < diffs.size(); ++pointer) {
        if (diffs[pointer - 1].operation != Op::Delete || diffs[pointer].operation != Op::Insert)
            continue;
        const Tokens deletion = diffs[pointer - 1].tokens;
        const Tokens insertion = diffs[pointer].tokens;
        // Looks for shared text in both directions: the end of the deletion at the start of the
        // insertion, and the other way round.
        const size_t overlap1 = commonOverlap(deletion, insertion);
        const size_t overlap2 = commonOverlap(insertion, deletion);
        if (overlap1 >= overlap2) {
            // Half of either edit is enough. Deleted "abcxxx" and inserted "xxxdef" overlap by 3
            // of 6, so they become delete "abc", equal "xxx", insert "def".
            if (2 * overlap1 >= deletion.size() || 2 * overlap1 >= insertion.size()) {
                diffs.insert(diffs.begin() + long(pointer), {Op::Equal, insertion.substr(0, overlap1)});
                diffs[pointer - 1].tokens = deletion.substr(0, deletion.size() - overlap1);
                diffs[pointer + 1].tokens = insertion.substr(overlap1);
                ++pointer;
            }
        } else if (2 * overlap2 >= deletion.size() || 2 * overlap2 >= insertion.size()) {
            diffs.insert(diffs.begin() + long(pointer), {Op::Equal, deletion.substr(0, overlap2)});
            // Here the shared text starts the deletion, so the insertion has to come first to keep
            // both texts right: deleted "xxxabc" and inserted "defxxx" become insert "def", equal
            // "xxx", delete "abc".
            diffs[pointer - 1] = {Op::Insert, insertion.substr(0, insertion.size() - overlap2)};
            diffs[pointer + 1] = {Op::Delete, deletion.substr(overlap2)};
            ++pointer;
        }
        // Together with the loop's increment this passes the pair just handled, so no entry is
        // paired twice.
        ++pointer;
    }
    // An edit that was nothing but overlap is empty by now.
    diffs.erase(std::remove_if(diffs.begin(), diffs.end(), [](const TokenDiff &d) { return d.tokens.empty(); }),
                diffs.end());
}

bool isWordToken(char32_t c)
{
    return QChar::isLetterOrNumber(c);
}

// Joins the edits between two equalities into one deletion and one
// insertion, without taking their common start or end out again.
void joinStretches(TokenDiffs &diffs)
{
    TokenDiffs out;
    Tokens deleted, inserted;
    auto flush = [&] {
        if (!deleted.empty())
            out.push_back({Op::Delete, std::move(deleted)});
        if (!inserted.empty())
            out.push_back({Op::Insert, std::move(inserted)});
        // A moved-from string has no guaranteed content, so it is cleared before it collects
        // again.
        deleted.clear();
        inserted.clear();
    };
    for (TokenDiff &d : diffs) {
        // Skipped before the flush, so an equality that has become empty doesn't keep the edits on
        // its two sides apart.
        if (d.tokens.empty())
            continue;
        if (d.operation == Op::Equal) {
            flush();
            if (!out.empty() && out.back().operation == Op::Equal)
                out.back().tokens += d.tokens;
            else
                out.push_back(std::move(d));
        } else {
            (d.operation == Op::Delete ? deleted : inserted) += d.tokens;
        }
    }
    flush();
    diffs = std::move(out);
}

// A changed word reads as the old word and the new one, not as the letters
// they do not share: "Schl<del>äft</del><ins>af</ins>" -> "<del>Schläft</del>
// <ins>Schlaf</ins>", and a word that grew, "S<ins>chlaf</ins>", reads
// "<del>S</del><ins>Schlaf</ins>". Edits of whole words stay as they are.
void widenEditsToWords(TokenDiffs &diffs)
{
    // Puts the deletion and insertion of each stretch side by side first, so both can be widened
    // by the same letters.
    joinStretches(diffs);
    TokenDiffs out;
    out.reserve(diffs.size() + 1);
    for (size_t i = 0; i < diffs.size();) {
        if (diffs[i].operation == Op::Equal) {
            out.push_back(std::move(diffs[i++]));
            continue;
        }
        // One stretch of edits: its deletion and insertion (either may be empty).
        Tokens deletion, insertion;
        for (; i < diffs.size() && diffs[i].operation != Op::Equal; ++i)
            (diffs[i].operation == Op::Delete ? deletion : insertion) += diffs[i].tokens;
        const auto startsWithWord = [](const Tokens &t) { return !t.empty() && isWordToken(t.front()); };
        const auto endsWithWord = [](const Tokens &t) { return !t.empty() && isWordToken(t.back()); };
        // Widens only if the boundary lies inside a word, with a word character on both sides. An
        // inserted space between two letters therefore stays a single inserted space.
        if (!out.empty() && out.back().operation == Op::Equal && endsWithWord(out.back().tokens)
            && (startsWithWord(deletion) || startsWithWord(insertion))) {
            Tokens &before = out.back().tokens;
            size_t n = 0;
            while (n < before.size() && isWordToken(before[before.size() - 1 - n]))
                ++n;
            const Tokens part = before.substr(before.size() - n);
            before.resize(before.size() - n);
            // The letters leave the equality and enter both edits, so source and target keep them.
            deletion.insert(0, part);
            insertion.insert(0, part);
        }
        // Tested after the left side was widened: for the grown word "Schlaf" the deletion is no
        // longer empty but holds "S", and can now touch a word that goes on to the right.
        if (i < diffs.size() && startsWithWord(diffs[i].tokens)
            && (endsWithWord(deletion) || endsWithWord(insertion))) {
            Tokens &after = diffs[i].tokens;
            size_t n = 0;
            while (n < after.size() && isWordToken(after[n]))
                ++n;
            deletion += after.substr(0, n);
            insertion += after.substr(0, n);
            after.erase(0, n);
        }
        out.push_back({Op::Delete, std::move(deletion)});
        out.push_back({Op::Insert, std::move(insertion)});
    }
    // Widening can use up a whole equality. Deleted a, inserted b, equal c, deleted d, inserted e
    // gives "ac" for "bc" and "d" for "e" round an empty equality; joining makes that "acd" for
    // "bce".
    joinStretches(out);
    diffs = std::move(out);
}

// The bytes that stay readable in a delta. The percent sign is not among them, as it starts an
// escape, nor is the tab, which separates the delta's parts. A plus may stay, because only the
// first character of a part tells its kind.
bool isUnreserved(uchar c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case ' ': case '@': case '-': case '.': case '_': case '~': case '!': case '$': case '&':
    case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=': case ':':
    case '/': case '?': case '#':
        return true;
    default:
        return false;
    }
}

// Such a text has no UTF-8 form and would come back changed, so callers refuse it instead of
// encoding it.
bool hasLoneSurrogate(const QString &text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
                ++i;
                continue;
            }
            return true;
        }
        if (QChar::isLowSurrogate(c))
            return true;
    }
    return false;
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

std::optional<qsizetype> parseCount(QStringView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    qsizetype value = 0;
    for (QChar c : digits) {
        // Only ASCII digits pass, so a sign, a space or digits of other scripts make the count
        // invalid.
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
        // Checked after each digit, so that a long run of digits is refused while the value still
        // fits in 64 bits.
        if (value > (qsizetype(1) << 40))
            return std::nullopt;
    }
    return value;
}

QString htmlEscaped(const QString &text)
{
    QString out = text;
    // The ampersand goes first, or the entities made by the next lines would be escaped again; the
    // line break goes last, as its own markup has to survive. "a<b" and a line break become
    // "a&lt;b&para;<br>".
    out.replace(u'&', QStringLiteral("&amp;"));
    out.replace(u'<', QStringLiteral("&lt;"));
    out.replace(u'>', QStringLiteral("&gt;"));
    out.replace(u'\n', QStringLiteral("&para;<br>"));
    return out;
}

} // namespace

DiffList TextDiff::Diff(const QString &oldText, const QString &newText, std::chrono::milliseconds timeLimit)
{
    // The common start and end are cut off on the UTF-16 text first, so a
    // small edit in a long protocol costs next to nothing; the cut backs off
    // where it would part a surrogate pair.
    const qsizetype shorter = std::min(oldText.size(), newText.size());
    qsizetype prefix = 0;
    while (prefix < shorter && oldText.at(prefix) == newText.at(prefix))
        ++prefix;
    // D83D DE00 and D83D DE01 share their first unit; counting it as common would leave two lone
    // halves to compare.
    if (prefix > 0 && oldText.at(prefix - 1).isHighSurrogate())
        --prefix;
    qsizetype suffix = 0;
    // Limited to what the prefix has left over, so the two cuts can't overlap in the shorter text.
    while (suffix < shorter - prefix
           && oldText.at(oldText.size() - 1 - suffix) == newText.at(newText.size() - 1 - suffix))
        ++suffix;
    if (suffix > 0 && oldText.at(oldText.size() - suffix).isLowSurrogate())
        --suffix;

    // The clock starts here, after the linear cuts, and the limit covers the search only.
    Differ differ(Clock::now() + timeLimit);
    const TokenDiffs tokenDiffs =
        differ.diff(toTokens(oldText.mid(prefix, oldText.size() - prefix - suffix)),
                    toTokens(newText.mid(prefix, newText.size() - prefix - suffix)), true);

    DiffList out;
    out.reserve(qsizetype(tokenDiffs.size()) + 2);
    // Joins touching segments of one kind, so the cut-off start and end grow together with
    // equalities the search returned next to them.
    auto append = [&out](Op operation, const QString &text) {
        if (text.isEmpty())
            return;
        if (!out.isEmpty() && out.last().operation == operation)
            out.last().text += text;
        else
            out.append({operation, text});
    };
    append(Op::Equal, oldText.left(prefix));
    for (const TokenDiff &d : tokenDiffs)
        append(d.operation, fromTokens(d.tokens));
    append(Op::Equal, oldText.right(suffix));
    return out;
}

QString TextDiff::EncodeInsert(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size());
    // Works on UTF-8 bytes, not characters: "ä" becomes %C3%A4 and "50%" becomes 50%25.
    for (char ch : utf8) {
        const uchar c = uchar(ch);
        if (isUnreserved(c)) {
            out.append(QChar(c));
        } else {
            out.append(u'%');
            out.append(QChar(hex[c >> 4]));
            out.append(QChar(hex[c & 0xF]));
        }
    }
    return out;
}

std::optional<QString> TextDiff::DecodeInsert(const QString &encoded)
{
    QByteArray bytes;
    bytes.reserve(encoded.size());
    const qsizetype n = encoded.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = encoded.at(i);
        if (c == u'%') {
            // Two digits have to follow, so a percent sign among the last two characters is an
            // error.
            if (i + 2 >= n)
                return std::nullopt;
            const int hi = hexValue(encoded.at(i + 1));
            const int lo = hexValue(encoded.at(i + 2));
            if (hi < 0 || lo < 0)
                return std::nullopt;
            bytes.append(char(hi * 16 + lo));
            i += 2;
        } else if (c.unicode() < 0x80) {
            bytes.append(char(c.unicode()));
        } else {
            // Characters outside ASCII are never written unencoded, but they
            // are unambiguous, so a delta holding them is still read.
            qsizetype len = 1;
            if (c.isHighSurrogate() && i + 1 < n && encoded.at(i + 1).isLowSurrogate())
                len = 2;
            const QString chunk = encoded.mid(i, len);
            // The chunk is a whole pair or one unit, so this refuses exactly the halves without a
            // partner.
            if (hasLoneSurrogate(chunk))
                return std::nullopt;
            bytes.append(chunk.toUtf8());
            i += len - 1;
        }
    }
    // Exactly what was encoded: a text that starts with U+FEFF keeps it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The decoder converts when its result is assigned to the QString, so hasError tells something
    // only after this line. Escapes that are no valid UTF-8, such as %FF, end in none.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> TextDiff::ToDelta(const DiffList &diffs)
{
    QStringList parts;
    parts.reserve(diffs.size());
    for (const DiffSegment &d : diffs) {
        switch (d.operation) {
        case Op::Insert:
            // Only inserted text is written out. Deleted and equal text appear as counts, where a
            // lone surrogate does no harm.
            if (hasLoneSurrogate(d.text))
                return std::nullopt;
            parts.append(u'+' + EncodeInsert(d.text));
            break;
        case Op::Delete:
            parts.append(u'-' + QString::number(d.text.size()));
            break;
        case Op::Equal:
            parts.append(u'=' + QString::number(d.text.size()));
            break;
        }
    }
    // "abc" changed to "abd" gives "=2", "-1" and "+d", joined by tabs. The counts are UTF-16
    // units, as FromDelta cuts the source by them.
    return parts.join(u'\t');
}

std::optional<DiffList> TextDiff::FromDelta(const QString &sourceText, const QString &delta)
{
    // `pointer` is the place in the source up to which the delta has been read; deletions and
    // equalities advance it, insertions don't.
    DiffList out;
    qsizetype pointer = 0;
    for (QStringView token : QStringView(delta).split(u'\t')) {
        // Empty tokens (a trailing tab) carry no operation.
        if (token.isEmpty())
            continue;
        const QStringView param = token.mid(1);
        const QChar kind = token.front();
        if (kind == u'+') {
            std::optional<QString> text = DecodeInsert(param.toString());
            if (!text)
                return std::nullopt;
            out.append({Op::Insert, *text});
        } else if (kind == u'-' || kind == u'=') {
            const std::optional<qsizetype> count = parseCount(param);
            // Compared with what is left of the source, not by adding to `pointer`, so a huge
            // count can't overflow.
            if (!count || *count > sourceText.size() - pointer)
                return std::nullopt;
            out.append({kind == u'=' ? Op::Equal : Op::Delete, sourceText.mid(pointer, *count)});
            pointer += *count;
        } else {
            return std::nullopt;
        }
    }
    // A delta has to use up its source exactly; a shorter or longer text means that it was made
    // for another one. An empty delta therefore fits only an empty source.
    if (pointer != sourceText.size())
        return std::nullopt;
    return out;
}

std::optional<QString> TextDiff::Delta(const QString &oldText, const QString &newText)
{
    return ToDelta(Diff(oldText, newText));
}

std::optional<QString> TextDiff::Apply(const QString &sourceText, const QString &delta)
{
    // Fails as a whole: one bad part gives no text at all, never the part that could be read.
    const std::optional<DiffList> diffs = FromDelta(sourceText, delta);
    if (!diffs)
        return std::nullopt;
    return TargetText(*diffs);
}

QString TextDiff::SourceText(const DiffList &diffs)
{
    QString out;
    // Leaves out the insertions, which the source never had; the counterpart below leaves out the
    // deletions.
    for (const DiffSegment &d : diffs)
        if (d.operation != Op::Insert)
            out += d.text;
    return out;
}

QString TextDiff::TargetText(const DiffList &diffs)
{
    QString out;
    for (const DiffSegment &d : diffs)
        if (d.operation != Op::Delete)
            out += d.text;
    return out;
}

DiffList TextDiff::CleanupSemantic(const DiffList &diffs)
{
    // On code points, so no edit ever parts a surrogate pair.
    TokenDiffs tokens;
    tokens.reserve(size_t(diffs.size()));
    for (const DiffSegment &d : diffs)
        if (!d.text.isEmpty())
            tokens.push_back({d.operation, toTokens(d.text)});
    // The order matters: merging gives the single, non-empty segments that the semantic step
    // expects, and widening to words comes last, because a later merge would take the shared
    // letters out of the words again.
    cleanupMerge(tokens);
    cleanupSemantic(tokens);
    widenEditsToWords(tokens);
    DiffList out;
    out.reserve(qsizetype(tokens.size()));
    for (const TokenDiff &d : tokens)
        out.append({d.operation, fromTokens(d.tokens)});
    return out;
}

QString TextDiff::PrettyHtml(const DiffList &diffs)
{
    QString html;
    for (const DiffSegment &d : diffs) {
        // Escaped before the tags are put round it, so markup in the text is shown and not
        // interpreted.
        const QString text = htmlEscaped(d.text);
        switch (d.operation) {
        case Op::Insert:
            html += QStringLiteral("<ins style=\"background:#e6ffe6;\">") + text + QStringLiteral("</ins>");
            break;
        case Op::Delete:
            html += QStringLiteral("<del style=\"background:#ffe6e6;\">") + text + QStringLiteral("</del>");
            break;
        case Op::Equal:
            html += QStringLiteral("<span>") + text + QStringLiteral("</span>");
            break;
        }
    }
    return html;
}

QList<TextDiff::Version> TextDiff::RebuildVersions(const QStringList &deltas)
{
    QList<Version> versions;
    // The chain starts from an empty text, so the first delta that fits consists of insertions.
    QString text;
    for (int i = 0; i < deltas.size(); ++i) {
        std::optional<DiffList> diffs = FromDelta(text, deltas.at(i));
        // A delta that can't be read is left out and the next one is tried on the last good text.
        // Each version keeps its index in `deltas`, so the indexes may have gaps.
        if (!diffs)
            continue;
        text = TargetText(*diffs);
        // The text was built from the segments before they are moved away here.
        versions.append({i, std::move(*diffs), text});
    }
    return versions;
}

QString TextDiff::ReplayedText(const QStringList &deltas)
{
    QString text;
    // Skips unreadable deltas just as RebuildVersions does, so the result is the text of its last
    // version, or empty if there is none.
    for (const QString &delta : deltas)
        if (std::optional<QString> next = Apply(text, delta))
            text = std::move(*next);
    return text;
}
