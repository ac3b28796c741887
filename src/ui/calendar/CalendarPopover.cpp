#include "calendar/CalendarPopover.h"

#include "shell/Theme.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>

CalendarPopover::CalendarPopover(QWidget *anchor)
    : QFrame(anchor ? anchor->window() : nullptr, Qt::Popup)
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
