#pragma once
// The therapist's earnings or spendings as a table, for the finances page's
// two lists (one model per list, each behind a TransactionFilterModel).
//
// The rows are the transactions' keys as the practice index keeps them
// (PracticeIndex), with their dates and payments for sorting and filtering;
// a row's record is made when the row is shown or searched. Until the index
// is read (in slices after the login) the list is empty; then its rows are
// gathered in slices and shown at once, in one reset. Rows follow the records: a changed transaction updates its row, a
// booked one is appended, a removed one taken out. The search text of a row
// is built when first searched, or beforehand in small steps, and dropped
// when the row changes.

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <vector>

#include "store/DenseRows.h"

class AccElement;
class PracticeIndex;
class Therapist;
namespace store { class EntityDescription; class ManagedObject; }

class TransactionListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { StatusColumn, BillCodeColumn, DateColumn, NameColumn, TypeColumn, AmountColumn, PaidAtColumn,
                  InvoiceFileColumn, NoteColumn, ColumnCount };

    TransactionListModel(Therapist *therapist, bool spendings, QObject *parent = nullptr);
    ~TransactionListModel() override;

    bool spendings() const { return m_spendings; }
    Therapist *therapist() const { return m_therapist; }
    void setTherapist(Therapist *therapist);
    // True until the rows are read.
    bool isFilling() const { return m_filling; }
    // The transaction of a row, made when first asked for.
    AccElement *accElement(int row) const;
    int rowOf(const AccElement *e) const;

    // For the filter: the lower-case text a search looks into, and the sort key.
    const QString &searchText(int row) const;
    // Builds the search texts in small steps on the event loop (the names are
    // stored encrypted), so the first search of a large list does not wait.
    void prepareSearch();
    bool searchPrepared() const { return !m_filling && m_prepared >= qsizetype(m_keys.size()); }
    // Milliseconds since the epoch of the transaction's date, the lowest
    // value for none.
    qint64 dateKey(int row) const { return m_facts[size_t(row)].date; }
    bool isPaid(int row) const { return m_facts[size_t(row)].paid; }

    // How long one slice of gathering the rows may take, and the rows (or keys
    // of the index) it looks at between looks at the clock.
    static inline int fillSliceMilliseconds = 4;
    static inline int rowsPerFillStep = 2048;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Facts
    {
        qint64 date = 0;
        bool paid = false;
        bool hasSearchText = false;
        QString searchText;
    };
    QList<qint64> currentKeys() const;
    void reload();
    void relationChanged();
    void objectChanged(store::ManagedObject *object, const QString &key);
    Facts factsOf(qint64 key) const;
    void indexRows(int from);
    QVariant statusImage(int state) const;
    QVariant invoiceFileIcon(AccElement *e) const;
    void startFill();
    void fillSlice();

    // The rows gathered in slices once the index is ready: changes of the
    // list start them again, a changed row's facts are read again.
    struct Fill
    {
        bool active = false;
        bool gathered = false; // shown in the next slice
        qint64 next = 0; // the key (earnings) or place in `spendings` to go on from
        QList<qint64> spendings;
        std::vector<qint64> keys;
        std::vector<Facts> facts;
        store::DenseRows<int> rowOfKey;
    };

    Therapist *m_therapist = nullptr;
    bool m_spendings = false;
    bool m_filling = false;
    QPointer<PracticeIndex> m_index;
    std::vector<qint64> m_keys;
    store::DenseRows<int> m_rowOfKey;
    const store::EntityDescription *m_entity = nullptr;
    mutable std::vector<AccElement *> m_records;
    mutable std::vector<Facts> m_facts;
    mutable QHash<int, QVariant> m_statusImages;
    mutable QHash<QString, QVariant> m_fileIcons; // by file-name suffix
    Fill m_fill;
    bool m_fillScheduled = false;
    qsizetype m_prepared = 0;
    bool m_preparing = false;
    bool m_searchAsked = false;
    QMetaObject::Connection m_contextChanged;
    QMetaObject::Connection m_therapistGone;
    QMetaObject::Connection m_indexReady;
};
