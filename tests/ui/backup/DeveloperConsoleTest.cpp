// The developer console driven through its window: the password guard, the
// repairs of reference numbers, the switches, the protocol restore, the
// unpacking of a backup, and the test page's print.

#include "../../core/accounting/AccountingFixture.h"

#include "account/ServerSettings.h"
#include "accounting/Accounting.h"
#include "backup/DeveloperConsole.h"
#include "backup/DeveloperConsoleViewController.h"
#include "backup/TestViewController.h"
#include "backup/ZipArchive.h"
#include "calendar/EventsCalendarManager.h"
#include "calendar/RecordingCalendarStore.h"
#include "model/EncryptedTransformers.h"
#include "model/IssuedCode.h"
#include "model/ListedCode.h"
#include "model/ProtocolItem.h"
#include "protocols/ProtocolElementStyle.h"
#include "protocols/ProtocolStyleGroup.h"
#include "protocols/ProtocolTemplateManager.h"
#include "protocols/Template.h"
#include "shell/DesktopOpener.h"
#include "shell/FilePicker.h"
#include "shell/PrintOperation.h"

#include "Screenshots.h"
#include "TestFiles.h"
#include "TestOutput.h"
#include "WaitUntil.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPageLayout>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include <zip.h>

namespace {

// The text that gets past the console's password question in these tests. It has to match what the
// console accepts, otherwise each test that unlocks an action ends at the refusal instead of the
// change it checks.
const QString consolePassword = QStringLiteral("Hq0lMgEz8oPw1gJu");

// Each test gets a new console beside the accounting fixture's therapist and one client. A test
// types into fields by object name, queues the answers to the coming dialogs, clicks, and then
// compares the model and the recorded alerts. The answers have to be queued before the click,
// because the dialog is raised and answered while the click is being handled.
class DeveloperConsoleTest : public AccountingFixture
{
protected:
    // The base comes first because the context and the therapist used below are prepared there.
    void SetUp() override
    {
        AccountingFixture::SetUp();
        console = new DeveloperConsoleViewController;
        client = context()->insert<Client>();
        therapist->addClient(client);
    }
    // The console goes before the base takes down the data it works on.
    void TearDown() override
    {
        delete console.data();
        // These two switches are static and outlive the test. Left on, they would change how later
        // tests in the same process store and read values.
        Encryption::storeUnencrypted = false;
        Encryption::acceptUnencryptedValues = false;
        AccountingFixture::TearDown();
    }

    // A fatal assertion in a helper leaves only the helper: a wrong field name avoids the null
    // pointer and is reported, but the calling test runs on. The text replaces what the field
    // held, and a field keeps it for later clicks.
    void type(const QString &field, const QString &text)
    {
        auto *edit = console->findChild<QLineEdit *>(field);
        ASSERT_TRUE(edit) << field.toStdString();
        edit->setText(text);
    }
    void click(const QString &name)
    {
        QWidget *w = console->findChild<QWidget *>(name);
        ASSERT_TRUE(w) << name.toStdString();
        // The click lands near the left edge at half height, so on a widget 30 pixels high at (4,
        // 15). A check box reacts only on its indicator and label, and the middle of a wide one
        // can lie outside both.
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(4, w->height() / 2));
    }
    QCheckBox *box(const QString &name) { return console->findChild<QCheckBox *>(name); }
    // Queues the confirming button together with the typed text for the next dialog. Each guarded
    // action asks anew, so this is called again before every such click.
    void givePassword(const QString &password) { boxes.answer(AlertResponse::FirstButton, password); }
    // The headlines of the alerts recorded since the list was last cleared, in order. Comparing
    // the whole list also proves that no further dialog came up.
    QStringList texts() const
    {
        QStringList out;
        for (const AlertRequest &a : boxes.alerts)
            out << a.messageText;
        return out;
    }
    // A session in the full billed state, with number, paid mark and written mark, so a test can
    // see which of the three a repair takes back. Without an owner it belongs to the fixture's
    // client.
    Session *billedSession(const QString &code, Client *owner = nullptr)
    {
        Session *s = session(owner ? owner : client, 80, now);
        s->setBillCode(code);
        s->setPaid(true);
        s->setBillWritten(true);
        return s;
    }

    // Turns null if the console is destroyed earlier, which makes the delete in TearDown harmless
    // in that case too.
    QPointer<DeveloperConsoleViewController> console;
    // Hands back the preset answer instead of showing a dialog and keeps the titles and file
    // endings it was asked with.
    RecordingFilePicker picker;
    // Keeps the addresses the console wanted to open, in order, so no desktop window appears.
    RecordingDesktopOpener opener;
    Client *client = nullptr;
};

