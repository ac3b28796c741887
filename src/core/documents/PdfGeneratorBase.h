#pragma once
// A finished HTML document with the name, orientation and subfolder it is
// saved under, printed to PDF by QTextDocument on A4 (595.22 × 841.85 pt,
// the sides swapped for landscape) with margins of 10 pt. The document
// kinds only carry the records they were made from.

#include "accounting/InvoiceData.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

class AccElement;
class Client;
class QIODevice;
class Session;

class PdfGeneratorBase
{
public:
    virtual ~PdfGeneratorBase();
    PdfGeneratorBase(const PdfGeneratorBase &) = delete;
    PdfGeneratorBase &operator=(const PdfGeneratorBase &) = delete;

    QString htmlTemplate;
    QString fileName;
    bool horizontal = false;
    QString subdir;

    // Prints to the file on the next turn of the main event loop; `finished`
    // runs there afterwards.
    void CreatePdf(const QUrl &url, std::function<void()> finished = {}) const;
    // Makes `baseDir`/`subdir` when a subfolder is set; a failure is logged.
    void CreateSubdir(const QUrl &baseDir) const;
    // The PDF in memory, for previews; empty when printing failed.
    QByteArray PdfData() const;

    // Prints now. The file is written under a temporary name and renamed,
    // so a failure leaves no half-written file; false after a failure,
    // which is logged and told to the user.
    static bool PrintToFile(const QString &html, const QString &path, bool horizontal);
    static void Print(const QString &html, QIODevice *device, bool horizontal);
    // PrintToFile on the main thread's next turn, then `finished`.
    static void PrintLater(const QString &html, const QUrl &url, bool horizontal, std::function<void()> finished);

protected:
    PdfGeneratorBase(QString htmlTemplate, QString fileName, bool horizontal, QString subdir);
};

class PdfBillGenerator : public PdfGeneratorBase
{
public:
    PdfBillGenerator(const InvoiceData &bill, QString html, QString fileName, bool horizontal = false,
                     QString subdir = {});
    InvoiceData bill;
};

class PdfBillFromAccelementGenerator : public PdfGeneratorBase
{
public:
    PdfBillFromAccelementGenerator(AccElement *accElement, bool blackify, QString html, QString fileName,
                                   bool horizontal = false, QString subdir = {});
    AccElement *accElement;
    bool blackify;
};

class PdfProofGenerator : public PdfGeneratorBase
{
public:
    PdfProofGenerator(Client *client, QString html, QString fileName, bool horizontal = false, QString subdir = {});
    Client *client;
};

class PdfShortprotocolGenerator : public PdfGeneratorBase
{
public:
    PdfShortprotocolGenerator(QList<Client *> clients, QString html, QString fileName, bool horizontal = false,
                              QString subdir = {});
    QList<Client *> clients;
};

class PdfLongprotocolGenerator : public PdfGeneratorBase
{
public:
    PdfLongprotocolGenerator(Session *session, QString html, QString fileName, bool horizontal = false,
                             QString subdir = {});
    Session *session;
};

class PdfFinanceGenerator : public PdfGeneratorBase
{
public:
    PdfFinanceGenerator(QDateTime dateFrom, QDateTime dateTo, QString html, QString fileName, bool horizontal = false,
                        QString subdir = {});
    QDateTime dateFrom;
    QDateTime dateTo;
};

class ExportReceipt : public PdfGeneratorBase
{
public:
    ExportReceipt(QString html, QString fileName, bool horizontal = false, QString subdir = {});
};
