#pragma once
// The dashboard's messages: a list model over the therapist's downloaded
// messages (one row each, in the server's order) and the filter in front of
// it that leaves out the messages in one display state (the hidden ones).
// A new download replaces the list; a changed display state filters again.

#include <QAbstractListModel>
#include <QSortFilterProxyModel>

#include <memory>

class WebNotification;
class WebNotifications;

class NewsListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    static constexpr int NotificationRole = Qt::UserRole + 1;

    explicit NewsListModel(QObject *parent = nullptr);
    ~NewsListModel() override;

    // None empties the list.
    void setList(std::shared_ptr<WebNotifications> list);
    const std::shared_ptr<WebNotifications> &list() const { return m_list; }
    WebNotification *notification(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    std::shared_ptr<WebNotifications> m_list;
    QMetaObject::Connection m_changes;
};

class NewsFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit NewsFilterModel(QObject *parent = nullptr);

    // The display text ("1" new, "2" hidden, "3" read) whose messages are left out.
    QString excludedDisplay() const { return m_excluded; }
    void setExcludedDisplay(const QString &display);
    WebNotification *notification(int row) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_excluded;
};
