#include "protocols/ProtocolItemText.h"

#include "protocols/ProtocolElementStyle.h"
#include "protocols/RichText.h"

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
        return RichText::PlainText(*item.attributedContent);
    return std::nullopt;
}

std::optional<QString> GetText(const ProtocolItemText &item)
{
    if (item.attributedContent)
        return RichText::PlainText(*item.attributedContent);
    return item.content;
}

bool IsEmpty(const ProtocolItemText &item, const ProtocolElementStyle *currentStyle)
{
    if (item.attributedContent && item.xmlElementId && currentStyle) {
        const std::optional<QString> defaultText = currentStyle->attributedContentPlainText();
        if (defaultText && RichText::PlainText(*item.attributedContent) == *defaultText)
            return true;
    }
    if (!item.content && !item.attributedContent)
        return true;
    return item.content == QStringLiteral("False");
}

}
