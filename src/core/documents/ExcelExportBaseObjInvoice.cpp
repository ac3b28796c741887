// ExcelExportBaseObj: the invoice itself (rows, totals, payment code).

#include "documents/ExcelExportBaseObj.h"

#include "model/AccElement.h"
#include "accounting/Accounting.h"
#include "accounting/AccountingClock.h"
#include "accounting/InvoiceData.h"
#include "accounting/InvoiceDataDummy.h"
#include "accounting/Money.h"
#include "documents/QRCode.h"
#include "documents/xlsx/Worksheet.h"
#include "model/Client.h"
#include "model/ProtocolItem.h"
#include "model/Session.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/CountryLocalization.h"
#include "shell/Extensions.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"

#include <QRegularExpression>

namespace {

// PlaceQRCode uses this constant both to find the cell and to remove the text, so the two steps
// cannot drift apart.
const QString qrKeyword = QStringLiteral("{QRCode}");
// A picture 4 cm square where the placeholder's cell is not merged.
constexpr qint64 qrSizeEmu = 1440000;
// Changes the resolution of the image only; its size on the sheet comes from the merged range or
// from qrSizeEmu.
constexpr int qrPixelsPerModule = 10;

QString amount(double value)
{
    return Money::plainText(value);
}

// A missing value becomes an empty text, which clears the placeholder, while a present 0 is still
// printed as an amount.
QString amount(const std::optional<double> &value)
{
    return value ? Money::plainText(*value) : QStringLiteral("");
}

QString dateText(const QDateTime &date)
{
    return date.isValid() ? toString(date, QStringLiteral("dd.MM.yyyy")) : QStringLiteral("");
}

// "Storno von" the invoice this cancellation cancels; the last one decides.
QString cancellationText(const AccElement *cancellation)
{
    // The bare word remains when there is no therapist, no cancellation, or no entry that refers
    // to this bill code.
    QString text = QStringLiteral("Storno");
    const Therapist *t = TherapistManager::currentTherapist;
    if (!t || !cancellation)
        return text;
    // Both lists are searched because either kind of entry can be cancelled. Entries without a
    // cancelling code are skipped first; otherwise a cancellation with an empty bill code would
    // match each of them.
    for (const AccElement *e : t->prop_accElements() + t->prop_accElementsSpendings())
        if (!e->cancelAccElementBillCode().isEmpty() && e->cancelAccElementBillCode() == cancellation->billCode())
            text = QStringLiteral("Storno von ") + e->billCode();
    return text;
}

// The row markers of the session-protocol columns, capturing the box id.
const QRegularExpression &protocolFamily()
{
    // Built on the first call and reused afterwards, so returning a reference is fine. The text
    // {SessionProtokollStart.abc} captures abc; the anchors reject a marker with other text around
    // it.
    static const QRegularExpression family(QStringLiteral("^\\{SessionProtokollStart\\.([^}]+)\\}$"));
    return family;
}

// The VAT rate and amount of the whole bill.
void replaceVatTotals(ExcelExportBaseObj &e, const AccElement *acc)
{
    // The VAT is the difference of two fields: taxAmount 119 and net 100 print 19. Without a
    // booking the amount is the fixed text "0", while the rate is still taken from what
    // InvoiceVat::of returns for null.
    const InvoiceVat vat = InvoiceVat::of(acc);
    e.ReplaceKeyword(QStringLiteral("{MwStProzent}"), Money::percentText(vat.taxPercent), true, false);
    e.ReplaceKeyword(QStringLiteral("{MwStGesamt}"),
                     acc ? amount(Money::add(vat.taxAmount, -vat.net)) : QStringLiteral("0"), true, false);
}

// Collects the payee's data for the payment code. A missing therapist and an unset field both end
// up as a null text, and it is left to EpcPaymentPayload whether a payload results; PlaceQRCode
// accepts that there is none.
std::optional<QString> payment(double total, const QString &reference)
{
    const Therapist *t = TherapistManager::currentTherapist;
    const QString name = t && !t->name().isNull() ? t->name() : QString();
    const QString bank = t && !t->bankData().isNull() ? t->bankData() : QString();
    return EpcPaymentPayload(name, bank, total, reference);
}

}

