#include "model/TherapistSteps.h"

#include "backup/VersionUpdater.h"

#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "model/TherapistRecordAccess.h"
#include "protocols/ProtocolTemplateManager.h"

void installTherapistSteps()
{
    TherapistRecordAccess::install();
    auto &steps = TherapistManager::steps();
    steps.loadOrCreate = [] { return Therapist::loadOrCreate(); };
    steps.importSessionTemplates = [] {
        Settings *s = TherapistManager::currentTherapist ? TherapistManager::currentTherapist->settings() : nullptr;
        if (s)
            ProtocolTemplateManager::Import(s->savePath().toLocalFile(), s->templateLibrary());
    };
    if (!steps.runVersionLadder)
        steps.runVersionLadder = [] { VersionUpdater().updateAll(); };
    steps.savePath = [](Therapist *t) {
        const Settings *s = t->settings();
        return s ? s->savePath().toLocalFile() : QString();
    };
}
