#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// How a new transaction or counter-entry gets its reference number.
namespace BillCodeRequest {

// The reference-number window, installed by the finance pages: a number
// accepted there, or none to let the number come automatically.
inline std::function<std::optional<QString>(bool isSpending)> pickByHand;

// What a number the user did not ask for is for (a Storno that a start books),
// for the window to say; empty otherwise.
inline QString reason;

// Sets the reason for the asks within its scope.
class ForReason
{
public:
    explicit ForReason(const QString &text) { reason = text; }
    ~ForReason() { reason.clear(); }
    ForReason(const ForReason &) = delete;
    ForReason &operator=(const ForReason &) = delete;
};

}

// The reference number for a new transaction of the current therapist; a date
// in the previous year asks which year's circle to use. None without a
// therapist or manager, or when the active format gives none. Passes
// BillCodeDuplicateException on to the caller.
std::optional<QString> CreateBillCode(bool isSpending, const std::optional<QDateTime> &date);