// Five guarded actions are each tried twice, once cancelled and once with a wrong password, giving
// ten refusals. Only afterwards is the data compared with its starting state, so a change made by
// any of the ten would show.
TEST_F(DeveloperConsoleTest, DangerousActionsNeedTheConsolePassword)
{
    AccElement *earning = book(80, now);
    earning->setPaymentMethod(qint64(PaymentMethod::Bank));
    Session *billed = billedSession(earning->billCode());
    const QString code = earning->billCode();

    struct Case
    {
        const char *action;
        // Null for the two switches, which work without a reference number.
        const char *field;
    };
    const Case cases[] = {
        {"btnResetPassword", "textBoxReferencenumber"},
        {"SetCashPaid", "refNrChangePaid"},
        {"deleteRefNr", "refNr"},
        {"SaveCoreDataDecrypted", nullptr},
        {"tryEncryptedAndNotEncryptedImport", nullptr},
    };
    for (const Case &c : cases) {
        for (const bool cancelled : {true, false}) {
            SCOPED_TRACE(std::string(c.action) + (cancelled ? " cancelled" : " wrong password"));
            boxes.alerts.clear();
            if (c.field)
                type(QString::fromLatin1(c.field), code);
            // The right password is supplied along with the cancelling button: the button must
            // decide, not the text left in the input.
            if (cancelled)
                boxes.answer(AlertResponse::SecondButton, consolePassword);
            else
                givePassword(QStringLiteral("falsch"));
            click(QString::fromLatin1(c.action));
            // The password question and then the refusal. The assertion is fatal because the
            // checks below index both entries.
            ASSERT_EQ(boxes.alerts.size(), 2);
            EXPECT_EQ(boxes.alerts[0].messageText, QStringLiteral("Passwort?"));
            EXPECT_EQ(boxes.alerts[0].informativeText, QStringLiteral("Passwort?"));
            EXPECT_EQ(boxes.alerts[0].accessory, AlertRequest::Accessory::PasswordInput) << "never shown in clear";
            EXPECT_EQ(boxes.alerts[1].messageText, QStringLiteral("Nicht erlaubt"));
        }
    }
    EXPECT_EQ(earning->cbt(), 80);
    EXPECT_EQ(earning->paymentMethod(), qint64(PaymentMethod::Bank));
    EXPECT_EQ(therapist->prop_accElements(), QList<AccElement *>{earning});
    EXPECT_EQ(billed->billCode(), code);
    EXPECT_FALSE(Encryption::storeUnencrypted);
    EXPECT_FALSE(Encryption::acceptUnencryptedValues);
    // A click ticks the box by itself before any password is asked, so a refusal has to untick it
    // again or the window would show a state that does not apply.
    EXPECT_FALSE(box(QStringLiteral("SaveCoreDataDecrypted"))->isChecked()) << "a refused switch goes back";
    EXPECT_FALSE(box(QStringLiteral("tryEncryptedAndNotEncryptedImport"))->isChecked());

    // With the password both switches go on; off needs none.
    givePassword(consolePassword);
    click(QStringLiteral("tryEncryptedAndNotEncryptedImport"));
    EXPECT_TRUE(Encryption::acceptUnencryptedValues);
    EXPECT_TRUE(box(QStringLiteral("tryEncryptedAndNotEncryptedImport"))->isChecked());
    // Emptied here so that the check for no alerts covers only the switching off.
    boxes.alerts.clear();
    click(QStringLiteral("tryEncryptedAndNotEncryptedImport"));
    EXPECT_FALSE(Encryption::acceptUnencryptedValues);
    EXPECT_TRUE(boxes.alerts.isEmpty());
}

// One number is shared by two earnings and a spending, while a fourth transaction has its own. The
// changes must reach all three carriers and leave the fourth alone.
TEST_F(DeveloperConsoleTest, PaymentMethodAndAmountOfEveryTransactionWithTheNumber)
{
    AccElement *first = book(80, now);
    first->setPaymentMethod(qint64(PaymentMethod::Bank));
    first->setPaid(true);
    AccElement *twin = book(90, now);
    twin->setBillCode(first->billCode());
    AccElement *spending = book(-30, now, QStringLiteral("Miete"));
    spending->setBillCode(first->billCode());
    // Spendings are kept in a list apart from the earnings, so this shows that the search by
    // number covers both lists.
    therapist->setProp_accElementsSpendings({spending});
    AccElement *other = book(70, now);
    other->setPaymentMethod(qint64(PaymentMethod::Bank));
    // Drops what the bookings above may have logged, so the counts below come from the click
    // alone.
    LogManager::clearForTests();

    type(QStringLiteral("refNrChangePaid"), first->billCode());
    givePassword(consolePassword);
    click(QStringLiteral("SetCashPaid"));
    for (AccElement *e : {first, twin, spending})
        EXPECT_EQ(e->paymentMethod(), qint64(PaymentMethod::Cash));
    EXPECT_EQ(other->paymentMethod(), qint64(PaymentMethod::Bank));
    EXPECT_TRUE(first->paid()) << "the paid state stays";
    EXPECT_FALSE(twin->paid());
    const QString log = LogManager::errorLog();
    // One entry for each changed transaction: first, twin and spending make three.
    EXPECT_EQ(log.count(QStringLiteral("SetCashPaid(_:)")), 3) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("NOTE: Set ") + first->billCode() + QStringLiteral(" to Cash")), 3);

    // The number typed for the cash button is still in the field and serves the bank button as
    // well. Only the password has to be given again.
    givePassword(consolePassword);
    click(QStringLiteral("SetBankPaid"));
    EXPECT_EQ(twin->paymentMethod(), qint64(PaymentMethod::Bank));
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral("to Bank")));

    type(QStringLiteral("textBoxReferencenumber"), first->billCode());
    givePassword(consolePassword);
    // Despite its name this button sets amounts to zero: 80, 90 and -30 under the shared number
    // become 0, while the 70 under another number stays.
    click(QStringLiteral("btnResetPassword"));
    for (AccElement *e : {first, twin, spending})
        EXPECT_EQ(e->cbt(), 0);
    EXPECT_EQ(other->cbt(), 70);
}

