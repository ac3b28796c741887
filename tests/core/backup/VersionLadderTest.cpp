// The data-version ladder: when it runs, one transaction per step, and the
// steps on clients, sessions, transactions and the profile on small stores.

#include "LadderFixture.h"

#include "accounting/Accounting.h"
#include "backup/LadderSteps.h"
#include "model/BillCodeFormat.h"
#include "model/BillCodeKey.h"
#include "model/BillCodeManager.h"
#include "model/BillCodeStored.h"
#include "model/ClientEvent.h"
#include "model/DatedDiff.h"
#include "model/Diagnostic.h"
#include "model/Goal.h"
#include "model/GradeText.h"
#include "protocols/ProtocolElementStyle.h"
#include "protocols/ProtocolStyleGroup.h"
#include "protocols/ProtocolTemplateManager.h"
#include "protocols/SessionTemplateLibrary.h"

namespace {

using Split = std::pair<std::optional<QString>, std::optional<QString>>;
// Shorthand for an absent half of a split. An absent value is not the same as an optional holding
// an empty string, and the comparison below tells the two apart.
const auto none = std::nullopt;

// A blank is the separator and a tab is not, so "Eva<tab>Maria Muster" is cut once. A first name
// put together from two words ends in a blank, one of a single word does not: "Anna Maria " but
// "Eva".
TEST(SplitName, CutsAtBlanksOnlyAndEndsLongFirstNamesInABlank)
{
    // The doubled blank shows how the parts are put together again: the two cutting modes give
    // "Anna Maria " with one blank between the words, while wholeAsFirstName hands the text back
    // with both blanks intact.
    const QString twoBlanks = QStringLiteral("Anna  Maria Muster");
    struct Case { NameSplitMode mode; std::optional<QString> name; Split expected; };
    // A single word goes to the side its mode puts first: the first name for firstLast, the last
    // name for lastFirst. Null, empty and blank-only names give two absent halves, not empty
    // strings.
    const Case cases[] = {
        {NameSplitMode::firstLast, twoBlanks, {QStringLiteral("Anna Maria "), QStringLiteral("Muster")}},
        {NameSplitMode::lastFirst, twoBlanks, {QStringLiteral("Maria Muster "), QStringLiteral("Anna")}},
        {NameSplitMode::wholeAsFirstName, twoBlanks, {twoBlanks, none}},
        {NameSplitMode::firstLast, QStringLiteral("Muster"), {QStringLiteral("Muster"), none}},
        {NameSplitMode::lastFirst, QStringLiteral("Muster"), {none, QStringLiteral("Muster")}},
        {NameSplitMode::firstLast, QStringLiteral("Eva Muster"), {QStringLiteral("Eva"), QStringLiteral("Muster")}},
        {NameSplitMode::lastFirst, QStringLiteral("Muster Eva"), {QStringLiteral("Eva"), QStringLiteral("Muster")}},
        {NameSplitMode::firstLast, QStringLiteral("Eva\tMaria Muster"), {QStringLiteral("Eva\tMaria"), QStringLiteral("Muster")}},
        {NameSplitMode::firstLast, QString(), {none, none}},
        {NameSplitMode::lastFirst, QStringLiteral("   "), {none, none}},
        {NameSplitMode::firstLast, none, {none, none}},
        {NameSplitMode::wholeAsFirstName, none, {none, none}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VersionUpdater::SplitName(c.mode, c.name), c.expected) << c.name.value_or(QStringLiteral("<none>")).toStdString();
}

class VersionLadderTest : public LadderFixture
{
};

// The trigger is a difference between the saved and the running version, not an order: equal texts
// skip the run, while 2.10 to 2.9 and 2.9 to 2.10 both start it.
TEST_F(VersionLadderTest, RunsOnlyAfterTheProgramVersionChanged)
{
    Client *c = oldClient(0);
    therapist()->setSavedCoredataVersion(QStringLiteral("2.10"));
    CoreDataManager::setProgramVersionForTests(QStringLiteral("2.10"));
    // updateAll() is called directly here because the test sets both versions itself and the check
    // between them is what matters.
    VersionUpdater().updateAll();
    EXPECT_EQ(c->version(), 0) << "2.10 against 2.10 does not run";

    // Read as text, "2.9" sorts after "2.10"; read as numbers, it comes before. The run has to
    // start either way, and it then records the lower version.
    CoreDataManager::setProgramVersionForTests(QStringLiteral("2.9"));
    therapist()->setSavedCoredataVersion(QStringLiteral("2.10"));
    VersionUpdater().updateAll();
    EXPECT_EQ(c->version(), 15) << "a downgrade runs too";
    EXPECT_EQ(therapist()->savedCoredataVersion(), QStringLiteral("2.9"));

    // The run before left the client at 15 and recorded 2.9. Putting the client back to 0 gives
    // the steps work again, so reaching 15 proves that this run took place.
    c->setVersion(0);
    CoreDataManager::setProgramVersionForTests(QStringLiteral("2.10"));
    VersionUpdater().updateAll();
    EXPECT_EQ(c->version(), 15) << "2.9 against 2.10 runs";
    EXPECT_FALSE(context()->hasChanges()) << "every step saved";
}

// The first run gets work in several steps, then the rows and files are recorded and compared
// after a run under another version. A step that is not idempotent shows up as a changed row, a
// changed file or a new question.
TEST_F(VersionLadderTest, ASecondRunWithAnotherVersionChangesNoRowAndAsksNothing)
{
    ClientManager::CreateSampleClients();
    Client *c = oldClient(0, QStringLiteral("AB01"));
    // The real name is read as last name first by the answers below, so "Eva Muster" becomes first
    // name "Muster" and last name "Eva". That is the reverse of the names set here, which proves
    // that the split really ran.
    c->setRealNameUnEdited(QStringLiteral("Eva Muster"));
    c->person()->setFirstName(QStringLiteral("Eva"));
    c->person()->setLastName(QStringLiteral("Muster"));
    // Without a number the client also gives the numbering step something to do in the first run.
    c->setCustomerNumber(std::nullopt);
    Session *s = session(c);
    s->setShortProtocols({item(QStringLiteral("0"), QStringLiteral("Text"))});
    AccElement *bill = transaction(0, QStringLiteral("E21007"));
    bill->setSourceId(c->id());
    bill->setSourceName(QStringLiteral("AB01"));
    bill->setSessionCodes(QStringList{s->id()});
    // The first answer agrees to splitting the names, the second picks the order "Nach- Vorname".
    // They are used up in the order they are queued.
    alerts.answer(AlertResponse::FirstButton);
    alerts.answer(AlertResponse::SecondButton);
    runLadder();
    ASSERT_EQ(c->version(), 15) << LogManager::errorLog().toStdString();
    ASSERT_EQ(c->person()->firstName(), QStringLiteral("Muster"));
    // Both records must be taken after the first run has finished, since they describe the
    // converted state that the second run may not alter.
    const QStringList before = dump();
    const auto filesBefore = snapshot();
    alerts.alerts.clear();

    // The version must differ from the 3.0 of the first run. With the same version the ladder
    // would not start and the comparison below would prove nothing.
    CoreDataManager::setProgramVersionForTests(QStringLiteral("3.1"));
    VersionUpdater().updateAll();

    EXPECT_TRUE(alerts.alerts.isEmpty());
    EXPECT_EQ(therapist()->savedCoredataVersion(), QStringLiteral("3.1"));
    QStringList after = dump();
    // The profile row holds the saved program version, which rightly goes from 3.0 to 3.1, so it
    // is left out on both sides.
    after.removeIf([](const QString &row) { return row.startsWith(QLatin1String("Therapist|")); });
    QStringList expected = before;
    expected.removeIf([](const QString &row) { return row.startsWith(QLatin1String("Therapist|")); });
    EXPECT_EQ(after.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
    auto files = snapshot();
    auto expectedFiles = filesBefore;
    // Recording the new version writes to the store, so the bytes of the database and its
    // write-ahead log may differ. Their contents have already been compared row by row through
    // dump().
    for (auto *map : {&files, &expectedFiles})
        for (const char *store : {"Sorvalin.sqlite", "Sorvalin.sqlite-wal"})
            map->remove(QString::fromLatin1(store));
    EXPECT_EQ(files, expectedFiles);
}

TEST_F(VersionLadderTest, WithoutSettingsNothingChanges)
{
    Client *c = oldClient(0);
    // save() returns something that counts as true when it fails, so ASSERT_FALSE demands success
    // here and elsewhere in these tests.
    ASSERT_FALSE(context()->save());
    // An empty save path is enough to stop the ladder before its first change: the client stays at
    // 0, no program version is recorded, and the error log says something.
    therapist()->settings()->setSavePath(QUrl());
    runLadder();
    EXPECT_EQ(c->version(), 0);
    EXPECT_TRUE(therapist()->savedCoredataVersion().isEmpty());
    EXPECT_FALSE(LogManager::errorLog().isEmpty());
}

// A save that fails at step k keeps what the steps before k saved and records
// no program version; the next run completes.
TEST_F(VersionLadderTest, AFailedStepIsUndoneHeldBackAndTriedAgain)
{
    // The three steps hold a client back at different heights. The rounds share one store, so each
    // adds a new client and a new transaction that still have the whole ladder before them.
    for (int k : {4, 12, 21}) {
        SCOPED_TRACE(k);
        Client *c = oldClient(0);
        c->setDefaultInvoiceTemplateFileName(QStringLiteral("TemplateInvoice"));
        AccElement *a = transaction(0, QStringLiteral("E21007"));
        a->setType(QStringLiteral("Marketing"));
        ASSERT_FALSE(context()->save());
        // The hook is asked with the step number at a step's save, and true makes that save fail.
        // It is static, so it has to be cleared again or it would also break the second run and
        // later tests.
        VersionUpdater::failStepSave = [k](int step) { return step == k; };
        runLadder();
        VersionUpdater::failStepSave = nullptr;

        EXPECT_TRUE(therapist()->savedCoredataVersion().isEmpty());
        EXPECT_FALSE(context()->hasChanges());
        // The version a client is left with: 0 when step 4 fails, 5 for step 12 and 11 for step
        // 21. Later client steps must not lift it past the gap, or the failed step would be
        // skipped for good.
        const int expected = k == 4 ? 0 : k == 12 ? 5 : 11;
        EXPECT_EQ(c->version(), expected) << "held back below the failed step";
        // Transactions have a version of their own, so a client step that fails does not stop them
        // from reaching 9.
        EXPECT_EQ(a->version(), 9) << "transactions carry on";
        EXPECT_EQ(a->type(), QStringLiteral("Werbung"));
        // A client held at 0 has not had its invoice template replaced, while one held at 5 or 11
        // is already past that change and keeps it.
        EXPECT_EQ(c->defaultInvoiceTemplateFileName(),
                  k == 4 ? QStringLiteral("TemplateInvoice") : Client::defaultTemplateMarker);

        // No program version was recorded, so the ladder is still due and takes the client up from
        // where it was held.
        VersionUpdater().updateAll();
        EXPECT_EQ(c->version(), 15);
        EXPECT_EQ(therapist()->savedCoredataVersion(), QStringLiteral("3.0"));
        // Three grade scales, not six: trying again must not add a second set.
        EXPECT_EQ(c->gradeText().size(), 3);
    }
}

// Steps on the profile ------------------------------------------------------

TEST_F(VersionLadderTest, DrivingLogCostsAreSetOnlyWhereUnset)
{
    Settings *s = therapist()->settings();
    s->setUseDrivingLog(true);
    s->setCostPerKmTax(0.5);
    // One rate is set and one is missing, so the run must fill in 0.42 for the second and leave
    // the 0.5 alone.
    s->setCostPerKmCustom(std::nullopt);
    runLadder();
    EXPECT_EQ(s->costPerKmTax(), 0.5);
    EXPECT_EQ(s->costPerKmCustom(), 0.42);
    EXPECT_TRUE(s->useDrivingLog());

    // The custom rate is filled by now, so the missing tax rate alone decides. It gets 0.42 and
    // also switches the driving log off, which the missing custom rate did not do.
    s->setCostPerKmTax(std::nullopt);
    runLadder();
    EXPECT_EQ(s->costPerKmTax(), 0.42);
    EXPECT_FALSE(s->useDrivingLog());
}

TEST_F(VersionLadderTest, OldReferenceNumbersBecomeStoredCodes)
{
    // The profile has its own data version. The codes are converted at 0, and the step leaves the
    // profile at 1.
    therapist()->setVersion(0);
    // "E21" has a letter and a year but no running number. It cannot be stored, so it is logged
    // and dropped while the other codes go through.
    therapist()->setUnique_BillCodes(QStringList{QStringLiteral("E21007"), QStringLiteral("B19003"), QStringLiteral("E21")});
    therapist()->setUnique_SpendingCodes(QStringList{QStringLiteral("A20011"), QStringLiteral("EX1001")});
    runLadder();
    ASSERT_EQ(therapist()->version(), 1);
    QStringList stored;
    // The year and the direction are taken from the key of each group: E21007 gives 2021 and 0,
    // A20011 gives 2020 and 1. A key without a direction would show as -1 and fail the comparison.
    for (const auto &[key, codes] : therapist()->billCodePrinter()->ActiveFormat()->storedCodesByKey().asKeyValueRange())
        for (const BillCodeStored *code : codes)
            stored << QStringLiteral("%1 %2 %3").arg(code->format()).arg(key->year()).arg(key->direction().value_or(-1));
    // Sorted because the order of the groups is not part of what is checked.
    stored.sort();
    // EX1001 comes from the spending list like A20011, yet it is filed under direction 0 and the
    // year 2000, so the list a code stood in does not settle its direction.
    EXPECT_EQ(stored, (QStringList{QStringLiteral("A20011 2020 1"), QStringLiteral("B19003 2019 0"),
                                   QStringLiteral("E21007 2021 0"), QStringLiteral("EX1001 2000 0")}));
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral("cannot add E21 to list")));
}

TEST_F(VersionLadderTest, TheShippedDefaultTemplateIsFilledFromTheConfiguredHeaders)
{
    Settings *s = therapist()->settings();
    // Ten entries, one for each old box position from 0 to 9. Positions that are not filled below
    // stay absent.
    QList<std::optional<QString>> shortHeaders(10), longHeaders(10);
    shortHeaders[0] = QStringLiteral("Thema");
    // An empty header counts like an absent one and gets no box. The ids keep the old position, so
    // the next box is S2 and not S1, and the boxes of older sessions still match it.
    shortHeaders[1] = QStringLiteral("");
    shortHeaders[2] = QStringLiteral("Ziele");
    longHeaders[7] = QStringLiteral("Sonstiges");
    s->setShortProtocolHeaders(shortHeaders);
    s->setLongProtocolHeaders(longHeaders);
    // A fresh template folder: the shipped placeholder template.
    QDir(saveFolder() + QStringLiteral("/SessionTemplate")).removeRecursively();
    // Has to come after the folder is removed: it puts the shipped template in place again and
    // loads it into the library, where its first header still reads REPLACE.
    ProtocolTemplateManager::Import(saveFolder(), s->templateLibrary());
    auto standard = s->templateLibrary().SessionTemplateWithId(QStringLiteral("Standardsessionv1"));
    ASSERT_TRUE(standard);
    ASSERT_EQ(standard->protocolStyles()[0]->protocolElementStyles()[0]->header(), QStringLiteral("REPLACE"));

    runLadder();

    // Gives each box as "id=header", so one comparison covers which positions were kept, their
    // order and their texts.
    auto ids = [](const ProtocolStyleGroup &g) {
        QStringList out;
        for (const auto &style : g.protocolElementStyles())
            out << style->id().value_or(QString()) + QLatin1Char('=') + style->header().value_or(QString());
        return out;
    };
    EXPECT_EQ(ids(*standard->protocolStyles()[0]), (QStringList{QStringLiteral("Standardv1_S0=Thema"), QStringLiteral("Standardv1_S2=Ziele")}));
    EXPECT_EQ(ids(*standard->protocolStyles()[1]), QStringList{QStringLiteral("Standardv1_L7=Sonstiges")});
    EXPECT_EQ(standard->protocolStyles()[0]->protocolElementStyles()[0]->height(), 200.0);
    EXPECT_EQ(standard->protocolStyles()[0]->protocolElementStyles()[0]->widthPercentage(), 1.0 / 3.0);
    // The file has to change along with the template in memory, or the next import from the folder
    // would bring the placeholder back.
    const QByteArray file = readAll(saveFolder() + QStringLiteral("/SessionTemplate/DefaultSession.xml"));
    EXPECT_TRUE(file.contains("Standardv1_S2")) << file.toStdString();
    EXPECT_FALSE(file.contains("REPLACE"));

    // Converted once: a second run leaves it alone.
    s->setShortProtocolHeaders(longHeaders);
    // The first header is no longer REPLACE, so the new headers are ignored. Converting again
    // would leave one box, as longHeaders has a single entry; two boxes show that nothing was
    // redone.
    runLadder();
    EXPECT_EQ(ids(*standard->protocolStyles()[0]).size(), 2);
}

// A template is converted when it has the default name, the placeholder as its first header and
// two groups. Each of the three templates below lacks exactly one of these.
TEST_F(VersionLadderTest, OnlyThePlaceholderDefaultTemplateIsTouched)
{
    // Builds a template whose groups hold one text box each, with the ids x0, x1 and so on. A
    // converted template would carry Standardv1 ids instead, which makes x0 the sign of an
    // untouched one.
    auto make = [](const QString &name, const QString &firstHeader, int groups) {
        auto t = std::make_shared<Template>();
        t->setName(name);
        Template::Groups list;
        for (int g = 0; g < groups; ++g) {
            auto group = std::make_shared<ProtocolStyleGroup>();
            group->setProtocolElementStyles({std::make_shared<ProtocolElementStyle>(
                QStringLiteral("ProtocolElementStyle"), firstHeader, QStringLiteral("x%1").arg(g), QStringLiteral("TextBox"))});
            list << group;
        }
        t->setProtocolStyles(list);
        return t;
    };
    // Taken by reference, so that the assignment replaces the list in the library the ladder reads
    // and not a copy.
    auto &library = therapist()->settings()->templateLibrary();
    library.sessionTemplates = {make(QStringLiteral("Standardsession"), QStringLiteral("Anliegen"), 2),
                                make(QStringLiteral("Eigene"), QStringLiteral("REPLACE"), 2),
                                make(QStringLiteral("Standardsession"), QStringLiteral("REPLACE"), 1)};
    runLadder();
    for (const auto &t : library.sessionTemplates)
        EXPECT_EQ(t->protocolStyles()[0]->protocolElementStyles()[0]->id(), QStringLiteral("x0"));
    // A default template with too few groups is logged but does not count as a failed step: the
    // ladder finishes and records its version.
    EXPECT_EQ(therapist()->savedCoredataVersion(), QStringLiteral("3.0"));
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral("two groups")));
}

