#pragma once
// One appointment in a day cell: the start hour and the full title. A click
// opens the appointment in the view popover; when that closes, the
// appointment is written back to its calendar.

#include "calendar/Day.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class ViewAppointmentPopover;

class EventElement : public QWidget
{
    Q_OBJECT
public:
    EventElement(CalendarEventPtr event, DayPtr day, QWidget *parent = nullptr);

    const CalendarEventPtr &event() const { return m_event; }
    bool isPopoverActive() const { return !m_popover.isNull(); }
    ViewAppointmentPopover *popover() const;
    QLabel *hourLabel() const { return m_hour; }
    QLabel *titleLabel() const { return m_title; }
    // Opens the view popover as a click does, at once; nothing for all-day
    // appointments. While a change of the appointment is being saved, once
    // that is done: what the save reads back would undo a change made
    // meanwhile.
    void openPopover();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Hour and title as the appointment now holds them.
    void showAppointment();

    CalendarEventPtr m_event;
    DayPtr m_day;
    QLabel *m_hour;
    QLabel *m_title;
    QPointer<ViewAppointmentPopover> m_popover;
    // Asked for while a change of the appointment was being saved.
    bool m_openWhenSaved = false;
};
