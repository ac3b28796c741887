#include "model/ProtocolChangeTracker.h"

#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/ProtocolItem.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "store/Context.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace {
Client *ownerOf(const ProtocolItem *item)
{
    if (const Session *s = item->shortProtocolSession())
        return s->client();
    if (const Session *s = item->longProtocolSession())
        return s->client();
    return item->clientProtocolItems();
}
}

ProtocolChangeTracker::ProtocolChangeTracker() : m_guard(std::make_unique<QObject>()) {}

ProtocolChangeTracker::~ProtocolChangeTracker() = default;

ProtocolChangeTracker &ProtocolChangeTracker::shared()
{
    static ProtocolChangeTracker tracker;
    return tracker;
}

void ProtocolChangeTracker::itemChanged(ProtocolItem *item)
{
    watch(item->context());
    m_pending.insert(item);
}

void ProtocolChangeTracker::reset()
{
    m_pending.clear();
    m_scannedContext = nullptr;
    m_scanAfter = m_scanEnd = 0;
    m_found.clear();
    m_sliceScheduled = false;
    ++m_searchGeneration;
}

void ProtocolChangeTracker::watch(store::Context *context)
{
    if (!context || m_watched.contains(context))
        return;
    m_watched.insert(context);
    QObject::connect(context, &QObject::destroyed, m_guard.get(), [this, context] {
        m_watched.remove(context);
        reset();
    });
}

void ProtocolChangeTracker::startSearch(store::Context *context)
{
    // A stored box that holds text but no history gets its first entry, as
    // if every box had been looked at once. Boxes stored later than this
    // were saved by this session and are pending already when they change.
    m_scannedContext = context;
    m_sliceScheduled = false;
    ++m_searchGeneration;
    m_scanAfter = 0;
    m_found.clear();
    m_scanEnd = context->largestStoredKey(ProtocolItem::entityName());
    searchSlice();
}

void ProtocolChangeTracker::searchSlice()
{
    store::Context *context = m_scannedContext;
    if (!context)
        return;
    QElapsedTimer timer;
    timer.start();
    // Boxes found are loaded a few at a time, so a store where many boxes
    // lack a history spreads their loading over slices as well.
    // Every slice gets somewhere, however small its time.
    constexpr int loadsBetweenClockReads = 64;
    bool progressed = false;
    for (;;) {
        int loads = 0;
        while (!m_found.isEmpty()) {
            if (progressed && ++loads % loadsBetweenClockReads == 0 && timer.elapsed() >= sliceMilliseconds)
                break;
            store::ManagedObject *o = context->objectWithID(ProtocolItem::entityName(), m_found.takeLast());
            if (o && !o->isDeleted())
                m_pending.insert(static_cast<ProtocolItem *>(o));
            progressed = true;
        }
        if (m_scanAfter >= m_scanEnd || (progressed && timer.elapsed() >= sliceMilliseconds))
            break;
        const qint64 upTo = qMin(m_scanEnd, m_scanAfter + keysPerQuery);
        m_found += context->keysWithEmptyStoredToMany(ProtocolItem::entityName(), ProtocolItem::Keys::changes,
                                                      m_scanAfter, upTo);
        m_scanAfter = upTo;
        progressed = true;
    }
    if (!searching() || m_sliceScheduled)
        return;
    // The rest after the window's pending events; a store closed or a new
    // search begun meanwhile ends this one.
    m_sliceScheduled = true;
    QTimer::singleShot(0, context, [this, generation = m_searchGeneration] {
        if (generation != m_searchGeneration)
            return;
        m_sliceScheduled = false;
        searchSlice();
    });
}

void ProtocolChangeTracker::recordPendingChanges(Therapist *therapist)
{
    if (!therapist)
        return;
    store::Context *context = therapist->context();
    if (m_scannedContext != context) {
        watch(context);
        startSearch(context);
    }
    if (m_pending.isEmpty())
        return;
    // A box counts when its client is one of the therapist's listed clients
    // (`prop_clients`), asked of the client alone: the tick stays as small
    // as the change however many clients there are.
    const Settings *settings = therapist->settings();
    const bool activeOnly = settings && settings->doNotLoadInactiveProfiles();
    auto listed = [&](const Client *c) { return c->therapist() == therapist && (!activeOnly || c->active()); };
    const QSet<ProtocolItem *> pending = m_pending;
    for (ProtocolItem *item : pending) {
        if (item->isDeleted()) {
            m_pending.remove(item);
            continue;
        }
        Client *owner = ownerOf(item);
        if (!owner || !listed(owner))
            continue;
        item->RecordChange();
        m_pending.remove(item);
    }
}

void Client::RecordProtocolChanges()
{
    for (Session *session : prop_sessions())
        session->RecordProtocolChanges();
    for (ProtocolItem *item : prop_anamnese())
        item->RecordChange();
}
