/*
 * Keeps a text field's fixed height equal to what its text needs. Each text change and each resize
 * measures again, and a text change then runs updatedHeightDelegate. A new placeholder alone sets
 * off neither, so updateHeight() has to be called after it.
 */
#include "controls/SelfResizingTextField.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextDocument>

SelfResizingTextField::SelfResizingTextField(QWidget *parent) : QPlainTextEdit(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Leaves Tab to keyPressEvent() instead of moving the focus.
    setTabChangesFocus(false);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        updateHeight();
        if (updatedHeightDelegate)
            updatedHeightDelegate();
    });
    updateHeight();
}

int SelfResizingTextField::measuredHeight() const
{
    QString text = toPlainText();
    if (text.isEmpty())
        text = placeholderText();
    const QFontMetrics metrics(font());
    const int margin = int(document()->documentMargin());
    const int width = qMax(1, viewport()->width() - 2 * margin);
    const int textHeight = text.isEmpty()
        ? metrics.lineSpacing()
        : metrics.boundingRect(QRect(0, 0, width, 1 << 24), Qt::TextWordWrap | Qt::TextExpandTabs, text).height();
    // Three lines at 16 with margin 4 and frame 1 take 48 + 8 + 2 = 58.
    return qMax(textHeight, metrics.lineSpacing()) + 2 * margin + 2 * frameWidth();
}

void SelfResizingTextField::updateHeight()
{
    const int h = measuredHeight();
    // setFixedHeight() leads back here through resizeEvent(), and the comparison ends that loop.
    // The minimum is tested too, as a height can match without being fixed.
    if (height() != h || minimumHeight() != h)
        setFixedHeight(h);
}

void SelfResizingTextField::appendAtEnd(const QString &character)
{
    // A separate cursor does the insert, so the field's own caret isn't sent to the end.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(character);
    if (updatedHeightDelegate)
        updatedHeightDelegate();
}

void SelfResizingTextField::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        appendAtEnd(QStringLiteral("\n"));
        event->accept();
        return;
    case Qt::Key_Tab:
        appendAtEnd(QStringLiteral("\t"));
        event->accept();
        return;
    default:
        QPlainTextEdit::keyPressEvent(event);
    }
}

void SelfResizingTextField::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    updateHeight();
}
