/*
 * Turns a booking into its pair of accounts: Konto from the payment method, Gegenkonto from the
 * type and the sign of the amount. A transaction enters through GetCodes(accElement), which lets
 * prepare() set the country-dependent state and then sends a Storno and every other type through
 * separate overloads that read opposite sides of the chart. Both end in codes(), from where
 * lookup() goes to the derived class's chart for a built-in type, or to the therapist's custom
 * types for other text.
 */
#include "exports/BookingCodeTable.h"

#include "model/AccElement.h"
#include "accounting/Accounting.h"
#include "exports/BookingExport.h"
#include "shell/CountryLocalization.h"
#include "shell/LogManager.h"

#include <array>

namespace {

// Rows in the order of the built-in accounting types.
struct DatevRow
{
    // The DE pair is read while the country code is "de", the Other pair for every other setting
    // and when no localization is active. An empty text means that the type has no account on that
    // side.
    const char *earningDE, *earningOther, *spendingDE, *spendingOther;
};
// Position alone ties a row to its type; the names beside the rows play no part in the lookup. A
// new built-in type needs its row at the same position here and in bmdChart, because an array with
// too few rows still compiles and leaves null pointers at its end.
constexpr std::array<DatevRow, AccountingTypes::count> datevChart = {{
    {"", "", "4900", "7783"},         // Sonstiger betr. Aufwand
    {"", "", "4900", "7783"},         // Allg. Ausgabe
    {"8100", "4800", "", ""},         // Sessiontransaktion
    {"", "", "", ""},                 // Storno
    {"8400", "7770", "4945", "7770"}, // Fortbildung
    {"8400", "4800", "4945", "7769"}, // Lehrtherapie
    {"", "", "4670", "7340"},         // Reisekosten
    {"", "", "4930", "7600"},         // Büroartikel
    {"", "", "4600", "7650"},         // Werbung
    {"8300", "4800", "4940", "7630"}, // Literatur
    {"", "", "4380", "7780"},         // Gebühren und Abgaben
    {"", "", "4130", "7720"},         // SVA
    {"8530", "4880", "4210", "7400"}, // Miete
    {"", "", "4360", "7700"},         // Versicherung
    {"", "", "4500", "7320"},         // Aufwand PKW
    {"", "", "4980", "7299"},         // Betriebskosten
    {"", "", "4240", "7260"},         // Strom
    {"", "", "4925", "7389"},         // Telefon/Internet
    {"", "", "4250", "7200"},         // Reinigung-Verbrauchsmat.
    {"", "", "4100", "6000"},         // Personel
    {"", "", "4909", "7756"},         // Supervision
    {"", "", "4674", "7360"},         // Taggeld
    {"", "", "4676", "7360"},         // Nächtigungsgeld
    {"", "", "4673", "7350"},         // Kilometergeld
    {"", "", "4930", "7608"},         // Deko
}};

struct BmdRow
{
    const char *earning, *spending;
};
constexpr std::array<BmdRow, AccountingTypes::count> bmdChart = {{
    {"", "7840"},     // Sonstiger betr. Aufwand
    {"", "7840"},     // Allg. Ausgabe
    {"4050", ""},     // Sessiontransaktion
    {"", ""},         // Storno
    {"4062", "7770"}, // Fortbildung
    {"4063", "5002"}, // Lehrtherapie
    {"", "7330"},     // Reisekosten
    {"", "7600"},     // Büroartikel
    {"", "7650"},     // Werbung
    {"7630", "7630"}, // Literatur
    {"", "7180"},     // Gebühren und Abgaben
    {"", "7710"},     // SVA
    {"4093", "7400"}, // Miete
    {"", "7720"},     // Versicherung
    {"", "7240"},     // Aufwand PKW
    {"", "7840"},     // Betriebskosten
    {"", "7400"},     // Strom
    {"", "7400"},     // Telefon/Internet
    {"", "7600"},     // Reinigung-Verbrauchsmat.
    {"", ""},         // Personel
    {"", "7770"},     // Supervision
    {"", "7360"},     // Taggeld
    {"", "7362"},     // Nächtigungsgeld
    {"", "7331"},     // Kilometergeld
    {"", "7656"},     // Deko
}};

}

