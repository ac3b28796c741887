#pragma once
// A chart view whose dots can be clicked: a click on a dot selects its point
// and shows the balloon marker over it with the record behind the point; a
// click on empty chart space, or on the selected dot again, leaves no point
// selected. Without series the view shows its no-data text.

#include <QChartView>
#include <QList>
#include <QPointer>

#include <memory>
#include <optional>

class QScatterSeries;
class ChartBalloonMarker;

namespace store {
class ManagedObject;
class ObjectNotifier;
}

class PointChartView : public QChartView
{
    Q_OBJECT
public:
    explicit PointChartView(QWidget *parent = nullptr);
    ~PointChartView() override;

    QString noDataText;
    bool hasData() const;

    // The view owns the marker; a new one replaces the old.
    void setMarker(ChartBalloonMarker *marker);
    ChartBalloonMarker *marker() const { return m_marker; }

    // The clickable dots; `records[i]` stands behind point i of every series.
    // Clears the selection.
    void setPoints(const QList<QScatterSeries *> &dots, const QList<store::ManagedObject *> &records);
    std::optional<int> selectedIndex() const { return m_selected; }
    // The record behind a point; none when it was deleted or its store closed.
    store::ManagedObject *record(int index) const;

    // What a click on a dot of `series` at `point` does.
    void clickPoint(QScatterSeries *series, const QPointF &point);
    // What a click on empty chart space does.
    void clickEmpty();

Q_SIGNALS:
    void pointSelected(int index);
    void noPointSelected();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void drawForeground(QPainter *painter, const QRectF &rect) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeMarker();

    ChartBalloonMarker *m_marker = nullptr;
    QList<QScatterSeries *> m_dots;
    QList<store::ManagedObject *> m_records;
    QList<QPointer<store::ObjectNotifier>> m_alive;
    std::optional<int> m_selected;
    QPointer<QScatterSeries> m_selectedSeries;
    bool m_pointHit = false;
};
