#pragma once
// Kills a piece of work at a chosen step instead of after a chosen time, so a
// kill loop covers the whole run on a fast machine and on a loaded one alike.
//
// A step is one call that changes files: write, pwrite, fsync, fdatasync,
// ftruncate, rename(at), unlink, rmdir, remove. Those calls are wrapped in the
// test binary (KillPoints.cpp) and counted only inside the child that
// runKilledAt forks; everywhere else they pass straight through.
//
//   const killpoints::Run whole = killpoints::runKilledAt(work, 0); // counts
//   const long at = std::uniform_int_distribution<long>(1, whole.steps + 1)(random);
//   const killpoints::Run cut = killpoints::runKilledAt(work, at);  // old or new?

#include <functional>

namespace killpoints {

struct Run
{
    bool killed = false;   // the child died before step `killAt`
    bool succeeded = false; // it ran to the end and `work` returned true
    long steps = 0;        // steps done before the kill, or in all
};

// Runs `work` in a forked child and kills it with SIGKILL just before its
// `killAt`-th step (1-based; 0 never kills), together with the programs it
// started (its process group), and waits until all of them are gone.
Run runKilledAt(const std::function<bool()> &work, long killAt);

// Inside the work of runKilledAt: the child is killed just before its
// `n`-th step from now on (1: the next one), whatever `killAt` said; a kill
// at a point the work knows, not one counted from a measured run.
void killAtStepFromNow(long n);

}
