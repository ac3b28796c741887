#pragma once
// The steps of the data-version ladder, by subject, and what they share.

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

class AccElement;
class Client;
class Settings;
class Therapist;
namespace store { class Context; }

// The state of one run of the ladder.
struct LadderRun
{
    Therapist *therapist = nullptr;
    Settings *settings = nullptr;
    store::Context *context = nullptr;
    QString saveFolder;
    QDateTime now;
    int step = 0;

    // Records a failed step left below its version; later steps pass them by.
    QSet<const Client *> heldClients;
    QSet<const AccElement *> heldTransactions;
    bool therapistHeld = false;

    // Every client, inactive ones included; held ones left out.
    QList<Client *> clients() const;
    QList<Client *> allClients() const;
    QList<AccElement *> income() const;
    QList<AccElement *> expenses() const;
    // Income followed by expenses.
    QList<AccElement *> transactions() const;
    QList<AccElement *> allTransactions() const;

    // Saves the changes of the current step; false (logged) when it failed.
    bool save();
    // For steps over many records: saves after every `count` calls, so that
    // no save grows with the practice and the window answers between two.
    // Such a step converts each unit whole and passes over converted ones:
    // one cut short goes on where it stopped at the next login.
    bool saveEvery(int count);
    int callsSinceSave = 0;
    // Units per save of such a step; tests make them small.
    static inline int clientsPerSave = 20;
    static inline int recordsPerSave = 1000;
};

namespace LadderTexts {
QString conversionFailure();
QString copyFailure();
}

// Each returns false when its file work or one of its own saves failed.
namespace LadderSteps {
// Transactions
bool removeTutorialEarnings(LadderRun &run);   // 1
bool payerNames(LadderRun &run);               // 2
bool renameMarketing(LadderRun &run);          // 16
bool renameOtherAndCancelled(LadderRun &run);  // 17
bool transactionCreationDates(LadderRun &run); // 20
bool billedSessions(LadderRun &run);           // 26
bool paidSessions(LadderRun &run);             // 27
// Disk images and documents
bool dmgToSparseImages(LadderRun &run);        // 3
bool clientImagesIntoDocuments(LadderRun &run); // 23
// Clients and persons
bool costPerHour(LadderRun &run);              // 4
bool customerNumbers(LadderRun &run);          // 6
bool customerNumberCounter(LadderRun &run);    // 7
bool splitNames(LadderRun &run);               // 8
bool invoiceTemplateMarker(LadderRun &run);    // 10
bool defaultGradeScales(LadderRun &run);       // 12
bool gradeScaleTitles(LadderRun &run);         // 18
bool onlineSessionId(LadderRun &run);          // 19
bool clientCreationDates(LadderRun &run);      // 21
// Profile and settings
bool drivingLogCosts(LadderRun &run);          // 5
bool profileAvatars(LadderRun &run);           // 9
bool hiddenSaveFolder(LadderRun &run);         // 11
bool defaultSessionTemplate(LadderRun &run);   // 14
bool referenceNumbers(LadderRun &run);         // 24
// Sessions and protocols
bool protocolHeaders(LadderRun &run);          // 13
bool eighthLongProtocol(LadderRun &run);       // 15
bool changeRecords(LadderRun &run);            // 22
bool severityCheckBoxes(LadderRun &run);       // 25
}
