/*
 * Fills three tables of rows from the store's column values and answers questions over them
 * without loading records. Rows come in through take() and leave through drop() or clear();
 * SessionRows also keeps running totals per client, which add() raises or lowers with each row.
 * PracticeIndex owns the three parts, has them read in short timed slices on the event loop, and
 * emits ready() in a later turn once all of them are read. The therapist's lists of clients and
 * spendings are kept apart from the rows and dropped when the relation changes or the context
 * rolls back. Generation numbers come from one shared counter, so equal numbers mean unchanged
 * data.
 */
#include "model/PracticeIndex.h"

#include "model/AccElement.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "model/Therapist.h"

#include <QTimer>

#include <algorithm>

namespace {

// take() reads these columns by position: the client is 0, the voice protocol 7. Order here and
// the indexes there must change together; the same holds for the two lists below.
const QStringList sessionColumns = {Session::Keys::client, Session::Keys::dateTime, Session::Keys::duration,
                                    Session::Keys::paid, Session::Keys::billWritten,
                                    Session::Keys::ignoreInFinance, Session::Keys::sessionRecording,
                                    Session::Keys::sessionVoiceProtocoll};
const QStringList clientColumns = {Client::Keys::therapist, Client::Keys::active,
                                   Client::Keys::customerNumber, Client::Keys::id};
const QStringList transactionColumns = {AccElement::Keys::aTherapist, AccElement::Keys::dateTime,
                                        AccElement::Keys::paidAtDate, AccElement::Keys::paid,
                                        AccElement::Keys::isCancelled, AccElement::Keys::cbt_,
                                        AccElement::Keys::type, AccElement::Keys::oldType,
                                        AccElement::Keys::sourceId};

}

SessionRows::SessionRows(store::Context *context, QObject *parent)
    : store::RowIndex(context, Session::entityName(), sessionColumns, parent)
{
}

// Replaces the row of a key. The old row leaves its client's totals before the new one enters, so
// a session moved from client 3 to client 5 lowers the totals of 3 and raises those of 5.
void SessionRows::take(const store::Context::RowValues &values)
{
    Row row;
    row.client = values.integer(0);
    // 0 is itself a valid time, so a missing date needs its own flag.
    row.hasDate = !values.isNull(1);
    row.date = row.hasDate ? values.integer(1) : 0;
    row.duration = qint32(values.integer(2));
    row.paid = values.integer(3) != 0;
    row.billWritten = values.integer(4) != 0;
    row.ignoreInFinance = values.integer(5) != 0;
    row.hasRecording = !values.isEmpty(6);
    row.hasDocument = !values.isEmpty(7);
    // Must run before the row is overwritten: drop() subtracts the values still stored under the
    // key.
    drop(values.key());
    m_rows[values.key()] = row;
    add(values.key(), row, 1);
}

void SessionRows::drop(qint64 key)
{
    if (const Row *row = m_rows.find(key)) {
        // The totals are lowered first because row points into m_rows and is gone after remove().
        add(key, *row, -1);
        m_rows.remove(key);
    }
}

// The totals go with the rows; kept, they would count each session twice once it is taken again.
void SessionRows::clear()
{
    m_rows.clear();
    m_perClient.clear();
    m_lastDateStale.clear();
}

// Counts a row in (sign 1) or out (sign -1) of its client's totals. Both ways take the same
// branches, so passing the unchanged row with -1 undoes what 1 did, except for the last date.
void SessionRows::add(qint64 key, const Row &row, int sign)
{
    if (!row.client)
        return;
    PerClient &c = m_perClient[row.client];
    if (sign > 0)
        c.sessions.append(key);
    else
        c.sessions.removeOne(key);
    c.count += sign;
    // Widened before multiplying, so the sum runs in 64 bits though one duration has 32.
    c.duration += sign * qint64(row.duration);
    // The groups overlap: a session both billed and ignored counts as paid or unpaid and as
    // excluded as well, so the four need not add up to count.
    if (row.billWritten)
        (row.paid ? c.paid : c.unpaid) += sign;
    if (!(row.billWritten || row.ignoreInFinance))
        c.unbilled += sign;
    if (row.ignoreInFinance)
        c.excluded += sign;
    if (!row.hasDate)
        return;
    // A maximum can be raised by one comparison but not lowered. With dates 100 and 200, dropping
    // 200 marks the client stale; a new 150 is then not compared here, and settleLastDates() finds
    // 150 from the rows.
    if (sign > 0 && !m_lastDateStale.contains(row.client))
        c.lastDate = c.lastDate ? std::max(*c.lastDate, row.date) : row.date;
    else if (sign < 0 && c.lastDate && *c.lastDate == row.date)
        m_lastDateStale.insert(row.client);
}