// Fills the head data first, then takes one of two paths: a bill with a dummy goes to
// FillSingleLineInvoice, which also does its own totals and payment code; any other bill gets one
// row per session. On that second path the totals, the formulas and the payment code come after
// the rows, since they depend on what the loop summed and wrote.
void ExcelExportBaseObj::ReplaceInvoiceKeywords(const InvoiceData &bill)
{
    if (!workSheet)
        return;
    const AccElement *acc = bill.accElement;
    const Therapist *therapist = TherapistManager::currentTherapist;
    auto scalar = [this](const QString &keyword, const QString &value) { ReplaceKeyword(keyword, value, true, false); };

    // 1. Reference, tax note, due date, payment kind and note.
    scalar(QStringLiteral("{RefNr}"), bill.billCode.value_or(QStringLiteral("")));
    const auto localization = activeLocalization();
    scalar(QStringLiteral("{UstGesetz}"), localization ? localization->InvoiceTurnoverTaxText : QStringLiteral(""));
    // The term is counted from today's date on the accounting clock. Without a therapist it is 0
    // days, so the payment is due today.
    const QDate due = AccountingClock::now().date().addDays(therapist ? therapist->numberOfDaysForPayment() : 0);
    scalar(QStringLiteral("{DatumErwuenschteZahlung}"),
           due.isValid() ? due.toString(QStringLiteral("dd.MM.yyyy")) : QStringLiteral("DateConversionFailed"));
    // An empty payment method drops the label as well, so the invoice does not end up with a bare
    // "Zahlungsart: ".
    const QString paymentMethod = PaymentMethodText(acc);
    scalar(QStringLiteral("{Zahlungsartinformation}"),
           paymentMethod.isEmpty() ? QStringLiteral("") : QStringLiteral("Zahlungsart: ") + paymentMethod);
    scalar(QStringLiteral("{Zahlungsart}"), paymentMethod);
    scalar(QStringLiteral("{Notiz}"), bill.note.value_or(QStringLiteral("")));

    // 2. A transaction without session rows has one line.
    if (bill.dummyBill) {
        // Must stay ahead of the marker search: the single line reuses the same start markers as
        // plain placeholders.
        FillSingleLineInvoice(*bill.dummyBill, bill);
        return;
    }

    // 3./4. The row markers.
    const std::optional<Cell> date = FindCell(QStringLiteral("{DatumStart}"));
    // The markers are all looked up before the first row is written, because row 0 goes into the
    // marker's own cell and overwrites it. Each one is optional, and a column the template lacks
    // is skipped in the loop.
    const std::optional<Cell> duration = FindCell(QStringLiteral("{DauerStart}"));
    const std::optional<Cell> unitPrice = FindCell(QStringLiteral("{EinzelpreisStart}"));
    const std::optional<Cell> runningTotal = FindCell(QStringLiteral("{GesamtkostenStart}"));
    const std::optional<Cell> netPrice = FindCell(QStringLiteral("{EinzelpreisNettoStart}"));
    const std::optional<Cell> grossPrice = FindCell(QStringLiteral("{EinzelpreisBruttoStart}"));
    const std::optional<Cell> vatRate = FindCell(QStringLiteral("{MwStProzentStart}"));
    const std::optional<Cell> vatAmount = FindCell(QStringLiteral("{MwStStart}"));
    const std::optional<Cell> service = FindCell(QStringLiteral("{DienstleistungStart}"));
    const std::optional<Cell> number = FindCell(QStringLiteral("{SessionNummerStart}"));
    // There can be several protocol columns, so this collects each matching cell together with the
    // box id it names.
    const QList<std::pair<Cell, QString>> protocols = FindCells(protocolFamily());
    // A single marker of any kind is enough to go on. With none, the user is told and the method
    // stops before the rows, the totals and the payment code.
    if (!date && !duration && !unitPrice && !runningTotal && !netPrice && !grossPrice && !vatRate && !vatAmount
        && !service && !number && protocols.isEmpty()) {
        MessageBox::Show(QStringLiteral("Sie haben in dem aktiven Template keine Start Zellen für die Sessions "
                                        "definiert! Dieses Template kann nicht vollständig zu einer gültigen Rechnung "
                                        "ausgefüllt werden!"));
        return;
    }

    // 5. One row per session.
    const InvoiceVat vat = InvoiceVat::of(acc);
    const double taxPercent = vat.enabled ? vat.taxPercent : 0.0;
    const bool cancellation = acc && acc->accountingType() == AccountingType::Storno;
    // Session costs and VAT are positive figures here, so a cancellation turns them negative row
    // by row: cost 100 with tax 19 counts as -119.
    const double sign = cancellation ? -1.0 : 1.0;
    const QString serviceOfCancellation = cancellation ? cancellationText(acc) : QString();
    const Client *client = bill.client;
    const bool unitMode = client && client->useUnitsAsDuration();
    const QList<Session *> clientSessions = client ? client->prop_sessions() : QList<Session *>();
    // The rows add up to what was booked, so the invoice asks for it.
    const QList<double> costOfRows = InvoiceData::CostsOfRows(acc, bill.sessions);
    // This list and costOfRows are read by session index, so both must hold one entry per session
    // of the bill, in the same order.
    const QList<double> vatOfRows = InvoiceVat::ofRows(acc, bill.sessions);
    double total = 0;
    double unitSum = 0;
    for (qsizetype index = 0; index < bill.sessions.size(); ++index) {
        const Session *s = bill.sessions.at(index);
        const int i = int(index);
        const double cost = costOfRows.at(index);
        const double tax = vatOfRows.at(index);
        // The running total includes VAT and, from the first row on, the driving costs. Two
        // sessions of 100 plus 19 tax with 10 driving costs show 129 in the first row and 248 in
        // the second.
        total = Money::add(total, sign * Money::add(cost, tax));
        // Once per invoice, with the sign it is booked with: a cancellation
        // holds its driving costs negated already.
        if (i == 0)
            total = Money::add(total, bill.drivenKmCost.value_or(0.0));
        // The client can be dereferenced here because unitMode is true only when there is one.
        const double units = unitMode ? s->UnitCount(client->unitDuration()) : 0.0;
        if (unitMode)
            unitSum = Money::add(unitSum, units);

        if (date)
            SetCellText(*date, i, dateText(s->prop_dateTime()));
        if (duration) {
            // Units are written as a number that formulas in the template can use, whereas a
            // duration in hours and minutes is written as text.
            if (unitMode)
                SetCellNumber(*duration, i, units);
            else
                SetCellText(*duration, i, FormatHoursMinutes(double(s->duration())));
        }
        if (unitPrice)
            SetCellNumber(*unitPrice, i, sign * cost);
        if (runningTotal)
            SetCellNumber(*runningTotal, i, total);
        // On a cancellation each row names the cancelled invoice instead of the session's service.
        if (service)
            SetCellText(*service, i, cancellation ? serviceOfCancellation : s->typeOfService());
        if (number) {
            // The cast only satisfies indexOf, which compares pointers and changes nothing.
            const qsizetype position = clientSessions.indexOf(const_cast<Session *>(s));
            // The number is the session's place in the client's whole history, not on this bill.
            // With an offset of 5, the client's third session has position 2 and gets number 8. A
            // session that is not in the list, or a bill without a client, counts as position 0.
            SetCellNumber(*number, i,
                          double(1 + (client ? client->prop_nrOfSessionsOffset() : 0) + qMax<qsizetype>(position, 0)));
        }
        if (!protocols.isEmpty()) {
            // Short boxes are placed ahead of the long ones, and the first match for the box id is
            // printed.
            const QList<ProtocolItem *> items = s->prop_shortProtocols() + s->prop_longProtocols();
            for (const auto &[cell, boxId] : protocols) {
                const QList<ProtocolItem *> matching = ProtocolItems(items, boxId);
                const QString text = matching.isEmpty() ? QString() : matching.first()->GetText().value_or(QString());
                // The cell is written even without a matching box, since in row 0 it still holds
                // the marker.
                SetCellValue(cell, i, text.isNull() ? QStringLiteral("") : text, false);
            }
        }
        if (netPrice)
            SetCellNumber(*netPrice, i, sign * cost);
        // Gross is cost plus VAT of this session alone; the driving costs show up only in the
        // running total and the grand total.
        if (grossPrice)
            SetCellNumber(*grossPrice, i, sign * Money::add(cost, tax));
        if (vatRate)
            SetCellText(*vatRate, i, Money::percentText(taxPercent));
        if (vatAmount)
            SetCellNumber(*vatAmount, i, sign * tax);
    }

    // 6. Totals.
    scalar(QStringLiteral("{GesamtKosten}"), amount(total));
    // In unit mode the total is the sum of the units shown in the rows; otherwise the bill
    // supplies its own duration.
    scalar(QStringLiteral("{GesamtDauer}"), unitMode ? amount(unitSum) : FormatHoursMinutes(bill.TotalDuration()));
    // Kilometres and their cost disappear from the invoice when they are missing or zero, so a
    // bill without driving shows no "0" there.
    const auto nonZero = [](const std::optional<double> &v) {
        return v && !Money::equal(*v, 0.0) ? amount(*v) : QStringLiteral("");
    };
    scalar(QStringLiteral("{SessionsGesamtKM}"), nonZero(bill.drivenKm));
    scalar(QStringLiteral("{SessionsGesamtKMKosten}"), nonZero(bill.drivenKmCost));
    replaceVatTotals(*this, acc);

    // 7./8.
    RefreshFormulas();
    // Uses the total the rows arrived at, driving costs and sign included, so the code asks for
    // the same amount as {GesamtKosten}.
    PlaceQRCode(payment(total, bill.billCode.value_or(QString())));
}

