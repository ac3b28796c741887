/*
 * Runs the therapist profile against a real store file: lookup at login, demo mode, import, issued
 * codes, the opening of older stores, sorted transaction lists and change notices. A typical test
 * logs in, changes the profile, calls saveAndRestart() and logs in again, so the second round of
 * checks sees what came back from the store. A Therapist pointer is taken afresh from login()
 * after a restart. The tests of older stores reset the manager, rewrite the file through a plain
 * SQLite connection and let the next login() open it. AppState's user name and demo flag are
 * shared state and have to be set before the login or import that reads them.
 */
#include "ModelFixture.h"

#include "backup/StoreCopy.h"
#include "model/AccElement.h"
#include "model/DataModels.h"
#include "shell/GeneralHelpers.h"
#include "model/ClientSortOrder.h"
#include "model/Settings.h"
#include "diskimage/DmgStorageManager.h"
#include "diskimage/StorageImage.h"
#include "model/TemplateContainer.h"
#include "model/TherapistSerializable.h"
#include "model/TherapistSteps.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>

#include <random>
#include <tuple>

#include <sqlite3.h>

namespace {

// The result of a query for one number in the store file, -1 for no row.
int storedNumber(const QString &file, const char *sql)
{
    sqlite3 *db = nullptr;
    // Failures are reported with EXPECT because ASSERT cannot be used in a function that returns a
    // value. The function has a connection of its own, so it sees what was committed to the file,
    // not the context's pending changes.
    EXPECT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK);
    // A step that fails also ends in -1. An SQL NULL in the row reads as 0, so a missing row and
    // an empty cell can be told apart.
    const int number = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return number;
}

class TherapistTest : public ModelFixture
{
protected:
    // Joins the name to the fixture's home folder without creating anything, so a passing isDir()
    // check shows that the profile code made the folder. A name may hold a subfolder, as
    // ".Sorvalin/AutoBackups" does.
    QString homeFolder(const char *name) const { return QDir(home.path()).filePath(QString::fromLatin1(name)); }
};

}

TEST_F(TherapistTest, NewTherapistHasItsDefaultsAndFolders)
{
    Therapist *t = login(QStringLiteral("anna"));
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->isInserted());
    EXPECT_EQ(t->userName(), QStringLiteral("anna"));
    EXPECT_EQ(t->numberOfDaysForPayment(), 21);
    EXPECT_EQ(t->note(), QStringLiteral("Beurteilung 1: Gemüt der Klientin/des Klienten\nBeurteilung 2: Allg. "
                                        "Stimmung\nBeurteilung 3: ..."));
    // The text has 95 characters, and the "ü" takes two bytes in UTF-8, which makes 96. Another
    // count would point to a changed text or a wrongly read source encoding.
    EXPECT_EQ(t->note().toUtf8().size(), 96);
    ASSERT_NE(t->templates(), nullptr);
    EXPECT_TRUE(t->templates()->templateInvoice().isEmpty());
    ASSERT_NE(t->settings(), nullptr);
    EXPECT_EQ(t->settings()->savePath().toLocalFile(), homeFolder(".Sorvalin"));
    EXPECT_TRUE(QFileInfo(homeFolder(".Sorvalin")).isDir());
    EXPECT_TRUE(QFileInfo(homeFolder(".Sorvalin/AutoBackups")).isDir());
    EXPECT_TRUE(t->clients().isEmpty());
    // The profile is still an unsaved insert at this point, so the fetch has to count pending
    // objects too.
    EXPECT_TRUE(context()->fetch<Therapist>()->size() == 1);

    saveAndRestart();
    EXPECT_EQ(context()->fetch<Therapist>()->size(), 1) << "stored by the caller's save, not before";
}

