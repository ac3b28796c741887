// Bills from sessions on the large practice (LargePractice.h): a bill of 10
// sessions (transaction only, no cash register) up to the booked and saved
// transaction, and the undo of a bill that was not booked yet. Each must
// stay well below 100 ms.

#include "LargePractice.h"

#include "finances/BillCreation.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

// The first call makes or opens the practice; main() makes it, so that no benchmark's time
// includes the building.
LargePractice &practice()
{
    return LargePractice::shared();
}

// The next client with 10 sessions not billed yet, and those sessions.
QList<Session *> nextUnbilled(Client **client)
{
    // Kept between calls, so a search goes on behind the client looked at last: after client 0 was
    // handed out, the next call starts with client 1. One call looks at no client twice.
    static int next = 0;
    const QList<Client *> clients = TherapistManager::currentTherapist->prop_clients();
    for (int tried = 0; tried < clients.size(); ++tried) {
        Client *c = clients.at(next++ % clients.size());
        QList<Session *> open;
        for (Session *s : c->prop_sessions()) {
            if (!s->billWritten() && !s->ignoreInFinance())
                open.append(s);
            if (open.size() == BillCreation::maxSessionsPerBill)
                break;
        }
        // A client counts only with a full set of open sessions and a person with a code name;
        // otherwise the search moves on.
        if (open.size() == BillCreation::maxSessionsPerBill && c->person() && !c->person()->codeName().isEmpty()) {
            *client = c;
            return open;
        }
    }
    // After a full round without a match the list is empty and `*client` is left untouched, which
    // callers recognize by the empty selection.
    return {};
}

void prepare(BillCreation &creation)
{
    creation.transactionCreationMode = TransactionCreationMode::TransactionOnly;
    Client *client = nullptr;
    creation.selectedSessions = nextUnbilled(&client);
    creation.activeClient = client;
}

void BM_CreateBillOfTenSessions(benchmark::State &state)
{
    practice();
    // Also logs the therapist in, whose clients nextUnbilled() goes through.
    LargePractice::reopen();
    for (auto _ : state) {
        state.PauseTiming();
        BillCreation creation;
        prepare(creation);
        if (creation.selectedSessions.isEmpty()) {
            state.SkipWithError("no client with 10 open sessions");
            break;
        }
        state.ResumeTiming();
        creation.CreateBill();
        // CreateBill() can return while the bill is still loading. Its completion needs the event
        // loop, so the events are processed here and count towards the measured time.
        while (creation.billLoading())
            QCoreApplication::processEvents();
    }
}
// Each round uses up the sessions it bills, so the number of rounds is fixed: 20 rounds need 20
// full sets.
BENCHMARK(BM_CreateBillOfTenSessions)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_UndoUnbookedBill(benchmark::State &state)
{
    practice();
    LargePractice::reopen();
    for (auto _ : state) {
        state.PauseTiming();
        AccElement *bill = nullptr;
        {
            // The scope ends `creation` before the timed undo, and no events are processed inside
            // it.
            BillCreation creation;
            prepare(creation);
            if (creation.selectedSessions.isEmpty()) {
                state.SkipWithError("no client with 10 open sessions");
                break;
            }
            // Made, but its completion never runs: it stays unbooked.
            creation.CreateBill();
            // The sessions carry the bill's code already, which leads to its transaction: the one
            // with this code that is not among the therapist's booked ones.
            const QString code = creation.selectedSessions.first()->billCode();
            const QList<AccElement *> booked = TherapistManager::currentTherapist->prop_accElements();
            const auto found = CoreDataManager::shared().contextUserData()->fetch<AccElement>(
                [&](const AccElement *e) { return e->billCode() == code && !booked.contains(e); });
            // The fetch may give no result or an empty one; `bill` then stays null and the
            // benchmark stops below.
            if (found && !found->isEmpty())
                bill = found->first();
        }
        if (!bill) {
            state.SkipWithError("the unbooked bill was not found");
            break;
        }
        state.ResumeTiming();
        BillCreation::UndoBill(bill);
    }
}
BENCHMARK(BM_UndoUnbookedBill)->Unit(benchmark::kMillisecond)->Iterations(20);

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    practice();
    benchmark::RunSpecifiedBenchmarks();
    // Lets go of the stores before the practice's temporary folder is removed at exit.
    CoreDataManager::resetForTests();
    benchmark::Shutdown();
    return 0;
}
