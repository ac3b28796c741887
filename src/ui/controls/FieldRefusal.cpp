#include "controls/FieldRefusal.h"

#include "shell/MessageBox.h"

#include <QAbstractSpinBox>
#include <QBoxLayout>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

namespace {

constexpr const char *kLine = "fieldRefusal";
constexpr const char *kPlaced = "placedInLayout";
constexpr const char *kReader = "fieldReader";
constexpr const char *kRefusedText = "refusedText";
constexpr const char *kWord = "refusalWord";
constexpr const char *kEndsOnEdit = "refusalEndsOnEdit";

// What the user sees as the field: the date or number box whose editor it
// is, or the field itself.
QWidget *shownAs(QLineEdit *field)
{
    auto *box = qobject_cast<QAbstractSpinBox *>(field->parentWidget());
    return box ? static_cast<QWidget *>(box) : field;
}

QLabel *existing(const QLineEdit *field)
{
    return qobject_cast<QLabel *>(field->property(kLine).value<QObject *>());
}

// Lives with the owner that set it, the field pointing to it.
class FieldReader : public QObject
{
    Q_OBJECT
public:
    FieldReader(QObject *owner, FieldRefusal::Reader read) : QObject(owner), read(std::move(read)) {}

    FieldRefusal::Reader read;
    // The field's text after it was last read or shown a value.
    std::optional<QString> shown;
};

FieldReader *readerOf(const QLineEdit *field)
{
    return qobject_cast<FieldReader *>(field->property(kReader).value<QObject *>());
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

// The text of the label a form shows beside item `index`, without a colon.
QString labelBeside(QLayout *layout, int index)
{
    auto *form = qobject_cast<QFormLayout *>(layout);
    if (!form)
        return {};
    int row = -1;
    QFormLayout::ItemRole role;
    form->getItemPosition(index, &row, &role);
    const QLayoutItem *item = role == QFormLayout::FieldRole ? form->itemAt(row, QFormLayout::LabelRole) : nullptr;
    const auto *label = item ? qobject_cast<QLabel *>(item->widget()) : nullptr;
    QString text = label ? label->text().trimmed() : QString();
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text;
}

using AtHolder = std::function<bool(QLayout *layout, int index)>;

// Whether `layout` holds `widget`, at any depth; `at` is asked of the
// layouts that hold it, innermost first, with the index of the item that
// holds it, until one answers true (`done`).
bool holds(QLayout *layout, QWidget *widget, const AtHolder &at, bool &done)
{
    for (int i = 0; layout && i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() != widget && !(item->layout() && holds(item->layout(), widget, at, done)))
            continue;
        if (!done)
            done = at(layout, i);
        return true;
    }
    return false;
}

// `at` for every layout that holds the field, out to its window.
void eachHolder(QLineEdit *field, const AtHolder &at)
{
    bool done = false;
    for (QWidget *w = field; w && w->parentWidget() && !done; w = w->parentWidget())
        holds(w->parentWidget()->layout(), w, at, done);
}

// The label a form shows beside the field, or else the label that names it
// as its buddy (a row of its own, a grid).
QString labelOf(QLineEdit *field)
{
    QString label;
    eachHolder(field, [&label](QLayout *layout, int index) {
        label = labelBeside(layout, index);
        return !label.isEmpty();
    });
    if (!label.isEmpty())
        return label;
    const QWidget *shown = shownAs(field);
    for (const QLabel *named : field->window()->findChildren<QLabel *>()) {
        if (named->buddy() != shown)
            continue;
        label = named->text().trimmed();
        if (label.endsWith(QLatin1Char(':')))
            label.chop(1);
        return label;
    }
    return label;
}

// Shows the field's word, unless its window is hidden: a window being
// closed or torn down takes the focus from its fields; nobody reads a word
// then, and its layouts may be half gone.
void showWord(QLineEdit *field, const QString &word)
{
    if (field->window()->isHidden())
        return;
    QLabel *line = FieldRefusal::of(field);
    line->setText(word);
    // Outside any layout it stands just below the field.
    if (!line->property(kPlaced).toBool()) {
        const QWidget *shown = shownAs(field);
        line->setGeometry(QRect(shown->geometry().bottomLeft() + QPoint(0, 2),
                                QSize(shown->width(), line->heightForWidth(shown->width()))));
        line->raise();
    }
    line->show();
    // A dialog is as small as its fields: it grows by the line, which is
    // read whole.
    auto *dialog = qobject_cast<QDialog *>(field->window());
    if (QLayout *layout = dialog ? dialog->layout() : nullptr) {
        const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(dialog->width())
                                                       : layout->totalMinimumSize().height();
        if (needed > dialog->height())
            dialog->resize(dialog->width(), needed);
    }
}

}

