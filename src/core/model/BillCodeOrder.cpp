#include "model/BillCodeOrder.h"

#include "model/AccElement.h"
#include "model/ClientSortOrder.h"
#include "store/Context.h"

#include <algorithm>

namespace {

// More changes than this since the last read sort the whole list again.
constexpr qsizetype fewChanges = 64;

// A number's key: the UTF-8 of its canonical form, whose bytes order as the
// Unicode scalars do.
QByteArray sortKey(const QString &text)
{
    return ClientSortOrder::textSortKey(text).toUtf8();
}

QByteArray sortKey(const QByteArray &utf8)
{
    const bool ascii = std::all_of(utf8.cbegin(), utf8.cend(), [](char c) { return uchar(c) < 0x80; });
    return ascii ? utf8 : sortKey(QString::fromUtf8(utf8));
}
}

// Equal numbers keep their order in the list: the place breaks ties.
bool BillCodeOrder::before(const Entry &a, const Entry &b)
{
    const int c = a.key.compare(b.key);
    return c < 0 || (c == 0 && a.index < b.index);
}

BillCodeOrder::BillCodeOrder(store::Context *context) : m_context(context)
{
    connect(context, &store::Context::objectChanged, this, [this](store::ManagedObject *object, const QString &key) {
        if (m_valid && key == AccElement::Keys::billCode)
            m_changed.insert(object);
    });
    connect(context, &store::Context::didRollback, this, [this] { m_valid = false; });
}

QList<AccElement *> BillCodeOrder::sorted(const QList<AccElement *> &list)
{
    const bool extendsSource = m_valid && list.size() >= m_source.size()
        && std::equal(m_source.cbegin(), m_source.cend(), list.cbegin());
    if (!extendsSource || m_changed.size() + list.size() - m_source.size() > fewChanges) {
        makeOrder(list);
    } else {
        placeChanged();
        placeAppended(list);
    }
    return m_sorted;
}

void BillCodeOrder::makeOrder(const QList<AccElement *> &list)
{
    m_entries.clear();
    m_entries.reserve(size_t(list.size()));
    const QList<store::ManagedObject *> objects(list.cbegin(), list.cend());
    // A long list comes in the order of the numbers' index, so it is sorted
    // already but for equal numbers, numbers that change under
    // normalisation, and the ones changed here.
    constexpr qsizetype longList = 1024;
    bool sorted = false;
    if (list.size() >= longList) {
        const store::Context::ColumnOrder order = m_context->textsInColumnOrder(objects, AccElement::Keys::billCode);
        if (qsizetype(order.texts.size()) == list.size()) {
            for (const auto &t : order.texts)
                m_entries.push_back({sortKey(t.utf8), t.place});
            sorted = sortNearlySorted(order.storedCount);
        }
    }
    if (!sorted) {
        m_entries.clear();
        const QList<QVariant> codes = m_context->valuesOf(objects, AccElement::Keys::billCode);
        for (qsizetype i = 0; i < list.size(); ++i)
            m_entries.push_back({sortKey(codes[i].toString()), i});
        std::sort(m_entries.begin(), m_entries.end(), before);
    }
    m_sorted.clear();
    m_sorted.reserve(list.size());
    for (const Entry &e : m_entries)
        m_sorted.append(list[e.index]);
    m_source = list;
    m_changed.clear();
    m_valid = true;
}

bool BillCodeOrder::sortNearlySorted(size_t inOrder)
{
    // Insertion sort over what arrives in order, while it moves little.
    const size_t budget = 8 * m_entries.size();
    size_t moved = 0;
    for (size_t i = 1; i < inOrder; ++i) {
        if (!before(m_entries[i], m_entries[i - 1]))
            continue;
        Entry entry = std::move(m_entries[i]);
        size_t j = i;
        for (; j > 0 && before(entry, m_entries[j - 1]); --j)
            m_entries[j] = std::move(m_entries[j - 1]);
        m_entries[j] = std::move(entry);
        moved += i - j;
        if (moved > budget)
            return false;
    }
    // The rest find their places one by one when they are few.
    const size_t rest = m_entries.size() - inOrder;
    if (rest > size_t(fewChanges))
        return false;
    std::vector<Entry> later(std::make_move_iterator(m_entries.begin() + qsizetype(inOrder)),
                             std::make_move_iterator(m_entries.end()));
    m_entries.resize(inOrder);
    for (Entry &entry : later)
        m_entries.insert(std::upper_bound(m_entries.begin(), m_entries.end(), entry, before), std::move(entry));
    return true;
}

void BillCodeOrder::place(AccElement *transaction, Entry entry)
{
    const auto at = std::upper_bound(m_entries.begin(), m_entries.end(), entry, before);
    m_sorted.insert(at - m_entries.begin(), transaction);
    m_entries.insert(at, std::move(entry));
}

void BillCodeOrder::placeChanged()
{
    for (store::ManagedObject *object : std::as_const(m_changed)) {
        // Changed numbers of transactions not in this list are none of its business.
        // Compared as records: the changed object need not be a transaction.
        const auto found = std::find(m_sorted.cbegin(), m_sorted.cend(), object);
        if (found == m_sorted.cend())
            continue;
        const qsizetype at = found - m_sorted.cbegin();
        AccElement *transaction = m_sorted.takeAt(at);
        Entry entry = std::move(m_entries[size_t(at)]);
        m_entries.erase(m_entries.begin() + at);
        entry.key = sortKey(transaction->billCode());
        place(transaction, std::move(entry));
    }
    m_changed.clear();
}

void BillCodeOrder::placeAppended(const QList<AccElement *> &list)
{
    if (list.size() == m_source.size())
        return;
    const QList<store::ManagedObject *> added(list.cbegin() + m_source.size(), list.cend());
    const QList<QVariant> codes = m_context->valuesOf(added, AccElement::Keys::billCode);
    // Each comes after every entry with its number: those are earlier in the list.
    for (qsizetype k = 0; k < added.size(); ++k)
        place(list[m_source.size() + k], {sortKey(codes[k].toString()), m_source.size() + k});
    m_source = list;
}
