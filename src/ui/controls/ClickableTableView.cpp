/*
 * Lets QTableView handle every press first, so the selection is already updated when the delegate
 * hears of a right click.
 */
#include "controls/ClickableTableView.h"

#include <QMouseEvent>

void ClickableTableView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::RightButton) {
        QTableView::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    // Read before the base handler, whose selection signals may run code that moves rows.
    const int row = rowAt(point.y());
    QTableView::mousePressEvent(event);
    if (row == -1)
        return;
    if (auto *clickable = dynamic_cast<NSTableViewClickableDelegate *>(m_delegate.data()))
        clickable->tableViewRowRightClicked(this, row, point);
}
