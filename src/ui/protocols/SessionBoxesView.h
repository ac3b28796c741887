#pragma once
// The protocol-box editor: one ordered list of protocol items shown as a grid
// of boxes laid out by the element styles of one template group. Used for a
// session's short and long protocol and for a client's anamnesis.
//
//   auto *editor = new SessionBoxesView;
//   editor->Setup(client->prop_anamnese(), anamnesisGroup->protocolElementStyles(),
//                 [client](ProtocolItem *item) {
//                     QList<ProtocolItem *> list = client->prop_anamnese();
//                     list.append(item);                 // the setter keeps one copy
//                     client->setProp_anamnese(list);
//                 });
//
// - The editor creates the items the styles call for and hands each item it
//   shows to the callback, also items the owner holds already: append it,
//   the owner's ordered list keeps one copy.
// - Edits go straight into the items; the autosave stores them and records
//   their change history. Nothing else is saved by the editor.
// - Setup() again (another session, changed templates) rebuilds every box.
// - Items whose element left the template and that hold text show as
//   "(Gelöschte Box)" after the template's boxes.
// - When a restore replaces the store the editor empties itself; set it up
//   again on CoreDataManager::userDataDidSwap.

#include "protocols/SessionBoxesCollectionViewLayout.h"
#include "protocols/SessionBoxesModel.h"

#include <QPointer>
#include <QWidget>

#include <map>

class QScrollArea;
class SessionBoxesBaseItem;
class SessionBoxesExpandedElement;

class SessionBoxesView : public QWidget
{
    Q_OBJECT
public:
    explicit SessionBoxesView(QWidget *parent = nullptr);
    ~SessionBoxesView() override;

    void Setup(const QList<ProtocolItem *> &protocols, const SessionBoxesModel::Styles &protocolsStyle,
               SessionBoxesModel::AddProtocol addProtocolToDelegate);
    // Makes every box anew from the items and styles given to Setup().
    void BuildItems();
    // What the collapse headings and filters call: shows or hides the boxes
    // of an element; with createOrDelete, showing creates its item and
    // hiding deletes it.
    void SetItemVisible(const QString &id, bool visible, bool createOrDelete);

    // The boxes and their items.
    const SessionBoxesModel &boxes() const { return m_model; }
    // The widgets of the shown boxes, in layout order.
    QList<SessionBoxesBaseItem *> shownBoxes() const;
    SessionBoxesExpandedElement *expandedElement() const { return m_expandedElement; }
    QScrollArea *scrollArea() const { return m_scroll; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void clearBoxes();
    void reloadData();
    SessionBoxesBaseItem *makeBox(const SessionProtocolItemTemplate &box);
    void layoutBoxes();

    SessionBoxesModel m_model;
    SessionBoxesCollectionViewLayout m_layout;
    QScrollArea *m_scroll;
    QWidget *m_content;
    SessionBoxesExpandedElement *m_expandedElement;
    // The widget of each box made so far; boxes are made when first shown.
    std::map<const SessionProtocolItemTemplate *, QPointer<SessionBoxesBaseItem>> m_widgets;
};
