#pragma once
// One month as six weeks of seven day cells, Monday first, with the buttons
// for the previous, the current and the next month. The days are read when
// the page is first shown and again with every change of month.

#include "calendar/Day.h"

#include <QList>
#include <QWidget>

class DayView;
class QLabel;
class QPushButton;
class QToolButton;

class MonthView : public QWidget
{
    Q_OBJECT
public:
    explicit MonthView(QWidget *parent = nullptr);

    static const QStringList &dayStrings();

    const QList<DayPtr> &days() const { return m_days; }
    // Shows the 42 days given, row by row.
    void setDays(QList<DayPtr> days);
    // The day the title and the month moves go by; it always lies in the month shown.
    DayPtr referenceDay() const;

    void showPreviousMonth();
    void showNextMonth();
    void showToday();

    QLabel *titleLabel() const { return m_title; }
    QLabel *warningLabel() const { return m_warning; }
    QToolButton *previousButton() const { return m_previous; }
    QToolButton *nextButton() const { return m_next; }
    QPushButton *todayButton() const { return m_today; }
    DayView *dayView(int index) const { return m_cells.value(index); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void updateWarning();

    QList<DayPtr> m_days;
    QDateTime m_month; // the reference day shown last
    QList<DayView *> m_cells;
    QLabel *m_title;
    QLabel *m_warning;
    QToolButton *m_previous;
    QToolButton *m_next;
    QPushButton *m_today;
};
