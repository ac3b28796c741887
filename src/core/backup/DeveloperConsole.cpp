/*
 * Carries out support and repair actions on the logged-in practitioner's data: reference numbers,
 * payment methods, encrypted storage, protocol texts of older versions, unpacking a backup. A
 * reference number is held in several places at once, namely the transaction, the sessions it
 * billed, the list of issued numbers and the formats of BillCodeManager, so a repair has to keep
 * these in step. The repairs of records work on the loaded objects and call no save of their own.
 * Actions that take a number mostly start in therapistForNumberRepair, which asks for the console
 * password, while changeRefNr checks the user and the number against the server settings instead.
 */
#include "backup/DeveloperConsole.h"

#include "account/ServerSettings.h"
#include "model/AccElement.h"
#include "accounting/Accounting.h"
#include "accounting/AccountingEnums.h"
#include "model/BillCodeManager.h"
#include "model/ExternalInvoice.h"
#include "backup/BackgroundWork.h"
#include "backup/FileOperations.h"
#include "backup/ZipArchive.h"
#include "calendar/EventsCalendarManager.h"
#include "diskimage/DmgStorageManager.h"
#include "diskimage/StorageImage.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/EncryptedTransformers.h"
#include "model/ProtocolItem.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "protocols/ProtocolElementStyle.h"
#include "protocols/ProtocolStyleGroup.h"
#include "protocols/Template.h"
#include "shell/AppState.h"
#include "shell/DesktopOpener.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "store/Context.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

// Null while nobody is logged in, so an action has to check it before touching any data.
Therapist *therapist()
{
    return TherapistManager::currentTherapist;
}

// Every session of every client, inactive clients included.
QList<Session *> allSessions(const Therapist *t)
{
    QList<Session *> sessions;
    for (const Client *client : t->prop_clientsUnfiltered())
        sessions += client->sessions();
    return sessions;
}

// Looks through earnings and spendings and keeps every match, as a number may occur more than
// once. An empty number would match all records without one; therapistForNumberRepair keeps that
// out.
QList<AccElement *> transactionsWithNumber(const Therapist *t, const QString &billCode)
{
    QList<AccElement *> found;
    for (AccElement *e : t->prop_accElements() + t->prop_accElementsSpendings())
        if (e->billCode() == billCode)
            found << e;
    return found;
}

// Takes the first match in list order and ignores spendings; null tells the caller that no earning
// carries the number.
AccElement *firstEarningWithNumber(const Therapist *t, const QString &billCode)
{
    for (AccElement *e : t->prop_accElements())
        if (e->billCode() == billCode)
            return e;
    return nullptr;
}

// Drops every occurrence: removing A from [A, B, A] leaves [B]. A list that was never set is
// written back as an empty one.
void removeIssuedNumber(Therapist *t, const QString &billCode)
{
    QStringList codes = t->unique_BillCodes().value_or(QStringList());
    codes.removeAll(billCode);
    t->setUnique_BillCodes(codes);
}

// The practitioner for a repair of one reference number, once the console
// password was given; none when it was refused, nobody is logged in, or the
// field is empty (that would match every record without a number).
Therapist *therapistForNumberRepair(const QString &billCode)
{
    if (!DeveloperConsole::AskConsolePassword())
        return nullptr;
    return billCode.isEmpty() ? nullptr : therapist();
}

// Every encrypted value written again under the data key, read under
// `oldPass` (in plain when none). A failure is logged and shown.
bool rewriteEncryptedValues(const QString &dataKey, const std::optional<QString> &oldPass)
{
    // The rewrite leaves the side it read from in force; afterwards the key
    // and the plain-storage switch are what they were before.
    const bool plain = Encryption::storeUnencrypted;
    // The rewrite may change the plain-storage switch, so its old value is put back before the
    // result is looked at; a failed rewrite therefore restores it as well.
    const auto result = CoreDataManager::shared().updateAllProperertiesEncyptionKey(dataKey, oldPass);
    AppState::dataKey = dataKey;
    Encryption::storeUnencrypted = plain;
    if (result.ok)
        return true;
    LOG_ERROR_E(result.error);
    MessageBox::Show(QStringLiteral("Die Daten konnten nicht erneut gespeichert werden: ") + result.error,
                     QStringLiteral("Fehler"));
    return false;
}

