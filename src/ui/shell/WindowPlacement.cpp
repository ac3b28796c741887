#include "shell/WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

bool isPlacedWindow(const QWidget *w)
{
    if (!w->isWindow())
        return false;
    // Menus, drop-downs, tool tips and popovers place themselves beside what they belong to.
    switch (w->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool:
        return true;
    default:
        return false;
    }
}

QWidget *mainWindow(const QWidget *except)
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top != except && top->isVisible() && qobject_cast<QMainWindow *>(top))
            return top;
    return nullptr;
}

QMargins frameMargins(const QWidget *w)
{
    return w->windowHandle() ? w->windowHandle()->frameMargins() : QMargins();
}

// The frame the window manager puts around `window`. It frames a window only
// once the window is on the screen, so a window shown for the first time has
// none yet (the main window would open with its title bar past the screen's
// edge): the frame of another window of ours that it framed stands in, the
// owner's first.
QMargins frameOf(const QWidget *window, QWidget *owner)
{
    const QMargins own = frameMargins(window);
    if (!own.isNull() || window->windowFlags().testFlag(Qt::FramelessWindowHint))
        return own;
    QList<QWidget *> others = QApplication::topLevelWidgets();
    if (owner)
        others.prepend(owner);
    for (const QWidget *other : std::as_const(others)) {
        if (other != window && isPlacedWindow(other) && !other->windowFlags().testFlag(Qt::FramelessWindowHint)
            && !frameMargins(other).isNull())
            return frameMargins(other);
    }
    return own;
}

}

WindowPlacement::WindowPlacement(QObject *parent) : QObject(parent)
{
    qApp->installEventFilter(this);
}

bool WindowPlacement::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto *w = static_cast<QWidget *>(watched);
    // The show event comes before the window is mapped, so it opens in place.
    if (event->type() == QEvent::Show && isPlacedWindow(w)) {
        m_centring = w->testAttribute(Qt::WA_Moved) ? nullptr : w;
        fitOnScreen(w);
    } else if (event->type() == QEvent::Resize && w == m_centring && w->windowHandle()
               && !w->windowHandle()->isVisible()) {
        // Sized in its own show event, after this filter placed it (a message
        // box fits its texts there): centred again at that size.
        m_centring = nullptr;
        w->setAttribute(Qt::WA_Moved, false);
        fitOnScreen(w);
        m_centring = w;
    }
    return QObject::eventFilter(watched, event);
}

void WindowPlacement::fitOnScreen(QWidget *window)
{
    QWidget *owner = window->parentWidget() ? window->parentWidget()->window() : mainWindow(window);
    QScreen *screen = owner ? owner->screen() : window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry().marginsRemoved(frameOf(window, owner));

    QRect geometry = window->geometry();
    const QSize size = geometry.size().boundedTo(area.size()).expandedTo(window->minimumSize());
    geometry.setSize(size);
    // Dialogs too: Qt would centre them only after this, and not at all
    // once they are moved here.
    const bool unplaced = !window->testAttribute(Qt::WA_Moved);
    if (unplaced)
        geometry.moveCenter((owner && owner != window ? owner->geometry() : area).center());
    geometry.moveLeft(qBound(area.left(), geometry.left(), qMax(area.left(), area.right() - geometry.width() + 1)));
    geometry.moveTop(qBound(area.top(), geometry.top(), qMax(area.top(), area.bottom() - geometry.height() + 1)));
    // Set even where it stands: a window not moved is left to the window
    // manager, which may put it anywhere.
    if (unplaced || geometry != window->geometry())
        window->setGeometry(geometry);
}
