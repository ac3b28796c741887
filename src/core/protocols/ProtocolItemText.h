#pragma once
// What the text rules read of one stored protocol item. The item record fills
// it; the rules themselves need no store.

#include <QString>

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

}
