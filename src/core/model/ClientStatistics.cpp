// Client: prices, unit lengths, session statistics and contingent texts.

#include "model/Client.h"

#include "model/ContingentElement.h"
#include "model/Session.h"
#include "shell/MessageBox.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

// Seconds per unit when usable for conversions; none for 0, negative or
// non-finite lengths, which would divide by zero or poison the price.
std::optional<double> usableUnitDuration(double seconds)
{
    // The finite test is needed beside the comparison, because NaN <= 0 is false and NaN would
    // pass.
    if (!std::isfinite(seconds) || seconds <= 0)
        return std::nullopt;
    return seconds;
}

double roundToCents(double value)
{
    return std::round(value * 100.0) / 100.0;
}

qint64 truncatedToInt64(double value)
{
    if (!std::isfinite(value))
        return 0;
    // Just inside the qint64 range of about 9.22e18, since converting a double beyond that range
    // is undefined.
    constexpr double limit = 9.2e18;
    return qint64(std::trunc(std::clamp(value, -limit, limit)));
}

}

// The price is stored per hour and converted only for show: 80 per hour with units of 2700 seconds
// gives 80 * 2700 / 3600 = 60 per unit.
double Client::shownPrice() const
{
    const auto unit = usableUnitDuration(unitDuration());
    if (useUnitsAsDuration() && unit)
        return costPerHour() * *unit / 3600.0;
    return costPerHour();
}

// The inverse of shownPrice under the same condition: 60 per unit of 2700 seconds is stored as
// 3600 / 2700 * 60 = 80 per hour. Both must change together.
void Client::setShownPrice(double price)
{
    const auto unit = usableUnitDuration(unitDuration());
    if (useUnitsAsDuration() && unit)
        setCostPerHour((3600.0 / *unit) * price);
    else
        setCostPerHour(price);
}

std::optional<double> Client::prop_costPerHour() const
{
    // Rounds only the returned value; the stored hourly price keeps its full precision.
    return roundToCents(shownPrice());
}

void Client::setProp_costPerHour(const std::optional<double> &v)
{
    if (!v || !std::isfinite(*v))
        setCostPerHour(0);
    else
        setShownPrice(*v);
    didChange(Client::Keys::prop_costPerHour);
}

std::optional<QString> Client::costPerHourS() const
{
    // A stored price of zero means no price, so there is no text rather than a zero amount.
    if (costPerHour() == 0)
        return std::nullopt;
    return QLocale().toCurrencyString(shownPrice());
}

void Client::setCostPerHourS(const std::optional<QString> &text)
{
    if (!text) {
        setCostPerHour(0);
        didChange(Client::Keys::prop_costPerHour);
        return;
    }
    QString t = *text;
    // Unicode white space too: currency texts put a no-break space before "€".
    t.remove(QRegularExpression(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption));
    // Point and comma are treated alike, so "80.5" and "80,5" both give 80.5 whatever the user's
    // locale.
    t.replace(QLatin1Char('.'), QLatin1Char(','));
    t.replace(QRegularExpression(QStringLiteral(",{2,}")), QStringLiteral(","));
    t.remove(QChar(0x20AC));
    // The last comma separates the cents; earlier ones group thousands.
    const qsizetype lastComma = t.lastIndexOf(QLatin1Char(','));
    // "1.234,50 €" has become "1,234,50" by now and turns into "1234.50", which the C locale can
    // read.
    if (lastComma >= 0)
        t = t.left(lastComma).remove(QLatin1Char(',')) + QLatin1Char('.') + t.mid(lastComma + 1);
    bool ok = false;
    // Empty text leaves ok false and so ends as price 0, like text that is not a number.
    const double number = t.isEmpty() ? 0.0 : QLocale::c().toDouble(t, &ok);
    if (ok && std::isfinite(number))
        setShownPrice(number);
    else
        setCostPerHour(0);
    didChange(Client::Keys::prop_costPerHour);
}

QString Client::labelCostInfo() const
{
    return useUnitsAsDuration() ? QStringLiteral("Kosten pro Einheit") : QStringLiteral("Kosten pro 60 min");
}

qint64 Client::UnitDurationMinutes() const
{
    const auto unit = usableUnitDuration(unitDuration());
    // Whole minutes, rounded down: 2700 and 2759 seconds both give 45. An unusable length gives 0.
    return unit ? truncatedToInt64(*unit) / 60 : 0;
}

