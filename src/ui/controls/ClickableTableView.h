#pragma once
// The table view of the program. A right click selects the row under the
// pointer like a press and then tells the table's delegate, when it adopts
// NSTableViewClickableDelegate, which row was clicked; a click below the
// last row only does what a press does.

#include <QPointer>
#include <QTableView>

class QPoint;

class NSTableViewClickableDelegate
{
public:
    virtual ~NSTableViewClickableDelegate() = default;
    // `point` is in the table's (viewport's) coordinates.
    virtual void tableViewRowRightClicked(QTableView *tableView, int row, const QPoint &point) = 0;
};

class ClickableTableView : public QTableView
{
    Q_OBJECT
public:
    using QTableView::QTableView;

    // Usually the page that owns the table; it is told only when it adopts
    // NSTableViewClickableDelegate.
    QObject *delegate() const { return m_delegate; }
    void setDelegate(QObject *delegate) { m_delegate = delegate; }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QPointer<QObject> m_delegate;
};
