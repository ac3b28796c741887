#pragma once
// Deletes the finance data of the logged-in practitioner: every earning and
// spending with its invoice files, the issued reference numbers and formats,
// and the billing state of the sessions they billed. Driving-log entries,
// clients and sessions themselves stay. Nothing is saved here.

#include <functional>

class DataDeletor
{
public:
    DataDeletor() = delete;

    // Asks first ("Ja"/"Nein"); then writes a safety backup (kept for
    // support) and deletes. When the safety backup fails, the user is told
    // and nothing is deleted.
    static void DeleteFinanceData();

    // Writes the safety backup; true when one was written. Tests replace it.
    static inline std::function<bool()> writeSafetyBackup;
};
