/*
 * Turns a client's selected sessions into bills, from number and record to register receipt and
 * invoice files. CreateBill starts a run; CreateReceipts passes its bills on, some through a
 * register's later answer, to FinishBill, which undoes, holds or completes them. Bills under way
 * stand in one table shared by the whole process, where mails and receipt notices wait for them.
 * TellFinishedBills reports once the run's last bill is through. Marks stored with the bills let
 * TellUnfinishedBills report at a later start what was cut off.
 */
#include "finances/BillCreation.h"

#include "model/AccElement.h"
#include "accounting/Accounting.h"
#include "accounting/AccountingClock.h"
#include "accounting/BillCodeDuplicateException.h"
#include "model/BillCodeManager.h"
#include "accounting/CreateBillCode.h"
#include "model/ExternalInvoice.h"
#include "accounting/Money.h"
#include "account/SVServer.h"
#include "diskimage/DiskImage.h"
#include "diskimage/DmgStorageManager.h"
#include "documents/ExcelExportType.h"
#include "documents/ExcelExporter.h"
#include "documents/ExcelInvoiceExporter.h"
#include "documents/TemplateManager.h"
#include "finances/BrunnelhavenManager.h"
#include "finances/CBird.h"
#include "finances/HelloCash.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/Person.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/AppState.h"
#include "shell/DesktopOpener.h"
#include "shell/Extensions.h"
#include "shell/GeneralHelpers.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/UserNotification.h"
#include "shell/WriteRefusal.h"
#include "store/Context.h"

#include <brunnelhaven/Config.h>
#include <brunnelhaven/RequestData.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace {

// The fallback of FinishBill for a bill that failed without a refusal recorded for it.
void postUnknownError()
{
    UserNotification::NewNotify(QStringLiteral("Fehler"), QStringLiteral("Es ist ein unbekannter Fehler aufgetreten"),
                                UserNotification::categories::warn);
}

// Asked wherever time may have passed since the pointer was taken, such as after a register's
// answer or behind a notice's button, because the user can delete the transaction in between.
bool isGone(const AccElement *e)
{
    return !e || e->isDeleted();
}

bool createdEarlier(const AccElement *a, const AccElement *b)
{
    return a->dateTimeCreated() < b->dateTimeCreated();
}

// What waits for a bill's invoice files: mails asked for, and the notice of
// a receipt that came first.
struct Waiting
{
    // Each action is run with whether the bill now has an invoice that can be mailed.
    QList<std::function<void(bool)>> actions;
    // One slot, not a list: a second notice for the same bill replaces the first.
    std::function<void(bool)> receiptNotice;
};

// Bills between their creation and their completion.
QHash<const AccElement *, Waiting> &billsInProgress()
{
    // Static and not a member, so that the static questions such as InProgress() and
    // WhenInvoiceDone() work without a BillCreation at hand. The members m_inProgress and m_held
    // record which entries an object has to remove again.
    static QHash<const AccElement *, Waiting> bills;
    return bills;
}

void beginBill(const AccElement *e)
{
    // Inserting replaces an entry already there together with what waits in it. A bill that is
    // begun a second time, as holdUntilStored() does, must therefore have been ended first and its
    // waiting actions taken out.
    billsInProgress().insert(e, {});
    Q_EMIT BillProgress::instance().changed();
}

// What waited for the bill.
Waiting endBill(const AccElement *e)
{
    // A bill without an entry gives an empty Waiting and no signal, so ending a bill twice does no
    // harm.
    const auto found = billsInProgress().find(e);
    if (found == billsInProgress().end())
        return {};
    // Copied before the erase, which destroys the entry. The caller decides what becomes of the
    // actions: FinishBill runs them for a bill that stays, while the paths that undo a bill let
    // them go.
    const Waiting waiting = *found;
    billsInProgress().erase(found);
    Q_EMIT BillProgress::instance().changed();
    return waiting;
}

// The invoice a mail of the bill sends: there only once it is written and
// attached (never for a bill made as a transaction only).
bool mailableInvoice(AccElement *e)
{
    // Only the invoice that is not anonymous counts, so a bill with nothing but its anonymous file
    // is not mailable. A null transaction gives false.
    const ExternalInvoice *invoice = e ? e->GetExternalInvoice(AccElementAnonymity::notAnonym) : nullptr;
    return invoice && !invoice->filePath().isEmpty();
}

bool invoicesAttached(AccElement *e)
{
    // Stricter than mailableInvoice(): both versions must have a record with a file path.
    // WriteInvoiceDocuments takes this as its proof of success, and TellUnfinishedBills as the
    // sign that nothing is missing. The transaction must not be null.
    for (const AccElementAnonymity anonymity : {AccElementAnonymity::notAnonym, AccElementAnonymity::anonym}) {
        const ExternalInvoice *invoice = e->GetExternalInvoice(anonymity);
        if (!invoice || invoice->filePath().isEmpty())
            return false;
    }
    return true;
}

// "Der Beleg wurde erstellt. " where a bill's notice tells its receipt too.
QString receiptsMade(const QStringList &withReceipt, int bills)
{
    // The text ends with a space because it is put in front of another sentence, and it is empty
    // without a receipt. The number is named only if the notice speaks of more than one bill: one
    // receipt among three bills gives "Der Beleg zu" with its number, one receipt for a single
    // bill just "Der Beleg".
    if (withReceipt.isEmpty())
        return QString();
    if (withReceipt.size() == 1)
        return bills == 1 ? QStringLiteral("Der Beleg wurde erstellt. ")
                          : QStringLiteral("Der Beleg zu %1 wurde erstellt. ").arg(withReceipt.first());
    return QStringLiteral("Die Belege zu %1 wurden erstellt. ").arg(germanEnumeration(withReceipt));
}

// Removes the bill's invoice files that a killed run left in the image
// under their plain names and that no record names, so that "Rechnung öffnen"
// writes them afresh under those names. They are not attached: a number
// freed by "Letzte Rechnung zurücksetzen" is given again, so such a file may
// be an undone bill's.
void removeLeftInvoices(const QString &folder, const QString &billCode)
{
    QStringList left;
    for (const AccElementAnonymity anonymity : {AccElementAnonymity::notAnonym, AccElementAnonymity::anonym}) {
        // Only the number and the target are filled in, which gives the plain name a file of this
        // bill would have. Both versions are looked for, and without a hit the costly fetch below
        // is spared.
        InvoiceData plain;
        plain.billCode = billCode;
        plain.target = anonymity;
        const QString file = folder + QLatin1Char('/') + ExcelInvoiceExporter::FileName(plain);
        if (QFileInfo::exists(file))
            left << file;
    }
    if (left.isEmpty())
        return;
    // Rarely reached: the attached files of every transaction are read.
    const auto records = CoreDataManager::shared().contextUserData()->fetch<ExternalInvoice>();
    // Without the records nobody can tell a left file from an attached one, so nothing is removed
    // when the fetch fails.
    if (!records) {
        LOG_ERROR_E_IN("TellUnfinishedBills()", records.error().description);
        return;
    }
    // What a record names is struck from the list, whichever bill the record belongs to. The
    // comparison is by path text, so `folder` has to be written the way the records' paths are.
    for (const ExternalInvoice *record : *records)
        left.removeAll(record->filePath().toLocalFile());
    for (const QString &file : std::as_const(left)) {
        // A file that cannot be removed is logged and the next one is still tried.
        QFile f(file);
        if (!f.remove())
            LOG_ERROR_E_IN("TellUnfinishedBills()", f.errorString());
    }
}

