/*
 * Tests how bill numbers are issued, counted, picked by hand, refused and freed, against a store
 * in a temporary home. A manager holds formats, a format holds a key for each year and direction
 * asked for, called a circle, and a key holds the numbers given out in it. GetNextBillCode walks
 * down that chain, and CreateBillCode sits above it with the question to the user and the number
 * picked by hand. Several tests reset CoreDataManager to imitate a program start; objects fetched
 * earlier must not be used after that.
 */
#include "accounting/Accounting.h"
#include "accounting/BillCodeDuplicateException.h"
#include "model/AccElement.h"
#include "model/BillCodeFormat.h"
#include "model/BillCodeKey.h"
#include "model/BillCodeManager.h"
#include "model/BillCodeOffset.h"
#include "accounting/BillCodeProcessingResult.h"
#include "model/BillCodeStored.h"
#include "accounting/CreateBillCode.h"
#include "shell/RecordingMessageBox.h"
#include "model/CoreDataManager.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/AppState.h"
#include "store/Context.h"

#include "TempHome.h"

#include <gtest/gtest.h>

namespace {

constexpr auto Earning = AccElementDirection::Earning;
constexpr auto Spending = AccElementDirection::Spending;

QDateTime at(int year, int month = 6, int day = 15)
{
    return QDateTime(QDate(year, month, day), QTime(10, 30));
}

}

// Works on a manager that belongs to nobody. Tests that reopen the store or need a login insert a
// therapist themselves and attach the manager to it.
class BillCodeManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The shared instance is dropped before the folder is set, so that the store opened next
        // lies in this test's own home.
        CoreDataManager::resetForTests();
        CoreDataManager::setDataFolder(home.dataFolder());
        AppState::resetForTests();
        // Comes after the folder is set, because the manager is created as a record in that store.
        manager = BillCodeManager::CreateBillCodeManager();
    }
    void TearDown() override
    {
        // The hook is global, and some tests install lambdas that refer to their local variables,
        // so it must not outlive the test.
        BillCodeRequest::pickByHand = {};
        CoreDataManager::resetForTests();
        // The temporary home is a member and still exists here; the path is cleared before its
        // destructor runs.
        CoreDataManager::setDataFolder({});
    }
    // Asks for the shared instance on each call, so after a reset it yields the reopened store and
    // not the old one.
    store::Context *context() { return CoreDataManager::shared().contextUserData(); }
    QString next(const QDateTime &date, AccElementDirection direction = Earning)
    {
        return manager->GetNextBillCode(date, direction).value_or(QStringLiteral("<none>"));
    }
    // Counts the numbers of all circles and formats together, with changes that are not saved yet.
    int storedCount()
    {
        return int(context()->fetch<BillCodeStored>()->size());
    }
    // Gives an empty text when there was no error, so a comparison with a message fails instead of
    // crashing.
    QString firstError(const std::vector<std::shared_ptr<const BillCodeProcessingResult>> &results)
    {
        return results.empty() ? QString() : results.front()->errorDescriptionUserFriendly();
    }

    TempHome home;
    // Must be fetched again after CoreDataManager::resetForTests(), since the old pointer belongs
    // to the store that was closed.
    BillCodeManager *manager = nullptr;
};

TEST_F(BillCodeManagerTest, ConsecutiveNumbersPerYearAndDirection)
{
    EXPECT_EQ(next(at(2024)), QStringLiteral("E24001"));
    EXPECT_EQ(next(at(2024, 12, 31)), QStringLiteral("E24002"));
    EXPECT_EQ(next(at(2024), Spending), QStringLiteral("A24001"));
    // A new year opens a circle of its own, which starts at 1 again.
    EXPECT_EQ(next(at(2025, 1, 1)), QStringLiteral("E25001"));

    // The default format appeared with the first number.
    ASSERT_EQ(manager->formatList().size(), 1);
    BillCodeFormat *format = manager->formatList().first();
    EXPECT_TRUE(format->active());
    EXPECT_EQ(format->format(), QStringLiteral("{EA_E_A}{KreisJahr2}{Nr}"));
    EXPECT_EQ(manager->ActiveFormat(), format);
    // One key for 2024 earnings, one for 2024 spendings and one for 2025 earnings.
    EXPECT_EQ(format->keyList().size(), 3);

    BillCodeKey *key = format->GetKey(2024, Spending);
    // Asking twice must return the same key. A second key for one circle would start another count
    // and issue numbers already given.
    EXPECT_EQ(format->GetKey(2024, Spending), key);
    EXPECT_EQ(key->year(), 2024);
    EXPECT_EQ(key->direction(), 1);
    EXPECT_EQ(manager->FindFormat(QStringLiteral("A24001")), key);
    // This lookup minds the case, while the test for look-alikes further down shows that the
    // duplicate check does not.
    EXPECT_EQ(manager->FindFormat(QStringLiteral("a24001")), nullptr);
    EXPECT_EQ(format->storedCodesByKey().value(format->GetKey(2024, Earning)).size(), 2);
}

