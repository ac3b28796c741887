#include "model/BillCodeOrder.h"

#include "accounting/AccElement.h"
#include "model/ClientSortOrder.h"
#include "store/Context.h"

#include <algorithm>

namespace {
const QString kBillCode = QStringLiteral("billCode");

// More changes than this since the last read sort the whole list again.
constexpr qsizetype fewChanges = 64;
}

// Equal numbers keep their order in the list: the place breaks ties.
bool BillCodeOrder::before(const Entry &a, const Entry &b)
{
    const int c = ClientSortOrder::compareSortKeys(a.key, b.key);
    return c < 0 || (c == 0 && a.index < b.index);
}

BillCodeOrder::BillCodeOrder(store::Context *context) : m_context(context)
{
    connect(context, &store::Context::objectChanged, this, [this](store::ManagedObject *object, const QString &key) {
        if (m_valid && key == kBillCode)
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
    const QList<store::ManagedObject *> objects(list.cbegin(), list.cend());
    const QList<QVariant> codes = m_context->valuesOf(objects, kBillCode);
    m_entries.clear();
    m_entries.reserve(size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i)
        m_entries.push_back({ClientSortOrder::textSortKey(codes[i].toString()), i});
    std::sort(m_entries.begin(), m_entries.end(), before);
    m_sorted.clear();
    m_sorted.reserve(list.size());
    for (const Entry &e : m_entries)
        m_sorted.append(list[e.index]);
    m_source = list;
    m_changed.clear();
    m_valid = true;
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
        const qsizetype at = m_sorted.indexOf(static_cast<AccElement *>(object));
        if (at < 0)
            continue;
        AccElement *transaction = m_sorted.takeAt(at);
        Entry entry = std::move(m_entries[size_t(at)]);
        m_entries.erase(m_entries.begin() + at);
        entry.key = ClientSortOrder::textSortKey(transaction->billCode());
        place(transaction, std::move(entry));
    }
    m_changed.clear();
}

void BillCodeOrder::placeAppended(const QList<AccElement *> &list)
{
    if (list.size() == m_source.size())
        return;
    const QList<store::ManagedObject *> added(list.cbegin() + m_source.size(), list.cend());
    const QList<QVariant> codes = m_context->valuesOf(added, kBillCode);
    // Each comes after every entry with its number: those are earlier in the list.
    for (qsizetype k = 0; k < added.size(); ++k)
        place(list[m_source.size() + k], {ClientSortOrder::textSortKey(codes[k].toString()), m_source.size() + k});
    m_source = list;
}