// `function` is the name the log entry appears under, so that the log shows which console action
// made the change rather than this helper. One entry is written for each transaction changed.
void setPaymentMethod(const QString &billCode, PaymentMethod method, const char *function, const QString &name)
{
    Therapist *t = therapistForNumberRepair(billCode);
    if (!t)
        return;
    for (AccElement *e : transactionsWithNumber(t, billCode)) {
        LOG_ERROR_IN(function, QStringLiteral("NOTE: Set ") + billCode + QStringLiteral(" to ") + name);
        e->setPaymentMethod(qint64(method));
    }
}

QString failureText(const ZipArchive::Error &error)
{
    // There is no default branch, so a compiler can warn when a new failure kind has no text.
    // Cancelled leaves the switch and gets the general text below.
    switch (error.failure) {
    case ZipArchive::Failure::OpenFailed:
        return QStringLiteral("Die Datei konnte nicht als Backup geöffnet werden.");
    case ZipArchive::Failure::UnsafeEntry:
        return QStringLiteral("Das Backup enthält Dateinamen, die nicht sicher entpackt werden können.");
    case ZipArchive::Failure::WrongPassword:
        return QStringLiteral("Das Passwort ist falsch.");
    case ZipArchive::Failure::NoSpace:
        return QStringLiteral("Auf dem Datenträger ist nicht genug Platz.");
    case ZipArchive::Failure::Damaged:
        return QStringLiteral("Das Backup ist beschädigt.");
    case ZipArchive::Failure::TooManyEntries:
        return QStringLiteral("Das Backup hat zu viele Einträge.");
    // Also used when the target folder itself could not be made; the hint names "Backup" because
    // extractBackup always unpacks into a folder of that name.
    case ZipArchive::Failure::WriteFailed:
        return QStringLiteral("Die Dateien konnten nicht geschrieben werden (ist der Ordner „Backup“ schon "
                              "vorhanden?).");
    case ZipArchive::Failure::Cancelled:
        break;
    }
    return QStringLiteral("Das Backup konnte nicht entpackt werden.");
}

// `number` counts from one. An empty value is reported as none, so that a restore does not create
// items for boxes that were never filled.
std::optional<QString> sessionText(const Session *session, int group, int number)
{
    const QString text = session->value(Session::legacyProtocolKey(group, number));
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Both forms of the content have to be empty, and missing rich text counts as empty. The restore
// relies on this to leave written protocols alone.
bool isEmptyItem(const ProtocolItem *item)
{
    const std::optional<RichText> rich = item->attributedContent();
    return (!rich || rich->isEmpty()) && item->content().isEmpty();
}

}

bool DeveloperConsole::AskConsolePassword()
{
    // A cancelled prompt and a wrong password end the same way, with the refusal shown here;
    // callers only have to stop.
    const std::optional<QString> typed = MessageBox::PasswordInput(QStringLiteral("Passwort?"), QStringLiteral("Passwort?"));
    if (typed && *typed == ServerSettings::developerConsolePassword())
        return true;
    MessageBox::Show(notAllowed);
    return false;
}

// Touches no password: it sets the Cbt value to 0 on every earning and spending with this number.
void DeveloperConsole::btnResetPassword(const QString &billCode)
{
    Therapist *t = therapistForNumberRepair(billCode);
    if (!t)
        return;
    for (AccElement *e : transactionsWithNumber(t, billCode))
        e->setCbt(0);
}

// The result says whether the switch took the wanted position, not whether the data were
// rewritten. It is false only when the password for switching on was refused.
bool DeveloperConsole::SaveCoreDataDecrypted(bool on)
{
    if (on) {
        if (!AskConsolePassword())
            return false;
        Encryption::storeUnencrypted = true;
        return true;
    }
    // Cleared before the question, so declining the rewrite still ends plain storage for values
    // written from now on.
    Encryption::storeUnencrypted = false;
    // Without a data key there is nothing to encrypt the existing values with, so the question is
    // not asked.
    if (!AppState::dataKey)
        return true;
    if (!MessageBox::Question(QStringLiteral("Daten werden nun wieder verschlüsselt gespeichert. Sollen alle Daten "
                                             "erneut gespeichert werden?\nDies kann je nach Anzahl der Daten einige "
                                             "Zeit dauern"),
                              QStringLiteral("Daten erneut speichern?")))
        return true;
    // No old password means the values are read as plain text. A failure has already been shown by
    // the helper, and the switch is off either way, hence true.
    if (!rewriteEncryptedValues(*AppState::dataKey, std::nullopt))
        return true;
    MessageBox::Show(QStringLiteral("Um zu überprüfen, ob die Daten wieder importiert werden können, starten Sie "
                                    "Sorvalin bitte erneut"),
                     QStringLiteral("Fertig"));
    return true;
}

