// ExcelExportBaseObj: the finance summary's tables, counts and totals.

#include "documents/ExcelExportBaseObj.h"

#include "model/AccElement.h"
#include "accounting/Accounting.h"
#include "model/DrivingLog.h"
#include "accounting/Money.h"
#include "model/Client.h"
#include "model/Person.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/Extensions.h"

#include <functional>

namespace {

// An invalid date yields no value, so the caller decides whether the row stays untouched or gets a
// text of its own, as the payment date column does.
std::optional<QString> dayOf(const QDateTime &date)
{
    if (!date.isValid())
        return std::nullopt;
    return toString(date, QStringLiteral("dd.MM.yyyy"));
}

// A row without a value is left alone, but the first row holds the
// placeholder, which must not stay in the document.
void keepNoPlaceholder(QList<std::optional<QString>> &values)
{
    // Only the first row is patched: a list of nothing, "a", nothing becomes "", "a", nothing. An
    // empty list has no first row and passes through unchanged.
    if (!values.isEmpty() && !values.first())
        values.first() = QStringLiteral("");
}

// Null and empty differ here: an empty text is a value and gets written, while a null text counts
// as no value for its row.
std::optional<QString> unlessNull(const QString &text)
{
    if (text.isNull())
        return std::nullopt;
    return text;
}

// The code name wins over the plain name, the same preference that ReceiverDisplayName applies to
// the other party.
QString sourceDisplayName(const AccElement *e)
{
    return e->sourceCodeName().isEmpty() ? e->psourceName() : e->sourceCodeName();
}

// "Von" and "An" of a row. A counter-entry names the parties of what it
// cancels, as that row does: its own fields hold them swapped, with the
// client's full name and without code names.
std::pair<QString, QString> partiesOf(const AccElement *e)
{
    // When the cancelled entry can be found, both names come from it in its own order, so the
    // counter-entry's row reads like the row it cancels.
    if (const AccElement *cancelled = Accounting::CancelledTransaction(e))
        return {sourceDisplayName(cancelled), ExcelExportBaseObj::ReceiverDisplayName(cancelled)};
    // A cancellation whose original is not found has only its own swapped fields, so they are
    // swapped back: with source T and receiver K the pair becomes K, T. The client's code name is
    // preferred for the payer, because the receiver field holds the full name.
    if (e->accountingType() == AccountingType::Storno) {
        const Client *client = e->billedClient();
        const Person *person = client ? client->person() : nullptr;
        const QString payer = person && !person->codeName().isEmpty() ? person->codeName()
                                                                      : ExcelExportBaseObj::ReceiverDisplayName(e);
        return {payer, sourceDisplayName(e)};
    }
    return {sourceDisplayName(e), ExcelExportBaseObj::ReceiverDisplayName(e)};
}

}

QString ExcelExportBaseObj::ServiceText(const AccElement *accElement)
{
    const QList<Session *> sessions = accElement->prop_billedSessions();
    // Without sessions the booking's type stands in for the service, with a null type turned into
    // an empty text.
    if (sessions.isEmpty())
        return accElement->type().isNull() ? QStringLiteral("") : accElement->type();
    // Each kind of service once, in the order billed.
    QStringList services;
    for (const Session *session : sessions) {
        const QString service = session->typeOfService();
        // A session without a service still shows up: the services A, empty, A, empty give "A,
        // Sessiontransaktion".
        const QString text = service.isEmpty() ? QStringLiteral("Sessiontransaktion") : service;
        if (!services.contains(text))
            services.append(text);
    }
    return services.join(QStringLiteral(", "));
}

QString ExcelExportBaseObj::ReceiverDisplayName(const AccElement *accElement)
{
    const QString code = accElement->receiverCodeName();
    return code.isEmpty() ? accElement->preceiverName() : code;
}

QString ExcelExportBaseObj::DrivingLogAmountText(const DrivingLog *drivingLog)
{
    const Therapist *therapist = TherapistManager::currentTherapist;
    const Settings *settings = therapist ? therapist->settings() : nullptr;
    const double perKm = settings ? settings->costPerKmTax().value_or(0.0) : 0.0;
    return Money::plainText(Money::multiply(perKm, drivingLog->prop_distance()));
}