std::pair<QString, QString> BookingCodeTable::GetCodes(const AccElement &accElement)
{
    // Has to run before the lookups below, since bankCode, cashCode and the choice of chart can
    // depend on the localization active now. The const overloads do not call it and work with the
    // values set last.
    prepare();
    // A transaction without a payment method counts as raw value 0, and a raw value the enum does
    // not know falls back to Bank.
    const PaymentMethod method =
        fromRawValue<PaymentMethod>(accElement.paymentMethod().value_or(0)).value_or(PaymentMethod::Bank);
    const bool direction = accElement.cbt() < 0;
    if (accElement.accountingType() == AccountingType::Storno)
        return GetCodesStorno(accElement.oldType(), accElement.paid(), method, direction);
    return GetCodes(accElement.type(), accElement.paid(), method, direction);
}

std::pair<QString, QString> BookingCodeTable::GetCodes(const QString &type, bool isPaid, PaymentMethod paymentMethod,
                                                       bool paymentDirection) const
{
    // A negative amount reads the spending side: in bmdChart's Fortbildung row, -100 gives 7770
    // and +100 gives 4062.
    return codes(type, isPaid, paymentMethod, !paymentDirection,
                 "GetCodes(type:isPaid:paymentMethod:paymentDirection:)");
}

std::pair<QString, QString> BookingCodeTable::GetCodesStorno(const QString &type, bool isPaid,
                                                             PaymentMethod paymentMethod, bool paymentDirection) const
{
    // The direction is not negated here: a negative counter-entry takes back an earning, so -100
    // against an earlier Fortbildung earning lands on 4062 again and not on 7770.
    return codes(type, isPaid, paymentMethod, paymentDirection,
                 "GetCodesStorno(type:isPaid:paymentMethod:paymentDirection:)");
}

std::pair<QString, QString> BookingCodeTable::codes(const QString &type, bool isPaid, PaymentMethod paymentMethod,
                                                    bool earningTable, const char *function) const
{
    // This only logs; the accounts are returned all the same, so a caller that must not export
    // unpaid bookings checks that itself, as BMDExportElement::make does.
    if (!isPaid) {
        LOG_ERROR_IN(function, QStringLiteral("Property isPaid must be true for %1 to be fetched")
                                   .arg(QLatin1String(logName())));
    }
    const QString konto = paymentMethod == PaymentMethod::Cash ? cashCode : bankCode;
    return {konto, earningTable ? EarningCode(type) : SpendingCode(type)};
}

QString BookingCodeTable::EarningCode(const QString &type) const
{
    return lookup(type, false);
}

QString BookingCodeTable::SpendingCode(const QString &type) const
{
    return lookup(type, true);
}

QString BookingCodeTable::lookup(const QString &type, bool spending) const
{
    if (type.isEmpty())
        return QString();
    // Built-in types are tried first, so a custom type named like one of them never supplies its
    // own code here.
    if (const std::optional<AccountingType> builtIn = AccountingTypes::fromRawValue(type))
        return QString::fromLatin1(cell(int(*builtIn), spending));
    return BookingExport::customTypeCode(type);
}

void DATEVCodeTable::prepare()
{
    // The flag and both accounts change together, which keeps Konto and Gegenkonto of one booking
    // in the same chart.
    const auto localization = activeLocalization();
    IsDEDatev = localization && localization->CountryCode == QStringLiteral("de");
    bankCode = IsDEDatev ? QStringLiteral("1200") : QStringLiteral("2800");
    cashCode = IsDEDatev ? QStringLiteral("1000") : QStringLiteral("2700");
}

const char *DATEVCodeTable::cell(int typeIndex, bool spending) const
{
    // The index is not checked against the size of the chart; lookup() passes the enum value of a
    // recognised type.
    const DatevRow &row = datevChart[size_t(typeIndex)];
    if (spending)
        return IsDEDatev ? row.spendingDE : row.spendingOther;
    return IsDEDatev ? row.earningDE : row.earningOther;
}

const char *BMDCodeTable::cell(int typeIndex, bool spending) const
{
    const BmdRow &row = bmdChart[size_t(typeIndex)];
    return spending ? row.spending : row.earning;
}
