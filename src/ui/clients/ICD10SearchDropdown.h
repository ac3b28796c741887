#pragma once
// The ICD-10 search of the diagnoses tab: a search field over a table of the
// whole catalogue (code, title). Typing narrows the rows to entries whose
// code or title contains the text (case-insensitive); choosing a row makes
// its entry the chosen one. The profile screen shows it as a popup and
// writes the chosen entry's code into its diagnosis inspector.

#include "clients/ICD10Entry.h"
#include "shell/ReactiveProperty.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <optional>

class QLineEdit;
class QSortFilterProxyModel;
class QTableView;

// The catalogue `icd10Entries` as a table: column 0 the code, 1 the title.
class ICD10EntriesModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
};

class ICD10SearchDropdown : public QWidget
{
    Q_OBJECT
public:
    explicit ICD10SearchDropdown(QWidget *parent = nullptr);

    // The chosen entry; none at start.
    ReactiveProperty<std::optional<ICD10Entry>> icd10Object;

    QLineEdit *searchField() const { return m_search; }
    QTableView *table() const { return m_table; }
    QSortFilterProxyModel *icd10ArrayController() const { return m_proxy; }

    // Chooses the entry of a row of the (filtered) table.
    void chooseRow(int row);

private:
    QLineEdit *m_search;
    QTableView *m_table;
    ICD10EntriesModel *m_model;
    QSortFilterProxyModel *m_proxy;
};
