/*
 * Draws a label's text through QTextLayout instead of QLabel's own painting, so that a word wider
 * than the label can break. Measuring and painting share one layout routine, so the height
 * reported for a width matches the lines drawn at that width.
 */
#include "controls/WordBreakingLabel.h"

#include <QPainter>
#include <QTextLayout>

#include <cmath>

WordBreakingLabel::WordBreakingLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setToolTip(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

qreal WordBreakingLabel::layOut(QTextLayout &layout, qreal width) const
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFont(font());
    layout.beginLayout();
    qreal height = 0;
    // An invalid line marks the end of the text. Each line needs its width first, because only
    // then is its height known for placing the next one.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Margins wider than the label would make the width negative, so it is kept at 1 or more.
        line.setLineWidth(std::max<qreal>(width, 1));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

int WordBreakingLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    QTextLayout layout(text());
    const qreal lines = layOut(layout, width - margins.left() - margins.right());
    // Rounded up, since cutting the fraction could clip the last line: 33.2 becomes 34.
    return int(std::ceil(lines)) + margins.top() + margins.bottom();
}

QSize WordBreakingLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // The advance is in whole pixels while the layout measures fractions; the extra pixel keeps
    // the text on one line at its preferred width.
    const int oneLine = fontMetrics().horizontalAdvance(text()) + 1;
    return {oneLine + margins.left() + margins.right(), heightForWidth(oneLine + margins.left() + margins.right())};
}

QSize WordBreakingLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    const int few = fontMetrics().horizontalAdvance(QStringLiteral("MMMM"));
    return {few + margins.left() + margins.right(), fontMetrics().height() + margins.top() + margins.bottom()};
}

void WordBreakingLabel::paintEvent(QPaintEvent *)
{
    const QRect room = contentsRect();
    QTextLayout layout(text());
    const qreal height = layOut(layout, room.width());
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    qreal top = room.top();
    // With 40 of room and 30 of text, centring starts 5 down. Text taller than the room starts at
    // the top edge, not above it.
    if (alignment() & Qt::AlignVCenter)
        top += std::max<qreal>(0, (room.height() - height) / 2);
    else if (alignment() & Qt::AlignBottom)
        top += std::max<qreal>(0, room.height() - height);
    layout.draw(&painter, QPointF(room.left(), top));
}
