#pragma once
// The rules that differ between the practice's countries, one object per
// country; `activeLocalization` is the one in force.

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class CountryLocalizationProtocol
{
public:
    virtual ~CountryLocalizationProtocol() = default;
    bool FinanceView_FinanceSummaryTable_BaseFreeAmountVisibility = false;
    QString CountryName;
    QString CountryCode;
    QString InvoiceTurnoverTaxText;
};

class Austria : public CountryLocalizationProtocol
{
public:
    Austria();
};

class Germany : public CountryLocalizationProtocol
{
public:
    Germany();
};

// "at" or "de" (exact); anything else clears the country and is logged.
void SetLocalization(const std::optional<QString> &country);

// None until a country is set.
std::shared_ptr<const CountryLocalizationProtocol> activeLocalization();

// Announces every change of activeLocalization to bound pages.
class LocalizationEvents : public QObject
{
    Q_OBJECT
public:
    static LocalizationEvents &instance();
Q_SIGNALS:
    void changed();
};
