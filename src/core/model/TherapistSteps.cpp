#include "model/TherapistSteps.h"

#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "model/TherapistRecordAccess.h"

void installTherapistSteps()
{
    TherapistRecordAccess::install();
    auto &steps = TherapistManager::steps();
    steps.loadOrCreate = [] { return Therapist::loadOrCreate(); };
    steps.savePath = [](Therapist *t) {
        const Settings *s = t->settings();
        return s ? s->savePath().toLocalFile() : QString();
    };
}