TEST_F(VersionLadderTest, AvatarsAreSwitchedOnForClientsBelowFour)
{
    Settings *s = therapist()->settings();
    s->setShowProfileAvatar(false);
    // Version 4 is the first that no longer triggers the step, so the user's choice to hide
    // avatars stays.
    oldClient(4);
    runLadder();
    EXPECT_FALSE(s->showProfileAvatar());
    // One client at 3 is enough to switch the setting on for the whole practice, although the
    // client from the first run is past the step.
    oldClient(3);
    runLadder();
    EXPECT_TRUE(s->showProfileAvatar());
}

// Steps on clients -----------------------------------------------------------

TEST_F(VersionLadderTest, CostPerHourGoesThroughTheUnitSetterOnceAtVersionZero)
{
    // The price of 50 was meant per unit of 1800 seconds. Passed through the unit setter it
    // becomes 50 * 3600 / 1800 = 100 per hour.
    Client *units = oldClient(0);
    units->setUseUnitsAsDuration(true);
    units->setUnitDuration(1800);
    units->setCostPerHour(50);
    Client *plain = oldClient(0);
    plain->setCostPerHour(80);
    // The same values as the first client, but at version 1, where the price already counts as
    // hourly. Converting it again would double it.
    Client *later = oldClient(1);
    later->setUseUnitsAsDuration(true);
    later->setUnitDuration(1800);
    later->setCostPerHour(50);
    runLadder();
    EXPECT_DOUBLE_EQ(units->costPerHour(), 100);
    EXPECT_DOUBLE_EQ(plain->costPerHour(), 80);
    EXPECT_DOUBLE_EQ(later->costPerHour(), 50);
}