// An empty field would otherwise match every transaction or session
// without a number.
TEST_F(DeveloperConsoleTest, AnEmptyNumberChangesNothing)
{
    AccElement *numbered = book(80, now);
    AccElement *unnumbered = book(50, now);
    // A null text compares equal to an empty one in Qt, so this transaction is just what an
    // unguarded comparison with the empty field would hit.
    unnumbered->setBillCode(QString());
    Session *unbilledButPaid = session(client, 60, now);
    // Paid without ever having a number. If the deletion matched it by the empty text, the paid
    // mark would be lost and the check below would fail.
    unbilledButPaid->setPaid(true);
    for (const auto &[action, field] : {std::pair{"btnResetPassword", "textBoxReferencenumber"},
                                        std::pair{"SetCashPaid", "refNrChangePaid"}, std::pair{"deleteRefNr", "refNr"}}) {
        SCOPED_TRACE(action);
        type(QString::fromLatin1(field), QString());
        // The right password is given, so it is the empty number and not the guard that has to
        // stop the action.
        givePassword(consolePassword);
        click(QString::fromLatin1(action));
    }
    EXPECT_EQ(unnumbered->cbt(), 50);
    EXPECT_FALSE(unnumbered->paymentMethod());
    EXPECT_TRUE(unbilledButPaid->paid());
    EXPECT_EQ(therapist->prop_accElements().size(), 2);
    EXPECT_EQ(numbered->cbt(), 80);
}

// Covers both ways a deletion can go: a number carried by sessions alone is taken off them, and a
// number carried by earnings removes one earning too. In both cases it leaves the therapist's list
// and the manager.
TEST_F(DeveloperConsoleTest, DeletingANumberFreesItOrDeletesTheFirstEarning)
{
    BillCodeManager *manager = therapist->billCodePrinter();
    // A number only sessions carry: freed there and in the manager.
    const QString orphan = manager->GetNextBillCode(now, AccElementDirection::Earning).value();
    therapist->setUnique_BillCodes(QStringList{orphan});
    Client *inactive = context()->insert<Client>();
    // Inactive clients are easily skipped when walking through the clients, yet their sessions can
    // carry the same number.
    inactive->setActive(false);
    therapist->addClient(inactive);
    Session *a = billedSession(orphan);
    Session *b = billedSession(orphan, inactive);
    ASSERT_TRUE(manager->FindFormat(orphan));
    type(QStringLiteral("refNr"), orphan);
    givePassword(consolePassword);
    click(QStringLiteral("deleteRefNr"));
    for (Session *s : {a, b}) {
        EXPECT_EQ(s->billCode(), QStringLiteral(""));
        // The comparison above holds for a null text as well, so the difference between empty and
        // null needs its own check.
        EXPECT_FALSE(s->billCode().isNull()) << "the empty text, not none";
        EXPECT_FALSE(s->paid());
        EXPECT_FALSE(s->billWritten());
    }
    EXPECT_EQ(therapist->unique_BillCodes(), QStringList());
    EXPECT_FALSE(manager->FindFormat(orphan));

    // A number of an earning: only the first such earning goes.
    AccElement *first = book(80, now);
    AccElement *second = book(90, now);
    second->setBillCode(first->billCode());
    Session *billed = billedSession(first->billCode());
    // Ties the session to the earning that will be deleted, so the test sees the session released
    // along with it.
    first->setProp_billedSessions({billed});
    therapist->setUnique_BillCodes(QStringList{first->billCode()});
    const QString code = first->billCode();
    type(QStringLiteral("refNr"), code);
    givePassword(consolePassword);
    click(QStringLiteral("deleteRefNr"));
    EXPECT_EQ(therapist->prop_accElements(), QList<AccElement *>{second});
    // The therapist's list alone would also look right if the earning were merely unlinked. The
    // fetch shows that it has left the context too.
    EXPECT_EQ(context()->fetch<AccElement>()->size(), 1);
    EXPECT_TRUE(billed->billCode().isEmpty());
    EXPECT_FALSE(billed->paid());
    EXPECT_EQ(therapist->unique_BillCodes(), QStringList());
    EXPECT_FALSE(manager->FindFormat(code)) << "the number can be issued again";
}

