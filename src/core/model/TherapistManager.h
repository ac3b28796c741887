#pragma once

#include <QString>

#include <functional>

class Therapist;

// Holds the logged-in practitioner profile for the whole program.
class TherapistManager
{
public:
    static inline Therapist *currentTherapist = nullptr;

    // The steps of loadTherapist() whose work lives with other records. Each
    // is filled by the area that owns it; an unset step is skipped.
    struct Steps
    {
        // Fetches or creates the therapist of the logged-in user; nullptr
        // when the lookup failed, which ends the setup.
        std::function<Therapist *()> loadOrCreate;
        std::function<void()> importSessionTemplates;
        std::function<void()> runVersionLadder;
        // Puts right what a run killed half way left (a bill filed nowhere).
        std::function<void()> fileUnfiledBills;
        // Tells of the bills a killed run left without their invoice files
        // or their receipt.
        std::function<void()> tellUnfinishedBills;
        std::function<QString(Therapist *)> savePath;
    };
    static Steps &steps();

    // false when no therapist could be loaded.
    static bool loadTherapist();
};
