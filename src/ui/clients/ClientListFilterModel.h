#pragma once
// One pane's view of the shared client list: the therapist's client filter
// (search, active and inactive switches) over the sorted clients.

#include <QSortFilterProxyModel>

#include <functional>

class Client;
class ClientListModel;

class ClientListFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit ClientListFilterModel(ClientListModel *source, QObject *parent = nullptr);

    ClientListModel *clients() const { return m_source; }
    Client *client(int row) const;
    // The row of the client, -1 when it is filtered out or not listed.
    int rowOf(const Client *client) const;
    // Takes the therapist's current filter and filters again.
    void refilter();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    ClientListModel *m_source;
    std::function<bool(const Client *)> m_predicate;
};
