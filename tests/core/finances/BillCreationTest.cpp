// Bills made from chosen sessions: grouping per 10, numbering, amounts, the
// receipt stage without a register and with cbird, and undoing a bill.

#include "BillFixture.h"

#include "DevServerProcess.h"
#include "KillPoints.h"
#include "KilledRuns.h"
#include "MountedDocumentImage.h"
#include "SqliteDiskFull.h"
#include "TestOutput.h"
#include "WithoutPermissionOverride.h"

#include "model/BillCodeManager.h"
#include "model/DrivingLog.h"
#include "model/ExternalInvoice.h"
#include "model/TherapistSteps.h"
#include "accounting/Money.h"
#include "finances/CBird.h"
#include "finances/HelloCash.h"
#include "finances/TransactionCommands.h"
#include "shell/DesktopOpener.h"
#include "shell/LogManager.h"
#include "shell/SystemErrorText.h"

#include <brunnelhaven/RequestData.h>
#include <brunnelhaven/RequestRecords.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>

#include <cerrno>
#include <cmath>

namespace {
// The year is the last one or two digits without padding: 2026 gives "E26", while 2105 would give
// "E5". It is read from the clock at each call, so the tests name their expected numbers with it
// instead of a fixed year.
QString yearPrefix()
{
    return QStringLiteral("E") + QString::number(QDate::currentDate().year() % 100);
}
}

// Adds one lookup to the fixture. The tests share its creation, therapist and client and the
// recorded boxes and notices. They set the choice on creation, call CreateBill, let settle finish
// what is still pending, and then read the therapist's list of bills.
class BillCreationTest : public BillFixture
{
protected:
    // The transaction of a bill not yet booked.
    AccElement *inFlight(const Session *billed)
    {
        // CreateBill has put the number on the session by the time it returns, so the bill is
        // found by comparing numbers. With no match value(0) gives a null pointer, which callers
        // must check. A session without a number would match any bill that has none either.
        return context()
            ->fetch<AccElement>([&](const AccElement *a) { return a->billCode() == billed->billCode(); })
            ->value(0);
    }
};

// 25 sessions must become bills of 10, 10 and 5 in the order chosen, so bill i starts at chosen[i
// * 10]. The third starts at chosen[20], which its note calls "Sitzung 21".
TEST_F(BillCreationTest, MoreThanTenSessionsAreSplitIntoBillsOfTenWithConsecutiveNumbers)
{
    const QList<Session *> chosen = sessions(25);
    creation->selectedSessions = chosen;
    // The answer is queued beforehand because the question is asked inside CreateBill: the alert
    // is already recorded when the call returns, before settle has run.
    boxes.answer(AlertResponse::FirstButton);
    creation->CreateBill();

    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts[0].messageText, QStringLiteral("Sie haben mehr als 10 Sessions ausgewählt. Es werden mehrere "
                                                          "Rechnungen/Transaktionen generiert. Fortfahren?"));
    // Filed at once, so that any save stores them whole.
    EXPECT_EQ(therapist->prop_accElements().size(), 3);
    // The bills exist before this call. Their notices and the end of the loading state are looked
    // at after it, because parts of a run may finish later than CreateBill returns.
    settle();

    const QList<AccElement *> bills = therapist->prop_accElements();
    ASSERT_EQ(bills.size(), 3);
    const QList<int> sizes{10, 10, 5};
    for (int i = 0; i < 3; ++i) {
        // The pattern puts two zeros before a single digit, so it fits bills 1 to 9 of a year: i =
        // 0 gives 001 after the prefix and i = 2 gives 003.
        EXPECT_EQ(bills[i]->billCode(), yearPrefix() + QStringLiteral("00%1").arg(i + 1));
        EXPECT_EQ(bills[i]->prop_billedSessions().size(), sizes[i]);
        EXPECT_EQ(bills[i]->prop_billedSessions().first(), chosen[i * 10]);
        EXPECT_EQ(bills[i]->type(), QStringLiteral("Sessiontransaktion"));
        EXPECT_EQ(bills[i]->billedClient(), client);
        EXPECT_EQ(bills[i]->sourceCodeName(), QStringLiteral("KL01"));
        EXPECT_EQ(bills[i]->receiverName(), QStringLiteral("Dr. Berta Praxis"));
        // Sessions made without a price cost 80 here, so the three bills hold 800, 800 and 400.
        EXPECT_DOUBLE_EQ(bills[i]->cbt(), 80.0 * sizes[i]);
        EXPECT_FALSE(bills[i]->paid());
    }
    for (Session *s : chosen) {
        EXPECT_TRUE(s->billWritten());
        EXPECT_FALSE(s->billCode().isEmpty());
    }
    EXPECT_EQ(therapist->numberOfBills(), 3);
    EXPECT_FALSE(creation->billLoading());
    EXPECT_FALSE(creation->undoAvailable()) << "transaction only writes no documents";
    // The note lists the sessions of its own bill, so the third one begins at 21 and does not
    // repeat the twenty billed before it.
    EXPECT_EQ(bills[2]->note(), QStringLiteral("Zu dieser Transaktion gehören die Sessions mit den Namen:\n - Sitzung "
                                               "21\n - Sitzung 22\n - Sitzung 23\n - Sitzung 24\n - Sitzung 25"));
    EXPECT_EQ(notices().count(QStringLiteral("Beleg erstellt | Transaktion gespeichert/fertig!")), 3);
    // The category "emailCategory" belongs to a notice whose invoice can be mailed. This run
    // writes no invoice, so no notice may carry it.
    for (const NotificationRequest &n : center.posted)
        EXPECT_NE(n.categoryIdentifier, QStringLiteral("emailCategory")) << "no invoice to mail";
}

// Two different reasons lead to the same refusal. The first call has sessions but a client without
// a code name, the second has a code name but no sessions. The name is put back in between so that
// each call fails for one reason alone.
TEST_F(BillCreationTest, AnEmptyOrNamelessChoiceIsRefused)
{
    const QList<Session *> chosen = sessions(2);
    client->person()->setCodeName(QString());
    creation->selectedSessions = chosen;
    creation->CreateBill();
    client->person()->setCodeName(QStringLiteral("KL01"));
    creation->selectedSessions.clear();
    creation->CreateBill();
    settle();

    // Two alerts for two calls show that neither was passed over silently. The texts are the same
    // even where sessions were chosen and the name was missing.
    ASSERT_EQ(boxes.alerts.size(), 2);
    for (const AlertRequest &a : boxes.alerts) {
        EXPECT_EQ(a.messageText, QStringLiteral("Leere Auswahl"));
        EXPECT_EQ(a.informativeText, QStringLiteral("Sie haben keine Sessions ausgewählt. \nBitte wählen Sie zuerst links "
                                                    "eine oder mehrere Sessions aus der Liste aus."));
    }
    EXPECT_TRUE(therapist->prop_accElements().isEmpty());
    EXPECT_FALSE(chosen[0]->billWritten());
}

// VAT is rounded on each session before it is added up. 33.33 carries 6.3327, rounded to 6.33,
// which makes 39.66. Two sessions of 83.33 carry 15.83 each, together 31.66, which makes 198.32;
// rounding once on the sum would give 198.33.
TEST_F(BillCreationTest, VatIsChargedPerSessionAndRoundedToTheCent)
{
    struct Case
    {
        QList<double> costs;
        double gross;
        QString text;
    };
    // The texts show that the amount is written with a point, and with one decimal where the
    // second would be zero: 119 is "119.0" and 142.8 stays "142.8".
    const QList<Case> cases = {
        {{100.0, 20.0}, 142.8, QStringLiteral("142.8 inkl. 19.0% MwSt.")},
        {{100.0}, 119.0, QStringLiteral("119.0 inkl. 19.0% MwSt.")},
        {{33.33}, 39.66, QStringLiteral("39.66 inkl. 19.0% MwSt.")},
        // 15,83 VAT per session, where 19 % of the sum would be 31,67.
        {{83.33, 83.33}, 198.32, QStringLiteral("198.32 inkl. 19.0% MwSt.")},
    };
    creation->applyVat = true;
    for (const Case &c : cases) {
        QList<Session *> chosen;
        // One call gives all its sessions the same price, so a case with different prices calls
        // sessions once for each of them.
        for (double cost : c.costs)
            chosen << sessions(1, cost);
        creation->selectedSessions = chosen;
        creation->CreateBill();
        settle();
        // New bills are added at the end of the list, so the last one belongs to the case just run
        // although the earlier cases' bills are still there.
        AccElement *bill = therapist->prop_accElements().last();
        EXPECT_DOUBLE_EQ(bill->net(), Money::sum(c.costs));
        // The gross is compared exactly, so it must be the very double that the literal gives,
        // with no leftover from adding fractions. The net above gets the small tolerance of
        // EXPECT_DOUBLE_EQ.
        EXPECT_EQ(bill->cbt(), c.gross);
        // taxAmount holds the gross with VAT included, not the VAT alone: for 100 and 20 it is
        // 142.8, not 22.8. Code that reads it as the tax would be wrong by the whole net.
        EXPECT_EQ(bill->taxAmount(), c.gross);
        EXPECT_EQ(bill->taxPercent(), 19.0);
        EXPECT_TRUE(bill->vatEnabledTransaction());
        EXPECT_EQ(bill->grossString(), c.text);
    }

    // Without VAT both tax fields are zero and the net stays unset, which is different from a net
    // of zero. A reader of net_() therefore has to handle the empty case.
    creation->applyVat = false;
    creation->selectedSessions = sessions(1, 100);
    creation->CreateBill();
    settle();
    AccElement *plain = therapist->prop_accElements().last();
    EXPECT_EQ(plain->taxPercent(), 0.0);
    EXPECT_EQ(plain->taxAmount(), 0.0);
    EXPECT_FALSE(plain->vatEnabledTransaction());
    EXPECT_FALSE(plain->net_().has_value());
    EXPECT_EQ(plain->driveDist(), 0.0);
}