// Changing a number depends on two conditions, the user and the one configurable number, and is
// done without a password dialog. The session and the therapist's list have to follow the earning
// to the new number.
TEST_F(DeveloperConsoleTest, ChangingANumberOnlyForAllowedUsersAndTheConfiguredNumber)
{
    AccElement *earning = book(80, now);
    const QString fixed = ServerSettings::developerConsoleChangeableNumber();
    earning->setBillCode(fixed);
    Session *billed = billedSession(fixed);
    therapist->setUnique_BillCodes(QStringList{QStringLiteral("E1"), fixed});

    struct Case
    {
        const char *user;
        QString source;
    };
    // Each case breaks just one condition: the first has the right number but the wrong user, the
    // second the right user but another number. Either one alone must be enough to refuse.
    for (const Case &c : {Case{"anna", fixed}, Case{"svsupport", QStringLiteral("E1")}}) {
        SCOPED_TRACE(c.user);
        boxes.alerts.clear();
        AppState::loginUserName = QString::fromLatin1(c.user);
        type(QStringLiteral("tbChangeRefNrSource"), c.source);
        type(QStringLiteral("tbChangeRefNrTarget"), QStringLiteral("K99999"));
        click(QStringLiteral("changeRefNr"));
        EXPECT_EQ(texts(), QStringList{QStringLiteral("Nicht erlaubt")});
        EXPECT_EQ(earning->billCode(), fixed);
    }

    boxes.alerts.clear();
    // The loop left the allowed user logged in and the new number in the target field, so only the
    // source has to be typed again.
    type(QStringLiteral("tbChangeRefNrSource"), fixed);
    click(QStringLiteral("changeRefNr"));
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Geändert. Bitte neustarten")});
    EXPECT_EQ(earning->billCode(), QStringLiteral("K99999"));
    EXPECT_EQ(billed->billCode(), QStringLiteral("K99999"));
    // The new number takes the old one's place in the list, and the neighbouring E1 is untouched.
    EXPECT_EQ(therapist->unique_BillCodes(), (QStringList{QStringLiteral("E1"), QStringLiteral("K99999")}));

    TherapistManager::currentTherapist = nullptr;
    boxes.alerts.clear();
    click(QStringLiteral("changeRefNr"));
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Nicht erlaubt")}) << "nobody logged in";
}

// The list is first shown as stored and then rebuilt from the booked transactions, with the result
// put up for confirmation before it replaces anything.
TEST_F(DeveloperConsoleTest, ListOfIssuedNumbersShownAndRebuilt)
{
    AccElement *a = book(80, now);
    AccElement *b = book(90, now);
    // Set on purpose to a number no transaction carries, so the stored list and a rebuilt one
    // cannot be confused.
    therapist->setUnique_BillCodes(QStringList{QStringLiteral("alt")});
    click(QStringLiteral("refNr_Click"));
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts[0].messageText, QStringLiteral("Info"));
    // A semicolon stands before every number and not between them, so a single entry already
    // starts with one. The expected text for the rebuild is put together the same way.
    EXPECT_EQ(boxes.alerts[0].informativeText, QStringLiteral(";alt"));

    boxes.alerts.clear();
    boxes.answer(AlertResponse::SecondButton);
    click(QStringLiteral("fixRefNr_Click"));
    const QString numbers = QLatin1Char(';') + a->billCode() + QLatin1Char(';') + b->billCode();
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts[0].messageText,
              QStringLiteral("Bitte Nummern überprüfen:\n") + numbers + QStringLiteral("\n\nSollen diese übernommen werden?"));
    EXPECT_EQ(therapist->unique_BillCodes(), QStringList{QStringLiteral("alt")}) << "Nein";
    boxes.answer(AlertResponse::FirstButton);
    click(QStringLiteral("fixRefNr_Click"));
    // The accepted list replaces the old one rather than adding to it: the entry without a
    // transaction is gone.
    EXPECT_EQ(therapist->unique_BillCodes(), (QStringList{a->billCode(), b->billCode()}));

    TherapistManager::currentTherapist = nullptr;
    boxes.alerts.clear();
    click(QStringLiteral("refNr_Click"));
    click(QStringLiteral("fixRefNr_Click"));
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Erst einloggen")}) << "the rebuild says nothing";
}