TEST_F(TherapistTest, LookupIgnoresCaseAndResetsTheSaveFolder)
{
    Therapist *anna = login(QStringLiteral("anna"));
    // A different folder is saved on purpose. Without it, the later check could not tell a reset
    // folder from one that was simply kept.
    anna->settings()->setSavePath(QUrl::fromLocalFile(homeFolder("elsewhere")));
    saveAndRestart();

    Therapist *found = login(QStringLiteral("Anna"));
    ASSERT_NE(found, nullptr);
    // Not inserted means that "Anna" found the stored row. The user name keeps the spelling it was
    // first stored with, and the count below stays at one.
    EXPECT_FALSE(found->isInserted());
    EXPECT_EQ(found->userName(), QStringLiteral("anna"));
    EXPECT_EQ(found->settings()->savePath().toLocalFile(), homeFolder(".Sorvalin"));
    EXPECT_EQ(context()->fetch<Therapist>()->size(), 1);
}

TEST_F(TherapistTest, DemoModeKeepsItsOwnProfileAndSaveFolder)
{
    login(QStringLiteral("anna"))->setName(QStringLiteral("Anna Echt"));
    saveAndRestart();

    // The flag changes between the restart and the login because the lookup depends on it: the
    // same login name now leads to "anna$demo", which does not exist yet and is inserted.
    AppState::demoModeActive = true;
    Therapist *demo = login(QStringLiteral("anna"));
    EXPECT_TRUE(demo->isInserted());
    EXPECT_EQ(demo->userName(), QStringLiteral("anna$demo"));
    EXPECT_EQ(demo->settings()->savePath().toLocalFile(), homeFolder(".SorvalinDemo"));
    EXPECT_TRUE(QFileInfo(homeFolder(".SorvalinDemo")).isDir());
    demo->setName(QStringLiteral("Demo"));
    saveAndRestart();

    AppState::demoModeActive = false;
    // Back in normal mode the plain name has to lead to the first profile again, with its name and
    // folder untouched by the demo session. Both rows stay in the store.
    Therapist *real = login(QStringLiteral("anna"));
    EXPECT_EQ(real->name(), QStringLiteral("Anna Echt"));
    EXPECT_EQ(real->settings()->savePath().toLocalFile(), homeFolder(".Sorvalin"));
    EXPECT_EQ(context()->fetch<Therapist>()->size(), 2);
}

TEST_F(TherapistTest, FailedLookupMakesNoSecondProfileAndStopsTheSetup)
{
    login(QStringLiteral("anna"));
    saveAndRestart();
    installTherapistSteps();
    AppState::loginUserName = QStringLiteral("anna");
    // Exactly one fetch fails, so the first load below meets the error and the second one, with
    // nothing else changed, goes through.
    context()->injectFetchFailures(1);
    EXPECT_FALSE(TherapistManager::loadTherapist());
    EXPECT_EQ(TherapistManager::currentTherapist, nullptr);
    // A failed fetch must not be taken for "no such profile". Otherwise an empty second "anna"
    // would be inserted here and stored with the next save.
    EXPECT_FALSE(context()->hasChanges()) << "no empty profile waits for the autosave";
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral(" : loadOrCreate() -> ")));

    EXPECT_TRUE(TherapistManager::loadTherapist());
    ASSERT_NE(TherapistManager::currentTherapist, nullptr);
    // The profile is not a new insert, so the retry found the one saved at the start.
    EXPECT_FALSE(TherapistManager::currentTherapist->isInserted());
}

TEST_F(TherapistTest, LoginSetupCreatesTheSaveFolder)
{
    installTherapistSteps();
    AppState::loginUserName = QStringLiteral("anna");
    login();
    saveAndRestart();
    // The folder exists from the first login, so it is deleted after the restart. The last check
    // can then pass only if loadTherapist() creates it again.
    QDir(homeFolder(".Sorvalin")).removeRecursively();
    ASSERT_TRUE(TherapistManager::loadTherapist());
    EXPECT_TRUE(QFileInfo(homeFolder(".Sorvalin")).isDir());
}

