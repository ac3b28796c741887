#pragma once
// The booking batch a tax adviser imports into DATEV: "EXTF" format,
// category 21 "Buchungsstapel", version 12, Windows-1252 with CR LF.

#include "exports/BookingExport.h"
#include "exports/GeneralExportBaseObject.h"

#include <QList>
#include <QStringList>

#include <memory>

class AccElement;
class GeneralExportDatevConfig;

// One booking line.
class DATEVExportElement
{
public:
    // None for a transaction that is not paid (logged).
    static std::optional<DATEVExportElement> make(const AccElement &accElement, const QString &indexInList,
                                                  const QString &billPath);

    QString Umsatz, SollHaben, WKZUmsatz, Kurs, BasisUmsatz, WKZBasisUmsatz, Konto, Gegenkonto, BUSchluessel,
        Belegdatum, Belegfeld1, Belegfeld2, Skonto, Buchungstext, Postensperre, DiverseAdressnummer,
        Geschaeftspartnerbank, Sachverhalt, Zinssperre, Beleglink, BeleginfoArt, BeleginfoInhalt;
    // The empty DATEV columns between `BeleginfoInhalt` and `Festschreibung`.
    QStringList PlaceholderFieldsBetween;
    QString Festschreibung, Leistungsdatum;
    QStringList PlaceholderFieldsEnd;

    void AddPlaceholderFields(int count, bool between);

    // 124 fields joined by ";".
    QString CsvRow() const;
    // 125 fields, the last one empty.
    QString ColumnNames() const;

    // "1234,50": comma, two decimals, no grouping.
    static QString amountText(double amount);

private:
    DATEVExportElement() = default;
};

class ExportDATEVFinance : public GeneralExportBaseObject
{
public:
    // Selects the paid transactions of the period; their invoice files are
    // copied beside the batch when it is written.
    ExportDATEVFinance(const QList<AccElement *> &accElement, std::shared_ptr<const GeneralExportDatevConfig> config);

    QList<DATEVExportElement> datevExportElements;
    std::shared_ptr<const GeneralExportDatevConfig> config;

    // 31 fields.
    QString HeaderLine() const;
    QString ColumnNamesLine() const;

    // The batch file; empty without bookings.
    std::optional<QUrl> Export() override;

private:
    QList<BookingExport::Selected> m_bookings;
};
