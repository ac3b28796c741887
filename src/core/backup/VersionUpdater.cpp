/*
 * Runs a fixed table of numbered conversion steps over the logged-in therapist's data, in order.
 * updateAll builds one LadderRun that is handed to each step in turn; it carries the context, the
 * records held back so far and the number of the current step. A step's changes are saved before
 * the next one starts. On failure they are rolled back, and hold marks the unfinished records so
 * that the filtered lists of LadderRun no longer offer them. The name splitting at the end needs
 * none of this state.
 */
#include "backup/VersionUpdater.h"

#include "model/AccElement.h"
#include "backup/BackupTexts.h"
#include "backup/LadderSteps.h"
#include "backup/BackupManager.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/SetupProgress.h"
#include "shell/LogManager.h"
#include "store/Context.h"

#include <QElapsedTimer>

namespace {

// What a failed step leaves behind: the records of this kind below `version`.
enum class Holds { Nothing, Clients, Transactions, Income, Therapist };

struct Step
{
    // Goes into the log texts and to failStepSave; the progress text counts by table position
    // instead.
    int number;
    // False means failure: updateAll then skips the save and rolls back.
    bool (*run)(LadderRun &);
    Holds holds;
    // A record of the held kind below this version counts as not converted by the step. It is not
    // read for Holds::Nothing.
    int version;
};

// The order matters: within each kind of record the versions rise down the table, so a record's
// version tells which steps it has behind it.
const Step kSteps[] = {
    {1, LadderSteps::removeTutorialEarnings, Holds::Nothing, 0},
    {2, LadderSteps::payerNames, Holds::Nothing, 0},
    {3, LadderSteps::dmgToSparseImages, Holds::Nothing, 0},
    {4, LadderSteps::costPerHour, Holds::Clients, 1},
    {5, LadderSteps::drivingLogCosts, Holds::Nothing, 0},
    {6, LadderSteps::customerNumbers, Holds::Nothing, 0},
    {7, LadderSteps::customerNumberCounter, Holds::Clients, 2},
    {8, LadderSteps::splitNames, Holds::Clients, 3},
    {9, LadderSteps::profileAvatars, Holds::Clients, 4},
    {10, LadderSteps::invoiceTemplateMarker, Holds::Clients, 5},
    {11, LadderSteps::hiddenSaveFolder, Holds::Nothing, 0},
    {12, LadderSteps::defaultGradeScales, Holds::Clients, 6},
    {13, LadderSteps::protocolHeaders, Holds::Clients, 7},
    {14, LadderSteps::defaultSessionTemplate, Holds::Nothing, 0},
    {15, LadderSteps::eighthLongProtocol, Holds::Clients, 9},
    {16, LadderSteps::renameMarketing, Holds::Transactions, 1},
    {17, LadderSteps::renameOtherAndCancelled, Holds::Transactions, 3},
    {18, LadderSteps::gradeScaleTitles, Holds::Clients, 10},
    {19, LadderSteps::onlineSessionId, Holds::Clients, 11},
    {20, LadderSteps::transactionCreationDates, Holds::Transactions, 4},
    {21, LadderSteps::clientCreationDates, Holds::Clients, 12},
    {22, LadderSteps::changeRecords, Holds::Clients, 13},
    {23, LadderSteps::clientImagesIntoDocuments, Holds::Clients, 14},
    {24, LadderSteps::referenceNumbers, Holds::Therapist, 1},
    {25, LadderSteps::severityCheckBoxes, Holds::Clients, 15},
    {26, LadderSteps::billedSessions, Holds::Income, 6},
    {27, LadderSteps::paidSessions, Holds::Income, 9},
};

// Expects the context to be rolled back already, so that version() shows what was really stored.
// If step 8 (version 3) fails, a client at 2 is held and one at 3 goes on. Without the hold, step
// 9 could raise the first client from 2 to 4, and step 8 would pass it over at the next login.
void hold(LadderRun &run, const Step &step)
{
    switch (step.holds) {
    case Holds::Nothing:
        break;
    case Holds::Clients:
        for (const Client *c : run.allClients())
            if (c->version() < step.version)
                run.heldClients.insert(c);
        break;
    case Holds::Transactions:
    case Holds::Income:
        // An income step holds only earnings; checking expenses too would shut them out of later
        // steps for a version they were not meant to reach. That income() already leaves out held
        // entries does no harm, since those are in the set.
        for (const AccElement *a : step.holds == Holds::Income ? run.income() : run.allTransactions())
            if (a->version() < step.version)
                run.heldTransactions.insert(a);
        break;
    case Holds::Therapist:
        run.therapistHeld = run.therapist->version() < step.version;
        break;
    }
}

// Works on its own copy of the list and compares by pointer, so the therapist's list stays as it
// is.
QList<AccElement *> withoutHeld(QList<AccElement *> list, const QSet<const AccElement *> &held)
{
    if (!held.isEmpty())
        list.removeIf([&](const AccElement *a) { return held.contains(a); });
    return list;
}

}

QList<Client *> LadderRun::allClients() const
{
    return therapist->prop_clientsUnfiltered();
}

QList<Client *> LadderRun::clients() const
{
    QList<Client *> list = allClients();
    if (!heldClients.isEmpty())
        list.removeIf([&](const Client *c) { return heldClients.contains(c); });
    return list;
}

QList<AccElement *> LadderRun::income() const
{
    return withoutHeld(therapist->accElements(), heldTransactions);
}

QList<AccElement *> LadderRun::expenses() const
{
    return withoutHeld(therapist->accElementsSpendings(), heldTransactions);
}

QList<AccElement *> LadderRun::transactions() const
{
    return income() + expenses();
}