TEST_F(BillCodeManagerTest, NumberAboveThreeDigitsIsWrittenInFull)
{
    // A start number is the number before the first one issued: 999 + 0 stored + 1 gives 1000. It
    // was set for 2024, so 2025 still begins at 001.
    ASSERT_TRUE(manager->SetFormat(manager->ActiveFormat()->format(), 999, 2024).empty());
    EXPECT_EQ(next(at(2024)), QStringLiteral("E241000"));
    EXPECT_EQ(next(at(2025)), QStringLiteral("E25001"));
}

TEST_F(BillCodeManagerTest, DuplicateIsRefusedAndStoresNothing)
{
    // Another format that renders the first number of 2024 like the default one.
    next(at(2024));
    BillCodeFormat *first = manager->ActiveFormat();
    // With number 1 this renders "E", "24", "00", "1", the same E24001 that the default format has
    // just issued.
    const QString colliding = QStringLiteral("{EA_E_A}{KreisJahr2}00{NrKurz}");
    // Start number 0 leaves the start as it is, and year -1 stands for all years.
    ASSERT_TRUE(manager->SetFormat(colliding, 0, -1).empty());
    BillCodeFormat *second = manager->ActiveFormat();
    ASSERT_NE(first, second);

    // Taken before the attempt, so that the refused number can be shown to have left no record.
    const int before = storedCount();
    try {
        next(at(2024));
        FAIL() << "no exception";
    } catch (const BillCodeDuplicateException &e) {
        EXPECT_EQ(e.name(), QStringLiteral("BillCodeDuplicateException"));
        EXPECT_EQ(e.reason(), QStringLiteral("BillCodeDuplicateException"));
        EXPECT_STREQ(e.what(), "BillCodeDuplicateException");
        // Maps every format involved to its text: two entries when two formats collide, one when a
        // format collides with itself, as below.
        ASSERT_EQ(e.userInfo().size(), 2);
        EXPECT_EQ(e.userInfo().value(second), colliding);
        EXPECT_EQ(e.userInfo().value(first), QStringLiteral("{EA_E_A}{KreisJahr2}{Nr}"));
    }
    EXPECT_EQ(storedCount(), before);
    // The circle asked for stays, empty.
    EXPECT_EQ(second->keyList().size(), 1);
    EXPECT_TRUE(second->keyList().first()->storedCodes().isEmpty());

    // Within one format: an earlier number freed while later ones remain.
    ASSERT_TRUE(manager->SetFormat(first->format(), 0, -1).empty());
    next(at(2024));
    next(at(2024)); // E24001..E24003
    // Leaves E24002 and E24003, so the circle holds two numbers while its last one is 3.
    ASSERT_TRUE(manager->RemoveBillCode(QStringLiteral("E24001"), manager->FindFormat(QStringLiteral("E24001"))));
    try {
        // The next number follows from how many are stored: 2 + 1 gives E24003, which is still
        // held. A number issued by the count itself is refused here, not passed over.
        next(at(2024));
        FAIL() << "no exception";
    } catch (const BillCodeDuplicateException &e) {
        ASSERT_EQ(e.userInfo().size(), 1);
        EXPECT_EQ(e.userInfo().value(first), first->format());
    }
}

TEST_F(BillCodeManagerTest, FreeingNumbers)
{
    // Freeing without a key works on an empty store too and just reports that nothing was found.
    EXPECT_FALSE(manager->RemoveBillCode(QStringLiteral("E24001")));
    next(at(2024));
    next(at(2024));
    const QString last = next(at(2024));
    EXPECT_FALSE(manager->RemoveBillCode(QStringLiteral("E24009")));

    BillCodeKey *key = manager->FindFormat(last);
    ASSERT_NE(key, nullptr);
    // Takes away the last number, so the count falls from 3 to 2 and the next call arrives at the
    // same number again.
    EXPECT_TRUE(manager->RemoveBillCode(last, key));
    EXPECT_EQ(manager->FindFormat(last), nullptr);
    EXPECT_EQ(storedCount(), 2);
    EXPECT_EQ(next(at(2024)), last);

    // A key of another circle holds no such number.
    EXPECT_FALSE(manager->RemoveBillCode(last, manager->ActiveFormat()->GetKey(2024, Spending)));
    // The failed attempt above removed nothing: the two earlier numbers and the one issued again
    // are all there.
    EXPECT_EQ(storedCount(), 3);
}

