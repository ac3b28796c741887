#pragma once
// The change history of protocol boxes is recorded by the autosave tick. Only
// boxes whose text changed since the last tick (and, once per store, stored
// boxes without any history) are looked at, so an idle tick costs nothing
// however large the practice is.

#include <QSet>

#include <memory>

class ProtocolItem;
class QObject;
class Therapist;

namespace store { class Context; }

class ProtocolChangeTracker
{
public:
    static ProtocolChangeTracker &shared();
    ProtocolChangeTracker();
    ~ProtocolChangeTracker();

    void itemChanged(ProtocolItem *item);
    // The box is being deleted; its text is no longer recorded.
    void forget(ProtocolItem *item) { m_pending.remove(item); }
    // Records the pending changes of the boxes that belong to the therapist's
    // listed clients; boxes of other clients (or of none yet) stay pending.
    void recordPendingChanges(Therapist *therapist);
    // Forgets everything; the store was closed.
    void reset();

    int pendingCount() const { return int(m_pending.size()); }
    bool isPending(ProtocolItem *item) const { return m_pending.contains(item); }

private:
    void scanStoredItemsWithoutHistory(store::Context *context);
    // The boxes die with their store; so does everything known about them.
    void watch(store::Context *context);

    QSet<ProtocolItem *> m_pending;
    store::Context *m_scannedContext = nullptr;
    QSet<store::Context *> m_watched;
    // Receiver of the stores' destroyed signals: the connections die with the
    // tracker, so a store closed after it (at exit) calls nothing stale.
    std::unique_ptr<QObject> m_guard;
};
