#pragma once
// The change history of protocol boxes is recorded by the autosave tick. Only
// boxes whose text changed since the last tick (and, once per store, stored
// boxes without any history) are looked at, so an idle tick costs nothing
// however large the practice is. The search for boxes without history runs
// in slices of a few milliseconds between the window's events.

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
    // True while the search for stored boxes without history is under way.
    bool searching() const { return m_scannedContext && (m_scanAfter < m_scanEnd || !m_found.isEmpty()); }

    // How long one slice of the search may take (it makes one query at
    // least), and how many keys one query looks at; tests make them small.
    static inline int sliceMilliseconds = 8;
    static inline qint64 keysPerQuery = 4096;

private:
    void startSearch(store::Context *context);
    void searchSlice();
    // The boxes die with their store; so does everything known about them.
    void watch(store::Context *context);

    QSet<ProtocolItem *> m_pending;
    store::Context *m_scannedContext = nullptr;
    qint64 m_scanAfter = 0; // keys up to here are searched
    qint64 m_scanEnd = 0;   // the largest key when the search began
    QList<qint64> m_found;  // keys found, their boxes not loaded yet
    bool m_sliceScheduled = false;
    quint64 m_searchGeneration = 0; // a slice of an earlier search does nothing
    QSet<store::Context *> m_watched;
    // Receiver of the stores' destroyed signals: the connections die with the
    // tracker, so a store closed after it (at exit) calls nothing stale.
    std::unique_ptr<QObject> m_guard;
};