TEST_F(TherapistTest, ImportedProfile)
{
    AppState::loginUserName = QStringLiteral("anna");
    TherapistSerializable withNote;
    withNote.note = QStringLiteral("Eigene Notiz");
    withNote.name = QStringLiteral("Anna");
    // The import has to clamp to 2,147,483,647. Cutting the value to its low 32 bits would give
    // 705,032,704, a plausible but wrong count.
    withNote.numberOfBills = 5'000'000'000LL; // beyond the stored 32 bits
    withNote.unique_BillCodes = QStringList{QStringLiteral("E24001")};
    Therapist *a = Therapist::create(withNote);
    EXPECT_EQ(a->note(), QStringLiteral("Eigene Notiz"));
    EXPECT_EQ(a->name(), QStringLiteral("Anna"));
    // The record gives no payment days, and the import ends at 0 instead of the 21 days a new
    // profile starts with.
    EXPECT_EQ(a->numberOfDaysForPayment(), 0);
    EXPECT_EQ(a->numberOfBills(), std::numeric_limits<qint32>::max());
    EXPECT_EQ(a->uniqueBillCodeList(), QStringList{QStringLiteral("E24001")});
    // A list missing from the record stays unset, which is not the same as a set but empty list.
    EXPECT_FALSE(a->codes().has_value());

    AppState::demoModeActive = true;
    // The user name still comes from AppState, since the record names none. Demo mode is on to
    // show that create() uses the name as it stands, unlike the lookup at login.
    Therapist *b = Therapist::create(TherapistSerializable{});
    EXPECT_TRUE(b->note().isNull()) << "a record without a note removes the default note";
    EXPECT_TRUE(b->name().isNull());
    EXPECT_EQ(b->userName(), QStringLiteral("anna")) << "no demo suffix on imports";
}

TEST_F(TherapistTest, ProfileAccessorsAndCodeLists)
{
    Therapist *t = login();
    EXPECT_EQ(t->prop_name(), QStringLiteral(""));
    // Clearing the name leaves a non-null string, while clearing the bank data below leaves a null
    // one. Code that tests isNull() gets different answers for the two.
    t->setProp_name(std::nullopt);
    EXPECT_FALSE(t->name().isNull());
    EXPECT_FALSE(t->prop_bankData().has_value());
    t->setProp_bankData(std::nullopt);
    EXPECT_TRUE(t->bankData().isNull());

    // This check has to come before the list is read, because uniqueSpendingCodeList() turns the
    // unset value into a set empty list.
    EXPECT_FALSE(t->unique_SpendingCodes().has_value());
    EXPECT_TRUE(t->uniqueSpendingCodeList().isEmpty());
    EXPECT_TRUE(t->unique_SpendingCodes().has_value()) << "reading stores an empty list";

    // The largest day count gives 185,542,587,100,800 seconds, far beyond 32 bits, so the product
    // has to be computed in 64 bits.
    t->setNumberOfDaysForPayment(std::numeric_limits<qint32>::max());
    EXPECT_EQ(t->paymentPeriodSeconds(), qint64(std::numeric_limits<qint32>::max()) * 86400);
}

TEST_F(TherapistTest, RecordCodesAndCustomerNumbers)
{
    // Two letters from A to Y, so no Z, and six digits: 625 million possible codes.
    const QRegularExpression shape(QStringLiteral("^[A-Y]{2}[0-9]{6}$"));
    EXPECT_TRUE(shape.match(GetUniqueCode()).hasMatch()) << "also without a therapist";
    Therapist *t = login();
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString code = GetUniqueCode();
        EXPECT_TRUE(shape.match(code).hasMatch()) << code.toStdString();
        seen.insert(code);
    }
    EXPECT_EQ(seen.size(), 200);
    // The code drawn before the login belongs to no profile, so the list holds 200 codes and not
    // 201.
    EXPECT_EQ(t->codeList().size(), 200);

    EXPECT_EQ(GetNextCustomerNumber(), 1);
    EXPECT_EQ(GetNextCustomerNumber(), 2);
    // The counter keeps the number handed out last, not the next free one.
    EXPECT_EQ(t->currentCustomerNumber(), 2);
}

TEST_F(TherapistTest, IssuedCodesSurviveAReopenAndEachCostsOneRow)
{
    login();
    QStringList issued;
    for (int i = 0; i < 500; ++i)
        issued.append(GetUniqueCode());
    saveAndRestart();
    Therapist *t = login();
    for (const QString &code : std::as_const(issued))
        ASSERT_TRUE(t->hasIssuedCode(code)) << code.toStdString();
    // The counter covers all rows changed over this connection since it was opened, so the
    // difference isolates the one save below. With 500 codes already issued, it has to grow by the
    // new code's row alone. An update of the therapist's row as well would make it 2.
    const int before = sqlite3_total_changes(context()->database());
    const QString next = GetUniqueCode();
    ASSERT_FALSE(context()->save());
    EXPECT_EQ(sqlite3_total_changes(context()->database()) - before, 1);
    EXPECT_FALSE(issued.contains(next));
}