// Two repairs with different reach: the first touches only sessions with the typed name, the
// second gives every session the same template. Both must include the sessions of inactive
// clients.
TEST_F(DeveloperConsoleTest, SessionRepairsReachInactiveClients)
{
    Client *inactive = context()->insert<Client>();
    inactive->setActive(false);
    therapist->addClient(inactive);
    Session *a = billedSession(QStringLiteral("E7"));
    a->setName(QStringLiteral("Erstgespräch"));
    Session *b = billedSession(QStringLiteral("E8"), inactive);
    b->setName(QStringLiteral("Erstgespräch"));
    Session *other = billedSession(QStringLiteral("E9"));
    other->setName(QStringLiteral("Folgesitzung"));

    type(QStringLiteral("deleteRefOfSesionName"), QStringLiteral("Erstgespräch"));
    click(QStringLiteral("deleteRefOfSession"));
    for (Session *s : {a, b}) {
        // Here the number becomes null, unlike the deletion of a reference number, which leaves an
        // empty text behind.
        EXPECT_TRUE(s->billCode().isNull());
        EXPECT_FALSE(s->billWritten());
        EXPECT_TRUE(s->paid()) << "the paid state stays";
    }
    EXPECT_EQ(other->billCode(), QStringLiteral("E9"));

    click(QStringLiteral("allSessionsToQUELBSystem"));
    for (Session *s : {a, b, other})
        EXPECT_EQ(s->sessionTemplateId(), QStringLiteral("QUELBSessionv3"));
    // The file name and the id inside it carry different version digits. Sessions find their
    // template by the id, so this check fails if the shipped file's id and the one the console
    // writes drift apart.
    QFile shipped(ProtocolTemplateManager::ResourceFolder + QStringLiteral("QUELBv5.xml"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    EXPECT_EQ(Template::ReadXml(shipped.readAll())->id(), QStringLiteral("QUELBSessionv3"))
        << "the shipped QUELB template is the one those sessions find";
}

// Adds a template and a session that uses it, for moving the old numbered protocol texts into the
// boxes of that template. The old text with number n belongs to the nth box of its group, so the
// second short text goes to k2.
class RestoreProtocolsTest : public DeveloperConsoleTest
{
protected:
    void SetUp() override
    {
        DeveloperConsoleTest::SetUp();
        // Eleven boxes in the short group, one in the long one.
        ProtocolStyleGroup::Styles shortStyles;
        for (int i = 1; i <= 11; ++i) {
            auto style = std::make_shared<ProtocolElementStyle>();
            style->setId(QStringLiteral("k%1").arg(i));
            shortStyles << style;
        }
        auto shortGroup = std::make_shared<ProtocolStyleGroup>();
        shortGroup->setProtocolElementStyles(shortStyles);
        auto longStyle = std::make_shared<ProtocolElementStyle>();
        longStyle->setId(QStringLiteral("l1"));
        auto longGroup = std::make_shared<ProtocolStyleGroup>();
        longGroup->setProtocolElementStyles({longStyle});
        auto restoredTemplate = std::make_shared<Template>();
        restoredTemplate->setId(QStringLiteral("Alt"));
        // The short group comes first and the long one second. Nothing set here marks a group as
        // short or long except this position.
        restoredTemplate->setProtocolStyles({shortGroup, longGroup});
        therapist->settings()->templateLibrary().sessionTemplates = {restoredTemplate};
        s = session(client, 80, now);
        // The session finds its template by this id. A session without one keeps its old texts
        // where they are.
        s->setSessionTemplateId(QStringLiteral("Alt"));
    }
    ProtocolItem *item(const QString &id, const QString &content = {})
    {
        auto *i = context()->insert<ProtocolItem>();
        i->setXmlElementId(id);
        // Without a content the box exists but is never filled, which is the case the restore has
        // to treat like a box that is not there.
        if (!content.isEmpty())
            i->setContent(content);
        return i;
    }
    // The last headline, or an empty text if no alert came, so a silent click fails a comparison
    // instead of reading from an empty list.
    QString lastMessage() const { return boxes.alerts.isEmpty() ? QString() : boxes.alerts.last().messageText; }

    Session *s = nullptr;
};

// Both old texts have a filled counterpart. What was written in the boxes wins, and nothing counts
// as restored.
TEST_F(RestoreProtocolsTest, FilledBoxesStayAndTheCountIsZero)
{
    ProtocolItem *first = item(QStringLiteral("k1"), QStringLiteral("heute"));
    s->setShortProtocols({first});
    s->setLongProtocols({item(QStringLiteral("l1"), QStringLiteral("lang"))});
    s->setShortProtocol1(QStringLiteral("alt"));
    s->setLongProtocol1(QStringLiteral("alt lang"));
    click(QStringLiteral("restoreProtocols"));
    EXPECT_EQ(lastMessage(), QStringLiteral("Es wurden 0 Protokolle aus älteren Versionen wiederhergestellt."));
    EXPECT_EQ(first->content(), QStringLiteral("heute"));
}

TEST_F(RestoreProtocolsTest, EmptyAndMissingBoxesTakeTheOldTexts)
{
    ProtocolItem *empty = item(QStringLiteral("k2"));
    s->setShortProtocols({empty});
    s->setShortProtocol2(QStringLiteral("zweiter"));
    s->setShortProtocol3(QStringLiteral("dritter")); // no box yet: made in the short list
    s->setLongProtocol1(QStringLiteral("langer"));   // no box yet: made in the long list
    Session *withoutTemplate = session(client, 80, now);
    withoutTemplate->setShortProtocol1(QStringLiteral("bleibt"));

    click(QStringLiteral("restoreProtocols"));
    // The three are the empty box k2 that was filled, and the boxes k3 and l1 that were created.
    // The text of the session without a template is not counted.
    EXPECT_EQ(lastMessage(), QStringLiteral("Es wurden 3 Protokolle aus älteren Versionen wiederhergestellt."));
    ASSERT_TRUE(empty->attributedContent());
    EXPECT_EQ(empty->attributedContent()->string(), QStringLiteral("zweiter"));
    EXPECT_TRUE(empty->attributedContent()->runs().isEmpty()) << "without attributes";
    ASSERT_EQ(s->prop_shortProtocols().size(), 2);
    // The new box is appended after the existing k2 and takes its id from the template.
    EXPECT_EQ(s->prop_shortProtocols()[1]->xmlElementId(), QStringLiteral("k3"));
    EXPECT_EQ(s->prop_shortProtocols()[1]->content(), QStringLiteral("dritter"));
    ASSERT_EQ(s->prop_longProtocols().size(), 1);
    EXPECT_EQ(s->prop_longProtocols()[0]->content(), QStringLiteral("langer"));
    EXPECT_TRUE(withoutTemplate->prop_shortProtocols().isEmpty());
}

// Demo mode gives the same login a separate profile with its own name and folder. The reset must
// remove that profile, its files and the rows tied to it, and leave the regular therapist in
// place.
TEST_F(DeveloperConsoleTest, DemoModeUsersAndTheirReset)
{
    // Not a demo user: nothing is asked, nothing goes.
    click(QStringLiteral("resetDemoMode"));
    EXPECT_TRUE(boxes.alerts.isEmpty());
    EXPECT_EQ(context()->fetch<Therapist>()->size(), 1);

    click(QStringLiteral("demoMode"));
    EXPECT_TRUE(AppState::demoModeActive);
    // Logging out first makes the following login choose a profile anew, this time under demo
    // mode.
    TherapistManager::currentTherapist = nullptr;
    Therapist *demo = login(QStringLiteral("anna"));
    EXPECT_NE(demo, therapist);
    EXPECT_EQ(demo->userName(), QStringLiteral("anna$demo"));
    EXPECT_EQ(demo->settings()->savePath().toLocalFile(), QDir::home().filePath(QStringLiteral(".SorvalinDemo")));
    demo->setName(QStringLiteral("Demo"));
    const QString folder = demo->settings()->savePath().toLocalFile();
    // Puts a file in the folder, so the reset has to remove a folder that is not empty.
    writeFile(folder + QStringLiteral("/x.txt"), "x");
    // Rows that name the profile by its key alone, stored before the reset.
    demo->addIssuedCode(QStringLiteral("DEMO1"));
    demo->setUniqueBillCodeList({QStringLiteral("E-DEMO")});
    // Saving returns an error or nothing, so false means success. It is fatal because the later
    // check on left-over rows says nothing unless they were stored.
    ASSERT_FALSE(context()->save());

    // The first round declines, and the folder has to survive it. The second confirms the same
    // question.
    boxes.answer(AlertResponse::SecondButton);
    click(QStringLiteral("resetDemoMode"));
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts[0].messageText,
              QStringLiteral("Sollen die Daten des Benutzers anna$demo wirklich gelöscht werden (Benutzer die mit "
                             "\"$demo\" enden sind Demo-Modus Benutzer."));
    EXPECT_TRUE(QFileInfo::exists(folder));
    boxes.answer(AlertResponse::FirstButton);
    click(QStringLiteral("resetDemoMode"));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(context()->fetch<Therapist>().value(), QList<Therapist *>{therapist});

    // Left behind, they would belong to the next profile given the demo's key.
    saveAndRestart();
    EXPECT_TRUE(context()->fetch<IssuedCode>([](const IssuedCode *c) { return c->code() == QLatin1String("DEMO1"); })->isEmpty());
    EXPECT_TRUE(context()->fetch<ListedCode>()->isEmpty());
}

// Builds real archives in a temporary folder and runs them through the console's file choice and
// password question. The unpacked files are expected in a folder named Backup next to the archive.
class ExtractBackupTest : public DeveloperConsoleTest
{
protected:
    QString archive(const std::optional<QString> &password)
    {
        const QString source = home.path() + QStringLiteral("/inhalt");
        writeFile(source + QStringLiteral("/version"), "4.0.0");
        writeFile(source + QStringLiteral("/SV_CoreData/Sorvalin.sqlite"), "db");
        const QString file = chosenFolder() + QStringLiteral("/Sorvalin_Backup_01-02-2026.svbackup");
        // The same name is used on each call, so an archive from an earlier call in the test is
        // removed before the new one is written.
        QFile::remove(file);
        // The result holds an error if there was one, so false means the archive was written.
        EXPECT_FALSE(ZipArchive::createFromFolder(file, source, password));
        return file;
    }
    QString chosenFolder() const
    {
        const QString folder = home.path() + QStringLiteral("/Sicherungen");
        // Succeeds as well when the folder is already there, which allows calling this repeatedly
        // just to get the path.
        QDir().mkpath(folder);
        return folder;
    }
    // An absent password presses the second button, while an empty text is confirmed with the
    // first. These are two different answers to the same question. The file choice has to be set
    // before the click.
    void extract(const QString &file, const std::optional<QString> &typedPassword)
    {
        picker.answer = QUrl::fromLocalFile(file);
        if (typedPassword)
            boxes.answer(AlertResponse::FirstButton, *typedPassword);
        else
            boxes.answer(AlertResponse::SecondButton);
        click(QStringLiteral("extractBackup"));
    }
};

TEST_F(ExtractBackupTest, UnpacksBesideTheArchiveAndOpensTheFolder)
{
    extract(archive(QStringLiteral("geheim")), QStringLiteral("geheim"));
    EXPECT_EQ(picker.titles, QStringList{QStringLiteral("Backup auswählen")});
    EXPECT_EQ(picker.allowed, QStringList{QStringLiteral("svbackup")});
    ASSERT_GE(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts[0].messageText, QStringLiteral("Passwort."));
    EXPECT_EQ(boxes.alerts[0].informativeText,
              QStringLiteral("Passwort für Backup eingeben. Leerlassen, wenn keines angegeben wurde."));
    // Exactly one alert means that no error followed the password question. If one did, the
    // message lists all headlines.
    EXPECT_EQ(boxes.alerts.size(), 1) << texts().join(QLatin1Char('|')).toStdString();
    const QString target = chosenFolder() + QStringLiteral("/Backup");
    EXPECT_EQ(readAll(target + QStringLiteral("/SV_CoreData/Sorvalin.sqlite")), QByteArray("db"));
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl::fromLocalFile(target)});

    // A second unpacking never writes over the first one.
    boxes.alerts.clear();
    opener.opened.clear();
    extract(archive(std::nullopt), std::nullopt);
    // The folder from the first run is still there, so this run must end in an error and open
    // nothing.
    ASSERT_EQ(boxes.alerts.size(), 2);
    EXPECT_EQ(boxes.alerts[1].messageText, QStringLiteral("Error"));
    EXPECT_TRUE(opener.opened.isEmpty());
    EXPECT_EQ(readAll(target + QStringLiteral("/version")), QByteArray("4.0.0"));
}

