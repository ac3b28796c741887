#pragma once
// Search and the "Nur unbezahlte" switch over a TransactionListModel, newest
// transaction first. The search matches reference number, names, type, note
// and amount, ignoring case.

#include <QSortFilterProxyModel>

class AccElement;
class TransactionListModel;

class TransactionFilterModel : public QSortFilterProxyModel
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

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    void refilter();

    TransactionListModel *m_source;
    QString m_needle;
    bool m_onlyUnpaid = false;
};
