#pragma once
// What the text rules read of one stored protocol item. The item record fills
// it; the rules themselves need no store.

#include <QString>

#include <memory>
#include <optional>

class ProtocolElementStyle;
class QTextDocument;

struct ProtocolItemText
{
    std::optional<QString> xmlElementId;
    std::optional<QString> header;
    std::optional<QString> content;
    // The item's rich text, or null.
    const QTextDocument *attributedContent = nullptr;
    // Type of the style stored with the item itself, when it has one.
    std::optional<QString> storedStyleType;
};

namespace ProtocolItemRules {

// "True" or "true" reads as ticked; anything else, and no content, as not.
bool BoolFromContent(const std::optional<QString> &content);
inline QString ContentFromBool(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// The text the change history measures: content first, then the rich text.
std::optional<QString> CurrentText(const ProtocolItemText &item);
// The text documents read: the rich text first, then content.
std::optional<QString> GetText(const ProtocolItemText &item);
// Still the template default, nothing at all, or "False". currentStyle is the
// item's element style, or null.
bool IsEmpty(const ProtocolItemText &item, const ProtocolElementStyle *currentStyle);

// The text the history can hold. A lone surrogate has no UTF-8 form, so no
// delta could insert it; it becomes "?", as the stored text itself does when
// it is written as UTF-8. One code unit for one: the counts of every later
// change still fit the text the history rebuilds.
QString HistoryText(const QString &text);

// The change to record for one item at one autosave tick, or none. baseline
// is the item's in-memory text of the last tick and is moved to the current
// text. When it is absent (the item was just loaded or made), the item is
// measured from historyText, what its recorded changes replay to (none for
// an item without history, which then records its whole text): a text that
// was stored without being recorded, because the program ended before the
// tick, gets its record now, so later changes always fit the history.
std::optional<QString> NextChange(std::optional<QString> &baseline, const std::optional<QString> &currentText,
                                  const std::optional<QString> &historyText);

// What a new item takes from its element style. With default rich text the
// content is that text's plain string, never the style's plain default: the
// history measures content, and a stale content would hide every edit.
struct InitialContent
{
    std::unique_ptr<QTextDocument> attributedContent;
    std::optional<QString> content;
};
InitialContent InitialContentFor(const ProtocolElementStyle &style);

}
