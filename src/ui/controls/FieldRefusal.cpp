#include "controls/FieldRefusal.h"

#include "shell/MessageBox.h"
#include "shell/Theme.h"

#include <QAbstractSpinBox>
#include <QBoxLayout>
#include <QDialog>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <algorithm>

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

// Whether `layout` has a place right below its item: a form's next row (in
// the field's column) or a column's next place. A row of widgets has none;
// its own holder is asked next.
bool hasPlaceBelow(QLayout *layout)
{
    const auto *column = qobject_cast<QBoxLayout *>(layout);
    return qobject_cast<QFormLayout *>(layout) || (column && column->direction() == QBoxLayout::TopToBottom);
}

// The room of the words under a field. In a dialog, which is only as large
// as its fields, it is kept while no word shows, for as long as the field is
// not hidden: nothing below it moves when a word appears, above all not the
// button being pressed when leaving the field refuses its text. It is as
// high as a word of the usual length (a refused date's) needs at its width,
// and grows only for a longer word. On a page, which has its own size, the
// room opens with the word: kept there, it crowded the page's forms. The
// fields of one row share the room below it. (A form's layout gives a hidden
// line no room, so the lines stand in a room of their own.)
class WordRoom : public QWidget
{
    Q_OBJECT
public:
    WordRoom(QWidget *parent, bool kept) : QWidget(parent), m_kept(kept)
    {
        // Its height is asked for its width (a layout asks the policy).
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setVisible(kept);
    }

    void add(QLabel *line)
    {
        line->setParent(this);
        line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_lines.append(line);
    }
    qsizetype lines() const { return m_lines.size(); }
    // A line shown or hidden, or its word changed.
    void changed()
    {
        if (!m_kept)
            setVisible(wordsHeight(QWIDGETSIZE_MAX) > 0);
        arrange();
        updateGeometry();
    }
    bool kept() const { return m_kept; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const int usual = m_kept ? fontMetrics()
                                       .boundingRect(QRect(0, 0, width, QWIDGETSIZE_MAX), Qt::TextWordWrap, usualWord())
                                       .height()
                                 : 0;
        // A little below the last line, where its letters reach below the
        // font's descent.
        return std::max(usual, wordsHeight(width)) + Theme::spacingTiny;
    }
    // It would have the width in which a usual word takes two lines: a form
    // sized by its hints (a dialog) gives its words no narrower room. It
    // takes one line where its form is wider.
    QSize sizeHint() const override
    {
        const int width = fontMetrics().horizontalAdvance(usualWord()) * 6 / 10;
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override { return {0, heightForWidth(QWIDGETSIZE_MAX)}; }

protected:
    void resizeEvent(QResizeEvent *) override { arrange(); }

private:
    static const QString &usualWord()
    {
        static const QString word =
            QStringLiteral("„31.02.2026“ ist kein gültiges Datum. Bitte als TT.MM.JJJJ eingeben.");
        return word;
    }
    int wordsHeight(int width) const
    {
        int height = 0;
        for (const QLabel *line : m_lines)
            height += !line || line->isHidden() ? 0 : line->heightForWidth(width);
        return height;
    }
    // The words shown, one under the other.
    void arrange()
    {
        int y = 0;
        for (QLabel *line : std::as_const(m_lines)) {
            if (!line || line->isHidden())
                continue;
            const int height = line->heightForWidth(width());
            line->setGeometry(0, y, width(), height + Theme::spacingTiny);
            y += height;
        }
    }

    QList<QPointer<QLabel>> m_lines;
    bool m_kept;
};

// Puts `line` right below item `index` of `layout`, which has a place there:
// into the room there, or a new one, `kept` or not.
void insertBelow(QLayout *layout, int index, QLabel *line, bool kept)
{
    auto *form = qobject_cast<QFormLayout *>(layout);
    int row = -1;
    if (form) {
        QFormLayout::ItemRole role;
        form->getItemPosition(index, &row, &role);
    }
    const QLayoutItem *below = form ? form->itemAt(row + 1, QFormLayout::FieldRole) : layout->itemAt(index + 1);
    auto *room = below ? qobject_cast<WordRoom *>(below->widget()) : nullptr;
    if (!room) {
        room = new WordRoom(line->parentWidget(), kept);
        if (form)
            form->insertRow(row + 1, static_cast<QWidget *>(nullptr), room);
        else
            qobject_cast<QBoxLayout *>(layout)->insertWidget(index + 1, room);
    }
    room->add(line);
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

// Whether the field stands in a layout that has a place below it yet.
bool placeable(QLineEdit *field)
{
    bool found = false;
    eachHolder(field, [&found](QLayout *layout, int) { return found = hasPlaceBelow(layout); });
    return found;
}

// The room follows its field being hidden and shown; a room the field
// shares with others stays.
void keepRoom(QLineEdit *field, QLabel *line)
{
    if (!line->property(kPlaced).toBool())
        return;
    auto *room = static_cast<WordRoom *>(line->parentWidget());
    const bool shown = !shownAs(field)->isHidden();
    if (room->kept() && (shown || room->lines() == 1))
        room->setVisible(shown);
}

// Shows or hides the word; its room is arranged anew.
void showLine(QLabel *line, bool shown)
{
    line->setVisible(shown);
    if (line->property(kPlaced).toBool())
        static_cast<WordRoom *>(line->parentWidget())->changed();
}

// Gives a field that can be refused its line, and so its room, as soon as it
// stands in its layout: polished as its window is shown, the room is there
// before the window takes its size; a field that can be refused only once
// shown (bound to a record later) gets it then.
class RoomKeeper : public QObject
{
    Q_OBJECT
public:
    explicit RoomKeeper(QLineEdit *field) : QObject(field), m_field(field) { shownAs(field)->installEventFilter(this); }

    static void watch(QLineEdit *field)
    {
        if (field->findChild<RoomKeeper *>(QString(), Qt::FindDirectChildrenOnly))
            return;
        new RoomKeeper(field);
        if (shownAs(field)->testAttribute(Qt::WA_WState_Polished) && !existing(field) && placeable(field))
            FieldRefusal::of(field);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        QLabel *line = existing(m_field);
        if (line && (type == QEvent::Show || type == QEvent::Hide))
            keepRoom(m_field, line);
        else if (!line && (type == QEvent::Polish || type == QEvent::Show) && placeable(m_field))
            FieldRefusal::of(m_field);
        return false;
    }

private:
    QLineEdit *m_field;
};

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
    showLine(line, true);
    // A dialog is as small as its fields: it grows by the line, which is
    // read whole.
    auto *dialog = qobject_cast<QDialog *>(field->window());
    if (QLayout *layout = dialog ? dialog->layout() : nullptr) {
        // Its layout measures the word's room anew.
        layout->invalidate();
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
    const bool inDialog = qobject_cast<QDialog *>(field->window());
    eachHolder(field, [line, inDialog, &placed](QLayout *layout, int index) {
        if (!(placed = hasPlaceBelow(layout)))
            return false;
        insertBelow(layout, index, line, inDialog);
        return true;
    });
    line->setProperty(kPlaced, placed);
    field->setProperty(kLine, QVariant::fromValue<QObject *>(line));
    // A form torn down may take the line before its field.
    QObject::connect(line, &QObject::destroyed, field, [field] { field->setProperty(kLine, QVariant()); });
    keepRoom(field, line);
    RoomKeeper::watch(field);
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
        showLine(line, false);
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
    RoomKeeper::watch(field);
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
