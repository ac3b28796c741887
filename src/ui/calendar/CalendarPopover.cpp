#include "calendar/CalendarPopover.h"

#include "shell/Theme.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimeEdit>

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
    if (!m_closedSent) {
        m_closedSent = true;
        Q_EMIT closed();
    }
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

QTimeEdit *CalendarPopover::timeEdit(const QTime &time)
{
    auto *edit = new QTimeEdit(this);
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    edit->setTime(time);
    return edit;
}
