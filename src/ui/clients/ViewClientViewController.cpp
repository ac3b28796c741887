/*
 * Puts a client list beside a profile pane in a splitter and keeps that pane on the globally
 * selected client. The selection's current value is shown once during construction, and an
 * observer passes on later changes.
 */
#include "clients/ViewClientViewController.h"

#include "clients/ClientListViewController.h"
#include "clients/ClientSelection.h"
#include "clients/ViewClientSubViewController.h"
#include "shell/AppState.h"

ViewClientViewController::ViewClientViewController(QWidget *parent) : QSplitter(parent)
{
    setObjectName(QStringLiteral("viewClient"));
    setChildrenCollapsible(false);
    clientList = new ClientListViewController;
    viewClientSection = new ViewClientSubViewController;
    addWidget(clientList);
    addWidget(viewClientSection);
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    // The list starts at its narrowest: the profile's tabs need the room.
    setSizes({clientList->minimumWidth(), 1000});
    viewClientSection->ShowClient(globalSelectedClient().value());
    AppState::globalDisposables.push_back(globalSelectedClient().observe(this, [this](Client *client) {
        // The QPointer turns null once the pane is destroyed, so a later notification is ignored.
        if (viewClientSection)
            viewClientSection->ShowClient(client);
    }));
}
