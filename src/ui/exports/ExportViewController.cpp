/*
 * Places the client list beside the export panel and passes the list's selection on to the panel,
 * at construction and on later changes.
 */
#include "exports/ExportViewController.h"

#include "clients/ClientListViewController.h"
#include "exports/ExportSubViewController.h"
#include "onboarding/TutorialShellViewController.h"

#include <QTableView>

ExportViewController::ExportViewController(QWidget *parent) : QSplitter(parent)
{
    setObjectName(QStringLiteral("ExportViewController"));
    setChildrenCollapsible(false);
    clientList = new ClientListViewController;
    exportSection = new ExportSubViewController;
    addWidget(clientList);
    addWidget(exportSection);
    // Index 1 is the panel: with the list left at factor 0, extra width goes to the panel.
    setStretchFactor(1, 1);

    clientList->clientListView()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    exportSection->setActiveClients(clientList->selectedClients.value());
    // Becomes null once the panel is destroyed, so a late selection change is ignored instead of
    // reaching a dangling pointer.
    QPointer<ExportSubViewController> section = exportSection;
    clientList->selectedClients.observe(exportSection, [section](const QList<Client *> &clients) {
        if (section)
            section->setActiveClients(clients);
    });

    if (auto *tutorial = TutorialShellViewController::shared.data()) {
        tutorial->exportView = this;
        tutorial->exportViewClientList = clientList;
    }
}
