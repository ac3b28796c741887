#pragma once
// The loaded records of one entity by key. Keys are handed out one after
// the other, so they are dense: pages of consecutive keys hold a pointer
// per record (no node per record as a tree or hash would need) and are
// walked in key order. Keys outside the paged range live in a small tree.

#include <QtGlobal>

#include <map>
#include <memory>
#include <vector>

namespace store {

template<class T>
class KeyMap
{
public:
    T *find(qint64 key) const
    {
        if (!paged(key)) {
            auto it = m_far.find(key);
            return it == m_far.end() ? nullptr : it->second;
        }
        const size_t page = size_t(key >> pageBits);
        if (page >= m_pages.size() || !m_pages[page])
            return nullptr;
        return m_pages[page][size_t(key & pageMask)];
    }

    void insert(qint64 key, T *value)
    {
        if (!paged(key)) {
            m_far[key] = value;
            return;
        }
        const size_t page = size_t(key >> pageBits);
        if (page >= m_pages.size())
            m_pages.resize(page + 1);
        if (!m_pages[page])
            m_pages[page] = std::make_unique<T *[]>(pageSize);
        m_pages[page][size_t(key & pageMask)] = value;
    }

    void erase(qint64 key)
    {
        if (!paged(key)) {
            m_far.erase(key);
            return;
        }
        const size_t page = size_t(key >> pageBits);
        if (page < m_pages.size() && m_pages[page])
            m_pages[page][size_t(key & pageMask)] = nullptr;
    }

    // Calls `f(value)` for every record in key order. `f` may add records
    // (a page is never moved; the page table is indexed afresh).
    template<class F>
    void forEach(F &&f) const
    {
        auto far = m_far.begin();
        for (; far != m_far.end() && far->first < 0; ++far)
            f(far->second);
        for (size_t p = 0; p < m_pages.size(); ++p) {
            for (size_t i = 0; m_pages[p] && i < pageSize; ++i)
                if (T *value = m_pages[p][i])
                    f(value);
        }
        for (; far != m_far.end(); ++far)
            f(far->second);
    }

private:
    static constexpr int pageBits = 9;
    static constexpr size_t pageSize = size_t(1) << pageBits;
    static constexpr qint64 pageMask = qint64(pageSize) - 1;
    // Up to 2^27 keys in pages: the page table stays under 2 MB.
    static constexpr qint64 pagedLimit = qint64(1) << 27;

    static bool paged(qint64 key) { return key >= 0 && key < pagedLimit; }

    std::vector<std::unique_ptr<T *[]>> m_pages;
    std::map<qint64, T *> m_far;
};

}
