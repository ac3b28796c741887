#pragma once
// What the pages over the whole practice count, kept beside the records of
// the open user-data store (store::RowIndex): of every session its client,
// date, duration and billing state; of every client its therapist, active
// state and customer number; of every transaction its date and therapist.
// Read in slices after the login and kept up to date by the change notices,
// so the dashboard, the client lists' sort orders and the like open at
// once however large the practice is.

#include "store/DenseRows.h"
#include "store/RowIndex.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <optional>

class Therapist;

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
        bool hasRecording = false;
        bool hasDocument = false;
    };
    const store::DenseRows<Row> &rows() const { return m_rows; }
    // The keys of a client's sessions, in no order.
    QList<qint64> keysOf(qint64 client) const { return m_perClient.value(client).sessions; }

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
        QList<qint64> sessions;
    };
    PerClient perClient(qint64 client) const;

protected:
    void expectKeysUpTo(qint64 largestKey) override { m_rows.reserve(largestKey); }
    void take(const store::Context::RowValues &row) override;
    void drop(qint64 key) override;
    void clear() override;

private:
    void add(qint64 key, const Row &row, int sign);
    void settleLastDates() const;

    store::DenseRows<Row> m_rows;
    mutable store::DenseRows<PerClient> m_perClient;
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
        QString id;
        bool active = false;
    };
    const store::DenseRows<Row> &rows() const { return m_rows; }

protected:
    void expectKeysUpTo(qint64 largestKey) override { m_rows.reserve(largestKey); }
    void take(const store::Context::RowValues &row) override;
    void drop(qint64 key) override;
    void clear() override;

private:
    store::DenseRows<Row> m_rows;
};

class TransactionRows : public store::RowIndex
{
    Q_OBJECT
public:
    explicit TransactionRows(store::Context *context, QObject *parent = nullptr);

    // Dates are milliseconds since the epoch; texts (the kind and the kind a
    // counter-entry cancelled) by their number in text().
    struct Row
    {
        qint64 therapist = 0; // the earnings list it is in
        qint64 date = 0;
        qint64 paidAt = 0;
        double amount = 0; // cbt
        int type = 0;
        int oldType = 0;
        int sourceId = 0; // the client id it is billed under
        bool hasDate = false;
        bool hasPaidAt = false;
        bool paid = false;
        bool cancelled = false;
    };
    const store::DenseRows<Row> &rows() const { return m_rows; }
    // The text of a number in a row; 0 is the null text.
    const QString &text(int number) const { return m_texts.at(number); }
    // The number of a text, -1 when no row has it.
    int numberOf(const QString &text) const { return m_numbers.value(text, -1); }
    // Changes whenever a row does; never the same for two states of any index,
    // so what is computed over the rows can be kept until it changes.
    quint64 generation() const { return m_generation; }

protected:
    void expectKeysUpTo(qint64 largestKey) override { m_rows.reserve(largestKey); }
    void take(const store::Context::RowValues &row) override;
    void drop(qint64 key) override;
    void clear() override;

private:
    int number(const QString &text);

    store::DenseRows<Row> m_rows;
    quint64 m_generation;
    QStringList m_texts{QString()};
    QHash<QString, int> m_numbers{{QString(), 0}};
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
    // nothing once ready or while a slice is due.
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
    // Keys of the therapist's spendings in the list's order (the earnings
    // are the transactions whose therapist it is), read once until the list
    // changes.
    const QList<qint64> &spendingKeys(Therapist *therapist);
    bool isSpending(Therapist *therapist, qint64 transaction);
    // Changes whenever a therapist's list of spendings may have (as
    // TransactionRows::generation does with the rows).
    quint64 spendingListGeneration() const { return m_spendingListGeneration; }
    static quint64 nextGeneration();
    // Keys of the therapist's earnings, in key order.
    QList<qint64> earningKeys(const Therapist *therapist) const;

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
    bool m_readyScheduled = false;
    // The keys of the therapist's lists of clients and spendings, read once
    // until they change.
    struct KeptList
    {
        qint64 owner = 0;
        std::optional<QList<qint64>> keys;
        QSet<qint64> members;
    };
    const KeptList &keptList(KeptList &list, Therapist *therapist, const QString &key);
    KeptList m_clientList;
    KeptList m_spendingList;
    SessionRows *m_sessions;
    ClientRows *m_clients;
    TransactionRows *m_transactions;
    quint64 m_spendingListGeneration;
};
