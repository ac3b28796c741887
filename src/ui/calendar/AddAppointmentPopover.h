#pragma once
// The small form that adds an appointment on one day: title, start and end
// on that day, optionally a client and, after "Details", a note. "Speichern"
// checks it, writes it into the calendar and adds it to the day.

#include "calendar/CalendarPopover.h"
#include "calendar/Day.h"

#include <QPointer>

class Client;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class SelectionList;
class TextView;

class AddAppointmentPopover : public CalendarPopover
{
    Q_OBJECT
public:
    // `currentHour` decides the times it starts with.
    AddAppointmentPopover(DayPtr day, int currentHour, QWidget *owner);

    QLineEdit *titleField() const { return m_title; }
    QLabel *clientLabel() const { return m_clientLabel; }
    QTimeEdit *startEdit() const { return m_start; }
    QTimeEdit *stopEdit() const { return m_stop; }
    QPushButton *profileButton() const { return m_profileButton; }
    QPushButton *removeClientButton() const { return m_removeClient; }
    QPushButton *detailsButton() const { return m_details; }
    TextView *noteEditor() const { return m_note; }
    QLabel *noteLabel() const { return m_noteLabel; }
    QPushButton *saveButton() const { return m_save; }
    // The client picker while it is shown.
    SelectionList *clientPicker() const;
    Client *client() const { return m_client; }

    void showClientPicker();
    void save();

private:
    void setClient(Client *client);

    DayPtr m_day;
    QString m_noteText;
    Client *m_client = nullptr;
    QPointer<QObject> m_clientAlive;
    QLineEdit *m_title;
    QLabel *m_clientLabel;
    QTimeEdit *m_start;
    QTimeEdit *m_stop;
    QPushButton *m_profileButton;
    QPushButton *m_removeClient;
    QPushButton *m_details;
    TextView *m_note;
    QLabel *m_noteLabel;
    QPushButton *m_save;
    QPointer<SelectionList> m_picker;
};
