#pragma once
// The boxes of one template group as rows: header, type, width and height,
// edited in place; the last column holds each row's delete button.

#include <QAbstractTableModel>

#include <memory>

class ProtocolElementStyle;
class ProtocolStyleGroup;

class SessionTemplateStylesModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { HeaderColumn = 0, TypeColumn, WidthColumn, HeightColumn, DeleteColumn, ColumnCount };

    explicit SessionTemplateStylesModel(std::shared_ptr<ProtocolStyleGroup> group, QObject *parent = nullptr);

    // The widths a box may take, as shown and as stored.
    static const QList<std::pair<QString, double>> &widths();
    // The stored type names; the table shows them in German (typeName).
    static QStringList types();
    static QString typeName(const QString &type);

    ProtocolElementStyle *style(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::shared_ptr<ProtocolStyleGroup> m_group;
};