TEST_F(VersionLadderTest, CustomerNumbersSkipNumbersInUseAndTheCounterFollows)
{
    struct Case
    {
        QList<std::optional<qint64>> numbers;
        std::optional<qint64> counter;
        QList<std::optional<qint64>> expected;
        std::optional<qint64> counterAfter;
    };
    // Row one: the third and fourth client get 3 and 4, although 5 and 7 are in use. Row two: 4 is
    // taken, so the fourth client gets 5. The counter goes from 4 to 5 with a new number above it,
    // stays at 9 when the new numbers are lower, and stays unset if it was unset.
    const Case cases[] = {
        {{5, 7, none, none}, none, {5, 7, 3, 4}, none},
        {{1, 2, 4, none}, none, {1, 2, 4, 5}, none},
        {{1, 2, 4, none}, 4, {1, 2, 4, 5}, 5},
        {{none, none}, 9, {1, 2}, 9},
    };
    for (const Case &k : cases) {
        // Clients of the row before would still occupy their numbers, so each row starts with an
        // empty practice.
        therapist()->setClients({});
        therapist()->setCurrentCustomerNumber(k.counter);
        QList<Client *> clients;
        // First sessions one day apart, in list order, settle which client is numbered first.
        int day = 1;
        for (const auto &n : k.numbers) {
            // At 15 the client is past the client steps, so numbering depends on the missing
            // number and not on the data version.
            Client *c = oldClient(15);
            c->setCustomerNumber(n);
            session(c, QDateTime(QDate(2020, 1, day++), QTime(9, 0)));
            clients << c;
        }
        runLadder();
        QList<std::optional<qint64>> numbers;
        for (const Client *c : clients)
            numbers << c->customerNumber();
        EXPECT_EQ(numbers, k.expected);
        EXPECT_EQ(therapist()->currentCustomerNumber(), k.counterAfter);
    }
}

