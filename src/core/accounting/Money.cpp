#include "accounting/Money.h"

#include <algorithm>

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

double decimalSum(const QList<double> &values)
{
    constexpr double scale = 1e6;
    qint64 millionths = 0;
    for (double v : values) {
        if (std::isfinite(v))
            millionths += qint64(std::llround(v * scale));
    }
    return double(millionths) / scale;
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

double lineVat(double net, double taxPercent)
{
    return multiply(round(net), taxPercent / 100.0);
}

QString format(double amount)
{
    return QLocale(QLocale::German, QLocale::Germany).toString(round(amount), 'f', 2);
}

QString euroText(double amount)
{
    return format(amount) + QStringLiteral(" €");
}

QString percentText(double percent)
{
    return plainText(percent) + QStringLiteral(" %");
}

QString plainText(double value)
{
    QLocale german(QLocale::German, QLocale::Germany);
    german.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = german.toString(round(value), 'f', 2);
    if (text.endsWith(QStringLiteral(",00")))
        text.chop(3);
    else if (text.contains(u',') && text.endsWith(u'0'))
        text.chop(1);
    return text == QStringLiteral("-0") ? QStringLiteral("0") : text;
}

std::optional<double> parse(const QString &text)
{
    const auto exact = parseExact(text);
    return exact ? std::optional<double>(round(*exact)) : std::nullopt;
}

std::optional<double> parseExact(const QString &text)
{
    QString t;
    for (const QChar c : text) {
        if (!c.isSpace() && c != QChar(0x20AC))
            t.append(c == QLatin1Char('.') ? QLatin1Char(',') : c);
    }
    if (t.isEmpty())
        return std::nullopt;
    const qsizetype lastComma = t.lastIndexOf(QLatin1Char(','));
    QString whole = lastComma < 0 ? t : t.left(lastComma);
    const QString cents = lastComma < 0 ? QString() : t.mid(lastComma + 1);
    whole.remove(QLatin1Char(','));
    const bool negative = whole.startsWith(QLatin1Char('-'));
    if (negative)
        whole.remove(0, 1);
    auto digitsOnly = [](const QString &s) {
        return std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    };
    if ((whole.isEmpty() && cents.isEmpty()) || !digitsOnly(whole) || !digitsOnly(cents) || whole.size() > 15)
        return std::nullopt;
    const QString plain = (whole.isEmpty() ? QStringLiteral("0") : whole) + QLatin1Char('.')
        + (cents.isEmpty() ? QStringLiteral("0") : cents);
    bool ok = false;
    const double value = plain.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return negative ? -value : value;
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

QString rateText(double rate)
{
    QString text = decimalText(rate);
    if (!std::isfinite(rate) || text.contains(QLatin1Char('e')))
        return euroText(rate);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    while (text.size() - point - 1 < 2)
        text += QLatin1Char('0');
    text[point] = QLatin1Char(',');
    return text + QStringLiteral(" €");
}

QString amountText(double amount)
{
    return decimalText(round(amount));
}

}