TEST_F(BillCodeManagerTest, Offsets)
{
    BillCodeOffset *offset = BillCodeOffset::Create();
    // A fresh record has no entries, and a year without an entry starts at 0.
    EXPECT_EQ(offset->GetOffset(2024), 0);
    EXPECT_FALSE(offset->IsForAllYears());
    offset->setOffsetsByYear({{2024, 10}});
    EXPECT_EQ(offset->GetOffset(2025), 0);
    EXPECT_FALSE(offset->IsForAllYears());
    // The key -1 applies to every year that has no entry of its own, so 2025 reads 3 while 2024
    // keeps its 10.
    offset->setOffsetsByYear({{2024, 10}, {-1, 3}});
    EXPECT_EQ(offset->GetOffset(2025), 3);
    EXPECT_EQ(offset->GetOffset(2024), 10);
    EXPECT_FALSE(offset->IsForAllYears());
    offset->setOffsetsByYear({{-1, 5}});
    // True only when -1 is the sole entry; beside the one for 2024 above it was false.
    EXPECT_TRUE(offset->IsForAllYears());
    // Stored values that are not whole numbers read as no offsets at all.
    offset->setValue(QStringLiteral("values"), QVariantMap{{QStringLiteral("2024"), QStringLiteral("x")}});
    EXPECT_TRUE(offset->offsetsByYear().isEmpty());
    offset->setValue(QStringLiteral("values"), QStringLiteral("kaputt"));
    EXPECT_EQ(offset->GetOffset(2024), 0);

    BillCodeFormat *format = manager->ActiveFormat();
    ASSERT_TRUE(format->SetOffset(10, 2024));
    // A start number may stay or grow but not shrink, since a lower one would lead the count back
    // over numbers already given.
    EXPECT_FALSE(format->SetOffset(5, 2024));
    EXPECT_TRUE(format->SetOffset(10, 2024));
    EXPECT_TRUE(format->SetOffset(7, 2025));
    // An offset for all years replaces the single entries. It is accepted although 2024 stood at
    // 10, and the map holds -1 alone afterwards.
    EXPECT_TRUE(format->SetOffset(5, -1));
    EXPECT_EQ(format->offset()->offsetsByYear(), (QMap<qint64, qint64>{{-1, 5}}));
}

TEST_F(BillCodeManagerTest, StartNumbers)
{
    const QString standard = manager->ActiveFormat()->format();
    // Puts one number in the 2023 circle before the start number is set, so that a circle in use
    // can be compared with empty ones.
    next(at(2023));

    // For all years: every empty circle starts after it.
    EXPECT_TRUE(manager->SetFormat(standard, 99, -1).empty());
    EXPECT_TRUE(manager->ActiveFormat()->offset()->IsForAllYears());
    // 99 + 0 stored + 1. Spendings of another year follow the same start number.
    EXPECT_EQ(next(at(2024)), QStringLiteral("E24100"));
    EXPECT_EQ(next(at(2031), Spending), QStringLiteral("A31100"));
    // Here 99 + 1 stored + 1 makes 101.
    EXPECT_EQ(next(at(2023)), QStringLiteral("E23101")); // one stored before, counted too

    // For one year only.
    EXPECT_TRUE(manager->SetFormat(standard, 500, 2026).empty());
    // The entry for 2026 now stands beside the general one, so 2027 still begins at 100 from the
    // earlier 99.
    EXPECT_FALSE(manager->ActiveFormat()->offset()->IsForAllYears());
    EXPECT_EQ(next(at(2026)), QStringLiteral("E26501"));
    EXPECT_EQ(next(at(2027)), QStringLiteral("E27100"));

    // A smaller one is refused with the user's text; 0 changes nothing.
    const auto refused = manager->SetFormat(standard, 400, 2026);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(refused.front()->isError());
    EXPECT_EQ(firstError(refused), QStringLiteral("Die Startzahl konnte nicht gesetzt werden. Sie muss gleich oder "
                                                  "größer der aktuellen Startzahl sein."));
    EXPECT_TRUE(manager->SetFormat(standard, 0, -1).empty());
    // 500 + 1 stored + 1, so neither the refused 400 nor the 0 has moved the start.
    EXPECT_EQ(next(at(2026)), QStringLiteral("E26502"));

    // The refusal still switches the format.
    const QString other = QStringLiteral("{EA_Ein_Aus}-{KreisJahr4}-{NrKurz}");
    ASSERT_TRUE(manager->SetFormat(other, 50, -1).empty());
    ASSERT_TRUE(manager->SetFormat(standard, 0, -1).empty());
    // 10 lies below the 50 stored with this format, so the start number is refused, yet the format
    // becomes active and goes on from 50 to 51.
    EXPECT_EQ(firstError(manager->SetFormat(other, 10, -1)), refused.front()->errorDescriptionUserFriendly());
    EXPECT_EQ(manager->ActiveFormat()->format(), other);
    EXPECT_EQ(next(at(2026)), QStringLiteral("Ein-2026-51"));
}