// The notice of the bills a killed run left unfinished.
QString unfinishedBillsText(const QStringList &bills, const QStringList &withoutInvoice,
                            const QStringList &withoutReceipt)
{
    // `bills` names each unfinished bill once, while the two other lists say what it lacks; a bill
    // can stand in both. The paragraph on receipts comes before the one on invoice files, and an
    // empty list leaves its paragraph out.
    const bool one = bills.size() == 1;
    QString text = one ? QStringLiteral("Sorvalin wurde beim letzten Mal beendet, bevor die Rechnung %1 fertig erstellt "
                                        "war. Sie steht mit ihrer Nummer unter „Finanzen“.")
                       : QStringLiteral("Sorvalin wurde beim letzten Mal beendet, bevor die Rechnungen %1 fertig "
                                        "erstellt waren. Sie stehen mit ihren Nummern unter „Finanzen“.");
    text = text.arg(germanEnumeration(bills));
    if (!withoutReceipt.isEmpty()) {
        // Singular and plural are chosen per paragraph, not once for the text: of three unfinished
        // bills, a single one may lack its receipt. The singular text holds %1 twice, and one
        // arg() call fills both places.
        const bool oneReceipt = withoutReceipt.size() == 1;
        text += QStringLiteral("\n\n")
            + (oneReceipt
                   ? QStringLiteral("Für die Barzahlung von %1 ist kein Beleg der Registrierkasse verzeichnet, daher "
                                    "steht die Rechnung jetzt als offen. Die Antwort der Registrierkasse kann verloren "
                                    "gegangen sein: Prüfen Sie dort, ob sie einen Beleg zu %1 ausgestellt hat. Wenn ja, "
                                    "markieren Sie die Rechnung mit einem Rechtsklick und „Als bezahlt markieren…“ als "
                                    "bar bezahlt; wenn nein, erstellen Sie ihren Beleg mit einem Rechtsklick und „Beleg "
                                    "erstellen…“.")
                   : QStringLiteral("Für die Barzahlungen von %1 ist kein Beleg der Registrierkasse verzeichnet, daher "
                                    "stehen diese Rechnungen jetzt als offen. Die Antwort der Registrierkasse kann "
                                    "verloren gegangen sein: Prüfen Sie dort, zu welchen von ihnen sie einen Beleg "
                                    "ausgestellt hat. Diese markieren Sie mit einem Rechtsklick und „Als bezahlt "
                                    "markieren…“ als bar bezahlt; für die anderen erstellen Sie den Beleg mit einem "
                                    "Rechtsklick und „Beleg erstellen…“."))
                  .arg(germanEnumeration(withoutReceipt));
    }
    if (!withoutInvoice.isEmpty()) {
        text += QStringLiteral("\n\n")
            + (withoutInvoice.size() == 1
                   ? QStringLiteral("Die Rechnungsdateien von %1 fehlen: Erstellen Sie sie unter „Finanzen“ mit einem "
                                    "Rechtsklick auf die Rechnung und „Rechnung öffnen“.")
                   : QStringLiteral("Die Rechnungsdateien von %1 fehlen: Erstellen Sie sie unter „Finanzen“ mit einem "
                                    "Rechtsklick auf eine Rechnung und „Rechnung öffnen“."))
                  .arg(germanEnumeration(withoutInvoice));
    }
    return text;
}

// The notice of bills undone before their receipts because the store could
// not take them.
QString unstoredBillsText(const QStringList &codes, const StoreFailureTexts::SaveCause &cause)
{
    // The reason is appended after arg() has run, so a percent sign in it cannot be taken for a
    // placeholder.
    const bool one = codes.size() == 1;
    QString text = (one ? QStringLiteral("Die Rechnung %1 wurde nicht erstellt, weil Sorvalin die Daten nicht speichern "
                                         "konnte: ")
                        : QStringLiteral("Die Rechnungen %1 wurden nicht erstellt, weil Sorvalin die Daten nicht "
                                         "speichern konnte: "))
                       .arg(germanEnumeration(codes))
        + cause.why
        + (one ? QStringLiteral(" Die Registrierkasse hat daher keinen Beleg ausgestellt, und die Sessions sind wieder "
                                "unverrechnet.")
               : QStringLiteral(" Die Registrierkasse hat daher keine Belege ausgestellt, und die Sessions sind wieder "
                                "unverrechnet."))
        + QStringLiteral("\n\n") + StoreFailureTexts::otherChangesKept(cause);
    // The advice to create the bills again is left out when saving will not be tried again, since
    // a new bill would fail in the same way.
    if (!cause.triedAgain)
        return text;
    return text
        + (one ? QStringLiteral(" Danach erstellen Sie die Rechnung erneut.")
               : QStringLiteral(" Danach erstellen Sie die Rechnungen erneut."));
}

}

BillProgress &BillProgress::instance()
{
    static BillProgress progress;
    return progress;
}

BillCreation::BillCreation(QObject *parent) : QObject(parent) {}

BillCreation::~BillCreation()
{
    // The shared table outlives this object. Entries left in it would make InProgress() report
    // these bills as under way until the program ends, and actions added to them would never run.
    // What waits in them is dropped here without being run.
    for (const AccElement *e : std::as_const(m_inProgress))
        endBill(e);
    forgetHeldBills();
}

