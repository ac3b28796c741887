#pragma once
// The small closed sets of values that the accounting records store as
// integers. Records keep the raw value, never a name; a stored value outside
// the listed ones constructs nothing, so damaged or future data cannot make
// an invalid enumerator.

#include <QtGlobal>

#include <optional>
#include <type_traits>

// Direction of a transaction; reference numbers are counted per direction.
enum class AccElementDirection : qint64 {
    Earning = 0,
    Spending = 1,
};

enum class PaymentMethod : qint64 {
    Bank = 0,
    Cash = 1,
};

// The kind of the active cash register.
enum class BrunnelhavenType : qint32 {
    None = 0,
    HelloCash = 1,
    cbird = 2,
};

// Anonymity of an invoice; the transaction record offers it as
// AccElement::Anonymity.
enum class AccElementAnonymity : qint32 {
    notSet = 0,
    anonym = 1,
    notAnonym = 2,
    any = 3,
};

namespace accounting_enums_detail {
template<class E>
struct Range;
template<>
struct Range<AccElementDirection> { static constexpr qint64 last = 1; };
template<>
struct Range<PaymentMethod> { static constexpr qint64 last = 1; };
template<>
struct Range<BrunnelhavenType> { static constexpr qint64 last = 2; };
template<>
struct Range<AccElementAnonymity> { static constexpr qint64 last = 3; };
}

template<class E>
constexpr std::underlying_type_t<E> rawValue(E value)
{
    return static_cast<std::underlying_type_t<E>>(value);
}

// Every set starts at 0 and has no gaps.
template<class E>
constexpr std::optional<E> fromRawValue(qint64 raw)
{
    if (raw < 0 || raw > accounting_enums_detail::Range<E>::last)
        return std::nullopt;
    return static_cast<E>(raw);
}
