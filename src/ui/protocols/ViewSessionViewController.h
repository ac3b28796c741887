#pragma once
// The page "Session bearbeiten": the client list, that client's sessions and
// the section of the session picked last (globalSelectedSession()).

#include <QSplitter>

class ClientListViewController;
class SessionListViewController;
class ViewSessionSubViewController;

class ViewSessionViewController : public QSplitter
{
    Q_OBJECT
public:
    explicit ViewSessionViewController(QWidget *parent = nullptr);

    ClientListViewController *clientList() const { return m_clientList; }
    SessionListViewController *sessionList() const { return m_sessionList; }
    ViewSessionSubViewController *sessionSection() const { return m_section; }

    // What a session's "Session bearbeiten" does: its client and the session
    // become the chosen ones, and the main window shows this page.
    static void install();

private:
    ClientListViewController *m_clientList;
    SessionListViewController *m_sessionList;
    ViewSessionSubViewController *m_section;
};
