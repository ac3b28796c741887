#pragma once
// A list of transactions in the order of their reference numbers, kept as
// the store changes: the numbers are read with one query when the order is
// first made; later a transaction appended to the list, or one whose number
// changed, is put in its place, and dropped changes make the order again.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <vector>

class AccElement;

namespace store {
class Context;
class ManagedObject;
}

class BillCodeOrder : public QObject
{
    Q_OBJECT
public:
    explicit BillCodeOrder(store::Context *context);

    // `list` sorted stably by reference number (Unicode scalars after
    // canonical normalisation, no locale); a missing number counts as the
    // empty text.
    QList<AccElement *> sorted(const QList<AccElement *> &list);

private:
    struct Entry
    {
        QByteArray key;
        qsizetype index; // place in the list it was sorted from
    };

    static bool before(const Entry &a, const Entry &b);
    void makeOrder(const QList<AccElement *> &list);
    // Sorts m_entries whose first `inOrder` come nearly in order; false when
    // that would cost more than a sort.
    bool sortNearlySorted(size_t inOrder);
    void place(AccElement *transaction, Entry entry);
    void placeChanged();
    void placeAppended(const QList<AccElement *> &list);

    store::Context *m_context;
    QList<AccElement *> m_source; // the list the order was made of
    QList<AccElement *> m_sorted;
    std::vector<Entry> m_entries; // in the order of m_sorted
    QSet<store::ManagedObject *> m_changed; // numbers changed since
    bool m_valid = false;
};
