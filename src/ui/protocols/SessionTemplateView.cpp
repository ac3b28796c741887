/*
 * Builds two columns, group 0 for the short protocol and group 1 for the long one, with a title, a
 * table and an add button each. A table works on a SessionTemplateStylesModel over its group of
 * the template. Adding and deleting change the group, not the table: the model resets when the
 * group signals, and the reset brings new delete buttons. ChoiceDelegate supplies combo boxes for
 * type and width; as a Q_OBJECT class inside a .cpp file it needs the .moc include at the end.
 */
#include "protocols/SessionTemplateView.h"

#include "controls/SessionTemplateTableView.h"
#include "protocols/ProtocolStyleGroup.h"
#include "protocols/SessionTemplateEditing.h"
#include "protocols/SessionTemplateStylesModel.h"
#include "protocols/Template.h"
#include "shell/LogManager.h"

#include <QComboBox>
#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// Type and width are picked from a list.
class ChoiceDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Header and height keep Qt's default editors.
        if (index.column() != SessionTemplateStylesModel::TypeColumn
            && index.column() != SessionTemplateStylesModel::WidthColumn)
            return QStyledItemDelegate::createEditor(parent, option, index);
        // An entry carries as its data the value setData() accepts: "Textzeile" is shown,
        // "TextBox" is stored.
        auto *box = new QComboBox(parent);
        // Types are shown in German and stored by their own names.
        if (index.column() == SessionTemplateStylesModel::TypeColumn)
            for (const QString &type : SessionTemplateStylesModel::types())
                box->addItem(SessionTemplateStylesModel::typeName(type), type);
        else
            for (const auto &w : SessionTemplateStylesModel::widths())
                box->addItem(w.first, w.first);
        return box;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // A value that is not in the list, such as a width of 0.4, gives -1 from findData() and
        // leaves the box without a choice. If it is closed like that, setData() gets an empty
        // value and refuses it, so the stored width stays.
        if (auto *box = qobject_cast<QComboBox *>(editor))
            box->setCurrentIndex(box->findData(index.data(Qt::EditRole)));
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *box = qobject_cast<QComboBox *>(editor))
            model->setData(index, box->currentData(), Qt::EditRole);
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }
};

} // namespace

SessionTemplateView::SessionTemplateView(std::shared_ptr<Template> sessionTemplate, QWidget *parent)
    : QWidget(parent), m_template(std::move(sessionTemplate))
{
    auto *layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout = layout;
    const QString titles[] = {QStringLiteral("Kurzprotokoll"), QStringLiteral("Langprotokoll")};
    for (int group = 0; group < 2; ++group) {
        auto *column = new QVBoxLayout;
        auto *title = new QLabel(titles[group]);
        title->setProperty("role", "sectionTitle");
        column->addWidget(title);
        auto *table = new SessionTemplateTableView;
        m_tables[group] = table;
        m_add[group] = new QPushButton(QStringLiteral("Box hinzufügen"));
        column->addWidget(table, 1);
        column->addWidget(m_add[group], 0, Qt::AlignLeft);
        layout->addLayout(column, 1);
        connect(m_add[group], &QPushButton::clicked, this, [this, group] { addHeader(group); });
        const auto &groups = m_template->protocolStyles();
        // A template with one group gets its second table without a model and with the button off:
        // for group 1 the test 1 <= 1 holds.
        if (groups.size() <= group) {
            m_add[group]->setEnabled(false);
            continue;
        }
        const std::shared_ptr<ProtocolStyleGroup> styles = groups.at(group);
        // Model and delegate are children of the table and go with it; the view takes ownership of
        // neither by itself.
        auto *model = new SessionTemplateStylesModel(styles, table);
        table->setModel(model);
        table->setItemDelegate(new ChoiceDelegate(table));
        table->verticalHeader()->hide();
        // The header takes what the type, size and delete columns leave.
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        table->horizontalHeader()->setSectionResizeMode(SessionTemplateStylesModel::HeaderColumn, QHeaderView::Stretch);
        table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                               | QAbstractItemView::EditKeyPressed);
        // The captured shared pointer keeps the group alive for as long as the table can call
        // this. A null style or a false from removeBox() is only logged.
        table->removeDelegate = [styles](ProtocolElementStyle *style) {
            if (!style || !SessionTemplateEditing::removeBox(*styles, style))
                LOG_ERROR_IN("btnDelete_Click(_:)", QStringLiteral("Error: wrong layout?"));
        };
        // Connected after setModel(), whose own connection makes the view drop its index widgets
        // on a reset. Qt runs slots in the order of connection, so the new buttons are set once
        // the old ones are gone; the other way round they would be dropped too.
        connect(model, &QAbstractItemModel::modelReset, this, [this, group] { showDeleteButtons(group); });
        showDeleteButtons(group);
    }
}

void SessionTemplateView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Side by side a table needs about 500 pixels to show its headers and
    // types whole; a narrower window stacks the two.
    constexpr int sideBySide = 1000;
    // At a width of 1000 the tables stand side by side, at 999 they stack.
    m_layout->setDirection(width() >= sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void SessionTemplateView::addHeader(int group)
{
    // The public add methods reach this even while the button is disabled, so the group is checked
    // again.
    if (m_template->protocolStyles().size() > group)
        SessionTemplateEditing::addBox(*m_template->protocolStyles().at(group));
}

void SessionTemplateView::showDeleteButtons(int group)
{
    SessionTemplateTableView *table = m_tables[group];
    // The cast relies on the table having its model; the constructor calls this only for groups
    // that got one.
    auto *model = static_cast<SessionTemplateStylesModel *>(table->model());
    for (int row = 0; row < model->rowCount(); ++row) {
        auto *button = new QPushButton(QStringLiteral("Löschen"));
        button->setProperty("role", "danger");
        ProtocolElementStyle *style = model->style(row);
        // The button remembers the style rather than its row, since rows shift when a box above
        // goes.
        connect(button, &QPushButton::clicked, table, [table, style] { table->removeStyle(style); });
        table->setIndexWidget(model->index(row, SessionTemplateStylesModel::DeleteColumn), button);
    }
}

#include "SessionTemplateView.moc"