TEST_F(BillCodeManagerTest, SwitchingFormats)
{
    const QString standard = manager->ActiveFormat()->format();
    next(at(2024));
    next(at(2024));

    // An invalid text is turned down before anything is changed: the old format stays active, no
    // record is created, and the start number 10 sent along is not stored either.
    const auto invalid = manager->SetFormat(QStringLiteral("E{Nr}"), 10, -1);
    ASSERT_EQ(invalid.size(), 3u);
    EXPECT_EQ(firstError(invalid), QStringLiteral("Es müssen die Codewörter {Nr}, {EA_..._...} und ein zeitabhängiges "
                                                  "({KreisJahr2}, {Datum} etc.) verwendet werden."));
    EXPECT_EQ(manager->ActiveFormat()->format(), standard);
    EXPECT_EQ(manager->formatList().size(), 1);
    EXPECT_EQ(context()->fetch<BillCodeFormat>()->size(), 1); // no record left behind
    EXPECT_EQ(manager->ActiveFormat()->offset(), nullptr);

    ASSERT_TRUE(manager->SetFormat(QStringLiteral("{KreisJahr4}-{EA_R_G}{NrKurz}"), 0, -1).empty());
    // A new format counts on its own. The two numbers issued under the old one do not matter, so
    // this begins at 1.
    EXPECT_EQ(next(at(2024)), QStringLiteral("2024-R1"));
    EXPECT_EQ(manager->formatList().size(), 2);

    BillCodeFormat *old = manager->formatList().first();
    const QDateTime addedBefore = old->dataTimeAdded();
    // Choosing a text used before takes up its existing record, so the count goes on with E24003
    // instead of starting again and colliding.
    ASSERT_TRUE(manager->SetFormat(standard, 0, -1).empty());
    EXPECT_EQ(manager->ActiveFormat(), old);
    // Greater or equal, since both moments may fall into the same millisecond.
    EXPECT_GE(old->dataTimeAdded(), addedBefore);
    EXPECT_EQ(manager->formatList().size(), 2);
    // At most one format may be active, or it would be unclear which one issues the next number.
    int active = 0;
    for (BillCodeFormat *f : manager->formatList())
        active += f->active() ? 1 : 0;
    EXPECT_EQ(active, 1);
    EXPECT_EQ(next(at(2024)), QStringLiteral("E24003"));

    // A record keeps its first text.
    const auto again = old->SetFormatText(QStringLiteral("{EA_X_Y}{KreisJahr2}{Nr}"));
    EXPECT_TRUE(again.results.isEmpty());
    EXPECT_FALSE(again.taken);
    EXPECT_TRUE(old->SetFormatText(standard).taken);
    EXPECT_EQ(old->format(), standard);
}

TEST_F(BillCodeManagerTest, DeleteAllStartsAfresh)
{
    // Adds a second format with a start number, so that the deletion has records of all four kinds
    // to remove.
    manager->SetFormat(QStringLiteral("{KreisJahr4}-{EA_R_G}{NrKurz}"), 40, -1);
    next(at(2024));
    next(at(2024), Spending);
    manager->DeleteAllBillCodes();
    EXPECT_TRUE(manager->formatList().isEmpty());
    for (int n : {int(context()->fetch<BillCodeFormat>()->size()), int(context()->fetch<BillCodeKey>()->size()),
                  storedCount(), int(context()->fetch<BillCodeOffset>()->size())})
        EXPECT_EQ(n, 0);
    // Neither the chosen format nor its start number 40 survives; the default format is created
    // anew and begins at 1.
    EXPECT_EQ(next(at(2024)), QStringLiteral("E24001"));
}

TEST_F(BillCodeManagerTest, CountsSurviveReopeningTheStore)
{
    // The manager is attached to a therapist so that it can be reached again from a fetched record
    // after the reset.
    Therapist *therapist = context()->insert<Therapist>();
    therapist->setBillCodePrinter(manager);
    next(at(2024));
    next(at(2024), Spending);
    ASSERT_TRUE(manager->SetFormat(QStringLiteral("{KreisJahr4}-{EA_R_G}{NrKurz}"), 20, 2024).empty());
    next(at(2024));
    // save() returns an error or nothing, so nullopt means success.
    ASSERT_EQ(context()->save(), std::nullopt);

    CoreDataManager::resetForTests();
    auto therapists = context()->fetch<Therapist>();
    ASSERT_TRUE(therapists);
    ASSERT_EQ(therapists->size(), 1);
    // The old pointer belongs to the closed store, so the manager is taken from the fetched
    // therapist before next() is used again.
    manager = therapists->first()->billCodePrinter();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->formatList().size(), 2);
    EXPECT_EQ(manager->ActiveFormat()->format(), QStringLiteral("{KreisJahr4}-{EA_R_G}{NrKurz}"));
    EXPECT_EQ(manager->ActiveFormat()->offset()->GetOffset(2024), 20);
    // 20 as start number + 1 stored before the reset + 1.
    EXPECT_EQ(next(at(2024)), QStringLiteral("2024-R22"));
    ASSERT_TRUE(manager->SetFormat(QStringLiteral("{EA_E_A}{KreisJahr2}{Nr}"), 0, -1).empty());
    EXPECT_EQ(next(at(2024)), QStringLiteral("E24002"));
    EXPECT_EQ(next(at(2024), Spending), QStringLiteral("A24002"));
    const auto stored = context()->fetch<BillCodeStored>();
    // E24001, A24001 and 2024-R21 from before the reset, 2024-R22, E24002 and A24002 after it.
    ASSERT_EQ(stored->size(), 6);
    EXPECT_TRUE(stored->first()->dateTimeAdded().isValid());
}

