#pragma once
// The page "Kalender": a month of appointments from the practice's calendars.

#include <QWidget>

class MonthView;

class CalendarViewController : public QWidget
{
    Q_OBJECT
public:
    explicit CalendarViewController(QWidget *parent = nullptr);

    MonthView *monthView() const { return m_monthView; }

private:
    MonthView *m_monthView;
};