void BillCreation::holdUntilStored(AccElement *accElement)
{
    // The bill gets a fresh entry, so it counts as in progress again and its commands stay held
    // although FinishBill has just ended it.
    beginBill(accElement);
    m_held.insert(accElement);
    // After the save has ended: what it tells must not run inside it.
    connect(CoreDataManager::shared().contextUserData(), &store::Context::didSave, this, &BillCreation::HeldBillsStored,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    // Not forced into the queue like the connection above, so that within one thread the held
    // records are forgotten before the swap goes on. Both connections are unique because this
    // method runs once per held bill; otherwise a second held bill would double the calls.
    connect(&CoreDataManager::shared(), &CoreDataManager::userDataWillSwap, this, &BillCreation::forgetHeldBills,
            Qt::UniqueConnection);
}

void BillCreation::forgetHeldBills()
{
    // The records go with the store they were made in.
    for (const AccElement *e : std::as_const(m_held))
        endBill(e);
    m_held.clear();
}

void BillCreation::HeldBillsStored()
{
    QList<AccElement *> stored;
    // The iterator moves on by hand because entries are erased on the way. Three cases: a bill
    // still waiting for its save stays, a stored bill leaves the set and is told, a deleted one
    // leaves it silently.
    for (auto it = m_held.begin(); it != m_held.end();) {
        AccElement *e = *it;
        // isInserted() still being true means the save that was signalled did not take this
        // record, so the bill goes on waiting for the next one.
        if (!isGone(e) && e->isInserted()) {
            ++it;
            continue;
        }
        endBill(e);
        it = m_held.erase(it);
        if (!isGone(e))
            stored << e;
    }
    if (stored.isEmpty())
        return;
    // The set has no order of its own; sorted by creation, the notice lists the numbers in the
    // order the bills were made.
    std::sort(stored.begin(), stored.end(), createdEarlier);
    QStringList codes;
    for (AccElement *e : std::as_const(stored)) {
        // Told now: a later start has nothing more to tell of it.
        e->setPendingBillSteps(0);
        codes << e->billCode();
    }
    // A save that fails leaves them to be told at the next start.
    CoreDataManager::shared().SaveData();
    const bool one = codes.size() == 1;
    UserNotification::NewNotify(
        one ? QStringLiteral("Rechnung nicht fertig erstellt") : QStringLiteral("Rechnungen nicht fertig erstellt"),
        (one ? QStringLiteral("Die Rechnung %1 ist jetzt gespeichert, ihre Rechnungsdateien fehlen aber noch: Erstellen "
                              "Sie sie unter „Finanzen“ mit einem Rechtsklick auf die Rechnung und „Rechnung öffnen“.")
             : QStringLiteral("Die Rechnungen %1 sind jetzt gespeichert, ihre Rechnungsdateien fehlen aber noch: "
                              "Erstellen Sie sie unter „Finanzen“ mit einem Rechtsklick auf eine Rechnung und "
                              "„Rechnung öffnen“."))
            .arg(germanEnumeration(codes)),
        UserNotification::categories::warn);
}

void BillCreation::setBillLoading(bool loading)
{
    // The signal goes out on a real change only. FinishBill sets the flag by hand in the one place
    // where listeners must hear of it regardless.
    if (m_billLoading == loading)
        return;
    m_billLoading = loading;
    Q_EMIT stateChanged();
}

void BillCreation::setUndoAvailable(bool available)
{
    if (m_undoAvailable == available)
        return;
    m_undoAvailable = available;
    Q_EMIT stateChanged();
}

double BillCreation::GrossAmount(const QList<double> &costs, double taxPercent)
{
    QList<double> lines;
    for (double cost : costs)
        lines << cost << Money::lineVat(cost, taxPercent);
    return Money::sum(lines);
}

std::optional<QString> BillCreation::NextBillCode(bool *giveUp)
{
    *giveUp = false;
    // In the tutorial no number is drawn, so it uses up none of the real ones.
    if (AppState::tutorialActive)
        return QStringLiteral("TutorialElement");
    for (;;) {
        std::optional<QString> code;
        try {
            code = ::CreateBillCode(false, std::nullopt);
        } catch (const BillCodeDuplicateException &) {
            // A duplicate number is treated like a number that could not be made: both lead to the
            // notice and the question below.
            code.reset();
        }
        if (code)
            return code;
        // The same input gives the same failure: let the user decide.
        UserNotification::NewNotify(Accounting::referenceNumberFailedHeader, Accounting::referenceNumberFailedText,
                                    UserNotification::categories::warn);
        // Leaving the loop without a number is possible only here, so an empty result and `giveUp`
        // being true go together.
        if (!MessageBox::Question(QStringLiteral("Erneut versuchen?"))) {
            *giveUp = true;
            return std::nullopt;
        }
    }
}

// Builds the transaction of one group and fills `bill` with what the later steps need. It neither
// files nor saves the record; CreateBill does both. `activeClient` must be set, which CreateBill
// checks before its loop.
AccElement *BillCreation::CreateTransaction(const QList<Session *> &group, const QString &billCode, InvoiceData &bill)
{
    Therapist *therapist = TherapistManager::currentTherapist;
    const QDateTime now = AccountingClock::now();
    auto *e = CoreDataManager::shared().contextUserData()->insert<AccElement>();
    e->setCbt(0);
    e->setSourceCostsPerHour(0);
    e->setVersion(AccElement::currentVersion);
    e->setTaxPercent(applyVat ? currentTaxValue : 0.0);
    e->setTaxAmount(0);
    e->setVatEnabledTransaction(applyVat);
    e->setDateTime(now);
    const Person *person = activeClient->person();
    // A null text is replaced by an empty one here and for the names below, so the record holds a
    // text even if the person has none.
    e->setSourceCodeName(person && !person->codeName().isNull() ? person->codeName() : QStringLiteral(""));
    e->setSourceName(person ? person->minimalName().value_or(QStringLiteral("")) : QStringLiteral(""));
    if (person) {
        e->setSourceAdress1(person->address1());
        e->setSourceAdress2(person->address2());
    }
    e->setSourceCostsPerHour(activeClient->costPerHour());
    e->setSourceId(activeClient->id());
    e->setBilledClient(activeClient);
    if (therapist) {
        e->setReceiverName(therapist->name().isNull() ? QStringLiteral("") : therapist->name());
        e->setReceiverAdress1(therapist->adressStreetHouse());
        e->setReceiverAdress2(therapist->adressVillage());
    }
    e->setType(AccountingTypes::rawValue(AccountingType::SessionBill));
    e->setBillCode(billCode);
    e->setPaid(false);
    e->setId(GetUniqueCode());
    QStringList codes;
    QList<Session *> billed;
    QString note = QStringLiteral("Zu dieser Transaktion gehören die Sessions mit den Namen:");
    QList<double> costs;
    QList<double> distances;
    // In the client's order, so the note lists the sessions as the profile does.
    for (Session *s : activeClient->prop_sessions()) {
        // The loop runs over the client's sessions and picks those of the group. A session that is
        // not among the client's own is therefore neither marked nor billed.
        if (!group.contains(s))
            continue;
        s->setBillWritten(true);
        // A session that already carries a number keeps it, so its first bill stays the one it
        // points to. The new transaction still lists it.
        if (s->billCode().isEmpty())
            s->setBillCode(billCode);
        codes.append(s->id());
        billed.append(s);
        note += QStringLiteral("\n - ") + s->name();
        costs.append(s->cost());
        distances.append(s->roundTripDistance());
    }
    // The bill's kilometres are the sum of those typed, so its note says
    // what the invoice says.
    const double distance = Money::decimalSum(distances);
    e->setSessionCodes(codes);
    e->setBilledSessions(billed);
    // The amount without VAT stands first; with VAT it is replaced by the gross below while the
    // net keeps this sum. Sessions of 80 and 80 give 160 here, and with a VAT of 16 each the
    // amount becomes 192 and the net stays 160.
    const double cost = Money::sum(costs);
    e->setCbt(cost);
    // A cash bill counts as paid from the start, even before a register has answered. If the
    // program ends in between, the receipt mark set below lets TellUnfinishedBills open the bill
    // again.
    if (setCashPaid) {
        e->setPpaid(true);
        e->setPaymentMethod(qint64(PaymentMethod::Cash));
        e->setPaidAtDate(now);
    }
    if (applyVat) {
        const double gross = GrossAmount(costs, currentTaxValue);
        e->setNet(cost);
        e->setTaxAmount(gross);
        e->setTaxPercent(currentTaxValue);
        e->setGrossString(Money::decimalText(gross) + QStringLiteral(" inkl. ") + Money::decimalText(currentTaxValue)
                          + QStringLiteral("% MwSt."));
        e->setCbt(gross);
    }
    e->setDriveDistance(distance);
    // Without kilometres the note says nothing of driving. A drive cost that is not there is
    // printed as an amount of zero.
    if (distance > 0) {
        note += QStringLiteral("\n\n") + Money::decimalText(distance) + QStringLiteral(" km gefahren und mit ")
            + Money::euroText(e->driveCost().value_or(0.0)) + QStringLiteral(" verrechnet.");
    }
    e->setNote(note);
    // The marks name the steps still ahead and are stored together with the bill. FinishBill
    // clears them when it is through, so a mark found at a later start means that the program
    // ended in between.
    qint32 pending = 0;
    if (transactionCreationMode != TransactionCreationMode::TransactionOnly)
        pending |= AccElement::InvoiceFilesPending;
    if (registerInUse())
        pending |= AccElement::RegisterReceiptPending;
    e->setPendingBillSteps(pending);
    e->setDateTimeCreated(now);

    // The sessions are handed over in the client's order, the same as in the note, and not in the
    // order in which they were selected.
    bill.sessions = billed;
    bill.client = activeClient;
    bill.leaveOpen = transactionCreationMode == TransactionCreationMode::LeaveBillOpen;
    bill.billCode = billCode;
    bill.drivenKm = distance;
    bill.drivenKmCost = e->driveCost();
    bill.accElement = e;
    return e;
}

void BillCreation::CreateBill()
{
    exporter = std::make_unique<ExcelExporter>();
    const Person *person = activeClient ? activeClient->person() : nullptr;
    // The checks come before any number is drawn. A client without a code name gets the same
    // message as an empty selection.
    if (!activeClient || !person || person->codeName().isEmpty() || selectedSessions.isEmpty()) {
        MessageBox::Show(QStringLiteral("Sie haben keine Sessions ausgewählt. \nBitte wählen Sie zuerst links eine oder "
                                        "mehrere Sessions aus der Liste aus."),
                         QStringLiteral("Leere Auswahl"));
        return;
    }
    if (selectedSessions.size() > maxSessionsPerBill
        && !MessageBox::Question(QStringLiteral("Sie haben mehr als 10 Sessions ausgewählt. Es werden mehrere "
                                                "Rechnungen/Transaktionen generiert. Fortfahren?"))) {
        return;
    }
    setBillLoading(true);
    userControlLoading = false;
    const TransactionCreationMode mode = transactionCreationMode;

    QList<InvoiceData> bills;
    QList<Session *> remaining = selectedSessions;
    // Each round bills the next group and cuts it off the rest. With a limit of 10, 23 sessions
    // make three bills, of 10, 10 and 3 sessions.
    while (!remaining.isEmpty()) {
        const QList<Session *> group = remaining.mid(0, maxSessionsPerBill);
        bool giveUp = false;
        const std::optional<QString> code = NextBillCode(&giveUp);
        // The user has given up on a number. The bills already made in earlier rounds go on, and
        // the remaining sessions stay unbilled.
        if (!code)
            break;
        InvoiceData bill;
        AccElement *e = CreateTransaction(group, *code, bill);
        // Entered before anything is saved, so that a mail or an export asking about this bill
        // from now on finds it in progress. The member set is what TellFinishedBills waits for and
        // what the destructor cleans up.
        beginBill(e);
        m_inProgress.insert(e);
        bills.append(bill);
        // Filed at once: whatever saves from now on (the commit below, the
        // autosave while a register answers) stores the bill whole, with its
        // sessions' marks, its number and its place in the finances.
        if (Therapist *t = TherapistManager::currentTherapist) {
            t->fileAccElement(e);
            t->setNumberOfBills(t->numberOfBills() + 1);
        }
        if (tut_createBill)
            tut_createBill();
        remaining = remaining.mid(group.size());
    }
    // Reached when not even the first bill got a number. The loading state has to end here, as no
    // FinishBill will follow to end it.
    if (bills.isEmpty()) {
        setBillLoading(false);
        return;
    }
    // The run's bills in one commit, before a receipt carries their numbers.
    commit();
    // Bills are undone here only if a register would print their numbers. Without one they go on,
    // and FinishBill tries to save again and holds back the invoice files of a bill that is still
    // not stored.
    if (m_saveCause && registerInUse())
        bills = UndoUnstoredBills(bills);
    if (bills.isEmpty()) {
        setBillLoading(false);
        return;
    }
    CreateReceipts(bills, mode != TransactionCreationMode::TransactionOnly);
}

// Needs a failed commit just before, because the cause is read from m_saveCause once a bill was
// undone. Gives back the bills that may go on to their receipts.
QList<InvoiceData> BillCreation::UndoUnstoredBills(const QList<InvoiceData> &bills)
{
    // A receipt carries its bill's number. Should the program end before the
    // store takes the bill, the number would go to the next bill while the
    // register keeps a receipt with it: such a bill is not made at all.
    QList<InvoiceData> left;
    QStringList codes;
    for (const InvoiceData &bill : bills) {
        AccElement *e = bill.accElement;
        // The commit as a whole failed, but a bill may have been stored by an earlier save during
        // the run. Such a bill keeps its number and goes on.
        if (!e || !e->isInserted()) {
            left << bill;
            continue;
        }
        // The number is noted before UndoBill deletes the record. The bill also leaves both lists
        // of bills under way, or TellFinishedBills would wait for it without end.
        codes << e->billCode();
        endBill(e);
        m_inProgress.remove(e);
        UndoBill(e);
    }
    if (codes.isEmpty())
        return left;
    // Taking the cause out as it is read keeps TellFinishedBills from telling the same failure a
    // second time.
    const StoreFailureTexts::SaveCause cause = *std::exchange(m_saveCause, std::nullopt);
    LOG_ERROR_IN("CreateBill(_:)", QStringLiteral("Bills undone before their receipts, as the store did not take them: %1")
                                       .arg(codes.size()));
    UserNotification::NewNotify(codes.size() == 1 ? QStringLiteral("Keine Rechnung erstellt")
                                                  : QStringLiteral("Keine Rechnungen erstellt"),
                                unstoredBillsText(codes, cause), UserNotification::categories::warn);
    // Tells the manager that the user has heard of this failure, here through the notice above.
    CoreDataManager::shared().saveFailureTold();
    return left;
}

void BillCreation::commit()
{
    // Overwritten by each commit: after a successful one no cause is left, even if an earlier one
    // had failed. The caller has to tell the failure, which TellFinishedBills and
    // UndoUnstoredBills do.
    m_saveCause = CoreDataManager::shared().SaveDataToldByCaller();
    if (m_saveCause)
        return;
    // One save stores everything pending, so a success counts for the bills finished earlier in
    // the run too. If the first of two bills could not be saved but the commit of the second
    // works, both are marked as saved.
    for (Finished &f : m_finished)
        f.saved = true;
}

bool BillCreation::registerInUse() const
{
    // A receipt is wanted only for cash. CreateTransaction, CreateBill and CreateReceipts all ask
    // here, so the mark on the record and the way the bill takes agree as long as the choice is
    // not changed during the run.
    return TherapistManager::currentTherapist && BrunnelhavenManager::hasRegisterRecord() && setCashPaid;
}

// Sends each bill one of four ways: on at once without a register, to an online register that
// answers later, to the CBird register that answers at once, or into a refusal. Whichever it is,
// the bill ends in FinishBill, which takes it out of the bills under way.
void BillCreation::CreateReceipts(const QList<InvoiceData> &bills, bool createDocument)
{
    const bool receipts = registerInUse();
    for (const InvoiceData &bill : bills) {
        if (!receipts) {
            // Announced once its invoice is written: the notice's button
            // mails that file.
            m_announceWhenFinished.insert(bill.accElement);
            FinishBillOnMainQueue(bill, true, createDocument);
            continue;
        }
        if (!bill.accElement)
            continue;
        if (BrunnelhavenManager::activeBrunnelhavenObject) {
            HelloCashRequestDataCreator creator;
            const std::optional<RequestData> request =
                creator.CreateRequestData(bill.accElement, bill.accElement->prop_billedSessions());
            // A request that cannot be built counts as a refusal, so the bill is undone like one
            // the register turned down.
            if (!request) {
                HandleBillReceiptResult(ResponseType::UnkownError, QStringLiteral(""), bill, createDocument);
                continue;
            }
            // The answer can arrive after this object is gone, and a plain callback is not dropped
            // by Qt with its object. The pointer is tested again in the inner callback, as time
            // may pass before that one too.
            QPointer<BillCreation> self(this);
            HelloCash::SendCreateRequest(
                *request, [self, bill, createDocument](BrunnelhavenManager::Answer answer, ResponseType code,
                                                       const QString &invoiceId) {
                    if (!self)
                        return;
                    BrunnelhavenManager::HandleCreateResponse(
                        answer, code, invoiceId, bill.accElement,
                        [self, bill, createDocument](ResponseType result, const QString &id) {
                            if (self)
                                self->HandleBillReceiptResult(result, id, bill, createDocument);
                        });
                });
        } else if (BrunnelhavenManager::isCbird()) {
            // The fixed id "cbird" is stored as the receipt's id. It must not be empty:
            // TellUnfinishedBills reads an empty id as a receipt never confirmed.
            const bool written = CBird::CreateInvoice(bill.accElement);
            HandleBillReceiptResult(written ? ResponseType::Worked : ResponseType::UnkownError, QStringLiteral("cbird"),
                                    bill, createDocument);
        } else {
            // A register without usable credentials cannot issue the receipt.
            HandleBillReceiptResult(ResponseType::AuthenticationError, QStringLiteral(""), bill, createDocument);
        }
    }
}

void BillCreation::HandleBillReceiptResult(ResponseType response, const QString &invoiceId, const InvoiceData &bill,
                                           bool createDocument)
{
    if (response == ResponseType::Worked) {
        // Queued because a register may answer from within the loop of CreateReceipts. The
        // remaining bills are sent off first, before a message box or an invoice of this one holds
        // things up.
        QMetaObject::invokeMethod(
            this, [this, invoiceId, bill, createDocument] { BillReceiptIssued(bill.accElement, invoiceId, bill, createDocument); },
            Qt::QueuedConnection);
        return;
    }
    // Kept under the bill until the queued FinishBill takes it out and explains the refusal with
    // it; the flag `success` alone would not say why.
    m_receiptRefused.insert(bill.accElement, response);
    FinishBillOnMainQueue(bill, false, createDocument);
}

void BillCreation::BillReceiptIssued(AccElement *accElement, const QString &invoiceId, const InvoiceData &bill,
                                     bool createDocument)
{
    // The transaction went while the register answered: the bill ends here.
    if (isGone(accElement)) {
        FinishBillOnMainQueue(bill, false, createDocument);
        return;
    }
    if (Config::TestMode) {
        MessageBox::Show(
            QStringLiteral("Die Registrierkasse wird aktuell im Testmodus betrieben. Der erstellte Beleg ist daher nicht "
                           "gültig. Sobald der Testmodus in den Einstellungen ausgeschaltet wird, wird der \"Bezahlt\"-"
                           "Status der Transaktion zurückgesetzt damit der Beleg erneut erstellt werden kann"),
            QStringLiteral("Warnung"));
    }
    // The marks are set before FinishBill is queued, so its commit stores the receipt's id
    // together with the bill. From then on the bill no longer looks like one without a receipt.
    MarkBillPaid(accElement, AccountingClock::now(), PaymentMethod::Cash, invoiceId);
    FinishBillOnMainQueue(bill, true, createDocument);
}

void BillCreation::MarkBillPaid(AccElement *accElement, const QDateTime &date, PaymentMethod paymentMethod,
                                const QString &invoiceId)
{
    // Replaces what CreateTransaction assumed: the payment date becomes the time of the receipt,
    // and only now do the sessions count as paid as well.
    accElement->setPaymentMethod(qint64(paymentMethod));
    accElement->setPaidAtDate(date);
    accElement->setPpaid(true);
    accElement->setBrunnelhavenInvoiceId(invoiceId);
    const Therapist *t = TherapistManager::currentTherapist;
    // Without a therapist or settings the receipt is recorded as not made in test mode.
    accElement->setBrunnelhavenTestModeCreated(t && t->settings() && t->settings()->brunnelhavenTestmode());
    for (Session *s : accElement->prop_billedSessions())
        s->setPpaid(true);
}

void BillCreation::SendBillMail(AccElement *accElement)
{
    // The button of a notice can be pressed long after the bill was made, when the transaction may
    // be deleted.
    if (!isGone(accElement))
        SVServer::SendInvoiceMail(accElement, {});
}

void BillCreation::FinishBillOnMainQueue(const InvoiceData &bill, bool success, bool createDocument)
{
    // The bill is copied into the call. Being queued, it runs after CreateReceipts has gone
    // through its loop, and Qt drops it if this object is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, bill, success, createDocument] { FinishBill(bill, success, createDocument); },
        Qt::QueuedConnection);
}

