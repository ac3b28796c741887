#include "model/TherapistRecordAccess.h"

#include "model/AccElement.h"
#include "accounting/BillCodeDuplicateException.h"
#include "model/BillCodeManager.h"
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

namespace {

AccElementDirection directionOf(bool isSpending)
{
    return isSpending ? AccElementDirection::Spending : AccElementDirection::Earning;
}

// The numbers the transactions carry, earnings and spendings alike.
QSet<QString> numbersInUse(const Therapist &t)
{
    QSet<QString> numbers;
    for (const QList<AccElement *> &list : {t.accElements(), t.accElementsSpendings()})
        for (const AccElement *e : list)
            if (!e->billCode().isEmpty())
                numbers.insert(e->billCode());
    return numbers;
}

}

std::optional<QString> TherapistRecordAccess::nextBillCode(const QDateTime &date, bool isSpending)
{
    BillCodeManager *manager = therapist() ? therapist()->billCodePrinter() : nullptr;
    if (!manager)
        return std::nullopt;
    return manager->GetNextBillCode(date, directionOf(isSpending), numbersInUse(*therapist()));
}

bool TherapistRecordAccess::isBillCodeGiven(const QString &code) const
{
    const Therapist *t = therapist();
    if (!t)
        return false;
    if (const BillCodeManager *manager = t->billCodePrinter(); manager && manager->FindFormat(code))
        return true;
    return numbersInUse(*t).contains(code);
}

void TherapistRecordAccess::recordPickedBillCode(const QString &code, const QDateTime &date, bool isSpending)
{
    BillCodeManager *manager = therapist() ? therapist()->billCodePrinter() : nullptr;
    if (!manager)
        return;
    if (numbersInUse(*therapist()).contains(code))
        throw BillCodeDuplicateException({});
    manager->StorePickedBillCode(code, date, directionOf(isSpending));
}

void TherapistRecordAccess::install()
{
    static TherapistRecordAccess access;
    TherapistAccess::setCurrent(&access);
}
