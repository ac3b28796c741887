/*
 * Shows the client list beside the delete section and carries out the deletion. The constructor
 * adds both widgets, then viewDidLoad() finds them again by position and hands the delete section
 * a callback. When that is called, DeleteSelectedClient() works on the globally selected client.
 */
#include "clients/ManageClientDeleteViewController.h"

#include "clients/ClientListViewController.h"
#include "clients/ClientSelection.h"
#include "clients/ManageClientDeleteSubViewController.h"
#include "model/Client.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"

#include <QDebug>

ManageClientDeleteViewController::ManageClientDeleteViewController(QWidget *parent) : QSplitter(Qt::Horizontal, parent)
{
    setObjectName(QStringLiteral("manageClientDelete"));
    setChildrenCollapsible(false);
    addWidget(new ClientListViewController);
    addWidget(new ManageClientDeleteSubViewController);
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    setSizes({280, 700});
    viewDidLoad();
}

void ManageClientDeleteViewController::viewDidLoad()
{
    if (count() != 2) {
        qWarning("Error in splitViewController AddSession");
        return;
    }
    clientList = qobject_cast<ClientListViewController *>(widget(0));
    deleteSection = qobject_cast<ManageClientDeleteSubViewController *>(widget(1));
    if (deleteSection)
        deleteSection->deleteClientFunc = [this] { DeleteSelectedClient(); };
}

void ManageClientDeleteViewController::DeleteSelectedClient()
{
    Client *client = globalSelectedClient().value();
    const Therapist *t = TherapistManager::currentTherapist;
    // The selection is shared, so it may name a client that is not in the current therapist's
    // list.
    if (!client || !t || !t->prop_clients().contains(client))
        return;
    // Cleared while the client still exists, so the selection is not left pointing at a deleted
    // one.
    globalSelectedClient().setValue(nullptr);
    client->deleteClient();
}
