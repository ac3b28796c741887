#include "MainWindowPages.h"

#include "clients/ManageClientTabViewController.h"
#include "protocols/ProtocolsViewController.h"
#include "shell/ShellViewController.h"

void installPages(ShellViewController &shell)
{
    using Tab = ShellViewController::navigationTabs;
    shell.setPage(Tab::manageProfile, new ManageClientTabViewController);
    // The chronicle's "Protokolle zeigen".
    ProtocolsViewController::install();
}
