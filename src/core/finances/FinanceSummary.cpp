#include "finances/FinanceSummary.h"

#include "model/AccElement.h"
#include "accounting/Accounting.h"
#include "accounting/Money.h"
#include "model/CustomAccElementType.h"
#include "model/Settings.h"
#include "model/Therapist.h"

#include <QHash>

namespace {

const QString unknownCategory = QStringLiteral("Unbekannt");

QList<AccElement *> paidInYear(const QList<AccElement *> &list, int year)
{
    QList<AccElement *> out;
    for (AccElement *e : list) {
        const QDateTime paidAt = e->paidAtDate();
        if (e->paid() && paidAt.isValid()
            && (paidAt.timeSpec() == Qt::LocalTime ? paidAt : paidAt.toLocalTime()).date().year() == year)
            out.append(e);
    }
    return out;
}

}

QDate FinanceSummary::selectedDate(const Therapist *therapist)
{
    const Settings *s = therapist ? therapist->settings() : nullptr;
    const QDateTime start = s ? s->financesFilterDateStart() : QDateTime();
    return start.isValid() ? start.toLocalTime().date() : QDate::currentDate();
}

QString FinanceSummary::profitOfTimeFrameText(const QDate &selectedDate)
{
    return QStringLiteral("Gewinn ") + selectedDate.toString(QStringLiteral("yyyy"));
}

FinanceSummary FinanceSummary::compute(const Therapist &therapist, const QDate &selectedDate)
{
    FinanceSummary r;
    // A counter-entry counts with the kind it cancels, whichever list older
    // versions filed it in; everything else where it is filed.
    for (const bool spendingList : {false, true}) {
        const QList<AccElement *> &list = spendingList ? therapist.accElementsSpendings() : therapist.accElements();
        for (AccElement *e : paidInYear(list, selectedDate.year())) {
            const bool spending = e->accountingType() == AccountingType::Storno ? e->countsAsSpending() : spendingList;
            (spending ? r.accElementsSpendings : r.accElementsEarnings).append(e);
        }
    }

    QHash<QString, qint64> centsOf;
    for (AccountingType type : AccountingTypes::allCases()) {
        r.categories.append({AccountingTypes::rawValue(type), 0.0});
        centsOf.insert(AccountingTypes::rawValue(type), 0);
    }
    if (const Settings *s = therapist.settings())
        for (const CustomAccElementType *own : s->prop_customAccElementTypes())
            if (!centsOf.contains(own->name())) {
                r.categories.append({own->name(), 0.0});
                centsOf.insert(own->name(), 0);
            }
    bool unknownSeen = false;
    qint64 unknownCents = 0;
    qint64 spendingCents = 0;
    for (const AccElement *e : std::as_const(r.accElementsSpendings)) {
        const qint64 cents = Money::toCents(e->cbt());
        spendingCents += cents;
        // A cancelled spending's counter-entry lowers its own category.
        const QString type = e->categoryForTotals();
        if (type.isEmpty()) {
            unknownSeen = true;
            unknownCents += cents;
            continue;
        }
        auto it = centsOf.find(type);
        if (it == centsOf.end()) {
            r.categories.append({type, 0.0});
            it = centsOf.insert(type, 0);
        }
        *it += cents;
    }
    for (auto &[name, sum] : r.categories)
        sum = Money::fromCents(centsOf.value(name));
    if (unknownSeen)
        r.categories.append({unknownCategory, Money::fromCents(unknownCents)});

    const QString sessionBill = AccountingTypes::rawValue(AccountingType::SessionBill);
    qint64 sessionCents = 0;
    qint64 otherCents = 0;
    for (const AccElement *e : std::as_const(r.accElementsEarnings))
        (e->categoryForTotals() == sessionBill ? sessionCents : otherCents) += Money::toCents(e->cbt());

    r.sessionEarningsSumNumber = Money::fromCents(sessionCents);
    r.otherEarningsSumNumber = Money::fromCents(otherCents);
    r.totalEarningsSumNumber = Money::fromCents(sessionCents + otherCents);
    r.totalSpendingsSumNumber = Money::fromCents(spendingCents);
    r.profitOfTimeFrameNumber = Money::fromCents(sessionCents + otherCents + spendingCents);
    const double profit = r.profitOfTimeFrameNumber;
    // Only a profit has a tax-free part; a loss keeps its full size.
    if (!Money::isPositive(profit))
        r.baseFreeAmountOfProfitNumber = 0;
    else if (Money::compare(profit, 30000) < 0)
        r.baseFreeAmountOfProfitNumber = Money::multiply(profit, -0.15);
    else
        r.baseFreeAmountOfProfitNumber = -4500;
    r.companyEarningsNumber = Money::add(profit, r.baseFreeAmountOfProfitNumber);
    return r;
}
