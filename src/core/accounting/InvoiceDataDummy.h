#pragma once
// The single invoice line of a transaction that bills no sessions, or of a
// session bill whose sessions cannot all be found.

#include <QDateTime>
#include <QString>

#include <optional>

class InvoiceDataDummy
{
public:
    double TotalCost = 0.0;
    QDateTime DateTime;
    std::optional<QString> TypeOfService;
    std::optional<double> drivenKm;
    std::optional<double> drivenKmCost;
    std::optional<double> TotalCostBeforeTaxes;
    std::optional<double> TotalCostAfterTaxes;
    std::optional<double> TaxPercent;
};