bool DeveloperConsole::tryEncryptedAndNotEncryptedImport(bool on)
{
    // Only switching on needs the password; going back to the stricter reading is open to
    // everyone.
    if (on && !AskConsolePassword())
        return false;
    Encryption::acceptUnencryptedValues = on;
    return true;
}

// Reads and writes under the same key, so the values are stored afresh without a change of key.
// Does nothing before a key is known.
void DeveloperConsole::saveAllCoreData()
{
    if (AppState::dataKey)
        rewriteEncryptedValues(*AppState::dataKey, AppState::dataKey);
}

void DeveloperConsole::openCoreDataPath()
{
    DesktopOpener::openUrl(QUrl::fromLocalFile(CoreDataManager::dataFolder()));
}

void DeveloperConsole::openTempPath()
{
    DesktopOpener::openUrl(QUrl::fromLocalFile(QDir::tempPath()));
}

void DeveloperConsole::btnFilesOpenFolder()
{
    DesktopOpener::openUrl(QUrl::fromLocalFile(QDir::home().filePath(QStringLiteral(".Sorvalin"))));
}

void DeveloperConsole::SetCashPaid(const QString &billCode)
{
    setPaymentMethod(billCode, PaymentMethod::Cash, "SetCashPaid(_:)", QStringLiteral("Cash"));
}

void DeveloperConsole::SetBankPaid(const QString &billCode)
{
    setPaymentMethod(billCode, PaymentMethod::Bank, "SetBankPaid(_:)", QStringLiteral("Bank"));
}

void DeveloperConsole::allSessionsToQUELBSystem()
{
    Therapist *t = therapist();
    if (!t)
        return;
    // Replaces whatever template the session had; the earlier ids are not kept anywhere here.
    for (Session *session : allSessions(t))
        session->setSessionTemplateId(quelbTemplateId);
}

// Works in two ways. With an earning, the transaction goes together with its invoices and the
// billing state of its sessions; without one, only leftovers of the number in the issued list and
// the sessions are cleared. The format entry is removed in both cases.
void DeveloperConsole::deleteRefNr(const QString &billCode)
{
    Therapist *t = therapistForNumberRepair(billCode);
    if (!t)
        return;
    if (AccElement *earning = firstEarningWithNumber(t, billCode)) {
        for (ExternalInvoice *invoice : earning->externalInvoice())
            invoice->remove();
        removeIssuedNumber(t, billCode);
        // Needs the transaction intact, so it runs before the earning is taken out of the lists
        // and deleted.
        Accounting::ResetSessionFinances(earning);
        QList<AccElement *> earnings = t->prop_accElements();
        earnings.removeOne(earning);
        t->setProp_accElements(earnings);
        // The same object may also stand among the spendings; that list is written back only if it
        // did.
        QList<AccElement *> spendings = t->prop_accElementsSpendings();
        if (spendings.removeOne(earning))
            t->setProp_accElementsSpendings(spendings);
        // deleteObject returns an error when it fails, so a true condition is the failure. By now
        // neither list names the earning any more.
        if (CoreDataManager::shared().contextUserData()->deleteObject(earning))
            LOG_ERROR(QStringLiteral("Transaktion konnte nicht gelöscht werden"));
    } else {
        removeIssuedNumber(t, billCode);
        // No transaction leads to the sessions here, so they are found by comparing the number
        // itself and reset one by one.
        for (Session *session : allSessions(t)) {
            if (session->billCode() != billCode)
                continue;
            session->setBillCode(QStringLiteral(""));
            session->setPpaid(false);
            session->setBillWritten(false);
        }
    }
    // Runs after both branches; a number that fits no known format has no entry to remove.
    if (BillCodeManager *manager = t->billCodePrinter())
        if (BillCodeKey *key = manager->FindFormat(billCode))
            manager->RemoveBillCode(billCode, key);
}

