#include "exports/ExportCounts.h"

#include "finances/BillCreation.h"
#include "model/AccElement.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/PracticeIndex.h"
#include "model/Session.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "store/Context.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <limits>

namespace {

// How many of the sorted times lie within [from, until].
qint64 within(const std::vector<qint64> &sorted, qint64 from, qint64 until)
{
    const auto first = std::lower_bound(sorted.begin(), sorted.end(), from);
    return std::upper_bound(first, sorted.end(), until) - first;
}

bool overBudget(const QElapsedTimer &timer, int budgetMs)
{
    return budgetMs >= 0 && timer.elapsed() >= budgetMs;
}

// Earnings are read in runs of this many between looks at the clock.
constexpr qsizetype billsPerRun = 512;

}

ExportCounts::ExportCounts(QObject *parent) : QObject(parent)
{
    // A restore replaces every record: the kept figures point at the old ones.
    connect(&CoreDataManager::shared(), &CoreDataManager::userDataWillSwap, this, [this] { follow(nullptr); });
    // A bill being made is left out of the export, and of its figure.
    connect(&BillProgress::instance(), &BillProgress::changed, this, [this] {
        if (m_billsStarted)
            Q_EMIT invalidated();
    });
}

ExportCounts::~ExportCounts() = default;

void ExportCounts::follow(Therapist *therapist)
{
    store::Context *context = therapist ? therapist->context() : nullptr;
    if (therapist && therapist == m_therapist && context == m_context)
        return;
    QObject::disconnect(m_changes);
    QObject::disconnect(m_rollbacks);
    forgetAll();
    m_therapist = therapist;
    m_context = context;
    m_index = context ? PracticeIndex::of(context) : nullptr;
    if (context) {
        m_changes = connect(context, &store::Context::objectChanged, this, &ExportCounts::objectChanged);
        m_rollbacks = connect(context, &store::Context::didRollback, this, [this] {
            forgetAll();
            Q_EMIT invalidated();
        });
    }
}

void ExportCounts::forgetAll()
{
    m_clients.clear();
    forgetBills();
}

void ExportCounts::forgetBills()
{
    m_bills.clear();
    m_billSource.clear();
    m_billCursor = 0;
    m_billsStarted = false;
    m_billsReady = false;
}

void ExportCounts::objectChanged(store::ManagedObject *object, const QString &key)
{
    bool changed = false;
    if (auto *session = dynamic_cast<Session *>(object)) {
        // A session leaving or joining a client also changes the client's list.
        if (key == Session::Keys::dateTime || key == Session::Keys::sessionRecording
            || key == Session::Keys::sessionVoiceProtocoll)
            changed = m_clients.remove(session->client());
    } else if (auto *client = dynamic_cast<Client *>(object)) {
        if (key == Client::Keys::id)
            changed = true;
        else if (key == Client::Keys::sessions)
            changed = m_clients.remove(client);
        else if (key == store::isDeletedKey) {
            m_clients.remove(client);
            changed = true; // a selection may still hold it
        }
    } else if (dynamic_cast<AccElement *>(object)) {
        if (key == AccElement::Keys::sourceId || key == AccElement::Keys::dateTime || key == store::isDeletedKey) {
            changed = m_billsStarted;
            forgetBills();
        }
    } else if (object == m_therapist && key == Therapist::Keys::accElements) {
        changed = m_billsStarted;
        forgetBills();
    }
    if (changed)
        Q_EMIT invalidated();
}

int ExportCounts::idNumber(const Client *client) const
{
    // The id as the index keeps it: reading thousands of clients' ids from
    // their records takes longer than a frame.
    const ClientRows::Row *row = m_index->clients().rows().find(client->primaryKey());
    return row ? m_index->transactions().numberOf(row->id) : -1;
}

