/*
 * Covers a window with a shade, a centred text and a bar from 0 to 100 while work runs on the same
 * thread. Both static entry points go through veil(), which makes, reuses or deletes the widget
 * held in the caller's own static pointer, and then set text and percent. One then lets the event
 * loop paint, the other paints directly. An event filter on the parent keeps the veil as large as
 * the parent.
 */
#include "shell/LoadingOverlay.h"

#include "shell/Theme.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

LoadingOverlay::LoadingOverlay(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);
    m_text = new QLabel(this);
    m_text->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_text);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 100);
    m_bar->setFixedWidth(280);
    layout->addWidget(m_bar, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
}

void LoadingOverlay::setProgress(qint32 progress)
{
    m_progress = progress;
    m_bar->setValue(progress);
}

void LoadingOverlay::setText(const QString &text)
{
    m_text->setText(text);
}

LoadingOverlay *LoadingOverlay::veil(QPointer<LoadingOverlay> &shown, QWidget *window, qint32 percent, bool opaque)
{
    if (percent < 0 || !window) {
        delete shown;
        return nullptr;
    }
    if (!shown || shown->parentWidget() != window) {
        delete shown;
        shown = new LoadingOverlay(window);
        shown->m_opaque = opaque;
        shown->setAttribute(Qt::WA_OpaquePaintEvent, opaque);
        shown->show();
        shown->raise();
    }
    return shown;
}

void LoadingOverlay::showOverWindow(QWidget *window, const QString &text, qint32 percent)
{
    static QPointer<LoadingOverlay> shown;
    static QElapsedTimer sincePaint;
    // A QPointer, not a plain pointer: it turns null when veil() deletes the old widget, so a new
    // one at the same address still counts as new.
    const QPointer<LoadingOverlay> before = shown;
    LoadingOverlay *over = veil(shown, window, percent, false);
    if (!over)
        return;
    // A new veil must not wait out the 100 ms of the last one: with the timer invalid, the first
    // call paints at once.
    if (over != before)
        sincePaint.invalidate();
    over->setText(text);
    over->setProgress(percent);
    if (sincePaint.isValid() && sincePaint.elapsed() < 100)
        return;
    sincePaint.start();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void LoadingOverlay::paintOverWindow(QWidget *window, const QString &text, qint32 percent)
{
    static QPointer<LoadingOverlay> shown;
    LoadingOverlay *over = veil(shown, window, percent, true);
    if (!over)
        return;
    over->setText(text);
    over->setProgress(percent);
    // Laid out now: the event loop that would do it does not run.
    over->layout()->activate();
    // Paints before it returns; update() would only ask the event loop for a paint.
    over->repaint();
}

void LoadingOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_opaque ? Theme::progressVeil : Theme::progressShade);
}

bool LoadingOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}
