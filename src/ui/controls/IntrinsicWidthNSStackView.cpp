#include "controls/IntrinsicWidthNSStackView.h"

#include <QHBoxLayout>

#include <algorithm>

IntrinsicWidthNSStackView::IntrinsicWidthNSStackView(QWidget *parent) : QWidget(parent), m_stack(new QHBoxLayout(this))
{
    m_stack->setContentsMargins(0, 0, 0, 0);
}

void IntrinsicWidthNSStackView::setIntrinsicWidth(qint64 width)
{
    m_width = width;
    updateGeometry();
}

QSize IntrinsicWidthNSStackView::sizeHint() const
{
    return QSize(int(std::clamp<qint64>(m_width, 0, QWIDGETSIZE_MAX)), 10);
}