TEST_F(TherapistTest, ACodeCountsAsIssuedForItsOwnProfileSavedOrNotAndFromTheOlderList)
{
    Therapist *anna = login(QStringLiteral("anna"));
    anna->addIssuedCode(QStringLiteral("AB000001"));
    EXPECT_TRUE(anna->hasIssuedCode(QStringLiteral("AB000001"))) << "before the save";
    // Anna's code is still unsaved when bert logs in, so one save stores the codes of both
    // profiles and each has to stay with its owner.
    Therapist *bert = login(QStringLiteral("bert"));
    bert->addIssuedCode(QStringLiteral("CD000002"));
    saveAndRestart();

    anna = login(QStringLiteral("anna"));
    EXPECT_TRUE(anna->hasIssuedCode(QStringLiteral("AB000001")));
    EXPECT_FALSE(anna->hasIssuedCode(QStringLiteral("CD000002"))) << "another profile's code";
    // This fills the older list value, not the rows. hasIssuedCode() has to look in both places,
    // and codeList() joins them with the rows first.
    anna->setCodes(QStringList{QStringLiteral("EF000003")});
    EXPECT_TRUE(anna->hasIssuedCode(QStringLiteral("EF000003")));
    EXPECT_EQ(anna->codeList(), (QStringList{QStringLiteral("AB000001"), QStringLiteral("EF000003")}));
}

