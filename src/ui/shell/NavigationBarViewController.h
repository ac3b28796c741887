#pragma once
// The left column of the main window: a top list with the daily work and a
// bottom list with the rest. Choosing an entry shows its page; a page switch
// made elsewhere marks the matching entry.

#include <QAbstractListModel>
#include <QIcon>
#include <QWidget>

#include <memory>
#include <optional>

class QListView;
class ShellViewController;
class Therapist;
class WebNotifications;

// The table's delegate: remembers the row the user chose. Rows selected in
// code do not pass here.
class NavbarDelegate : public QObject
{
    Q_OBJECT
public:
    NavbarDelegate(QListView *table, QObject *parent);
    std::optional<int> selectedRow() const { return m_selectedRow; }
    // Selects a row in code without counting as the user's choice.
    void selectInCode(std::optional<int> row);

Q_SIGNALS:
    void selectedRowChanged(std::optional<int> row);

private:
    QListView *m_table;
    std::optional<int> m_selectedRow;
    bool m_inCode = false;
};

class NavigationBarViewController : public QWidget
{
    Q_OBJECT
public:
    struct NaviationBarItem
    {
        NaviationBarItem(QString name, QIcon image, QString tag)
            : Name(std::move(name)), Image(std::move(image)), Tag(std::move(tag))
        {
        }
        QString Name;
        QIcon Image;
        QString Tag;
        bool showNotification() const { return Tag == QStringLiteral("Dashboard"); }
    };

    explicit NavigationBarViewController(ShellViewController *shell, QWidget *parent = nullptr);

    // Marks the row of the page and shows the page.
    void SelectTab(int tab);

    const QList<NaviationBarItem> &topNavigationItems() const { return m_top; }
    const QList<NaviationBarItem> &bottomNavigationItems() const { return m_bottom; }
    QListView *navbarTop() const { return m_navbarTop; }
    QListView *navbarBottom() const { return m_navbarBottom; }
    QWidget *navbarAllFrame() const { return m_navbarAllFrame; }
    NavbarDelegate *navbarDelegateTop() const { return m_delegateTop; }
    NavbarDelegate *navbarDelegateBottom() const { return m_delegateBottom; }
    // The page chosen last by the user; programmatic switches leave it.
    std::optional<int> selectedRow() const { return m_selectedRow; }

    // The number on the "Dashboard" item's badge: the new messages of the
    // logged-in therapist's list; no badge at 0.
    int badgeCount() const;
    // Follows the therapist's message list as it is replaced (the main window
    // does this for the logged-in therapist).
    void followNotifications(Therapist *therapist);

private:
    ShellViewController *m_shell;
    QList<NaviationBarItem> m_top;
    QList<NaviationBarItem> m_bottom;
    QListView *m_navbarTop = nullptr;
    QListView *m_navbarBottom = nullptr;
    QWidget *m_navbarAllFrame = nullptr;
    NavbarDelegate *m_delegateTop = nullptr;
    NavbarDelegate *m_delegateBottom = nullptr;
    std::optional<int> m_selectedRow;
    class NavigationItemModel *m_topModel = nullptr;
    QMetaObject::Connection m_listConnection;
    QMetaObject::Connection m_therapistConnection;
    std::shared_ptr<WebNotifications> m_notifications;
};

// The rows of one navigation list.
class NavigationItemModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Roles { TagRole = Qt::UserRole + 1, ShowNotificationRole, BadgeCountRole };
    NavigationItemModel(const QList<NavigationBarViewController::NaviationBarItem> *items, QObject *parent);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // The count shown on the item that carries the badge.
    void setBadgeCount(int count);
    int badgeCount() const { return m_badgeCount; }

private:
    const QList<NavigationBarViewController::NaviationBarItem> *m_items;
    int m_badgeCount = 0;
};