void BillCreation::WhenInvoiceDone(AccElement *accElement, std::function<void(bool invoiceThere)> action)
{
    // For a bill under way the action waits; otherwise it runs before this method returns. It
    // learns either way whether there is an invoice to mail. The actions of a bill that gets
    // undone are dropped without being run.
    const auto waiting = billsInProgress().find(accElement);
    if (waiting != billsInProgress().end()) {
        waiting->actions.append(std::move(action));
        return;
    }
    action(mailableInvoice(accElement));
}

bool BillCreation::InProgress(const AccElement *accElement)
{
    return billsInProgress().contains(accElement);
}

QList<const AccElement *> BillCreation::BillsInProgress()
{
    return billsInProgress().keys();
}

void BillCreation::TellReceipt(AccElement *accElement, std::function<void(bool invoiceThere)> notice)
{
    // Works like WhenInvoiceDone() but keeps a single notice apart from the actions, because
    // FinishBill may fold it into the bill's own notice instead of running it.
    const auto waiting = billsInProgress().find(accElement);
    if (waiting != billsInProgress().end()) {
        waiting->receiptNotice = std::move(notice);
        return;
    }
    notice(mailableInvoice(accElement));
}

void BillCreation::FinishBill(InvoiceData bill, bool success, bool createDocument)
{
    // Takes one bill to its end in a fixed order: out of the lists, then undone, held or
    // completed, then saved, then told. The bill comes by value since writing the documents may
    // change it.
    AccElement *e = bill.accElement;
    // What waits for an undone bill's invoice goes with the bill.
    const Waiting waiting = endBill(e);
    m_inProgress.remove(e);
    // These lists are emptied before the check for a deleted bill, so that no entry stays behind
    // under its pointer.
    const bool announce = m_announceWhenFinished.remove(e);
    const std::optional<ResponseType> refused =
        m_receiptRefused.contains(e) ? std::optional(m_receiptRefused.take(e)) : std::nullopt;
    // There is nothing left to undo or to write, but the run may have been waiting for this bill
    // alone, so the telling still has to be tried.
    if (isGone(e)) {
        setBillLoading(false);
        TellFinishedBills();
        return;
    }
    if (!success) {
        // Read before UndoBill, which deletes the record that holds it.
        const QString code = e->billCode();
        UndoBill(e);
        commit();
        if (refused) {
            BrunnelhavenManager::ShowRefusal(
                *refused, QStringLiteral("Keine Rechnung erstellt"),
                QStringLiteral("Die Registrierkasse hat keinen Beleg ausgestellt, daher wurde die Rechnung %1 nicht "
                               "erstellt. Ihre Sessions sind wieder unverrechnet und können erneut verrechnet werden.")
                    .arg(code));
        } else {
            postUnknownError();
        }
        // Told after the undo, so the panel shows the sessions free again.
        m_billLoading = false;
        // Sent by hand, since setBillLoading() would stay silent if the flag were already false,
        // and the panel has to show the freed sessions in any case.
        Q_EMIT stateChanged();
        TellFinishedBills();
        return;
    }
    // A bill the store has not taken gets no invoice file: should the
    // program end before the store takes it, its number goes to the next
    // bill, and two invoices would go out under one number. It waits, its
    // commands held, until a save stores it.
    if (createDocument && e->isInserted())
        commit();
    // Reached with the commit tried once more just above. If the record is still not stored, the
    // invoice is put off: the bill goes into the held set and FinishBill does not come back to it.
    if (createDocument && e->isInserted()) {
        Finished held;
        held.e = e;
        held.code = e->billCode();
        // A receipt is told with the bill's notice.
        held.receiptTold = bool(waiting.receiptNotice);
        held.invoiceHeld = true;
        m_finished.append(held);
        holdUntilStored(e);
        // The receipt's mark is dropped, since success means that nothing is open at the register.
        // The mark for the invoice files stays, so a start after a stored but unreported bill
        // still tells that they are missing.
        e->setPendingBillSteps(AccElement::InvoiceFilesPending);
        setBillLoading(false);
        // The actions run now and learn that there is no invoice, rather than waiting for a save
        // that may not come.
        for (const std::function<void(bool)> &action : waiting.actions)
            action(false);
        TellFinishedBills();
        return;
    }
    // A bill whose invoice files could not be written stays under its
    // number, and its invoice is made later from the finances page: the
    // number may already stand on a register's receipt, and taking it back
    // would give it to the next bill.
    const std::optional<QString> notWritten = createDocument ? WriteInvoiceDocuments(bill) : std::nullopt;
    // Opened right after writing, and only if both files are attached; a bill made as a
    // transaction only has nothing to open.
    if (createDocument && !notWritten)
        OpenInvoiceFiles(receiverMode, {bill});
    Finished finished{e, e->billCode(), bool(notWritten), announce, false, false};
    if (notWritten) {
        // Several bills of a run often fail for one reason, which the joint notice then gives
        // once.
        if (!m_whyWithoutInvoice.contains(*notWritten))
            m_whyWithoutInvoice.append(*notWritten);
        LOG_ERROR_IN("FinishBill(_:success:createDocument:)",
                     QStringLiteral("The invoice files of a bill were not written: ") + *notWritten);
    }
    // A receipt waiting for the bill is told with it when its invoice is
    // missing: one notice says what became of both.
    finished.receiptTold = notWritten && waiting.receiptNotice;
    m_finished.append(finished);
    // What the bill lacks now is told below; a later start has nothing
    // more to tell of it.
    e->setPendingBillSteps(0);
    // The invoices' attachments and the receipt's marks join the bill in
    // one commit.
    commit();
    setBillLoading(false);
    // Run after the files are attached and the bill is through, so a mail asked for while the bill
    // was being made finds its invoice.
    for (const std::function<void(bool)> &action : waiting.actions)
        action(mailableInvoice(e));
    if (waiting.receiptNotice && !finished.receiptTold)
        waiting.receiptNotice(mailableInvoice(e));
    TellFinishedBills();
}

