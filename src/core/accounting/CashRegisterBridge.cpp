/*
 * Reports a cash-register outcome: Worked ends silently before a display is consulted, and without
 * an installed display one fixed warning serves for the other responses.
 */
#include "accounting/CashRegisterBridge.h"

#include "shell/UserNotification.h"

void CashRegisterBridge::ShowResponseError(ResponseType response)
{
    if (response == ResponseType::Worked)
        return;
    if (showResponseError) {
        showResponseError(response);
        return;
    }
    UserNotification::NewNotify(QStringLiteral("Fehler"), QStringLiteral("Es ist ein unbekannter Fehler aufgetreten"),
                                UserNotification::categories::warn);
}
