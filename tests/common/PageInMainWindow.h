#pragma once
// A page shown in the main window at the window's first size (1280 x 800),
// as the user finds it, for the checks that its content fits.

#include "shell/MainWindowController.h"
#include "shell/ShellViewController.h"

#include <QSize>

#include <gtest/gtest.h>

inline void showInMainWindow(MainWindowController &window, ShellViewController::navigationTabs tab, QWidget *page)
{
    window.shellViewController()->setPage(tab, page);
    window.show();
    ASSERT_EQ(window.size(), QSize(1280, 800));
    window.shellViewController()->SelectTab(tab);
}
