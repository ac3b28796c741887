/*
 * Stores one provider and calls it anew for each current(); without one the answer is a null
 * pointer.
 */
#include "shell/TherapistProfile.h"

namespace {
TherapistProfile::Provider &provider()
{
    static TherapistProfile::Provider p;
    return p;
}
}

void TherapistProfile::setProvider(Provider p)
{
    provider() = std::move(p);
}

std::shared_ptr<TherapistProfile> TherapistProfile::current()
{
    return provider() ? provider()() : nullptr;
}
