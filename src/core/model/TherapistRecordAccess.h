#pragma once
// The shell's helpers (record codes, customer numbers, reference numbers)
// reach the logged-in therapist's record through this adapter.

#include "shell/TherapistAccess.h"

class TherapistRecordAccess : public TherapistAccess
{
public:
    bool hasIssuedCode(const QString &code) const override;
    void addIssuedCode(const QString &code) override;
    std::optional<qint64> currentCustomerNumber() const override;
    void setCurrentCustomerNumber(qint64 number) override;
    bool firstLogin() const override;
    std::optional<QString> nextBillCode(const QDateTime &date, bool isSpending) override;
    bool isBillCodeGiven(const QString &code) const override;
    void recordPickedBillCode(const QString &code, const QDateTime &date, bool isSpending) override;

    // Makes the adapter the shell's current therapist access.
    static void install();
};
