#pragma once
// Deletes the finance data of the logged-in practitioner: every earning and
// spending with its invoice files, the issued reference numbers and formats,
// and the billing state of the sessions they billed. Driving-log entries,
// clients and sessions themselves stay. Nothing is saved here.

class DataDeletor
{
public:
    DataDeletor() = delete;

    // Asks first ("Ja"/"Nein"), then deletes.
    static void DeleteFinanceData();
};
