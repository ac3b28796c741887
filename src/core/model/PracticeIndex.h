#pragma once
// What the pages over the whole practice count, kept beside the records of
// the open user-data store (store::RowIndex): of every session its client,
// date, duration and billing state; of every client its therapist, active
// state and customer number; of every transaction its date and therapist.
// Read in slices after the login and kept up to date by the change notices,
// so the dashboard, the client lists' sort orders and the like open at
// once however large the practice is.

#include "store/RowIndex.h"

#include <QHash>
#include <QList>

#include <map>
#include <optional>
#include <vector>

class Therapist;

// Rows by key. Keys are handed out one after the other, so they are dense:
// a vector indexed by key holds them (a walk over all of them reads memory
// in order); a key far beyond the others lives in a small map.
template<class Row>
class DenseRows
{
public:
    const Row *find(qint64 key) const
    {
        if (key >= 0 && key < qint64(m_rows.size()))
            return m_present[size_t(key)] ? &m_rows[size_t(key)] : nullptr;
        const auto it = m_far.find(key);
        return it == m_far.end() ? nullptr : &it->second;
    }
    Row value(qint64 key) const
    {
        const Row *row = find(key);
        return row ? *row : Row();
    }
    // The row of the key, made when there is none.
    Row &operator[](qint64 key)
    {
        if (key >= 0 && key < qint64(m_rows.size()) + farBeyond) {
            if (key >= qint64(m_rows.size())) {
                m_rows.resize(size_t(key) + size_t(key) / 4 + 16);
                m_present.resize(m_rows.size());
            }
            if (!m_present[size_t(key)]) {
                m_present[size_t(key)] = true;
                m_rows[size_t(key)] = Row();
                ++m_count;
            }
            return m_rows[size_t(key)];
        }
        auto [it, made] = m_far.try_emplace(key);
        m_count += made;
        return it->second;
    }
    void remove(qint64 key)
    {
        if (key >= 0 && key < qint64(m_rows.size())) {
            m_count -= m_present[size_t(key)];
            m_present[size_t(key)] = false;
        } else {
            m_count -= qsizetype(m_far.erase(key));
        }
    }
    void clear()
    {
        m_rows.clear();
        m_present.clear();
        m_far.clear();
        m_count = 0;
    }
    qsizetype size() const { return m_count; }
    // Calls f(key, row) for every row, in key order.
    template<class F>
    void forEach(F &&f) const
    {
        for (size_t k = 0; k < m_rows.size(); ++k)
            if (m_present[k])
                f(qint64(k), m_rows[k]);
        for (const auto &[key, row] : m_far)
            f(key, row);
    }

private:
    static constexpr qint64 farBeyond = 1 << 16;
    std::vector<Row> m_rows;
    std::vector<bool> m_present;
    std::map<qint64, Row> m_far;
    qsizetype m_count = 0;
};

class SessionRows : public store::RowIndex
{
    Q_OBJECT
public:
    explicit SessionRows(store::Context *context, QObject *parent = nullptr);

    struct Row
    {
        qint64 client = 0;
        qint64 date = 0; // milliseconds since the epoch
        qint32 duration = 0;
        bool hasDate = false;
        bool paid = false;
        bool billWritten = false;
        bool ignoreInFinance = false;
    };
    const DenseRows<Row> &rows() const { return m_rows; }

    // Per client: how many sessions, their whole duration, the groups the
    // dashboard counts, and the date of the last one.
    struct PerClient
    {
        qint64 count = 0;
        qint64 duration = 0;
        qint64 paid = 0;     // billed and paid
        qint64 unpaid = 0;   // billed, not paid
        qint64 unbilled = 0; // neither billed nor excluded
        qint64 excluded = 0;
        std::optional<qint64> lastDate;
    };
    PerClient perClient(qint64 client) const;

protected:
    void take(const store::Context::RowValues &row) override;
    void drop(qint64 key) override;
    void clear() override;

private:
    void add(const Row &row, int sign);
    void settleLastDates() const;

    DenseRows<Row> m_rows;
    mutable DenseRows<PerClient> m_perClient;
    // Clients whose last date went with a session that changed or went.
    mutable QSet<qint64> m_lastDateStale;
};

class ClientRows : public store::RowIndex
{
    Q_OBJECT
public:
    explicit ClientRows(store::Context *context, QObject *parent = nullptr);

    struct Row
    {
        qint64 therapist = 0;
        std::optional<qint64> customerNumber;
        bool active = false;
    };
    const DenseRows<Row> &rows() const { return m_rows; }

protected:
    void take(const store::Context::RowValues &row) override;
    void drop(qint64 key) override;
    void clear() override;

private:
    DenseRows<Row> m_rows;
};

class TransactionRows : public store::RowIndex
{
    Q_OBJECT
public:
    explicit TransactionRows(store::Context *context, QObject *parent = nullptr);

    struct Row
    {
        qint64 therapist = 0; // the earnings list it is in
        qint64 date = 0;      // milliseconds since the epoch
        bool hasDate = false;
    };
    const DenseRows<Row> &rows() const { return m_rows; }

protected:
    void take(const store::Context::RowValues &row) override;
    void drop(qint64 key) override;
    void clear() override;

private:
    DenseRows<Row> m_rows;
};

class PracticeIndex : public QObject
{
    Q_OBJECT
public:
    // The index of the user-data store open now, made when first asked for;
    // it goes when the store closes. Null while no store is open.
    static PracticeIndex *current();
    // The index of that store.
    static PracticeIndex *of(store::Context *context);

    SessionRows &sessions() const { return *m_sessions; }
    ClientRows &clients() const { return *m_clients; }
    TransactionRows &transactions() const { return *m_transactions; }

    // Reads a first slice now and the rest in slices between events; does
    // nothing once ready.
    void start();
    bool isReady() const;
    // Reads what is left at once.
    void fillNow();

    // How long one slice may read.
    static inline int sliceMilliseconds = 8;

    // The therapist's clients as prop_clients() gives them (inactive ones
    // left out when the settings say so), by key, in the list's order,
    // without making their records.
    QList<qint64> clientKeys(Therapist *therapist);
    // Keys of the therapist's spendings (the earnings are the transactions
    // whose therapist it is).
    QList<qint64> spendingKeys(Therapist *therapist) const;

Q_SIGNALS:
    // Every part read.
    void ready();
    // Something counted changed once ready (one signal per turn of the event
    // loop and part).
    void changed();

private:
    explicit PracticeIndex(store::Context *context);
    void slice();

    store::Context *m_context;
    bool m_sliceScheduled = false;
    // The keys of the therapist's list of clients, read once until it changes.
    qint64 m_listOwner = 0;
    std::optional<QList<qint64>> m_clientList;
    SessionRows *m_sessions;
    ClientRows *m_clients;
    TransactionRows *m_transactions;
};