TEST_F(VersionLadderTest, TheCounterIsAlignedInFirstSessionOrder)
{
    // For clients at version 1 an unset counter is filled in, unlike for the clients at 15 in the
    // test above.
    therapist()->setCurrentCustomerNumber(std::nullopt);
    // The clients are made in the order 3, 1, 2 but had their first sessions in the order 1, 2, 3.
    // Going by first session, the counter climbs to 3 while the numbers stay as they are.
    Client *third = oldClient(1);
    third->setCustomerNumber(3);
    session(third, QDateTime(QDate(2021, 1, 1), QTime(9, 0)));
    Client *first = oldClient(1);
    first->setCustomerNumber(1);
    session(first, QDateTime(QDate(2019, 1, 1), QTime(9, 0)));
    Client *second = oldClient(1);
    second->setCustomerNumber(2);
    session(second, QDateTime(QDate(2020, 1, 1), QTime(9, 0)));
    runLadder();
    EXPECT_EQ(first->customerNumber(), 1);
    EXPECT_EQ(second->customerNumber(), 2);
    EXPECT_EQ(third->customerNumber(), 3);
    EXPECT_EQ(therapist()->currentCustomerNumber(), 3);
}

TEST_F(VersionLadderTest, NamesAreSplitAfterTheQuestionsAndNeverAskedAgain)
{
    Client *eva = oldClient(2);
    eva->setCustomerNumber(1);
    eva->setRealNameUnEdited(QStringLiteral("Eva Maria Muster"));
    // Already at version 3, so past the split. Its first name has to survive each of the runs
    // below, whatever is answered.
    Client *done = oldClient(3);
    done->person()->setFirstName(QStringLiteral("Bleibt"));

    // "Nein": nothing split, and the next step raises the clients past 3.
    runLadder();
    // One alert only: the question about the order of the names follows only when the first
    // question is agreed to.
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].messageText, QStringLiteral("Neus Namensystem"));
    EXPECT_TRUE(eva->person()->firstName().isNull());
    EXPECT_EQ(eva->version(), 15);
    alerts.alerts.clear();
    runLadder();
    EXPECT_TRUE(alerts.alerts.isEmpty());

    struct Case { int button; QString first; QString last; };
    // The button answers the second question. Neither 1002 nor 0 picks an order, and both put the
    // whole name into the first name and leave the last name null.
    const Case cases[] = {
        {AlertResponse::FirstButton, QStringLiteral("Eva Maria "), QStringLiteral("Muster")},
        {AlertResponse::SecondButton, QStringLiteral("Maria Muster "), QStringLiteral("Eva")},
        {1002, QStringLiteral("Eva Maria Muster"), QString()},
        {0, QStringLiteral("Eva Maria Muster"), QString()},
    };
    for (const Case &k : cases) {
        // The run before raised the client to 15, and without going back to 2 no question would be
        // asked.
        eva->setVersion(2);
        alerts.alerts.clear();
        alerts.answer(AlertResponse::FirstButton);
        alerts.answer(k.button);
        runLadder();
        ASSERT_EQ(alerts.alerts.size(), 2);
        EXPECT_EQ(alerts.alerts[1].buttons,
                  (QStringList{QStringLiteral("Vor- Nachname"), QStringLiteral("Nach- Vorname"), QStringLiteral("Abbrechen")}));
        // The preview shows the split with the first name in front whichever button is pressed
        // afterwards, since it is built before the answer.
        EXPECT_TRUE(alerts.alerts[1].informativeText.contains(
            QStringLiteral("Eva Maria Muster -> Vorname: \"Eva Maria \", Nachname: \"Muster\"")));
        EXPECT_EQ(eva->person()->firstName(), k.first);
        EXPECT_EQ(eva->person()->lastName(), k.last);
        // Qt treats a null and an empty QString as equal, so the line above cannot tell them
        // apart. A name that was not split must leave the last name null.
        EXPECT_TRUE(eva->person()->lastName().isNull() == k.last.isNull());
        EXPECT_EQ(done->person()->firstName(), QStringLiteral("Bleibt"));
    }
}