// After a start the numbers are looked up in the store one by one, with what
// changed since the save: freed numbers are gone, new ones are there.
TEST_F(BillCodeManagerTest, StoredNumbersAreFoundAfterAStartWithTheChangesSince)
{
    Therapist *therapist = context()->insert<Therapist>();
    therapist->setBillCodePrinter(manager);
    for (int i = 0; i < 3; ++i)
        next(at(2024));
    next(at(2024), Spending);
    // The second format is active when the store is saved, so the lookups below also have to find
    // numbers of a format no longer in use.
    ASSERT_TRUE(manager->SetFormat(QStringLiteral("{KreisJahr4}-{EA_R_G}{NrKurz}"), 0, -1).empty());
    ASSERT_EQ(context()->save(), std::nullopt);
    CoreDataManager::resetForTests();
    manager = context()->fetch<Therapist>()->first()->billCodePrinter();
    BillCodeFormat *first = manager->formatList().first();

    BillCodeKey *key = manager->FindFormat(QStringLiteral("E24002"));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->bckBillCodeFormat(), first);
    EXPECT_EQ(key->direction(), rawValue(Earning));
    // The number leads to the same key object that its format returns for that circle.
    EXPECT_EQ(manager->FindFormat(QStringLiteral("A24001")), first->GetKey(2024, Spending));
    EXPECT_EQ(manager->FindFormat(QStringLiteral("E24004")), nullptr);

    ASSERT_TRUE(manager->RemoveBillCode(QStringLiteral("E24003"), manager->FindFormat(QStringLiteral("E24003"))));
    // The store on disk still holds the number at this point, so the lookup must take unsaved
    // deletions into account.
    EXPECT_EQ(manager->FindFormat(QStringLiteral("E24003")), nullptr) << "freed, not saved";
    EXPECT_EQ(next(at(2024)), QStringLiteral("2024-R1"));
    EXPECT_NE(manager->FindFormat(QStringLiteral("2024-R1")), nullptr) << "issued, not saved";
    // The other format renders a number the first one holds.
    ASSERT_TRUE(manager->SetFormat(QStringLiteral("{EA_E_A}{KreisJahr2}00{NrKurz}"), 0, -1).empty());
    // Number 1 renders as E24001, which the first format holds from before the start. The
    // collision has to be noticed although that number was saved in an earlier run.
    EXPECT_THROW(next(at(2024)), BillCodeDuplicateException);
}

TEST_F(BillCodeManagerTest, CreateBillCode)
{
    const int year = QDate::currentDate().year();
    const QString yy = QString::number(year % 100);
    EXPECT_EQ(CreateBillCode(false, std::nullopt), std::nullopt); // nobody logged in

    Therapist *therapist = context()->insert<Therapist>();
    therapist->setBillCodePrinter(manager);
    TherapistManager::currentTherapist = therapist;

    RecordingMessageBox boxes;
    // Answers are used up in the order they are queued: the first alert gets "Ja", the second the
    // other button.
    boxes.answer(AlertResponse::FirstButton); // "Ja": the previous year's circle
    boxes.answer(AlertResponse::SecondButton);
    const QDateTime lastYear(QDate(year - 1, 12, 30), QTime(9, 0));
    // With "Ja" the number comes from the previous year's circle, for instance E25001 when the
    // test runs in 2026.
    EXPECT_EQ(CreateBillCode(false, lastYear), QString(QStringLiteral("E") + QString::number((year - 1) % 100) + QStringLiteral("001")));
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts.first().messageText, QStringLiteral("Die zu erstellende Transaktion ist nicht mit dem Jahr %1 datiert.\n"
                                                               "Wollen Sie den Referenznummernkreis des vorherigen Jahres verwenden?")
                                                    .arg(year));
    // The second answer declines, so a transaction of last year gets a number from the current
    // year's circle.
    EXPECT_EQ(CreateBillCode(true, lastYear), QString(QStringLiteral("A") + yy + QStringLiteral("001")));
    // Two years back no question is asked, and the current year's circle is used. The count of
    // alerts below confirms it.
    EXPECT_EQ(CreateBillCode(false, lastYear.addYears(-1)), QString(QStringLiteral("E") + yy + QStringLiteral("001")));
    EXPECT_EQ(CreateBillCode(false, std::nullopt), QString(QStringLiteral("E") + yy + QStringLiteral("002")));
    EXPECT_EQ(boxes.alerts.size(), 2);

    // A number picked by hand is taken as it is and recorded as given: typed
    // again, in either direction, it is refused.
    BillCodeRequest::pickByHand = [](bool isSpending) -> std::optional<QString> {
        if (isSpending)
            return QStringLiteral("Handnummer");
        return std::nullopt;
    };
    EXPECT_EQ(CreateBillCode(true, std::nullopt), QStringLiteral("Handnummer"));
    EXPECT_EQ(CreateBillCode(false, std::nullopt), QString(QStringLiteral("E") + yy + QStringLiteral("003")));
    // One from last year's circle, A001, E001, E002, the picked "Handnummer" and E003.
    EXPECT_EQ(storedCount(), 6);
    EXPECT_THROW(CreateBillCode(true, std::nullopt), BillCodeDuplicateException);
    BillCodeRequest::pickByHand = [](bool) -> std::optional<QString> { return QStringLiteral("Handnummer"); };
    EXPECT_THROW(CreateBillCode(false, std::nullopt), BillCodeDuplicateException);
    // Refused picks are not recorded, so the count has not moved.
    EXPECT_EQ(storedCount(), 6);
}

