/*
 * Draws a date balloon at a chart point and turns epoch seconds into axis dates. A record's date
 * goes from refresh() to updateLabel(), which measures the text and stores the size; showAt() then
 * stores the point and makes the item visible, which it does only once a label exists.
 * boundingRect() and paint() each work out the offset from the same stored point, size and chart
 * size, so the painted shape and the area announced to the scene agree.
 */
#include "controls/ChartBalloonMarker.h"

#include "model/PIDEntry.h"
#include "model/Session.h"
#include "store/ManagedObject.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QTextOption>
#include <QTimeZone>

ChartBalloonMarker::ChartBalloonMarker(const QColor &color, const QFont &font, const QColor &textColor,
                                       const QMarginsF &insets)
    : color(color), font(font), textColor(textColor), insets(insets)
{
    setZValue(100);
    setVisible(false);
}

// The arrow is not added here: it is cut out of this height, so the bottom inset has to cover it
// if the text is to stay clear of it.
QSizeF ChartBalloonMarker::balloonSize(const QSizeF &labelSize, const QMarginsF &insets, const QSizeF &minimumSize)
{
    return {qMax(minimumSize.width(), labelSize.width() + insets.left() + insets.right()),
            qMax(minimumSize.height(), labelSize.height() + insets.top() + insets.bottom())};
}

void ChartBalloonMarker::updateLabel(const QString &text)
{
    // Must come before the size changes, since boundingRect() depends on it and the scene needs
    // the old area to erase it.
    prepareGeometryChange();
    label = text;
    const QSizeF labelSize = QFontMetricsF(font).size(Qt::TextSingleLine, text);
    m_size = balloonSize(labelSize, insets, minimumSize);
    update();
}

// Unshifted, the balloon is centred over the point with its bottom edge on it. A side that would
// leave the chart is moved to 8 inside it; a balloon too high is put below the point instead. For
// point (10, 20) and size 60 x 30 the corner is (-20, -10), so the offset is (28, 38) and the
// rectangle starts at (8, 28), 8 below the point. Without a chart size only the left and top edges
// are checked.
QPointF ChartBalloonMarker::offsetForDrawing(const QPointF &point, const QSizeF &size,
                                             const std::optional<QSizeF> &chartSize)
{
    const QPointF corner(point.x() - size.width() / 2, point.y() - size.height());
    QPointF offset(0, 0);
    if (corner.x() + offset.x() < 0)
        offset.setX(8 - corner.x());
    else if (chartSize && corner.x() + size.width() + offset.x() > chartSize->width())
        offset.setX(chartSize->width() - corner.x() - size.width() - 8);
    if (corner.y() + offset.y() < 0)
        offset.setY(size.height() + 8);
    else if (chartSize && corner.y() + size.height() + offset.y() > chartSize->height())
        offset.setY(chartSize->height() - corner.y() - size.height() - 8);
    return offset;
}

QRectF ChartBalloonMarker::balloonRect(const QPointF &point, const QPointF &offset, const QSizeF &size)
{
    return {point.x() + offset.x() - size.width() / 2, point.y() + offset.y() - size.height(), size.width(),
            size.height()};
}

// The tip is the point itself, not shifted by the offset, so a balloon pushed sideways still
// points at its value. The arrow's base stays centred on the body: at width 60 and arrow width 15
// it runs from x + 22.5 to x + 37.5.
QPolygonF ChartBalloonMarker::balloonPath(const QPointF &point, const QPointF &offset, const QSizeF &size,
                                          const QSizeF &arrow)
{
    const QRectF r = balloonRect(point, offset, size);
    const qreal x = r.x(), y = r.y(), w = r.width(), h = r.height();
    if (offset.y() > 0) {
        return QPolygonF({{x, y + arrow.height()},
                          {x + (w - arrow.width()) / 2, y + arrow.height()},
                          point,
                          {x + (w + arrow.width()) / 2, y + arrow.height()},
                          {x + w, y + arrow.height()},
                          {x + w, y + h},
                          {x, y + h},
                          {x, y + arrow.height()}});
    }
    return QPolygonF({{x, y},
                      {x + w, y},
                      {x + w, y + h - arrow.height()},
                      {x + (w + arrow.width()) / 2, y + h - arrow.height()},
                      point,
                      {x + (w - arrow.width()) / 2, y + h - arrow.height()},
                      {x, y + h - arrow.height()},
                      {x, y}});
}

QRectF ChartBalloonMarker::labelRect(const QPointF &point, const QPointF &offset, const QSizeF &size,
                                     const QSizeF &arrow, const QMarginsF &insets)
{
    const QRectF r = balloonRect(point, offset, size);
    // With the arrow on top the body starts lower, so the text moves down by the arrow's height.
    const qreal top = offset.y() > 0 ? insets.top() + arrow.height() : insets.top();
    return {r.x(), r.y() + top, r.width(), r.height() - insets.top() - insets.bottom()};
}

void ChartBalloonMarker::showAt(const QPointF &point, const std::optional<QSizeF> &chartSize)
{
    prepareGeometryChange();
    m_point = point;
    m_chartSize = chartSize;
    setVisible(label.has_value());
    update();
}

QRectF ChartBalloonMarker::boundingRect() const
{
    const QPointF offset = offsetForDrawing(m_point, m_size, m_chartSize);
    // The point is joined in because the tip can lie outside the shifted rectangle; the extra unit
    // on each side leaves room for antialiased edges.
    return balloonRect(m_point, offset, m_size).united(QRectF(m_point, QSizeF(1, 1))).adjusted(-1, -1, 1, 1);
}

void ChartBalloonMarker::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (!label)
        return;
    const QPointF offset = offsetForDrawing(m_point, m_size, m_chartSize);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    painter->drawPolygon(balloonPath(m_point, offset, m_size, arrowSize), Qt::WindingFill);
    painter->setFont(font);
    painter->setPen(textColor);
    QTextOption centred(Qt::AlignHCenter | Qt::AlignTop);
    painter->drawText(labelRect(m_point, offset, m_size, arrowSize, insets), *label, centred);
    painter->restore();
}

void ViewClientSuccessBalloonMarker::refresh(store::ManagedObject *record)
{
    // The cast gives null for a null record or one of another kind, and the label then stays as it
    // was.
    const auto *session = dynamic_cast<Session *>(record);
    if (session && session->prop_dateTime().isValid())
        updateLabel(session->prop_dateTime().toString(QStringLiteral("dd.MM.yy")));
}

void ViewClientPIDBaloonMarker::refresh(store::ManagedObject *record)
{
    const auto *entry = dynamic_cast<PIDEntry *>(record);
    if (entry && entry->dateTime().isValid())
        updateLabel(QLocale().toString(entry->dateTime(), QStringLiteral("dd.MM.yy")));
}

QString ChartsXAxisDateFormatter::format()
{
    return QLocale().dateFormat(QLocale::ShortFormat);
}

QString ChartsXAxisDateFormatter::stringForValue(double seconds)
{
    // Whole milliseconds are kept and the day is the local one: 84600 is 23:30 UTC on 1 January
    // 1970, but already 2 January at UTC+1.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC).toLocalTime();
    return QLocale().toString(date, format());
}
