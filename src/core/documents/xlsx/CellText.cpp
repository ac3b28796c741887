/*
 * Converts cell texts to and from their stored form and cuts them to the cell limit.
 * decodeCellText undoes what encodeCellText wrote, which works only because a literal "_x" is
 * escaped as well.
 */
#include "documents/xlsx/CellText.h"

namespace xlsx {

namespace {

bool isHex(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

void appendEscape(QString &out, char16_t unit)
{
    out += QStringLiteral("_x") + QStringLiteral("%1").arg(uint(unit), 4, 16, QLatin1Char('0')).toUpper()
        + QLatin1Char('_');
}

}

QString encodeCellText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        // Only the underscore is replaced; the "x" follows in the next round. "_x0041_" is stored
        // as "_x005F_x0041_" and so does not come back as "A".
        if (u == u'_' && i + 1 < text.size() && text.at(i + 1) == u'x') {
            out += QStringLiteral("_x005F_");
            continue;
        }
        // A carriage return counts as forbidden and is stored as "_x000D_", since an XML reader
        // would turn a bare one into a line feed.
        const bool allowedControl = u == u'\t' || u == u'\n';
        bool forbidden = (u < 0x20 && !allowedControl) || u == 0xFFFE || u == 0xFFFF;
        // A complete surrogate pair is copied as a unit; a lone half is not a valid character and
        // gets escaped.
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
                out += text.at(i);
                out += text.at(++i);
                continue;
            }
            forbidden = true;
        } else if (QChar::isLowSurrogate(u)) {
            forbidden = true;
        }
        if (forbidden)
            appendEscape(out, u);
        else
            out += text.at(i);
    }
    return out;
}

QString decodeCellText(const QString &stored)
{
    if (!stored.contains(QStringLiteral("_x")))
        return stored;
    QString out;
    out.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (stored.at(i) == u'_' && i + 6 < stored.size() && stored.at(i + 1) == u'x' && isHex(stored.at(i + 2))
            && isHex(stored.at(i + 3)) && isHex(stored.at(i + 4)) && isHex(stored.at(i + 5))
            && stored.at(i + 6) == u'_') {
            // The decoded character is not looked at again, so the "x0041_" after a decoded
            // underscore stays text.
            out += QChar(char16_t(stored.mid(i + 2, 4).toUInt(nullptr, 16)));
            i += 6;
            continue;
        }
        out += stored.at(i);
    }
    return out;
}

QString truncateCellText(const QString &text)
{
    if (text.size() <= maxCellTextLength)
        return text;
    qsizetype cut = maxCellTextLength;
    // The last kept unit would lose its second half, so the text ends one unit earlier, at 32,766.
    if (QChar::isHighSurrogate(text.at(cut - 1).unicode()))
        --cut;
    return text.left(cut);
}

}
