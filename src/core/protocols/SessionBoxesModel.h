#pragma once
// The boxes of the protocol-box editor without their widgets: which element
// styles of a template group get a box, which protocol item each box edits,
// which boxes a collapse heading or a filter keeps out of view, and the
// deleted boxes that show the text of items whose element left the template.
//
// The editor (SessionBoxesView) owns one, calls Setup() and makes a widget
// for each of shownItems() whenever reloadData runs.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ProtocolElementStyle;
class ProtocolItem;

// One box.
struct SessionProtocolItemTemplate
{
    SessionProtocolItemTemplate(std::shared_ptr<ProtocolElementStyle> xmlProtocol, QString name,
                                ProtocolItem *protocolItem, double width);

    // The box kind: "SessionBoxes" followed by the style's type.
    QString name;
    // Fraction of the row width.
    double width = 1.0;
    // No item, no box shown.
    ProtocolItem *protocolItem = nullptr;
    std::shared_ptr<ProtocolElementStyle> xmlProtocol;
    // A collapse or filter keeps the box out of view until the next build.
    bool hidden = false;
};

class SessionBoxesModel
{
public:
    using AddProtocol = std::function<void(ProtocolItem *)>;
    using Styles = QList<std::shared_ptr<ProtocolElementStyle>>;

    // Takes the owner's items, the group's styles and the owner's hook that
    // puts an item into its list (it may receive an item the owner holds
    // already), then builds.
    void Setup(const QList<ProtocolItem *> &protocols, const Styles &protocolsStyle, AddProtocol addProtocolToDelegate);
    void BuildItems();
    // Shows or hides the boxes of an element. With createOrDelete, showing
    // creates the box's item when it has none, and hiding deletes the item
    // from the store at once (it leaves the owner's list and the change
    // history's pending boxes with it).
    void SetItemVisible(const QString &id, bool visible, bool createOrDelete);

    // Every box, in build order.
    const std::vector<std::unique_ptr<SessionProtocolItemTemplate>> &items() const { return m_items; }
    // The boxes with an item that nothing hides, in build order.
    QList<SessionProtocolItemTemplate *> shownItems() const;
    const QList<ProtocolItem *> &protocols() const { return m_protocols; }
    const Styles &protocolsStyle() const { return m_styles; }
    // New at every Setup.
    const QString &id() const { return m_id; }

    // Runs after every build and every change of what is shown.
    std::function<void()> reloadData;

    static constexpr double deletedBoxWidth = 0.33;

private:
    void hide(const QString &id, QStringList &path);
    void adopt(ProtocolItem *item);

    std::vector<std::unique_ptr<SessionProtocolItemTemplate>> m_items;
    QList<ProtocolItem *> m_protocols;
    Styles m_styles;
    AddProtocol m_addProtocolToDelegate;
    QString m_id;
};

// The add and remove lists of a filter box: entry 0 of each is its title,
// entry k names child k - 1 of hiddenIds() or visibleIdsSorted().
struct SessionBoxesFilterLists
{
    using HeaderLookup = std::function<std::optional<QString>(const QString &id)>;
    using SetItemVisible = std::function<void(const QString &id, bool visible, bool createOrDelete)>;

    QStringList childIds;   // the filter style's items
    QStringList visibleIds; // the children shown now

    // The child ids with each visible id taken out once, in the style's order.
    QStringList hiddenIds() const;
    // The child ids that are visible, in the style's order.
    QStringList visibleIdsSorted() const;
    // A child whose element no template knows gets an empty entry.
    QStringList addItemsName(const std::optional<QString> &header, const HeaderLookup &headerOf = HeaderOfElement) const;
    QStringList removeItemsName(const HeaderLookup &headerOf = HeaderOfElement) const;

    // Entry k of the add list: creates the child's item and shows its box.
    // An index outside the list, or a child that no template knows, changes
    // nothing. true when a child was added.
    bool chooseAdd(int k, const SetItemVisible &setItemVisible, const HeaderLookup &headerOf = HeaderOfElement);
    // Entry k of the remove list: deletes the child's item and its box.
    bool chooseRemove(int k, const SetItemVisible &setItemVisible, const HeaderLookup &headerOf = HeaderOfElement);

    // The header of the element among the current therapist's session
    // templates, then the anamnesis template; none when no template has the
    // element. A known element without header gives the empty text.
    static std::optional<QString> HeaderOfElement(const QString &id);
};