void Client::setUnitDurationMinutes(qint64 minutes)
{
    // The shown price must be read before the length changes and set again afterwards. This keeps
    // the price per unit and adapts the hourly one: at 60 per unit, going from 45 to 60 minutes
    // moves the stored price from 80 to 60.
    const auto price = prop_costPerHour();
    setUnitDuration(double(minutes) * 60.0);
    setProp_costPerHour(price);
    didChange(Client::Keys::UnitDurationMinutes);
}

void Client::setProp_goalNumberOfSessions(const std::optional<qint64> &v)
{
    const qint64 goal = v.value_or(0);
    // Clamped before narrowing, so a goal beyond the qint32 range ends at its limit instead of
    // wrapping around.
    setGoalNumberOfSessions(qint32(std::clamp<qint64>(goal, std::numeric_limits<qint32>::min(),
                                                     std::numeric_limits<qint32>::max())));
}

qint64 Client::numberOfSessions() const
{
    return sessions().size() + prop_nrOfSessionsOffset();
}

qint64 Client::totalDuration() const
{
    qint64 total = 0;
    for (const Session *s : sessions())
        total += s->duration();
    return total;
}

qint64 Client::averageDuration() const
{
    const qsizetype count = sessions().size();
    // Divides down to minutes first and then by the count, dropping the fraction both times: a
    // total of 5000 over 2 sessions gives 83 / 2 = 41.
    return count == 0 ? 0 : (totalDuration() / 60) / count;
}

namespace {

// The first dated session, replaced only by a strictly later (or earlier) one.
std::optional<QDateTime> extremeSessionDate(const QList<Session *> &sessions, bool latest)
{
    std::optional<QDateTime> current;
    for (const Session *s : sessions) {
        const QDateTime date = s->dateTime();
        // Undated sessions are passed over; if none has a date, the result is empty.
        if (!date.isValid())
            continue;
        if (!current || (latest ? date > *current : date < *current))
            current = date;
    }
    return current;
}

}

std::optional<QDateTime> Client::lastSessionDate() const
{
    return extremeSessionDate(sessions(), true);
}

std::optional<QDateTime> Client::firstSessionDate() const
{
    return extremeSessionDate(sessions(), false);
}

QString Client::lastVisit() const
{
    const auto last = lastSessionDate();
    if (!last)
        return QStringLiteral("Keine");
    return QLocale(QStringLiteral("de_DE")).toString(*last, QStringLiteral("dd.MM.yy"));
}

int Client::goalProgressPercent() const
{
    const qint64 goal = goalNumberOfSessions();
    // A goal below 1 counts as no goal and also keeps the division below from dividing by zero.
    if (goal < 1)
        return 0;
    // Rounded down and capped: 7 of 30 sessions give 23, and 12 of 10 give 100.
    return int(std::clamp<qint64>(qint64(sessions().size()) * 100 / goal, 0, 100));
}

int Client::settledSessionsPercent() const
{
    const QList<Session *> all = sessions();
    if (all.isEmpty())
        return 0;
    qint64 settled = 0;
    for (const Session *s : all) {
        if (s->paid() || s->ignoreInFinance())
            ++settled;
    }
    // Rounded down, so 2 of 3 gives 66 and 100 appears only when every session is settled.
    return int(settled * 100 / all.size());
}

QStringList Client::contingentNames() const
{
    // The entry for no contingent always comes first, so the contingents' names start at index 1.
    QStringList names{QStringLiteral("Kein")};
    for (const ContingentElement *c : contingents())
        names.append(c->key());
    return names;
}

QString Client::contingentsString() const
{
    const QList<ContingentElement *> list = prop_contingents();
    if (list.isEmpty())
        return QStringLiteral("Keine");
    QStringList parts;
    // Each part reads like "A (7)", the key followed by its value.
    for (const ContingentElement *c : list)
        parts.append(c->key() + QStringLiteral(" (") + QString::number(c->value()) + QLatin1Char(')'));
    return parts.join(QStringLiteral(", "));
}

void Client::addSession(Session *session)
{
    if (!session)
        return;
    add(Keys::sessions, session);
    // The contingent is looked up among this client's own, the client the
    // session now belongs to.
    const QString booked = session->contingentUsedName();
    for (const ContingentElement *c : contingents()) {
        if (c->key() != booked)
            continue;
        // Warns at 2 units or fewer. The value is only read here, not reduced.
        if (c->value() < 3)
            MessageBox::Warning(QStringLiteral("Das Kontingentkonto ") + c->key() + QStringLiteral(" hat nur noch ")
                                    + QString::number(c->value()) + QStringLiteral(" Einheiten übrig!"),
                                QStringLiteral("Achtung!"));
        // Only the first contingent with the booked key counts, so at most one warning appears.
        break;
    }
}
