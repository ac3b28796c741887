/*
 * Pairs the element styles of a template group with the owner's protocol items by element id and
 * keeps the result as a list of boxes. A build makes a box for each style that has a type, then
 * one for each item with text whose id no style carries. Later calls change only the flag or the
 * item of those same boxes, and reloadData tells the view to read shownItems() again. The filter
 * lists hold no boxes: they turn a chosen entry into a child id and pass it to a callback that
 * creates or deletes the item.
 */
#include "protocols/SessionBoxesModel.h"

#include "model/ProtocolChangeTracker.h"
#include "model/ProtocolItem.h"
#include "protocols/ProtocolElementStyle.h"
#include "shell/GeneralHelpers.h"
#include "store/Context.h"

#include <QSet>
#include <QUuid>

namespace {

// Compared with a style's type as exact text; multilineType also becomes part of the box name that
// the deleted boxes get.
const QString filterType = QStringLiteral("Filter");
const QString collapseType = QStringLiteral("Collapse");
const QString multilineType = QStringLiteral("MultilineTextBox");

QString idOf(const ProtocolElementStyle &style)
{
    return style.id().value_or(QString());
}

// Rich text is asked for only when the plain content is empty, and counts only if it exists and is
// not empty itself. An item that fails both gets no deleted box.
bool holdsText(const ProtocolItem &item)
{
    if (!item.content().isEmpty())
        return true;
    const auto rich = item.attributedContent();
    return rich && !rich->isEmpty();
}

// The ids that the styles of one kind list as their children.
QSet<QString> childrenOf(const SessionBoxesModel::Styles &styles, const QString &type)
{
    QSet<QString> ids;
    for (const auto &style : styles)
        if (style->type() == type)
            for (const QString &child : style->items())
                ids.insert(child);
    return ids;
}

// An item without element id gets a random one, because idOf() would otherwise give the empty text
// that all boxes without id share, and hide() or SetItemVisible() could not address this box
// alone.
std::shared_ptr<ProtocolElementStyle> deletedBoxStyle(const ProtocolItem &item)
{
    const QString id = item.xmlElementId().isNull() ? GetRandomString(10) : item.xmlElementId();
    auto style = std::make_shared<ProtocolElementStyle>(QStringLiteral("ProtocolElementStyle"),
                                                        QStringLiteral("(Gelöschte Box)"), id, multilineType);
    style->setWidthPercentage(SessionBoxesModel::deletedBoxWidth);
    style->setHeight(ProtocolElementStyle::DefaultHeightFor(multilineType));
    return style;
}

}

SessionProtocolItemTemplate::SessionProtocolItemTemplate(std::shared_ptr<ProtocolElementStyle> xmlProtocol,
                                                         QString name, ProtocolItem *protocolItem, double width)
    : name(std::move(name)), width(width), protocolItem(protocolItem), xmlProtocol(std::move(xmlProtocol))
{
}

void SessionBoxesModel::Setup(const QList<ProtocolItem *> &protocols, const Styles &protocolsStyle,
                              AddProtocol addProtocolToDelegate)
{
    m_protocols = protocols;
    m_styles = protocolsStyle;
    m_addProtocolToDelegate = std::move(addProtocolToDelegate);
    m_id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    BuildItems();
}

// The list takes an item only once, but the owner's hook runs each time, so the hook has to cope
// with an item it already has.
void SessionBoxesModel::adopt(ProtocolItem *item)
{
    if (!m_protocols.contains(item))
        m_protocols.append(item);
    if (m_addProtocolToDelegate)
        m_addProtocolToDelegate(item);
}

void SessionBoxesModel::BuildItems()
{
    // Destroys the old boxes, so pointers taken from shownItems() earlier are dead from here on.
    m_items.clear();
    const QSet<QString> filterChildren = childrenOf(m_styles, filterType);
    const QSet<QString> collapseChildren = childrenOf(m_styles, collapseType);

    QSet<QString> styleIds;
    for (const auto &style : std::as_const(m_styles)) {
        // Noted before the type check: a style without type gets no box, yet its item still counts
        // as part of the template and is not shown as deleted.
        styleIds.insert(idOf(*style));
        if (!style->type())
            continue;
        // Stays null for a style without id and for a filter child that has no item yet. The box
        // is kept all the same, so that SetItemVisible() can find it later and give it an item.
        ProtocolItem *item = nullptr;
        if (style->id()) {
            const QString id = *style->id();
            if (filterChildren.contains(id)) {
                // Optional boxes only show when their filter added them.
                for (ProtocolItem *p : std::as_const(m_protocols))
                    if (p->xmlElementId() == id) {
                        item = p;
                        break;
                    }
            } else {
                item = ProtocolItem::create(m_protocols, *style);
                adopt(item);
            }
        }
        auto box = std::make_unique<SessionProtocolItemTemplate>(style, QStringLiteral("SessionBoxes") + *style->type(),
                                                                  item, style->widthPercentage().value_or(1.0));
        // Children of a collapse heading start hidden at every build, so a rebuild closes headings
        // that were open.
        box->hidden = style->id() && collapseChildren.contains(*style->id());
        m_items.push_back(std::move(box));
    }

    // Text whose box left the template is still shown, so nothing written
    // disappears from sight.
    for (ProtocolItem *item : std::as_const(m_protocols)) {
        if (styleIds.contains(item->xmlElementId().isNull() ? QString() : item->xmlElementId()) || !holdsText(*item))
            continue;
        m_items.push_back(std::make_unique<SessionProtocolItemTemplate>(
            deletedBoxStyle(*item), QStringLiteral("SessionBoxes") + multilineType, item, deletedBoxWidth));
    }

    if (reloadData)
        reloadData();
}