namespace FieldRefusal {

QLabel *of(QLineEdit *field)
{
    if (QLabel *line = existing(field))
        return line;
    const QWidget *shown = shownAs(field);
    auto *line = new QLabel(shown->parentWidget());
    line->setObjectName(shown->objectName() + QStringLiteral("Refusal"));
    line->setProperty("role", QStringLiteral("error"));
    line->setWordWrap(true);
    line->hide();
    bool placed = false;
    eachHolder(field, [line, &placed](QLayout *layout, int index) { return placed = insertBelow(layout, index, line); });
    line->setProperty(kPlaced, placed);
    field->setProperty(kLine, QVariant::fromValue<QObject *>(line));
    return line;
}

void refuse(QLineEdit *field, const QString &typed, const QString &word)
{
    field->setProperty(kRefusedText, typed);
    field->setProperty(kWord, word);
    if (!field->property(kEndsOnEdit).toBool()) {
        field->setProperty(kEndsOnEdit, true);
        // The text edited is unread, even where it comes back to the text
        // refused: it is read, and refused, anew.
        QObject::connect(field, &QLineEdit::textEdited, field, [field] {
            const bool refused = refusal(field).has_value();
            end(field);
            if (FieldReader *reader = readerOf(field); reader && refused)
                reader->shown.reset();
        });
    }
    showWord(field, word);
}

void end(QLineEdit *field)
{
    field->setProperty(kRefusedText, QVariant());
    field->setProperty(kWord, QVariant());
    if (QLabel *line = existing(field))
        line->hide();
}

std::optional<QString> refusal(const QLineEdit *field)
{
    const QVariant word = field->property(kWord);
    return word.isValid() ? std::optional<QString>(word.toString()) : std::nullopt;
}

void setReader(QLineEdit *field, QObject *owner, Reader read)
{
    auto *reader = new FieldReader(owner, std::move(read));
    field->setProperty(kReader, QVariant::fromValue<QObject *>(reader));
    QObject::connect(reader, &QObject::destroyed, field, [field, reader] {
        if (field->property(kReader).value<QObject *>() == reader)
            field->setProperty(kReader, QVariant());
    });
    QObject::connect(field, &QLineEdit::editingFinished, reader, [field] { FieldRefusal::read(field); });
}

void markRead(QLineEdit *field)
{
    if (FieldReader *reader = readerOf(field))
        reader->shown = field->text();
    end(field);
}

void read(QLineEdit *field)
{
    FieldReader *reader = readerOf(field);
    const QString typed = field->text();
    if (!reader || reader->shown == typed)
        return;
    // Taking the text may rebind the field's form, which drops the reader.
    const QPointer<FieldReader> alive(reader);
    const std::optional<QString> why = reader->read(typed);
    if (alive)
        alive->shown = field->text();
    if (why)
        refuse(field, typed.trimmed(), *why);
}

bool holdsSave(QWidget *form, const QString &act)
{
    const QList<QLineEdit *> fields = form->findChildren<QLineEdit *>();
    for (QLineEdit *field : fields)
        read(field);
    for (QLineEdit *field : fields) {
        const std::optional<QString> word = refusal(field);
        if (!word)
            continue;
        // Refused while its window was hidden, it is said now.
        showWord(field, *word);
        const QString label = labelOf(field);
        const QString typed = field->property(kRefusedText).toString();
        const QString where = label.isEmpty() ? QStringLiteral("In einem Feld")
                                              : QStringLiteral("Im Feld „%1“").arg(label);
        const QString what = typed.isEmpty() ? QStringLiteral(" wurde nichts eingegeben")
                                             : QStringLiteral(" wurde „%1“ nicht übernommen").arg(typed);
        MessageBox::Show(where + what + QStringLiteral(", darum wurde nichts %1. Bitte geben Sie dort einen "
                                                       "gültigen Wert ein.").arg(act),
                         QStringLiteral("Nicht ") + act);
        // A date box selects its whole text, so a date typed replaces it.
        if (auto *box = qobject_cast<QAbstractSpinBox *>(shownAs(field))) {
            box->setFocus(Qt::OtherFocusReason);
            box->selectAll();
        } else {
            field->setFocus(Qt::OtherFocusReason);
            field->selectAll();
        }
        return true;
    }
    return false;
}

}

#include "FieldRefusal.moc"
