/*
 * Turns the selected paid transactions into one semicolon-separated booking batch. The constructor
 * picks the bookings through BookingExport::prepare; Export then has BookingExport::buildRows call
 * back for each row, collects the finished rows and writes them under two heading lines. A row is
 * built only by DATEVExportElement::make, which fixes how many empty columns it carries. The
 * column names are generated from a finished row, so the two stay in step, and they exist only
 * once Export has gathered at least one row.
 */
#include "exports/ExportDATEVFinance.h"

#include "model/AccElement.h"
#include "accounting/AccountingClock.h"
#include "accounting/InvoiceData.h"
#include "exports/BookingCodeTable.h"
#include "exports/BookingExport.h"
#include "exports/GeneralExportConfig.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/LogManager.h"

#include <cmath>

namespace {

const QString sep = QStringLiteral(";");

// The key depends on the invoice's tax rate, so a transaction without an invoice gets an empty
// key, and so does a rate other than the four tested. The comparison is exact: 19 gives "9", while
// 19.5 gives nothing.
QString taxKey(const AccElement &element)
{
    if (!BookingExport::hasInvoice(element))
        return QString();
    const double percent = InvoiceVat::of(&element).taxPercent;
    if (percent == 10 || percent == 7)
        return QStringLiteral("8");
    if (percent == 20 || percent == 19)
        return QStringLiteral("9");
    return QString();
}

}

// The sign is dropped here and carried by SollHaben instead: both 80 and -80 become "80,00".
// QString::number ignores the user's locale, so the point is the only character to replace and no
// grouping can slip in. NaN and infinity give the word "Error" in place of a number.
QString DATEVExportElement::amountText(double amount)
{
    if (!std::isfinite(amount))
        return QStringLiteral("Error");
    return QString::number(std::abs(amount), 'f', 2).replace(QLatin1Char('.'), QLatin1Char(','));
}

// Fills the columns that have a source in the transaction; the others stay as null strings and
// come out as empty fields. An unpaid transaction yields no row, which the callback in Export
// passes on as false.
std::optional<DATEVExportElement> DATEVExportElement::make(const AccElement &accElement, const QString &indexInList,
                                                           const QString &billPath)
{
    Q_UNUSED(indexInList);
    if (!accElement.paid()) {
        LOG_ERROR_IN("init(accElement:indexInList:billPath:)",
                     QStringLiteral("operation not allowed (DATEV AccElment is not paid)"));
        return std::nullopt;
    }
    DATEVExportElement row;
    row.Umsatz = amountText(accElement.totalCost());
    // Umsatz has no sign, so the side has to show the direction: zero and above is "S", below zero
    // is "H".
    row.SollHaben = accElement.cbt() >= 0 ? QStringLiteral("S") : QStringLiteral("H");
    const auto [konto, gegenkonto] = DATEVCodeTable().GetCodes(accElement);
    row.Konto = konto;
    row.Gegenkonto = gegenkonto;
    row.BUSchluessel = taxKey(accElement);
    const QDateTime paidAt = accElement.paidAtDate();
    // Day and month only, so 5 March becomes "0503"; Leistungsdatum below has the year as well,
    // "05032024". An invalid date leaves the field empty.
    row.Belegdatum = paidAt.isValid() ? paidAt.toString(QStringLiteral("ddMM")) : QString();
    row.Belegfeld1 = accElement.billCode();
    row.Beleglink = billPath;
    row.BeleginfoArt = QStringLiteral("Beschreibung");
    row.BeleginfoInhalt = BookingExport::bookingText(accElement);
    // The counts complete the fixed width: 22 named fields, 91 empty ones, Festschreibung and
    // Leistungsdatum, then 9 empty ones make 124. Changing a count moves the columns behind it in
    // the data and in the names alike.
    row.AddPlaceholderFields(91, true);
    row.Festschreibung = QStringLiteral("0");
    const QDateTime created = accElement.dateTimeCreated();
    row.Leistungsdatum = created.isValid() ? created.toString(QStringLiteral("ddMMyyyy")) : QString();
    row.AddPlaceholderFields(9, false);
    return row;
}

void DATEVExportElement::AddPlaceholderFields(int count, bool between)
{
    QStringList &fields = between ? PlaceholderFieldsBetween : PlaceholderFieldsEnd;
    for (int i = 0; i < count; ++i)
        fields.append(QString());
}

// The order of this list is the column order of the file and must match ColumnNames entry by
// entry. Values pass through BookingExport::fieldValue on a local copy, so the row's own members
// keep their raw text.
QString DATEVExportElement::CsvRow() const
{
    QStringList fields = {Umsatz,       SollHaben,       WKZUmsatz,     Kurs,         BasisUmsatz, WKZBasisUmsatz,
                          Konto,        Gegenkonto,      BUSchluessel,  Belegdatum,   Belegfeld1,  Belegfeld2,
                          Skonto,       Buchungstext,    Postensperre,  DiverseAdressnummer, Geschaeftspartnerbank,
                          Sachverhalt,  Zinssperre,      Beleglink,     BeleginfoArt, BeleginfoInhalt};
    fields += PlaceholderFieldsBetween;
    fields << Festschreibung << Leistungsdatum;
    fields += PlaceholderFieldsEnd;
    for (QString &f : fields)
        f = BookingExport::fieldValue(f);
    return fields.join(sep);
}

