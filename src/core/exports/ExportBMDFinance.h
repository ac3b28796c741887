#pragma once
// The booking file BMD accounting imports: ";" separated, decimal comma,
// dates "dd.MM.yyyy", Windows-1252 with CR LF.

#include "exports/BookingExport.h"
#include "exports/GeneralExportBaseObject.h"

#include <QList>
#include <QStringList>

class AccElement;
class GeneralExportBMDFinanceConfig;

// One booking line; the fields in column order.
class BMDExportElement
{
public:
    // None for a transaction that is not paid (logged).
    static std::optional<BMDExportElement> make(const AccElement &accElement, const QString &indexInList,
                                                const QString &billPath);

    QString satzart, konto, gkonto, buchsymbol, belegnr, buchdatum, belegdatum, buchcode, steuercode, betrag,
        prozent, steuer, text, zziel, skontopz, skontotage, extbelegnr, dokument;

    // The 18 column names.
    static QStringList PropertyNames();
    // A field by its column name; none for an unknown name.
    std::optional<QString> value(const QString &name) const;
    QString CsvRow() const;

    // The amount with its sign in German notation, at most two decimals and
    // no trailing zeros: "150", "-35,5".
    static QString amountText(double amount);

private:
    BMDExportElement() = default;
};

class ExportBMDFinance : public GeneralExportBaseObject
{
public:
    // Selects the paid transactions of the period; their invoice files are
    // copied beside the file when it is written.
    ExportBMDFinance(const QList<AccElement *> &accElement, const GeneralExportBMDFinanceConfig &config);

    QList<BMDExportElement> bmdExportElements;

    // The booking file; empty without bookings.
    std::optional<QUrl> Export() override;

private:
    QList<BookingExport::Selected> m_bookings;
};
