#pragma once
// One list of a client's records as a table (its diagnoses, medications,
// goals, events or contingents), in the order of the client's list. The
// columns are given by the page; a row follows its record's changes, and the
// rows are read again when the client's relation changes.

#include <QAbstractTableModel>
#include <QList>
#include <QMetaObject>
#include <QString>

#include <functional>

class Client;

namespace store {
class ManagedObject;
}

class ClientRecordsTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    struct Column
    {
        QString title;
        // Qt::EditRole may give what an editor starts from; none: the
        // display value.
        std::function<QVariant(store::ManagedObject *, int role)> data;
        // Editable columns write here; a check box column answers
        // Qt::CheckStateRole in `data` and receives a bool.
        std::function<void(store::ManagedObject *, const QVariant &)> setData = {};
        bool checkable = false;
    };
    using Records = std::function<QList<store::ManagedObject *>(Client *)>;

    // `relationKey`: the client's change key of the list.
    ClientRecordsTableModel(QList<Column> columns, QString relationKey, Records records, QObject *parent = nullptr);

    void setClient(Client *client);
    Client *client() const { return m_client; }
    store::ManagedObject *record(int row) const { return m_rows.value(row); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void reload();
    void unwatch();

    QList<Column> m_columns;
    QString m_relationKey;
    Records m_records;
    Client *m_client = nullptr;
    QList<store::ManagedObject *> m_rows;
    QList<QMetaObject::Connection> m_watches;
};
