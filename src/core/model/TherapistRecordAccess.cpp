/*
 * Answers the shell's questions about record codes, customer numbers and reference numbers from
 * the therapist who is current at each call. Without one, lookups answer false or nothing and
 * writes do nothing. A new reference number comes from the BillCodeManager, which is handed a
 * check against the stored transactions. A picked number must pass that same check before the
 * manager stores it.
 */
#include "model/TherapistRecordAccess.h"

#include "model/AccElement.h"
#include "accounting/BillCodeDuplicateException.h"
#include "model/BillCodeManager.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/LogManager.h"
#include "store/Context.h"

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

// Whether a transaction of the therapist, earning or spending, carries the
// number or a look-alike of it: found through the number's index, so the
// check costs the same in a practice of any size.
bool carriedByTransaction(const Therapist &t, const QString &code)
{
    auto found = t.context()->fetchFolded<AccElement>(AccElement::Keys::billCode, code);
    if (!found) {
        LOG_ERROR(found.error().description);
        return false;
    }
    // The fetch is not limited to one therapist, so a hit counts only if it belongs to t: an
    // earning by its aTherapist link, a spending by its place in the spendings list, whose
    // relation names no inverse.
    for (const AccElement *e : std::as_const(*found))
        if (e->aTherapist() == &t || t.accElementsSpendings().contains(e))
            return true;
    return false;
}

}

std::optional<QString> TherapistRecordAccess::nextBillCode(const QDateTime &date, bool isSpending)
{
    Therapist *t = therapist();
    BillCodeManager *manager = t ? t->billCodePrinter() : nullptr;
    if (!manager)
        return std::nullopt;
    return manager->GetNextBillCode(date, directionOf(isSpending),
                                    [t](const QString &code) { return carriedByTransaction(*t, code); });
}

bool TherapistRecordAccess::isBillCodeGiven(const QString &code) const
{
    const Therapist *t = therapist();
    if (!t)
        return false;
    // A number counts as given if the manager holds it or a transaction carries it; without a
    // manager the transactions alone decide.
    if (const BillCodeManager *manager = t->billCodePrinter(); manager && manager->HoldsBillCode(code))
        return true;
    return carriedByTransaction(*t, code);
}

void TherapistRecordAccess::recordPickedBillCode(const QString &code, const QDateTime &date, bool isSpending)
{
    Therapist *t = therapist();
    BillCodeManager *manager = t ? t->billCodePrinter() : nullptr;
    if (!manager)
        return;
    // Thrown before the manager stores anything, so a number already on a transaction leaves its
    // records as they were.
    if (carriedByTransaction(*t, code))
        throw BillCodeDuplicateException({});
    manager->StorePickedBillCode(code, date, directionOf(isSpending));
}

void TherapistRecordAccess::install()
{
    // Static because setCurrent() gets its address, which has to stay valid after this call
    // returns.
    static TherapistRecordAccess access;
    TherapistAccess::setCurrent(&access);
}
