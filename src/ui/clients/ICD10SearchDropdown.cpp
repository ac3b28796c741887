/*
 * Shows the catalogue in a table and publishes the entry the user picks. Typed text goes straight
 * to the proxy's filter, which decides the visible rows. A change of the current row leads to
 * chooseRow, which translates the visible row back to the catalogue and sets icd10Object, the
 * value that others read or observe. The catalogue is shared and is not copied into the model.
 */
#include "clients/ICD10SearchDropdown.h"

#include "clients/ICD10.h"
#include "shell/Theme.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

int ICD10EntriesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(icd10Entries.size());
}

int ICD10EntriesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

// Tooltips repeat the cell's text, which helps where a long title is cut off. An entry without a
// code or label gives an empty string.
QVariant ICD10EntriesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= icd10Entries.size() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const ICD10Entry &entry = icd10Entries.at(index.row());
    return (index.column() == 0 ? entry.code : entry.label).value_or(QString());
}

QVariant ICD10EntriesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? QStringLiteral("Code") : QStringLiteral("Bezeichnung");
}

ICD10SearchDropdown::ICD10SearchDropdown(QWidget *parent)
    : QWidget(parent), m_model(new ICD10EntriesModel(this)), m_proxy(new QSortFilterProxyModel(this))
{
    setObjectName(QStringLiteral("icd10SearchDropdown"));
    m_proxy->setSourceModel(m_model);
    // -1 makes the filter search all columns, so one field finds codes and titles alike.
    m_proxy->setFilterKeyColumn(-1);
    m_proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("icd10Search"));
    m_search->setProperty("role", QStringLiteral("search"));
    m_search->setPlaceholderText(QStringLiteral("Code oder Bezeichnung suchen"));
    m_search->setClearButtonEnabled(true);
    // The fixed-string filter takes the text literally: the dot in "F32.1" matches a dot and not
    // any character, as it would in a regular expression.
    connect(m_search, &QLineEdit::textChanged, m_proxy, &QSortFilterProxyModel::setFilterFixedString);

    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("icd10Table"));
    m_table->setModel(m_proxy);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setWordWrap(false);
    // Must come after setModel, which gives the table a new selection model. The signal also comes
    // when the current row moves by keyboard, so the arrow keys choose entries too. An invalid
    // index leaves the chosen entry as it is.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid())
                    chooseRow(current.row());
            });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Theme::spacing, Theme::spacing, Theme::spacing, Theme::spacing);
    layout->setSpacing(Theme::spacing);
    layout->addWidget(m_search);
    layout->addWidget(m_table, 1);
    resize(560, 420);
}

// `row` counts visible rows. If the filter leaves catalogue rows 4 and 9, row 1 maps to 9. A row
// outside the filtered table maps to an invalid index and changes nothing. The table's own
// selection is not moved.
void ICD10SearchDropdown::chooseRow(int row)
{
    const QModelIndex source = m_proxy->mapToSource(m_proxy->index(row, 0));
    if (!source.isValid() || source.row() >= icd10Entries.size())
        return;
    icd10Object.setValue(icd10Entries.at(source.row()));
}
