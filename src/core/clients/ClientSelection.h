#pragma once
// Which client the therapist works on, shared by every page of the program.
// Every client list pane publishes the client chosen last; the pages that
// show one client follow it. The row and the scroll position are shared by
// all panes and not stored.

#include "shell/ReactiveProperty.h"
#include "store/RecordProperty.h"

class Client;

// The client chosen last in any pane; empty when nobody was chosen, when the
// client was deleted or when its store closed.
RecordProperty<Client> &globalSelectedClient();

inline int lastSelectedClientRow = 0;
inline double clientListScrollOffset = 0;

// The two parts of the page "Profil hinzufügen": the new-client form and the
// deletion. The panes' add and delete actions write it before they switch to
// that page; the page brings the matching part forward.
enum class ManageProfileSection { newProfile = 0, deleteProfile = 1 };
ReactiveProperty<ManageProfileSection> &manageProfileSection();

// Back to the state of a fresh process; for tests.
void resetClientSelectionForTests();
