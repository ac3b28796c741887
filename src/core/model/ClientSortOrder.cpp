#include "model/ClientSortOrder.h"

#include "model/Client.h"
#include "model/Person.h"
#include "model/PracticeIndex.h"
#include "store/Context.h"

#include <algorithm>

namespace ClientSortOrder {

namespace {

// Scalar by scalar, on keys already in canonical form.
int compareSortKeys(QStringView a, QStringView b)
{
    const auto [i, j] = std::mismatch(a.cbegin(), a.cend(), b.cbegin(), b.cend());
    if (i == a.cend())
        return j == b.cend() ? 0 : -1;
    if (j == b.cend())
        return 1;
    // UTF-16 units order as the scalars they encode unless a surrogate meets
    // a unit above it; those few are compared as scalars.
    if (i->isSurrogate() || j->isSurrogate()) {
        const QList<uint> x = a.toUcs4();
        const QList<uint> y = b.toUcs4();
        const auto [p, q] = std::mismatch(x.cbegin(), x.cend(), y.cbegin(), y.cend());
        if (p == x.cend())
            return q == y.cend() ? 0 : -1;
        if (q == y.cend())
            return 1;
        return *p < *q ? -1 : 1;
    }
    return i->unicode() < j->unicode() ? -1 : 1;
}

}

int compareText(const QString &a, const QString &b)
{
    return compareSortKeys(textSortKey(a), textSortKey(b));
}

QString textSortKey(const QString &text)
{
    // Below U+0300 every text is in canonical form already (no combining
    // marks); most keys are, and skip the normalisation.
    const bool plain = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x300; });
    return plain ? text : text.normalized(QString::NormalizationForm_C);
}

namespace {

using Key = QString (*)(const Person *);

QList<Client *> sortedByText(QList<Client *> clients, Key key)
{
    // Keys are made once, in canonical form: each one decodes and normalises
    // a stored text, which a comparison then need not do again.
    QList<QPair<QString, Client *>> keyed;
    keyed.reserve(clients.size());
    for (Client *c : clients) {
        const Person *p = c->person();
        keyed.append({p ? textSortKey(key(p).toLower()) : QString(), c});
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return compareSortKeys(a.first, b.first) < 0; });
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
