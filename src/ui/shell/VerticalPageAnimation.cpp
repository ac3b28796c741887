#include "shell/VerticalPageAnimation.h"

#include <QEvent>
#include <QPropertyAnimation>

VerticalPageAnimation::VerticalPageAnimation(QObject *parent) : QObject(parent) {}

void VerticalPageAnimation::animatePresentation(QWidget *presented, QWidget *presenting)
{
    m_presented = presented;
    m_presenting = presenting;
    m_pinned = false;
    presented->setParent(presenting);
    const int width = presented->width();
    const int height = presenting->height();
    presented->setGeometry(presenting->width(), 0, width, height);
    presented->show();
    presented->raise();
    auto *animation = new QPropertyAnimation(presented, "geometry", this);
    animation->setDuration(durationMs);
    animation->setEndValue(QRect(presenting->width() - width, 0, width, height));
    connect(animation, &QPropertyAnimation::finished, this, [this] {
        // From now on the page follows the presenting view's right edge and height.
        m_pinned = true;
        if (m_presenting)
            m_presenting->installEventFilter(this);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void VerticalPageAnimation::animateDismissal(QWidget *presented, QWidget *presenting)
{
    m_pinned = false;
    presenting->removeEventFilter(this);
    auto *animation = new QPropertyAnimation(presented, "geometry", this);
    animation->setDuration(durationMs);
    animation->setEndValue(QRect(presenting->width(), 0, presented->width(), presenting->height()));
    QPointer<QWidget> page(presented);
    connect(animation, &QPropertyAnimation::finished, this, [page] {
        if (page) {
            page->hide();
            page->setParent(nullptr);
        }
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool VerticalPageAnimation::eventFilter(QObject *watched, QEvent *event)
{
    if (m_pinned && watched == m_presenting && event->type() == QEvent::Resize && m_presented) {
        const int width = m_presented->width();
        m_presented->setGeometry(m_presenting->width() - width, 0, width, m_presenting->height());
    }
    return QObject::eventFilter(watched, event);
}

VerticalPageAnimation *VerticalPageAnimationSegue::perform(QWidget *source, QWidget *destination)
{
    auto *animation = new VerticalPageAnimation(source);
    animation->animatePresentation(destination, source);
    return animation;
}