TEST_F(VersionLadderTest, InvoiceTemplateGradeScalesCallIdAndCreationDates)
{
    Client *c = oldClient(4, QStringLiteral("AB01"));
    c->setDefaultInvoiceTemplateFileName(QStringLiteral("TemplateInvoice"));
    // Kept so that the old scales can still be looked at after the client has been given new ones.
    const QList<GradeText *> former = c->gradeText();
    Client *other = oldClient(4);
    other->setDefaultInvoiceTemplateFileName(QStringLiteral("Eigene"));
    // Has a single grade scale and neither sessions nor diagnoses, which covers the short list and
    // the case without a date to go by.
    Client *few = oldClient(9);
    auto *only = context()->insert<GradeText>();
    only->setText(QStringLiteral("alt"));
    few->setGradeText({only});
    // The later session is made first, so taking the first one in the list instead of the earliest
    // date would give a wrong creation date.
    Session *late = session(c, QDateTime(QDate(2021, 5, 1), QTime(9, 0)));
    Session *early = session(c, QDateTime(QDate(2020, 5, 1), QTime(9, 0)));
    Diagnostic *d = Diagnostic::create();
    d->setDateTime(QDateTime(QDate(2019, 1, 1), QTime(9, 0)));
    other->setDiagnostics({d});
    Goal *g = Goal::create();
    few->setGoals({g});

    runLadder();

    EXPECT_EQ(c->defaultInvoiceTemplateFileName(), Client::defaultTemplateMarker);
    EXPECT_EQ(other->defaultInvoiceTemplateFileName(), QStringLiteral("Eigene"));
    EXPECT_EQ(c->gradeText().size(), 3);
    for (GradeText *old : former)
        EXPECT_FALSE(old->isDeleted()) << "the former scales are only let go";
    // The new scales have a fixed order, and the text belongs to the position: mental well-being
    // is the second.
    EXPECT_EQ(c->prop_gradeText()[1]->text(), QStringLiteral("Mentales Wohlbefinden"));
    ASSERT_EQ(few->gradeText().size(), 1) << "fewer than three are renamed, none made";
    // The one scale there is takes the text of the first position, and the object itself is kept.
    EXPECT_EQ(only->text(), QStringLiteral("Körperliches Wohlbefinden"));
    EXPECT_EQ(c->connectCallId(), QStringLiteral("AB01"));
    EXPECT_TRUE(other->connectCallId().isEmpty());
    EXPECT_EQ(c->dateTimeCreated(), early->dateTime());
    EXPECT_EQ(late->dateTimeCreated(), late->dateTime());
    EXPECT_EQ(other->dateTimeCreated(), d->dateTime()) << "without sessions the diagnoses count";
    // Without sessions or diagnoses the date stays invalid instead of being set to the time of the
    // run. The client's goal gets a date of its own but does not lend it to the client.
    EXPECT_FALSE(few->dateTimeCreated().isValid());
    EXPECT_TRUE(g->dateTimeCreated().isValid());
}

// Steps on sessions ----------------------------------------------------------

