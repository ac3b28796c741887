/*
 * Forwards to the fuller overload with the installed number window and a therapist access that
 * lives only for this call.
 */
#include "accounting/CreateBillCode.h"

#include "model/TherapistRecordAccess.h"
#include "shell/GeneralHelpers.h"

std::optional<QString> CreateBillCode(bool isSpending, const std::optional<QDateTime> &date)
{
    TherapistRecordAccess therapist;
    return CreateBillCode(isSpending, date, BillCodeRequest::pickByHand, &therapist);
}