std::optional<QString> BillCreation::WriteInvoiceDocuments(InvoiceData &bill)
{
    m_documentsFailure.clear();
    // The result is not the verdict. The exporter is run in either case, and only the attached
    // files decide whether the bill has its invoices.
    const bool added = CreateInvoiceDocuments(bill);
    // The bill's commit saves the attachments, and its one notice tells what
    // was not written and why.
    exporter->callerReportsFailures = true;
    exporter->callerSaves = true;
    exporter->CreateAll(false, false);
    if (invoicesAttached(bill.accElement))
        return std::nullopt;
    // Both files or none: the notice and "Rechnung öffnen" then speak of the
    // bill's invoice files as a whole, and no mail offers half of them.
    for (ExternalInvoice *invoice : bill.accElement->ExternalInvoices())
        invoice->remove();
    // The most specific reason wins: first what stopped the preparation, then what the exporter
    // reported, and a general sentence if neither said anything.
    if (!added && !m_documentsFailure.isEmpty())
        return m_documentsFailure;
    if (!exporter->failureReasons.isEmpty())
        return exporter->failureReasons.join(QLatin1Char(' '));
    return QStringLiteral("Die Rechnungsdateien konnten nicht erstellt werden.");
}

// Called at each end of FinishBill, but speaks only once the last bill of the run is through, so
// that several failures make one notice instead of one each.
void BillCreation::TellFinishedBills()
{
    if (!m_inProgress.isEmpty())
        return;
    // The lists are emptied before anything is shown, so a call that arrives during a notice finds
    // nothing to tell twice.
    const QList<Finished> finished = std::exchange(m_finished, {});
    const QStringList why = std::exchange(m_whyWithoutInvoice, {});
    const std::optional<StoreFailureTexts::SaveCause> cause = std::exchange(m_saveCause, std::nullopt);
    QStringList unsaved;
    QStringList withoutInvoice;
    QStringList held;
    QStringList receipts;
    for (const Finished &f : finished) {
        if (isGone(f.e))
            continue;
        if (!f.saved)
            unsaved << f.code;
        if (f.invoiceMissing)
            withoutInvoice << f.code;
        // A held bill that a later commit of the run has stored is in this list but not among the
        // unsaved ones. It is then not told here; HeldBillsStored does that.
        if (f.invoiceHeld)
            held << f.code;
        if (f.receiptTold)
            receipts << f.code;
        // What is told as "gespeichert" waits until it is.
        if (f.saved && !f.invoiceMissing && f.announce) {
            // Only bills without a register are announced here. With an invoice the notice offers
            // to mail it, and SendBillMail checks again whether the transaction still exists.
            if (mailableInvoice(f.e)) {
                AccElement *e = f.e;
                UserNotification::NewNotifyEmail(QStringLiteral("Beleg erstellt"),
                                                 QStringLiteral("Transaktion gespeichert/fertig!"),
                                                 [e] { SendBillMail(e); });
            } else {
                // No invoice was asked for: nothing to mail.
                UserNotification::NewNotify(QStringLiteral("Beleg erstellt"),
                                            QStringLiteral("Transaktion gespeichert/fertig!"),
                                            UserNotification::categories::info);
            }
        }
    }
    // One notice covers everything: the bills not saved, the missing and held invoice files, and
    // the receipts made. That is why the notice for missing invoice files below is skipped.
    if (!unsaved.isEmpty() && cause) {
        TellUnsavedBills(*cause, unsaved, withoutInvoice, held, receipts, why);
        CoreDataManager::shared().saveFailureTold();
        return;
    }
    // A failed commit of the run that no bill's notice tells: the ordinary
    // save tries again and tells it.
    if (cause)
        CoreDataManager::shared().SaveData();
    if (withoutInvoice.isEmpty())
        return;
    const bool one = withoutInvoice.size() == 1;
    const QString text = one
        ? QStringLiteral("Die Rechnung %1 ist gebucht, ihre Rechnungsdateien konnten aber nicht geschrieben werden: %2"
                         "\n\nDie Rechnung bleibt mit ihrer Nummer unter „Finanzen“ gespeichert. Sobald die Ursache "
                         "behoben ist, erstellen Sie die Rechnungsdateien dort mit einem Rechtsklick auf die Rechnung "
                         "und „Rechnung öffnen“.")
        : QStringLiteral("Die Rechnungen %1 sind gebucht, ihre Rechnungsdateien konnten aber nicht geschrieben werden: "
                         "%2\n\nDie Rechnungen bleiben mit ihren Nummern unter „Finanzen“ gespeichert. Sobald die "
                         "Ursache behoben ist, erstellen Sie die Rechnungsdateien dort mit einem Rechtsklick auf eine "
                         "Rechnung und „Rechnung öffnen“.");
    // The numbers and the reasons go into one arg() call with two texts, which fills both places
    // in one pass; a percent sign in the first cannot disturb the second.
    UserNotification::NewNotify(one ? QStringLiteral("Rechnung ohne Rechnungsdateien")
                                    : QStringLiteral("Rechnungen ohne Rechnungsdateien"),
                                receiptsMade(receipts, int(withoutInvoice.size()))
                                    + text.arg(germanEnumeration(withoutInvoice), why.join(QLatin1Char(' '))),
                                UserNotification::categories::warn);
}

