#pragma once
// What the export page's counters show for a selection of clients and a
// period: the selected clients' sessions of the period, their recordings and
// session documents (whatever the date) and the therapist's earnings of the
// selected clients in the period.
//
// The figures come from the practice index (PracticeIndex), without making
// a session's or transaction's record; until it is read (in slices after
// the login) there are none yet. Counting 300,000 sessions and 200,000
// transactions afresh still takes longer than a frame, and the page counts
// on every change of the selection or period. So the figures of each client
// (its session dates sorted, so a period is two binary searches) and the
// earnings' dates by client id are kept, and dropped when the store
// announces a change that touches them. Figures still missing are gathered
// within a time budget; what does not fit is gathered by the next call, so
// no single step holds the window up.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

class QElapsedTimer;
class Client;
class PracticeIndex;
class Therapist;

namespace store {
class Context;
class ManagedObject;
}

struct ExportTotals
{
    qint64 sessionsInRange = 0; // dated within the period, both ends included
    qint64 recordings = 0;
    qint64 documents = 0;
    qint64 bills = 0; // earnings of the clients dated within the period, both ends included
    bool operator==(const ExportTotals &) const = default;
};

class ExportCounts : public QObject
{
    Q_OBJECT
public:
    explicit ExportCounts(QObject *parent = nullptr);
    ~ExportCounts() override;

    // The totals for the clients of the current therapist, or nothing when
    // gathering the missing figures took longer than `budgetMs` (call again
    // to go on; what was gathered is kept). A negative budget waits for all.
    // Sessions and bills are only counted when asked for.
    std::optional<ExportTotals> count(const QList<Client *> &clients, const QDateTime &from, const QDateTime &until,
                                      bool sessions, bool bills, int budgetMs = -1);

Q_SIGNALS:
    // A change in the store may have changed the counts.
    void invalidated();

private:
    struct ClientFigures
    {
        std::vector<qint64> sessionTimes; // milliseconds since the epoch, sorted
        qint64 recordings = 0;
        qint64 documents = 0;
    };
    ClientFigures figuresOf(const Client *client) const;
    // The number of a client's id among the index's texts (-1: no transaction has it).
    int idNumber(const Client *client) const;

    void follow(Therapist *therapist);
    void forgetAll();
    void forgetBills();
    void objectChanged(store::ManagedObject *object, const QString &key);
    // Gathers the earnings' dates until done or out of time.
    bool gatherBills(const QElapsedTimer &timer, int budgetMs);

    Therapist *m_therapist = nullptr;
    QPointer<store::Context> m_context;
    QPointer<PracticeIndex> m_index;
    QMetaObject::Connection m_changes;
    QMetaObject::Connection m_rollbacks;
    QHash<const Client *, ClientFigures> m_clients;

    // Earnings' dates by the client id they belong to (its number in the
    // index's texts); complete when m_billsReady, else m_billSource[0,
    // m_billCursor) are in once started.
    QHash<int, std::vector<qint64>> m_bills;
    QList<qint64> m_billSource;
    qsizetype m_billCursor = 0;
    bool m_billsStarted = false;
    bool m_billsReady = false;
};
