#include "model/ClientSortOrder.h"

#include "model/Client.h"
#include "model/Person.h"
#include "model/PracticeIndex.h"
#include "store/Context.h"

#include <algorithm>

namespace ClientSortOrder {

int compareText(const QString &a, const QString &b)
{
    const QList<uint> x = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> y = b.normalized(QString::NormalizationForm_C).toUcs4();
    const auto [i, j] = std::mismatch(x.cbegin(), x.cend(), y.cbegin(), y.cend());
    if (i == x.cend())
        return j == y.cend() ? 0 : -1;
    if (j == y.cend())
        return 1;
    return *i < *j ? -1 : 1;
}

namespace {

using Key = QString (*)(const Person *);

QList<Client *> sortedByText(QList<Client *> clients, Key key)
{
    // Keys are made once: each one decodes and normalises a stored text.
    QList<QPair<QString, Client *>> keyed;
    keyed.reserve(clients.size());
    for (Client *c : clients) {
        const Person *p = c->person();
        keyed.append({p ? key(p).toLower() : QString(), c});
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return compareText(a.first, b.first) < 0; });
    for (qsizetype i = 0; i < keyed.size(); ++i)
        clients[i] = keyed[i].second;
    return clients;
}

// Number of sessions and the date of the last one, per client, from the
// practice index (read now if it is not yet).
QHash<const Client *, SessionRows::PerClient> sessionSummary(const QList<Client *> &clients)
{
    QHash<const Client *, SessionRows::PerClient> out;
    if (clients.isEmpty())
        return out;
    PracticeIndex *index = PracticeIndex::of(clients.first()->context());
    index->fillNow();
    for (const Client *c : clients)
        out.insert(c, index->sessions().perClient(c->primaryKey()));
    return out;
}

}

QList<Client *> sorted(QList<Client *> clients, int mode)
{
    switch (mode) {
    case 1:
        return sortedByText(std::move(clients), [](const Person *p) { return p->lastName(); });
    case 2:
    case 3: {
        // Read without loading every session: a fresh start sorts its
        // thousands of clients before any session was needed.
        const auto sessions = sessionSummary(clients);
        QList<QPair<SessionRows::PerClient, Client *>> keyed;
        keyed.reserve(clients.size());
        for (Client *c : clients)
            keyed.append({sessions.value(c), c});
        if (mode == 2) {
            // Newest last session first; clients without a dated session last.
            std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
                const std::optional<qint64> &x = a.first.lastDate;
                const std::optional<qint64> &y = b.first.lastDate;
                if (!x || !y)
                    return x.has_value() && !y.has_value();
                return *x > *y;
            });
        } else {
            std::stable_sort(keyed.begin(), keyed.end(),
                             [](const auto &a, const auto &b) { return a.first.count > b.first.count; });
        }
        for (qsizetype i = 0; i < keyed.size(); ++i)
            clients[i] = keyed[i].second;
        return clients;
    }
    case 4: {
        // Keys read once, not per comparison.
        QList<QPair<std::optional<qint64>, Client *>> keyed;
        keyed.reserve(clients.size());
        for (Client *c : clients)
            keyed.append({c->customerNumber(), c});
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
            if (!a.first || !b.first)
                return a.first.has_value() && !b.first.has_value();
            return *a.first < *b.first;
        });
        for (qsizetype i = 0; i < keyed.size(); ++i)
            clients[i] = keyed[i].second;
        return clients;
    }
    default:
        return sortedByText(std::move(clients), [](const Person *p) { return p->codeName(); });
    }
}

bool earlierDate(const QDateTime &a, const QDateTime &b)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() && !b.isValid();
    return a < b;
}

}
