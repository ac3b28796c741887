/*
 * Puts the client list, the session list and the session section side by side and feeds them from
 * the two global selections. A newly chosen client goes to the list and the section, a newly
 * chosen session to the section alone, and install() lets a session set both selections from
 * elsewhere.
 */
#include "protocols/ViewSessionViewController.h"

#include "clients/ClientListViewController.h"
#include "clients/ClientSelection.h"
#include "model/Client.h"
#include "model/Session.h"
#include "protocols/SessionListViewController.h"
#include "protocols/ViewSessionSubViewController.h"
#include "shell/ShellViewController.h"

ViewSessionViewController::ViewSessionViewController(QWidget *parent)
    : QSplitter(parent)
    , m_clientList(new ClientListViewController)
    , m_sessionList(new SessionListViewController)
    , m_section(new ViewSessionSubViewController)
{
    addWidget(m_clientList);
    addWidget(m_sessionList);
    addWidget(m_section);
    setStretchFactor(2, 1);
    setChildrenCollapsible(false);
    m_sessionList->setBillWrittenHidden(true);
    m_sessionList->setActiveClient(globalSelectedClient().value());
    m_section->setActiveClient(globalSelectedClient().value());
    m_section->setActiveSession(globalSelectedSession().value());
    globalSelectedClient().observe(this, [this](Client *client) {
        m_sessionList->setActiveClient(client);
        m_section->setActiveClient(client);
    });
    // Picking the session already on show does not load it into the section a second time.
    globalSelectedSession().observe(m_section, [this](Session *session) {
        if (session != m_section->activeSession())
            m_section->setActiveSession(session);
    });
}

void ViewSessionViewController::install()
{
    Session::showInViewSessionPage = [](Session *session) {
        if (!session)
            return;
        globalSelectedClient().setValue(session->client());
        globalSelectedSession().setValue(session);
        // Both selections are set even while there is no shell view; only the change of tab is
        // then left out.
        if (shellView)
            shellView->SelectTab(ShellViewController::navigationTabs::viewSession);
    };
}
