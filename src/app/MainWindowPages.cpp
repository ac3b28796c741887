#include "MainWindowPages.h"

#include "clients/ManageClientTabViewController.h"
#include "documents/TemplateEditorView.h"
#include "shell/PreferencesWindowController.h"
#include "shell/ShellViewController.h"

#include <QTabWidget>

void installPages(ShellViewController &shell)
{
    using Tab = ShellViewController::navigationTabs;
    shell.setPage(Tab::manageProfile, new ManageClientTabViewController);
}

void installPreferencePanes(PreferencesWindowController &preferences)
{
    preferences.setPane(PreferencesWindowController::DocumentTemplates, makeDocumentTemplatesPane());
}
