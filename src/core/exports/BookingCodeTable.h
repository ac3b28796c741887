#pragma once
// The accounts of a booking line: the bank or cash account the money went
// through (`Konto`) and the revenue or expense account of the transaction's
// type (`Gegenkonto`). DATEV and BMD share the lookup and differ in their
// charts of accounts.

#include "accounting/AccountingEnums.h"

#include <QString>

#include <utility>

class AccElement;

class BookingCodeTable
{
public:
    virtual ~BookingCodeTable() = default;

    QString bankCode;
    QString cashCode;

    // (Konto, Gegenkonto); a cancellation's counter-entry is booked with the
    // accounts of the type it cancelled.
    std::pair<QString, QString> GetCodes(const AccElement &accElement);
    // `paymentDirection`: the amount is negative. An empty `type` has no
    // account.
    std::pair<QString, QString> GetCodes(const QString &type, bool isPaid, PaymentMethod paymentMethod,
                                         bool paymentDirection) const;
    std::pair<QString, QString> GetCodesStorno(const QString &type, bool isPaid, PaymentMethod paymentMethod,
                                               bool paymentDirection) const;

    // A built-in type's cell of the chart; any other text the code of the
    // therapist's custom type of that name.
    QString EarningCode(const QString &type) const;
    QString SpendingCode(const QString &type) const;

protected:
    BookingCodeTable(const QString &bank, const QString &cash) : bankCode(bank), cashCode(cash) {}
    // Called before a transaction's accounts are read.
    virtual void prepare() {}
    // The cell of built-in type `typeIndex` (table order); "" for none.
    virtual const char *cell(int typeIndex, bool spending) const = 0;
    virtual const char *logName() const = 0;

private:
    std::pair<QString, QString> codes(const QString &type, bool isPaid, PaymentMethod paymentMethod,
                                      bool earningTable, const char *function) const;
    QString lookup(const QString &type, bool spending) const;
};

// DATEV's charts: Germany, and every other country setting.
class DATEVCodeTable : public BookingCodeTable
{
public:
    DATEVCodeTable() : BookingCodeTable(QStringLiteral("1200"), QStringLiteral("1000")) {}
    bool IsDEDatev = false;

protected:
    void prepare() override;
    const char *cell(int typeIndex, bool spending) const override;
    const char *logName() const override { return "DATEVCodes"; }
};

// BMD's chart, the same for every country setting.
class BMDCodeTable : public BookingCodeTable
{
public:
    BMDCodeTable() : BookingCodeTable(QStringLiteral("2800"), QStringLiteral("9500")) {}

protected:
    const char *cell(int typeIndex, bool spending) const override;
    const char *logName() const override { return "BMDCodes"; }
};