TEST_F(ExtractBackupTest, WrongPasswordsAndHostileArchivesWriteNothing)
{
    extract(archive(QStringLiteral("geheim")), QStringLiteral("falsch"));
    ASSERT_EQ(boxes.alerts.size(), 2);
    EXPECT_EQ(boxes.alerts[1].messageText, QStringLiteral("Error"));
    EXPECT_EQ(boxes.alerts[1].informativeText, QStringLiteral("Das Passwort ist falsch."));
    EXPECT_FALSE(QFileInfo::exists(chosenFolder() + QStringLiteral("/Backup/version")));

    // The names stand for a climb out of the target folder, an absolute path and a Windows drive
    // path. From Sicherungen/Backup the first one leads two levels up to the home folder, which is
    // where the check after the loop looks for it.
    for (const char *name : {"../../entkommen", "/tmp/entkommen-absolut", "C:/entkommen"}) {
        SCOPED_TRACE(name);
        boxes.alerts.clear();
        const QString file = chosenFolder() + QStringLiteral("/feindlich.svbackup");
        QFile::remove(file);
        int code = 0;
        // Written directly with libzip, because packing a real folder would not yield entry names
        // like these.
        zip_t *za = zip_open(QFile::encodeName(file).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        ASSERT_TRUE(za);
        // libzip does not copy this buffer and reads it only when the archive is closed, so it has
        // to live until then.
        static const char content[] = "x";
        // An ordinary entry comes before the bad one. Finding it unpacked afterwards would mean
        // that files were written before all names had been checked.
        zip_file_add(za, "version", zip_source_buffer(za, content, 1, 0), ZIP_FL_ENC_RAW);
        zip_file_add(za, name, zip_source_buffer(za, content, 1, 0), ZIP_FL_ENC_RAW);
        // Closing is what writes the archive to disk, so it has to succeed before the console can
        // open the file.
        ASSERT_EQ(zip_close(za), 0);
        extract(file, QString());
        ASSERT_EQ(boxes.alerts.size(), 2);
        EXPECT_EQ(boxes.alerts[1].messageText, QStringLiteral("Error"));
        EXPECT_EQ(boxes.alerts[1].informativeText,
                  QStringLiteral("Das Backup enthält Dateinamen, die nicht sicher entpackt werden können."));
    }
    EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/entkommen")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/entkommen-absolut")));
    EXPECT_FALSE(QFileInfo::exists(chosenFolder() + QStringLiteral("/Backup/version")));
    EXPECT_TRUE(opener.opened.isEmpty());

    // Nothing chosen: nothing asked.
    boxes.alerts.clear();
    picker.answer.reset();
    click(QStringLiteral("extractBackup"));
    EXPECT_TRUE(boxes.alerts.isEmpty());
}

