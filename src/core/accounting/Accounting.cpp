#include "accounting/Accounting.h"

#include "model/AccElement.h"
#include "accounting/AccountingClock.h"
#include "accounting/BillCodeDuplicateException.h"
#include "accounting/CashRegisterBridge.h"
#include "accounting/CreateBillCode.h"
#include "accounting/Money.h"
#include "model/BillCodeManager.h"
#include "model/CoreDataManager.h"
#include "model/Session.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/GeneralHelpers.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/UserNotification.h"
#include "store/Context.h"

#include <QCoreApplication>
#include <QHash>
#include <QScopeGuard>

#include <memory>

namespace {

const std::array<QString, AccountingTypes::count> &rawValues()
{
    static const std::array<QString, AccountingTypes::count> values = {
        QStringLiteral("Sonstiger betr. Aufwand"),
        QStringLiteral("Allg. Ausgabe"),
        QStringLiteral("Sessiontransaktion"),
        QStringLiteral("Storno"),
        QStringLiteral("Fortbildung"),
        QStringLiteral("Lehrtherapie"),
        QStringLiteral("Reisekosten"),
        QStringLiteral("Büroartikel"),
        QStringLiteral("Werbung"),
        QStringLiteral("Literatur"),
        QStringLiteral("Gebühren und Abgaben"),
        QStringLiteral("SVA"),
        QStringLiteral("Miete"),
        QStringLiteral("Versicherung"),
        QStringLiteral("Aufwand PKW"),
        QStringLiteral("Betriebskosten"),
        QStringLiteral("Strom"),
        QStringLiteral("Telefon/Internet"),
        QStringLiteral("Reinigung-Verbrauchsmat."),
        QStringLiteral("Personel"),
        QStringLiteral("Supervision"),
        QStringLiteral("Taggeld"),
        QStringLiteral("Nächtigungsgeld"),
        QStringLiteral("Kilometergeld"),
        QStringLiteral("Deko"),
    };
    return values;
}

bool isType(const AccElement *e, AccountingType type)
{
    return e->accountingType() == type;
}

// The counter-entry's number failed after the user confirmed (and perhaps
// after the cash register already cancelled the receipt): say so.
void reportMissingReferenceNumber(const QString &reason)
{
    LOG_ERROR_IN("Storno(accElement:)", QStringLiteral("Referenznummer der Stornotransaktion fehlt: ") + reason);
    UserNotification::NewNotify(Accounting::referenceNumberFailedHeader, Accounting::referenceNumberFailedText,
                                UserNotification::categories::warn);
}

void refuseCancellation(const AccElement *accElement)
{
    UserNotification::NewNotify(QStringLiteral("Element kann nicht Storniert werden"),
                                accElement->GetCannotBeCanceledMessage(), UserNotification::categories::warn);
}

// Transactions with a Storno under way, with the number of marks each holds:
// while the cash register cancels the receipt, and around the number window,
// which runs its own event loop in which the register's answer or a second
// command can ask for another Storno of the same transaction.
QHash<const AccElement *, int> &pendingStornos()
{
    static QHash<const AccElement *, int> pending;
    return pending;
}

class PendingStorno
{
public:
    explicit PendingStorno(const AccElement *accElement) : m_accElement(accElement) { ++pendingStornos()[accElement]; }
    ~PendingStorno()
    {
        const auto it = pendingStornos().find(m_accElement);
        if (--it.value() == 0)
            pendingStornos().erase(it);
    }
    PendingStorno(const PendingStorno &) = delete;
    PendingStorno &operator=(const PendingStorno &) = delete;

private:
    const AccElement *m_accElement;
};

// A mark that goes when its Storno is done with, or with its last holder.
using PendingHold = std::shared_ptr<std::optional<PendingStorno>>;

// Handles the cash register's answer on the main thread, where the records
// live: books the Storno it agreed to, when the transaction still exists by
// then; the mark, when given, goes once the answer is handled.
void stornoAfterRegister(ResponseType response, AccElement *accElement, PendingHold pending)
{
    const qint64 key = accElement->primaryKey();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [response, key, pending = std::move(pending)] {
            const auto unmark = qScopeGuard([&] {
                if (pending)
                    pending->reset();
            });
            if (response != ResponseType::Worked) {
                CashRegisterBridge::ShowResponseError(response);
                return;
            }
            auto *e = static_cast<AccElement *>(
                CoreDataManager::shared().contextUserData()->objectWithID(AccElement::entityName(), key));
            if (!e || e->isDeleted()) {
                LOG_ERROR_IN("StornoAfterBrunnelhavenCancel(response:accElement:)",
                             QStringLiteral("Die stornierte Transaktion existiert nicht mehr"));
                return;
            }
            Accounting::Storno(e);
        },
        Qt::QueuedConnection);
}

// A number issued for a counter-entry that is not booked goes back, so the
// circle keeps no gap.
void freeReferenceNumber(const QString &code)
{
    const Therapist *therapist = TherapistManager::currentTherapist;
    BillCodeManager *manager = therapist ? therapist->billCodePrinter() : nullptr;
    if (!manager)
        return;
    if (BillCodeKey *key = manager->FindFormat(code))
        manager->RemoveBillCode(code, key);
}

}

