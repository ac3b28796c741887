/*
 * Presents a therapist's trips as a read-only table and keeps it in step with the store.
 * setTherapist() subscribes to the store context, whose changes arrive in objectChanged(): a
 * changed log or a deleted trip reloads the list, another change to a trip repaints its row. The
 * list holds plain pointers, so it is emptied when the therapist goes away.
 */
#include "finances/DrivingLogListModel.h"

#include "model/DrivingLog.h"
#include "controls/TripFields.h"
#include "model/Therapist.h"
#include "store/Context.h"

#include <algorithm>

DrivingLogListModel::DrivingLogListModel(Therapist *therapist, QObject *parent) : QAbstractTableModel(parent)
{
    setTherapist(therapist);
}

// Drops the old connections first, or changes in the former therapist's context would still
// arrive. Null is allowed and empties the table.
void DrivingLogListModel::setTherapist(Therapist *therapist)
{
    QObject::disconnect(m_contextChanged);
    QObject::disconnect(m_therapistGone);
    m_therapist = therapist;
    if (m_therapist) {
        m_contextChanged = connect(m_therapist->context(), &store::Context::objectChanged, this,
                                   &DrivingLogListModel::objectChanged);
        // Clears the pointer before reloading, so reload() yields an empty list instead of reading
        // from a therapist that is being destroyed.
        m_therapistGone = connect(m_therapist->notifier(), &QObject::destroyed, this, [this] {
            QObject::disconnect(m_contextChanged);
            m_therapist = nullptr;
            reload();
        });
    }
    reload();
}

void DrivingLogListModel::reload()
{
    beginResetModel();
    m_trips = m_therapist ? m_therapist->prop_drivingLog() : QList<DrivingLog *>();
    endResetModel();
}

void DrivingLogListModel::objectChanged(store::ManagedObject *object, const QString &key)
{
    if (object == m_therapist) {
        // The log is short and kept in date order: read it again.
        if (key == Therapist::Keys::drivingLogs)
            reload();
        return;
    }
    // Compared as records: the changed object need not be a trip.
    const int row = int(std::find(m_trips.cbegin(), m_trips.cend(), object) - m_trips.cbegin());
    // An object that is not in the list gives the end position, which equals the size.
    if (row == m_trips.size())
        return;
    // The key is not mapped to a column, so the entire row is repainted.
    if (key == store::isDeletedKey)
        reload();
    else
        Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

int DrivingLogListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_trips.size());
}

int DrivingLogListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DrivingLogListModel::data(const QModelIndex &index, int role) const
{
    // value() gives null for a row outside the list.
    const DrivingLog *trip = index.isValid() ? m_trips.value(index.row()) : nullptr;
    if (!trip || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    switch (index.column()) {
    case DateColumn:
        return trip->date().isValid() ? trip->date().toLocalTime().toString(QStringLiteral("dd.MM.yyyy")) : QString();
    case FromColumn:
        return trip->from();
    case ToColumn:
        return trip->to();
    case DistanceColumn:
        // A missing distance stays blank instead of showing as zero.
        return trip->distance() ? TripFields::distanceText(*trip->distance()) : QString();
    case ReasonColumn:
        return trip->reason();
    case StatusColumn:
        return trip->status();
    default:
        return {};
    }
}

QVariant DrivingLogListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Must keep the order of Column, which indexes it.
    const QString titles[] = {TripFields::date,     TripFields::from,   TripFields::to,
                              TripFields::distance, TripFields::reason, QStringLiteral("Status")};
    return section >= 0 && section < ColumnCount ? titles[section] : QVariant();
}
