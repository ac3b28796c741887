#pragma once
// The therapist's earnings or spendings as a table, for the finances page's
// two lists (one model per list, each behind a TransactionFilterModel).
//
// Rows follow the records: a changed transaction updates its row, a booked
// one is inserted, a removed one taken out; only a reordered relation
// resets the model. The search text of a row is built when first searched
// and dropped when the row changes.

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <vector>

class AccElement;
class Therapist;
namespace store { class ManagedObject; }

class TransactionListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { StatusColumn, BillCodeColumn, DateColumn, NameColumn, TypeColumn, AmountColumn, PaidAtColumn,
                  NoteColumn, ColumnCount };

    TransactionListModel(Therapist *therapist, bool spendings, QObject *parent = nullptr);
    ~TransactionListModel() override;

    bool spendings() const { return m_spendings; }
    Therapist *therapist() const { return m_therapist; }
    void setTherapist(Therapist *therapist);
    AccElement *accElement(int row) const { return m_rows.value(row); }
    int rowOf(const AccElement *e) const { return m_rowOf.value(e, -1); }

    // For the filter: the lower-case text a search looks into, and the sort key.
    const QString &searchText(int row) const;
    // Builds the search texts in small steps on the event loop (the names are
    // stored encrypted), so the first search of a large list does not wait.
    void prepareSearch();
    bool searchPrepared() const { return m_prepared >= m_rows.size(); }
    qint64 dateKey(int row) const;
    bool isPaid(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Keys
    {
        qint64 date = 0;
        bool paid = false;
        bool hasSearchText = false;
        QString searchText;
    };
    QList<AccElement *> current() const;
    void reload();
    void relationChanged();
    void objectChanged(store::ManagedObject *object, const QString &key);
    void indexRows(int from);
    Keys keysOf(const AccElement *e) const;
    QVariant statusImage(int state) const;

    Therapist *m_therapist = nullptr;
    bool m_spendings = false;
    QList<AccElement *> m_rows;
    QHash<const AccElement *, int> m_rowOf;
    mutable std::vector<Keys> m_keys;
    mutable QHash<int, QVariant> m_statusImages;
    qsizetype m_prepared = 0;
    bool m_preparing = false;
    QMetaObject::Connection m_contextChanged;
    QMetaObject::Connection m_therapistGone;
};