// Works out the last dates of all stale clients in a single pass over the rows, put off until one
// is asked for, so many changes in a row cost one pass.
void SessionRows::settleLastDates() const
{
    if (m_lastDateStale.isEmpty())
        return;
    // The pass below only raises dates, so the old ones have to go first. A client without dated
    // sessions ends up with none.
    for (qint64 client : std::as_const(m_lastDateStale))
        m_perClient[client].lastDate.reset();
    m_rows.forEach([this](qint64, const Row &row) {
        if (!row.hasDate || !m_lastDateStale.contains(row.client))
            return;
        std::optional<qint64> &last = m_perClient[row.client].lastDate;
        last = last ? std::max(*last, row.date) : row.date;
    });
    m_lastDateStale.clear();
}

// Returns a copy, with the last date settled. keysOf() needs no date and skips that.
SessionRows::PerClient SessionRows::perClient(qint64 client) const
{
    settleLastDates();
    return m_perClient.value(client);
}

ClientRows::ClientRows(store::Context *context, QObject *parent)
    : store::RowIndex(context, Client::entityName(), clientColumns, parent)
{
}

void ClientRows::take(const store::Context::RowValues &values)
{
    Row row;
    row.therapist = values.integer(0);
    row.active = values.integer(1) != 0;
    // A missing number stays unset, which keeps it apart from the number 0.
    if (!values.isNull(2))
        row.customerNumber = values.integer(2);
    row.id = values.text(3);
    m_rows[values.key()] = row;
}

void ClientRows::drop(qint64 key)
{
    m_rows.remove(key);
}

void ClientRows::clear()
{
    m_rows.clear();
}

TransactionRows::TransactionRows(store::Context *context, QObject *parent)
    : store::RowIndex(context, AccElement::entityName(), transactionColumns, parent)
    , m_generation(PracticeIndex::nextGeneration())
{
}

void TransactionRows::take(const store::Context::RowValues &values)
{
    Row row;
    row.therapist = values.integer(0);
    row.hasDate = !values.isNull(1);
    row.date = row.hasDate ? values.integer(1) : 0;
    row.hasPaidAt = !values.isNull(2);
    row.paidAt = row.hasPaidAt ? values.integer(2) : 0;
    row.paid = values.integer(3) != 0;
    row.cancelled = values.integer(4) != 0;
    row.amount = values.isNull(5) ? 0.0 : values.real(5);
    row.type = values.isNull(6) ? 0 : number(values.text(6));
    row.oldType = values.isNull(7) ? 0 : number(values.text(7));
    row.sourceId = values.isNull(8) ? 0 : number(values.text(8));
    m_rows[values.key()] = row;
    // Moves on with each row taken, even if its values are the same as before.
    m_generation = PracticeIndex::nextGeneration();
}

// Gives each distinct text a small number, its place in m_texts. The list starts with the null
// text at 0, so the first new text makes the size 2 and gets 1. clear() leaves the texts alone, so
// numbers handed out keep their meaning when rows are read again.
int TransactionRows::number(const QString &text)
{
    auto it = m_numbers.constFind(text);
    if (it != m_numbers.cend())
        return *it;
    m_texts.append(text);
    return *m_numbers.insert(text, int(m_texts.size()) - 1);
}

void TransactionRows::drop(qint64 key)
{
    m_rows.remove(key);
    m_generation = PracticeIndex::nextGeneration();
}

void TransactionRows::clear()
{
    m_rows.clear();
    m_generation = PracticeIndex::nextGeneration();
}

PracticeIndex::PracticeIndex(store::Context *context)
    : QObject(context)
    , m_context(context)
    , m_sessions(new SessionRows(context, this))
    , m_clients(new ClientRows(context, this))
    , m_transactions(new TransactionRows(context, this))
    , m_spendingListGeneration(nextGeneration())
{
    for (store::RowIndex *part : std::initializer_list<store::RowIndex *>{m_sessions, m_clients, m_transactions}) {
        // Announced in a step of its own: what then counts over the whole
        // index does not add to the slice that read the last rows.
        connect(part, &store::RowIndex::ready, this, [this] {
            // Each part reports for itself; only when all three are read is one announcement
            // scheduled.
            if (!isReady() || m_readyScheduled)
                return;
            m_readyScheduled = true;
            QTimer::singleShot(0, this, [this] {
                m_readyScheduled = false;
                // Asked again because a part may have restarted since the timer was set.
                if (isReady())
                    Q_EMIT ready();
            });
        });
        connect(part, &store::RowIndex::changed, this, &PracticeIndex::changed);
        connect(part, &store::RowIndex::restarted, this, [this] {
            // Several parts restarting in one turn share a single slice.
            if (!m_sliceScheduled) {
                m_sliceScheduled = true;
                QTimer::singleShot(0, this, [this] {
                    m_sliceScheduled = false;
                    slice();
                });
            }
        });
    }
    // A new client or spending changes the therapist's list, not the row.
    connect(context, &store::Context::objectChanged, this, [this](store::ManagedObject *object, const QString &key) {
        // The keys are compared first, so the cast is made only for the two relations of interest.
        const bool clients = key == Therapist::Keys::clients;
        if ((!clients && !(key == Therapist::Keys::accElementsSpendings)) || !dynamic_cast<Therapist *>(object))
            return;
        (clients ? m_clientList : m_spendingList).keys.reset();
        if (!clients)
            m_spendingListGeneration = nextGeneration();
        if (isReady())
            Q_EMIT changed();
    });
    connect(context, &store::Context::didRollback, this, [this] {
        m_clientList.keys.reset();
        m_spendingList.keys.reset();
        m_spendingListGeneration = nextGeneration();
    });
}