ExportCounts::ClientFigures ExportCounts::figuresOf(const Client *client) const
{
    ClientFigures figures;
    const SessionRows &sessions = m_index->sessions();
    const QList<qint64> keys = sessions.keysOf(client->primaryKey());
    figures.sessionTimes.reserve(size_t(keys.size()));
    for (qint64 key : keys) {
        const SessionRows::Row *session = sessions.rows().find(key);
        if (!session)
            continue;
        if (session->hasDate)
            figures.sessionTimes.push_back(session->date);
        figures.recordings += session->hasRecording ? 1 : 0;
        figures.documents += session->hasDocument ? 1 : 0;
    }
    std::sort(figures.sessionTimes.begin(), figures.sessionTimes.end());
    return figures;
}

bool ExportCounts::gatherBills(const QElapsedTimer &timer, int budgetMs)
{
    if (m_billsReady)
        return true;
    // Each call moves on by one step at least, however little time is left:
    // reading the list (which may load every transaction) is a step of its own.
    bool moved = false;
    if (!m_billsStarted) {
        m_billSource = m_index->earningKeys(m_therapist);
        m_billsStarted = true;
        moved = true;
    }
    const TransactionRows &transactions = m_index->transactions();
    while (m_billCursor < m_billSource.size()) {
        if (moved && overBudget(timer, budgetMs))
            return false;
        moved = true;
        const qsizetype end = std::min(m_billSource.size(), m_billCursor + billsPerRun);
        for (; m_billCursor < end; ++m_billCursor) {
            const TransactionRows::Row *e = transactions.rows().find(m_billSource.at(m_billCursor));
            if (e && e->hasDate)
                m_bills[e->sourceId].push_back(e->date);
        }
    }
    for (std::vector<qint64> &dates : m_bills)
        std::sort(dates.begin(), dates.end());
    m_billSource.clear();
    m_billCursor = 0;
    m_billsReady = true;
    return true;
}

std::optional<ExportTotals> ExportCounts::count(const QList<Client *> &clients, const QDateTime &from,
                                                        const QDateTime &until, bool sessions, bool bills,
                                                        int budgetMs)
{
    QElapsedTimer timer;
    timer.start();
    follow(TherapistManager::currentTherapist);
    ExportTotals totals;
    // Right after the login the index is still being read.
    if (m_index) {
        m_index->start();
        if (!m_index->isReady())
            return std::nullopt;
    }
    const qint64 fromMs = from.isValid() ? from.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    const qint64 untilMs = until.isValid() ? until.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    bool gathered = false;
    if (sessions) {
        for (const Client *client : clients) {
            auto it = m_clients.constFind(client);
            if (it == m_clients.cend()) {
                if (gathered && overBudget(timer, budgetMs))
                    return std::nullopt;
                it = m_clients.insert(client, figuresOf(client));
                gathered = true;
            }
            totals.sessionsInRange += within(it->sessionTimes, fromMs, untilMs);
            totals.recordings += it->recordings;
            totals.documents += it->documents;
        }
    }
    if (bills && m_therapist && !clients.isEmpty()) {
        // Reading the transactions' list starts a step of its own.
        if (!m_billsReady && gathered && (!m_billsStarted || overBudget(timer, budgetMs)))
            return std::nullopt;
        if (!gatherBills(timer, budgetMs))
            return std::nullopt;
        // Each earning counts once, however many selected clients share its id.
        QSet<int> ids;
        ids.reserve(clients.size());
        for (const Client *client : clients)
            if (const int id = idNumber(client); id > 0)
                ids.insert(id);
        for (int id : std::as_const(ids)) {
            if (const auto it = m_bills.constFind(id); it != m_bills.cend())
                totals.bills += within(*it, fromMs, untilMs);
        }
        // Bills still being made are counted as the index holds them, and
        // left out as the export leaves them out.
        const TransactionRows &transactions = m_index->transactions();
        for (const AccElement *e : BillCreation::BillsInProgress()) {
            const TransactionRows::Row *row = transactions.rows().find(e->primaryKey());
            if (row && row->therapist == m_therapist->primaryKey() && row->hasDate && ids.contains(row->sourceId)
                && row->date >= fromMs && row->date <= untilMs)
                --totals.bills;
        }
    }
    return totals;
}
