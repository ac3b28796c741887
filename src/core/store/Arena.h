#pragma once
// Memory for the records of one store, handed out from large blocks and
// given back all at once when the store closes. Records and their link
// slots live exactly as long as their store, and a large practice holds
// hundreds of thousands of them: without a header per allocation they take
// a good deal less memory.

#include <QtGlobal>

#include <cstddef>
#include <memory>
#include <vector>

namespace store {

class Arena
{
public:
    static constexpr size_t alignment = 8;

    Arena() = default;
    Arena(const Arena &) = delete;
    Arena &operator=(const Arena &) = delete;

    void *allocate(size_t size)
    {
        size = (size + alignment - 1) & ~(alignment - 1);
        if (size > m_left)
            grow(size);
        void *p = m_next;
        m_next += size;
        m_left -= size;
        return p;
    }

private:
    void grow(size_t atLeast)
    {
        const size_t size = qMax(blockSize, atLeast);
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
        m_next = m_blocks.back().get();
        m_left = size;
    }

    static constexpr size_t blockSize = size_t(256) << 10;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char *m_next = nullptr;
    size_t m_left = 0;
};

}