// One counter serves all indexes, so a number kept from a closed store's index never matches a new
// one. It starts at 1; 0 is never handed out.
quint64 PracticeIndex::nextGeneration()
{
    static quint64 last = 0;
    return ++last;
}

PracticeIndex *PracticeIndex::current()
{
    store::Context *context = CoreDataManager::shared().contextUserData();
    return context ? of(context) : nullptr;
}

// The constructor makes the index a child of its context, which is how a later call finds the same
// one. The context must not be null.
PracticeIndex *PracticeIndex::of(store::Context *context)
{
    if (auto *index = context->findChild<PracticeIndex *>(QString(), Qt::FindDirectChildrenOnly))
        return index;
    return new PracticeIndex(context);
}

void PracticeIndex::start()
{
    // A slice already scheduled goes on with it.
    if (!isReady() && !m_sliceScheduled)
        slice();
}

void PracticeIndex::slice()
{
    // One clock for all parts, so the limit holds for the slice as a whole; a part that returns
    // false leaves those after it for a later slice.
    QElapsedTimer timer;
    timer.start();
    for (store::RowIndex *part : std::initializer_list<store::RowIndex *>{m_clients, m_sessions, m_transactions})
        if (!part->readFor(timer, sliceMilliseconds))
            break;
    if (!isReady() && !m_sliceScheduled) {
        m_sliceScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_sliceScheduled = false;
            slice();
        });
    }
}

bool PracticeIndex::isReady() const
{
    return m_sessions->isReady() && m_clients->isReady() && m_transactions->isReady();
}

void PracticeIndex::fillNow()
{
    m_clients->fillNow();
    m_sessions->fillNow();
    m_transactions->fillNow();
}

// Keeps the list of one therapist at a time; asking for another replaces it. The set is built from
// the same keys, so order and membership agree. The therapist must not be null.
const PracticeIndex::KeptList &PracticeIndex::keptList(KeptList &list, Therapist *therapist, const QString &key)
{
    if (!list.keys || list.owner != therapist->primaryKey()) {
        list.keys = m_context->relationKeys(therapist, key);
        list.members = QSet<qint64>(list.keys->cbegin(), list.keys->cend());
        list.owner = therapist->primaryKey();
    }
    return list;
}

QList<qint64> PracticeIndex::clientKeys(Therapist *therapist)
{
    if (!therapist)
        return {};
    // A copy, since the filter below must not shorten the kept list.
    QList<qint64> keys = *keptList(m_clientList, therapist, Therapist::Keys::clients).keys;
    const Settings *s = therapist->settings();
    if (s && s->doNotLoadInactiveProfiles()) {
        const auto &rows = m_clients->rows();
        keys.removeIf([&rows](qint64 k) {
            const ClientRows::Row *row = rows.find(k);
            // A client whose row has not been read is left out too, so with this setting the list
            // can be short until the index is ready.
            return !row || !row->active;
        });
    }
    return keys;
}

// The reference is to the kept list, whose content changes when another therapist is asked for;
// copy it to hold on to it.
const QList<qint64> &PracticeIndex::spendingKeys(Therapist *therapist)
{
    static const QList<qint64> none;
    return therapist ? *keptList(m_spendingList, therapist, Therapist::Keys::accElementsSpendings).keys : none;
}

bool PracticeIndex::isSpending(Therapist *therapist, qint64 transaction)
{
    return therapist
        && keptList(m_spendingList, therapist, Therapist::Keys::accElementsSpendings).members.contains(transaction);
}

// Goes through all rows on each call and finds only those read so far.
QList<qint64> PracticeIndex::earningKeys(const Therapist *therapist) const
{
    QList<qint64> keys;
    if (!therapist)
        return keys;
    const qint64 own = therapist->primaryKey();
    m_transactions->rows().forEach([&](qint64 key, const TransactionRows::Row &row) {
        if (row.therapist == own)
            keys.append(key);
    });
    return keys;
}
