#include "exports/ExportProtocolRtf.h"

#include "model/ProtocolItem.h"
#include "protocols/ProtocolElementStyle.h"
#include "protocols/ProtocolItemText.h"

#include <QFont>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

RichText ExportProtocolRtf::CreateAttributedProtocol(const QList<ProtocolItem *> &items)
{
    if (items.isEmpty())
        return RichText();
    QTextDocument result;
    QTextCursor out(&result);
    QTextDocument pending;
    QTextCursor pendingCursor(&pending);
    QStringList pendingIds;
    QTextCharFormat plain;
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);

    auto clearPending = [&] {
        pending.clear();
        pendingCursor = QTextCursor(&pending);
        pendingIds.clear();
    };

    for (const ProtocolItem *item : items) {
        QTextDocument richDocument;
        const ProtocolItemText view = item->textView(richDocument);
        const std::optional<QString> id = view.xmlElementId;
        const std::shared_ptr<ProtocolElementStyle> style = id ? ProtocolItem::GetStyle(id) : nullptr;
        // Items keep their own style only when it was stored with them; the
        // template's style stands for it otherwise.
        const std::optional<QString> ownType = view.storedStyleType ? view.storedStyleType
                                                                    : (style ? style->type() : std::nullopt);
        if (ownType == QStringLiteral("Filter"))
            continue;
        if (view.header && style
            && (style->type() == QStringLiteral("Text") || style->type() == QStringLiteral("Collapse"))) {
            if (!pendingIds.contains(style->id().value_or(QString())))
                clearPending();
            pendingCursor.insertText(*view.header + u'\n', bold);
            pendingIds += style->items();
        }
        if (item->IsEmpty())
            continue;
        if (!pendingIds.isEmpty() && id && pendingIds.contains(*id)) {
            out.insertFragment(QTextDocumentFragment(&pending));
            clearPending();
        }
        if (view.header)
            out.insertText(*view.header + u':', plain);
        if (style && style->type() == QStringLiteral("CheckBox")) {
            out.insertText((item->bool_() ? QStringLiteral("ja") : QStringLiteral("nein")) + u'\n', plain);
        } else if (view.attributedContent) {
            out.insertFragment(QTextDocumentFragment(view.attributedContent));
            out.insertText(QStringLiteral("\n"), plain);
        } else if (view.content) {
            out.insertText(*view.content + u'\n', plain);
        }
    }
    return RichText::fromDocument(result);
}
