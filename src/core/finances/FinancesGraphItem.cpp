/*
 * Setters for the dashboard chart's selected point, which signal only a real change. A text never
 * set differs from an empty one, so setting "" first still signals.
 */
#include "finances/FinancesGraphItem.h"

void DashboardGraphItem::setClients(const QString &v)
{
    if (m_clients == v)
        return;
    m_clients = v;
    Q_EMIT clientsChanged();
}

void DashboardGraphItem::setDateString(const QString &v)
{
    if (m_dateString == v)
        return;
    m_dateString = v;
    Q_EMIT dateStringChanged();
}

void DashboardGraphItem::setV1(int v)
{
    if (m_v1 == v)
        return;
    m_v1 = v;
    Q_EMIT v1Changed();
}

void DashboardGraphItem::setV2(int v)
{
    if (m_v2 == v)
        return;
    m_v2 = v;
    Q_EMIT v2Changed();
}