TEST_F(DeveloperConsoleTest, CalendarAccessAndFolderButtons)
{
    RecordingCalendarStore calendar;
    // The shared manager is dropped once the recording store exists, so the next use sets it up
    // again with this store.
    EventsCalendarManager::resetShared();
    for (const bool grant : {true, false}) {
        boxes.alerts.clear();
        // Set back in each round, since the first answer may have settled the status and the store
        // would then have no reason to be asked.
        calendar.status = CalendarStore::AuthorizationStatus::notDetermined;
        calendar.grantOnRequest = grant;
        click(QStringLiteral("requestCalendarAccess"));
        EXPECT_EQ(texts(), QStringList{grant ? QStringLiteral("Erfolgreich") : QStringLiteral("Fehler")});
    }
    EXPECT_GE(calendar.accessRequests, 2);
    // The store is local to this test, so the shared manager must not be kept beyond it.
    EventsCalendarManager::resetShared();

    for (const char *name : {"openCoreDataPath", "openTempPath", "btnFilesOpenFolder"})
        click(QString::fromLatin1(name));
    // The addresses are compared in the order of the clicks above: data folder, temporary folder,
    // then the program's folder in the home directory.
    EXPECT_EQ(opener.opened,
              (QList<QUrl>{QUrl::fromLocalFile(CoreDataManager::dataFolder()), QUrl::fromLocalFile(QDir::tempPath()),
                           QUrl::fromLocalFile(QDir::home().filePath(QStringLiteral(".Sorvalin")))}));
}

