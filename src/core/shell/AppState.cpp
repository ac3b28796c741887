/*
 * Puts the shared variables back to their starting values; objects behind the raw pointers are
 * only let go of, not deleted.
 */
#include "shell/AppState.h"

#include <QObject>

namespace AppState {

void resetForTests()
{
    dataKey.reset();
    loginPassword.reset();
    loginUserName.reset();
    organisationId = 0;
    callId.clear();
    tutorialActive = false;
    demoModeActive = false;
    softwareDataDeposit = nullptr;
    closeMainWindowAction = nullptr;
    closeStepsRan = false;
    // Emptying the list alone would leave the slots connected, since destroying a
    // QMetaObject::Connection does not disconnect it.
    for (const QMetaObject::Connection &c : globalDisposables)
        QObject::disconnect(c);
    globalDisposables.clear();
    appDelegate = nullptr;
}

}
