#include "shell/PostLoginSetup.h"

#include "shell/AppState.h"

PostLoginSteps &postLoginSteps()
{
    static PostLoginSteps steps;
    return steps;
}

bool PostLoginSetup()
{
    return PostLoginSetup(postLoginSteps());
}

bool PostLoginSetup(const PostLoginSteps &steps)
{
    auto run = [](const std::function<void()> &step) {
        if (step)
            step();
    };
    run(steps.createAutoBackup);
    // The backup copies from its own snapshot of the store while the steps
    // below run; the setup ends with it, whichever way it ends.
    struct FinishBackup
    {
        const PostLoginSteps &steps;
        ~FinishBackup()
        {
            if (steps.finishAutoBackup)
                steps.finishAutoBackup();
        }
    } finishBackup{steps};
    // The backup holds the store as it was; its indexes are rebuilt before
    // anything reads through them.
    run(steps.rebuildMarkedIndexes);
    // Every later step works on the therapist's data; without them the main
    // window would open empty, as if the practice had none.
    if (steps.loadTherapist && !steps.loadTherapist())
        return false;
    // No tutorial runs at login: a tutorial transaction still in the books
    // was left by one that never reached its end, and must not reach an
    // export.
    run(steps.removeTutorialLeftovers);
    run(steps.showBackupMenuItem);
    if (steps.setProfileCount)
        steps.setProfileCount(steps.profileCount ? steps.profileCount() : 0);
    run(steps.importICD10Entries);
    run(steps.importAutoCompleteAssets);
    // A first login does not switch the tutorial flag on by itself: while it
    // is on, bookings take the tutorial's stand-in reference number, so only
    // a tutorial that really runs may set it (and clear it when it ends).
    if (steps.firstLogin && steps.firstLogin()) {
        run(steps.ensureStorageImage);
        run(steps.createSampleClients);
    }
    run(steps.setupCashRegister);
    if (steps.downloadNotifications)
        steps.downloadNotifications(AppState::loginUserName.value_or(QString()),
                                    AppState::loginPassword.value_or(QString()));
    run(steps.uploadCrashReports);
    return true;
}