// Eleven sessions need two bills. The first gets its number and must survive, while the second
// gets none and must leave its session untouched.
TEST_F(BillCreationTest, FailedNumberingAsksAndEndsTheRunKeepingTheBillsMade)
{
    const QList<Session *> chosen = sessions(11);
    creation->selectedSessions = chosen;
    int asked = 0;
    // The first bill gets a typed number; then the numbering fails.
    BillCodeRequest::pickByHand = [&](bool isSpending) -> std::optional<QString> {
        EXPECT_FALSE(isSpending);
        if (++asked == 1)
            return QStringLiteral("R-1");
        therapist->setBillCodePrinter(nullptr);
        return std::nullopt;
    };
    // The answers are used up in the order they are queued, so the one for the split must come
    // before the one for the retry. Swapped, the run would be refused at the first question.
    boxes.answer(AlertResponse::FirstButton);  // more than 10: go on
    boxes.answer(AlertResponse::SecondButton); // "Erneut versuchen?": no
    creation->CreateBill();
    settle();

    ASSERT_EQ(boxes.alerts.size(), 2);
    EXPECT_EQ(boxes.alerts[1].messageText, QStringLiteral("Erneut versuchen?"));
    EXPECT_TRUE(notices().contains(QStringLiteral("Fehler | Beim Erstellen der Referenznummer ist ein Fehler aufgetreten")));
    const QList<AccElement *> bills = therapist->prop_accElements();
    ASSERT_EQ(bills.size(), 1);
    EXPECT_EQ(bills[0]->billCode(), QStringLiteral("R-1"));
    EXPECT_EQ(bills[0]->prop_billedSessions().size(), 10);
    // chosen[10] is the eleventh session and the whole of the second bill. It has to stay free so
    // that it can be billed later.
    EXPECT_FALSE(chosen[10]->billWritten());
    EXPECT_FALSE(creation->billLoading());
}

// Because both bills carry the number "TutorialElement", an undo that looked for its bill or its
// sessions by number would also take the first one away. The test passes only if the undo works on
// the bill of the failed receipt itself.
TEST_F(BillCreationTest, AFailedReceiptUndoesOnlyItsOwnBill)
{
    // The tutorial gives every bill the same number.
    AppState::tutorialActive = true;
    const QList<Session *> first = sessions(2);
    creation->selectedSessions = first;
    creation->CreateBill();
    settle();
    ASSERT_EQ(therapist->prop_accElements().size(), 1);
    AccElement *kept = therapist->prop_accElements().first();
    EXPECT_EQ(kept->billCode(), QStringLiteral("TutorialElement"));

    // A HelloCash record without credentials cannot issue the cash receipt.
    registerOf(1, QString());
    // Setup comes after the register record is in place, here and in the other register tests, and
    // before the first cash bill.
    BrunnelhavenManager::Setup(therapist);
    creation->setCashPaid = true;
    const QList<Session *> second = sessions(1);
    creation->selectedSessions = second;
    // Clearing the notices of the first bill lets the check below compare the whole list with the
    // one message of the failed run.
    center.posted.clear();
    creation->CreateBill();
    settle();

    // The lists are compared by pointer, so the first bill must still be the same object and not
    // one that was removed and made again.
    EXPECT_EQ(therapist->prop_accElements(), QList<AccElement *>{kept});
    EXPECT_TRUE(first[0]->billWritten() && first[1]->billWritten());
    EXPECT_EQ(first[0]->billCode(), QStringLiteral("TutorialElement"));
    // The undo has to take back all three marks on the session: billed, paid and the number. A
    // session that kept one of them could not be billed again as the message promises.
    EXPECT_FALSE(second[0]->billWritten());
    EXPECT_FALSE(second[0]->paid());
    EXPECT_TRUE(second[0]->billCode().isEmpty());
    // One message: why, and that no bill was made.
    EXPECT_EQ(notices(), QStringList{QStringLiteral(
                             "Keine Rechnung erstellt | Authentifizierung fehlgeschlagen: Hellocash API Token ungültig"
                             "\n\nDie Registrierkasse hat keinen Beleg ausgestellt, daher wurde die Rechnung "
                             "TutorialElement nicht erstellt. Ihre Sessions sind wieder unverrechnet und können erneut "
                             "verrechnet werden.")});
    EXPECT_FALSE(creation->billLoading());
}

// With no register record, cash is settled by the bill alone. Bill and sessions are paid, the
// receipt id stays empty, and the notice is the same as for any other bill.
TEST_F(BillCreationTest, CashWithoutARegisterIsPaidWithoutReceipt)
{
    creation->setCashPaid = true;
    const QList<Session *> chosen = sessions(2);
    creation->selectedSessions = chosen;
    creation->CreateBill();
    settle();
    AccElement *bill = therapist->prop_accElements().value(0);
    ASSERT_TRUE(bill);
    EXPECT_TRUE(bill->paid());
    EXPECT_TRUE(bill->cashPaid());
    EXPECT_TRUE(bill->brunnelhavenInvoiceId().isEmpty());
    EXPECT_TRUE(chosen[0]->paid() && chosen[1]->paid());
    EXPECT_EQ(notices(), QStringList{QStringLiteral("Beleg erstellt | Transaktion gespeichert/fertig!")});
}