// Numbers that differ only in blanks at their ends or in case are the same
// number: on an invoice nobody tells them apart.
TEST_F(BillCodeManagerTest, LookAlikesOfGivenNumbersAreNeverGivenAgain)
{
    Therapist *therapist = context()->insert<Therapist>();
    therapist->setBillCodePrinter(manager);
    TherapistManager::currentTherapist = therapist;
    const QString yy = QString::number(QDate::currentDate().year() % 100);
    // Builds a number as the default format would, so number("E", 1) is E26001 in 2026.
    const auto number = [&](const char *prefix, int n) {
        return QLatin1String(prefix) + yy + QString::number(n).rightJustified(3, QLatin1Char('0'));
    };
    ASSERT_EQ(CreateBillCode(false, std::nullopt), number("E", 1));
    // A spending of an older version, whose number the manager never recorded.
    auto *older = context()->insert<AccElement>();
    // Set on the transaction only, so the manager's own records cannot reveal it; the check must
    // look at transactions as well.
    older->setBillCode(QStringLiteral("RE-7"));
    older->setCbt(-5);
    therapist->addAccElement(older);
    const int stored = storedCount();

    QString typed;
    // Returns the local variable by reference, so each round of the loop only has to assign typed.
    BillCodeRequest::pickByHand = [&](bool) -> std::optional<QString> { return typed; };
    // Covers blanks before and after, a tab, and a change of case, first for a number the manager
    // issued and then for one known only from a transaction. Both directions must refuse them.
    for (const QString &lookAlike : {QLatin1Char(' ') + number("e", 1), number("E", 1) + QStringLiteral("  "),
                                     number("e", 1), QLatin1Char('\t') + number("E", 1), QStringLiteral("re-7"),
                                     QStringLiteral(" Re-7 ")}) {
        SCOPED_TRACE(lookAlike.toStdString());
        typed = lookAlike;
        EXPECT_THROW(CreateBillCode(false, std::nullopt), BillCodeDuplicateException);
        EXPECT_THROW(CreateBillCode(true, std::nullopt), BillCodeDuplicateException);
    }
    // None of the refused attempts may leave a record, or later counts would be off.
    EXPECT_EQ(storedCount(), stored);

    // A number typed with blanks is kept without them; the count passes
    // over it in any case, and over a look-alike on an older transaction.
    typed = QStringLiteral("  ") + number("e", 2) + QLatin1Char(' ');
    EXPECT_EQ(CreateBillCode(false, std::nullopt), number("e", 2));
    auto *typedOnce = context()->insert<AccElement>();
    // Takes number 4 in lower case, on a transaction alone.
    typedOnce->setBillCode(number("e", 4));
    typedOnce->setCbt(5);
    therapist->addAccElement(typedOnce);
    BillCodeRequest::pickByHand = {};
    // 1 was issued and 2 was picked, so 3 comes next. The call after it meets the look-alike of 4
    // and moves on to 5.
    EXPECT_EQ(CreateBillCode(false, std::nullopt), number("E", 3));
    EXPECT_EQ(CreateBillCode(false, std::nullopt), number("E", 5));
}

