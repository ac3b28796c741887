#include "model/TherapistRecordAccess.h"

#include "accounting/BillCodeManager.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"

namespace {
Therapist *therapist()
{
    return TherapistManager::currentTherapist;
}
}

bool TherapistRecordAccess::hasIssuedCode(const QString &code) const
{
    return therapist() && therapist()->hasIssuedCode(code);
}

void TherapistRecordAccess::addIssuedCode(const QString &code)
{
    if (therapist())
        therapist()->addIssuedCode(code);
}

std::optional<qint64> TherapistRecordAccess::currentCustomerNumber() const
{
    return therapist() ? therapist()->currentCustomerNumber() : std::nullopt;
}

void TherapistRecordAccess::setCurrentCustomerNumber(qint64 number)
{
    if (therapist())
        therapist()->setCurrentCustomerNumber(number);
}

bool TherapistRecordAccess::firstLogin() const
{
    return therapist() && therapist()->settings() && therapist()->settings()->firstLogin();
}

std::optional<QString> TherapistRecordAccess::nextBillCode(const QDateTime &date, bool isSpending)
{
    BillCodeManager *manager = therapist() ? therapist()->billCodePrinter() : nullptr;
    if (!manager)
        return std::nullopt;
    return manager->GetNextBillCode(date, isSpending ? AccElementDirection::Spending : AccElementDirection::Earning);
}

void TherapistRecordAccess::install()
{
    static TherapistRecordAccess access;
    TherapistAccess::setCurrent(&access);
}
