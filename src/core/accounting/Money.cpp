#include "accounting/Money.h"

#include <QLocale>

#include <charconv>
#include <cmath>

namespace Money {

qint64 toCents(double amount)
{
    if (!std::isfinite(amount))
        return 0;
    // The product of a value like 1.005 lands a hair below the half cent;
    // a small nudge keeps the decimal reading.
    const double scaled = amount * 100.0;
    return qint64(std::llround(scaled + (scaled >= 0 ? 1e-7 : -1e-7)));
}

double fromCents(qint64 cents)
{
    return double(cents) / 100.0;
}

double round(double amount)
{
    return fromCents(toCents(amount));
}

double add(double a, double b)
{
    return fromCents(toCents(a) + toCents(b));
}

double sum(const QList<double> &amounts)
{
    qint64 cents = 0;
    for (double a : amounts)
        cents += toCents(a);
    return fromCents(cents);
}

int compare(double a, double b)
{
    const qint64 x = toCents(a);
    const qint64 y = toCents(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool equal(double a, double b)
{
    return compare(a, b) == 0;
}

bool isPositive(double amount)
{
    return toCents(amount) > 0;
}

bool isNegative(double amount)
{
    return toCents(amount) < 0;
}

double multiply(double amount, double factor)
{
    return round(amount * factor);
}

QString format(double amount)
{
    return QLocale(QLocale::German, QLocale::Germany).toString(round(amount), 'f', 2);
}

QString decimalText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString amountText(double amount)
{
    return decimalText(round(amount));
}

}
