#pragma once
// Finds the element style of a protocol item among the loaded templates and
// turns protocol items into lines of text for documents and exports.

#include <QList>
#include <QString>
#include <QTextDocumentFragment>

#include <memory>
#include <optional>

class ProtocolElementStyle;
struct ProtocolItemText;
struct SessionTemplateLibrary;

class ProtocolManager
{
public:
    // The first style with this id: session templates in order, then the
    // anamnesis template. A null library (nobody logged in) finds nothing.
    static std::shared_ptr<ProtocolElementStyle> GetStyle(const SessionTemplateLibrary *library,
                                                          const std::optional<QString> &xmlElementId);

    // One entry per output line, in order: headings (bold, ending in a line
    // feed) only above the first box under them that holds something, then
    // each box's header and content; check boxes as "ja" or "nein".
    static QList<QTextDocumentFragment> CreateAttributedContent(const SessionTemplateLibrary *library,
                                                                const QList<ProtocolItemText> &items);

    // The item's text followed by those of the items its style lists as
    // children, found in `items`; with the item's header in front. An item
    // is not entered twice on one path, so a style that lists itself (or a
    // circle of styles) cannot loop.
    static std::optional<QString> GetTextWithChildren(const SessionTemplateLibrary *library,
                                                      const ProtocolItemText &item,
                                                      const QList<ProtocolItemText> &items);
};
