/*
 * Presents one ProtocolStyleGroup to a table view, one row per box, and writes edits straight into
 * the box's style object. Nothing is copied: data() and setData() both reach the box through
 * style(), which maps a row to the group's list. When the group signals a change of its boxes the
 * model resets, so row numbers and indexes a view held before are void. The static lists of widths
 * and types serve the checks in setData() as well as the choices an editor offers.
 */
#include "protocols/SessionTemplateStylesModel.h"

#include "protocols/ProtocolElementStyle.h"
#include "protocols/ProtocolStyleGroup.h"

#include <QHash>

#include <cmath>

SessionTemplateStylesModel::SessionTemplateStylesModel(std::shared_ptr<ProtocolStyleGroup> group, QObject *parent)
    : QAbstractTableModel(parent), m_group(std::move(group))
{
    // Boxes come and go one click at a time; the few rows are read again.
    connect(m_group.get(), &ProtocolStyleGroup::protocolElementStylesChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

// The texts are keys as well as labels: setData() looks the chosen text up here, so they must stay
// unique and equal to what data() returns.
const QList<std::pair<QString, double>> &SessionTemplateStylesModel::widths()
{
    static const QList<std::pair<QString, double>> list = {
        {QStringLiteral("1/4"), 0.25}, {QStringLiteral("1/3"), 1.0 / 3.0}, {QStringLiteral("1/2"), 0.5},
        {QStringLiteral("2/3"), 2.0 / 3.0}, {QStringLiteral("3/4"), 0.75}, {QStringLiteral("1"), 1.0}};
    return list;
}

// A type missing from the default-height table is neither offered nor accepted by setData().
QStringList SessionTemplateStylesModel::types()
{
    return ProtocolElementStyle::DefaultHeightTable().keys();
}

QString SessionTemplateStylesModel::typeName(const QString &type)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("Text"), QStringLiteral("Zwischentitel")},
        {QStringLiteral("TextBox"), QStringLiteral("Textzeile")},
        {QStringLiteral("CheckBox"), QStringLiteral("Ankreuzfeld")},
        {QStringLiteral("Filter"), QStringLiteral("Zusatzboxen")},
        {QStringLiteral("MultilineTextBox"), QStringLiteral("Mehrzeiliger Text")},
        {QStringLiteral("Dropdown"), QStringLiteral("Auswahlliste")},
        {QStringLiteral("Collapse"), QStringLiteral("Aufklappbarer Titel")},
    };
    // An unknown type is shown under its stored name.
    return names.value(type, type);
}

// Null for a row outside the list, which covers the -1 of an invalid index. The group keeps
// ownership of the style.
ProtocolElementStyle *SessionTemplateStylesModel::style(int row) const
{
    const auto &styles = m_group->protocolElementStyles();
    return row >= 0 && row < styles.size() ? styles.at(row).get() : nullptr;
}

int SessionTemplateStylesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_group->protocolElementStyles().size());
}

int SessionTemplateStylesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SessionTemplateStylesModel::data(const QModelIndex &index, int role) const
{
    const ProtocolElementStyle *s = style(index.row());
    if (!s || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    switch (index.column()) {
    case HeaderColumn:
        return s->header().value_or(QString());
    case TypeColumn:
        // Editors need the stored name to find their entry; the display gets the German one.
        return role == Qt::EditRole ? s->type().value_or(QString()) : typeName(s->type().value_or(QString()));
    case WidthColumn: {
        // A box without width counts as full width, 1.0. The tolerance lets rounded values match:
        // 0.33 differs from 1/3 by about 0.0033 and shows as "1/3", while 0.4 fits no entry and
        // shows as "0.4".
        const double w = s->widthPercentage().value_or(1.0);
        for (const auto &[text, value] : widths())
            if (std::abs(value - w) < 0.005)
                return text;
        return QString::number(w, 'g', 3);
    }
    case HeightColumn:
        // Shown as a whole number, 22.6 as 23; a box without height leaves the cell empty.
        return s->height() ? QVariant(int(std::lround(*s->height()))) : QVariant();
    default:
        return {};
    }
}

bool SessionTemplateStylesModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    ProtocolElementStyle *s = style(index.row());
    if (!s || role != Qt::EditRole)
        return false;
    switch (index.column()) {
    case HeaderColumn:
        s->setHeader(value.toString());
        break;
    case TypeColumn:
        // A refused value returns false before anything is stored or signalled.
        if (!types().contains(value.toString()))
            return false;
        s->setType(value.toString());
        break;
    case WidthColumn: {
        const auto found = std::find_if(widths().begin(), widths().end(),
                                        [&value](const auto &w) { return w.first == value.toString(); });
        if (found == widths().end())
            return false;
        s->setWidthPercentage(found->second);
        break;
    }
    case HeightColumn: {
        bool ok = false;
        const double h = value.toDouble(&ok);
        // Text that is no number, zero and negative heights are refused.
        if (!ok || h <= 0)
            return false;
        s->setHeight(h);
        break;
    }
    default:
        return false;
    }
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags SessionTemplateStylesModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.column() != DeleteColumn)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant SessionTemplateStylesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QStringList titles = {QStringLiteral("Überschrift"), QStringLiteral("Typ"), QStringLiteral("Breite"),
                                       QStringLiteral("Höhe"), QString()};
    return titles.value(section);
}
