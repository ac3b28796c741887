#pragma once
// The short and the long protocol of one session in a window of their own,
// each in a tab holding a protocol-box editor laid out by the session's
// template. Opened from the session's entry in the client's chronicle
// ("Protokolle zeigen"); edits go straight into the session's items. The
// window closes itself when its session is deleted or the store is replaced.

#include <QPointer>
#include <QWidget>

class QTabWidget;
class Session;
class SessionBoxesView;

class ProtocolsViewController : public QWidget
{
    Q_OBJECT
public:
    explicit ProtocolsViewController(QWidget *parent = nullptr);

    // Lays both editors out by the session's template (without one, both
    // are empty but for the deleted boxes of items that hold text).
    void LoadProtocols(Session *session);

    // Opens the window of a session: "Protokolle vom dd.MM.yyyy".
    static ProtocolsViewController *open(Session *session);
    // Makes Session::openProtocolsWindow open this window.
    static void install();

    SessionBoxesView *shortProtocols() const { return m_shortProtocols; }
    SessionBoxesView *longProtocols() const { return m_longProtocols; }
    QTabWidget *tabs() const { return m_tabs; }

private:
    void watch(Session *session);

    QTabWidget *m_tabs;
    SessionBoxesView *m_shortProtocols;
    SessionBoxesView *m_longProtocols;
};
