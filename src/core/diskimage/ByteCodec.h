/*
 * Turns integers, raw bytes and length-prefixed text into a byte string and back. The format
 * carries no tags or field names, so a reader must ask for the same fields in the same order and
 * widths as they were written. Failure is sticky: after one failed read the later ones fail too,
 * so a caller can read a whole record and test failed() once.
 */
#pragma once
// Little-endian encoding of the image header, index and mount record.

#include <cstdint>
#include <cstring>
#include <string>

namespace diskimage {

class ByteWriter
{
public:
    void u8(uint8_t v) { m_out.push_back(static_cast<char>(v)); }
    void u16(uint16_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void u64(uint64_t v) { put(v, 8); }
    void i64(int64_t v) { put(static_cast<uint64_t>(v), 8); }
    void raw(const void *data, size_t n) { m_out.append(static_cast<const char *>(data), n); }
    void text(const std::string &s)
    {
        u32(static_cast<uint32_t>(s.size()));
        m_out += s;
    }
    std::string &bytes() { return m_out; }

private:
    void put(uint64_t v, int n)
    {
        // Lowest byte first whatever the host's byte order: 0x1234 with n = 2 gives 34 12.
        for (int i = 0; i < n; ++i)
            m_out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
    std::string m_out;
};

// Every read checks the remaining length; a short buffer sets failed() and
// yields zeros, so a truncated record never reads past its end.
class ByteReader
{
public:
    ByteReader(const char *data, size_t size) : m_data(data), m_size(size) {}
    explicit ByteReader(const std::string &s) : ByteReader(s.data(), s.size()) {}

    uint8_t u8() { return static_cast<uint8_t>(get(1)); }
    uint16_t u16() { return static_cast<uint16_t>(get(2)); }
    uint32_t u32() { return static_cast<uint32_t>(get(4)); }
    uint64_t u64() { return get(8); }
    int64_t i64() { return static_cast<int64_t>(get(8)); }
    bool raw(void *out, size_t n)
    {
        if (!take(n)) {
            std::memset(out, 0, n);
            return false;
        }
        // take() has already moved m_pos past the field, hence the step back by n.
        std::memcpy(out, m_data + m_pos - n, n);
        return true;
    }
    std::string text(size_t maxLength = 1u << 20)
    {
        const uint32_t n = u32();
        // The length comes from the data, so it is checked before a string of that size is made.
        if (n > maxLength || !take(n)) {
            m_failed = true;
            return {};
        }
        return std::string(m_data + m_pos - n, n);
    }
    bool failed() const { return m_failed; }
    bool atEnd() const { return m_pos == m_size; }

private:
    bool take(size_t n)
    {
        // m_pos never exceeds m_size, so the subtraction cannot wrap, whereas m_pos + n could for
        // a huge n.
        if (m_failed || m_size - m_pos < n) {
            m_failed = true;
            return false;
        }
        m_pos += n;
        return true;
    }
    uint64_t get(int n)
    {
        if (!take(static_cast<size_t>(n)))
            return 0;
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= static_cast<uint64_t>(static_cast<unsigned char>(m_data[m_pos - n + i])) << (8 * i);
        return v;
    }
    // Borrowed, not copied: the buffer must outlive the reader.
    const char *m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_failed = false;
};

}
