/*
 * Holds the selection state as function-local statics, created on first use and shared by all
 * callers in the process.
 */
#include "clients/ClientSelection.h"

#include "model/Client.h"

RecordProperty<Client> &globalSelectedClient()
{
    static RecordProperty<Client> property;
    return property;
}

ReactiveProperty<ManageProfileSection> &manageProfileSection()
{
    static ReactiveProperty<ManageProfileSection> property(ManageProfileSection::newProfile);
    return property;
}

void resetClientSelectionForTests()
{
    // An already empty selection is left alone, so setValue is not called for it.
    if (globalSelectedClient().value())
        globalSelectedClient().setValue(nullptr);
    lastSelectedClientRow = 0;
    clientListScrollOffset = 0;
    manageProfileSection().setValue(ManageProfileSection::newProfile);
}
