#pragma once
// One month as six weeks of seven day cells, Monday first, with the buttons
// for the previous, the current and the next month. The days are read when
// the page is first shown and again with every change of month: the grid of
// the month shows at once, its appointments once the calendars are read,
// which goes on in slices between events.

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
    // True while the calendars are read for the month shown.
    bool isReading() const { return m_reading; }

    // How long one slice of reading may take.
    static inline int sliceMilliseconds = 8;

    QLabel *titleLabel() const { return m_title; }
    QLabel *warningLabel() const { return m_warning; }
    // Names the calendar files the month does not show, and why.
    QLabel *noticeLabel() const { return m_notice; }
    // Tells while a change of an appointment is being saved.
    QLabel *savingLabel() const { return m_saving; }
    QToolButton *previousButton() const { return m_previous; }
    QToolButton *nextButton() const { return m_next; }
    QPushButton *todayButton() const { return m_today; }
    DayView *dayView(int index) const { return m_cells.value(index); }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateWarning();
    void updateSaving();
    // The month of the date with its appointments, read in slices.
    void showMonth(const QDateTime &date);
    void scheduleSlice();
    void readSlice();

    QList<DayPtr> m_days;
    QDateTime m_month; // the reference day shown last
    bool m_reading = false;
    quint64 m_generation = 0;
    int m_filledCells = -1; // cells given their appointments; -1 while the calendars are read
    QList<DayView *> m_cells;
    QLabel *m_title;
    QLabel *m_warning;
    QLabel *m_notice;
    QLabel *m_saving;
    QToolButton *m_previous;
    QToolButton *m_next;
    QPushButton *m_today;
};