// Treats the start markers as ordinary placeholders, because there is just one line to fill. Each
// marker that the session path knows must be replaced here too, with an empty text where the line
// has nothing to show, or it would be printed.
void ExcelExportBaseObj::FillSingleLineInvoice(const InvoiceDataDummy &dummy, const InvoiceData &bill)
{
    if (!workSheet)
        return;
    const AccElement *acc = bill.accElement;
    auto scalar = [this](const QString &keyword, const QString &value) { ReplaceKeyword(keyword, value, true, false); };
    const InvoiceVat vat = InvoiceVat::of(acc);
    // With VAT on the booking its own figures are used, otherwise those of the dummy. The branch
    // reads acc without a check of its own, so it relies on InvoiceVat being enabled only when
    // there is a booking.
    if (vat.enabled) {
        scalar(QStringLiteral("{EinzelpreisNettoStart}"), amount(vat.net));
        scalar(QStringLiteral("{MwStProzentStart}"), Money::percentText(vat.taxPercent));
        scalar(QStringLiteral("{EinzelpreisBruttoStart}"), amount(acc->cbt()));
    } else {
        scalar(QStringLiteral("{EinzelpreisNettoStart}"), amount(dummy.TotalCostBeforeTaxes));
        scalar(QStringLiteral("{MwStProzentStart}"),
               dummy.TaxPercent ? Money::percentText(*dummy.TaxPercent) : QStringLiteral(""));
        scalar(QStringLiteral("{EinzelpreisBruttoStart}"), amount(dummy.TotalCostAfterTaxes));
    }
    scalar(QStringLiteral("{DatumStart}"), dateText(dummy.DateTime));
    scalar(QStringLiteral("{DauerStart}"), QStringLiteral(""));
    // Unit price and running total are the same figure, as there is a single line. The driving
    // costs are added only in {GesamtKosten}: 119 after taxes and 10 for driving give 129 there.
    scalar(QStringLiteral("{EinzelpreisStart}"), amount(dummy.TotalCost));
    scalar(QStringLiteral("{GesamtkostenStart}"), amount(dummy.TotalCost));
    scalar(QStringLiteral("{DienstleistungStart}"), dummy.TypeOfService.value_or(QStringLiteral("")));
    // The driving costs are billed beside the line, with or without VAT on it.
    scalar(QStringLiteral("{GesamtKosten}"), amount(Money::add(dummy.TotalCostAfterTaxes.value_or(dummy.TotalCost),
                                                               dummy.drivenKmCost.value_or(0.0))));
    scalar(QStringLiteral("{GesamtDauer}"), QStringLiteral(""));
    scalar(QStringLiteral("{SessionsGesamtKM}"), amount(dummy.drivenKm));
    scalar(QStringLiteral("{SessionsGesamtKMKosten}"), amount(dummy.drivenKmCost));
    // The line is no session, and its VAT is the bill's: no placeholder of the
    // session columns or the VAT totals may be left in the document.
    scalar(QStringLiteral("{SessionNummerStart}"), QStringLiteral(""));
    // The box ids do not matter here; row 0 is the marker's own cell, so writing an empty text
    // removes it.
    for (const auto &[cell, boxId] : FindCells(protocolFamily()))
        SetCellText(cell, 0, QStringLiteral(""));
    // The VAT of the line is gross minus net, from the booking if it carries VAT (119 and 100 give
    // 19), else from the dummy if it has both figures. With only one of them no difference can be
    // formed and the field stays empty.
    if (vat.enabled)
        scalar(QStringLiteral("{MwStStart}"), amount(Money::add(acc->cbt(), -vat.net)));
    else if (dummy.TotalCostBeforeTaxes && dummy.TotalCostAfterTaxes)
        scalar(QStringLiteral("{MwStStart}"), amount(Money::add(*dummy.TotalCostAfterTaxes, -*dummy.TotalCostBeforeTaxes)));
    else
        scalar(QStringLiteral("{MwStStart}"), QStringLiteral(""));
    replaceVatTotals(*this, acc);
    // The amount and reference come from the booking, not from the dummy; without a booking they
    // are 0 and a null text.
    PlaceQRCode(payment(acc ? acc->totalCost() : 0.0, acc ? acc->billCode() : QString()));
}