const std::array<AccountingType, AccountingTypes::count> &AccountingTypes::allCases()
{
    static const std::array<AccountingType, count> cases = [] {
        std::array<AccountingType, count> a{};
        for (int i = 0; i < count; ++i)
            a[size_t(i)] = AccountingType(i);
        return a;
    }();
    return cases;
}

QString AccountingTypes::rawValue(AccountingType type)
{
    const int i = int(type);
    return i >= 0 && i < count ? rawValues()[size_t(i)] : QString();
}

std::optional<AccountingType> AccountingTypes::fromRawValue(const QString &raw)
{
    if (raw.isNull())
        return std::nullopt;
    for (int i = 0; i < count; ++i) {
        if (rawValues()[size_t(i)] == raw)
            return AccountingType(i);
    }
    return std::nullopt;
}

std::optional<AccountingType> AccountingTypes::fromPosition(qint64 position)
{
    if (position < 0 || position >= count)
        return std::nullopt;
    return AccountingType(int(position));
}

std::optional<Accounting::AccElementState> Accounting::accElementStateFromRaw(qint64 raw)
{
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return AccElementState(int(raw));
}

void Accounting::RequestStorno(AccElement *accElement)
{
    if (!accElement)
        return;
    if (!accElement->canBeCancelled()) {
        refuseCancellation(accElement);
        return;
    }
    // One cancellation at the register per receipt: a second would be sent
    // while the first waits for the register's answer or for its number.
    if (StornoPending(accElement)) {
        UserNotification::NewNotify(QStringLiteral("Element kann nicht Storniert werden"),
                                    QStringLiteral("Diese Transaktion wird bereits storniert. Bitte warten Sie, bis "
                                                   "die Stornierung abgeschlossen ist."),
                                    UserNotification::categories::warn);
        return;
    }
    QString question = QStringLiteral("Wollen Sie die Transaktion wirklich stornieren?");
    if (isType(accElement, AccountingType::SessionBill))
        question += QStringLiteral("\n\nSämtliche Finanzdaten der Sessions dieser Transaktion werden zurückgesetzt.");
    if (!MessageBox::Question(question, QStringLiteral("Stornieren fortfahren?")))
        return;

    const Therapist *therapist = TherapistManager::currentTherapist;
    if (accElement->cashPaid() && therapist && therapist->brunnelhavenAuthentication()) {
        if (CashRegisterBridge::cancelReceipt) {
            // The completion holds the mark: it goes when the answer has been
            // handled, or when the register side drops the completion
            // unanswered after telling the user itself.
            auto pending = std::make_shared<std::optional<PendingStorno>>(std::in_place, accElement);
            CashRegisterBridge::cancelReceipt(accElement, [accElement, pending](ResponseType response) {
                stornoAfterRegister(response, accElement, pending);
            });
        }
        return;
    }
    Storno(accElement);
}

void Accounting::StornoAfterBrunnelhavenCancel(ResponseType response, AccElement *accElement)
{
    stornoAfterRegister(response, accElement, nullptr);
}

