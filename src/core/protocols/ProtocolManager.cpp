/*
 * Resolves element ids to styles and uses those styles to lay items out as text.
 * CreateAttributedContent walks the items once in list order and holds headings back until a box
 * below them has content. GetTextWithChildren instead follows the child ids of each style
 * recursively. Both rely on GetStyle, so the first template that knows an id decides the headers
 * and children.
 */
#include "protocols/ProtocolManager.h"

#include "protocols/ProtocolElementStyle.h"
#include "protocols/ProtocolItemText.h"
#include "protocols/Rtf.h"
#include "protocols/SessionTemplateLibrary.h"
#include "protocols/Template.h"

#include <QFont>
#include <QFontDatabase>
#include <QSet>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// The fragment keeps its own copy of the content, so the local document may go out of scope.
QTextDocumentFragment headingFragment(const QString &header)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setBold(true);
    QTextCharFormat format;
    format.setFont(font);
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertText(header + u'\n', format);
    return QTextDocumentFragment(&document);
}

// Returns none when neither the item nor its children have text, so a header never stands alone.
// Header "A" with text "x" and a child "B" with "y" give "A:\t x\nB:\t y\n".
std::optional<QString> textWithChildren(const SessionTemplateLibrary *library, const ProtocolItemText &item,
                                        const QList<ProtocolItemText> &items, QSet<const ProtocolItemText *> &path)
{
    // Items are recognised by address, so the list must not change during the recursion.
    path.insert(&item);
    std::optional<QString> result;
    if (const std::optional<QString> text = ProtocolItemRules::GetText(item))
        result = *text + u'\n';
    if (item.xmlElementId) {
        if (const auto style = ProtocolManager::GetStyle(library, item.xmlElementId)) {
            for (const QString &childId : style->items()) {
                const ProtocolItemText *child = nullptr;
                for (const ProtocolItemText &candidate : items)
                    if (candidate.xmlElementId == childId) {
                        // With duplicate element ids, the first item in the list is the child.
                        child = &candidate;
                        break;
                    }
                if (!child || path.contains(child))
                    continue;
                if (const std::optional<QString> childText = textWithChildren(library, *child, items, path))
                    result = result.value_or(QString()) + *childText;
            }
        }
    }
    // Leaving the path lets the same item appear again under another parent; only circles are cut.
    path.remove(&item);
    if (!result || !item.header)
        return result;
    return *item.header + QStringLiteral(":\t ") + *result;
}

} // namespace

std::shared_ptr<ProtocolElementStyle> ProtocolManager::GetStyle(const SessionTemplateLibrary *library,
                                                               const std::optional<QString> &xmlElementId)
{
    if (!xmlElementId || !library)
        return nullptr;
    // The order matters: an id found in a session template hides the same id in the anamnesis
    // template.
    for (const std::shared_ptr<Template> &t : library->sessionTemplates)
        if (auto style = t->FindStyle(*xmlElementId))
            return style;
    if (library->anamneseTemplate)
        return library->anamneseTemplate->FindStyle(*xmlElementId);
    return nullptr;
}

QList<QTextDocumentFragment> ProtocolManager::CreateAttributedContent(const SessionTemplateLibrary *library,
                                                                      const QList<ProtocolItemText> &items)
{
    QList<QTextDocumentFragment> result;
    // Headings seen but not yet written, together with the element ids of the boxes that would
    // release them.
    QList<QTextDocumentFragment> pendingHeadings;
    QStringList pendingIds;

    for (const ProtocolItemText &item : items) {
        const std::shared_ptr<ProtocolElementStyle> style = GetStyle(library, item.xmlElementId);
        if (item.storedStyleType == QStringLiteral("Filter"))
            continue;
        if (style && style->header()
            && (style->type() == QStringLiteral("Text") || style->type() == QStringLiteral("Collapse"))) {
            // A heading whose boxes all stayed empty is dropped when the next one starts.
            if (!pendingIds.contains(style->id().value_or(QString()))) {
                // Reached only when the new heading is not itself listed under a pending one. A
                // listed subheading is added instead, so outer and inner headings come out
                // together.
                pendingHeadings.clear();
                pendingIds.clear();
            }
            pendingHeadings.append(headingFragment(*style->header()));
            pendingIds += style->items();
        }
        if (ProtocolItemRules::IsEmpty(item, style.get()))
            continue;
        // Clearing both lists after the release keeps later boxes of the same group from repeating
        // the heading.
        if (!pendingIds.isEmpty() && item.xmlElementId && pendingIds.contains(*item.xmlElementId)) {
            result += pendingHeadings;
            pendingHeadings.clear();
            pendingIds.clear();
        }
        if (style) {
            if (style->header()) {
                QString header = *style->header();
                // "Schlaf" becomes "Schlaf:", while "Schlaf:" stays as it is.
                if (!header.endsWith(u':'))
                    header += u':';
                result.append(QTextDocumentFragment::fromPlainText(header));
            }
            if (style->type() == QStringLiteral("CheckBox")) {
                result.append(QTextDocumentFragment::fromPlainText(
                    ProtocolItemRules::BoolFromContent(item.content) ? QStringLiteral("ja") : QStringLiteral("nein")));
                // The answer replaces the raw content, which would otherwise follow as a line of
                // its own.
                continue;
            }
        }
        // The same preference as GetText, but as a fragment, so the formatting survives.
        if (item.attributedContent)
            result.append(QTextDocumentFragment(item.attributedContent));
        else if (item.content)
            result.append(QTextDocumentFragment::fromPlainText(*item.content));
    }
    return result;
}

std::optional<QString> ProtocolManager::GetTextWithChildren(const SessionTemplateLibrary *library,
                                                            const ProtocolItemText &item,
                                                            const QList<ProtocolItemText> &items)
{
    QSet<const ProtocolItemText *> path;
    return textWithChildren(library, item, items, path);
}
