/*
 * Turns mouse clicks on a chart into a selected point. A press clears m_pointHit, a dot's clicked
 * signal sets it and runs clickPoint(), and a left release that hit no dot runs clickEmpty(). The
 * selection is an index together with its series, and placeMarker() needs both to find where the
 * balloon goes. The records are not owned here, so record() checks that one is still alive before
 * handing it out.
 */
#include "controls/PointChartView.h"

#include "controls/ChartBalloonMarker.h"
#include "store/ManagedObject.h"

#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPainter>
#include <QScatterSeries>

PointChartView::PointChartView(QWidget *parent) : QChartView(parent)
{
    setRenderHint(QPainter::Antialiasing);
}

PointChartView::~PointChartView()
{
    delete m_marker;
}

bool PointChartView::hasData() const
{
    return chart() && !chart()->series().isEmpty();
}

void PointChartView::setMarker(ChartBalloonMarker *marker)
{
    delete m_marker;
    m_marker = marker;
    if (m_marker)
        scene()->addItem(m_marker);
}

void PointChartView::setPoints(const QList<QScatterSeries *> &dots, const QList<store::ManagedObject *> &records)
{
    m_dots = dots;
    m_records = records;
    m_alive.clear();
    // The guards stay in step with the records, null ones included, so one index serves both
    // lists.
    for (store::ManagedObject *r : records)
        m_alive.append(r ? r->notifier() : nullptr);
    // An old index would point into the new lists, so the selection is dropped, without a signal.
    m_selected.reset();
    m_selectedSeries = nullptr;
    if (m_marker)
        m_marker->setVisible(false);
    for (QScatterSeries *s : dots) {
        connect(s, &QScatterSeries::clicked, this, [this, s](const QPointF &p) {
            m_pointHit = true;
            clickPoint(s, p);
        });
    }
    viewport()->update();
}

store::ManagedObject *PointChartView::record(int index) const
{
    // The guard turns null when the notifier is destroyed, so it is tested before the raw pointer
    // is followed.
    if (index < 0 || index >= m_records.size() || !m_alive.at(index))
        return nullptr;
    store::ManagedObject *r = m_records.at(index);
    return r && !r->isDeleted() ? r : nullptr;
}

void PointChartView::clickPoint(QScatterSeries *series, const QPointF &point)
{
    // Looked up by coordinates: of equal points the first counts, and one not in the series
    // changes nothing.
    const int index = int(series->points().indexOf(point));
    if (index < 0)
        return;
    if (m_selected == index && m_selectedSeries == series) {
        clickEmpty();
        return;
    }
    m_selected = index;
    m_selectedSeries = series;
    if (m_marker) {
        m_marker->refresh(record(index));
        placeMarker();
    }
    Q_EMIT pointSelected(index);
}

void PointChartView::clickEmpty()
{
    m_selected.reset();
    m_selectedSeries = nullptr;
    if (m_marker)
        m_marker->setVisible(false);
    Q_EMIT noPointSelected();
}

void PointChartView::placeMarker()
{
    if (!m_marker || !m_selected || !m_selectedSeries)
        return;
    const QPointF point = m_selectedSeries->at(*m_selected);
    const QPointF at = chart()->mapToScene(chart()->mapToPosition(point, m_selectedSeries));
    m_marker->showAt(at, QSizeF(viewport()->size()));
}

void PointChartView::mousePressEvent(QMouseEvent *event)
{
    m_pointHit = false;
    QChartView::mousePressEvent(event);
}

void PointChartView::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class goes first, since it delivers the dot's click that sets m_pointHit.
    QChartView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && !m_pointHit)
        clickEmpty();
    m_pointHit = false;
}

void PointChartView::resizeEvent(QResizeEvent *event)
{
    QChartView::resizeEvent(event);
    placeMarker();
}

void PointChartView::drawForeground(QPainter *painter, const QRectF &rect)
{
    QChartView::drawForeground(painter, rect);
    if (hasData() || noDataText.isEmpty())
        return;
    painter->save();
    painter->setPen(palette().color(QPalette::WindowText));
    painter->drawText(sceneRect(), Qt::AlignCenter | Qt::TextWordWrap, noDataText);
    painter->restore();
}