void BillCreation::TellUnsavedBills(const StoreFailureTexts::SaveCause &cause, const QStringList &unsaved,
                                    const QStringList &withoutInvoice, const QStringList &held,
                                    const QStringList &receipts, const QStringList &why)
{
    const bool one = unsaved.size() == 1;
    // The cause once, where the invoices failed for the same.
    QStringList reasons = why;
    // The cause of the failed save is put first unless one of the invoice reasons already contains
    // it. With a full disk, both failures would otherwise give the same sentence twice.
    if (!std::any_of(reasons.cbegin(), reasons.cend(), [&](const QString &r) { return r.contains(cause.why); }))
        reasons.prepend(cause.why);
    QString text = one ? QStringLiteral("Die Rechnung %1 ist erstellt, konnte aber nicht gespeichert werden")
                       : QStringLiteral("Die Rechnungen %1 sind erstellt, konnten aber nicht gespeichert werden");
    text = text.arg(germanEnumeration(unsaved));
    // The lists were filled in one pass over the same bills, so equal lists mean the same bills,
    // and "ihre" is enough. If only one of two unsaved bills lacks its files, that bill is named.
    if (!withoutInvoice.isEmpty())
        text += withoutInvoice == unsaved
            ? QStringLiteral(", und ihre Rechnungsdateien konnten nicht geschrieben werden")
            : QStringLiteral(", und die Rechnungsdateien von %1 konnten nicht geschrieben werden")
                  .arg(germanEnumeration(withoutInvoice));
    if (!held.isEmpty())
        text += held == unsaved ? QStringLiteral(", daher wurden ihre Rechnungsdateien noch nicht erstellt")
                                : QStringLiteral(", daher wurden die Rechnungsdateien von %1 noch nicht erstellt")
                                      .arg(germanEnumeration(held));
    text += QStringLiteral(": ") + reasons.join(QLatin1Char(' ')) + QStringLiteral("\n\n");
    // Whether saving is tried again decides the advice. If it is, keeping the program open can
    // still rescue the bills; if not, the text says that they will be lost and the later hints on
    // invoice files are left out.
    if (cause.triedAgain) {
        text += one ? QStringLiteral("Sie steht mit ihrer Nummer unter „Finanzen“ und bleibt erhalten, solange Sorvalin "
                                     "geöffnet ist; Sorvalin versucht weiter, sie zu speichern, und meldet, sobald es "
                                     "wieder speichern kann. Wenn Sie Sorvalin vorher beenden, geht sie verloren.")
                    : QStringLiteral("Sie stehen mit ihren Nummern unter „Finanzen“ und bleiben erhalten, solange "
                                     "Sorvalin geöffnet ist; Sorvalin versucht weiter, sie zu speichern, und meldet, "
                                     "sobald es wieder speichern kann. Wenn Sie Sorvalin vorher beenden, gehen sie "
                                     "verloren.");
        if (!cause.todo.isEmpty())
            text += QLatin1Char(' ') + cause.todo + QStringLiteral(" und lassen Sie Sorvalin geöffnet.");
    } else {
        text += one ? QStringLiteral("Sorvalin speichert nichts mehr in die beschädigten Daten; die Rechnung geht beim "
                                     "Beenden verloren.")
                    : QStringLiteral("Sorvalin speichert nichts mehr in die beschädigten Daten; die Rechnungen gehen "
                                     "beim Beenden verloren.");
    }
    if (!held.isEmpty() && cause.triedAgain)
        text += held.size() == 1
            ? QStringLiteral(" Sobald sie gespeichert ist, erstellen Sie die Rechnungsdateien unter „Finanzen“ mit "
                             "einem Rechtsklick auf die Rechnung und „Rechnung öffnen“.")
            : QStringLiteral(" Sobald sie gespeichert sind, erstellen Sie die Rechnungsdateien unter „Finanzen“ mit "
                             "einem Rechtsklick auf eine Rechnung und „Rechnung öffnen“.");
    if (!withoutInvoice.isEmpty() && cause.triedAgain)
        text += withoutInvoice.size() == 1
            ? QStringLiteral(" Die Rechnungsdateien erstellen Sie danach unter „Finanzen“ mit einem Rechtsklick auf die "
                             "Rechnung und „Rechnung öffnen“.")
            : QStringLiteral(" Die Rechnungsdateien erstellen Sie danach unter „Finanzen“ mit einem Rechtsklick auf "
                             "eine Rechnung und „Rechnung öffnen“.");
    UserNotification::NewNotify(one ? QStringLiteral("Rechnung nicht gespeichert")
                                    : QStringLiteral("Rechnungen nicht gespeichert"),
                                receiptsMade(receipts, int(unsaved.size())) + text, UserNotification::categories::warn);
}

