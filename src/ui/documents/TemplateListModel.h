#pragma once
// The template workbooks of one document kind for the template editor: a
// check box for the active one and the file's icon and editable name. Files
// dragged in are offered between rows only; a drop onto a row is refused.

#include <QAbstractTableModel>
#include <QList>
#include <QUrl>

#include <memory>

class QMimeData;
class TemplateItem;

class TemplateListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { ActiveColumn = 0, NameColumn = 1, ColumnCount = 2 };

    explicit TemplateListModel(QObject *parent = nullptr);
    ~TemplateListModel() override;

    void setTemplates(const QList<std::shared_ptr<TemplateItem>> &templates);
    const QList<std::shared_ptr<TemplateItem>> &templates() const { return m_templates; }
    std::shared_ptr<TemplateItem> at(int row) const { return m_templates.value(row); }
    // Shows the items' active flags again after they were changed.
    void refreshActive();

    // The dragged files when there are some and all are ".xlsx" (exact case).
    static bool DraggedFilesAreTemplates(const QMimeData *data);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

Q_SIGNALS:
    // The user switched a row's check box.
    void activeToggled(int row, bool active);
    // Workbooks dropped between rows, in the drag's order.
    void templatesDropped(const QList<QUrl> &files);

private:
    QList<std::shared_ptr<TemplateItem>> m_templates;
};