// Ignores the holds, unlike transactions().
QList<AccElement *> LadderRun::allTransactions() const
{
    return therapist->accElements() + therapist->accElementsSpendings();
}

// Lets a long loop save in batches: with a count of 3, the first two calls return true without
// saving and the third saves. Any save() starts the count anew, and false comes back only when a
// save failed.
bool LadderRun::saveEvery(int count)
{
    return ++callsSinceSave < count || save();
}

// The count is reset before the attempt, so after a failed save saveEvery waits for a full batch
// again.
bool LadderRun::save()
{
    callsSinceSave = 0;
    if (VersionUpdater::failStepSave && VersionUpdater::failStepSave(step))
        context->injectSaveFailures(1);
    if (const auto error = context->save()) {
        LOG_ERROR(QStringLiteral("Step %1 of the data conversion could not be saved: %2").arg(step).arg(error->description));
        return false;
    }
    return true;
}

namespace LadderTexts {

QString conversionFailure()
{
    return QStringLiteral("Beim Konvertieren von Daten ist ein Fehler aufgetreten. Um die Daten zu schützen, wird das "
                          "Programm nun beendet.\nSollte der Fehler bestehen bleiben, wenden Sie sich bitte an ")
        + BackupTexts::support();
}

// Unlike conversionFailure, this text announces no shutdown, only another try at the next start.
QString copyFailure()
{
    return QStringLiteral("Beim Kopieren der Dateien eines Profils ist ein Fehler aufgetreten. Es wird beim nächsten "
                          "Starten erneut versucht. Sollte der Fehler bestehen bleiben, wenden Sie sich bitte an ")
        + BackupTexts::support();
}

}

void VersionUpdater::updateAll()
{
    Therapist *therapist = TherapistManager::currentTherapist;
    Settings *settings = therapist ? therapist->settings() : nullptr;
    if (!therapist || !settings || settings->savePath().isEmpty()) {
        LOG_ERROR(QStringLiteral("The data conversion needs a therapist with settings and a save folder"));
        return;
    }
    const QString programVersion = BackupManager::versionText();
    const QString saved = therapist->savedCoredataVersion();
    // Without a recorded version the ladder runs, as it does for any differing one, older or
    // newer.
    if (!saved.isNull() && compareVersionsNumeric(saved, programVersion) == 0)
        return;
    // A step would convert what a damaged table let be read as if it were
    // all, and mark the conversion done.
    if (therapist->context()->damage())
        return;

    LadderRun run;
    run.therapist = therapist;
    run.settings = settings;
    run.context = therapist->context();
    run.saveFolder = settings->savePath().toLocalFile();
    // One time for the whole run, taken before the first step.
    run.now = QDateTime::currentDateTime();
    // Changes made before the ladder are not part of any step.
    if (!run.save())
        return;

    bool allDone = true;
    const int steps = int(std::size(kSteps));
    for (int i = 0; i < steps; ++i) {
        // Checked again before each step, as damage may come to light while the ladder runs. Steps
        // already saved stay, and the program version is not recorded.
        if (run.context->damage())
            return;
        const Step &step = kSteps[i];
        if (step.holds == Holds::Therapist && run.therapistHeld)
            continue;
        SetupProgress::report(QStringLiteral("Datenumwandlung … %1 von %2").arg(i + 1).arg(steps));
        // Set before the step runs, so that a save made inside it is logged under the right
        // number.
        run.step = step.number;
        const bool ok = step.run(run) && run.save();
        if (ok)
            continue;
        LOG_ERROR(QStringLiteral("Step %1 of the data conversion failed; it is tried again at the next login").arg(step.number));
        allDone = false;
        // Must come before hold, which would otherwise see versions raised in memory but never
        // saved.
        run.context->rollback();
        hold(run, step);
    }
    if (!allDone)
        return;
    // The closing save belongs to no step; with the last number left in place, failStepSave and
    // the log would count it as that step's.
    run.step = 0;
    therapist->setSavedCoredataVersion(programVersion);
    run.save();
}

// A missing name gives two empty parts, and so does a blank one in the two splitting modes.
// wholeAsFirstName returns the text unchanged, blanks included.
std::pair<std::optional<QString>, std::optional<QString>> VersionUpdater::SplitName(NameSplitMode mode,
                                                                                  const std::optional<QString> &fullName)
{
    if (!fullName)
        return {};
    if (mode == NameSplitMode::wholeAsFirstName)
        return {*fullName, std::nullopt};
    // Runs of blanks count as one separator, and blanks at either end yield no words.
    const QStringList words = fullName->split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const qsizetype k = words.size();
    if (k == 0)
        return {};
    // Every word between the two ends is followed by one blank.
    auto joined = [&](qsizetype from, qsizetype to) {
        QString out;
        for (qsizetype i = from; i < to; ++i)
            out += words[i] + QLatin1Char(' ');
        return out;
    };
    if (mode == NameSplitMode::firstLast) {
        if (k == 1)
            return {words[0], std::nullopt};
        if (k == 2)
            return {words[0], words[1]};
        // "A B C" gives the first name "A B " and the last name "C"; joined adds the blank after
        // B.
        return {words[0] + QLatin1Char(' ') + joined(1, k - 1), words[k - 1]};
    }
    // From here on the last name comes first, so a single word is taken as the last name, where
    // firstLast takes it as the first name.
    if (k == 1)
        return {std::nullopt, words[0]};
    if (k == 2)
        return {words[1], words[0]};
    // "C A B" gives the first name "A B " and the last name "C".
    return {words[1] + QLatin1Char(' ') + joined(2, k), words[0]};
}
