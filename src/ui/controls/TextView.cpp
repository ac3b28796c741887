/*
 * Ties the editor's text to a getter and a setter. An edit goes out through m_set, while refresh()
 * brings text in with m_refreshing raised, so that loaded text isn't written back. Alignment and
 * line limit are kept as members because a change of layout direction or font means working them
 * out again.
 */
#include "controls/TextView.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextDocument>
#include <QTextOption>

TextView::TextView(std::function<QString()> get, std::function<void(const QString &)> set, QWidget *parent)
    : QPlainTextEdit(parent), m_get(std::move(get)), m_set(std::move(set))
{
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_refreshing && m_set)
            m_set(toPlainText());
    });
    refresh();
}

void TextView::refresh()
{
    const QString text = m_get ? m_get() : QString();
    if (text == toPlainText())
        return;
    m_refreshing = true;
    setPlainText(text);
    m_refreshing = false;
}

void TextView::setLineLimit(std::optional<int> lines)
{
    m_lineLimit = lines;
    // No limit, or one of zero or less, lifts the cap.
    if (!lines || *lines <= 0) {
        setMaximumHeight(QWIDGETSIZE_MAX);
        return;
    }
    const QFontMetrics metrics(font());
    const int margin = int(document()->documentMargin());
    // Five lines at 18 with margin 4 and frame 1 allow 90 + 8 + 2 = 100.
    setMaximumHeight(*lines * metrics.lineSpacing() + 2 * margin + 2 * frameWidth());
}

Qt::Alignment TextView::alignmentFor(TextAlignment alignment, Qt::LayoutDirection direction)
{
    const bool rightToLeft = direction == Qt::RightToLeft;
    switch (alignment) {
    case TextAlignment::center:
        return Qt::AlignHCenter;
    case TextAlignment::leading:
        return rightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    case TextAlignment::trailing:
        return rightToLeft ? Qt::AlignLeft : Qt::AlignRight;
    }
    return Qt::AlignLeft;
}

void TextView::setMultilineTextAlignment(TextAlignment alignment)
{
    m_alignment = alignment;
    applyAlignment();
}

void TextView::applyAlignment()
{
    QTextOption option = document()->defaultTextOption();
    // Left and right are already swapped for a right-to-left layout, and AlignAbsolute keeps Qt
    // from swapping them again.
    option.setAlignment(alignmentFor(m_alignment, layoutDirection()) | Qt::AlignAbsolute);
    document()->setDefaultTextOption(option);
}

void TextView::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        applyAlignment();
    else if (event->type() == QEvent::FontChange && m_lineLimit)
        setLineLimit(m_lineLimit);
}