TEST_F(VersionLadderTest, OldBoxPositionsBecomeElementIdsUnderTheConfiguredHeaders)
{
    QList<std::optional<QString>> headers(10);
    headers[3] = QStringLiteral("Vierter");
    headers[7] = QStringLiteral("Achter");
    therapist()->settings()->setShortProtocolHeaders(headers);
    therapist()->settings()->setLongProtocolHeaders(headers);
    Client *c = oldClient(6);
    Session *s = session(c);
    s->setSessionTemplateId(QStringLiteral("QUELBv5"));
    ProtocolItem *three = item(QStringLiteral("3"));
    // Read as the number 1 in spite of its sign. No header is configured there, so the header
    // becomes empty, but the box still gets the id S1.
    ProtocolItem *unset = item(QStringLiteral("+1"));
    ProtocolItem *note = item(QStringLiteral("Notiz"));
    ProtocolItem *empty = item(QString());
    // Twelve and minus one are numbers but not positions in a list of ten. They must be left as
    // text and not used as an index.
    ProtocolItem *outside = item(QStringLiteral("12"));
    ProtocolItem *negative = item(QStringLiteral("-1"));
    s->setShortProtocols({three, unset, note, empty, outside, negative});
    ProtocolItem *eighth = item(QStringLiteral("7"));
    s->setLongProtocols({eighth});
    // The old field counts from one and the positions from zero, so the eighth text belongs to the
    // box at position 7.
    s->setLongProtocol8(QStringLiteral("Langer Text"));
    Session *blank = session(c);
    // The counterpart: the old field is empty here, and an empty text must not wipe out what the
    // box already holds.
    ProtocolItem *keep = item(QStringLiteral("7"), QStringLiteral("bleibt"));
    blank->setLongProtocols({keep});
    blank->setLongProtocol8(QString());

    runLadder();

    EXPECT_EQ(s->sessionTemplateId(), QStringLiteral("Standardsessionv1"));
    EXPECT_EQ(three->header(), QStringLiteral("Vierter"));
    EXPECT_EQ(three->xmlElementId(), QStringLiteral("Standardv1_S3"));
    EXPECT_TRUE(unset->header().isEmpty());
    EXPECT_EQ(unset->xmlElementId(), QStringLiteral("Standardv1_S1"));
    EXPECT_EQ(note->header(), QStringLiteral("Notiz"));
    EXPECT_TRUE(note->xmlElementId().isNull());
    EXPECT_TRUE(empty->xmlElementId().isNull());
    EXPECT_EQ(outside->header(), QStringLiteral("12"));
    EXPECT_TRUE(outside->xmlElementId().isNull());
    EXPECT_TRUE(negative->xmlElementId().isNull());
    EXPECT_EQ(eighth->xmlElementId(), QStringLiteral("Standardv1_L7"));
    EXPECT_EQ(eighth->header(), QStringLiteral("Achter"));
    EXPECT_EQ(eighth->content(), QStringLiteral("Langer Text"));
    EXPECT_EQ(keep->content(), QStringLiteral("bleibt"));
}

TEST_F(VersionLadderTest, ChangeRecordsMoveToTheirCurrentAttributes)
{
    Client *c = oldClient(12);
    Session *s = session(c);
    ProtocolItem *i = item(QStringLiteral("Notiz"));
    s->setShortProtocols({i});
    const QDateTime when(QDate(2019, 4, 1), QTime(8, 0));
    DatedDiff *full = context()->insert<DatedDiff>();
    full->setValue(QStringLiteral("diffDate"), when);
    full->setValue(QStringLiteral("crushedDiff"), QStringLiteral("=3\t+neu"));
    DatedDiff *noDate = context()->insert<DatedDiff>();
    // Has no old date but already a new one. Both attributes are carried over as they stand, so
    // the missing old date replaces the new one and leaves it invalid.
    noDate->setValue(QStringLiteral("crushedDiff"), QStringLiteral("+x"));
    noDate->setDiffDatev2(when);
    i->setChanges({full, noDate});
    // Change records also hang on the anamnesis of a client, outside any session, and have to be
    // found there as well.
    ProtocolItem *anamnesis = item(QStringLiteral("A"));
    DatedDiff *onAnamnesis = context()->insert<DatedDiff>();
    onAnamnesis->setValue(QStringLiteral("crushedDiff"), QStringLiteral("+a"));
    anamnesis->setChanges({onAnamnesis});
    c->setAnamnesis({anamnesis});
    ASSERT_FALSE(context()->save());

    runLadder();
    ASSERT_FALSE(context()->save());
    // Reads the column directly, past the model that would hand back readable text. The new
    // attribute must not hold the text in the clear.
    const QByteArray stored = rawColumnText(QStringLiteral("SELECT crushedDiffv2 FROM DatedDiff WHERE z_pk = %1").arg(full->primaryKey()));
    EXPECT_FALSE(stored.contains("neu")) << "kept encrypted";

    EXPECT_EQ(full->diffDatev2(), when);
    EXPECT_EQ(full->crushedDiffv2(), QStringLiteral("=3\t+neu"));
    EXPECT_FALSE(noDate->diffDatev2().isValid());
    EXPECT_EQ(noDate->crushedDiffv2(), QStringLiteral("+x"));
    EXPECT_EQ(onAnamnesis->crushedDiffv2(), QStringLiteral("+a"));
    // The old attributes are emptied in the same move, so the text is not kept in two places.
    for (const DatedDiff *d : {full, noDate, onAnamnesis}) {
        EXPECT_TRUE(d->value(QStringLiteral("diffDate")).isNull());
        EXPECT_TRUE(d->value(QStringLiteral("crushedDiff")).isNull());
    }
}

