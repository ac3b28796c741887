// Ladder steps on transactions: leftover tutorial earnings, payer names,
// categories, creation dates and the links between bills and sessions.

#include "backup/LadderSteps.h"

#include "model/AccElement.h"
#include "accounting/Accounting.h"
#include "model/Client.h"
#include "model/Person.h"
#include "model/Session.h"
#include "model/Therapist.h"
#include "shell/Extensions.h"
#include "store/Context.h"
#include "shell/SetupProgress.h"

#include <QRegularExpression>

namespace {

// The first client of each id, as the therapist's list has them.
QHash<QString, Client *> clientsById(const LadderRun &run)
{
    // QHash::insert() replaces the value of a key already there, so the contains() check is what
    // lets the first of two clients with the same id win.
    QHash<QString, Client *> byId;
    for (Client *c : run.allClients())
        if (!byId.contains(c->id()))
            byId.insert(c->id(), c);
    return byId;
}

}

namespace LadderSteps {

// Works on two lists: the loop walks the run's income while the hits are taken out of a copy of
// the therapist's list, so removing never disturbs the iteration. The copy is set back once, and
// only when something was removed.
bool removeTutorialEarnings(LadderRun &run)
{
    QList<AccElement *> income = run.therapist->accElements();
    const QList<AccElement *> leftovers = run.income();
    bool removed = false;
    for (AccElement *a : leftovers) {
        if (a->billCode() != QLatin1String("TutorialElement"))
            continue;
        // The finances of the sessions are reset while the element still exists, since the reset
        // starts from it.
        Accounting::ResetSessionFinances(a);
        income.removeAll(a);
        // A result that tests true means the deletion failed.
        if (run.context->deleteObject(a))
            return false;
        removed = true;
    }
    if (removed)
        run.therapist->setAccElements(income);
    return true;
}

// Puts the person's real name in place of the code name on a transaction. No version is set here;
// the comparison of names does that work, because a payer already renamed no longer equals the
// code name and is passed over when the step runs again.
bool payerNames(LadderRun &run)
{
    const QHash<QString, Client *> clients = clientsById(run);
    for (AccElement *a : run.transactions()) {
        SetupProgress::keepAnswering();
        // Called before the record is touched, so a save holds only records converted whole.
        if (!run.saveEvery(LadderRun::recordsPerSave))
            return false;
        const Client *client = clients.value(a->sourceId());
        const Person *person = client ? client->person() : nullptr;
        if (!person || person->codeName().isNull() || person->codeName() != a->sourceName())
            continue;
        // A person whose name parts are empty would turn the payer on the
        // bill into nothing: the code name is better than no name.
        const std::optional<QString> name = person->minimalName();
        if (name && !name->trimmed().isEmpty())
            a->setSourceName(*name);
    }
    return true;
}

// From here on a record's own version marks it as converted. It is set for other types too, so
// that a repeated run passes over each record seen once.
bool renameMarketing(LadderRun &run)
{
    for (AccElement *a : run.transactions()) {
        SetupProgress::keepAnswering();
        if (!run.saveEvery(LadderRun::recordsPerSave))
            return false;
        if (a->version() >= 1)
            continue;
        if (a->type() == QLatin1String("Marketing"))
            a->setType(QStringLiteral("Werbung"));
        a->setVersion(1);
    }
    return true;
}

bool renameOtherAndCancelled(LadderRun &run)
{
    // Matches a text, a colon, one whitespace character and a letter with digits: in "Miete: A12"
    // the first group is "Miete" and the second "A12", which is looked up below as a bill code.
    static const QRegularExpression cancelled(QStringLiteral("([A-z\\s\\.ü\\s]+?):\\s([A-z][0-9]+)"));
    const QList<AccElement *> income = run.therapist->accElements();
    const QList<AccElement *> expenses = run.therapist->accElementsSpendings();
    for (AccElement *a : run.transactions()) {
        SetupProgress::keepAnswering();
        if (!run.saveEvery(LadderRun::recordsPerSave))
            return false;
        if (a->version() >= 3)
            continue;
        if (a->type() == QLatin1String("Andere"))
            a->setType(QStringLiteral("Sonstiger betr. Aufwand"));
        if (a->accountingType() == AccountingType::Storno && !a->note().isNull()) {
            const QStringList groups = capturedGroups(cancelled, a->note());
            if (groups.size() > 1) {
                // There is no break, so of several records with the same bill code the last one
                // decides, and expenses come after income.
                for (const AccElement *other : income + expenses)
                    if (other->billCode() == groups[1])
                        a->setOldType(other->type());
            }
        }
        a->setVersion(3);
    }
    return true;
}

// The creation date is filled from the transaction's own date, and version 4 keeps a later run
// from setting it over again.
bool transactionCreationDates(LadderRun &run)
{
    for (AccElement *a : run.transactions()) {
        SetupProgress::keepAnswering();
        if (!run.saveEvery(LadderRun::recordsPerSave))
            return false;
        if (a->version() >= 4)
            continue;
        a->setDateTimeCreated(a->dateTime());
        a->setVersion(4);
    }
    return true;
}

// Turns the session codes stored on a bill into links to the session objects of its client.
bool billedSessions(LadderRun &run)
{
    QList<AccElement *> bills = run.income();
    // Converted bills are dropped first, so that the index of clients is built only when there is
    // work for it.
    bills.removeIf([](const AccElement *a) { return a->version() >= 6; });
    const QHash<QString, Client *> clients = bills.isEmpty() ? QHash<QString, Client *>() : clientsById(run);
    for (AccElement *a : std::as_const(bills)) {
        SetupProgress::keepAnswering();
        if (!run.saveEvery(LadderRun::recordsPerSave))
            return false;
        if (Client *client = clients.value(a->sourceId())) {
            const QStringList codes = a->sessionCodes().value_or(QStringList());
            // Starts from the links already there: they are kept, and the contains() check below
            // stops a session from being linked twice.
            QList<Session *> billed = a->billedSessions();
            bool linked = false;
            for (Session *s : client->prop_sessions()) {
                if (!codes.contains(s->id()) || billed.contains(s))
                    continue;
                billed.append(s);
                linked = true;
            }
            if (linked) {
                a->setBilledSessions(billed);
                a->setBilledClient(client);
            }
        }
        // Set even when no client or session was found, so such a bill is not tried again.
        a->setVersion(6);
    }
    return true;
}

// Reads the links that billedSessions() fills, so it has to run after that step. Sessions are only
// ever set to paid; an unpaid bill leaves their flag as it is.
bool paidSessions(LadderRun &run)
{
    for (AccElement *a : run.income()) {
        SetupProgress::keepAnswering();
        if (!run.saveEvery(LadderRun::recordsPerSave))
            return false;
        if (a->version() >= 9)
            continue;
        if (a->paid())
            for (Session *s : a->billedSessions())
                s->setPpaid(true);
        a->setVersion(9);
    }
    return true;
}

}