// Stores before IssuedCode kept the codes as one list on the therapist.
TEST_F(TherapistTest, CodeListOfAnOlderStoreMovesIntoRowsOnOpen)
{
    login();
    saveAndRestart();
    // The path is asked for while the manager is still up. The reset follows before the file is
    // edited, so that the next login() opens the store anew and meets the older version.
    const QString file = CoreDataManager::shared().persistentContainerUserData().storeFile();
    CoreDataManager::resetForTests();
    QStringList old;
    // The letters run from A to X, 24 of them with 40 numbers each: 960 codes from "AB000000" to
    // "XB000039".
    for (char c = 'A'; c < 'Y'; ++c)
        for (int n = 0; n < 40; ++n)
            old.append(QStringLiteral("%1B%2").arg(QLatin1Char(c)).arg(n, 6, 10, QLatin1Char('0')));
    {
        QByteArray blob;
        QDataStream out(&blob, QIODevice::WriteOnly);
        // The stream version is fixed so that the bytes do not depend on the Qt release the test
        // is built with.
        out.setVersion(QDataStream::Qt_6_4);
        out << QVariant(old);
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_stmt *st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE Therapist SET codes = ?1", -1, &st, nullptr), SQLITE_OK);
        sqlite3_bind_blob(st, 1, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
        // Without the table and with the version put back to 1, the next open has to create the
        // rows and fill them from the list.
        ASSERT_EQ(sqlite3_exec(db, "DROP TABLE IssuedCode; UPDATE z_metadata SET value = '1' WHERE key = 'version'",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    Therapist *t = login();
    EXPECT_FALSE(t->codes().has_value()) << "the list is emptied into rows";
    EXPECT_EQ(t->codeList().size(), old.size());
    // Codes moved over from the list still count as issued, so new draws must avoid them. The
    // store ends with 960 + 200 = 1160 codes.
    for (int i = 0; i < 200; ++i)
        EXPECT_FALSE(old.contains(GetUniqueCode()));
    saveAndRestart();
    EXPECT_EQ(login()->codeList().size(), old.size() + 200);
}

// A list value of 40,000 nested empty lists (360 KB), as a damaged or
// hostile store may hold one. Qt's reader recursed through it until the stack
// ran out: in the migration of an older store (the check of a restored backup
// migrates it) and wherever the value was read. Now it reads as damage: no
// codes, no headers, and the stored bytes of a value not set again stay.
TEST_F(TherapistTest, NestedListsInAStoreReadAsDamageAtMigrationAndUse)
{
    login();
    saveAndRestart();
    const QString file = CoreDataManager::shared().persistentContainerUserData().storeFile();
    CoreDataManager::resetForTests();
    QByteArray nested;
    for (int i = 0; i < 40000; ++i)
        nested += QByteArray::fromHex("00000009" "00" "00000001");
    // Every piece is nine bytes long, and with this last one there are 40,001 of them: 360,009
    // bytes, the length expected again at the end.
    nested += QByteArray::fromHex("00000009" "00" "00000000");
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
        // Both statements use a single parameter, so one bind per statement puts the same bytes
        // into every column it names.
        for (const char *sql : {"UPDATE Therapist SET codes = ?1, unique_BillCodes = ?1, unique_SpendingCodes = ?1",
                                "UPDATE Settings SET spHeader = ?1"}) {
            sqlite3_stmt *st = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK);
            sqlite3_bind_blob(st, 1, nested.constData(), int(nested.size()), SQLITE_TRANSIENT);
            EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
            sqlite3_finalize(st);
        }
        // Version 3 with both tables gone makes the next open rebuild the issued codes and the
        // number lists, so each migration step meets the damaged value.
        ASSERT_EQ(sqlite3_exec(db, "DROP TABLE IssuedCode; DROP TABLE ListedCode; "
                                   "UPDATE z_metadata SET value = '3' WHERE key = 'version'",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // The copy is taken before anything opens the damaged file. The restore check and the login
    // below can then each migrate a file of their own.
    const QString restored = file + QStringLiteral(".restored");
    ASSERT_TRUE(QFile::copy(file, restored));

    // The stack overflow ends a process: first in a child of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            StoreCopy::checkRestoredStore(restored, DataModels::userData());
            login()->settings()->spHeader();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // EXPECT_EXIT does not end the test when it fails. Without this return the same reads would
    // run in the main process and could take all remaining tests down.
    if (HasFailure())
        return;

    EXPECT_FALSE(StoreCopy::checkRestoredStore(restored, DataModels::userData()).has_value()) << "the restore goes on";
    Therapist *t = login();
    EXPECT_TRUE(t->codeList().isEmpty());
    // The number lists come back as set but empty, while spHeader below reads as having no value.
    EXPECT_EQ(t->unique_BillCodes(), QStringList());
    EXPECT_EQ(t->unique_SpendingCodes(), QStringList());
    EXPECT_FALSE(t->settings()->spHeader().has_value());
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral("A stored list of codes is damaged")));
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral("The stored value of spHeader is damaged")));
    saveAndRestart();
    // The header was read but not set, so the save must leave its 360,009 bytes in place.
    EXPECT_EQ(storedNumber(file, "SELECT length(spHeader) FROM Settings"), nested.size());
}

// Stores of version 4 kept the number lists as one value each on the
// therapist; they open with the lists in rows, a set list still told apart
// from an unset one.
TEST_F(TherapistTest, NumberListsOfAnOlderStoreMoveIntoRowsAndKeepTheirOrder)
{
    login(QStringLiteral("anna"));
    login(QStringLiteral("bert"));
    saveAndRestart();
    const QString file = CoreDataManager::shared().persistentContainerUserData().storeFile();
    CoreDataManager::resetForTests();
    // The numbers are out of order and E26003 stands twice, so a migration that sorted the list or
    // dropped repeats would show.
    const QStringList earnings{QStringLiteral("E26003"), QStringLiteral("E26001"), QStringLiteral("E26003"),
                               QStringLiteral("E26002")};
    const QStringList spendings{QStringLiteral("A26002"), QStringLiteral("A26001")};
    const auto blob = [](const QStringList &list) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        out << QVariant(list);
        return bytes;
    };
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_stmt *st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE Therapist SET unique_BillCodes = ?1, unique_SpendingCodes = ?2 WHERE userName = ?3",
                                     -1, &st, nullptr),
                  SQLITE_OK);
        // Bert has one list of each kind: the null byte array becomes SQL NULL, an unset list,
        // while blob({}) yields the bytes of a list that is set and empty.
        for (const auto &[name, earned, spent] : {std::tuple{"anna", blob(earnings), blob(spendings)},
                                                  std::tuple{"bert", QByteArray(), blob({})}}) {
            if (earned.isNull())
                sqlite3_bind_null(st, 1);
            else
                sqlite3_bind_blob(st, 1, earned.constData(), int(earned.size()), SQLITE_TRANSIENT);
            sqlite3_bind_blob(st, 2, spent.constData(), int(spent.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, name, -1, SQLITE_STATIC);
            EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
            // A statement that has been stepped must be reset before new values can be bound, or
            // the binds for bert would fail.
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        // Just the table for the number lists is dropped, because a store of version 4 already
        // keeps its issued codes in rows.
        ASSERT_EQ(sqlite3_exec(db, "DROP TABLE ListedCode; UPDATE z_metadata SET value = '4' WHERE key = 'version'",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // The first round reads the lists straight after the migration, the second reads them back
    // from the saved rows.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening == 0 ? "migrated" : "reopened");
        Therapist *anna = login(QStringLiteral("anna"));
        EXPECT_EQ(anna->unique_BillCodes(), earnings);
        EXPECT_EQ(anna->unique_SpendingCodes(), spendings);
        Therapist *bert = login(QStringLiteral("bert"));
        EXPECT_FALSE(bert->unique_BillCodes().has_value()) << "an unset list stays unset";
        EXPECT_EQ(bert->unique_SpendingCodes(), QStringList()) << "a set empty list stays set";
        saveAndRestart();
    }
    // Four numbers of six characters need 48 bytes as UTF-16 text alone, so the old list cannot
    // fit below this limit. A NULL cell reads as 0 and passes as well.
    EXPECT_LT(storedNumber(file, "SELECT length(unique_BillCodes) FROM Therapist WHERE userName = 'anna'"), 16)
        << "the numbers are no longer kept in the profile's row";

    // Taking a number out deletes its rows (the twice listed one both) and
    // writes nothing else, the profile's row least of all.
    Therapist *anna = login(QStringLiteral("anna"));
    const int before = sqlite3_total_changes(context()->database());
    anna->removeFromUniqueCodeLists(QStringLiteral("E26003"), false);
    // The flag chooses the list, and false means the earnings. A26001 is a spending, so this call
    // finds nothing and the two changed rows are both E26003. The call with true further down is
    // the one that removes it.
    anna->removeFromUniqueCodeLists(QStringLiteral("A26001"), false);
    ASSERT_FALSE(context()->save());
    EXPECT_EQ(sqlite3_total_changes(context()->database()) - before, 2);
    anna->removeFromUniqueCodeLists(QStringLiteral("A26001"), true);
    saveAndRestart();
    anna = login(QStringLiteral("anna"));
    EXPECT_EQ(anna->unique_BillCodes(), (QStringList{QStringLiteral("E26001"), QStringLiteral("E26002")}));
    EXPECT_EQ(anna->unique_SpendingCodes(), QStringList{QStringLiteral("A26002")});
}

TEST_F(TherapistTest, TransactionsAreFiledBySignAndSortedByCode)
{
    Therapist *t = login();
    struct Case {
        const char *type;
        double cbt;
        double driveCost;
        const char *code;
        bool spending;
    };
    // The sign decides, but a "Storno" works the other way round: -50 is filed under earnings and
    // 50 under spendings, while for the other types a negative total is a spending and 0 an
    // earning. In the last case -10 plus 10 of driving costs makes 0, so it is an earning, though
    // the fee alone would make it a spending.
    const Case cases[] = {
        {"Storno", -50, 0, "E249", false},
        {"Storno", 50, 0, "A241", true},
        {"Sonstiger betr. Aufwand", -20, 0, "A242", true},
        {"Sonstiger betr. Aufwand", 0, 0, "E2410", false},
        {"Sessiontransaktion", -10, 10, nullptr, false}, // the total counts the driving costs
    };
    for (const Case &c : cases) {
        auto *a = context()->insert<AccElement>();
        a->setType(QString::fromLatin1(c.type));
        a->setCbt_(c.cbt);
        a->setDriveCost(c.driveCost);
        // Without a code the element's number stays null, yet the last added code is expected to
        // be an empty string.
        if (c.code)
            a->setBillCode(QString::fromLatin1(c.code));
        t->addAccElement(a);
        EXPECT_EQ(t->accElementsSpendings().contains(a), c.spending) << c.type << " " << c.cbt;
        EXPECT_EQ(c.spending ? t->lastAddedBillCodeSpending : t->lastAddedBillCodeEarning,
                  c.code ? QString::fromLatin1(c.code) : QStringLiteral(""));
        EXPECT_FALSE(context()->hasChanges()) << "filing saves";
    }
    QStringList order;
    for (const AccElement *a : t->prop_accElements())
        order.append(a->billCode().isNull() ? QStringLiteral("-") : a->billCode());
    // The two spendings are not in this list. The element without a number comes first, and
    // "E2410" stands before "E249" because text is compared character by character and "1" sorts
    // before "9".
    EXPECT_EQ(order, (QStringList{"-", "E2410", "E249"}));
}

// The lists keep their order as the store changes, for a short list and for
// a long one (whose order comes from the store's index): after each step,
// the list is the stable sort of the transactions by their numbers' Unicode
// scalars after canonical normalisation, as the numbers stand in the test.
TEST_F(TherapistTest, TransactionListsStaySortedByCodeAsTheStoreChanges)
{
    // Ties, missing and empty numbers, a composed and a decomposed "Ä", a
    // number beyond the Basic Multilingual Plane next to one above the
    // surrogates, and text order against number order.
    const QStringList alphabet{QString(), QStringLiteral(""), QStringLiteral("E24001"), QStringLiteral("E2410"),
                               QStringLiteral("E249"), QStringLiteral("e24001"), QStringLiteral("\u00C41"),
                               QStringLiteral("A\u03081"), QStringLiteral("\U0001F600"), QStringLiteral("\uE000"),
                               QStringLiteral("Z")};
    for (const int size : {40, 1100}) {
        SCOPED_TRACE(size);
        Therapist *t = login(QStringLiteral("size%1").arg(size));
        // The seed is the size, and values are taken with a plain modulo, so a failing run repeats
        // with the same steps.
        std::mt19937 random(size);
        auto pick = [&] {
            // With eleven entries n runs from 0 to 14. Eleven of fifteen draws take a fixed entry,
            // which makes ties frequent, and the other four give a number from "R0" to "R4999".
            const size_t n = random() % (alphabet.size() + 4);
            return n < size_t(alphabet.size()) ? alphabet[qsizetype(n)] : QStringLiteral("R%1").arg(random() % 5000);
        };
        QHash<QString, QString> codes; // by record id, as set here
        // The numbers as of the last save. A rollback has to bring the lists back to this state.
        QHash<QString, QString> saved;
        int made = 0;
        // With file set, addAccElement() saves everything pending along with the new element.
        // Otherwise the element is added to the list and waits for a later save, or is dropped by
        // a rollback.
        auto book = [&](bool file) {
            auto *e = context()->insert<AccElement>();
            e->setId(QStringLiteral("T%1").arg(++made));
            const QString code = pick();
            if (!code.isNull())
                e->setBillCode(code);
            codes.insert(e->id(), code);
            if (file)
                t->addAccElement(e); // saves
            else
                t->setProp_accElements(t->accElements() + QList<AccElement *>{e});
            return e;
        };
        for (int i = 0; i < size; ++i)
            book(false);
        ASSERT_FALSE(context()->save());
        saved = codes;
        // A restart leaves the order to be made from the store.
        saveAndRestart();
        t = login(QStringLiteral("size%1").arg(size));

        auto check = [&](const char *step) {
            const QList<AccElement *> list = t->accElements();
            QList<AccElement *> expected = list;
            // The expected order is built from the test's own record of the numbers, not from
            // billCode(). The sort is stable, so equal numbers, such as the composed and the
            // decomposed "Ä1", keep the order they have in accElements(). Comparing scalars
            // matters for U+1F600 and U+E000: as UTF-16 units the first starts with D83D and would
            // wrongly come before E000.
            std::stable_sort(expected.begin(), expected.end(), [&](const AccElement *a, const AccElement *b) {
                return ClientSortOrder::compareText(codes.value(a->id()), codes.value(b->id())) < 0;
            });
            // ASSERT leaves just the lambda here, so the remaining steps still run after a
            // mismatch.
            ASSERT_EQ(t->prop_accElements(), expected) << step;
        };
        check("after the start");
        for (int step = 0; step < 40; ++step) {
            const QList<AccElement *> list = t->accElements();
            switch (random() % 6) {
            case 0:
            case 1: {
                // The list cannot be empty: the first save holds at least 40 elements, no step
                // removes a saved one, and a rollback goes back to a saved state.
                AccElement *e = list.at(qsizetype(random() % list.size()));
                const QString code = pick();
                e->setBillCode(code);
                codes.insert(e->id(), code.isNull() ? QStringLiteral("") : code);
                check("a number changed");
                break;
            }
            case 2:
                book(random() % 2 == 0);
                // A booking that was filed has saved, so the snapshot moves on with it. One that
                // is still pending must stay out of it, or a later rollback would be checked
                // against the wrong state.
                if (!context()->hasChanges())
                    saved = codes;
                check("booked");
                break;
            case 3:
                // The batch stays unsaved, and 70 new elements more than double a list that still
                // has its 40.
                for (int i = 0; i < 70; ++i)
                    book(false);
                check("many booked");
                break;
            case 4:
                ASSERT_FALSE(context()->save());
                saved = codes;
                check("saved");
                break;
            case 5:
                // The records dropped here leave the map too. The counter for the ids is not
                // turned back, so a later booking cannot take over the id of a dropped record.
                context()->rollback();
                codes = saved;
                check("rolled back");
                break;
            }
        }
        ASSERT_FALSE(context()->save());
    }
}

TEST_F(TherapistTest, DocumentImageIsNeverMadeWithoutADataPassword)
{
    Therapist *t = login();
    // Asking for the image describes it without creating it: the paths are filled in, but there is
    // no password and, as the last check shows, no file.
    const StorageImage image = t->storageImage();
    EXPECT_EQ(image.name, QStringLiteral("SV_Files"));
    EXPECT_EQ(image.exten, QStringLiteral("sparseimage"));
    EXPECT_FALSE(image.password.has_value());
    EXPECT_EQ(image.fileUrl.toLocalFile(), homeFolder(".Sorvalin/SV_Files.sparseimage"));
    EXPECT_EQ(image.mountUrl.toLocalFile(), QDir(DmgStorageManager::volumesRoot()).filePath(QStringLiteral("SV_Files")));
    EXPECT_FALSE(image.fileExists());
}

TEST_F(TherapistTest, ClientListsAndTotalsFollowTheirSettings)
{
    Therapist *t = login();
    QStringList keys;
    // Every notice is kept in order, repeats included, so a count of 1 rules out both a missing
    // and a doubled one. The list is cleared before each new step.
    QObject::connect(t->notifier(), &store::ObjectNotifier::changed, [&](const QString &k) { keys.append(k); });

    t->settings()->setClientListSort(3);
    for (const char *k : {"prop_clients", "prop_clientsUnfiltered", "prop_clientsSorted", "clients"})
        EXPECT_EQ(keys.count(QString::fromLatin1(k)), 1) << k;

    keys.clear();
    // Negating the current value makes this a real change whatever the start value was. One such
    // change has to refresh the client lists and the totals together.
    t->setHelperUpdateVar(!t->helperUpdateVar());
    for (const char *k : {"prop_clients", "prop_clientsSorted", "totalTurnover", "paidTurnoverCash", "unpaidProfit"})
        EXPECT_EQ(keys.count(QString::fromLatin1(k)), 1) << k;

    keys.clear();
    t->settings()->setFinancesFilterValue(1);
    EXPECT_EQ(keys.count(QStringLiteral("totalProfit")), 1);
    // The finance filter affects the totals, so the client list must not be announced as changed.
    EXPECT_EQ(keys.count(QStringLiteral("prop_clients")), 0);

    keys.clear();
    t->setDropdownFilter({});
    // The whole list is compared here, so any further notice, or the same two in another order,
    // fails the test.
    EXPECT_EQ(keys, (QStringList{"dropdownFilter", "clientFilter"}));
}