// Giving out a number and checking a typed one look the number up: the
// transactions of the practice are not read for it, however many there are.
TEST_F(BillCodeManagerTest, NumbersAreCheckedWithoutReadingTheTransactions)
{
    Therapist *therapist = context()->insert<Therapist>();
    therapist->setBillCodePrinter(manager);
    QList<AccElement *> earnings;
    for (int i = 0; i < 300; ++i) {
        auto *e = context()->insert<AccElement>();
        e->setBillCode(QStringLiteral("R-%1").arg(i));
        e->setCbt(10);
        earnings.append(e);
    }
    // Sets the whole list in one step instead of adding 300 transactions singly.
    therapist->setProp_accElements(earnings);
    ASSERT_EQ(context()->save(), std::nullopt);
    // After the reset no transaction is in memory, so the number of objects at the end shows what
    // the two calls have loaded.
    CoreDataManager::resetForTests();
    TherapistManager::currentTherapist = context()->fetch<Therapist>()->first();

    const QString yy = QString::number(QDate::currentDate().year() % 100);
    EXPECT_EQ(CreateBillCode(false, std::nullopt), QStringLiteral("E") + yy + QStringLiteral("001"));
    // Differs from the stored R-17 by a blank and by case, so the lookup has to find it in that
    // form too without comparing all transactions.
    BillCodeRequest::pickByHand = [](bool) -> std::optional<QString> { return QStringLiteral(" r-17"); };
    EXPECT_THROW(CreateBillCode(false, std::nullopt), BillCodeDuplicateException);
    EXPECT_LE(context()->objectsInMemory(AccElement::entityName()), 1) << "only the one that holds the number";
}

// The login's clean-up of tutorial leftovers finds them by the index of the
// reference numbers: the transactions of the practice are not read for it.
TEST_F(BillCodeManagerTest, TutorialLeftoversAreFoundWithoutReadingTheTransactions)
{
    Therapist *therapist = context()->insert<Therapist>();
    // Inserts a transaction but attaches it to nobody; whether it belongs to the therapist is
    // decided by the lists set below.
    auto transaction = [&](const QString &code, double amount) {
        auto *e = context()->insert<AccElement>();
        e->setBillCode(code);
        e->setCbt(amount);
        return e;
    };
    QList<AccElement *> earnings;
    // One of the 300 carries the tutorial's number, in the middle of the list, so that position
    // cannot help in finding it.
    for (int i = 0; i < 300; ++i)
        earnings << transaction(i == 150 ? QString(AccElement::tutorialBillCode) : QStringLiteral("R-%1").arg(i), 10);
    AccElement *cancelled = transaction(AccElement::tutorialBillCode, 10);
    // Carries the number as well but is cancelled, so it must not be returned.
    cancelled->setIsCancelled(true);
    therapist->setProp_accElements(earnings << cancelled);
    therapist->setAccElementsSpendings({transaction(AccElement::tutorialBillCode, -20)});
    transaction(AccElement::tutorialBillCode, 30); // of no therapist
    ASSERT_EQ(context()->save(), std::nullopt);
    CoreDataManager::resetForTests();
    TherapistManager::currentTherapist = context()->fetch<Therapist>()->first();

    const QList<AccElement *> leftovers = Accounting::TutorialTransactions();
    // Four transactions carry the number, but the cancelled one and the one without a therapist
    // are left out. That is also why up to four may be in memory at the end.
    ASSERT_EQ(leftovers.size(), 2);
    EXPECT_EQ(leftovers[0]->cbt_(), 10.0) << "the earning first";
    EXPECT_EQ(leftovers[1]->cbt_(), -20.0);
    EXPECT_LE(context()->objectsInMemory(AccElement::entityName()), 4) << "only those with the tutorial's number";
}

// A bill after a start: its number counts the year's circle and its
// transaction joins the therapist's earnings, and taking it back frees both,
// without reading either list, however long they are; read afterwards, both
// end with the bill booked last.
TEST_F(BillCodeManagerTest, BookingAndTakingBackABillReadNeitherTheCircleNorTheEarnings)
{
    Therapist *therapist = context()->insert<Therapist>();
    therapist->setBillCodePrinter(manager);
    const QDateTime now = QDateTime::currentDateTime();
    // Fills the circle and the earnings with 100 entries each, so that reading either list would
    // show in the object counts.
    for (int i = 0; i < 100; ++i) {
        auto *e = context()->insert<AccElement>();
        e->setBillCode(next(now));
        e->setCbt(10);
        therapist->addAccElement(e);
    }
    // There is no save() before this reset: booking itself writes to the store, as the check for
    // pending changes further down confirms.
    CoreDataManager::resetForTests();
    therapist = TherapistManager::currentTherapist = context()->fetch<Therapist>()->first();
    // 100 numbers are stored in this year's circle, so the next is 101, E26101 in 2026.
    const QString expected = QStringLiteral("E") + now.toString(QStringLiteral("yy")) + QStringLiteral("101");
    // Books as the program does: the number first, then the transaction joins the therapist's
    // earnings.
    auto book = [&] {
        auto *bill = context()->insert<AccElement>();
        bill->setBillCode(CreateBillCode(false, std::nullopt).value_or(QString()));
        bill->setCbt(10);
        therapist->addAccElement(bill);
        return bill;
    };

    AccElement *takenBack = book();
    EXPECT_EQ(takenBack->billCode(), expected);
    // No key is given, so the number has to be found by its text alone.
    ASSERT_TRUE(therapist->billCodePrinter()->RemoveBillCode(expected, nullptr));
    // Detached from the therapist before it is deleted, so the earnings do not keep a deleted
    // record.
    therapist->removeAccElement(takenBack);
    ASSERT_FALSE(context()->deleteObject(takenBack));
    AccElement *bill = book();
    EXPECT_EQ(bill->billCode(), expected) << "the number taken back is given again";
    EXPECT_FALSE(context()->hasChanges());
    // These bounds must be checked before the lists are read below, because reading them loads the
    // 101 entries.
    EXPECT_LE(context()->objectsInMemory(AccElement::entityName()), 3);
    EXPECT_LE(context()->objectsInMemory(BillCodeStored::entityName()), 3);

    // 100 from before the start and the one bill that remains; the one taken back has left no gap
    // or copy.
    EXPECT_EQ(therapist->accElements().size(), 101);
    EXPECT_EQ(therapist->accElements().last(), bill);
    const QList<BillCodeStored *> circle = therapist->billCodePrinter()->ActiveFormat()->GetKey(now.date().year(), Earning)->storedCodes();
    ASSERT_EQ(circle.size(), 101);
    EXPECT_EQ(circle.last()->format(), expected);
}

