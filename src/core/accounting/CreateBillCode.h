#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// How a new transaction or counter-entry gets its reference number. The
// interface installs the two hooks; without them the number comes
// automatically and a previous-year date takes a number of the current year.
namespace BillCodeRequest {

// The reference-number window: a number picked or typed by hand, or none to
// let the number come automatically.
inline std::function<std::optional<QString>(bool isSpending)> pickByHand;

// Asked when the transaction is dated in the previous year; true uses that
// year's circle, false the current one.
inline std::function<bool(const QString &question)> askUsePreviousYear;

QString previousYearQuestion(int currentYear);

}

// The reference number for a new transaction of the current therapist; none
// without a therapist or manager, or when the active format gives none.
// Passes BillCodeDuplicateException on to the caller.
std::optional<QString> CreateBillCode(bool isSpending, const std::optional<QDateTime> &date);
