#include "finances/UnbilledSessions.h"

#include "model/Client.h"
#include "model/Session.h"
#include "model/Therapist.h"

QString unbilledSessionsText(const Therapist &therapist)
{
    QStringList names;
    for (const Client *client : therapist.prop_clients())
        for (const Session *session : client->prop_sessions())
            if (!session->prop_CanNotCreateInvoice() && therapist.isInFinancePeriod(session))
                names.append(session->name().isEmpty() ? QStringLiteral("?") : session->name());
    return QStringLiteral("Unverrechnet:\n") + names.join(QLatin1Char('\n'));
}
