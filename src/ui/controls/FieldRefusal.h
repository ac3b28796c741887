#pragma once
// Says at a field why the text typed there was not taken: a line in the
// error colour right under the field, in the form the field stands in,
// until the next thing is typed there. And keeps a form from saving while
// one of its fields holds such a text, or typed text not yet read.
//
//   FieldRefusal::show(field, QStringLiteral("„abc“ ist kein gültiger Betrag. …"));
//
//   // A field that reads what is typed (Bindings::formatted does this):
//   FieldRefusal::setReader(field, owner, [](const QString &typed) -> std::optional<QString> {
//       … take the text, or put the value from before back; why it was refused, or none
//   });
//
//   // Every form's save, first:
//   if (FieldRefusal::holdsSave(this))
//       return;

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QObject;
class QString;
class QWidget;

namespace FieldRefusal {

// The field's line: made hidden and put under the field on the first call.
QLabel *of(QLineEdit *field);
void show(QLineEdit *field, const QString &text);
// Hides the field's line, if it has one.
void hide(QLineEdit *field);

// How the field reads its text, for as long as `owner` lives: `read` takes
// the typed text, or puts the value from before back into the field, and
// gives the reason a refused text was not taken (a sentence without its
// full stop), or none once taken. Leaving the field reads it, and so does a
// form's save; the refusal shows under the field with the value that stays.
// The field holds unread text from the start until it is first read or
// shown a value (`markRead`).
using Reader = std::function<std::optional<QString>(const QString &typed)>;
void setReader(QLineEdit *field, QObject *owner, Reader read);
// The field shows a value that was not typed: nothing in it is to be read.
void markRead(QLineEdit *field);
// Reads what was typed since the field was last read or shown a value.
void read(QLineEdit *field);

// Asked by a form before it saves: reads every field of `form` that holds
// unread text, then, when any field of it holds a refused text, keeps its
// word, tells in a box that nothing was saved and which field and text are
// the cause, puts the focus into the field and answers true.
bool holdsSave(QWidget *form);

}
