#pragma once
// The Excel documents besides the invoice: the short-protocol table, the
// long protocol of a session, the confirmation of attendance, the finance
// summary and the profit overview. Each opens the active template of its
// kind and fills it in its constructor; ExcelExporter saves it.

#include "documents/ExcelExportBaseObj.h"

#include <QDateTime>

class Session;

class ExcelShortprotocolExporter : public ExcelExportBaseObj
{
public:
    // The sessions of the clients from `dateFrom` to `dateTo`, both ends
    // included, as "Kurzprotokoll.xlsx" in `directory`. Throws ExcelError.
    ExcelShortprotocolExporter(const QList<Client *> &clients, const QDateTime &dateFrom, const QDateTime &dateTo,
                               const QUrl &directory);

    QList<Client *> clients;
    QList<Session *> sessions;
};

class ExcelLongprotocolExporter : public ExcelExportBaseObj
{
public:
    // "<session name>.xlsx" in "<code name>/Langprotokolle". Throws ExcelError.
    ExcelLongprotocolExporter(Client *client, Session *session, const QUrl &directory);
};

class ExcelProofExporter : public ExcelExportBaseObj
{
public:
    // "<code name>_Bestaetigung.xlsx" in the client's folder. Throws ExcelError.
    ExcelProofExporter(Client *client, const QUrl &directory);
};

class ExcelFinanceExporter : public ExcelExportBaseObj
{
public:
    // "Finanzzusammenfassung.xlsx" from the plain or VAT template, as the
    // practitioner's settings show VAT. Throws ExcelError.
    ExcelFinanceExporter(const QDateTime &dateFrom, const QDateTime &dateTo, const QUrl &directory);
};

class ExcelExportFinanceOverview : public ExcelExportBaseObj
{
public:
    // "Gewinnermittlung_<from>_bis_<to>.xlsx" (local days) from the plain
    // profit-overview template. Throws ExcelError.
    ExcelExportFinanceOverview(const QDateTime &dateFrom, const QDateTime &dateTo, const QUrl &directory);

    static QString FileName(const QDateTime &dateFrom, const QDateTime &dateTo);
};

// The logged-in practitioner's records the finance documents list: earnings
// then spendings, paid within the period (both ends included); all unpaid
// ones; the trips of the period. A bill still being made is left out, its
// number added to `inProgress`.
QList<AccElement *> PaidAccElements(const QDateTime &dateFrom, const QDateTime &dateTo, QStringList *inProgress);
QList<AccElement *> OpenAccElements(QStringList *inProgress);
QList<DrivingLog *> DrivingLogsOfPeriod(const QDateTime &dateFrom, const QDateTime &dateTo);
