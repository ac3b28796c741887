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

void LoadingOverlay::showOverWindow(QWidget *window, const QString &text, qint32 percent)
{
    static QPointer<LoadingOverlay> shown;
    static QElapsedTimer sincePaint;
    if (percent < 0 || !window) {
        delete shown;
        return;
    }
    if (!shown || shown->parentWidget() != window) {
        delete shown;
        shown = new LoadingOverlay(window);
        shown->show();
        shown->raise();
        sincePaint.invalidate();
    }
    shown->setText(text);
    shown->setProgress(percent);
    if (sincePaint.isValid() && sincePaint.elapsed() < 100)
        return;
    sincePaint.start();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void LoadingOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::progressShade);
}

bool LoadingOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}
