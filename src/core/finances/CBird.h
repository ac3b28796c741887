#pragma once
// The cbird register takes its receipts as JSON files from a watched folder
// in the home folder, "cbirdWatch/<register number>": one file per receipt,
// named by date and Unix time. The program only writes them; it can neither
// fetch nor cancel a cbird receipt.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class AccElement;
class HelloCashCreateInvoiceRequestData;
class RequestData;

struct CBirdInvoiePositionen
{
    QString bezeichnung;
    std::optional<qint64> menge;
    std::optional<qint64> einzelpreis;
    std::optional<qint64> ust;
};

struct CBirdInvoieObject
{
    QString zahlungsmittel;
    QList<CBirdInvoiePositionen> positionen;

    // Compact UTF-8 JSON; absent values are left out.
    QByteArray toJson() const;
};

class CBird
{
public:
    // None without a register number, or when the number is not one plain
    // folder name. Creates the folder on first use.
    static std::optional<QString> cbirdWatchPath();
    // Writes the transaction's receipt file; false when none was written.
    static bool CreateInvoice(AccElement *accElement);
    // Writes the file of a request already built for the transaction.
    static bool WriteInvoice(const RequestData &request, const AccElement *accElement);
    // None when a unit price has no whole-cent value that fits 64 bits.
    static std::optional<CBirdInvoieObject> CreateCBirdInvoice(const HelloCashCreateInvoiceRequestData &request,
                                                               const AccElement *accElement);
    // The price in whole cents, cut toward zero from its decimal value.
    static std::optional<qint64> Cents(double price);
    // Publishes the text under "yyyy-MM-dd-<unix seconds>.json" in the folder;
    // a taken name counts the seconds up until one is free, never replacing
    // a file cbird has not taken yet.
    static bool WriteReceiptFile(const QString &folder, const QByteArray &json, const QDateTime &now);
};
