#pragma once
// The fields of a session both session pages show: date, duration, type of
// service, contingent, the three grades and the note, bound to one session
// record. The duration is shown and read in the client's units or minutes
// (SessionDuration); a text it refuses stays in the field with the word
// under it and holds the page's save (FieldRefusal), the session keeps its
// length.
//
//   m_fields = new SessionDetailsFields(this);
//   layout->addRow("Datum", m_fields->date);
//   layout->addRow("Dauer", m_fields->durationRow());
//   m_fields->bind(session, client);   // again for another session; nullptr unbinds

#include <QObject>

#include <functional>

class Binding;
class Bindings;
class Client;
class QComboBox;
class QDateEdit;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QWidget;
class QTabWidget;
class Session;
class SessionBoxesView;

class SessionDetailsFields : public QObject
{
    Q_OBJECT
public:
    explicit SessionDetailsFields(QWidget *parent);

    void bind(Session *session, Client *client);

    // Sets both box editors up on the session's protocols, laid out by the
    // first and second group of its template (none without session), and
    // names the two protocol tabs (1 and 2) after the groups.
    static void setUpProtocols(Session *session, SessionBoxesView *shortView, SessionBoxesView *longView,
                               QTabWidget *tabs);

    // The duration field with what it counts beside it.
    QHBoxLayout *durationRow() const;

    // For the fields that show what a session's bill is made from (date,
    // length, type of service, cost): `write` runs unless the session is
    // paid or billed; then the user is told why, and `shown` shows the
    // session's value again.
    static void writeUnlessBilled(Session *session, Binding *shown, const char *function,
                                  const std::function<void()> &write);
    // Whether the session refuses the change (see writeUnlessBilled); the
    // field is shown the session's value again then.
    static bool refusesUnlessFree(Session *session, Binding *shown, const char *function);

    QDateEdit *date;
    QLineEdit *duration;
    QLabel *durationUnit;
    QComboBox *typeOfService;
    QComboBox *contingent;
    QSpinBox *grades[3];
    QPlainTextEdit *note;

private:
    void bindDuration(Session *session, Client *client);

    Bindings *m_bindings;
};
