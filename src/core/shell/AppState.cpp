#include "shell/AppState.h"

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
}

}
