/*
 * Serves a shared list of messages as a Qt list model, with a proxy in front that drops the rows
 * in one display state. A message's elementDisplayChanged signal becomes dataChanged for its row,
 * and the proxy, filtering dynamically, then tests that row again. Both classes turn a row number
 * into a message pointer, or null when there is none; the proxy maps to the source row first.
 */
#include "shell/NewsListModel.h"

#include "account/WebNotification.h"
#include "account/WebNotifications.h"

NewsListModel::NewsListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

NewsListModel::~NewsListModel() = default;

void NewsListModel::setList(std::shared_ptr<WebNotifications> list)
{
    beginResetModel();
    // The old list may live on with other owners; still connected, its signal would run the lambda
    // below against the new m_list, which may be null.
    disconnect(m_changes);
    m_list = std::move(list);
    if (m_list) {
        m_changes = connect(m_list.get(), &WebNotifications::elementDisplayChanged, this,
                            [this](WebNotification *element) {
                                const auto &elements = m_list->elements();
                                for (size_t row = 0; row < elements.size(); ++row) {
                                    // Found by address; an element that is not in the list emits
                                    // nothing.
                                    if (elements[row].get() == element) {
                                        const QModelIndex at = index(int(row));
                                        Q_EMIT dataChanged(at, at);
                                        return;
                                    }
                                }
                            });
    }
    endResetModel();
}

WebNotification *NewsListModel::notification(int row) const
{
    if (!m_list || row < 0 || size_t(row) >= m_list->elements().size())
        return nullptr;
    return m_list->elements()[size_t(row)].get();
}

int NewsListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent, being a row itself, has no children.
    return parent.isValid() || !m_list ? 0 : int(m_list->elements().size());
}

QVariant NewsListModel::data(const QModelIndex &index, int role) const
{
    const WebNotification *n = notification(index.row());
    if (!n)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return n->header();
    case Qt::ToolTipRole:
        return n->body();
    case NotificationRole:
        return QVariant::fromValue(static_cast<QObject *>(const_cast<WebNotification *>(n)));
    default:
        return {};
    }
}

NewsFilterModel::NewsFilterModel(QObject *parent)
    : QSortFilterProxyModel(parent)
    , m_excluded(QStringLiteral("2"))
{
    // A changed display state reaches the filter as a data change.
    setDynamicSortFilter(true);
}

void NewsFilterModel::setExcludedDisplay(const QString &display)
{
    m_excluded = display;
    invalidateRowsFilter();
}

WebNotification *NewsFilterModel::notification(int row) const
{
    const auto *source = qobject_cast<const NewsListModel *>(sourceModel());
    // The row counts visible messages: with source row 0 filtered out, proxy row 0 maps to source
    // row 1.
    const QModelIndex at = mapToSource(index(row, 0));
    return source && at.isValid() ? source->notification(at.row()) : nullptr;
}

bool NewsFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    const auto *source = qobject_cast<const NewsListModel *>(sourceModel());
    const WebNotification *n = source ? source->notification(sourceRow) : nullptr;
    // With "2" excluded, a message in state "1" or "3" stays. Without a NewsListModel as direct
    // source, no row passes.
    return n && n->display_() != m_excluded;
}
