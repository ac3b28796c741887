#pragma once
// Search and the "Nur unbezahlte" switch over a TransactionListModel, newest
// transaction first. The search matches reference number, names, type, note
// and amount, ignoring case.
//
// The order is kept as the rows change (a row moves by itself, nothing is
// sorted again); a new search or switch goes through the rows in that order
// in slices between events, the first slice at once, and shows the rows it
// accepts as it goes: a list of a hundred thousand transactions answers a
// keystroke at once and shows the same rows in the same order as filtering
// all of them in one go.

#include <QAbstractProxyModel>
#include <QString>

#include <vector>

class AccElement;
class TransactionListModel;

class TransactionFilterModel : public QAbstractProxyModel
{
    Q_OBJECT
public:
    explicit TransactionFilterModel(TransactionListModel *source, QObject *parent = nullptr);

    TransactionListModel *transactions() const { return m_source; }
    AccElement *accElement(int proxyRow) const;
    QModelIndex indexOf(const AccElement *e) const;

    void setSearchText(const QString &text);
    QString searchText() const { return m_needle; }
    void setOnlyUnpaid(bool on);
    bool onlyUnpaid() const { return m_onlyUnpaid; }
    // True while a search or the switch is still going through the rows.
    bool isFiltering() const { return m_scanned < m_sorted.size(); }
    // Goes through the rest at once.
    void filterNow();

    // How long one slice may take.
    static inline int sliceMilliseconds = 8;

    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;

Q_SIGNALS:
    // The search or switch went through every row.
    void filtered();

private:
    bool accepts(int sourceRow) const;
    // Newest first; equal dates keep the booking order (later booked first).
    bool before(int a, int b) const;
    void resort();
    void refilter();
    bool filterFor(int milliseconds, bool announce);
    void scheduleSlice();
    // Takes a source row out of the order and the shown rows, and puts it
    // back where it belongs now.
    void takeOut(int sourceRow);
    void putIn(int sourceRow);
    void sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void sourceRowsInserted(int first, int last);
    void sourceRowsAboutToBeRemoved(int first, int last);
    void sourceRowsRemoved(int first, int last);

    TransactionListModel *m_source;
    QString m_needle;
    bool m_onlyUnpaid = false;
    // The source rows in the order shown, and each source row's place in it.
    std::vector<int> m_sorted;
    std::vector<int> m_place;
    // The places of the rows shown, ascending; the filter has looked at the
    // places below m_scanned.
    std::vector<int> m_shown;
    size_t m_scanned = 0;
    bool m_sliceScheduled = false;
};
