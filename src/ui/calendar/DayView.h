#pragma once
// One cell of the month grid: the day's label, its appointments (scrolling
// when more than fit) and, on a click beside them, the popover that adds an
// appointment on that day.

#include "calendar/Day.h"

#include <QFrame>
#include <QPointer>

class AddAppointmentPopover;
class EventElement;
class QLabel;
class QScrollArea;
class QVBoxLayout;

class DayView : public QFrame
{
    Q_OBJECT
public:
    explicit DayView(QWidget *parent = nullptr);

    void setDay(DayPtr day, bool isInTargetMonth);
    const DayPtr &day() const { return m_day; }
    bool isInTargetMonth() const { return m_isInTargetMonth; }
    bool isHovered() const { return m_hover; }

    QLabel *dayLabel() const { return m_label; }
    QList<EventElement *> eventElements() const;
    // The add popover while it is shown.
    AddAppointmentPopover *addAppointmentPopover() const;
    // Opens the add popover as a click beside the appointments does, at once.
    void openAddAppointmentPopover();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showEvents();
    void showLabel();

    DayPtr m_day;
    bool m_isInTargetMonth = false;
    bool m_hover = false;
    QLabel *m_label;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QPointer<AddAppointmentPopover> m_popover;
    QMetaObject::Connection m_dayChanged;
};
