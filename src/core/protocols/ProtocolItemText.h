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

// The change to record for one item at one autosave tick, or none. baseline
// is the item's in-memory text of the last tick (absent after loading) and is
// moved to currentText. An item without history first records its whole text
// from the empty text; one with history starts measuring from what it holds.
// A change that cannot be written as a delta moves the baseline all the same.
std::optional<QString> NextChange(std::optional<QString> &baseline, const std::optional<QString> &currentText,
                                  bool hasHistory);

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