void DeveloperConsole::changeRefNr(const QString &source, const QString &target)
{
    Therapist *t = therapist();
    // All conditions must hold: somebody is logged in, the user name is among the permitted ones,
    // and `source` is exactly the one number released for changing.
    if (!t || !AppState::loginUserName
        || !ServerSettings::developerConsoleNumberChangers().contains(*AppState::loginUserName)
        || source != ServerSettings::developerConsoleChangeableNumber()) {
        MessageBox::Show(notAllowed);
        return;
    }
    // Looked up before anything is changed, so a number without an earning leaves the issued list
    // and the sessions as they are.
    AccElement *earning = firstEarningWithNumber(t, source);
    if (!earning)
        return;
    // The new number goes to the end rather than into the old place: changing A to C in [A, B]
    // gives [B, C].
    QStringList codes = t->unique_BillCodes().value_or(QStringList());
    codes.removeAll(source);
    codes << target;
    t->setUnique_BillCodes(codes);
    // Sessions refer to their bill by the text of the number, so they have to change along with
    // the earning or they would lose the link.
    for (Session *session : allSessions(t))
        if (session->billCode() == source)
            session->setBillCode(target);
    earning->setBillCode(target);
    MessageBox::Show(QStringLiteral("Geändert. Bitte neustarten"));
}

void DeveloperConsole::refNr_Click()
{
    Therapist *t = therapist();
    if (!t) {
        MessageBox::Show(QStringLiteral("Erst einloggen"));
        return;
    }
    QString text;
    // The separator comes before each number, so A1 and A2 are shown as ";A1;A2".
    for (const QString &code : t->unique_BillCodes().value_or(QStringList()))
        text += QLatin1Char(';') + code;
    MessageBox::Show(text, QStringLiteral("Info"));
}

// Rebuilds the list of issued numbers from the earnings alone and stores it only after the user
// has checked it. Numbers in the old list that no earning carries are dropped by this.
void DeveloperConsole::fixRefNr_Click()
{
    Therapist *t = therapist();
    if (!t)
        return;
    QStringList codes;
    QString text;
    for (const AccElement *e : t->prop_accElements()) {
        codes << e->billCode();
        text += QLatin1Char(';') + e->billCode();
    }
    if (MessageBox::Question(QStringLiteral("Bitte Nummern überprüfen:\n") + text
                             + QStringLiteral("\n\nSollen diese übernommen werden?")))
        t->setUnique_BillCodes(codes);
}

void DeveloperConsole::extractBackup(const QString &archivePath)
{
    const std::optional<QString> typed = MessageBox::PasswordInput(
        QStringLiteral("Passwort."), QStringLiteral("Passwort für Backup eingeben. Leerlassen, wenn keines angegeben wurde."));
    // An empty entry stands for a backup without a password, as the prompt says.
    const std::optional<QString> password = typed && !typed->isEmpty() ? typed : std::nullopt;
    // The folder lies beside the archive: /a/x.svbackup is unpacked into /a/Backup.
    const QString target = QFileInfo(archivePath).absoluteDir().filePath(QStringLiteral("Backup"));

    ZipArchive::Error error;
    const auto archive = ZipArchive::open(archivePath, ZipArchive::Options{}, error);
    // Each step below runs only if the one before it succeeded. The password is checked before the
    // folder is made, so a wrong one leaves no empty folder behind. The worker writes `failed` and
    // uses the local variables by reference, which works because run() returns only when it has
    // finished.
    std::optional<ZipArchive::Error> failed;
    if (!archive)
        failed = error;
    else if (archive->hasPassword() && !archive->checkPassword(password))
        failed = ZipArchive::Error{ZipArchive::Failure::WrongPassword, QStringLiteral("wrong password")};
    else if (!QDir().mkpath(target))
        failed = ZipArchive::Error{ZipArchive::Failure::WriteFailed, QStringLiteral("folder not made")};
    else
        BackgroundWork::run([&] { failed = archive->extract(archive->entries(), target, password); });
    if (failed) {
        // The technical detail goes to the log, while the user gets the plain text for the kind of
        // failure.
        LOG_ERROR_E(failed->detail);
        MessageBox::Show(failureText(*failed), QStringLiteral("Error"));
        return;
    }
    DesktopOpener::openUrl(QUrl::fromLocalFile(target));
}

void DeveloperConsole::compresImages()
{
    if (!therapist())
        return;
    const StorageImage image = Therapist::documentImage();
    // Compacting needs an existing image, and a practitioner may not have one yet.
    if (image.fileExists())
        DmgStorageManager::compact(image);
}

// Matches by name across all clients, so every session of that name is changed. Only the bill
// number and the written flag are cleared; the transaction, the issued list and the paid flag
// stay. An empty name is refused, as it would match all unnamed sessions.
void DeveloperConsole::deleteRefOfSession(const QString &sessionName)
{
    Therapist *t = therapist();
    if (!t || sessionName.isEmpty())
        return;
    for (Session *session : allSessions(t)) {
        if (session->name() != sessionName)
            continue;
        session->setBillWritten(false);
        session->setBillCode(QString());
    }
}

