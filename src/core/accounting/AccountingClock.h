#pragma once
// "Now" for the accounting rules. Tests replace it to step over the payment
// method's five-minute window without waiting.

#include <QDateTime>

#include <functional>

namespace AccountingClock {

inline std::function<QDateTime()> provider;

inline QDateTime now()
{
    return provider ? provider() : QDateTime::currentDateTime();
}

}