// A step over many records is saved in slices, so no save grows with the
// practice; one cut short by a failed save keeps the slices saved before it,
// and the next login converts the rest without touching a record twice.
TEST_F(VersionLadderTest, LongStepsSaveInSlicesAndGoOnWhereTheyStopped)
{
    // The slice sizes are static and shared by the whole test program, so they are kept here and
    // put back at the end.
    const int clientsBefore = LadderRun::clientsPerSave, recordsBefore = LadderRun::recordsPerSave;
    LadderRun::clientsPerSave = 1;
    LadderRun::recordsPerSave = 2;
    Client *first = oldClient(11);
    Client *second = oldClient(11);
    // All the records hang on one box of the second client. The first client has none and can pass
    // step 22 even while that step fails for the other.
    ProtocolItem *box = item(QStringLiteral("Notiz"));
    session(second)->setShortProtocols({box});
    const auto when = [](int i) { return QDateTime(QDate(2019, 4, 1 + i), QTime(8, 0)); };
    QList<DatedDiff *> records;
    for (int i = 0; i < 5; ++i) {
        DatedDiff *d = context()->insert<DatedDiff>();
        d->setValue(QStringLiteral("diffDate"), when(i));
        d->setValue(QStringLiteral("crushedDiff"), QStringLiteral("+%1").arg(i));
        records << d;
    }
    box->setChanges(records);
    ASSERT_FALSE(context()->save());

    // Step 21 goes client by client, step 22 two records at a time; each
    // fails at the save that holds the second client or records 3 and 4.
    for (const auto &[step, failingSave] : {std::pair{21, 3}, std::pair{22, 2}}) {
        SCOPED_TRACE(step);
        int saves = 0;
        // The count goes up only for the step in question, because the comparison in front of it
        // cuts the expression short. The two values are copied by name since a structured binding
        // could not be captured directly before C++20.
        VersionUpdater::failStepSave = [&, step = step, failingSave = failingSave](int s) {
            return s == step && ++saves == failingSave;
        };
        runLadder();
        VersionUpdater::failStepSave = nullptr;
        EXPECT_TRUE(therapist()->savedCoredataVersion().isEmpty());
        EXPECT_FALSE(context()->hasChanges());
    }
    EXPECT_EQ(first->version(), 15) << "saved before the failed save of step 21";
    EXPECT_EQ(second->version(), 12) << "held back by the failed save of step 22";
    // With two records per save, records 0 and 1 are in the slice that was saved. The failed save
    // undid 2 and 3, and 4 was not reached.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(records[i]->crushedDiffv2(), i < 2 ? QStringLiteral("+%1").arg(i) : QString()) << i;

    VersionUpdater().updateAll();
    EXPECT_EQ(second->version(), 15);
    EXPECT_EQ(therapist()->savedCoredataVersion(), QStringLiteral("3.0"));
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Going over records 0 and 1 again would copy their emptied old attributes over the new
        // ones, so a text still in place shows that they were left out.
        EXPECT_EQ(records[i]->crushedDiffv2(), QStringLiteral("+%1").arg(i));
        EXPECT_EQ(records[i]->diffDatev2(), when(i));
        EXPECT_TRUE(records[i]->value(QStringLiteral("crushedDiff")).isNull());
    }
    LadderRun::clientsPerSave = clientsBefore;
    LadderRun::recordsPerSave = recordsBefore;
}

TEST_F(VersionLadderTest, SeverityTextsGetTickedCheckBoxes)
{
    Client *c = oldClient(14);
    Session *s = session(c);
    // The step goes by the element id and the text of the box, so both are set to what an old
    // session holds.
    auto severity = [&](const QString &content) {
        ProtocolItem *i = item(QStringLiteral("Schweregrad"), content);
        i->setXmlElementId(QStringLiteral("QUELBv4_S3"));
        return i;
    };
    // Two texts that fit, one with a 6 that gets no box, and one that differs only in its small
    // first letter and does not count either.
    const QList<ProtocolItem *> before = {severity(QStringLiteral("Schweregrad 2")), severity(QStringLiteral("Schweregrad 2")),
                                          severity(QStringLiteral("Schweregrad 6")), severity(QStringLiteral("schweregrad 2"))};
    s->setShortProtocols(before);
    runLadder();
    const QList<ProtocolItem *> after = s->shortProtocols();
    // The four old boxes stay in front and unchanged. The two equal texts each add a check box, so
    // the result is 4 + 2 = 6 and duplicates are not merged.
    ASSERT_EQ(after.size(), 6);
    EXPECT_EQ(after.mid(0, 4), before);
    for (const ProtocolItem *box : after.mid(4)) {
        EXPECT_EQ(box->xmlElementId(), QStringLiteral("QUELBv4_S3v2.2"));
        EXPECT_EQ(box->header(), QStringLiteral("Schweregrad 2"));
        EXPECT_EQ(box->content(), QStringLiteral("true"));
    }
}

// Steps on transactions ------------------------------------------------------

TEST_F(VersionLadderTest, TutorialEarningsAreRemovedAndTheirSessionsFreed)
{
    Client *c = oldClient(15);
    Session *s = session(c);
    s->setBillWritten(true);
    // Version 10 lies above the 9 that the steps leave earnings at, so the removal goes by the
    // code "TutorialElement" and not by the version.
    AccElement *first = transaction(10, QStringLiteral("TutorialElement"));
    first->setBilledSessions({s});
    AccElement *second = transaction(10, QStringLiteral("TutorialElement"));
    // The last argument makes it an expense. It has the same code but stays, because the removal
    // covers earnings only.
    AccElement *expense = transaction(10, QStringLiteral("TutorialElement"), true);
    AccElement *real = transaction(10, QStringLiteral("E21001"));
    runLadder();
    EXPECT_TRUE(first->isDeleted());
    EXPECT_TRUE(second->isDeleted());
    EXPECT_EQ(therapist()->accElements(), QList<AccElement *>{real});
    EXPECT_EQ(therapist()->accElementsSpendings(), QList<AccElement *>{expense});
    // The session was billed only by the removed entry, so it must be open for billing again.
    EXPECT_FALSE(s->billWritten());
}