// Fills the table column by column. Each list of values has one entry per transaction in the order
// given, so index i means the same transaction in every column; a missing value must stay in the
// list as an empty entry, or the rows below it would shift up.
void ExcelExportBaseObj::FillTransactionRows(const QList<AccElement *> &accElements, const QString &prefix)
{
    using Value = std::function<std::optional<QString>(const AccElement *)>;
    // Names stand here without braces or prefix, because the same table serves two sets of
    // placeholders. A new column needs only another pair.
    const QList<std::pair<const char *, Value>> columns = {
        {"HerkunftNamen", [](const AccElement *e) -> std::optional<QString> { return partiesOf(e).first; }},
        {"DatumDienstleistung", [](const AccElement *e) { return dayOf(e->prop_dateTime()); }},
        {"Betrag", [](const AccElement *e) -> std::optional<QString> { return Money::plainText(e->cbt()); }},
        {"BetragNetto",
         [](const AccElement *e) -> std::optional<QString> {
             // A net amount of 0 is taken as "no separate net booked", and the full amount is
             // shown instead. This has to use the same test as the VAT column, so that net plus
             // VAT gives the amount: 119 with net 100 shows 100 and 19, while 119 with net 0 shows
             // 119 and 0.
             return Money::plainText(Money::equal(e->net(), 0) ? e->cbt() : e->net());
         }},
        {"BetragMwSt",
         [](const AccElement *e) -> std::optional<QString> {
             return Money::plainText(Money::equal(e->net(), 0) ? 0.0 : Money::add(e->cbt(), -e->net()));
         }},
        {"DatumBezahlung",
         [](const AccElement *e) -> std::optional<QString> {
             // Unlike the service date, a missing payment date is itself information, so the row
             // gets a text and not an empty entry.
             return dayOf(e->ppaidAtDate()).value_or(QStringLiteral("nicht bezahlt"));
         }},
        {"RefNr",
         [](const AccElement *e) -> std::optional<QString> {
             return e->billCode().isEmpty() ? QStringLiteral("Keine RefNr") : e->billCode();
         }},
        {"EmpfaengerNamen", [](const AccElement *e) -> std::optional<QString> { return partiesOf(e).second; }},
        {"Status", [](const AccElement *e) -> std::optional<QString> { return e->pstatus(); }},
        {"Dienstleistung", [](const AccElement *e) -> std::optional<QString> { return ServiceText(e); }},
        {"Notiz", [](const AccElement *e) { return unlessNull(e->note()); }},
        {"Zahlungsart", [](const AccElement *e) -> std::optional<QString> { return e->paymentMethodAsText(); }},
    };
    for (const auto &[name, value] : columns) {
        QList<std::optional<QString>> values;
        values.reserve(accElements.size());
        for (const AccElement *e : accElements)
            values.append(value(e));
        keepNoPlaceholder(values);
        // The prefix goes inside the brace: "Offen" and "Betrag" give {OffenBetrag}, an empty
        // prefix gives {Betrag}.
        FillColumn(QLatin1Char('{') + prefix + QLatin1String(name) + QLatin1Char('}'), values);
    }
}

// Works like FillTransactionRows, except that the keywords are complete, since there is only one
// set of driving log columns.
void ExcelExportBaseObj::FillDrivingLogRows(const QList<DrivingLog *> &drivingLogs)
{
    using Value = std::function<std::optional<QString>(const DrivingLog *)>;
    const QList<std::pair<const char *, Value>> columns = {
        {"{FahrtDatum}", [](const DrivingLog *d) { return dayOf(d->date()); }},
        {"{FahrtVon}", [](const DrivingLog *d) { return unlessNull(d->from()); }},
        {"{FahrtNach}", [](const DrivingLog *d) { return unlessNull(d->to()); }},
        {"{FahrtDistanz}",
         [](const DrivingLog *d) -> std::optional<QString> {
             // A trip without a distance leaves this column without a value, but the amount column
             // still gets a text, because DrivingLogAmountText reads prop_distance() and returns a
             // text in each case.
             if (!d->distance())
                 return std::nullopt;
             return toString(*d->distance(), 4);
         }},
        {"{FahrtBetrag}", [](const DrivingLog *d) -> std::optional<QString> { return DrivingLogAmountText(d); }},
        {"{FahrtGrund}", [](const DrivingLog *d) { return unlessNull(d->reason()); }},
    };
    for (const auto &[keyword, value] : columns) {
        QList<std::optional<QString>> values;
        values.reserve(drivingLogs.size());
        for (const DrivingLog *d : drivingLogs)
            values.append(value(d));
        keepNoPlaceholder(values);
        FillColumn(QLatin1String(keyword), values);
    }
}

// Fills the three tables first and then the single placeholders. The counts and sums cover
// accElements only; the open transactions appear in their own table and add nothing to the totals.
void ExcelExportBaseObj::ReplaceFinanceKeywords(const QList<AccElement *> &accElements,
                                                const QList<AccElement *> &openAccElements,
                                                const QList<DrivingLog *> &drivingLogs, const QDateTime &dateFrom,
                                                const QDateTime &dateTo)
{
    FillTransactionRows(accElements, QStringLiteral(""));
    FillTransactionRows(openAccElements, QStringLiteral("Offen"));
    FillDrivingLogRows(drivingLogs);

    qsizetype earnings = 0;
    QList<double> income;
    QList<double> spending;
    // A counter-entry nets against the kind it cancels.
    for (const AccElement *e : accElements) {
        // The kind of entry decides the side, not the sign of its amount. Amounts keep their
        // booked sign, so 80 and a counter-entry of -80 on the income side sum to 0 while both are
        // counted.
        if (e->countsAsSpending()) {
            spending.append(e->cbt());
        } else {
            ++earnings;
            income.append(e->cbt());
        }
    }
    ReplaceKeyword(QStringLiteral("{AnzahlTransaktionen}"), QString::number(accElements.size()), true, false);
    ReplaceKeyword(QStringLiteral("{AnzahlEinnahmen}"), QString::number(earnings), true, false);
    // Derived from the other two numbers, so the counts of income and spending add up to the
    // number of transactions: 5 with 3 earnings leaves 2.
    ReplaceKeyword(QStringLiteral("{AnzahlAusgaben}"), QString::number(accElements.size() - earnings), true, false);
    ReplaceKeyword(QStringLiteral("{GesamtEinnahme}"), Money::plainText(Money::sum(income)), true, false);
    ReplaceKeyword(QStringLiteral("{GesamtAusgabe}"), Money::plainText(Money::sum(spending)), true, false);
    ReplaceKeyword(QStringLiteral("{DatumBereich}"),
                   toString(dateFrom, QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" - ")
                       + toString(dateTo, QStringLiteral("dd.MM.yyyy")),
                   true, false);
}
