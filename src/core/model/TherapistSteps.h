#pragma once

// Lets TherapistManager::loadTherapist() fetch or make the therapist of the
// logged-in user, convert data of older versions and create its save
// folder. Called once at start-up.
void installTherapistSteps();
