#pragma once
// What the shell's helpers need of the logged-in therapist. The record itself
// belongs to the data model; the app plugs an adapter over
// TherapistManager::currentTherapist in here.

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class TherapistAccess
{
public:
    virtual ~TherapistAccess() = default;

    // The record codes handed out so far (`Therapist.codes`), as a set.
    virtual bool hasIssuedCode(const QString &code) const = 0;
    virtual void addIssuedCode(const QString &code) = 0;

    // `Therapist.currentCustomerNumber`.
    virtual std::optional<qint64> currentCustomerNumber() const = 0;
    virtual void setCurrentCustomerNumber(qint64 number) = 0;

    // `Settings.firstLogin`.
    virtual bool firstLogin() const = 0;

    // The next reference number of the active format (`BillCodeManager`).
    // Throws what the manager throws; none without a manager.
    virtual std::optional<QString> nextBillCode(const QDateTime &date, bool isSpending) = 0;
    // Whether a reference number, or one that differs from it only in blanks
    // at its ends or in case, was ever given: issued by the manager (by count
    // or picked by hand, any format) or carried by a transaction of either
    // direction.
    virtual bool isBillCodeGiven(const QString &code) const = 0;
    // Records a number picked by hand, so that no later number repeats it.
    // Throws BillCodeDuplicateException when it was given already.
    virtual void recordPickedBillCode(const QString &code, const QDateTime &date, bool isSpending) = 0;

    // Present while somebody is logged in; nullptr otherwise.
    static TherapistAccess *current();
    // Takes no ownership.
    static void setCurrent(TherapistAccess *access);
};

// A therapist held in memory; the tests' stand-in for the record.
class InMemoryTherapist : public TherapistAccess
{
public:
    bool hasIssuedCode(const QString &code) const override { return m_codes.contains(code); }
    void addIssuedCode(const QString &code) override { m_codes.insert(code); }
    std::optional<qint64> currentCustomerNumber() const override { return m_customerNumber; }
    void setCurrentCustomerNumber(qint64 number) override { m_customerNumber = number; }
    bool firstLogin() const override { return m_firstLogin; }
    std::optional<QString> nextBillCode(const QDateTime &date, bool isSpending) override
    {
        m_billCodeRequests.append({date, isSpending});
        return m_nextBillCode;
    }
    bool isBillCodeGiven(const QString &code) const override { return m_pickedBillCodes.contains(code); }
    void recordPickedBillCode(const QString &code, const QDateTime &, bool) override { m_pickedBillCodes.insert(code); }

    QSet<QString> m_codes;
    std::optional<qint64> m_customerNumber;
    bool m_firstLogin = false;
    std::optional<QString> m_nextBillCode;
    QSet<QString> m_pickedBillCodes;
    struct BillCodeRequest
    {
        QDateTime date;
        bool isSpending;
    };
    QList<BillCodeRequest> m_billCodeRequests;
};
