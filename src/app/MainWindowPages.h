#pragma once

class ShellViewController;

// Puts the pages of the program in place of the shell's empty ones; called
// once when the main window is made.
void installPages(ShellViewController &shell);

class PreferencesWindowController;

// Puts the panes of the subsystems in place of the preferences' empty ones;
// called once when the preferences window is made.
void installPreferencePanes(PreferencesWindowController &preferences);
