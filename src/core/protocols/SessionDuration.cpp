/*
 * Converts a session's length between stored seconds and the units or minutes that a user reads
 * and types. The client decides which of the two applies, and every function asks inUnits() for
 * it, so showing, checking and storing agree as long as they get the same client. Typed text goes
 * through read(), which parses and checks the range, and only an accepted value may go on to
 * write().
 */
#include "protocols/SessionDuration.h"

#include "accounting/Money.h"
#include "model/Client.h"
#include "model/Session.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace SessionDuration {

bool inUnits(const Client *client)
{
    return client && client->useUnitsAsDuration();
}

double amount(qint32 seconds, const Client *client)
{
    // A unit length of 0 would divide by zero: no units then.
    const double unit = inUnits(client) ? client->unitDuration() : 60.0;
    // Scaling by 100 before rounding keeps two decimals: 4000 s at a unit of 2700 s are 1.4815,
    // then 148.15, 148 and finally 1.48.
    return unit > 0 ? std::round(seconds / unit * 100.0) / 100.0 : 0.0;
}

QString text(qint32 seconds, const Client *client)
{
    // Twelve significant digits hold the longest length in minutes, 35791394.12, without an
    // exponent, and this format drops trailing zeros.
    return QLocale(QLocale::German).toString(amount(seconds, client), 'g', 12);
}

QString label(const Client *client)
{
    if (!inUnits(client))
        return QStringLiteral("Minuten");
    return QStringLiteral("Einheiten (") + QString::number(qint64(std::round(client->unitDuration() / 60.0)))
        + QStringLiteral(" Minuten)");
}

std::optional<QString> refusal(double value, const Client *client)
{
    if (inUnits(client)) {
        if (value > 1000)
            return QStringLiteral("Sessions können maximal 1000 Einheiten lang sein.");
        if (value < 0)
            return QStringLiteral("Sessions können minimal 0 Einheiten lang sein.");
        return std::nullopt;
    }
    constexpr qint32 maxSeconds = std::numeric_limits<qint32>::max();
    // Multiplied as a double, so a huge value is refused and does not overflow. 35791394 minutes
    // are 2147483640 s and pass; one minute more exceeds the limit of 2147483647.
    if (value * 60 > maxSeconds)
        return QStringLiteral("Sessions können maximal ") + QLocale(QLocale::German).toString(maxSeconds / 60)
            + QStringLiteral(" Minuten lang sein.");
    if (value < 0)
        return QStringLiteral("Sessions können minimal 0 Minuten lang sein.");
    return std::nullopt;
}

Reading read(const QString &typed, const Client *client)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return {};
    const std::optional<double> value = Money::parseExact(text);
    if (!value) {
        const bool units = inUnits(client);
        // All three texts go into one arg() call, so a typed "%2" is shown as it is and not
        // replaced.
        return {std::nullopt, QStringLiteral("„%1“ ist keine Dauer. Bitte geben Sie die Dauer in %2 ein, z. B. %3.")
                                  .arg(text, units ? QStringLiteral("Einheiten") : QStringLiteral("Minuten"),
                                       units ? QStringLiteral("1 oder 1,5") : QStringLiteral("50"))};
    }
    std::optional<QString> why = refusal(*value, client);
    // A unit without length would store every length typed as none.
    if (!why && *value != 0 && inUnits(client) && !(client->unitDuration() > 0))
        why = QStringLiteral("Eine Einheit dieses Klienten ist %1 Minuten lang. Bitte geben Sie im Profil unter "
                             "„Länge einer Einheit (Minuten)“ die Länge einer Einheit ein.")
                  .arg(client->UnitDurationMinutes());
    if (why)
        return {std::nullopt, QStringLiteral("„%1“ ist als Dauer nicht möglich: ").arg(text) + *why};
    return {value, std::nullopt};
}

void write(Session *session, std::optional<double> value, const Client *client)
{
    if (!value || std::isnan(*value))
        session->setDuration(0);
    else if (inUnits(client))
        session->SetUnitDuration(*value, client->unitDuration());
    else
        session->setDuration(qint32(std::trunc(Session::exactSeconds(*value * 60))));
}

}
