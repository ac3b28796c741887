#pragma once
// The built-in transaction categories, the payment states and the operations
// around a transaction as a whole: cancellation by counter-entry and the
// reset of a bill's sessions.

#include <brunnelhaven/ResponseType.h>

#include <QList>
#include <QString>

#include <array>
#include <optional>

class AccElement;
class Session;

// The stored texts are data (transactions' `type` and `oldType`, the booking
// exports' account tables): used exactly as they are, "Personel" included.
enum class AccountingType : int {
    Other = 0,
    Spending,
    SessionBill,
    Storno,
    Course,
    TeachTherapy,
    Transportation,
    OfficeSupply,
    Marketing,
    Literature,
    Fees,
    SVA,
    Rent,
    Insurance,
    Car,
    RunCost,
    Electricity,
    TelInt,
    CleanUsage,
    Personal,
    Supervision,
    dailyAllowance,
    overnightAllowance,
    mileageAllowance,
    decoration,
};

namespace AccountingTypes {
constexpr int count = 25;
const std::array<AccountingType, count> &allCases();
QString rawValue(AccountingType type);
// Exact, case-sensitive match; anything else is none.
std::optional<AccountingType> fromRawValue(const QString &raw);
// The case at a stored position; none outside 0..24.
std::optional<AccountingType> fromPosition(qint64 position);
}

class Accounting
{
public:
    enum class AccElementState : int { Paid = 0, Open = 1, Overdue = 2 };
    static std::optional<AccElementState> accElementStateFromRaw(qint64 raw);

    static inline const QList<double> AllTaxRates = {20.0, 18.0, 7.0};

    // Asks, lets the cash register cancel a cash receipt first, then books;
    // refuses, unasked, while a Storno of the transaction is under way.
    static void RequestStorno(AccElement *accElement);
    // Books the counter-entry; nothing when no reference number comes, and
    // nothing for a transaction cancelled meanwhile (by another Storno that
    // finished while this one waited for its number), whose number is freed.
    // `tellSessionsFreed` false: the caller tells it in a notice of its own.
    static void Storno(AccElement *accElement, bool tellSessionsFreed = true);
    // Whether a Storno of the transaction is under way: from "Ja" until the
    // cash register's answer is handled, and while it waits for its number.
    static bool StornoPending(const AccElement *accElement);
    // Completion of the cash register's cancellation; any thread.
    static void StornoAfterBrunnelhavenCancel(ResponseType response, AccElement *accElement);
    static bool ResetSessionFinances(AccElement *accElement);
    // The current therapist's tutorial transactions, except cancellations
    // and cancelled ones: earnings, then spendings.
    static QList<AccElement *> TutorialTransactions();
    // Deletes them: at the tutorial's end, and at login for those a tutorial
    // that never reached its end left behind.
    static void RemoveTutorialTransactions();
    static QList<Session *> SessionsOfTransaction(const QList<Session *> &sessions, const AccElement *accElement);
    // The current therapist's transaction that a counter-entry cancelled;
    // none for any other transaction.
    static const AccElement *CancelledTransaction(const AccElement *counterEntry);

    static inline const QString referenceNumberFailedHeader = QStringLiteral("Fehler");
    static inline const QString referenceNumberFailedText =
        QStringLiteral("Beim Erstellen der Referenznummer ist ein Fehler aufgetreten");
};

// A session's billing state back to unbilled: no reference number, not paid,
// no bill written. Works on the plain session fields.
void resetSessionBilling(Session *session);
