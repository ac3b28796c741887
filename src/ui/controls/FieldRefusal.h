#pragma once
// Says at a field why the text typed there was not taken: a line in the
// error colour right under the field, in the form the field stands in,
// until the next thing is typed there.
//
//   FieldRefusal::show(field, QStringLiteral("„abc“ ist kein gültiger Betrag. …"));

class QLabel;
class QLineEdit;
class QString;

namespace FieldRefusal {

// The field's line: made hidden and put under the field on the first call.
QLabel *of(QLineEdit *field);
void show(QLineEdit *field, const QString &text);
// Hides the field's line, if it has one.
void hide(QLineEdit *field);

}
