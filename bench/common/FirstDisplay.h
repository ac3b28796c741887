#pragma once
// A page's first display after a start, each in a fresh process: the
// benchmark starts this program again with --first-display=<name>, and the
// child logs in to the large practice (made once, then copied by no one: the
// child opens the parent's), makes the page, shows it and runs the event
// loop until the page's first frame is drawn, then until the page is filled.
// Its figures come back as counters (the lowest of SORVALIN_FIRST_RUNS runs,
// 3 by default; the time column is the first display's wall time):
//   first_cpu_ms   interface thread, from making the page to its first frame
//   first_wall_ms  the same in wall time
//   fill_cpu_ms    interface thread, the steps after the first frame until
//                  the page is filled
//   longest_ms     the longest of those steps (wall), and longest_cpu_ms
//   steps          how many steps that took
//   rss_mb         resident memory of the child once the page is filled
//   peak_mb        the child's peak resident memory up to then

#include <functional>

class QWidget;
class Therapist;

struct PageScenario
{
    // In the benchmark's own process, before the children start: what the
    // practice needs beside its stores, made once (a calendar folder).
    std::function<void()> setUp;
    // The start's share, not timed: settings the page reads, its services.
    std::function<void(Therapist *)> prepare;
    // The page, made but not shown yet.
    std::function<QWidget *(Therapist *)> open;
    // True once the page shows everything it fills in slices.
    std::function<bool(QWidget *)> filled;
    // The login is the scenario's own and timed: `open` gets no therapist.
    bool timesLogin = false;
};

// Registers the scenario and its benchmark under `name`.
bool registerFirstDisplay(const char *name, PageScenario scenario);

// The child's side: runs the scenario named on the command line, if any.
// Returns the exit code, or -1 when this is no child.
int runFirstDisplayChild(int argc, char **argv);