TEST_F(BillCreationTest, CbirdReceiptFileMarksTheBillPaidAndWarnsInTestMode)
{
    registerOf(2, QStringLiteral("4711"));
    BrunnelhavenManager::Setup(therapist);
    // Test mode is switched on both in the program's configuration and in the therapist's settings
    // before the bill is made, so that the bills are marked as made in test mode.
    Config::TestMode = true;
    therapist->settings()->setBrunnelhavenTestmode(true);
    creation->setCashPaid = true;
    // Twelve sessions make two bills, of ten and of two. That puts two receipts into the folder
    // almost at once, which is what the check of the file names needs.
    const QList<Session *> chosen = sessions(12);
    chosen[0]->setTypeOfService(QStringLiteral("Einzeltherapie"));
    creation->selectedSessions = chosen;
    boxes.answer(AlertResponse::FirstButton);
    creation->CreateBill();
    settle();

    const QList<AccElement *> bills = therapist->prop_accElements();
    ASSERT_EQ(bills.size(), 2);
    for (AccElement *bill : bills) {
        EXPECT_EQ(bill->brunnelhavenInvoiceId(), QStringLiteral("cbird"));
        EXPECT_EQ(bill->paymentMethod(), qint64(1));
        EXPECT_TRUE(bill->brunnelhavenTestModeCreated());
    }
    // The alerts also hold the question about more than ten sessions, so the warnings are counted
    // by their title and not by the length of the list.
    int warnings = 0;
    for (const AlertRequest &a : boxes.alerts)
        warnings += a.messageText == QStringLiteral("Warnung");
    EXPECT_EQ(warnings, 2) << "once per bill";

    // The register's authentication text, here "4711", is used as the name of the folder below
    // cbirdWatch in the home directory.
    const QDir folder(QDir::home().filePath(QStringLiteral("cbirdWatch/4711")));
    // Sorting by name makes files[0] the receipt of the first bill. The description checked below
    // contains that bill's number and would show it if the names sorted the other way.
    const QStringList files = folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 2) << "two receipts in the same second get two names";
    QFile file(folder.filePath(files[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray json = file.readAll();
    // The file must start directly with the JSON, without a byte order mark, and stay on a single
    // line.
    EXPECT_FALSE(json.startsWith("\xEF\xBB\xBF"));
    EXPECT_FALSE(json.contains('\n'));
    const QJsonObject receipt = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(receipt.value("zahlungsmittel").toString(), QStringLiteral("Bar"));
    const QJsonObject line = receipt.value("positionen").toArray().at(0).toObject();
    EXPECT_EQ(line.value("bezeichnung").toString(), QStringLiteral("Einzeltherapie (") + bills[0]->billCode() + ")");
    // Prices in the file are whole cents, so 80.00 is written as 8000. The line names the
    // session's type of service followed by the bill's number in brackets.
    EXPECT_EQ(line.value("einzelpreis").toInteger(), 8000);
    EXPECT_EQ(line.value("menge").toInteger(), 1);
    EXPECT_EQ(line.value("ust").toInteger(), 0);
}

// Cents cuts off fractions of a cent, yet must not lose one to binary rounding. 66.666 gives 6666,
// not 6667, while 0.29 * 100 is 28.999999999999996 as a double and must still give 29. NaN,
// infinity and 1e300 fit no qint64 and give no value.
TEST_F(BillCreationTest, CbirdCentsAndRegisterNumbers)
{
    const QList<std::pair<double, std::optional<qint64>>> cents = {
        {80.35, 8035}, {0.29, 29}, {66.666, 6666}, {0.5, 50}, {80.0, 8000}, {-12.34, -1234},
        {std::nan(""), std::nullopt}, {1e300, std::nullopt}, {HUGE_VAL, std::nullopt},
    };
    for (const auto &[price, expected] : cents)
        EXPECT_EQ(CBird::Cents(price), expected) << price;

    EXPECT_FALSE(CBird::cbirdWatchPath()) << "no register record";
    registerOf(2, QStringLiteral("../x"));
    EXPECT_FALSE(CBird::cbirdWatchPath());
    // The text becomes a folder name, so "..", a text with a slash and an empty one are refused.
    // They would lead out of the watch folder, into a nested one, or to the watch folder itself.
    for (const QString &bad : {QStringLiteral(".."), QStringLiteral("a/b"), QString()}) {
        therapist->brunnelhavenAuthentication()->setHelloCashAuthenticationString(bad);
        EXPECT_FALSE(CBird::cbirdWatchPath()) << bad.toStdString();
    }
    // The same record is changed and asked again, so the path must follow the current text. A good
    // one gives a path whose folder exists as soon as it is returned.
    therapist->brunnelhavenAuthentication()->setHelloCashAuthenticationString(QStringLiteral("4711"));
    ASSERT_TRUE(CBird::cbirdWatchPath());
    EXPECT_TRUE(QDir(*CBird::cbirdWatchPath()).exists());

    // A request without lines gives an empty line list.
    const HelloCashCreateInvoiceRequestData empty(1, QStringLiteral("Bar Bezahlung"), QStringLiteral("A-9"),
                                                  QStringLiteral("Bar"), 0, {});
    // The request has no lines, so no bill is needed and a null pointer is accepted. The result is
    // still an object with an empty "positionen" list, not a missing value.
    const std::optional<CBirdInvoieObject> object = CBird::CreateCBirdInvoice(empty, nullptr);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->toJson(), QByteArray(R"({"positionen":[],"zahlungsmittel":"Bar"})"));
}

// Two runs differ in their receiver. For both receivers the files are written and opened; for none
// they are written and attached just the same, but the opener must stay unused.
TEST_F(BillCreationTest, InvoicesAreWrittenAttachedAndOpenedForTheReceiver)
{
    // The image has to be there before the bill is made, because the invoice files are written
    // into it.
    const MountedDocumentImage image(therapist);
    RecordingDesktopOpener opener;
    // Unlike the transaction-only mode of the earlier tests, LeaveBillOpen writes invoice files,
    // and with them the undo becomes available.
    creation->transactionCreationMode = TransactionCreationMode::LeaveBillOpen;
    creation->receiverMode = ReceiverMode::Both;
    const QList<Session *> chosen = sessions(2, 90);
    creation->selectedSessions = chosen;
    creation->CreateBill();
    settle();

    ASSERT_EQ(therapist->prop_accElements().size(), 1);
    AccElement *bill = therapist->prop_accElements().first();
    ExternalInvoice *anonymous = bill->GetExternalInvoice(AccElementAnonymity::anonym);
    ExternalInvoice *named = bill->GetExternalInvoice(AccElementAnonymity::notAnonym);
    ASSERT_TRUE(anonymous && named);
    EXPECT_TRUE(QFileInfo::exists(named->filePath().toLocalFile()));
    keepTestOutput(named->filePath().toLocalFile(), QStringLiteral("bill-named.xlsx"));
    // Comparing lists checks the order as well as the files: the same two in reverse would fail.
    EXPECT_EQ(opener.opened, (QList<QUrl>{anonymous->filePath(), named->filePath()})) << "anonymous first";
    EXPECT_TRUE(creation->undoAvailable());
    EXPECT_FALSE(creation->billLoading());

    // Receiver none: written and attached, nothing opened.
    opener.opened.clear();
    creation->receiverMode = ReceiverMode::None;
    creation->selectedSessions = sessions(1, 90);
    creation->CreateBill();
    settle();
    ASSERT_EQ(therapist->prop_accElements().size(), 2);
    EXPECT_TRUE(therapist->prop_accElements().last()->GetExternalInvoice(AccElementAnonymity::anonym));
    EXPECT_TRUE(opener.opened.isEmpty());
    // No template was ever chosen: the built-in one serves without a word.
    EXPECT_FALSE(notices().join(QLatin1Char('\n')).contains(QStringLiteral("Vorlage nicht gefunden")));
    // Falling back to the built-in template must not store a name on the client, or the client
    // would from then on look as if a template had been chosen.
    EXPECT_TRUE(client->defaultInvoiceTemplateFileName().isEmpty());
}

namespace {

// The desktop shows each notice at once; the test looks at the moment it
// appears.
class WatchingCenter : public RecordingNotificationCenter
{
public:
    void add(const NotificationRequest &request, std::function<void(bool, const QString &)> done) override
    {
        // The hook runs before the base class records the notice and takes over done, so it sees
        // the request unchanged. It may be left empty, and then this behaves like the plain
        // recorder.
        if (onAdd)
            onAdd(request);
        RecordingNotificationCenter::add(request, std::move(done));
    }
    std::function<void(const NotificationRequest &)> onAdd;
};

// True only when the bill has a named invoice and its file is on the disk. A missing bill or a
// missing attachment gives false, so it can be called at any moment of a run.
bool namedInvoiceWritten(AccElement *e)
{
    ExternalInvoice *named = e ? e->GetExternalInvoice(AccElementAnonymity::notAnonym) : nullptr;
    return named && QFileInfo::exists(named->filePath().toLocalFile());
}

}

TEST_F(BillCreationTest, TheBillNoticeComesWhenItsInvoiceIsWritten)
{
    const MountedDocumentImage image(therapist);
    RecordingDesktopOpener opener;
    WatchingCenter watching;
    // One entry is added for each "Beleg erstellt" notice. Expecting exactly one true therefore
    // checks two things: the notice came once, and the file was there when it came.
    QList<bool> invoiceThere;
    watching.onAdd = [&](const NotificationRequest &n) {
        if (n.title == QStringLiteral("Beleg erstellt"))
            invoiceThere << namedInvoiceWritten(therapist->prop_accElements().value(0));
    };
    creation->transactionCreationMode = TransactionCreationMode::LeaveBillOpen;
    creation->selectedSessions = sessions(2, 90);
    creation->CreateBill();
    settle();

    EXPECT_EQ(invoiceThere, QList<bool>{true}) << "the e-mail button mails a file that exists";
    ASSERT_EQ(watching.posted.size(), 1);
    EXPECT_EQ(watching.posted[0].body, QStringLiteral("Transaktion gespeichert/fertig!"));
    // This is the counterpart of the transaction-only test: with an invoice written, the notice
    // carries the category that the other one must not have.
    EXPECT_EQ(watching.posted[0].categoryIdentifier, QStringLiteral("emailCategory"));
}

// The test stops between CreateBill and settle, where the receipt is done and the invoice is still
// to come. A mail asked for at that moment must be held back until there is something to attach.
TEST_F(BillCreationTest, AMailAskedForDuringTheReceiptWaitsForTheInvoice)
{
    const MountedDocumentImage image(therapist);
    RecordingDesktopOpener opener;
    registerOf(2, QStringLiteral("4711"));
    BrunnelhavenManager::Setup(therapist);
    creation->setCashPaid = true;
    creation->transactionCreationMode = TransactionCreationMode::LeaveBillOpen;
    const QList<Session *> chosen = sessions(1, 90);
    creation->selectedSessions = chosen;
    creation->CreateBill();
    // The register has answered, the invoice is not written yet.
    AccElement *e = inFlight(chosen[0]);
    ASSERT_TRUE(e);
    QList<bool> mailed;
    // The callback is told whether the invoice was written, and the test adds its own look at the
    // disk. Nothing may be recorded before settle, or the mail would go out without its file.
    BillCreation::WhenInvoiceDone(e, [&](bool written) { mailed << (written && namedInvoiceWritten(e)); });
    EXPECT_TRUE(mailed.isEmpty());
    settle();
    EXPECT_EQ(mailed, QList<bool>{true});

    // A finished transaction does not wait.
    BillCreation::WhenInvoiceDone(e, [&](bool written) { mailed << written; });
    EXPECT_EQ(mailed, (QList<bool>{true, true}));
}

// The rest of the run comes back after its bill has been deleted. It must notice that, end the
// loading state and leave the deleted object alone.
TEST_F(BillCreationTest, ABillWhoseTransactionWentDuringTheReceiptEndsTheRun)
{
    registerOf(2, QStringLiteral("4711"));
    BrunnelhavenManager::Setup(therapist);
    creation->setCashPaid = true;
    const QList<Session *> chosen = sessions(1);
    creation->selectedSessions = chosen;
    creation->CreateBill();
    EXPECT_TRUE(creation->billLoading());
    AccElement *e = inFlight(chosen[0]);
    ASSERT_TRUE(e);
    bool waitedInVain = false;
    BillCreation::WhenInvoiceDone(e, [&](bool) { waitedInVain = true; });
    // deleteObject returns an error or nothing, so false means that it worked. The pointer e must
    // not be used after this line.
    ASSERT_FALSE(context()->deleteObject(e));
    settle();

    EXPECT_FALSE(creation->billLoading()) << "the page is usable again";
    // A callback waiting for a deleted bill is dropped. It is not called with false either, since
    // its caller holds a bill that no longer exists.
    EXPECT_FALSE(waitedInVain);
    EXPECT_TRUE(therapist->prop_accElements().isEmpty());
}

namespace {

// The document image's invoice folder, which the program may not write.
QString refuseInvoiceFolder(const MountedDocumentImage &image)
{
    // The folder is made first because a missing one could simply be created by the program.
    // Without the write permission it can still be entered and listed, but no file can be created
    // in it.
    const QString folder = image.mount + QStringLiteral("/Rechnungen");
    EXPECT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    return folder;
}

void allowInvoiceFolder(const QString &folder)
{
    // Has to run before a later step makes the invoices, since that step needs the same folder.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString refusalOf(const QString &folder)
{
    // The reason is built from EACCES and not written out, because the system's wording for it may
    // differ between machines. Notices show the full folder path; the log shortens it.
    return QStringLiteral("Sorvalin darf im Ordner „") + folder + QStringLiteral("“ nicht schreiben (")
        + systemErrorText(EACCES) + QStringLiteral(").");
}

}

// The invoice folder may not be written: the bill stays booked under its
// number, one notice says so, why, and how its invoice is made later; no
// "Beleg erstellt" offers to mail a file that is not there. Its number is
// never given again, and "Rechnung öffnen" makes the invoice once the folder
// may be written.
TEST_F(BillCreationTest, ABillWhoseInvoiceCannotBeWrittenIsKeptAndToldOnce)
{
    const MountedDocumentImage image(therapist);
    RecordingDesktopOpener opener;
    creation->transactionCreationMode = TransactionCreationMode::LeaveBillOpen;
    creation->receiverMode = ReceiverMode::Both;
    const QList<Session *> chosen = sessions(1, 90);
    creation->selectedSessions = chosen;
    const QString folder = refuseInvoiceFolder(image);
    // Emptying the log first makes sure that the lines checked below come from this run.
    LogManager::clearForTests();
    {
        // Permission bits do not stop a privileged user, so the refusal must be provoked inside
        // this guard. settle belongs in the same block, because work that CreateBill leaves
        // pending would otherwise run without it.
        WithoutPermissionOverride asTheUser;
        creation->CreateBill();
        settle();
    }
    allowInvoiceFolder(folder);

    const QString code = yearPrefix() + QStringLiteral("001");
    EXPECT_EQ(notices(), QStringList{QStringLiteral("Rechnung ohne Rechnungsdateien | Die Rechnung ") + code
                                     + QStringLiteral(" ist gebucht, ihre Rechnungsdateien konnten aber nicht "
                                                      "geschrieben werden: ")
                                     + refusalOf(folder)
                                     + QStringLiteral("\n\nDie Rechnung bleibt mit ihrer Nummer unter „Finanzen“ "
                                                      "gespeichert. Sobald die Ursache behoben ist, erstellen Sie die "
                                                      "Rechnungsdateien dort mit einem Rechtsklick auf die Rechnung "
                                                      "und „Rechnung öffnen“.")})
        << notices().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(boxes.alerts.isEmpty());
    EXPECT_TRUE(opener.opened.isEmpty());
    // The failed attempt must not leave a partly written file in the folder.
    EXPECT_TRUE(QDir(folder).isEmpty());
    ASSERT_EQ(therapist->prop_accElements().size(), 1);
    AccElement *kept = therapist->prop_accElements().first();
    EXPECT_EQ(kept->billCode(), code);
    EXPECT_TRUE(kept->ExternalInvoices().isEmpty()) << "no attachment stands in for the missing file";
    EXPECT_TRUE(chosen[0]->billWritten());
    EXPECT_EQ(chosen[0]->billCode(), code);
    EXPECT_FALSE(creation->billLoading());
    // The log names the program's folder, not where it lies.
    const QString log = LogManager::errorLog();
    EXPECT_TRUE(log.contains(QStringLiteral("The invoice files of a bill were not written: Sorvalin darf im Ordner "
                                            "„/…/SV_Files/Rechnungen“ nicht schreiben")))
        << log.toStdString();
    // The mount path tells where the user's folder lies, so it may not appear anywhere in the log,
    // not even in a line this test does not otherwise check.
    EXPECT_FALSE(log.contains(image.mount)) << log.toStdString();
    // Each line gives the reason the user reads, not that of a first try.
    EXPECT_TRUE(log.contains(QStringLiteral("AddFile(file:) -> Sorvalin darf im Ordner „/…/SV_Files/Rechnungen“ nicht "
                                            "schreiben (")
                             + systemErrorText(EACCES) + QStringLiteral(").")))
        << log.toStdString();
    // EXDEV is the system's error for moving a file from one file system to another. The log has
    // to name the missing permission, which the user can do something about.
    EXPECT_FALSE(log.contains(systemErrorText(EXDEV))) << log.toStdString();

    // With false the named invoice is the one opened, not the anonymous one. The attachment and
    // the file that were missing before must both exist afterwards.
    TransactionCommands::openInvoice(kept, false);
    ExternalInvoice *named = kept->GetExternalInvoice(AccElementAnonymity::notAnonym);
    ASSERT_TRUE(named);
    EXPECT_TRUE(QFileInfo::exists(named->filePath().toLocalFile()));
    EXPECT_EQ(opener.opened, QList<QUrl>{named->filePath()});

    center.posted.clear();
    creation->selectedSessions = sessions(1, 90);
    creation->CreateBill();
    settle();
    ASSERT_EQ(therapist->prop_accElements().size(), 2);
    // The first bill keeps 001 although its invoice failed, so the next one is 002. Giving a
    // number back on such a failure would put two bills under one number.
    EXPECT_EQ(therapist->prop_accElements().last()->billCode(), yearPrefix() + QStringLiteral("002"));
    EXPECT_EQ(notices(), QStringList{QStringLiteral("Beleg erstellt | Transaktion gespeichert/fertig!")});
}

// At the register the receipts are issued before the invoices fail; a run
// split into bills of ten tells its bills in one notice.
TEST_F(BillCreationTest, CashBillsAtTheRegisterWithoutInvoicesAreKeptAndToldTogether)
{
    const MountedDocumentImage image(therapist);
    RecordingDesktopOpener opener;
    registerOf(2, QStringLiteral("4711"));
    BrunnelhavenManager::Setup(therapist);
    creation->setCashPaid = true;
    creation->transactionCreationMode = TransactionCreationMode::LeaveBillOpen;
    // Twelve sessions at 80 become two cash bills. Both get their receipt, and then both fail at
    // the same folder.
    const QList<Session *> chosen = sessions(12);
    creation->selectedSessions = chosen;
    boxes.answer(AlertResponse::FirstButton);
    const QString folder = refuseInvoiceFolder(image);
    {
        WithoutPermissionOverride asTheUser;
        creation->CreateBill();
        settle();
    }
    allowInvoiceFolder(folder);

    const QList<AccElement *> bills = therapist->prop_accElements();
    ASSERT_EQ(bills.size(), 2);
    for (AccElement *bill : bills) {
        EXPECT_EQ(bill->brunnelhavenInvoiceId(), QStringLiteral("cbird"));
        EXPECT_TRUE(bill->ExternalInvoices().isEmpty());
    }
    // chosen[11] lies in the second bill, so the run went on to that bill's payment although no
    // invoice could be written.
    EXPECT_TRUE(chosen[11]->paid());
    // One notice names both numbers, joined by "und", and uses the plural throughout. The list
    // must have this single entry, not one notice per bill.
    EXPECT_EQ(notices(), QStringList{QStringLiteral("Rechnungen ohne Rechnungsdateien | Die Rechnungen ") + yearPrefix()
                                     + QStringLiteral("001 und ") + yearPrefix()
                                     + QStringLiteral("002 sind gebucht, ihre Rechnungsdateien konnten aber nicht "
                                                      "geschrieben werden: ")
                                     + refusalOf(folder)
                                     + QStringLiteral("\n\nDie Rechnungen bleiben mit ihren Nummern unter „Finanzen“ "
                                                      "gespeichert. Sobald die Ursache behoben ist, erstellen Sie die "
                                                      "Rechnungsdateien dort mit einem Rechtsklick auf eine Rechnung "
                                                      "und „Rechnung öffnen“.")})
        << notices().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(boxes.alerts.size(), 1) << "only the question about more than ten sessions";
}

// Two sessions of 83,33 at 20 %: a bill booked before VAT was counted row by
// row holds 20 % of their sum (33,33), a bill of today the rows' 16,67 each.
// The receipt, at HelloCash or in cbird's file, asks for what was booked.
TEST_F(BillCreationTest, ReceiptLinesOfAVatBillSumToItsBookedGross)
{
    // lineCents are the expected receipt lines in order, and they must add up to the booked gross.
    // 199.99 becomes 9999 + 10000, the missing cent taken from the first line; 200.00 splits
    // evenly.
    struct Case {
        const char *name;
        double bookedGross;
        QList<qint64> lineCents;
    };
    const Case cases[] = {
        {"booked before VAT by row", 199.99, {9999, 10000}},
        {"booked with VAT by row", 200.00, {10000, 10000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Session *> two = sessions(2, 83.33);
        // The bill is put together by hand, because CreateBill rounds by session and could not
        // produce the older gross of 199.99. The net of 166.66 is twice 83.33, and both taxAmount
        // and cbt hold the gross.
        auto *bill = context()->insert<AccElement>();
        bill->setType(QStringLiteral("Sessiontransaktion"));
        bill->setBillCode(QStringLiteral("E24008"));
        bill->setVatEnabledTransaction(true);
        bill->setTaxPercent(20);
        bill->setNet(166.66);
        bill->setTaxAmount(c.bookedGross);
        bill->setCbt(c.bookedGross);
        bill->setBilledSessions(two);

        const std::optional<RequestData> request =
            HelloCashRequestDataCreator().CreateRequestData(bill, bill->prop_billedSessions());
        ASSERT_TRUE(request);
        // The request carries its data as a base type. The cast gives a null pointer if another
        // kind of request was made, and the assertion stops before it is used.
        const auto *payload =
            dynamic_cast<const HelloCashCreateInvoiceRequestData *>(request->requestDataObject().get());
        ASSERT_TRUE(payload);
        QList<qint64> helloCash;
        for (const auto &line : payload->items())
            helloCash << Money::toCents(line->item_price()) * line->item_quantity();
        EXPECT_EQ(helloCash, c.lineCents);

        // The cbird file is made from the same payload as the HelloCash request. Here the sum is
        // checked and not the single lines, since it is the sum that must match the booking.
        const std::optional<CBirdInvoieObject> file = CBird::CreateCBirdInvoice(*payload, bill);
        ASSERT_TRUE(file);
        qint64 cbird = 0;
        for (const CBirdInvoiePositionen &line : file->positionen)
            cbird += line.einzelpreis.value_or(0) * line.menge.value_or(0);
        EXPECT_EQ(cbird, Money::toCents(c.bookedGross));
    }
}

// A bill's kilometres are the sum of those typed, so its note writes them as
// its invoice does, and they are charged at the rate the preferences show.
TEST_F(BillCreationTest, TheBillsKilometresAreTheSumTyped)
{
    // Each distance counts twice, there and back: 12.1 and 8.7 give 41.6 km, times 0.42 is 17.472,
    // written as 17,47. For 0.1 and 0.2 plain double addition gives 0.30000000000000004, but the
    // bill must hold exactly 0.6.
    const struct
    {
        QList<double> oneWay; // per session, there and back
        double rate;
        double km;
        const char *note;
    } cases[] = {
        {{12.1, 8.7}, 0.42, 41.6, "41.6 km gefahren und mit 17,47 € verrechnet."},
        {{0.1, 0.2}, 0.42, 0.6, "0.6 km gefahren und mit 0,25 € verrechnet."},
        {{15, 0}, 0.375, 30, "30.0 km gefahren und mit 11,25 € verrechnet."},
    };
    for (const auto &c : cases) {
        therapist->settings()->setCostPerKmCustom(c.rate);
        QList<Session *> chosen;
        for (double km : c.oneWay) {
            Session *s = sessions(1).first();
            // A distance of 0 stands for a session without any driving log. The third case thereby
            // checks that such a session adds nothing and does not disturb the sum.
            if (km > 0) {
                DrivingLog *there = DrivingLog::CreateDrivingLog();
                there->setDistance(km);
                // This flag adds the return trip, which is why a typed 12.1 counts as 24.2. It is
                // set before AddToTAccount, together with the distance.
                there->createRetourElementOnSave = true;
                ASSERT_TRUE(there->AddToTAccount());
                s->setDrivingLog(there);
            }
            chosen << s;
        }
        creation->selectedSessions = chosen;
        creation->CreateBill();
        settle();
        const AccElement *bill = therapist->prop_accElements().last();
        // Compared exactly on purpose: a tolerance would accept 0.6000000000000001, which could
        // then show up in a note or an invoice.
        EXPECT_EQ(bill->driveDist(), c.km) << c.note;
        // The kilometres form the last paragraph of the note, after the list of sessions. They are
        // written with a decimal point, the amount with a comma.
        EXPECT_TRUE(bill->note().endsWith(QStringLiteral("\n\n") + QString::fromUtf8(c.note))) << bill->note().toStdString();
    }
}

namespace {

// Each reload makes new objects, so the kill tests remember ids and look the session up again. It
// needs a current therapist with at least one client, and gives a null pointer for an unknown id.
Session *sessionOf(const QString &id)
{
    for (Session *s : TherapistManager::currentTherapist->clients().value(0)->prop_sessions())
        if (s->id() == id)
            return s;
    return nullptr;
}

}

// A bill killed at each step that changes a file (the sync of each of its
// commits among them), with and without a cash register, and the store
// opened again as a start opens it: the bill is whole under its number (its
// sessions billed, its invoice files both there or both missing), or there is
// no bill and its session is free; the next bill takes the number after the
// highest stored. Missing invoice files or a missing receipt are told once,
// the payment without receipt is open, and "Rechnung öffnen" writes the
// invoices under the bill's plain names, whatever the killed run left there.
TEST_F(BillCreationTest, ABillKilledAtAnyStepIsWholeAfterTheNextStart)
{
    // The test forks the work into runs that are killed one step later each time. After each it
    // loads the store as a start would, compares what it finds with what the user is told, and
    // puts the store back for the next.
    KilledRuns runs(home.path());
    const MountedDocumentImage image(therapist);
    RecordingDesktopOpener opener;
    registerOf(2, QStringLiteral("4711"));
    // The second session is never part of the killed bill. It is billed afterwards to show which
    // number comes next.
    const QString billedId = sessions(1, 90).first()->id();
    const QString spareId = sessions(1, 60).first()->id();
    // The fixture's BillCreation works on objects of the open store, so it goes before the store
    // is closed.
    creation.reset();
    ASSERT_TRUE(runs.closeStore());
    const QString first = yearPrefix() + QStringLiteral("001");
    // One bill of one session, as the panel makes it; the mode and receiver
    // of the invoice folder's case.
    const auto bill = [&](const QString &id, TransactionCreationMode mode, bool cash) {
        // Setup is repeated for each bill, because the therapist was loaded anew since the last
        // one. The lambda runs in the killed process and in the test itself, so it takes
        // everything from the current therapist.
        BrunnelhavenManager::Setup(TherapistManager::currentTherapist);
        BillCreation run;
        run.activeClient = TherapistManager::currentTherapist->clients().value(0);
        run.transactionCreationMode = mode;
        run.receiverMode = ReceiverMode::None;
        run.setCashPaid = cash;
        run.selectedSessions = {sessionOf(id)};
        run.CreateBill();
        settle();
        return !run.billLoading();
    };
    const QString invoices = image.mount + QStringLiteral("/Rechnungen");
    // The order matters, since both lists are compared with sorted ones: "." sorts before "_", so
    // the plain file comes before the anonymous copy.
    const QStringList plainNames{QStringLiteral("Rechnung_") + first + QStringLiteral(".xlsx"),
                                 QStringLiteral("Rechnung_") + first + QStringLiteral("_Anonym.xlsx")};
    for (const bool cash : {false, true}) {
        SCOPED_TRACE(cash ? "cash at the register" : "no register");
        const auto inChild = [&] {
            return TherapistManager::loadTherapist() && bill(billedId, TransactionCreationMode::LeaveBillOpen, cash);
        };
        // Step 0 kills nothing. This run shows that the bill succeeds undisturbed and counts the
        // steps that the loop below has to go through.
        const killpoints::Run whole = killpoints::runKilledAt(inChild, 0);
        ASSERT_TRUE(whole.succeeded);
        ASSERT_GT(whole.steps, 0);
        ASSERT_TRUE(runs.putBack());
        // The invoices lie in the document image and are removed separately from putting the store
        // back. Files left by one run would be taken for those of the next.
        QDir(invoices).removeRecursively();
        int made = 0;
        int toldWithoutInvoice = 0;
        int toldWithoutReceipt = 0;
        // The loop goes one past the last step, so its final run is not killed and ends normally.
        // That is why a run may either be killed or succeed.
        for (long at = 1; at <= whole.steps + 1; ++at) {
            SCOPED_TRACE(at);
            const killpoints::Run cut = killpoints::runKilledAt(inChild, at);
            ASSERT_TRUE(cut.killed || cut.succeeded);
            // Loading the therapist is what posts the notices about unfinished bills, so the list
            // must be empty just before it.
            center.posted.clear();
            ASSERT_TRUE(TherapistManager::loadTherapist());
            Therapist *t = TherapistManager::currentTherapist;
            Session *session = sessionOf(billedId);
            const auto stored = context()->fetchEqual<AccElement>(AccElement::Keys::type.name(),
                                                                  QStringLiteral("Sessiontransaktion"));
            ASSERT_TRUE(stored);
            const QList<AccElement *> listed = t->prop_accElements();
            // What the store holds is compared with what the therapist's list shows. Without this
            // a bill could exist, block its number and be visible nowhere.
            EXPECT_EQ(*stored, listed) << "a stored bill no list shows";
            if (listed.isEmpty()) {
                EXPECT_FALSE(session->billWritten());
                EXPECT_TRUE(session->billCode().isEmpty());
                EXPECT_TRUE(notices().isEmpty()) << notices().join(QLatin1Char('\n')).toStdString();
            } else {
                ++made;
                ASSERT_EQ(listed.size(), 1);
                AccElement *e = listed.first();
                EXPECT_EQ(e->billCode(), first);
                EXPECT_EQ(e->prop_billedSessions(), QList<Session *>{session});
                EXPECT_TRUE(session->billWritten());
                EXPECT_EQ(session->billCode(), first);
                EXPECT_TRUE(e->ExternalInvoices().size() == 0 || e->ExternalInvoices().size() == 2)
                    << e->ExternalInvoices().size() << " invoice files";
                for (const ExternalInvoice *invoice : e->ExternalInvoices())
                    EXPECT_TRUE(QFileInfo::exists(invoice->filePath().toLocalFile()));
                // What the bill lacks is told once; a cash payment the
                // register confirmed no receipt for is open, not settled.
                const bool withoutInvoice = e->ExternalInvoices().isEmpty();
                const bool withoutReceipt = cash && e->brunnelhavenInvoiceId().isEmpty();
                toldWithoutInvoice += withoutInvoice;
                toldWithoutReceipt += withoutReceipt;
                if (cash) {
                    // With a receipt the bill and its session are both paid, without one both are
                    // open. A bill settled on one side alone would be wrong after any of the
                    // kills.
                    EXPECT_EQ(e->paid(), !withoutReceipt);
                    EXPECT_EQ(session->paid(), !withoutReceipt);
                    EXPECT_EQ(e->paymentMethodAsText(), withoutReceipt ? QString() : QStringLiteral("Bar Reg.Kasse"));
                }
                if (withoutInvoice || withoutReceipt) {
                    ASSERT_EQ(notices().size(), 1) << notices().join(QLatin1Char('\n')).toStdString();
                    const QString told = notices().first();
                    EXPECT_TRUE(told.startsWith(QStringLiteral("Rechnung nicht fertig erstellt | Sorvalin wurde beim "
                                                               "letzten Mal beendet, bevor die Rechnung ")
                                                + first))
                        << told.toStdString();
                    EXPECT_EQ(told.contains(QStringLiteral("Die Rechnungsdateien von ") + first
                                            + QStringLiteral(" fehlen")),
                              withoutInvoice)
                        << told.toStdString();
                    EXPECT_EQ(told.contains(QStringLiteral("„Rechnung öffnen“")), withoutInvoice);
                    EXPECT_EQ(told.contains(QStringLiteral("Für die Barzahlung von ") + first), withoutReceipt)
                        << told.toStdString();
                    EXPECT_EQ(told.contains(QStringLiteral("„Beleg erstellen…“")), withoutReceipt);
                } else {
                    EXPECT_TRUE(notices().isEmpty()) << notices().join(QLatin1Char('\n')).toStdString();
                }
                // Nothing the killed run held under a hidden name stays, and
                // "Rechnung öffnen" leaves one pair under the plain names.
                EXPECT_EQ(QDir(invoices).entryList(QDir::Files | QDir::Hidden, QDir::Name).filter(QStringLiteral(".tmp-")),
                          QStringList());
                // Called whether or not the files are there already. Either way the folder must
                // end with exactly the two plain names, without a third file under a changed name.
                TransactionCommands::openInvoice(e, false);
                EXPECT_EQ(QDir(invoices).entryList(QDir::Files | QDir::Hidden, QDir::Name), plainNames);
                QStringList attached;
                for (const ExternalInvoice *invoice : e->ExternalInvoices())
                    attached << invoice->filePath().fileName();
                // The order of the attachments is not part of the rule, so they are sorted before
                // the comparison.
                attached.sort();
                EXPECT_EQ(attached, plainNames);

                // Told once: the next start says nothing.
                if (withoutInvoice || withoutReceipt) {
                    center.posted.clear();
                    ASSERT_TRUE(KilledRuns::startAgain());
                    EXPECT_TRUE(notices().isEmpty()) << notices().join(QLatin1Char('\n')).toStdString();
                }
            }
            // The spare bill shows that a killed run neither loses nor wastes a number: it gets
            // 001 if no bill was stored and 002 if one was.
            ASSERT_TRUE(bill(spareId, TransactionCreationMode::TransactionOnly, false));
            EXPECT_EQ(sessionOf(spareId)->billCode(), listed.isEmpty() ? first : yearPrefix() + QStringLiteral("002"));

            ASSERT_TRUE(runs.putBack());
            QDir(invoices).removeRecursively();
            // Later steps would mostly repeat the same failure, so the test stops at the first
            // step that breaks a rule, and the trace names that step.
            if (HasFailure())
                return;
        }
        // These counts make sure that the kills reached the interesting places: some left a bill,
        // some left none, some left a bill without its files, and a receipt was missing in the
        // cash round but not in the other.
        EXPECT_GT(made, 0);
        EXPECT_LT(made, whole.steps + 1);
        EXPECT_GT(toldWithoutInvoice, 0);
        EXPECT_EQ(toldWithoutReceipt > 0, cash);
        RecordProperty(cash ? "stepsCash" : "steps", int(whole.steps));
    }
}

// A cash bill at HelloCash (the stand-in register) killed at each step of its
// run, and the store opened again as a start opens it: a bill whose receipt
// the store does not hold is told once with its number and what to do, and
// is open, not paid in cash; one with its receipt is paid at the register.
TEST_F(BillCreationTest, ACashBillKilledBeforeItsReceiptIsToldAndOpenAtTheNextStart)
{
    KilledRuns runs(home.path());
    QProcess server;
    QUrl origin;
    startDevServer(server, {}, origin);
    // The address of the local server must be set before the first request, and the killed runs
    // take it over from this process.
    ASSERT_TRUE(Config::SetBaseAdressSetting(origin.resolved(QUrl(QStringLiteral("/api/v1/"))).toString()))
        << "no request of this process may have read the register's address before";
    RecordingDesktopOpener opener;
    registerOf(1, QStringLiteral("Bearer sorvalin-dev"));
    Config::UseCustomInvoices = false;
    const QString billedId = sessions(1, 90).first()->id();
    creation.reset();
    ASSERT_TRUE(runs.closeStore());
    const QString first = yearPrefix() + QStringLiteral("001");
    const auto inChild = [&] {
        if (!TherapistManager::loadTherapist())
            return false;
        BrunnelhavenManager::Setup(TherapistManager::currentTherapist);
        Config::TestMode = false;
        BillCreation run;
        run.activeClient = TherapistManager::currentTherapist->clients().value(0);
        run.transactionCreationMode = TransactionCreationMode::TransactionOnly;
        run.setCashPaid = true;
        run.selectedSessions = {sessionOf(billedId)};
        run.CreateBill();
        // The receipt comes from another process over the network, so the run waits for the end of
        // the loading state and does not rely on settle.
        return waitUntil([&] { return !run.billLoading(); });
    };
    const killpoints::Run whole = killpoints::runKilledAt(inChild, 0);
    ASSERT_TRUE(whole.succeeded);
    ASSERT_TRUE(runs.putBack());
    int open = 0;
    // Once a kill leaves the receipt stored, so does every later one: the
    // loop ends there, before the steps of the receipt's own file.
    bool receipted = false;
    long at = 1;
    for (; at <= whole.steps + 1 && !receipted; ++at) {
        SCOPED_TRACE(at);
        const killpoints::Run cut = killpoints::runKilledAt(inChild, at);
        ASSERT_TRUE(cut.killed || cut.succeeded);
        center.posted.clear();
        ASSERT_TRUE(TherapistManager::loadTherapist());
        const QList<AccElement *> listed = TherapistManager::currentTherapist->prop_accElements();
        Session *session = sessionOf(billedId);
        if (listed.isEmpty()) {
            EXPECT_FALSE(session->billWritten());
            EXPECT_TRUE(notices().isEmpty()) << notices().join(QLatin1Char('\n')).toStdString();
        } else if (AccElement *e = listed.first(); e->brunnelhavenInvoiceId().isEmpty()) {
            ++open;
            EXPECT_EQ(e->billCode(), first);
            EXPECT_FALSE(e->paid());
            EXPECT_FALSE(session->paid());
            EXPECT_TRUE(session->billWritten());
            EXPECT_EQ(e->paymentMethodAsText(), QString());
            // The whole text is compared because the user has to act on it: the register may have
            // issued a receipt whose answer was lost. One arg fills all three places of the
            // number.
            EXPECT_EQ(notices(),
                      QStringList{QStringLiteral("Rechnung nicht fertig erstellt | Sorvalin wurde beim letzten Mal "
                                                 "beendet, bevor die Rechnung %1 fertig erstellt war. Sie steht mit ihrer "
                                                 "Nummer unter „Finanzen“.\n\nFür die Barzahlung von %1 ist kein Beleg "
                                                 "der Registrierkasse verzeichnet, daher steht die Rechnung jetzt als "
                                                 "offen. Die Antwort der Registrierkasse kann verloren gegangen sein: "
                                                 "Prüfen Sie dort, ob sie einen Beleg zu %1 ausgestellt hat. Wenn ja, "
                                                 "markieren Sie die Rechnung mit einem Rechtsklick und „Als bezahlt "
                                                 "markieren…“ als bar bezahlt; wenn nein, erstellen Sie ihren Beleg mit "
                                                 "einem Rechtsklick und „Beleg erstellen…“.")
                                      .arg(first)});
            // Told once.
            center.posted.clear();
            ASSERT_TRUE(KilledRuns::startAgain());
            EXPECT_TRUE(notices().isEmpty()) << notices().join(QLatin1Char('\n')).toStdString();
        } else {
            receipted = true;
            EXPECT_TRUE(e->paid());
            EXPECT_TRUE(session->paid());
            EXPECT_EQ(e->paymentMethodAsText(), QStringLiteral("Bar Reg.Kasse"));
            EXPECT_TRUE(notices().isEmpty()) << notices().join(QLatin1Char('\n')).toStdString();
        }
        ASSERT_TRUE(runs.putBack());
        if (HasFailure())
            return;
    }
    // Both outcomes must have been seen: kills that left the receipt open, and finally one that
    // found it stored. Without the second the loop would have ended at its limit.
    EXPECT_GT(open, 0);
    EXPECT_TRUE(receipted);
    RecordProperty("steps", int(whole.steps));
    // The loop raises at once more after the last kill, so the number of kills is one less.
    RecordProperty("kills", int(at - 1));
    // The server is stopped and waited for before its QProcess goes out of scope.
    server.kill();
    server.waitForFinished(kGenerousWaitMs);
}

// While a register answers, the autosave may store what there is: a start
// after a kill then finds the bill listed under its number, its session
// billed, as it was when the receipt was asked for.
TEST_F(BillCreationTest, TheAutosaveWhileTheRegisterAnswersStoresTheBillWhole)
{
    registerOf(2, QStringLiteral("4711"));
    BrunnelhavenManager::Setup(therapist);
    creation->setCashPaid = true;
    creation->selectedSessions = sessions(1);
    creation->CreateBill();
    ASSERT_TRUE(creation->billLoading()) << "the receipt's answer is still to come";
    // The save falls into the gap while the receipt is pending. There is no settle before or after
    // it, so the run never gets to its own end, just as if the program had been killed here.
    CoreDataManager::shared().SaveData();

    creation.reset();
    CoreDataManager::resetForTests();
    Therapist *after = login();
    const QList<AccElement *> bills = after->prop_accElements();
    ASSERT_EQ(bills.size(), 1);
    EXPECT_EQ(bills[0]->billCode(), yearPrefix() + QStringLiteral("001"));
    // The saved bill must already hold its session, and the session must be marked as billed. If
    // the two were only joined after the receipt, this store would contain an empty bill.
    ASSERT_EQ(bills[0]->prop_billedSessions().size(), 1);
    EXPECT_TRUE(bills[0]->prop_billedSessions()[0]->billWritten());
}

// A store from a run killed before bills were saved whole holds a bill that
// no list shows, its session billed and its number taken: the next start
// lists it under its number, says so once and stores it so; the next bill
// takes the number after it.
TEST_F(BillCreationTest, AHalfMadeBillOfAnOlderRunIsListedAtTheNextStart)
{
    creation->selectedSessions = sessions(1);
    creation->CreateBill();
    settle();
    ASSERT_EQ(therapist->prop_accElements().size(), 1);
    // As the older run left it.
    therapist->removeAccElement(therapist->prop_accElements().first());
    creation.reset();
    saveAndRestart();
    installTherapistSteps();
    center.posted.clear();

    const QString code = yearPrefix() + QStringLiteral("001");
    // Two starts share one list of notices that is not cleared in between, so the single message
    // expected below means that the second start stayed silent.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        ASSERT_TRUE(TherapistManager::loadTherapist());
        const QList<AccElement *> bills = TherapistManager::currentTherapist->prop_accElements();
        ASSERT_EQ(bills.size(), 1);
        EXPECT_EQ(bills[0]->billCode(), code);
        EXPECT_TRUE(bills[0]->prop_billedSessions().value(0) && bills[0]->prop_billedSessions()[0]->billWritten());
        // The store is dropped without a save by the test. The second start can therefore find the
        // bill in the list only if the first one stored the repair itself.
        CoreDataManager::resetForTests();
        TherapistManager::currentTherapist = nullptr;
    }
    EXPECT_EQ(notices(), QStringList{QStringLiteral("Rechnung wiederhergestellt | Die Rechnung ") + code
                                     + QStringLiteral(" wurde beim letzten Mal nicht fertig gespeichert, weil Sorvalin "
                                                      "vorzeitig beendet wurde. Sie steht jetzt mit ihrer Nummer unter "
                                                      "„Finanzen“. Fehlen ihre Rechnungsdateien, erstellen Sie sie dort "
                                                      "mit einem Rechtsklick auf die Rechnung und „Rechnung öffnen“.")})
        << notices().join(QLatin1Char('\n')).toStdString();

    ASSERT_TRUE(TherapistManager::loadTherapist());
    Therapist *t = TherapistManager::currentTherapist;
    creation = std::make_unique<BillCreation>();
    creation->activeClient = t->clients().value(0);
    ASSERT_TRUE(creation->activeClient);
    // The session is made by hand for the client that was just loaded; the objects from before the
    // restart belong to a store that is gone.
    auto *s = context()->insert<Session>();
    s->setId(QStringLiteral("S-next"));
    s->setCost_(70);
    s->setClient(creation->activeClient);
    creation->transactionCreationMode = TransactionCreationMode::TransactionOnly;
    creation->selectedSessions = {s};
    creation->CreateBill();
    settle();
    // The repaired bill counts as 001 although no list showed it for a while, so the next number
    // is 002.
    EXPECT_EQ(s->billCode(), yearPrefix() + QStringLiteral("002"));
}

namespace {

// A bill made while the store's disk is full and the document image may be
// written; one invoice and its anonymous copy are opened once made.
class FullDiskBillTest : public BillCreationTest
{
protected:
    // The base comes first because the image needs its therapist. The session is saved while there
    // is still room, so that the bill is the one thing that the full disk keeps out of the store.
    void SetUp() override
    {
        BillCreationTest::SetUp();
        image = std::make_unique<MountedDocumentImage>(therapist);
        creation->transactionCreationMode = TransactionCreationMode::LeaveBillOpen;
        creation->receiverMode = ReceiverMode::Both;
        billed = sessions(1, 90).first();
        billedId = billed->id();
        ASSERT_FALSE(context()->save());
        installTherapistSteps();
        storeNotices = std::make_unique<QSignalSpy>(&CoreDataManager::shared(), &CoreDataManager::notify);
        // The notifier keeps a pointer to this test object, so TearDown has to remove it before
        // the object is gone.
        DmgStorageManager::setNotifier([this](const QString &header, const QString &body) { imageNotices << header + body; });
    }
    // Undoes SetUp in reverse: the notifier, the spy and the image go before the base takes down
    // the therapist they were set up with.
    void TearDown() override
    {
        DmgStorageManager::setNotifier(nullptr);
        storeNotices.reset();
        image.reset();
        BillCreationTest::TearDown();
    }

    // The bill as the panel makes it on the full disk: told once with its
    // cause; no invoice file written or opened, its commands held.
    void billOnFullDisk()
    {
        {
            // The disk is full as long as this object lives. It covers settle too, since saving
            // may still be tried there, and at the end of the block later saves find room again.
            SqliteDiskFull full(0);
            creation->selectedSessions = {billed};
            creation->CreateBill();
            settle();
        }
        EXPECT_EQ(notices(),
                  QStringList{QStringLiteral("Rechnung nicht gespeichert | Die Rechnung ") + code
                              + QStringLiteral(" ist erstellt, konnte aber nicht gespeichert werden, daher wurden ihre "
                                               "Rechnungsdateien noch nicht erstellt: Auf dem Datenträger ist nicht genug "
                                               "Platz.\n\nSie steht mit ihrer Nummer unter „Finanzen“ und bleibt "
                                               "erhalten, solange Sorvalin geöffnet ist; Sorvalin versucht weiter, sie zu "
                                               "speichern, und meldet, sobald es wieder speichern kann. Wenn Sie Sorvalin "
                                               "vorher beenden, geht sie verloren. Bitte schaffen Sie Platz auf dem "
                                               "Datenträger und lassen Sie Sorvalin geöffnet. Sobald sie gespeichert ist, "
                                               "erstellen Sie die Rechnungsdateien unter „Finanzen“ mit einem Rechtsklick "
                                               "auf die Rechnung und „Rechnung öffnen“.")})
            << notices().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(boxes.alerts.isEmpty());
        // Neither the store nor the image may add a message of its own, or the user would be told
        // about one full disk several times.
        EXPECT_EQ(storeNotices->size(), 0);
        EXPECT_EQ(imageNotices, QStringList());
        EXPECT_TRUE(opener.opened.isEmpty());
        EXPECT_EQ(invoiceFiles(), QStringList());
        ASSERT_EQ(therapist->prop_accElements().size(), 1);
        AccElement *e = therapist->prop_accElements().first();
        EXPECT_EQ(e->billCode(), code);
        EXPECT_TRUE(e->ExternalInvoices().isEmpty());
        // isInserted means that the bill exists in memory and has not reached the store.
        // InProgress stays true meanwhile, so its commands are held, although the page itself is
        // free for other work.
        EXPECT_TRUE(e->isInserted()) << "not stored";
        EXPECT_TRUE(BillCreation::InProgress(e)) << "its commands wait";
        EXPECT_FALSE(creation->billLoading()) << "the page is usable";
        center.posted.clear();
    }
    QStringList invoiceFiles() const
    {
        // Hidden files are listed as well, so that a leftover temporary file would be noticed. If
        // the folder was never made, the list is simply empty.
        return QDir(image->mount + QStringLiteral("/Rechnungen")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // A start after the one before, the steps of a login run again.
    static bool startAgain()
    {
        // Whatever was not saved is dropped here, which is how a test tells a stored bill from one
        // that lived in memory alone.
        CoreDataManager::resetForTests();
        TherapistManager::currentTherapist = nullptr;
        return TherapistManager::loadTherapist();
    }
    // "Rechnung öffnen" on the one bill: one pair of files under its number.
    void openTheOneInvoice()
    {
        // The bills are taken from the current therapist, not from the fixture's, because after
        // startAgain the fixture's pointer refers to the dropped store.
        const QList<AccElement *> bills = TherapistManager::currentTherapist->prop_accElements();
        ASSERT_EQ(bills.size(), 1);
        EXPECT_EQ(bills[0]->billCode(), code);
        opener.opened.clear();
        TransactionCommands::openInvoice(bills[0], false);
        EXPECT_EQ(invoiceFiles(), plainNames);
        const ExternalInvoice *named = bills[0]->GetExternalInvoice(AccElementAnonymity::notAnonym);
        ASSERT_TRUE(named);
        EXPECT_EQ(opener.opened, QList<QUrl>{named->filePath()});
    }

    std::unique_ptr<MountedDocumentImage> image;
    RecordingDesktopOpener opener;
    std::unique_ptr<QSignalSpy> storeNotices;
    QStringList imageNotices;
    Session *billed = nullptr;
    QString billedId;
    // Must stay declared before plainNames: members are initialised in the order of their
    // declaration, and plainNames is built from this number.
    const QString code = yearPrefix() + QStringLiteral("001");
    const QStringList plainNames{QStringLiteral("Rechnung_") + code + QStringLiteral(".xlsx"),
                                 QStringLiteral("Rechnung_") + code + QStringLiteral("_Anonym.xlsx")};
};

}

// Room again while the program runs: the autosave stores the bill, and it is
// told to be finished with „Rechnung öffnen“, which writes one pair under its
// number; the next start has nothing more to tell.
TEST_F(FullDiskBillTest, ABillTheStoreTakesLaterIsFinishedWithRechnungOeffnen)
{
    billOnFullDisk();
    AccElement *e = therapist->prop_accElements().first();
    // One tick is run by hand between start and stop, so the save happens at this point and the
    // test does not have to wait for a timer.
    CoreDataManager::shared().startAutoSave();
    CoreDataManager::shared().autoSaveTick();
    CoreDataManager::shared().stopAutoSave();
    settle();
    ASSERT_EQ(storeNotices->size(), 1);
    // The first argument of the signal is the title. The store reports that it can save again, and
    // the bill gets its own notice about the files it still lacks.
    EXPECT_EQ(storeNotices->at(0).at(0).toString(), QStringLiteral("Wieder gespeichert"));
    EXPECT_EQ(notices(), QStringList{QStringLiteral("Rechnung nicht fertig erstellt | Die Rechnung ") + code
                                     + QStringLiteral(" ist jetzt gespeichert, ihre Rechnungsdateien fehlen aber noch: "
                                                      "Erstellen Sie sie unter „Finanzen“ mit einem Rechtsklick auf die "
                                                      "Rechnung und „Rechnung öffnen“.")})
        << notices().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(BillCreation::InProgress(e));
    EXPECT_FALSE(context()->hasChanges()) << "the told bill is stored as told";
    EXPECT_EQ(invoiceFiles(), QStringList());
    openTheOneInvoice();

    center.posted.clear();
    // Opening the invoice attached two files to the bill after the last save. They have to be
    // stored now, because startAgain drops what is not, and the check below expects both.
    ASSERT_FALSE(context()->save());
    creation.reset();
    ASSERT_TRUE(startAgain());
    EXPECT_TRUE(notices().isEmpty()) << notices().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(TherapistManager::currentTherapist->prop_accElements().value(0)->ExternalInvoices().size(), 2);
}

// The save at the quit finds room: the bill is stored as one whose invoice is
// still to come, and the next start tells it so; „Rechnung öffnen“ writes one
// pair under its number.
TEST_F(FullDiskBillTest, ABillStoredAtTheQuitIsToldAtTheNextStart)
{
    billOnFullDisk();
    creation.reset();
    // Here the save at the end of the program takes the place of the autosave. The BillCreation is
    // already gone, so nothing is left to tell the user in this run and the next start has to do
    // it.
    CoreDataManager::shared().SaveData();
    ASSERT_FALSE(context()->hasChanges());
    ASSERT_TRUE(startAgain());
    ASSERT_EQ(notices().size(), 1);
    EXPECT_TRUE(notices().first().startsWith(QStringLiteral("Rechnung nicht fertig erstellt | Sorvalin wurde beim "
                                                            "letzten Mal beendet, bevor die Rechnung ")
                                             + code))
        << notices().first().toStdString();
    EXPECT_TRUE(notices().first().contains(QStringLiteral("Die Rechnungsdateien von ") + code
                                           + QStringLiteral(" fehlen")))
        << notices().first().toStdString();
    openTheOneInvoice();
}

// The program ends before there is room: the bill and its number are gone,
// its session is free, and the next bill takes the number with the only
// invoice files under it.
TEST_F(FullDiskBillTest, ANumberTheStoreNeverTookIsOnNoFile)
{
    billOnFullDisk();
    // No save follows the failed one, so the start finds neither the bill nor a trace of its
    // number, and has nothing to report.
    creation.reset();
    ASSERT_TRUE(startAgain());
    EXPECT_TRUE(notices().isEmpty()) << notices().join(QLatin1Char('\n')).toStdString();
    Therapist *t = TherapistManager::currentTherapist;
    ASSERT_TRUE(t->prop_accElements().isEmpty());
    Session *free = nullptr;
    // The session was stored before the disk was full, so it is still there, found by its id among
    // the newly loaded objects.
    for (Session *s : t->clients().value(0)->prop_sessions())
        if (s->id() == billedId)
            free = s;
    ASSERT_TRUE(free);
    EXPECT_FALSE(free->billWritten());

    creation = std::make_unique<BillCreation>();
    creation->activeClient = t->clients().value(0);
    creation->transactionCreationMode = TransactionCreationMode::LeaveBillOpen;
    creation->receiverMode = ReceiverMode::None;
    creation->selectedSessions = {free};
    creation->CreateBill();
    settle();
    ASSERT_EQ(t->prop_accElements().size(), 1);
    EXPECT_EQ(t->prop_accElements().first()->billCode(), code);
    // The number 001 is given a second time, which is harmless only because no file was written
    // under it before. An invoice from the lost bill would show here as an extra or differently
    // named file.
    EXPECT_EQ(invoiceFiles(), plainNames);
}
