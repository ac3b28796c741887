#include "calendar/CalendarPopover.h"

#include "shell/Extensions.h"
#include "shell/Theme.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimeEdit>
#include <QTimer>

CalendarPopover::CalendarPopover(QWidget *owner)
    : QFrame(owner, Qt::Popup)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setProperty("role", QStringLiteral("card"));
    setFrameShape(QFrame::StyledPanel);
}

void CalendarPopover::showBeside(QWidget *anchor)
{
    adjustSize();
    QPoint pos = anchor->mapToGlobal(QPoint(anchor->width() + Theme::spacingSmall, 0));
    const QScreen *screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        if (pos.x() + width() > area.right())
            pos.setX(anchor->mapToGlobal(QPoint(0, 0)).x() - width() - Theme::spacingSmall);
        pos.setY(qBound(area.top(), pos.y(), qMax(area.top(), area.bottom() - height())));
    }
    move(pos);
    show();
}

void CalendarPopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    if (!m_aside)
        sendClosed();
}

void CalendarPopover::closeEvent(QCloseEvent *event)
{
    // Qt closes the popup when another window shows: an alert telling why
    // what was typed here was not saved would take it with it. The popover
    // steps aside for the alert and comes back once it is gone.
    QWidget *alert = isVisible() && QApplication::activePopupWidget() == this ? alertShowing() : nullptr;
    if (alert) {
        event->ignore();
        m_aside = true;
        hide();
        m_aside = false;
        alert->installEventFilter(this);
        return;
    }
    QFrame::closeEvent(event);
    // Closed while aside, it is not hidden again.
    if (!isVisible())
        sendClosed();
}

void CalendarPopover::sendClosed()
{
    if (!m_closedSent) {
        m_closedSent = true;
        Q_EMIT closed();
    }
}

QWidget *CalendarPopover::alertShowing() const
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w != this && w->isModal() && w->isVisible())
            return w;
    }
    return nullptr;
}

bool CalendarPopover::eventFilter(QObject *watched, QEvent *event)
{
    // The alert stepped aside for is gone: back once its own closing is
    // done, or after the next alert.
    if (event->type() == QEvent::Hide && watched->isWidgetType() && !isVisible()) {
        watched->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] {
            if (QWidget *next = alertShowing())
                next->installEventFilter(this);
            else
                show();
        });
    }
    return QFrame::eventFilter(watched, event);
}

void CalendarPopover::growWithText(QPlainTextEdit *editor)
{
    auto fit = [editor] {
        const QFontMetrics metrics(editor->font());
        const int lines = qBound(2, editor->document()->lineCount() + 1, 12);
        const int margins = 2 * (int(editor->document()->documentMargin()) + editor->frameWidth());
        editor->setFixedHeight(lines * metrics.lineSpacing() + margins);
    };
    QObject::connect(editor, &QPlainTextEdit::textChanged, editor, fit);
    fit();
}

QFrame *CalendarPopover::divider()
{
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

QLayout *CalendarPopover::timeRow(QTimeEdit *start, QTimeEdit *stop)
{
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Von: "), this));
    row->addWidget(start);
    row->addStretch(1);
    row->addWidget(new QLabel(QStringLiteral("Bis: "), this));
    row->addWidget(stop);
    return row;
}

QTimeEdit *CalendarPopover::timeEdit(const QTime &time, std::function<QDate()> day)
{
    auto *edit = new QTimeEdit(this);
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    edit->setTime(time);
    // A time the clock skips on that day is saved as the first one after
    // it: the field shows that once the user is done with it, not while
    // typing, which it would break.
    connect(edit, &QTimeEdit::editingFinished, edit,
            [edit, day = std::move(day)] { edit->setTime(localDateTime(day(), edit->time()).time()); });
    return edit;
}