void DeveloperConsole::demoMode(bool on)
{
    AppState::demoModeActive = on;
}

void DeveloperConsole::resetDemoMode()
{
    Therapist *t = therapist();
    // The suffix is the guard against deleting a real practice: "test$demo" passes, "test" ends
    // here without a message.
    if (!t || t->name().isEmpty() || !t->userName().endsWith(QLatin1String("$demo")))
        return;
    if (!MessageBox::Question(QStringLiteral("Sollen die Daten des Benutzers ") + t->userName()
                              + QStringLiteral(" wirklich gelöscht werden (Benutzer die mit \"$demo\" enden sind "
                                               "Demo-Modus Benutzer.")))
        return;
    // The folder has to be read and removed while the therapist still exists, since its path comes
    // from the settings. A save path that is not a local file gives an empty string, and then no
    // folder is removed.
    if (const Settings *settings = t->settings()) {
        QString ignored;
        const QString folder = settings->savePath().toLocalFile();
        if (!folder.isEmpty())
            FileOperations::removeItem(folder, ignored);
    }
    // Called on the therapist, so it has to come before the object itself is deleted.
    t->deleteCodeRows();
    CoreDataManager::shared().contextUserData()->deleteObject(t);
}

// Copies protocol texts stored under the keys of older versions into today's protocol items and
// returns how many were filled. The old values are only read, not cleared.
int DeveloperConsole::restoreProtocols()
{
    Therapist *t = therapist();
    if (!t)
        return 0;
    int restored = 0;
    for (Session *session : allSessions(t)) {
        // The template's styles decide which item an old box belongs to, so a session without a
        // template cannot be restored.
        const std::shared_ptr<Template> sessionTemplate = session->sessionTemplate();
        if (!sessionTemplate)
            continue;
        const Template::Groups &groups = sessionTemplate->protocolStyles();
        // Group 0 holds the short protocols and group 1 the long ones; a template with fewer
        // groups ends the loop early.
        for (int group = 0; group < 2 && group < groups.size(); ++group) {
            const auto &styles = groups[group]->protocolElementStyles();
            // Older versions kept ten boxes per group.
            for (int i = 0; i < styles.size() && i < 10; ++i) {
                // Old boxes are numbered from one, so the style at index 0 reads box 1 and index 9
                // reads box 10.
                const std::optional<QString> text = sessionText(session, group, i + 1);
                if (!text)
                    continue;
                QList<ProtocolItem *> items = group == 0 ? session->prop_shortProtocols() : session->prop_longProtocols();
                // Items are matched by the style's element id, not by position, so their order in
                // the list does not matter.
                const QString id = styles[i]->id().value_or(QString());
                ProtocolItem *item = nullptr;
                for (ProtocolItem *candidate : items)
                    if (candidate->xmlElementId() == id) {
                        item = candidate;
                        break;
                    }
                if (!item) {
                    // `items` is a copy of the session's list, so a new item only becomes part of
                    // the session once the extended list is set again below. An existing empty
                    // item is filled in place.
                    item = ProtocolItem::create(items, *styles[i]);
                    items << item;
                    if (group == 0)
                        session->setProp_shortProtocols(items);
                    else
                        session->setProp_longProtocols(items);
                } else if (!isEmptyItem(item)) {
                    // Text already in the item wins over the old version's text, and the item is
                    // not counted.
                    continue;
                }
                item->setAttributedContent(RichText::fromPlainText(*text));
                ++restored;
            }
        }
    }
    MessageBox::Show(QStringLiteral("Es wurden ") + QString::number(restored)
                     + QStringLiteral(" Protokolle aus älteren Versionen wiederhergestellt."));
    return restored;
}

void DeveloperConsole::requestCalendarAccess()
{
    EventsCalendarManager &calendar = EventsCalendarManager::shared();
    // Without an event store there is nothing to ask access for, so the failure is shown at once.
    if (!calendar.eventStore) {
        MessageBox::Show(QStringLiteral("Fehler"));
        return;
    }
    // The outcome is known only when the callback runs, so the message is shown from there.
    calendar.requestAccess([](bool granted, const QString &) {
        MessageBox::Show(granted ? QStringLiteral("Erfolgreich") : QStringLiteral("Fehler"));
    });
}