QString DATEVExportElement::ColumnNames() const
{
    QStringList fields = {QStringLiteral("Umsatz"),
                          QStringLiteral("SollHaben"),
                          QStringLiteral("WKZUmsatz"),
                          QStringLiteral("Kurs"),
                          QStringLiteral("BasisUmsatz"),
                          QStringLiteral("WKZBasisUmsatz"),
                          QStringLiteral("Konto"),
                          QStringLiteral("Gegenkonto"),
                          QStringLiteral("BUSchlüssel"),
                          QStringLiteral("Belegdatum"),
                          QStringLiteral("Belegfeld1"),
                          QStringLiteral("Belegfeld2"),
                          QStringLiteral("Skonto"),
                          QStringLiteral("Buchungstext"),
                          QStringLiteral("Postensperre"),
                          QStringLiteral("DiverseAdressnummer"),
                          QStringLiteral("Geschäftspartnerbank"),
                          QStringLiteral("Sachverhalt"),
                          QStringLiteral("Zinssperre"),
                          QStringLiteral("Beleglink"),
                          QStringLiteral("BeleginfoArt"),
                          QStringLiteral("BeleginfoInhalt")};
    // Unnamed columns still need their place in the line. The number is taken from this row's
    // placeholders, so the names after the gap stand above their values.
    for (qsizetype i = 0; i < PlaceholderFieldsBetween.size(); ++i)
        fields.append(QString());
    fields << QStringLiteral("Festschreibung") << QStringLiteral("Leistungsdatum");
    for (qsizetype i = 0; i < PlaceholderFieldsEnd.size(); ++i)
        fields.append(QString());
    // The extra separator opens one more, empty field: 124 names become 125 fields.
    return fields.join(sep) + sep;
}

// The initialisation order matters: the base reads config_ before it is moved from, and m_bookings
// reads the member config, which is declared before it and therefore already set.
ExportDATEVFinance::ExportDATEVFinance(const QList<AccElement *> &accElement,
                                       std::shared_ptr<const GeneralExportDatevConfig> config_)
    : GeneralExportBaseObject(config_->directory(), config_->fileName), config(std::move(config_)),
      m_bookings(BookingExport::prepare(accElement, *config, &billsInProgress))
{
}

QString ExportDATEVFinance::HeaderLine() const
{
    const Therapist *therapist = TherapistManager::currentTherapist;
    // Starts as 31 null strings; positions not assigned below stay empty but keep their
    // separators, so an index here is a fixed column of the header.
    QStringList f(31);
    f[0] = QStringLiteral("\"EXTF\"");
    f[1] = QStringLiteral("700");
    f[2] = QStringLiteral("21");
    f[3] = QStringLiteral("\"Buchungsstapel\"");
    f[4] = QStringLiteral("12");
    f[5] = AccountingClock::now().toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral("000");
    // Seconds are the finest part taken from the clock; the three millisecond digits are always
    // zero.
    f[8] = BookingExport::fieldValue(therapist ? therapist->name() : QString());
    f[14] = config->minDate.toString(QStringLiteral("yyyyMMdd"));
    f[15] = config->maxDate.toString(QStringLiteral("yyyyMMdd"));
    f[16] = QStringLiteral("\"Sorvalin Buchungsstapel\"");
    f[18] = QStringLiteral("1");
    f[21] = QStringLiteral("EUR");
    return f.join(sep);
}

QString ExportDATEVFinance::ColumnNamesLine() const
{
    return datevExportElements.isEmpty() ? QString() : datevExportElements.first().ColumnNames();
}

// Can be run again: the results of an earlier run are cleared first, while the bookings chosen in
// the constructor are reused.
std::optional<QUrl> ExportDATEVFinance::Export()
{
    datevExportElements.clear();
    notWritten.clear();
    withoutInvoice.clear();
    const auto addRow = [this](const AccElement &e, const QString &index, const QString &bill) {
        std::optional<DATEVExportElement> row = DATEVExportElement::make(e, index, bill);
        if (row)
            datevExportElements.append(std::move(*row));
        // Tells buildRows whether the transaction really became a row.
        return row.has_value();
    };
    BookingExport::buildRows(m_bookings, directory, addRow, &notWritten, &withoutInvoice);

    QStringList lines;
    // Without rows the two heading lines are left out too, and writeLines receives an empty list.
    if (!datevExportElements.isEmpty()) {
        lines.reserve(datevExportElements.size() + 2);
        lines << HeaderLine() << ColumnNamesLine();
        for (const DATEVExportElement &row : datevExportElements)
            lines << row.CsvRow();
    }
    const QUrl file = QUrl::fromLocalFile(directory.toLocalFile() + QLatin1Char('/') + fileName.value_or(QString()));
    if (!BookingExport::writeLines(file, lines, &writeError))
        return std::nullopt;
    return file;
}
