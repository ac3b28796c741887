#pragma once
// One appointment of a day cell, changed in place: title, times on its day
// and note go into the appointment at once (the line writes it back when
// the popover closes). "Session erstellen" opens the page for a new session
// with the appointment's client; "Löschen" removes the appointment and
// closes the popover.

#include "calendar/CalendarPopover.h"
#include "calendar/Day.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class TextView;

class ViewAppointmentPopover : public CalendarPopover
{
    Q_OBJECT
public:
    ViewAppointmentPopover(CalendarEventPtr event, DayPtr day, QWidget *owner);

    QLineEdit *titleField() const { return m_title; }
    QLabel *clientLabel() const { return m_clientLabel; }
    QTimeEdit *startEdit() const { return m_start; }
    QTimeEdit *stopEdit() const { return m_stop; }
    TextView *noteEditor() const { return m_note; }
    QPushButton *sessionButton() const { return m_session; }
    QPushButton *deleteButton() const { return m_delete; }

    void createSession();
    void deleteAppointment();

private:
    // The fields as the appointment now holds them.
    void showAppointment();

    CalendarEventPtr m_event;
    DayPtr m_day;
    QLineEdit *m_title;
    QLabel *m_clientLabel;
    QTimeEdit *m_start;
    QTimeEdit *m_stop;
    TextView *m_note;
    QPushButton *m_session;
    QPushButton *m_delete;
};