void Accounting::Storno(AccElement *accElement, bool tellSessionsFreed)
{
    if (!accElement)
        return;
    if (!accElement->canBeCancelled()) {
        refuseCancellation(accElement);
        return;
    }
    std::optional<QString> code;
    {
        const PendingStorno pending(accElement);
        try {
            code = CreateBillCode(Money::isNegative(accElement->cbt()), std::nullopt);
        } catch (const BillCodeDuplicateException &e) {
            reportMissingReferenceNumber(e.reason());
            return;
        }
    }
    if (!code) {
        reportMissingReferenceNumber(QStringLiteral("keine Nummer erhalten"));
        return;
    }
    // Cancelled while the number was chosen: one transaction, one counter-entry.
    if (!accElement->canBeCancelled()) {
        freeReferenceNumber(*code);
        refuseCancellation(accElement);
        return;
    }

    auto *counter = CoreDataManager::shared().contextUserData()->insert<AccElement>();
    counter->setSourceCostsPerHour(0);
    counter->setVersion(AccElement::currentVersion);
    counter->setId(GetUniqueCode());

    counter->setReceiverId(accElement->sourceId());
    counter->setBilledClient(accElement->billedClient());
    counter->setReceiverAdress1(accElement->sourceAdress1());
    counter->setReceiverAdress2(accElement->sourceAdress2());
    counter->setReceiverName(accElement->sourceName());
    counter->setSourceName(accElement->receiverName());
    counter->setSourceAdress1(accElement->receiverAdress1());
    counter->setSourceAdress2(accElement->receiverAdress2());

    const QDateTime now = AccountingClock::now();
    counter->setCbt(-accElement->cbt());
    counter->setBillCode(*code);
    counter->setProp_dateTime(now);
    counter->setNote(QStringLiteral("Stornorechnung für Ref. Nr.: ") + accElement->billCode());
    counter->setPaid(true);
    counter->setPpaidAtDate(now);
    counter->setType(AccountingTypes::rawValue(AccountingType::Storno));
    counter->setOldType(accElement->type());
    counter->setPaymentMethod(accElement->paymentMethod());
    counter->setSessionCodes(accElement->sessionCodeList());
    counter->setDateTimeCreated(now);
    // The counter-entry mirrors every amount it cancels, VAT and driving
    // costs included: its invoice asks for what it books, and the two net
    // out in the books, the finance lists and the booking files. The
    // distance stays positive, as the invoice's durations do.
    const auto negated = [](std::optional<double> v) { return v ? std::optional<double>(-*v) : std::nullopt; };
    counter->setVatEnabledTransaction(accElement->vatEnabledTransaction());
    counter->setTaxPercent_(accElement->taxPercent_());
    counter->setNet_(negated(accElement->net_()));
    counter->setTax_(negated(accElement->tax_()));
    counter->setDriveDist(accElement->driveDist());
    counter->setDriveCost(negated(accElement->driveCost()));

    // The counter-entry, the cancelled mark, the end of a cancellation at the
    // register and the freed sessions go to the store in one commit: a
    // program ended between two saves would leave a Storno beside a bill
    // still open, its sessions still billed.
    if (Therapist *therapist = TherapistManager::currentTherapist)
        therapist->fileAccElement(counter);
    accElement->MarkCancelled(counter);
    accElement->setPendingBillSteps(accElement->pendingBillSteps() & ~AccElement::RegisterCancellation);
    const bool sessionBill = isType(accElement, AccountingType::SessionBill);
    if (sessionBill)
        ResetSessionFinances(accElement);
    CoreDataManager &data = CoreDataManager::shared();
    data.SaveData();
    // A failed save has told its cause and is tried again whole; the Storno
    // is not done before the store holds it.
    if (sessionBill && tellSessionsFreed && !data.contextUserData()->hasChanges()) {
        UserNotification::NewNotify(
            QStringLiteral("Fertig"),
            QStringLiteral("Die Finanzdaten der Sessions dieser Transaktion wurden zurückgesetzt, und sind jetzt "
                           "wieder für neue Transaktionen 'verfügbar'."),
            UserNotification::categories::info);
    }
}

bool Accounting::StornoPending(const AccElement *accElement)
{
    return pendingStornos().contains(accElement);
}

QList<AccElement *> Accounting::TutorialTransactions()
{
    QList<AccElement *> out;
    Therapist *therapist = TherapistManager::currentTherapist;
    if (!therapist)
        return out;
    // Found by their reference numbers' index: every login asks, and the
    // transactions of the practice are not read for it.
    store::Context *context = therapist->context();
    const auto found = context->fetchPrefix<AccElement>(AccElement::Keys::billCode.name(), AccElement::tutorialBillCode);
    if (!found) {
        LOG_ERROR(found.error().description);
        return out;
    }
    QList<AccElement *> candidates = *found;
    candidates.removeIf([](const AccElement *e) {
        return !e->isTutorialElement() || e->accountingType() == AccountingType::Storno || e->isCancelled();
    });
    if (candidates.isEmpty())
        return out;
    // Earnings first, then spendings, as the therapist's lists hold them.
    const QList<qint64> spendings = context->relationKeys(therapist, Therapist::Keys::accElementsSpendings.name());
    for (AccElement *e : std::as_const(candidates))
        if (e->aTherapist() == therapist)
            out.append(e);
    for (AccElement *e : std::as_const(candidates))
        if (e->aTherapist() != therapist && spendings.contains(e->primaryKey()))
            out.append(e);
    return out;
}

void Accounting::RemoveTutorialTransactions()
{
    for (AccElement *element : TutorialTransactions())
        element->removeAccountElement();
}

bool Accounting::ResetSessionFinances(AccElement *accElement)
{
    for (Session *session : accElement->prop_billedSessions())
        resetSessionBilling(session);
    accElement->setProp_billedSessions({});
    return true;
}

QList<Session *> Accounting::SessionsOfTransaction(const QList<Session *> &sessions, const AccElement *accElement)
{
    const auto codes = accElement->sessionCodes();
    QList<Session *> out;
    if (!codes)
        return out;
    for (Session *s : sessions) {
        if (codes->contains(s->id()))
            out.append(s);
    }
    return out;
}

const AccElement *Accounting::CancelledTransaction(const AccElement *counterEntry)
{
    const Therapist *t = TherapistManager::currentTherapist;
    if (!t || !counterEntry || counterEntry->accountingType() != AccountingType::Storno || counterEntry->id().isEmpty())
        return nullptr;
    for (const QList<AccElement *> &list : {t->accElements(), t->accElementsSpendings()})
        for (const AccElement *other : list)
            if (other->cancelAccElementId() == counterEntry->id())
                return other;
    return nullptr;
}

void resetSessionBilling(Session *session)
{
    session->setBillCode(QStringLiteral(""));
    session->setPaid(false);
    session->setBillWritten(false);
}
