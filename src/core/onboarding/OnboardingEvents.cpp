/*
 * Holds the one shared signal sender, built on first use.
 */
#include "onboarding/OnboardingEvents.h"

OnboardingEvents &OnboardingEvents::instance()
{
    static OnboardingEvents events;
    return events;
}
