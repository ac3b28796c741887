/*
 * Keeps a snapshot of one client's records and serves it as table rows through the functions of
 * the columns. setClient and a change of the relation both end in reload, which drops the old
 * signal connections, reads the rows and connects again. A change inside a record skips that path
 * and just repaints its row. Edits go through setData into the column's function, so the model
 * stores no cell values.
 */
#include "clients/ClientRecordsTableModel.h"

#include "model/Client.h"
#include "store/ManagedObject.h"

ClientRecordsTableModel::ClientRecordsTableModel(QList<Column> columns, QString relationKey, Records records,
                                                 QObject *parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns)), m_relationKey(std::move(relationKey)),
      m_records(std::move(records))
{
}

// Null is allowed and empties the table. Setting the same client again reads its rows anew.
void ClientRecordsTableModel::setClient(Client *client)
{
    m_client = client;
    reload();
}

void ClientRecordsTableModel::unwatch()
{
    for (const QMetaObject::Connection &c : std::as_const(m_watches))
        disconnect(c);
    m_watches.clear();
}

// All changes to m_rows happen here, between begin and end of a reset, so views give up their old
// indexes before the rows are replaced.
void ClientRecordsTableModel::reload()
{
    beginResetModel();
    // Without this, each reload would add a second set of connections and one change would be
    // reported several times.
    unwatch();
    m_rows = m_client ? m_records(m_client) : QList<store::ManagedObject *>();
    if (m_client) {
        store::ObjectNotifier *n = m_client->notifier();
        m_watches.append(connect(n, &store::ObjectNotifier::changed, this, [this](const QString &key) {
            if (key == m_relationKey)
                reload();
        }));
        m_watches.append(connect(n, &QObject::destroyed, this, [this] {
            // Cleared before the reload, which would otherwise ask a client that is going away for
            // its records and notifier.
            m_client = nullptr;
            reload();
        }));
    }
    for (store::ManagedObject *record : std::as_const(m_rows)) {
        m_watches.append(connect(record->notifier(), &store::ObjectNotifier::changed, this, [this, record] {
            // The row is looked up when the signal arrives. A record no longer in the list gives
            // -1 and is ignored.
            const int row = int(m_rows.indexOf(record));
            if (row >= 0)
                Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
        }));
    }
    endResetModel();
}

int ClientRecordsTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ClientRecordsTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant ClientRecordsTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Column &column = m_columns.at(index.column());
    // A column edits what it shows unless it gives a text of its own to edit.
    if (role == Qt::EditRole) {
        // The column is asked for an edit text first. If it returns an invalid QVariant, the role
        // becomes DisplayRole and the editor starts from the shown text.
        const QVariant edited = column.data(m_rows.at(index.row()), role);
        if (edited.isValid())
            return edited;
        role = Qt::DisplayRole;
    }
    // Keeps text from appearing beside the check box; the box itself is answered through
    // CheckStateRole below.
    if (column.checkable && role == Qt::DisplayRole)
        return {};
    return column.data(m_rows.at(index.row()), role);
}

// Returns false, with nothing written, for a read-only column or a role that does not fit its
// kind.
bool ClientRecordsTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return false;
    const Column &column = m_columns.at(index.column());
    if (!column.setData)
        return false;
    // The column receives a bool: Qt::Checked gives true, unchecked and partially checked give
    // false.
    if (column.checkable && role == Qt::CheckStateRole)
        column.setData(m_rows.at(index.row()), value.toInt() == Qt::Checked);
    else if (!column.checkable && role == Qt::EditRole)
        column.setData(m_rows.at(index.row()), value);
    else
        return false;
    Q_EMIT dataChanged(index, index);
    return true;
}

// The presence of setData makes a column editable, and `checkable` decides between a box to tick
// and an editor.
Qt::ItemFlags ClientRecordsTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!index.isValid())
        return f;
    const Column &column = m_columns.at(index.column());
    if (column.setData)
        f |= column.checkable ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return f;
}

QVariant ClientRecordsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < m_columns.size())
        return m_columns.at(section).title;
    return {};
}
