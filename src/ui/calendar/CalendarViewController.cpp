/*
 * Fills the whole page with a single MonthView, laid out edge to edge without any margins.
 */
#include "calendar/CalendarViewController.h"

#include "calendar/MonthView.h"

#include <QVBoxLayout>

CalendarViewController::CalendarViewController(QWidget *parent)
    : QWidget(parent)
    , m_monthView(new MonthView(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_monthView);
}
