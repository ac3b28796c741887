#include "clients/ClientListFilterModel.h"

#include "clients/ClientListModel.h"
#include "model/Therapist.h"

ClientListFilterModel::ClientListFilterModel(ClientListModel *source, QObject *parent)
    : QSortFilterProxyModel(parent), m_source(source)
{
    setDynamicSortFilter(false);
    setSourceModel(source);
    connect(source, &ClientListModel::filterChanged, this, &ClientListFilterModel::refilter);
    refilter();
}

Client *ClientListFilterModel::client(int row) const
{
    const QModelIndex source = mapToSource(index(row, 0));
    return source.isValid() ? m_source->client(source.row()) : nullptr;
}

int ClientListFilterModel::rowOf(const Client *client) const
{
    const int sourceRow = m_source->rowOf(client);
    if (sourceRow < 0)
        return -1;
    return mapFromSource(m_source->index(sourceRow, 0)).row();
}

void ClientListFilterModel::refilter()
{
    const Therapist *t = m_source->therapist();
    m_predicate = t ? t->clientFilter() : std::function<bool(const Client *)>();
    // One layout change rather than a removal or insertion per stretch of
    // rows: a switch that hides every tenth of thousands of clients made the
    // views update their rows a thousand times.
    invalidate();
}

bool ClientListFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    const Client *c = m_source->client(sourceRow);
    return c && (!m_predicate || m_predicate(c));
}
