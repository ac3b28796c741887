#pragma once
// Says at a field why the text typed there was not taken: a line in the
// error colour right under the field, in the form the field stands in. The
// text stays in the field to be mended, and the word with it, until the user
// changes the text or the field is shown a value. And keeps a form from
// saving while one of its fields holds such a text, or typed text not yet
// read. In a dialog the word's room under the field is kept from the start,
// so a word appearing moves no button.
//
//   // A field that reads what is typed (Bindings::formatted does this):
//   FieldRefusal::setReader(field, owner, [](const QString &typed) -> std::optional<QString> {
//       … take the text; or leave it and say why it was refused
//   });
//
//   // Every form's save, first:
//   if (FieldRefusal::holdsSave(this))
//       return;

#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QObject;
class QWidget;

namespace FieldRefusal {

// The field's line: made hidden and put under the field on the first call.
QLabel *of(QLineEdit *field);

// The field holds `typed`, which was not taken: `word` (whole sentences)
// shows under it, once its window is shown, until the refusal ends.
void refuse(QLineEdit *field, const QString &typed, const QString &word);
// The refusal ends: the word goes. The user changing the text ends it, and
// so does the field being shown a value (`markRead`).
void end(QLineEdit *field);
// The word about the text the field holds refused; none while it holds none.
std::optional<QString> refusal(const QLineEdit *field);

// How the field reads its text, for as long as `owner` lives: `read` takes
// the typed text, or leaves it in the field and gives the word why it was
// not taken. Leaving the field reads it, and so does a form's save. The
// field holds unread text from the start until it is first read or shown a
// value.
using Reader = std::function<std::optional<QString>(const QString &typed)>;
void setReader(QLineEdit *field, QObject *owner, Reader read);
// The field shows a value that was not typed: nothing in it is to be read,
// and a refusal of what was typed before ends.
void markRead(QLineEdit *field);
// Reads what was typed since the field was last read or shown a value.
void read(QLineEdit *field);

// Asked by a form before it saves: reads every field of `form` that holds
// unread text, then, when any field of it holds a refused text, shows its
// word, tells in a box that nothing was saved and which field and text are
// the cause, puts the focus into the field and answers true. Another act
// than a save names what was not done ("exportiert": "Nicht exportiert").
bool holdsSave(QWidget *form, const QString &act = QStringLiteral("gespeichert"));

}
