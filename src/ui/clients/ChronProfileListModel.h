/*
 * Keeps the data apart from its selection: the table model holds the full list, and the proxy
 * above it asks its filter row by row. The proxy casts its source without a check, so it must be
 * given a ChronProfileListModel and no other model.
 */
#pragma once
// The rows of the chronological profile (kind, entry, details, created), and
// the proxy that applies the kind flags and the search.

#include "clients/ClientProfileData.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

class ChronProfileListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setElements(QList<ChronProfileElement> elements);
    // The reference shows the new list after the next setElements; pointers to single elements do
    // not survive it.
    const QList<ChronProfileElement> &elements() const { return m_elements; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<ChronProfileElement> m_elements;
};

class ChronProfileFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    const ChronProfileFilter &filter() const { return m_filter; }
    void setFilter(const ChronProfileFilter &filter);
    // Takes a row as the view counts it, after filtering and sorting. The pointer leads into the
    // source model's list: use it at once and do not keep it across setElements.
    const ChronProfileElement *element(int proxyRow) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    ChronProfileFilter m_filter;
};
