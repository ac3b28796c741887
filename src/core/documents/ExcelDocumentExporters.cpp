/*
 * Fills the practitioner's Excel templates with sessions, clients or finances, one exporter class
 * per kind of document. Each constructor does the whole job: it hands template, folder and file
 * name to the base class, stops if there is no worksheet, and then replaces the keywords. The list
 * functions pick the data for a period from the current therapist or the given clients. Without a
 * current therapist, the finance lists are empty.
 */
#include "documents/ExcelDocumentExporters.h"

#include "model/AccElement.h"
#include "model/DrivingLog.h"
#include "documents/TemplateManager.h"
#include "finances/BillCreation.h"
#include "model/Client.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/Extensions.h"

#include <functional>

namespace {

QUrl activeTemplate(ExcelExportType type, bool vat = false)
{
    return TemplateManager::GetActiveTemplate(type, false, vat);
}

// Both ends of the period are included and sessions without a valid time are dropped. The result
// follows the order of the clients and of their sessions; it is not sorted by time. The clients
// must not be null.
QList<Session *> sessionsOfPeriod(const QList<Client *> &clients, const QDateTime &dateFrom, const QDateTime &dateTo)
{
    QList<Session *> out;
    for (const Client *client : clients)
        for (Session *session : client->prop_sessions()) {
            const QDateTime at = session->prop_dateTime();
            if (at.isValid() && at >= dateFrom && at <= dateTo)
                out.append(session);
        }
    return out;
}

QString sessionFileName(const Session *session)
{
    // Only a missing session or a null name gets the substitute; an empty name that is not null is
    // kept. The extension is added first, so safePathComponent sees the complete file name.
    const QString name = session && !session->name().isNull() ? session->name() : QStringLiteral("unknownName");
    return safePathComponent(name + QStringLiteral(".xlsx"));
}

}

namespace {

// The practitioner's earnings then spendings that `wanted` takes, without
// the bills still being made.
QList<AccElement *> accElementsListed(const std::function<bool(const AccElement *)> &wanted, QStringList *inProgress)
{
    // inProgress is appended to and never cleared, so one list can gather the bills of several
    // calls. It must not be null.
    QList<AccElement *> out;
    const Therapist *therapist = TherapistManager::currentTherapist;
    if (!therapist)
        return out;
    for (const QList<AccElement *> &list : {therapist->prop_accElements(), therapist->prop_accElementsSpendings()})
        for (AccElement *e : list) {
            // Tested before InProgress, so a bill still being made is reported only if the
            // caller's filter would have listed it.
            if (!wanted(e))
                continue;
            if (BillCreation::InProgress(e))
                inProgress->append(e->billCode());
            else
                out.append(e);
        }
    return out;
}

}

// The day of payment decides, with both ends included. An element marked as paid but without a
// valid payment date is left out.
QList<AccElement *> PaidAccElements(const QDateTime &dateFrom, const QDateTime &dateTo, QStringList *inProgress)
{
    return accElementsListed(
        [&](const AccElement *e) {
            const QDateTime paidAt = e->ppaidAtDate();
            return e->paid() && paidAt.isValid() && paidAt >= dateFrom && paidAt <= dateTo;
        },
        inProgress);
}

// Takes no period: everything unpaid is listed, however old. An element paid in January is
// therefore in neither list of a February export, being no longer open and not paid within the
// period.
QList<AccElement *> OpenAccElements(QStringList *inProgress)
{
    return accElementsListed([](const AccElement *e) { return !e->paid(); }, inProgress);
}

// Trips without a valid date are dropped, and one exactly on either end of the period counts.
QList<DrivingLog *> DrivingLogsOfPeriod(const QDateTime &dateFrom, const QDateTime &dateTo)
{
    QList<DrivingLog *> out;
    Therapist *therapist = TherapistManager::currentTherapist;
    if (!therapist)
        return out;
    for (DrivingLog *trip : therapist->prop_drivingLog()) {
        const QDateTime at = trip->date();
        if (at.isValid() && at >= dateFrom && at <= dateTo)
            out.append(trip);
    }
    return out;
}

// sessions is built from the parameter and not from the member clients, so it does not depend on
// the order in which the members are initialised.
ExcelShortprotocolExporter::ExcelShortprotocolExporter(const QList<Client *> &clients_, const QDateTime &dateFrom,
                                                       const QDateTime &dateTo, const QUrl &directory)
    : ExcelExportBaseObj(activeTemplate(ExcelExportType::Shortprotocol), directory, QString(),
                         QStringLiteral("Kurzprotokoll.xlsx")),
      clients(clients_),
      sessions(sessionsOfPeriod(clients_, dateFrom, dateTo))
{
    // Without a worksheet there is nothing to replace keywords in, so the object is left unfilled.
    if (!workSheet)
        return;
    ReplaceDateKeywords();
    ReplaceTherapistKeywords();
    ReplaceShortprotocolKeywords(sessions);
    // Comes last so that the formulas are refreshed with the replaced values in place.
    RefreshFormulas();
}

