/*
 * Keeps two process-wide pointers, registry and therapist; neither is owned, so whoever installs
 * an object must reset its pointer before destroying it.
 */
#include "shell/TempFolderRegistry.h"
#include "shell/TherapistAccess.h"

namespace {
TempFolderRegistry *&installedRegistry()
{
    static TempFolderRegistry *r = nullptr;
    return r;
}
TherapistAccess *&installedTherapist()
{
    static TherapistAccess *t = nullptr;
    return t;
}
}

TempFolderRegistry &TempFolderRegistry::current()
{
    static InMemoryTempFolderRegistry fallback;
    // The fallback lives on while another registry is installed, so its paths reappear after
    // setCurrent(nullptr).
    return installedRegistry() ? *installedRegistry() : fallback;
}

void TempFolderRegistry::setCurrent(TempFolderRegistry *registry)
{
    installedRegistry() = registry;
}

TherapistAccess *TherapistAccess::current()
{
    return installedTherapist();
}

void TherapistAccess::setCurrent(TherapistAccess *access)
{
    installedTherapist() = access;
}