// Values stored while the switch was on are plain, so turning it off offers to write them again.
// The test accepts, then triggers the full rewrite by its own button and checks that the key is
// the same after both.
TEST_F(DeveloperConsoleTest, SwitchingPlainStorageOffOffersToEncryptAgain)
{
    // There has to be a key for the values to be encrypted under, and a known one lets the test
    // notice if it is replaced.
    AppState::dataKey = QStringLiteral("datenschluessel");
    givePassword(consolePassword);
    click(QStringLiteral("SaveCoreDataDecrypted"));
    EXPECT_TRUE(Encryption::storeUnencrypted);
    EXPECT_TRUE(box(QStringLiteral("SaveCoreDataDecrypted"))->isChecked());

    boxes.alerts.clear();
    // Answers the question about saving again. Switching off asks for no password, so this is the
    // first dialog of the click.
    boxes.answer(AlertResponse::FirstButton);
    click(QStringLiteral("SaveCoreDataDecrypted"));
    EXPECT_FALSE(Encryption::storeUnencrypted);
    ASSERT_EQ(boxes.alerts.size(), 2) << texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(boxes.alerts[0].messageText, QStringLiteral("Daten erneut speichern?"));
    EXPECT_EQ(boxes.alerts[1].messageText, QStringLiteral("Fertig"));
    EXPECT_EQ(boxes.alerts[1].informativeText,
              QStringLiteral("Um zu überprüfen, ob die Daten wieder importiert werden können, starten Sie Sorvalin "
                             "bitte erneut"));
    EXPECT_EQ(AppState::dataKey, QStringLiteral("datenschluessel"));

    // Rewriting every value under the same key asks nothing and keeps the key.
    boxes.alerts.clear();
    click(QStringLiteral("saveAllCoreData"));
    EXPECT_TRUE(boxes.alerts.isEmpty()) << texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(AppState::dataKey, QStringLiteral("datenschluessel"));
    EXPECT_FALSE(Encryption::storeUnencrypted);
}

TEST_F(DeveloperConsoleTest, Screenshot)
{
    type(QStringLiteral("refNr"), QStringLiteral("E2026001"));
    // A fixed size keeps the pictures comparable between runs.
    console->resize(640, 720);
    console->show();
    saveScreenshot(console, QStringLiteral("developer-console"));
}

// The print runner is replaced by one that notes the time and page layout and prints into a PDF
// file. The file is then examined with outside tools for its page count, size and text.
TEST_F(DeveloperConsoleTest, TestPagePrintsOneA4PageASecondAfterTheClick)
{
    boxes.alerts.clear();
    const QString pdf = home.path() + QStringLiteral("/testseite.pdf");
    QPageLayout layout;
    QElapsedTimer sinceClick;
    // Stays negative until the runner has been called, which tells not printed apart from printed
    // after 0 ms.
    qint64 printedAfterMs = -1;
    PrintOperation::setRunnerForTests([&](QTextDocument &document, QPrinter &printer, QWidget *) {
        printedAfterMs = sinceClick.elapsed();
        // Copied before the output is switched to PDF, so the checks see the layout as the test
        // page handed it over.
        layout = printer.pageLayout();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        document.print(&printer);
        return true;
    });

    click(QStringLiteral("openTestPage"));
    QPointer<TestViewController> page;
    // The page opens as a window of its own and not as a child of the console, so it is looked up
    // among the top-level windows by type.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<TestViewController *>(w))
            page = p;
    ASSERT_TRUE(page);
    saveScreenshot(page, QStringLiteral("developer-test-page"));
    // Started before the click, so the measured time cannot come out shorter than the real delay.
    sinceClick.start();
    QTest::mouseClick(page->testBtn, Qt::LeftButton);
    EXPECT_EQ(printedAfterMs, -1) << "not at once";
    // The event loop has to run for the delayed print to happen, which the wait takes care of.
    EXPECT_TRUE(waitUntil([&] { return printedAfterMs >= 0; }));
    // The runner refers to local variables of this test and must be gone before they are.
    PrintOperation::setRunnerForTests({});
    delete page.data();
    // Coarse Qt timers may fire up to five percent early, so a one-second delay can end at about
    // 950 ms. The limit of 900 leaves room for that and still rules out a print at once.
    EXPECT_GE(printedAfterMs, 900);

    EXPECT_EQ(layout.pageSize().id(), QPageSize::A4);
    EXPECT_EQ(layout.units(), QPageLayout::Point);
    EXPECT_EQ(layout.margins(), QMarginsF(10, 10, 10, 10));
    keepTestOutput(pdf);
    QProcess info;
    // Needs pdfinfo on the machine, and pdftotext further down. If a tool cannot be started, the
    // wait returns false and the test stops there.
    info.start(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_TRUE(info.waitForFinished(kGenerousWaitMs));
    const QString infoText = QString::fromUtf8(info.readAllStandardOutput());
    // The line break after the 1 is part of the pattern, so 10 or more pages do not match.
    EXPECT_TRUE(infoText.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << infoText.toStdString();
    EXPECT_TRUE(infoText.contains(QStringLiteral("(A4)"))) << infoText.toStdString();
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(kGenerousWaitMs));
    // pdftotext ends a page with a form feed, which trimming removes together with the line
    // breaks.
    EXPECT_EQ(QString::fromUtf8(text.readAllStandardOutput()).trimmed(), QStringLiteral("Text"));
    EXPECT_TRUE(boxes.alerts.isEmpty());
}

}