QList<SessionProtocolItemTemplate *> SessionBoxesModel::shownItems() const
{
    QList<SessionProtocolItemTemplate *> shown;
    for (const auto &box : m_items)
        if (box->protocolItem && !box->hidden)
            shown.append(box.get());
    return shown;
}

// Hides the boxes of the id and everything below them. The path holds just the ids from the first
// call down to this one: if A lists B and B lists A, the second call for A returns at once, while
// an id listed under two separate headings is still reached through both.
void SessionBoxesModel::hide(const QString &id, QStringList &path)
{
    // A heading that lists itself, directly or further down, is hidden once.
    if (path.contains(id))
        return;
    path.append(id);
    for (const auto &box : m_items) {
        if (idOf(*box->xmlProtocol) != id)
            continue;
        box->hidden = true;
        const auto type = box->xmlProtocol->type();
        if (type == collapseType || type == filterType)
            for (const QString &child : box->xmlProtocol->items())
                hide(child, path);
    }
    path.removeLast();
}

// Hiding goes down through nested headings, showing does not: when an inner heading comes back
// into view, its own children stay hidden until they are shown themselves.
void SessionBoxesModel::SetItemVisible(const QString &id, bool visible, bool createOrDelete)
{
    if (!createOrDelete && !visible) {
        QStringList path;
        hide(id, path);
    }
    for (const auto &box : m_items) {
        if (idOf(*box->xmlProtocol) != id)
            continue;
        if (!createOrDelete) {
            if (visible)
                box->hidden = false;
        } else if (visible) {
            // A box that already has its item keeps it, so asking twice does not replace what was
            // written.
            if (!box->protocolItem) {
                box->protocolItem = ProtocolItem::create(m_protocols, *box->xmlProtocol);
                adopt(box->protocolItem);
            }
        } else if (ProtocolItem *item = box->protocolItem) {
            // The item goes everywhere at once: from the store (which takes
            // it out of its session's or client's list), from this editor's
            // list and from the boxes awaiting a history entry.
            box->protocolItem = nullptr;
            // The list and the tracker let go of the pointer before the store deletes the object;
            // afterwards they would hold a dangling one.
            m_protocols.removeAll(item);
            ProtocolChangeTracker::shared().forget(item);
            if (store::Context *context = item->context())
                context->deleteObject(item);
        }
    }
    if (reloadData)
        reloadData();
}

// With children A, B, C and B visible this gives A, C, so entry 2 of the add list is C.
QStringList SessionBoxesFilterLists::hiddenIds() const
{
    QStringList hidden = childIds;
    for (const QString &id : visibleIds)
        hidden.removeOne(id);
    return hidden;
}

// Walks the children and not visibleIds, whose order is that of adding: children A, B, C with C
// added before A still give A, C.
QStringList SessionBoxesFilterLists::visibleIdsSorted() const
{
    QStringList sorted;
    for (const QString &id : childIds)
        if (visibleIds.contains(id))
            sorted.append(id);
    return sorted;
}

QStringList SessionBoxesFilterLists::addItemsName(const std::optional<QString> &header,
                                                  const HeaderLookup &headerOf) const
{
    QStringList names{header.value_or(QString())};
    // A child without header still takes a place, otherwise the entries after it would no longer
    // match the positions in hiddenIds().
    for (const QString &id : hiddenIds())
        names.append(headerOf(id).value_or(QString()));
    return names;
}

QStringList SessionBoxesFilterLists::removeItemsName(const HeaderLookup &headerOf) const
{
    QStringList names{QStringLiteral("Entfernen")};
    const QStringList hidden = hiddenIds();
    for (const QString &id : childIds)
        if (!hidden.contains(id))
            names.append(headerOf(id).value_or(QString()));
    return names;
}

bool SessionBoxesFilterLists::chooseAdd(int k, const SetItemVisible &setItemVisible, const HeaderLookup &headerOf)
{
    const QStringList hidden = hiddenIds();
    // Entry 0 is the title and picks nothing; with two hidden children only 1 and 2 are accepted,
    // and 2 reads index 1.
    if (k < 1 || k > hidden.size())
        return false;
    const QString id = hidden.at(k - 1);
    if (!headerOf(id))
        return false;
    setItemVisible(id, true, true);
    if (!visibleIds.contains(id))
        visibleIds.append(id);
    return true;
}

bool SessionBoxesFilterLists::chooseRemove(int k, const SetItemVisible &setItemVisible, const HeaderLookup &headerOf)
{
    const QStringList visible = visibleIdsSorted();
    if (k < 1 || k > visible.size())
        return false;
    const QString id = visible.at(k - 1);
    if (!headerOf(id))
        return false;
    setItemVisible(id, false, true);
    // Runs after the lookup, which depends on visibleIds; from now on the child is offered in the
    // add list again.
    visibleIds.removeAll(id);
    return true;
}

std::optional<QString> SessionBoxesFilterLists::HeaderOfElement(const QString &id)
{
    const auto style = ProtocolItem::GetStyle(id);
    // Unknown and headerless stay apart here: chooseAdd() and chooseRemove() refuse an unknown
    // element, but accept one whose header is merely empty.
    if (!style)
        return std::nullopt;
    return style->header().value_or(QString());
}