// The file goes to the subfolder Langprotokolle of the client's folder and is named after the
// session, so two sessions of one client with the same name get the same path.
ExcelLongprotocolExporter::ExcelLongprotocolExporter(Client *client, Session *session, const QUrl &directory)
    : ExcelExportBaseObj(activeTemplate(ExcelExportType::Longprotocol), directory,
                         GeneralExportBaseObject::ClientFolderName(client) + QStringLiteral("/Langprotokolle"),
                         sessionFileName(session))
{
    if (!workSheet)
        return;
    ReplaceDateKeywords();
    ReplaceTherapistKeywords();
    ReplaceClientKeywords(client, false);
    ReplaceLongprotocolKeywords(session);
    RefreshFormulas();
}

// The client's folder name serves twice, as the subfolder and as the start of the file name.
ExcelProofExporter::ExcelProofExporter(Client *client, const QUrl &directory)
    : ExcelExportBaseObj(activeTemplate(ExcelExportType::Proof), directory,
                         GeneralExportBaseObject::ClientFolderName(client),
                         GeneralExportBaseObject::ClientFolderName(client) + QStringLiteral("_Bestaetigung.xlsx"))
{
    if (!workSheet)
        return;
    ReplaceDateKeywords();
    ReplaceTherapistKeywords();
    ReplaceClientKeywords(client, false);
    ReplaceProofKeywords(client);
    RefreshFormulas();
}

namespace {

// Called while the base class is being initialised, so it reads the current therapist itself and
// uses nothing of the exporter. Without a therapist or settings the answer is false.
bool showsVat()
{
    const Therapist *therapist = TherapistManager::currentTherapist;
    const Settings *settings = therapist ? therapist->settings() : nullptr;
    return settings && settings->showVatUi();
}

}

ExcelFinanceExporter::ExcelFinanceExporter(const QDateTime &dateFrom, const QDateTime &dateTo, const QUrl &directory)
    : ExcelExportBaseObj(activeTemplate(ExcelExportType::Finance, showsVat()), directory, QString(),
                         QStringLiteral("Finanzzusammenfassung.xlsx"))
{
    if (!workSheet)
        return;
    ReplaceDateKeywords();
    ReplaceTherapistKeywords();
    // Both calls add to billsInProgress. Their filters exclude each other, one taking paid
    // elements and the other unpaid ones, so no element passes both. Only the paid elements and
    // the trips are limited to the period.
    ReplaceFinanceKeywords(PaidAccElements(dateFrom, dateTo, &billsInProgress), OpenAccElements(&billsInProgress),
                           DrivingLogsOfPeriod(dateFrom, dateTo), dateFrom, dateTo);
    RefreshFormulas();
}

QString ExcelExportFinanceOverview::FileName(const QDateTime &dateFrom, const QDateTime &dateTo)
{
    // Local days without colons, so the file can be copied to any share.
    const auto day = [](const QDateTime &date) { return date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")); };
    // The days are local ones: a start of 2023-12-31 23:00 UTC reads 2024-01-01 in a zone one hour
    // ahead. January then gives Gewinnermittlung_2024-01-01_bis_2024-01-31.xlsx.
    return QStringLiteral("Gewinnermittlung_") + day(dateFrom) + QStringLiteral("_bis_") + day(dateTo)
        + QStringLiteral(".xlsx");
}

ExcelExportFinanceOverview::ExcelExportFinanceOverview(const QDateTime &dateFrom, const QDateTime &dateTo,
                                                       const QUrl &directory)
    : ExcelExportBaseObj(activeTemplate(ExcelExportType::FinanceOverview), directory, QString(),
                         FileName(dateFrom, dateTo))
{
    if (!workSheet)
        return;
    ReplaceDateKeywords();
    ReplaceTherapistKeywords();
    // Uses the same lists as ExcelFinanceExporter, so a change to their filters alters both
    // documents.
    ReplaceFinanceKeywords(PaidAccElements(dateFrom, dateTo, &billsInProgress), OpenAccElements(&billsInProgress),
                           DrivingLogsOfPeriod(dateFrom, dateTo), dateFrom, dateTo);
}
