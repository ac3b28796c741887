/*
 * Slides a page between two places, just outside the presenting view's right edge and flush with
 * it, by animating its geometry. When the slide in finishes, the page is pinned, and an event
 * filter on the view places it again at each resize. A dismissal lifts the pin before it slides
 * the page out. Both calls should go to the same object, since it holds the running slide and the
 * pin.
 */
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
    // setParent hides a widget, so the page has to be shown again.
    presented->show();
    presented->raise();
    auto *animation = new QPropertyAnimation(presented, "geometry", this);
    animation->setDuration(durationMs);
    // No start value is set, so the slide begins at the current geometry: a page 300 wide in a
    // view 1000 wide goes from x 1000 to 700.
    animation->setEndValue(QRect(presenting->width() - width, 0, width, height));
    connect(animation, &QPropertyAnimation::finished, this, [this] {
        // From now on the page follows the presenting view's right edge and
        // height; the view may have changed its size while the page slid in.
        m_pinned = true;
        if (m_presenting)
            m_presenting->installEventFilter(this);
        pin();
    });
    m_slideIn = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void VerticalPageAnimation::animateDismissal(QWidget *presented, QWidget *presenting)
{
    // A slide in that has not ended yet would pin the page back in place.
    if (m_slideIn)
        m_slideIn->stop();
    m_pinned = false;
    presenting->removeEventFilter(this);
    auto *animation = new QPropertyAnimation(presented, "geometry", this);
    animation->setDuration(durationMs);
    animation->setEndValue(QRect(presenting->width(), 0, presented->width(), presenting->height()));
    // The page may be destroyed while it slides out; the guarded pointer is then null.
    QPointer<QWidget> page(presented);
    connect(animation, &QPropertyAnimation::finished, this, [page] {
        if (page) {
            page->hide();
            // The page is left without a parent and is not deleted here, so its owner must see to
            // that.
            page->setParent(nullptr);
        }
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void VerticalPageAnimation::pin()
{
    if (!m_pinned || !m_presented || !m_presenting)
        return;
    const int width = m_presented->width();
    m_presented->setGeometry(m_presenting->width() - width, 0, width, m_presenting->height());
}

bool VerticalPageAnimation::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_presenting && event->type() == QEvent::Resize)
        pin();
    return QObject::eventFilter(watched, event);
}

VerticalPageAnimation *VerticalPageAnimationSegue::perform(QWidget *source, QWidget *destination)
{
    auto *animation = new VerticalPageAnimation(source);
    animation->animatePresentation(destination, source);
    return animation;
}
