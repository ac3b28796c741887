#include "MainWindowPages.h"

#include "calendar/CalendarViewController.h"
#include "clients/ManageClientTabViewController.h"
#include "protocols/ProtocolsViewController.h"
#include "shell/ShellViewController.h"

void installPages(ShellViewController &shell)
{
    using Tab = ShellViewController::navigationTabs;
    shell.setPage(Tab::manageProfile, new ManageClientTabViewController);
    shell.setPage(Tab::calendar, new CalendarViewController);
    // The chronicle's "Protokolle zeigen".
    ProtocolsViewController::install();
}
