#include "accounting/Money.h"

#include "accounting/GermanDigits.h"

#include <algorithm>
#include <numeric>

#include <QLocale>
#include <QRegularExpression>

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
    // Millionths are exact while a double holds them whole (below 2^53); a
    // larger value has no millionths to keep, and the plain sum is as exact
    // as the values themselves. Summed wide, so no count of values overflows.
    constexpr double scale = 1e6;
    constexpr double exactBelow = 1e9;
    __int128 millionths = 0;
    long double plain = 0;
    bool exact = true;
    for (double v : values) {
        if (!std::isfinite(v))
            continue;
        plain += v;
        if (std::fabs(v) < exactBelow)
            millionths += std::llround(v * scale);
        else
            exact = false;
    }
    return exact ? double(millionths) / scale : double(plain);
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

QList<double> apportion(const QList<double> &exact, double total, const QList<double> &aim)
{
    const qsizetype n = exact.size();
    QList<qint64> cents;
    QList<double> remainder;
    qint64 missing = toCents(total);
    for (qsizetype i = 0; i < n; ++i) {
        cents.append(toCents(exact[i]));
        const double towards = i < aim.size() ? aim[i] : exact[i];
        remainder.append(std::isfinite(towards) ? towards * 100.0 - double(cents.last()) : 0.0);
        missing -= cents.last();
    }
    if (missing != 0 && n > 0) {
        const int step = missing > 0 ? 1 : -1;
        QList<qsizetype> order(n);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](qsizetype a, qsizetype b) { return step * remainder[a] > step * remainder[b]; });
        // A free session is never billed a cent, nor a paid one nothing;
        // and a line stays within a cent of its amount while any other can
        // take the cent.
        const auto mayTake = [&](qsizetype i, bool withinACent) {
            const qint64 moved = cents[i] + step;
            if (withinACent && std::fabs(double(moved) - exact[i] * 100.0) > 1.0 + 1e-6)
                return false;
            return exact[i] > 0 ? moved > 0 : (exact[i] < 0 ? moved < 0 : false);
        };
        bool withinACent = true;
        while (missing != 0) {
            bool moved = false;
            for (qsizetype k = 0; k < n && missing != 0; ++k) {
                const qsizetype i = order[k];
                if (!mayTake(i, withinACent))
                    continue;
                cents[i] += step;
                missing -= step;
                moved = true;
            }
            if (moved)
                continue;
            if (!withinACent) {
                // No line may take it: the last carries the rest.
                cents.last() += missing;
                break;
            }
            withinACent = false;
        }
    }
    QList<double> out;
    for (qint64 c : cents)
        out.append(fromCents(c));
    return out;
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

namespace {

// An amount as typed, split into its digits: none for a text that is no
// number in German notation.
struct Typed
{
    bool negative = false;
    QString whole;
    QString decimals;
};

bool digitsOnly(QStringView s)
{
    return std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

std::optional<Typed> readTyped(const QString &text)
{
    // Blanks may stand at the ends, around "€" and after a leading "-";
    // between digits only where they group thousands.
    QString t = text.trimmed();
    constexpr QChar euro(0x20AC);
    if (t.endsWith(euro))
        t = t.chopped(1).trimmed();
    Typed typed;
    // "€ -80", "-€ 80", "- 80 €".
    for (const QChar leading : {euro, QChar(u'-'), euro}) {
        if (!t.startsWith(leading))
            continue;
        typed.negative = typed.negative || leading == u'-';
        t = t.mid(1).trimmed();
    }
    // "80,-", "80,–", "80,--": whole euros.
    static const QRegularExpression noCents(QStringLiteral("[,.][-\\x{2013}\\x{2014}]{1,2}$"));
    const QRegularExpressionMatch dash = noCents.match(t);
    if (dash.hasMatch())
        t.chop(dash.capturedLength());
    if (t.isEmpty())
        return std::nullopt;
    // The whole part is grouped as the German formatter groups it, by
    // points or by blanks; a point that cannot group thousands is a decimal
    // point ("12.50"), which no number grouped by blanks has.
    QString whole;
    const qsizetype comma = t.indexOf(u',');
    if (comma >= 0) {
        whole = t.left(comma);
        typed.decimals = t.mid(comma + 1);
        if (typed.decimals.contains(u',') || typed.decimals.contains(u'.'))
            return std::nullopt;
    } else if (GermanDigits::ungrouped(t) || std::any_of(t.cbegin(), t.cend(), GermanDigits::isGroupBlank)) {
        whole = t;
    } else {
        const qsizetype point = t.indexOf(u'.');
        whole = point < 0 ? t : t.left(point);
        typed.decimals = point < 0 ? QString() : t.mid(point + 1);
        if (typed.decimals.contains(u'.'))
            return std::nullopt;
    }
    if (!whole.isEmpty()) {
        const std::optional<QString> digits = GermanDigits::ungrouped(whole);
        if (!digits)
            return std::nullopt;
        typed.whole = *digits;
    }
    // "80,5,-" is no amount: the dash stands for the cents.
    if ((typed.whole.isEmpty() && typed.decimals.isEmpty()) || !digitsOnly(typed.decimals)
        || typed.whole.size() > 15 || (dash.hasMatch() && !typed.decimals.isEmpty()))
        return std::nullopt;
    return typed;
}

double valueOf(const Typed &typed)
{
    const QString plain = (typed.whole.isEmpty() ? QStringLiteral("0") : typed.whole) + QLatin1Char('.')
        + (typed.decimals.isEmpty() ? QStringLiteral("0") : typed.decimals);
    const double value = plain.toDouble();
    return typed.negative ? -value : value;
}

}

std::optional<double> parse(const QString &text)
{
    const std::optional<Typed> typed = readTyped(text);
    if (!typed)
        return std::nullopt;
    // A digit beyond the cent would be rounded away unseen.
    const QString beyondCent = typed->decimals.mid(2);
    if (beyondCent.count(u'0') != beyondCent.size())
        return std::nullopt;
    return round(valueOf(*typed));
}

std::optional<double> parseExact(const QString &text)
{
    const std::optional<Typed> typed = readTyped(text);
    return typed ? std::optional<double>(valueOf(*typed)) : std::nullopt;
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
