#pragma once
// The fields of a session both session pages show: date, type of service,
// contingent, the three grades and the note, bound to one session record.
//
//   m_fields = new SessionDetailsFields(this);
//   layout->addRow("Datum", m_fields->date);
//   m_fields->bind(session, client);   // again for another session; nullptr unbinds

#include <QObject>

class Bindings;
class Client;
class QComboBox;
class QDateEdit;
class QPlainTextEdit;
class QSpinBox;
class QWidget;
class Session;

class SessionDetailsFields : public QObject
{
    Q_OBJECT
public:
    explicit SessionDetailsFields(QWidget *parent);

    void bind(Session *session, Client *client);

    QDateEdit *date;
    QComboBox *typeOfService;
    QComboBox *contingent;
    QSpinBox *grades[3];
    QPlainTextEdit *note;

private:
    Bindings *m_bindings;
};
