/*
 * The rules that read and track one protocol item's text. One order of preference serves the
 * change history and the other serves documents, so callers must pick the matching reader. For
 * recording, NextChange passes the current text through HistoryText, compares it with the caller's
 * baseline and moves that baseline on.
 */
#include "protocols/ProtocolItemText.h"

#include "protocols/ProtocolElementStyle.h"
#include "protocols/Rtf.h"
#include "protocols/TextDiff.h"

#include <QTextDocument>

namespace ProtocolItemRules {

bool BoolFromContent(const std::optional<QString> &content)
{
    return content && (*content == QStringLiteral("True") || *content == QStringLiteral("true"));
}

std::optional<QString> CurrentText(const ProtocolItemText &item)
{
    if (item.content)
        return item.content;
    if (item.attributedContent)
        return Rtf::PlainText(*item.attributedContent);
    return std::nullopt;
}

std::optional<QString> GetText(const ProtocolItemText &item)
{
    if (item.attributedContent)
        return Rtf::PlainText(*item.attributedContent);
    return item.content;
}

bool IsEmpty(const ProtocolItemText &item, const ProtocolElementStyle *currentStyle)
{
    if (item.attributedContent && item.xmlElementId && currentStyle) {
        // Compared as plain text, so a change of formatting alone still counts as the default.
        const std::optional<QString> defaultText = currentStyle->attributedContentPlainText();
        if (defaultText && Rtf::PlainText(*item.attributedContent) == *defaultText)
            return true;
    }
    if (!item.content && !item.attributedContent)
        return true;
    // Case matters: "false", which ContentFromBool writes, counts as filled in.
    return item.content == QStringLiteral("False");
}

QString HistoryText(const QString &text)
{
    QString out = text;
    const qsizetype n = out.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = out.at(i);
        // A valid pair is stepped over whole; a lone half becomes "?", so the length stays the
        // same.
        if (c.isHighSurrogate() && i + 1 < n && out.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            out[i] = u'?';
    }
    return out;
}

std::optional<QString> NextChange(std::optional<QString> &baseline, const std::optional<QString> &currentText,
                                  const std::optional<QString> &historyText)
{
    if (!currentText)
        return std::nullopt;
    const QString current = HistoryText(*currentText);
    if (!baseline)
        baseline = historyText.value_or(QString());
    if (*baseline == current)
        return std::nullopt;
    std::optional<QString> delta = TextDiff::Delta(*baseline, current);
    // Must follow the delta, which needs the old baseline.
    baseline = current;
    return delta;
}

InitialContent InitialContentFor(const ProtocolElementStyle &style)
{
    InitialContent initial;
    initial.attributedContent = style.attributedContentString();
    // Keeps both fields in step, so CurrentText and GetText agree on a new item.
    if (initial.attributedContent)
        initial.content = Rtf::PlainText(*initial.attributedContent);
    else if (style.content())
        initial.content = style.content();
    return initial;
}

}
