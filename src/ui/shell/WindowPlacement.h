#pragma once
// Every window of the program opens whole on the screen of the window it
// belongs to: the main window for a window of its own (preferences, sheets
// without parent, message boxes), its parent's window otherwise. A window
// larger than that screen is made smaller; one that would reach past an
// edge is moved in; a window that nobody placed yet (a dialog, a message
// box) opens over the middle of the window it belongs to.

#include <QObject>
#include <QPointer>

class QWidget;

class WindowPlacement : public QObject
{
    Q_OBJECT
public:
    // Watches the showing of every window of the application while it lives.
    explicit WindowPlacement(QObject *parent = nullptr);

    static void fitOnScreen(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The window centred as it is being shown, until it is on the screen.
    QPointer<QWidget> m_centring;
};
