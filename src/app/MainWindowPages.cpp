/*
 * Builds the concrete pages and panes and hands them to the shell and the preferences window under
 * their tab keys, so that those two need not know the classes. Some controllers also have an
 * install function run here; these put no page into a tab themselves, and two of them are given
 * the shell to work with.
 */
#include "MainWindowPages.h"

#include "calendar/CalendarViewController.h"
#include "clients/ManageClientTabViewController.h"
#include "clients/ViewClientViewController.h"
#include "documents/TemplateEditorView.h"
#include "exports/ExportViewController.h"
#include "finances/CreateBillViewController.h"
#include "finances/FinancesViewController.h"
#include "finances/NewBillCodeWindow.h"
#include "finances/PreferencesFinances.h"
#include "onboarding/CreateTherapsitPageController.h"
#include "protocols/AddSessionViewController.h"
#include "protocols/PreferencesSessionBoxes.h"
#include "protocols/ProtocolsViewController.h"
#include "protocols/ViewSessionViewController.h"
#include "shell/DashboardViewController.h"
#include "shell/PreferencesGeneralViewController.h"
#include "shell/PreferencesWindowController.h"
#include "shell/ShellViewController.h"

#include <QStackedWidget>
#include <QTabWidget>

// Program calls this after a login has finished with a therapist loaded and before the window is
// shown, so the constructors of the pages run with currentTherapist set.
void installPages(ShellViewController &shell)
{
    using Tab = ShellViewController::navigationTabs;
    // Made in their place: putting them in then moves no page's widgets.
    QWidget *parent = shell.tabViewItem();
    shell.setPage(Tab::dashboard, new DashboardViewController(parent));
    shell.setPage(Tab::manageProfile, new ManageClientTabViewController(parent));
    shell.setPage(Tab::addSession, new AddSessionViewController(parent));
    shell.setPage(Tab::viewSession, new ViewSessionViewController(parent));
    ViewSessionViewController::install();
    shell.setPage(Tab::viewProfile, new ViewClientViewController(parent));
    shell.setPage(Tab::addTransaction, new CreateBillViewController(parent));
    NewBillCodeWindow::install(&shell);
    shell.setPage(Tab::calendar, new CalendarViewController(parent));
    shell.setPage(Tab::finances, new FinancesViewController(parent));
    // The underscore is needed because export is a keyword of C++.
    shell.setPage(Tab::export_, new ExportViewController(parent));
    FinancesViewController::installJump();
    // The chronicle's "Protokolle zeigen".
    ProtocolsViewController::install();
    CreateTherapsitPageController::install(&shell);
}

// Program stores this function in the delegate's installPreferencePanes, so a change of its
// signature has to be made there too.
void installPreferencePanes(PreferencesWindowController &preferences)
{
    // Unlike the pages above, the panes are made without a parent, and no pointer to them is kept
    // here: from this call on they are in the hands of the preferences window.
    preferences.setPane(PreferencesWindowController::General, new PreferencesGeneralViewController);
    preferences.setPane(PreferencesWindowController::SessionTemplates, new PreferencesSessionBoxes);
    preferences.setPane(PreferencesWindowController::DocumentTemplates, makeDocumentTemplatesPane());
    preferences.setPane(PreferencesWindowController::Finances, new PreferencesFinances);
}
