/*
 * Puts the client list beside the new-session form and passes the globally selected client on to
 * the form.
 */
#include "protocols/AddSessionViewController.h"

#include "clients/ClientListViewController.h"
#include "clients/ClientSelection.h"
#include "model/Client.h"
#include "onboarding/TutorialShellViewController.h"
#include "protocols/NewSessionForm.h"
#include "protocols/AddSessionSubViewController.h"

AddSessionViewController::AddSessionViewController(QWidget *parent)
    : QSplitter(parent)
    , m_clientList(new ClientListViewController)
    , m_section(new AddSessionSubViewController)
{
    addWidget(m_clientList);
    addWidget(m_section);
    // Extra width goes to the form, while the list keeps its size.
    setStretchFactor(1, 1);
    setChildrenCollapsible(false);
    // A client selected before this page existed is handed over here; later choices, null
    // included, come through the observer below.
    if (Client *client = globalSelectedClient().value()) {
        m_section->setActiveClient(client);
        m_section->form().setNewSessionUnitDurationProperty(client->useUnitsAsDuration() ? 1 : 60);
    }
    globalSelectedClient().observe(m_section, [section = m_section](Client *client) { section->setActiveClient(client); });
    if (auto *tutorial = TutorialShellViewController::shared.data()) {
        tutorial->addSessionView = this;
        tutorial->manageClientClientListView = m_clientList;
    }
}
