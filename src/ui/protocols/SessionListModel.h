#pragma once
// The sessions of one client, for the session list panes: date, cost, paid
// state, service and reference number. A change of a shown value updates
// its row; sessions that join or leave the client insert or remove rows.
// Sorting by date is the proxy's work (SessionListViewController).

#include <QAbstractTableModel>
#include <QHash>
#include <QList>

class Client;
class Session;

class SessionListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // What tells sessions apart first: a narrow pane (the view-session page
    // at 1280 pixels) shows date and cost whole; the service, also in the
    // session's own form, takes the room that is left.
    enum Column { DateColumn, CostColumn, PaidColumn, ServiceColumn, BillCodeColumn, ColumnCount };
    enum Role { SortRole = Qt::UserRole + 1 };

    explicit SessionListModel(QObject *parent = nullptr);
    ~SessionListModel() override;

    Client *client() const { return m_client; }
    void setClient(Client *client);
    Session *session(int row) const { return m_sessions.value(row); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void syncSessions();
    void watch(Session *session);
    void unwatch(Session *session);

    Client *m_client = nullptr;
    QList<Session *> m_sessions;
    QMetaObject::Connection m_clientChanged;
    QMetaObject::Connection m_clientGone;
    QHash<const Session *, QMetaObject::Connection> m_watched;
};
