/*
 * Builds the rows of the BMD booking file and writes them out. The constructor fixes the selection
 * of bookings; Export() then turns each into a BMDExportElement while the invoices are copied, and
 * joins header and rows into lines. A single column table drives the header, the rows and the
 * lookup by name, so their order and names cannot drift apart.
 */
#include "exports/ExportBMDFinance.h"

#include "model/AccElement.h"
#include "accounting/AccountingClock.h"
#include "exports/BookingCodeTable.h"
#include "exports/BookingExport.h"
#include "exports/GeneralExportConfig.h"
#include "shell/LogManager.h"

#include <array>
#include <cmath>

namespace {

using Field = QString BMDExportElement::*;
struct Column
{
    // The name as it appears in the header line, paired with a pointer to the member that holds
    // the value.
    const char *name;
    Field field;
};
// The order here is the column order of the file. make() leaves steuercode, zziel, skontopz and
// skontotage empty; they stay listed so that the columns after them keep their places.
constexpr std::array<Column, 18> columns = {{
    {"satzart", &BMDExportElement::satzart},
    {"konto", &BMDExportElement::konto},
    {"gkonto", &BMDExportElement::gkonto},
    {"buchsymbol", &BMDExportElement::buchsymbol},
    {"belegnr", &BMDExportElement::belegnr},
    {"buchdatum", &BMDExportElement::buchdatum},
    {"belegdatum", &BMDExportElement::belegdatum},
    {"buchcode", &BMDExportElement::buchcode},
    {"steuercode", &BMDExportElement::steuercode},
    {"betrag", &BMDExportElement::betrag},
    {"prozent", &BMDExportElement::prozent},
    {"steuer", &BMDExportElement::steuer},
    {"text", &BMDExportElement::text},
    {"zziel", &BMDExportElement::zziel},
    {"skontopz", &BMDExportElement::skontopz},
    {"skontotage", &BMDExportElement::skontotage},
    {"extbelegnr", &BMDExportElement::extbelegnr},
    {"dokument", &BMDExportElement::dokument},
}};

const QString dateFormat = QStringLiteral("dd.MM.yyyy");

}

QString BMDExportElement::amountText(double amount)
{
    // Rounds to whole cents first, so an amount such as -0.004 ends as "0" and not as "-0".
    const double cents = std::round(amount * 100.0);
    if (cents == 0)
        return QStringLiteral("0");
    QString text = QString::number(cents / 100.0, 'f', 2);
    // Stripping zeros cannot eat into the whole number, because two decimals are always present
    // and the point stops the loop: 150 goes from "150.00" to "150." to "150", and -35.5 from
    // "-35.50" to "-35.5" to "-35,5".
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text.replace(QLatin1Char('.'), QLatin1Char(','));
}

std::optional<BMDExportElement> BMDExportElement::make(const AccElement &accElement, const QString &indexInList,
                                                       const QString &billPath)
{
    // Checked before the accounts are fetched, since the code table only logs an unpaid booking
    // and would still answer.
    if (!accElement.paid()) {
        LOG_ERROR_IN("init(accElement:indexInList:billPath:)",
                     QStringLiteral("operation not allowed (BMD AccElment is not paid)"));
        return std::nullopt;
    }
    BMDExportElement row;
    const double cbt = accElement.cbt();
    const auto [konto, gkonto] = BMDCodeTable().GetCodes(accElement);
    row.satzart = QStringLiteral("0");
    row.konto = konto;
    row.gkonto = gkonto;
    row.buchsymbol = accElement.paymentMethod().value_or(0) == 0 ? QStringLiteral("BK") : QStringLiteral("HK");
    // This index restarts at 0 for the negative bookings, so the same belegnr can occur once with
    // buchcode "1" and once with "2".
    row.belegnr = indexInList;
    // The day the row is built, whereas belegdatum below is the day of payment.
    row.buchdatum = AccountingClock::now().toString(dateFormat);
    const QDateTime paidAt = accElement.paidAtDate();
    row.belegdatum = paidAt.isValid() ? paidAt.toString(dateFormat) : QString();
    // Uses the same boundary as BookingExport::select(): 0 counts with the positive amounts. The
    // sign stays in betrag as well.
    row.buchcode = cbt < 0 ? QStringLiteral("1") : QStringLiteral("2");
    row.betrag = amountText(cbt);
    row.prozent = QStringLiteral("0");
    row.steuer = QStringLiteral("0");
    row.text = BookingExport::bookingText(accElement);
    row.extbelegnr = accElement.billCode();
    row.dokument = billPath;
    return row;
}

QStringList BMDExportElement::PropertyNames()
{
    QStringList names;
    for (const Column &c : columns)
        names << QLatin1String(c.name);
    return names;
}

std::optional<QString> BMDExportElement::value(const QString &name) const
{
    for (const Column &c : columns) {
        // The comparison is exact, including upper and lower case.
        if (name == QLatin1String(c.name))
            return this->*c.field;
    }
    return std::nullopt;
}

QString BMDExportElement::CsvRow() const
{
    QStringList values;
    values.reserve(qsizetype(columns.size()));
    for (const Column &c : columns)
        values << BookingExport::fieldValue(this->*c.field);
    return values.join(QLatin1Char(';'));
}

// The base class is constructed first, so billsInProgress already exists when prepare() fills it
// while m_bookings is initialised. The transactions are kept as pointers and must outlive the call
// of Export().
ExportBMDFinance::ExportBMDFinance(const QList<AccElement *> &accElement, const GeneralExportBMDFinanceConfig &config)
    : GeneralExportBaseObject(config.directory(), config.fileName),
      m_bookings(BookingExport::prepare(accElement, config, &billsInProgress))
{
}

std::optional<QUrl> ExportBMDFinance::Export()
{
    // Emptied so that a second export does not repeat the rows and reports of the first.
    bmdExportElements.clear();
    notWritten.clear();
    withoutInvoice.clear();
    const auto addRow = [this](const AccElement &e, const QString &index, const QString &bill) {
        std::optional<BMDExportElement> row = BMDExportElement::make(e, index, bill);
        if (row)
            bmdExportElements.append(std::move(*row));
        return row.has_value();
    };
    BookingExport::buildRows(m_bookings, directory, addRow, &notWritten, &withoutInvoice);

    QStringList lines;
    // The header is written only together with at least one row; without rows the list stays empty
    // and so does the file.
    if (!bmdExportElements.isEmpty()) {
        lines.reserve(bmdExportElements.size() + 1);
        lines << BMDExportElement::PropertyNames().join(QLatin1Char(';'));
        for (const BMDExportElement &row : bmdExportElements)
            lines << row.CsvRow();
    }
    const QUrl file = QUrl::fromLocalFile(directory.toLocalFile() + QLatin1Char('/') + fileName.value_or(QString()));
    // On failure the rows and both lists of invoice problems stay filled, and copies already made
    // remain in the folder.
    if (!BookingExport::writeLines(file, lines, &writeError))
        return std::nullopt;
    return file;
}
