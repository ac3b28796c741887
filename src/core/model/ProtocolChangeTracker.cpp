#include "model/ProtocolChangeTracker.h"

#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/ProtocolItem.h"
#include "model/Session.h"
#include "model/Therapist.h"
#include "store/Context.h"

#include <QObject>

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

void ProtocolChangeTracker::scanStoredItemsWithoutHistory(store::Context *context)
{
    // A stored box that holds text but no history gets its first entry, as
    // if every box had been looked at once.
    const auto items = context->objectsWithEmptyStoredToMany(ProtocolItem::entityName(), QStringLiteral("changes"));
    for (store::ManagedObject *o : items)
        m_pending.insert(static_cast<ProtocolItem *>(o));
    m_scannedContext = context;
}

void ProtocolChangeTracker::recordPendingChanges(Therapist *therapist)
{
    if (!therapist)
        return;
    store::Context *context = therapist->context();
    if (m_scannedContext != context) {
        watch(context);
        scanStoredItemsWithoutHistory(context);
    }
    if (m_pending.isEmpty())
        return;
    const QList<Client *> listed = therapist->prop_clients();
    const QSet<Client *> clients(listed.cbegin(), listed.cend());
    const QSet<ProtocolItem *> pending = m_pending;
    for (ProtocolItem *item : pending) {
        if (item->isDeleted()) {
            m_pending.remove(item);
            continue;
        }
        Client *owner = ownerOf(item);
        if (!owner || !clients.contains(owner))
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
