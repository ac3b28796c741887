#pragma once
// Rows by key. Keys are handed out one after the other, so they are dense:
// a vector indexed by key holds them (a walk over all of them reads memory
// in order); a key far beyond the others lives in a small map until the
// vector grows over it. A key is in one of the two, never in both.

#include <QtGlobal>

#include <map>
#include <vector>

namespace store {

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
            if (key >= qint64(m_rows.size()))
                grow(size_t(key) + size_t(key) / 4 + 16);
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
    // Room for the keys up to `largestKey` and some to come, made at once:
    // growing a step at a time would copy every row read so far each time.
    void reserve(qint64 largestKey)
    {
        if (largestKey <= 0 || largestKey >= farBeyond * 64)
            return;
        const size_t room = size_t(largestKey) + size_t(largestKey) / 4 + 16;
        m_rows.reserve(room);
        m_present.reserve(room);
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

    // forEach a part at a time: the rows of the `count` keys from `from` on;
    // the key to go on from, or -1 once every row was seen.
    template<class F>
    qint64 forEachFrom(qint64 from, qint64 count, F &&f) const
    {
        qint64 k = qMax<qint64>(from, 0);
        for (; k < qint64(m_rows.size()) && count > 0; ++k, --count)
            if (m_present[size_t(k)])
                f(k, m_rows[size_t(k)]);
        if (k < qint64(m_rows.size()))
            return k;
        for (const auto &[key, row] : m_far)
            f(key, row);
        return -1;
    }

private:
    // Keys of the map that the vector now covers move into it.
    void grow(size_t size)
    {
        m_rows.resize(size);
        m_present.resize(size);
        auto it = m_far.lower_bound(0);
        while (it != m_far.end() && it->first < qint64(size)) {
            m_rows[size_t(it->first)] = std::move(it->second);
            m_present[size_t(it->first)] = true;
            it = m_far.erase(it);
        }
    }

    static constexpr qint64 farBeyond = 1 << 16;
    std::vector<Row> m_rows;
    std::vector<bool> m_present;
    std::map<qint64, Row> m_far;
    qsizetype m_count = 0;
};

}