TEST_F(BillCodeManagerTest, ANumberPickedByHandIsNeverIssuedAgain)
{
    // Picked by hand: the second number of the circle, before the first.
    manager->StorePickedBillCode(QStringLiteral("E24002"), at(2024), Earning);
    EXPECT_EQ(next(at(2024)), QStringLiteral("E24001")) << "the gap below it is filled";
    EXPECT_EQ(next(at(2024)), QStringLiteral("E24003")) << "the count passes over it";
    EXPECT_EQ(next(at(2024)), QStringLiteral("E24004"));

    // Picked for the other direction (and recorded there), it still holds
    // the number the spendings would reach.
    manager->StorePickedBillCode(QStringLiteral("A24002"), at(2025), Earning);
    EXPECT_EQ(next(at(2024), Spending), QStringLiteral("A24001"));
    EXPECT_EQ(next(at(2024), Spending), QStringLiteral("A24003"));
    EXPECT_EQ(next(at(2024), Spending), QStringLiteral("A24004"));
    // The pick stored in this circle does not count as its first number, so the circle still
    // begins at 1.
    EXPECT_EQ(next(at(2025)), QStringLiteral("E25001"));

    // Any number given before is refused as a pick.
    for (const char *given : {"E24001", "E24002", "A24002", "A24004"}) {
        SCOPED_TRACE(given);
        EXPECT_THROW(manager->StorePickedBillCode(QLatin1String(given), at(2024), Spending), BillCodeDuplicateException);
    }
    const int stored = storedCount();

    // Reopened, the store still knows which numbers were picked.
    ASSERT_EQ(context()->save(), std::nullopt);
    CoreDataManager::resetForTests();
    // Fetched directly, since no therapist was attached in this test.
    manager = context()->fetch<BillCodeManager>()->first();
    EXPECT_EQ(storedCount(), stored);
    // Leaves 5 free between the last number issued and the new pick, so the count gives 5 and then
    // steps over 6 to 7.
    manager->StorePickedBillCode(QStringLiteral("E24006"), at(2024), Earning);
    EXPECT_EQ(next(at(2024)), QStringLiteral("E24005"));
    EXPECT_EQ(next(at(2024)), QStringLiteral("E24007"));

    // Freeing the last number still gives it back next time.
    ASSERT_TRUE(manager->RemoveBillCode(QStringLiteral("E24007"), manager->FindFormat(QStringLiteral("E24007"))));
    EXPECT_EQ(next(at(2024)), QStringLiteral("E24007"));
}

TEST_F(BillCodeManagerTest, TheCountPassesOverNumbersOfTransactionsItNeverRecorded)
{
    // Older versions kept numbers typed by hand only on the transaction.
    const QSet<QString> numbers{QStringLiteral("E24001"), QStringLiteral("E24003")};
    const auto inUse = [&](const QString &code) { return numbers.contains(code); };
    // 1 is in use, so 2 is given; the next call meets 3 and gives 4.
    EXPECT_EQ(manager->GetNextBillCode(at(2024), Earning, inUse), QStringLiteral("E24002"));
    EXPECT_EQ(manager->GetNextBillCode(at(2024), Earning, inUse), QStringLiteral("E24004"));
    EXPECT_EQ(storedCount(), 4) << "the numbers passed over are recorded now";
    EXPECT_TRUE(manager->FindFormat(QStringLiteral("E24003")));

    // The format's own numbers still refuse a second issue.
    ASSERT_TRUE(manager->RemoveBillCode(QStringLiteral("E24002")));
    // E24001, E24003 and E24004 remain. The count comes back to a number that the format issued
    // itself, and that is refused with an exception, not passed over like those the callback
    // reports.
    EXPECT_THROW(manager->GetNextBillCode(at(2024), Earning, inUse), BillCodeDuplicateException);
}
