#include "controls/FieldRefusal.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

constexpr const char *kLine = "fieldRefusal";
constexpr const char *kPlaced = "placedInLayout";

QLabel *existing(const QLineEdit *field)
{
    return qobject_cast<QLabel *>(field->property(kLine).value<QObject *>());
}

// Puts `line` right below item `index` of `layout`: a form's next row (in
// the field's column) or a column's next place. A row of widgets has no
// place below; its own holder is asked next.
bool insertBelow(QLayout *layout, int index, QLabel *line)
{
    if (auto *form = qobject_cast<QFormLayout *>(layout)) {
        int row = -1;
        QFormLayout::ItemRole role;
        form->getItemPosition(index, &row, &role);
        form->insertRow(row + 1, static_cast<QWidget *>(nullptr), line);
        return true;
    }
    auto *column = qobject_cast<QBoxLayout *>(layout);
    if (!column || column->direction() != QBoxLayout::TopToBottom)
        return false;
    column->insertWidget(index + 1, line);
    return true;
}

// Whether `layout` holds `widget`, at any depth; places `line` below it in
// the innermost layout that can.
bool holds(QLayout *layout, QWidget *widget, QLabel *line, bool &placed)
{
    for (int i = 0; layout && i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() != widget && !(item->layout() && holds(item->layout(), widget, line, placed)))
            continue;
        if (!placed)
            placed = insertBelow(layout, i, line);
        return true;
    }
    return false;
}

}

namespace FieldRefusal {

QLabel *of(QLineEdit *field)
{
    if (QLabel *line = existing(field))
        return line;
    auto *line = new QLabel(field->parentWidget());
    line->setObjectName(field->objectName() + QStringLiteral("Refusal"));
    line->setProperty("role", QStringLiteral("error"));
    line->setWordWrap(true);
    line->hide();
    bool placed = false;
    for (QWidget *w = field; w && w->parentWidget() && !placed; w = w->parentWidget())
        holds(w->parentWidget()->layout(), w, line, placed);
    line->setProperty(kPlaced, placed);
    field->setProperty(kLine, QVariant::fromValue<QObject *>(line));
    QObject::connect(field, &QLineEdit::textEdited, line, &QWidget::hide);
    return line;
}

void show(QLineEdit *field, const QString &text)
{
    // A window being closed or torn down takes the focus from its fields:
    // nobody reads a word then, and its layouts may be half gone.
    if (field->window()->isHidden())
        return;
    QLabel *line = of(field);
    line->setText(text);
    // Outside any layout it stands just below the field.
    if (!line->property(kPlaced).toBool()) {
        line->setGeometry(QRect(field->geometry().bottomLeft() + QPoint(0, 2),
                                QSize(field->width(), line->heightForWidth(field->width()))));
        line->raise();
    }
    line->show();
}

void hide(QLineEdit *field)
{
    if (QLabel *line = existing(field))
        line->hide();
}

}
