#include "shell/PostLoginSetup.h"

#include "shell/AppState.h"

PostLoginSteps &postLoginSteps()
{
    static PostLoginSteps steps;
    return steps;
}

PostLoginOutcome PostLoginSetup()
{
    return PostLoginSetup(postLoginSteps());
}

PostLoginOutcome PostLoginSetup(const PostLoginSteps &steps)
{
    auto run = [](const std::function<void()> &step) {
        if (step)
            step();
    };
    // A store that cannot be written, or that another program holds, would
    // lose what the user types at every save, and fail the rebuild and the
    // open each with a message of its own: the check tells it once. It comes
    // first: the backup's reading would leave files beside a store it may not
    // write (its -wal and -shm, read-only as the store), which would keep the
    // store refused once the user has given it the right back.
    if (steps.checkStore && !steps.checkStore())
        return PostLoginOutcome::NotOpened;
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
    // A read that failed on damage returned what it got before it: each step
    // is looked at before the next builds on it, and none goes on from a
    // practice read in part (the store itself takes no more writes).
    const auto damaged = [&] { return steps.storeDamaged && steps.storeDamaged(); };
    // Every later step works on the therapist's data; without them the main
    // window would open empty, as if the practice had none.
    if (steps.loadTherapist && !steps.loadTherapist())
        return damaged() ? PostLoginOutcome::Damaged : PostLoginOutcome::NotLoaded;
    if (damaged())
        return PostLoginOutcome::Damaged;
    // No tutorial runs at login: a tutorial transaction still in the books
    // was left by one that never reached its end, and must not reach an
    // export.
    run(steps.removeTutorialLeftovers);
    run(steps.showBackupMenuItem);
    // Counted before it is sent: the server must not hear a count of clients
    // that a damaged table cut short.
    const int profiles = steps.profileCount ? steps.profileCount() : 0;
    if (damaged())
        return PostLoginOutcome::Damaged;
    if (steps.setProfileCount)
        steps.setProfileCount(profiles);
    run(steps.importICD10Entries);
    run(steps.importAutoCompleteAssets);
    if (damaged())
        return PostLoginOutcome::Damaged;
    // A first login does not switch the tutorial flag on by itself: while it
    // is on, bookings take the tutorial's stand-in reference number, so only
    // a tutorial that really runs may set it (and clear it when it ends).
    if (steps.firstLogin && steps.firstLogin()) {
        run(steps.ensureStorageImage);
        run(steps.createSampleClients);
    }
    run(steps.setupCashRegister);
    if (damaged())
        return PostLoginOutcome::Damaged;
    if (steps.downloadNotifications)
        steps.downloadNotifications(AppState::loginUserName.value_or(QString()),
                                    AppState::loginPassword.value_or(QString()));
    run(steps.uploadCrashReports);
    return PostLoginOutcome::Ready;
}
