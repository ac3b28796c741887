/*
 * Declares a flat table model that holds a therapist's trips as pointers and reloads them when the
 * store reports a change.
 */
#pragma once
// The therapist's driving log, oldest trip first, for the finances page.

#include <QAbstractTableModel>
#include <QList>

class DrivingLog;
class Therapist;
namespace store { class ManagedObject; }

class DrivingLogListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // ColumnCount must stay last, since its value is the number of columns.
    enum Column { DateColumn, FromColumn, ToColumn, DistanceColumn, ReasonColumn, StatusColumn, ColumnCount };

    explicit DrivingLogListModel(Therapist *therapist, QObject *parent = nullptr);
    void setTherapist(Therapist *therapist);
    // Null when the row is outside the list.
    DrivingLog *trip(int row) const { return m_trips.value(row); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void reload();
    void objectChanged(store::ManagedObject *object, const QString &key);

    Therapist *m_therapist = nullptr;
    QList<DrivingLog *> m_trips;
    // Kept so that setTherapist() can end the subscriptions to the previous therapist.
    QMetaObject::Connection m_contextChanged;
    QMetaObject::Connection m_therapistGone;
};
