#pragma once
// The logged-in therapist's clients in the order of the sort setting, for
// every client list pane (one model, many panes; each pane filters it with
// its own ClientListFilterModel).
//
// Rows follow the records: a change of a shown value updates its row only;
// the model resets only when the clients or their order change. Filters live
// in the panes' proxies; filterChanged() tells them to refilter.

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QPixmap>

class Client;
class Therapist;

class ClientListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { NameColumn = 0, CustomerNumberColumn = 1, ColumnCount = 2 };
    enum Role { ClientRole = Qt::UserRole + 1 };

    explicit ClientListModel(Therapist *therapist, QObject *parent = nullptr);
    ~ClientListModel() override;

    // The model of the logged-in therapist, made on first use and shared by
    // every pane.
    static ClientListModel *shared();
    static Client *clientAt(const QModelIndex &index);

    Therapist *therapist() const { return m_therapist; }
    void setTherapist(Therapist *therapist);
    const QList<Client *> &clients() const { return m_clients; }
    Client *client(int row) const { return m_clients.value(row); }
    int rowOf(const Client *client) const { return m_rows.value(client, -1); }

    // Reads the sorted clients again; resets the rows only when the clients
    // or their order changed.
    void reload();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

Q_SIGNALS:
    // The therapist's client filter changed, or a client's active state.
    void filterChanged();

private:
    void therapistChanged(const QString &key);
    void clientChanged(Client *client, const QString &key);
    void watch(Client *client);
    void forgetAll();
    int sortMode() const;
    QPixmap avatar(const Client *client) const;

    Therapist *m_therapist = nullptr;
    QMetaObject::Connection m_therapistChanged;
    QMetaObject::Connection m_therapistGone;
    QList<Client *> m_clients;
    QHash<const Client *, int> m_rows;
    QHash<const Client *, QMetaObject::Connection> m_watched;
    mutable QHash<QString, QPixmap> m_avatars;
};
