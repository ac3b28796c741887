/*
 * Holds the country rules in force as one shared, read-only object behind a function-local static.
 * SetLocalization replaces or clears that object and then emits the change signal, so a listener
 * that calls activeLocalization from its slot already gets the new rules.
 */
#include "shell/CountryLocalization.h"

#include "shell/LogManager.h"

namespace {
std::shared_ptr<const CountryLocalizationProtocol> &active()
{
    static std::shared_ptr<const CountryLocalizationProtocol> a;
    return a;
}
}

Austria::Austria()
{
    FinanceView_FinanceSummaryTable_BaseFreeAmountVisibility = true;
    InvoiceTurnoverTaxText = QStringLiteral("§6 Abs. 1. Z. 19 UStG");
    CountryName = QStringLiteral("Österreich");
    CountryCode = QStringLiteral("at");
}

Germany::Germany()
{
    FinanceView_FinanceSummaryTable_BaseFreeAmountVisibility = false;
    InvoiceTurnoverTaxText = QStringLiteral("§ 4 Nr. 14 Buchst. a UStG");
    CountryName = QStringLiteral("Deutschland");
    CountryCode = QStringLiteral("de");
}

void SetLocalization(const std::optional<QString> &country)
{
    // An empty optional equals no string, so it falls through to the last branch and clears the
    // country.
    if (country == QStringLiteral("at")) {
        active() = std::make_shared<Austria>();
    } else if (country == QStringLiteral("de")) {
        active() = std::make_shared<Germany>();
    } else {
        active().reset();
        LOG_ERROR_IN("SetLocalization(country:)",
                     QStringLiteral("Localization ") + country.value_or(QString()) + QStringLiteral(" unkown"));
    }
    // Emitted in all three cases, even when the same country is set again.
    Q_EMIT LocalizationEvents::instance().changed();
}

std::shared_ptr<const CountryLocalizationProtocol> activeLocalization()
{
    // Returned by value: a caller's copy keeps its object alive after a later switch.
    return active();
}

LocalizationEvents &LocalizationEvents::instance()
{
    static LocalizationEvents events;
    return events;
}