TEST_F(VersionLadderTest, PayerNamesBecomeTheShortestDisplayName)
{
    Client *c = oldClient(15, QStringLiteral("AB01"));
    c->person()->setFirstName(QStringLiteral("Eva"));
    c->person()->setLastName(QStringLiteral("Muster"));
    // An empty first name and a last name of one blank give nothing to display, so the code CD02
    // has to remain as the payer.
    Client *blank = oldClient(15, QStringLiteral("CD02"));
    blank->person()->setFirstName(QStringLiteral(""));
    blank->person()->setLastName(QStringLiteral(" "));
    struct Case { Client *client; QString payer; QString expected; };
    // A payer equal to the client's code is replaced by the full name. "Eva M." is not that code,
    // so it is taken as entered by hand and stays.
    const Case cases[] = {
        {c, QStringLiteral("AB01"), QStringLiteral("Eva Muster")},
        {c, QStringLiteral("Eva M."), QStringLiteral("Eva M.")},
        {blank, QStringLiteral("CD02"), QStringLiteral("CD02")},
    };
    QList<AccElement *> bills;
    for (const Case &k : cases) {
        // The third row is booked as an expense, which takes the step through that list as well.
        // Comparing addresses works because k refers to the element in the array itself.
        AccElement *a = transaction(10, QStringLiteral("E21001"), &k == &cases[2]);
        a->setSourceId(k.client->id());
        a->setSourceName(k.payer);
        bills << a;
    }
    runLadder();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bills[i]->sourceName(), cases[i].expected);
}

TEST_F(VersionLadderTest, CategoriesCounterEntriesAndCreationDates)
{
    AccElement *marketing = transaction(0, QStringLiteral("A21001"), true);
    marketing->setType(QStringLiteral("Marketing"));
    marketing->setDateTime(QDateTime(QDate(2021, 2, 3), QTime(9, 0)));
    // Version 2 is still renamed and version 3, just below, is not: the same category text is left
    // alone once a transaction is past that step.
    AccElement *other = transaction(2, QStringLiteral("A21002"), true);
    other->setType(QStringLiteral("Andere"));
    AccElement *otherLater = transaction(3, QStringLiteral("A21003"), true);
    otherLater->setType(QStringLiteral("Andere"));
    AccElement *cancelledBill = transaction(10, QStringLiteral("E21007"));
    cancelledBill->setType(QStringLiteral("Einzelsitzung"));
    // A cancellation takes over the category of the bill named in its note. E21007 is an
    // "Einzelsitzung", so that becomes its old type.
    AccElement *storno = transaction(2, QStringLiteral("E21008"));
    storno->setType(QStringLiteral("Storno"));
    storno->setNote(QStringLiteral("Storno zu Rechnung: E21007"));
    // The two counterexamples: a cancellation whose note names no bill, and a note that names one
    // on a transaction that is no cancellation. Both keep a null old type.
    AccElement *noMatch = transaction(2, QStringLiteral("E21009"));
    noMatch->setType(QStringLiteral("Storno"));
    noMatch->setNote(QStringLiteral("ohne Nummer"));
    AccElement *notStorno = transaction(2, QStringLiteral("E21010"));
    notStorno->setType(QStringLiteral("Einzelsitzung"));
    notStorno->setNote(QStringLiteral("Storno zu Rechnung: E21007"));
    AccElement *fresh = transaction(10, QStringLiteral("A21004"), true);
    fresh->setType(QStringLiteral("Marketing"));
    // Saved first so that the new transaction has its final key and its row can be read before the
    // ladder runs.
    ASSERT_FALSE(context()->save());
    // A dumped row carries the key as the hex of its decimal digits, so key 12 is looked up as
    // "3132". The closing bar keeps longer keys with the same beginning out.
    const QStringList freshRow = dump().filter(QStringLiteral("AccElement|%1|").arg(QString::fromLatin1(QByteArray::number(fresh->primaryKey()).toHex())));

    runLadder();

    EXPECT_EQ(marketing->type(), QStringLiteral("Werbung"));
    EXPECT_EQ(marketing->dateTimeCreated(), marketing->dateTime());
    EXPECT_EQ(other->type(), QStringLiteral("Sonstiger betr. Aufwand"));
    EXPECT_EQ(otherLater->type(), QStringLiteral("Andere"));
    EXPECT_EQ(storno->oldType(), QStringLiteral("Einzelsitzung"));
    EXPECT_TRUE(noMatch->oldType().isNull());
    EXPECT_TRUE(notStorno->oldType().isNull());
    EXPECT_EQ(fresh->type(), QStringLiteral("Marketing"));
    EXPECT_EQ(dump().filter(QStringLiteral("AccElement|%1|").arg(QString::fromLatin1(QByteArray::number(fresh->primaryKey()).toHex()))),
              freshRow) << "a new transaction passes every step untouched";
    // Expenses end at 4 and earnings at 9, so the version a transaction stops at depends on its
    // kind.
    EXPECT_EQ(marketing->version(), 4);
    EXPECT_EQ(other->version(), 4);
    EXPECT_EQ(storno->version(), 9);
}

TEST_F(VersionLadderTest, BillsAreLinkedToTheirSessionsOnceAndPaidBillsMarkThem)
{
    Client *c = oldClient(15);
    Session *one = session(c);
    Session *two = session(c);
    Session *three = session(c);
    AccElement *bill = transaction(5, QStringLiteral("E21001"));
    bill->setSourceId(c->id());
    // The last code belongs to no session of the client and is passed over without stopping the
    // step.
    bill->setSessionCodes(QStringList{one->id(), two->id(), QStringLiteral("fremd")});
    // The first session is linked already, so adding the sessions found by their codes must not
    // list it twice.
    bill->setBilledSessions({one});
    bill->setPaid(true);
    // Linked but not paid, which shows that the paid mark on a session follows the bill and not
    // the link.
    AccElement *unpaid = transaction(6, QStringLiteral("E21002"));
    unpaid->setBilledSessions({three});
    // Names a client that does not exist. There is nothing to link, yet the transaction must still
    // reach 9 so that it is not tried again at each run.
    AccElement *nobody = transaction(5, QStringLiteral("E21003"));
    nobody->setSourceId(QStringLiteral("unbekannt"));
    runLadder();
    EXPECT_EQ(bill->billedSessions(), (QList<Session *>{one, two}));
    EXPECT_EQ(bill->billedClient(), c);
    EXPECT_TRUE(one->ppaid());
    EXPECT_TRUE(two->ppaid());
    EXPECT_FALSE(three->ppaid());
    EXPECT_EQ(unpaid->version(), 9);
    EXPECT_EQ(nobody->version(), 9);
}

}
