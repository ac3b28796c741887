/*
 * Serves a two-column table over a shared list of template items: a check box column and an
 * editable name column. The owner hands the list in through setTemplates, and the views read it
 * back through data. User actions take two paths: a rename is written straight to the item, while
 * a check box click and a file drop are only announced by signal. The owner must then change the
 * items and call refreshActive, or pass a new list to setTemplates, before the table shows the
 * result.
 */
#include "documents/TemplateListModel.h"

#include "documents/TemplateItem.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeData>

TemplateListModel::TemplateListModel(QObject *parent) : QAbstractTableModel(parent) {}

TemplateListModel::~TemplateListModel() = default;

// The list is swapped inside a model reset, so attached views drop their old indexes and
// selection. The items themselves stay shared with the caller.
void TemplateListModel::setTemplates(const QList<std::shared_ptr<TemplateItem>> &templates)
{
    beginResetModel();
    m_templates = templates;
    endResetModel();
}

void TemplateListModel::refreshActive()
{
    // With no rows the last index would be row -1, so nothing is announced. With three templates
    // the range runs from row 0 to row 2.
    if (!m_templates.isEmpty())
        Q_EMIT dataChanged(index(0, ActiveColumn), index(int(m_templates.size()) - 1, ActiveColumn),
                           {Qt::CheckStateRole});
}

bool TemplateListModel::DraggedFilesAreTemplates(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty())
        return false;
    // One unsuitable entry refuses the whole drag: "a.xlsx" together with "b.XLSX" or a remote URL
    // gives false.
    for (const QUrl &url : urls)
        if (!url.isLocalFile() || QFileInfo(url.toLocalFile()).suffix() != QStringLiteral("xlsx"))
            return false;
    return true;
}

int TemplateListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_templates.size());
}

int TemplateListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TemplateListModel::data(const QModelIndex &index, int role) const
{
    const std::shared_ptr<TemplateItem> item = at(index.row());
    // at() gives null for a row outside the list, including the -1 of an invalid index.
    if (!item)
        return {};
    if (index.column() == ActiveColumn) {
        if (role == Qt::CheckStateRole)
            return item->isActive() ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::ToolTipRole)
            return QStringLiteral("Aktiv");
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return item->fileName();
    case Qt::DecorationRole: {
        // One provider is kept for all calls, as views ask for the icon again on repainting.
        static QFileIconProvider provider;
        return provider.icon(QFileInfo(item->pathToFile().toLocalFile()));
    }
    case Qt::ToolTipRole:
        return item->pathToFile().toLocalFile();
    default:
        return {};
    }
}

bool TemplateListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const std::shared_ptr<TemplateItem> item = at(index.row());
    if (!item)
        return false;
    if (index.column() == ActiveColumn && role == Qt::CheckStateRole) {
        // The item is not changed here. The receiver of the signal decides, and the box shows its
        // answer after refreshActive.
        Q_EMIT activeToggled(index.row(), value.toInt() == Qt::Checked);
        return true;
    }
    if (index.column() == NameColumn && role == Qt::EditRole) {
        const QString name = value.toString().trimmed();
        // An empty or unchanged name counts as no edit, so the item is not asked to rename its
        // file.
        if (name.isEmpty() || name == item->fileName())
            return false;
        item->setFileName(name);
        // No role list is given, so views read the tooltip path and the icon again along with the
        // name.
        Q_EMIT dataChanged(index, index);
        return true;
    }
    return false;
}

QVariant TemplateListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == ActiveColumn ? QStringLiteral("Aktiv") : QStringLiteral("Vorlage");
}

Qt::ItemFlags TemplateListModel::flags(const QModelIndex &index) const
{
    // Only the space between rows takes drops (the invalid parent).
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == ActiveColumn)
        flags |= Qt::ItemIsUserCheckable;
    else
        flags |= Qt::ItemIsEditable;
    return flags;
}

QStringList TemplateListModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

Qt::DropActions TemplateListModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

bool TemplateListModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int, int,
                                        const QModelIndex &parent) const
{
    // A drop onto a row arrives with that row as parent; between rows (or
    // on the empty list) without one.
    if (parent.isValid())
        return false;
    return DraggedFilesAreTemplates(data);
}

bool TemplateListModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                     const QModelIndex &parent)
{
    // No row is inserted here; dropped files appear once the owner sets a new list.
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    Q_EMIT templatesDropped(data->urls());
    return true;
}