bool BillCreation::CreateInvoiceDocuments(InvoiceData &bill)
{
    if (!exporter)
        exporter = std::make_unique<ExcelExporter>();
    exportPath = lib::GetTempPath();
    if (!exportPath) {
        // The notice needs a reason even when the exporter was never reached;
        // WriteInvoiceDocuments prefers this text to its general one.
        m_documentsFailure = QStringLiteral("Es konnte kein temporärer Ordner erstellt werden. ")
            + whyNotWritten(QDir::tempPath(), QString());
        return false;
    }
    const QUrl directory = QUrl::fromLocalFile(*exportPath);
    // Both versions share the bill's data and differ in the target only, which selects the named
    // or the anonymous invoice.
    InvoiceData named = bill;
    named.target = AccElementAnonymity::notAnonym;
    InvoiceData anonymous = bill;
    anonymous.target = AccElementAnonymity::anonym;
    const bool namedAdded = exporter->AddInvoice(named, directory, false);
    const bool anonymousAdded = exporter->AddInvoice(anonymous, directory, false);
    // Both are added before the result is looked at. If either is missing, the bill counts as
    // without its documents, as both files belong together.
    if (!namedAdded || !anonymousAdded) {
        m_documentsFailure = QStringLiteral("Die Rechnungsvorlage konnte nicht geöffnet werden.");
        return false;
    }
    setUndoAvailable(true);
    setBillLoading(false);
    if (!AppState::tutorialActive && bill.client) {
        // Remembers the template in use for this client. completeBaseName() cuts off only the last
        // ending: "Praxis.neu.xlsx" becomes "Praxis.neu". The tutorial leaves the client's choice
        // alone.
        const QUrl active = TemplateManager::GetActiveTemplate(ExcelExportType::Invoice, false, false);
        // The built-in template is a resource, not a local file: its name is
        // the address's last part.
        bill.client->setDefaultInvoiceTemplate(QFileInfo(active.fileName()).completeBaseName(), true);
    }
    return true;
}