void ExcelExportBaseObj::PlaceQRCode(const std::optional<QString> &payload)
{
    if (!workSheet)
        return;
    // The cell has to be found before the next step removes the placeholder that marks it. A
    // template without the placeholder gets no code.
    const std::optional<Cell> anchor = FindCell(qrKeyword);
    if (!anchor)
        return;
    // Done before the payload is checked, so the placeholder vanishes even if no picture follows.
    ReplaceKeyword(qrKeyword, QStringLiteral(""), true, false);

    // Over a merged range the picture covers it exactly: up to the top-left
    // corner of the cell diagonally after its last cell.
    std::optional<Cell> corner;
    // For a merged range B2:D5 the last cell is D5, so the picture ends at the top-left corner of
    // E6. If the cell is not merged, or the reference cannot be parsed, corner stays empty and
    // qrSizeEmu gives the size.
    if (const std::optional<QString> range = workSheet->mergedRange(*anchor)) {
        const QString last = range->mid(range->lastIndexOf(u':') + 1);
        // Splits the reference into column letters and row number: AB12 is cut after two
        // characters.
        qsizetype split = 0;
        while (split < last.size() && last.at(split).isLetter())
            ++split;
        const std::optional<Cell> next = xlsx::parseCellReference(
            NextColumnName(last.left(split)) + QString::number(last.mid(split).toInt() + 1));
        if (next)
            corner = next;
    }
    if (!payload)
        return;
    const std::optional<QByteArray> png = QRCode(*payload).GetPng(qrPixelsPerModule);
    if (!png)
        return;
    QString error;
    // A picture that cannot be placed is only logged; the rest of the invoice is kept.
    if (!workSheet->addPicture(*png, *anchor, corner, qrSizeEmu, &error))
        LOG_ERROR_IN("PlaceQRCode(payload:)", QStringLiteral("The payment code cannot be placed: ") + error);
}
