#include "calendar/CalendarStore.h"

#include "calendar/IcsCalendarStore.h"

#include <memory>

namespace {

CalendarStore *&chosenStore()
{
    static CalendarStore *store = nullptr;
    return store;
}

}

CalendarStore::~CalendarStore() = default;

CalendarStore *CalendarStore::current()
{
    if (chosenStore())
        return chosenStore();
    static std::unique_ptr<IcsCalendarStore> files;
    if (!files)
        files = std::make_unique<IcsCalendarStore>(IcsCalendarStore::configuredRoot());
    return files.get();
}

void CalendarStore::setCurrent(CalendarStore *store)
{
    chosenStore() = store;
}