void BillCreation::OpenInvoiceFiles(ReceiverMode receiverMode, const QList<InvoiceData> &bills)
{
    const auto open = [](AccElement *e, AccElementAnonymity anonymity) {
        // A version without a record or without a file is passed over silently; what is missing
        // has been told elsewhere.
        ExternalInvoice *invoice = e->GetExternalInvoice(anonymity);
        if (!invoice || invoice->filePath().isEmpty())
            return;
        const Therapist *t = TherapistManager::currentTherapist;
        // The invoice files lie in the therapist's image, so it must be attached before the
        // desktop is asked to open one. If that fails, nothing is opened.
        if (t && DmgStorageManager::attach(t->storageImage()))
            DesktopOpener::openUrl(invoice->filePath());
    };
    for (const InvoiceData &bill : bills) {
        if (isGone(bill.accElement))
            continue;
        // The finance department gets the anonymous version and the client the named one. For both
        // receivers the anonymous file is opened first.
        if (receiverMode == ReceiverMode::FinanceDep || receiverMode == ReceiverMode::Both)
            open(bill.accElement, AccElementAnonymity::anonym);
        if (receiverMode == ReceiverMode::Client || receiverMode == ReceiverMode::Both)
            open(bill.accElement, AccElementAnonymity::notAnonym);
    }
}

// Finds the current therapist's transactions that carry at least one of the marks in `steps`,
// oldest first.
QList<AccElement *> BillCreation::MarkedTransactions(qint32 steps)
{
    QList<AccElement *> marked;
    const Therapist *t = TherapistManager::currentTherapist;
    if (!t)
        return marked;
    const qint32 anyStep = AccElement::InvoiceFilesPending | AccElement::RegisterReceiptPending
        | AccElement::RegisterCancellation;
    // The store is asked for equal values only, so each combination of marks is looked up by
    // itself. Were the marks 1, 2 and 4, asking for 1 and 2 together would fetch the values 1, 2,
    // 3, 5, 6 and 7 and skip 4. A record has one value and so is found once at most.
    for (qint32 value = 1; value <= anyStep; ++value) {
        if (!(value & steps))
            continue;
        const auto found =
            CoreDataManager::shared().contextUserData()->fetchEqual<AccElement>(AccElement::Keys::pendingBillSteps, value);
        if (!found) {
            // A failed lookup costs only the records with this value; the other combinations are
            // still fetched.
            LOG_ERROR_E_IN("MarkedTransactions(_:)", found.error().description);
            continue;
        }
        for (AccElement *e : *found) {
            const Client *client = e->billedClient();
            // A transaction belongs to the therapist through its client or directly. The second
            // way also catches one whose client is no longer there.
            if ((client && client->therapist() == t) || e->aTherapist() == t)
                marked << e;
        }
    }
    std::sort(marked.begin(), marked.end(), createdEarlier);
    return marked;
}

// Meant for a start, before new bills are made: the marks of a bill under way look just like those
// of one cut off. Works through the marks, sets back cash payments without a receipt, clears away
// left files and tells it all in one notice.
void BillCreation::TellUnfinishedBills()
{
    const QList<AccElement *> unfinished =
        MarkedTransactions(AccElement::InvoiceFilesPending | AccElement::RegisterReceiptPending);
    if (unfinished.isEmpty())
        return;
    QStringList bills;
    QStringList withoutInvoice;
    QStringList withoutReceipt;
    // The image's invoice folder, looked up once, with what killed writers
    // left there under hidden names taken up. Without an image nothing can
    // be left in it; an image that cannot be attached is tried again at the
    // next start.
    bool lookedAtImage = false;
    bool imageUnreachable = false;
    std::optional<QString> invoiceFolder;
    for (AccElement *bill : std::as_const(unfinished)) {
        const qint32 steps = bill->pendingBillSteps();
        // A cancellation at the register is looked into once the register
        // is set up.
        const qint32 kept = steps & AccElement::RegisterCancellation;
        // The marks are cleared at once, so the bill is told one time only. The mark for the
        // invoice files is put back below if the image could not be reached.
        bill->setPendingBillSteps(kept);
        if (bill->isCancelled())
            continue;
        const QString code = bill->billCode();
        // Paid in cash at a register that confirmed no receipt: open until
        // its receipt is made, so no list shows it as settled.
        const bool receiptMissing = (steps & AccElement::RegisterReceiptPending) && bill->paid()
            && bill->brunnelhavenInvoiceId().isEmpty();
        // The payment made at creation is taken back as a whole, method, date and state together.
        // A bill whose receipt has an id is left as paid, even though its mark was still set.
        if (receiptMissing) {
            bill->setPaymentMethod(std::nullopt);
            bill->setPaidAtDate(QDateTime());
            bill->setPpaid(false);
            withoutReceipt << code;
        }
        const bool invoiceMissing = (steps & AccElement::InvoiceFilesPending) && !invoicesAttached(bill);
        if (invoiceMissing) {
            // Without an image file nothing is looked up and `imageUnreachable` stays false. The
            // bills are then told as lacking their files, and their marks stay cleared.
            if (!lookedAtImage && Therapist::documentImage().fileExists()) {
                invoiceFolder = ExternalInvoice::invoiceFolder();
                imageUnreachable = !invoiceFolder;
                if (invoiceFolder)
                    diskimage::DiskImage::removeStaleTemporaries(QFile::encodeName(*invoiceFolder).toStdString());
            }
            lookedAtImage = true;
            // An unreachable image may still hold left files, so the mark is set again and the
            // next start looks once more. The bill is named in this start's notice all the same.
            if (invoiceFolder)
                removeLeftInvoices(*invoiceFolder, code);
            else if (imageUnreachable)
                bill->setPendingBillSteps(AccElement::InvoiceFilesPending | kept);
            withoutInvoice << code;
        }
        // A bill lacking both is named once. One that lacks nothing after all, because its files
        // are attached and its receipt is recorded, is dropped without a word.
        if (receiptMissing || invoiceMissing)
            bills << code;
    }
    // Saved before the early return, since marks may have been cleared even if there is nothing to
    // tell.
    CoreDataManager::shared().SaveData();
    if (bills.isEmpty())
        return;
    LOG_ERROR_IN("TellUnfinishedBills()",
                 QStringLiteral("Bills a killed run left unfinished: %1 without invoice files, %2 without receipt")
                     .arg(withoutInvoice.size())
                     .arg(withoutReceipt.size()));
    UserNotification::NewNotify(bills.size() == 1 ? QStringLiteral("Rechnung nicht fertig erstellt")
                                                  : QStringLiteral("Rechnungen nicht fertig erstellt"),
                                unfinishedBillsText(bills, withoutInvoice, withoutReceipt),
                                UserNotification::categories::warn);
}

// Takes back what CreateBill did for one bill so that its sessions can be billed again and its
// number can be given anew. It does not save; in FinishBill a commit follows directly. Without a
// therapist, or for a bill already gone, it does nothing.
void BillCreation::UndoBill(AccElement *accElement)
{
    Therapist *t = TherapistManager::currentTherapist;
    if (!t || isGone(accElement))
        return;
    // Copied first, as the steps below need the number while the record itself is on its way out.
    const QString code = accElement->billCode();
    for (ExternalInvoice *invoice : accElement->ExternalInvoices())
        invoice->removeOnceSaved();
    t->removeFromUniqueCodeLists(code, false);
    // Has to come before the deletion, because the sessions to be freed are found through the
    // transaction.
    Accounting::ResetSessionFinances(accElement);
    t->removeAccElement(accElement);
    // The last number is forgotten only if it is this bill's; a number drawn later stays.
    if (t->lastAddedBillCodeEarning == code)
        t->lastAddedBillCodeEarning.reset();
    // The number is also taken out of the manager under the format it was made with. If no format
    // matches, as for a number not made from one, there is nothing to take back.
    if (BillCodeManager *manager = t->billCodePrinter()) {
        if (BillCodeKey *key = manager->FindFormat(code))
            manager->RemoveBillCode(code, key);
    }
    if (auto error = CoreDataManager::shared().contextUserData()->deleteObject(accElement))
        LOG_ERROR_E_IN("UndoBill(billCode:)", error->description);
}
