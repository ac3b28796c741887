/*
 * Holds widgets in numbered slots and shows or hides them together as the pointer enters or
 * leaves.
 */
#include "controls/TableViewCell_UnhideOnHover.h"

void TableViewCell_UnhideOnHover::setView(int slot, QWidget *view)
{
    // Slot 1 is array index 0; numbers outside 1 to 5 are ignored.
    if (slot < 1 || slot > int(m_views.size()))
        return;
    m_views[size_t(slot - 1)] = view;
    if (view)
        view->setVisible(false);
}

QWidget *TableViewCell_UnhideOnHover::view(int slot) const
{
    return slot < 1 || slot > int(m_views.size()) ? nullptr : m_views[size_t(slot - 1)].data();
}

void TableViewCell_UnhideOnHover::setViewsVisible(bool visible)
{
    // A widget destroyed elsewhere leaves a null pointer here and is skipped.
    for (const QPointer<QWidget> &v : m_views)
        if (v)
            v->setVisible(visible);
}

void TableViewCell_UnhideOnHover::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setViewsVisible(true);
}

void TableViewCell_UnhideOnHover::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setViewsVisible(false);
}
