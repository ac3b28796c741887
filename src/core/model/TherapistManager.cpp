/*
 * Runs the installed setup steps in a fixed order; only a missing therapist stops it and gives
 * false.
 */
#include "model/TherapistManager.h"

#include <QDir>

TherapistManager::Steps &TherapistManager::steps()
{
    static Steps s;
    return s;
}

bool TherapistManager::loadTherapist()
{
    Steps &s = steps();
    Therapist *t = s.loadOrCreate ? s.loadOrCreate() : nullptr;
    if (!t)
        return false;
    // Set before the later steps, because importing the templates and filing unfiled bills both
    // find the therapist through this pointer.
    currentTherapist = t;
    if (s.importSessionTemplates)
        s.importSessionTemplates();
    if (s.runVersionLadder)
        s.runVersionLadder();
    if (s.fileUnfiledBills)
        s.fileUnfiledBills();
    if (s.tellUnfinishedBills)
        s.tellUnfinishedBills();
    if (s.savePath) {
        const QString path = s.savePath(t);
        if (!path.isEmpty())
            QDir().mkpath(path); // a failure here is not fatal
    }
    return true;
}
