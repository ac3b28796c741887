/*
 * Presents the profile's elements as a flat table of four columns and decides which of its rows
 * the filter lets through. Both a new list and a new filter have to be announced to the views, by
 * a model reset or by running the filter again.
 */
#include "clients/ChronProfileListModel.h"

#include <QLocale>

void ChronProfileListModel::setElements(QList<ChronProfileElement> elements)
{
    // The reset brackets the swap: views and the proxy drop their old indexes, which could
    // otherwise point past the end of a shorter list.
    beginResetModel();
    m_elements = std::move(elements);
    endResetModel();
}

int ChronProfileListModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, so a valid parent has to answer 0.
    return parent.isValid() ? 0 : int(m_elements.size());
}

int ChronProfileListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 4;
}

QVariant ChronProfileListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_elements.size())
        return {};
    const ChronProfileElement &e = m_elements.at(index.row());
    // Only the first column is coloured, by the kind of the entry.
    if (index.column() == 0 && role == Qt::DecorationRole)
        return ChronEventTypeDictionaries::eventTypeColors().value(e.type);
    // The tooltip repeats the cell's text, so an entry cut off by a narrow column can still be
    // read.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case 0: return ChronEventTypeDictionaries::eventTypeNames().value(e.type);
    case 1: return e.informationPrim;
    case 2: return e.informationSec;
    case 3: return e.dateCreation.isValid() ? QLocale().toString(e.dateCreation, QStringLiteral("dd.MM.yyyy HH:mm")) : QString();
    }
    return {};
}

QVariant ChronProfileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QStringList titles = {QStringLiteral("Art"), QStringLiteral("Eintrag"), QStringLiteral("Details"),
                                       QStringLiteral("Erstellt")};
    // The order must match the columns in data(); a section out of range gives an empty title.
    return titles.value(section);
}

void ChronProfileFilterModel::setFilter(const ChronProfileFilter &filter)
{
    m_filter = filter;
    // Runs filterAcceptsRow again over the source rows; without it the view would keep the rows of
    // the old filter.
    invalidateRowsFilter();
}

const ChronProfileElement *ChronProfileFilterModel::element(int proxyRow) const
{
    const auto *model = static_cast<const ChronProfileListModel *>(sourceModel());
    // A row the proxy does not have gives an invalid index here, and so null below.
    const QModelIndex source = mapToSource(index(proxyRow, 0));
    if (!model || !source.isValid())
        return nullptr;
    return &model->elements().at(source.row());
}

bool ChronProfileFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    const auto *model = static_cast<const ChronProfileListModel *>(sourceModel());
    return m_filter.accepts(model->elements().at(sourceRow));
}
