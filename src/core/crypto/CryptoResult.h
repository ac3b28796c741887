#pragma once
// A value or the reason there is none; the crypto layer reports failures this
// way instead of throwing.

#include <optional>
#include <utility>

namespace crypto {

template<class T, class E>
class Result
{
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(E error) : m_error(error) {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T &value() const & { return *m_value; }
    T &value() & { return *m_value; }
    T &&value() && { return std::move(*m_value); }
    const T &operator*() const { return *m_value; }
    const T *operator->() const { return &*m_value; }
    // Meaningful only when !ok().
    E error() const { return m_error; }
    std::optional<T> toOptional() const & { return m_value; }
    std::optional<T> toOptional() && { return std::move(m_value); }

private:
    std::optional<T> m_value;
    E m_error{};
};

}
