#include "accounting/CreateBillCode.h"

#include "accounting/BillCodeManager.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"

QString BillCodeRequest::previousYearQuestion(int currentYear)
{
    return QStringLiteral("Die zu erstellende Transaktion ist nicht mit dem Jahr ") + QString::number(currentYear)
        + QStringLiteral(" datiert.\nWollen Sie den Referenznummernkreis des vorherigen Jahres verwenden?");
}

std::optional<QString> CreateBillCode(bool isSpending, const std::optional<QDateTime> &date)
{
    if (BillCodeRequest::pickByHand) {
        if (auto picked = BillCodeRequest::pickByHand(isSpending))
            return picked;
    }

    const QDateTime now = QDateTime::currentDateTime();
    const int currentYear = now.date().year();
    QDateTime chosen = now;
    if (date && date->toLocalTime().date().year() == currentYear - 1 && BillCodeRequest::askUsePreviousYear
        && BillCodeRequest::askUsePreviousYear(BillCodeRequest::previousYearQuestion(currentYear)))
        chosen = *date;

    Therapist *therapist = TherapistManager::currentTherapist;
    BillCodeManager *manager = therapist ? therapist->billCodePrinter() : nullptr;
    if (!manager)
        return std::nullopt;
    return manager->GetNextBillCode(chosen, isSpending ? AccElementDirection::Spending : AccElementDirection::Earning);
}
