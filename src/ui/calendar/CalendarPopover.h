#pragma once
// The frame of the calendar's popovers: a popup beside the cell or line it
// belongs to, gone (and deleted) when the user clicks elsewhere.

#include <QFrame>

#include <functional>

class QDate;
class QLayout;
class QPlainTextEdit;
class QTime;
class QTimeEdit;

class CalendarPopover : public QFrame
{
    Q_OBJECT
public:
    // `owner` must outlive the line or cell the popover belongs to; the
    // popover takes the page's look from it.
    explicit CalendarPopover(QWidget *owner);

    // Shows the popover to the right of the anchor, or to its left where
    // the screen ends.
    void showBeside(QWidget *anchor);

    // The note editor of both popovers: as high as its text, up to a limit.
    static void growWithText(QPlainTextEdit *editor);

protected:
    // A thin line between the title and the rest.
    QFrame *divider();
    // "Von: " start, space, "Bis: " end: hour and minute only.
    QLayout *timeRow(QTimeEdit *start, QTimeEdit *stop);
    // A time on the day `day` gives; once the user leaves it, it shows the
    // time that is saved for what was typed.
    QTimeEdit *timeEdit(const QTime &time, std::function<QDate()> day);

Q_SIGNALS:
    void closed();

protected:
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The alert being shown over the window, if any.
    QWidget *alertShowing() const;
    void sendClosed();

    bool m_closedSent = false;
    bool m_aside = false;
};
