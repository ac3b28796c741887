#include "store/Context.h"
#include "store/FoldedText.h"
#include "store/IndexMend.h"
#include "store/LongWork.h"
#include "store/RowIndex.h"
#include "store/ManagedObject.h"
#include "store/ModelDescription.h"
#include "store/ValueTransformer.h"

#include "StoreDamage.h"
#include "StoreDump.h"
#include "WaitUntil.h"
#include "WithoutPermissionOverride.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <cstdio>
#include <random>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>

using namespace store;

namespace {

// Stores a text reversed, so tests can see that values pass through it.
class ReverseTransformer : public ValueTransformer
{
public:
    bool failEncode = false;
    bool failDecode = false;
    std::optional<QVariant> transformedValue(const QVariant &v) const override
    {
        if (failEncode)
            return std::nullopt;
        QByteArray b = v.toString().toUtf8();
        std::reverse(b.begin(), b.end());
        return QVariant(b);
    }
    std::optional<QVariant> reverseTransformedValue(const QVariant &v) const override
    {
        if (failDecode)
            return std::nullopt;
        QByteArray b = v.toByteArray();
        std::reverse(b.begin(), b.end());
        return QVariant(QString::fromUtf8(b));
    }
};

std::shared_ptr<const Model> testModel(int version = 1, bool withExtra = false)
{
    Model m(QStringLiteral("Test"), version);
    EntityBuilder owner(QStringLiteral("Owner"));
    owner.attribute(QStringLiteral("name"), AttributeType::String)
        .transformable(QStringLiteral("note"), QStringLiteral("Reverse"))
        .attribute(QStringLiteral("count"), AttributeType::Integer32, 7)
        .attribute(QStringLiteral("amount"), AttributeType::Double)
        .attribute(QStringLiteral("born"), AttributeType::Date)
        .attribute(QStringLiteral("tags"), AttributeType::Variant)
        .toMany(QStringLiteral("items"), QStringLiteral("Item"), QStringLiteral("owner"), DeleteRule::Cascade, true)
        .toMany(QStringLiteral("pets"), QStringLiteral("Pet"), QStringLiteral("owner"), DeleteRule::Nullify)
        .toOne(QStringLiteral("profile"), QStringLiteral("Profile"), QStringLiteral("owner"), DeleteRule::Cascade)
        .toMany(QStringLiteral("labels"), QStringLiteral("Label"), QStringLiteral("owners"), DeleteRule::Nullify, true)
        .toMany(QStringLiteral("locks"), QStringLiteral("Lock"), QStringLiteral("owner"), DeleteRule::Deny)
        .toMany(QStringLiteral("notes"), QStringLiteral("Pet"), QString(), DeleteRule::Nullify, true)
        .toMany(QStringLiteral("favourites"), QStringLiteral("Item"), QString(), DeleteRule::Nullify, true)
        .toMany(QStringLiteral("entries"), QStringLiteral("Entry"), QStringLiteral("owner"), DeleteRule::Nullify, false, true)
        .affects({QStringLiteral("name"), QStringLiteral("items")}, QStringLiteral("prop_title"));
    if (withExtra)
        owner.attribute(QStringLiteral("extra"), AttributeType::String, QStringLiteral("default"));
    m.addEntity(owner.build());
    m.addEntity(EntityBuilder(QStringLiteral("Item"))
                    .attribute(QStringLiteral("text"), AttributeType::String)
                    .toOne(QStringLiteral("owner"), QStringLiteral("Owner"), QStringLiteral("items"))
                    .build());
    m.addEntity(EntityBuilder(QStringLiteral("Entry"))
                    .attribute(QStringLiteral("text"), AttributeType::String)
                    .toOne(QStringLiteral("owner"), QStringLiteral("Owner"), QStringLiteral("entries"))
                    .build());
    m.addEntity(EntityBuilder(QStringLiteral("Pet"))
                    .attribute(QStringLiteral("text"), AttributeType::String)
                    .toOne(QStringLiteral("owner"), QStringLiteral("Owner"), QStringLiteral("pets"))
                    .build());
    m.addEntity(EntityBuilder(QStringLiteral("Profile"))
                    .attribute(QStringLiteral("text"), AttributeType::String)
                    .toOne(QStringLiteral("owner"), QStringLiteral("Owner"), QStringLiteral("profile"))
                    .build());
    m.addEntity(EntityBuilder(QStringLiteral("Label"))
                    .attribute(QStringLiteral("text"), AttributeType::String)
                    .toMany(QStringLiteral("owners"), QStringLiteral("Owner"), QStringLiteral("labels"))
                    .build());
    m.addEntity(EntityBuilder(QStringLiteral("Lock"))
                    .toOne(QStringLiteral("owner"), QStringLiteral("Owner"), QStringLiteral("locks"))
                    .build());
    EXPECT_EQ(m.finish(), QString());
    return std::make_shared<const Model>(std::move(m));
}

QStringList texts(const QList<ManagedObject *> &objects)
{
    QStringList out;
    for (auto *o : objects)
        out << o->stringValue(QStringLiteral("text"));
    return out;
}

class StoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        transformer = std::make_shared<ReverseTransformer>();
        ValueTransformerRegistry::setValueTransformer(QStringLiteral("Reverse"), transformer);
        path = dir.filePath(QStringLiteral("Test.sqlite"));
        reopen();
    }
    void TearDown() override { ValueTransformerRegistry::setValueTransformer(QStringLiteral("Reverse"), nullptr); }

    void reopen(std::shared_ptr<const Model> model = testModel())
    {
        ctx.reset();
        auto r = Context::open(std::move(model), path);
        ASSERT_TRUE(r.ok()) << r.error().description.toStdString();
        ctx = std::move(r.value());
    }
    ManagedObject *make(const QString &entity, const QString &text)
    {
        auto *o = ctx->insert(entity);
        o->setValue(entity == QLatin1String("Owner") ? QStringLiteral("name") : QStringLiteral("text"), text);
        return o;
    }
    QList<ManagedObject *> all(const QString &entity) { return ctx->fetch(entity).value(); }
    // An owner with the items a0, a1 and a2, saved; then an entry of the
    // items' index names a row that is not there.
    void reopenWithAnItemIndexEntryNamingNoRow()
    {
        ManagedObject *owner = make(QStringLiteral("Owner"), QStringLiteral("Owner"));
        for (int i = 0; i < 3; ++i)
            owner->addToMany(QStringLiteral("items"), make(QStringLiteral("Item"), QStringLiteral("a%1").arg(i)));
        ASSERT_FALSE(ctx->save());
        ctx.reset();
        ASSERT_TRUE(damageAnIndexEntryOf(path, QStringLiteral("Item")));
        reopen();
    }
    QByteArray rawColumn(const QString &sql)
    {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(ctx->database(), sql.toUtf8().constData(), -1, &st, nullptr);
        QByteArray out;
        if (sqlite3_step(st) == SQLITE_ROW)
            out = QByteArray(static_cast<const char *>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
        sqlite3_finalize(st);
        return out;
    }

    QTemporaryDir dir;
    QString path;
    std::shared_ptr<ReverseTransformer> transformer;
    std::unique_ptr<Context> ctx;
};

TEST_F(StoreTest, ValuesAndOrderedRelationsSurviveReopen)
{
    auto *owner = make(QStringLiteral("Owner"), QStringLiteral("Anna"));
    owner->setValue(QStringLiteral("note"), QStringLiteral("geheim"));
    owner->setValue(QStringLiteral("amount"), 12.5);
    const QDateTime born = QDateTime::fromString(QStringLiteral("2001-02-03T04:05:06.007"), Qt::ISODateWithMs);
    owner->setValue(QStringLiteral("born"), born);
    owner->setValue(QStringLiteral("tags"), QStringList{QStringLiteral("a"), QStringLiteral("b")});
    for (const char *t : {"c", "a", "b"})
        owner->addToMany(QStringLiteral("items"), make(QStringLiteral("Item"), QString::fromLatin1(t)));
    owner->insertIntoMany(QStringLiteral("items"), make(QStringLiteral("Item"), QStringLiteral("first")), 0);
    auto *label = make(QStringLiteral("Label"), QStringLiteral("L"));
    owner->addToMany(QStringLiteral("labels"), label);
    auto *profile = make(QStringLiteral("Profile"), QStringLiteral("P"));
    profile->setToOne(QStringLiteral("owner"), owner);
    ASSERT_FALSE(ctx->save());
    EXPECT_EQ(rawColumn(QStringLiteral("SELECT note FROM Owner")), QByteArray("mieheg"));

    reopen();
    auto owners = all(QStringLiteral("Owner"));
    ASSERT_EQ(owners.size(), 1);
    auto *o = owners.first();
    EXPECT_EQ(o->stringValue(QStringLiteral("name")), QStringLiteral("Anna"));
    EXPECT_EQ(o->stringValue(QStringLiteral("note")), QStringLiteral("geheim"));
    EXPECT_EQ(o->integerValue(QStringLiteral("count")), 7);
    EXPECT_DOUBLE_EQ(o->doubleValue(QStringLiteral("amount")), 12.5);
    EXPECT_EQ(o->dateValue(QStringLiteral("born")), born);
    EXPECT_EQ(o->value(QStringLiteral("tags")), QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(texts(o->toMany(QStringLiteral("items"))), (QStringList{"first", "c", "a", "b"}));
    EXPECT_EQ(o->toOne(QStringLiteral("profile"))->stringValue(QStringLiteral("text")), QStringLiteral("P"));
    EXPECT_EQ(texts(o->toMany(QStringLiteral("labels"))), QStringList{"L"});
    EXPECT_EQ(all(QStringLiteral("Label")).first()->toMany(QStringLiteral("owners")), QList<ManagedObject *>{o});
    // One object per row: a second path to the same row gives the same object.
    EXPECT_EQ(o->toMany(QStringLiteral("items")).first()->toOne(QStringLiteral("owner")), o);

    // Reordering and moving an item to another owner persist too.
    auto *other = make(QStringLiteral("Owner"), QStringLiteral("Bert"));
    auto items = o->toMany(QStringLiteral("items"));
    items.last()->setToOne(QStringLiteral("owner"), other);
    o->insertIntoMany(QStringLiteral("items"), items[2], 0);
    ASSERT_FALSE(ctx->save());
    reopen();
    auto byName = [&](const QString &n) {
        return ctx->fetch(QStringLiteral("Owner"), [&](const ManagedObject *x) { return x->stringValue(QStringLiteral("name")) == n; })->first();
    };
    EXPECT_EQ(texts(byName(QStringLiteral("Anna"))->toMany(QStringLiteral("items"))), (QStringList{"a", "first", "c"}));
    EXPECT_EQ(texts(byName(QStringLiteral("Bert"))->toMany(QStringLiteral("items"))), QStringList{"b"});
    EXPECT_TRUE(byName(QStringLiteral("Bert"))->toMany(QStringLiteral("pets")).isEmpty());
}

// Lists kept by the members' rows (items) and by a join table (notes) under
// many inserts, moves and removals in the middle, saved and reopened often.
TEST_F(StoreTest, ListsKeepOrderAndMembershipThroughManyChangesAndReopens)
{
    make(QStringLiteral("Owner"), QStringLiteral("Anna"));
    ASSERT_FALSE(ctx->save());
    QStringList items, notes;
    std::mt19937 rng(19);
    int made = 0;
    for (int step = 0; step < 600; ++step) {
        ManagedObject *owner = all(QStringLiteral("Owner")).first();
        for (const QString key : {QStringLiteral("items"), QStringLiteral("notes")}) {
            QStringList &expected = key == QLatin1String("items") ? items : notes;
            const auto list = owner->toMany(key);
            ASSERT_EQ(texts(list), expected) << step;
            const int action = int(rng() % 4);
            const int at = int(rng() % (expected.size() + 1));
            if (action < 2 || expected.size() < 3) {
                const QString text = QString::number(++made);
                owner->insertIntoMany(key, make(key == QLatin1String("items") ? QStringLiteral("Item") : QStringLiteral("Pet"), text), at);
                expected.insert(qMin(at, int(expected.size())), text);
            } else if (action == 2) {
                const int from = int(rng() % expected.size());
                owner->removeFromMany(key, list[from]);
                expected.removeAt(from);
            } else {
                const int from = int(rng() % expected.size());
                owner->insertIntoMany(key, list[from], at);
                const QString moved = expected.takeAt(from);
                expected.insert(qMin(at, int(expected.size())), moved);
            }
        }
        if (step % 7 == 0)
            ASSERT_FALSE(ctx->save());
        if (step % 29 == 0) {
            ASSERT_FALSE(ctx->save());
            reopen();
        }
    }
    ASSERT_FALSE(ctx->save());
    reopen();
    ManagedObject *owner = all(QStringLiteral("Owner")).first();
    EXPECT_EQ(texts(owner->toMany(QStringLiteral("items"))), items);
    EXPECT_EQ(texts(owner->toMany(QStringLiteral("notes"))), notes);
}

TEST_F(StoreTest, AddingToALongListWritesOnlyTheChangedRows)
{
    auto *owner = make(QStringLiteral("Owner"), QStringLiteral("Anna"));
    for (int i = 0; i < 300; ++i) {
        owner->addToMany(QStringLiteral("items"), make(QStringLiteral("Item"), QString::number(i)));
        owner->addToMany(QStringLiteral("notes"), make(QStringLiteral("Pet"), QString::number(i)));
    }
    ASSERT_FALSE(ctx->save());
    reopen();
    owner = all(QStringLiteral("Owner")).first();
    auto rowsWrittenBy = [&](const std::function<void()> &change) {
        change();
        const int before = sqlite3_total_changes(ctx->database());
        EXPECT_FALSE(ctx->save());
        return sqlite3_total_changes(ctx->database()) - before;
    };
    EXPECT_LE(rowsWrittenBy([&] { owner->addToMany(QStringLiteral("items"), make(QStringLiteral("Item"), QStringLiteral("neu"))); }), 1);
    EXPECT_LE(rowsWrittenBy([&] { owner->insertIntoMany(QStringLiteral("items"), make(QStringLiteral("Item"), QStringLiteral("mitte")), 150); }), 1);
    EXPECT_LE(rowsWrittenBy([&] { owner->removeFromMany(QStringLiteral("items"), owner->toMany(QStringLiteral("items"))[10]); }), 1);
    // A join table list: the new member's row and its pair.
    EXPECT_LE(rowsWrittenBy([&] { owner->insertIntoMany(QStringLiteral("notes"), make(QStringLiteral("Pet"), QStringLiteral("mitte")), 150); }), 2);
    EXPECT_LE(rowsWrittenBy([&] { owner->removeFromMany(QStringLiteral("notes"), owner->toMany(QStringLiteral("notes"))[3]); }), 1);
}

// A long list (the transactions of a practice) is added to, taken from,
// counted and listed by key without reading its stored members; read
// afterwards it holds the stored members left, then the added ones, in an
// order kept across saves.
TEST_F(StoreTest, ALongListChangesWithoutReadingItsMembers)
{
    const QString entries = QStringLiteral("entries");
    auto *owner = make(QStringLiteral("Owner"), QStringLiteral("A"));
    auto *other = make(QStringLiteral("Owner"), QStringLiteral("B"));
    QStringList expected;
    QList<qint64> keys;
    for (int i = 0; i < 40; ++i) {
        expected << QString::number(i);
        auto *entry = make(QStringLiteral("Entry"), expected.last());
        owner->addToMany(entries, entry);
        keys << entry->primaryKey();
    }
    auto *mover = make(QStringLiteral("Entry"), QStringLiteral("von B"));
    other->addToMany(entries, mover);
    ASSERT_FALSE(ctx->save());
    const qint64 ownerKey = owner->primaryKey(), otherKey = other->primaryKey(), moverKey = mover->primaryKey();
    reopen();
    owner = ctx->objectWithID(QStringLiteral("Owner"), ownerKey);
    other = ctx->objectWithID(QStringLiteral("Owner"), otherKey);
    auto entry = [&](qint64 key) { return ctx->objectWithID(QStringLiteral("Entry"), key); };

    EXPECT_EQ(owner->countOfMany(entries), 40);
    owner->addToMany(entries, make(QStringLiteral("Entry"), QStringLiteral("neu 1")));
    make(QStringLiteral("Entry"), QStringLiteral("neu 2"))->setToOne(QStringLiteral("owner"), owner);
    owner->addToMany(entries, entry(moverKey));
    owner->removeFromMany(entries, entry(keys[5]));
    ASSERT_FALSE(ctx->deleteObject(entry(keys[6])));
    auto *gone = make(QStringLiteral("Entry"), QStringLiteral("gleich weg"));
    owner->addToMany(entries, gone);
    gone->setToOne(QStringLiteral("owner"), nullptr);
    EXPECT_EQ(owner->countOfMany(entries), 41);
    const QList<qint64> listed = ctx->relationKeys(owner, entries);
    EXPECT_EQ(listed.size(), 41);
    EXPECT_FALSE(listed.contains(keys[5]) || listed.contains(keys[6]));
    ASSERT_FALSE(ctx->save());
    auto *dropped = make(QStringLiteral("Entry"), QStringLiteral("neu 3"));
    owner->addToMany(entries, dropped);
    EXPECT_EQ(owner->countOfMany(entries), 42) << "counted on from the save";
    EXPECT_EQ(ctx->objectsInMemory(QStringLiteral("Entry")), 6) << "only those changed, less the deleted one";

    ctx->rollback();
    EXPECT_EQ(owner->countOfMany(entries), 41);
    expected.removeAt(6);
    expected.removeAt(5);
    expected << QStringLiteral("neu 1") << QStringLiteral("neu 2") << QStringLiteral("von B");
    EXPECT_EQ(texts(owner->toMany(entries)), expected);
    EXPECT_TRUE(other->toMany(entries).isEmpty());
    reopen();
    owner = ctx->objectWithID(QStringLiteral("Owner"), ownerKey);
    EXPECT_EQ(texts(owner->toMany(entries)), expected);
    ctx->rollback();
    auto *unsaved = make(QStringLiteral("Entry"), QStringLiteral("neu 4"));
    owner->addToMany(entries, unsaved);
    owner->removeFromMany(entries, entry(keys[0]));
    EXPECT_EQ(owner->toMany(entries).size(), 41);
    EXPECT_EQ(owner->toMany(entries).first(), entry(keys[1]));
    EXPECT_EQ(owner->toMany(entries).last(), unsaved) << "read before it was saved";
}

// Stores written before the keys were sparse hold the places 0, 1, 2, ...
// (or none at all); inserting between them numbers the list afresh once.
TEST_F(StoreTest, DenselyNumberedListsOfOlderStoresTakeInsertsInTheMiddle)
{
    auto *owner = make(QStringLiteral("Owner"), QStringLiteral("Anna"));
    for (int i = 0; i < 5; ++i) {
        owner->addToMany(QStringLiteral("items"), make(QStringLiteral("Item"), QString::number(i)));
        owner->addToMany(QStringLiteral("notes"), make(QStringLiteral("Pet"), QString::number(i)));
    }
    ASSERT_FALSE(ctx->save());
    ctx.reset();
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE Item SET z_order_owner = z_pk - 1; UPDATE z_Owner_notes SET src_pos = dst - 1;"
                               "UPDATE Item SET z_order_owner = NULL WHERE z_pk = 1",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    reopen();
    owner = all(QStringLiteral("Owner")).first();
    ASSERT_EQ(texts(owner->toMany(QStringLiteral("items"))), (QStringList{"0", "1", "2", "3", "4"}));
    owner->insertIntoMany(QStringLiteral("items"), make(QStringLiteral("Item"), QStringLiteral("x")), 2);
    owner->insertIntoMany(QStringLiteral("items"), make(QStringLiteral("Item"), QStringLiteral("y")), 1);
    owner->insertIntoMany(QStringLiteral("notes"), make(QStringLiteral("Pet"), QStringLiteral("x")), 2);
    ASSERT_FALSE(ctx->save());
    reopen();
    owner = all(QStringLiteral("Owner")).first();
    EXPECT_EQ(texts(owner->toMany(QStringLiteral("items"))), (QStringList{"0", "y", "1", "x", "2", "3", "4"}));
    EXPECT_EQ(texts(owner->toMany(QStringLiteral("notes"))), (QStringList{"0", "1", "x", "2", "3", "4"}));
}

// A deleted member leaves the list at once, as the list reads once saved
// and opened again, and leaves no pair behind that a later record given
// the same key would inherit.
TEST_F(StoreTest, DeletedMemberOfAListWithoutInverseLeavesNoPair)
{
    auto *owner = make(QStringLiteral("Owner"), QStringLiteral("Anna"));
    auto *pet = make(QStringLiteral("Pet"), QStringLiteral("alt"));
    auto *kept = make(QStringLiteral("Pet"), QStringLiteral("bleibt"));
    owner->addToMany(QStringLiteral("notes"), pet);
    owner->addToMany(QStringLiteral("notes"), kept);
    ASSERT_FALSE(ctx->save());
    ASSERT_EQ(owner->toMany(QStringLiteral("notes")).size(), 2);
    ASSERT_FALSE(ctx->deleteObject(pet));
    EXPECT_EQ(owner->toMany(QStringLiteral("notes")), QList<ManagedObject *>{kept});
    ASSERT_FALSE(ctx->save());
    EXPECT_EQ(owner->toMany(QStringLiteral("notes")), QList<ManagedObject *>{kept});
    ASSERT_FALSE(ctx->deleteObject(kept));
    ASSERT_FALSE(ctx->save());
    reopen();
    make(QStringLiteral("Pet"), QStringLiteral("neu"));
    ASSERT_FALSE(ctx->save());
    reopen();
    EXPECT_TRUE(all(QStringLiteral("Owner")).first()->toMany(QStringLiteral("notes")).isEmpty());
}

// The same for every way a read list comes to hold the record: by a stored
// pair, or taken in after the last save (pairs the store does not have
// yet); the record deleted itself or with the record that owns it (an
// owner's items); and where the stored pairs cannot be read (their table is
// gone). The lists keep their other members, and read so once saved.
TEST_F(StoreTest, ADeletedRecordLeavesEveryReadListWithoutAnInverseThatHoldsIt)
{
    enum Pairs { Stored, TakenInSinceTheSave, Unreadable };
    for (const Pairs pairs : {Stored, TakenInSinceTheSave, Unreadable}) {
        SCOPED_TRACE(pairs);
        for (const QString &f : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")})
            QFile::remove(f);
        reopen();
        ManagedObject *anna = make(QStringLiteral("Owner"), QStringLiteral("Anna"));
        ManagedObject *bert = make(QStringLiteral("Owner"), QStringLiteral("Bert"));
        for (const char *text : {"a0", "a1"})
            anna->addToMany(QStringLiteral("items"), make(QStringLiteral("Item"), QString::fromLatin1(text)));
        make(QStringLiteral("Item"), QStringLiteral("frei"));
        make(QStringLiteral("Pet"), QStringLiteral("alt"));
        bert->addToMany(QStringLiteral("notes"), make(QStringLiteral("Pet"), QStringLiteral("bleibt")));
        ASSERT_FALSE(ctx->save());
        auto fill = [&] {
            ManagedObject *b = all(QStringLiteral("Owner")).last();
            b->setToMany(QStringLiteral("favourites"), all(QStringLiteral("Item")));
            b->addToMany(QStringLiteral("notes"), all(QStringLiteral("Pet")).first());
        };
        if (pairs != TakenInSinceTheSave) {
            fill();
            ASSERT_FALSE(ctx->save());
        }
        const QList<ManagedObject *> owners = all(QStringLiteral("Owner"));
        ManagedObject *holder = owners.last();
        if (pairs == TakenInSinceTheSave)
            fill();
        ASSERT_EQ(texts(holder->toMany(QStringLiteral("favourites"))), (QStringList{"a0", "a1", "frei"}));
        ASSERT_EQ(texts(holder->toMany(QStringLiteral("notes"))), (QStringList{"bleibt", "alt"}));
        if (pairs == Unreadable) {
            // Read before, as the deletion reads the deleted owner's own lists.
            for (const QString key : {QStringLiteral("favourites"), QStringLiteral("notes")})
                owners.first()->toMany(key);
            sqlite3 *other = nullptr;
            ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(other, "DROP TABLE z_Owner_notes; DROP TABLE z_Owner_favourites", nullptr, nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(other);
        }

        ASSERT_FALSE(ctx->deleteObject(owners.first()));
        ASSERT_FALSE(ctx->deleteObject(all(QStringLiteral("Pet")).first()));
        EXPECT_EQ(texts(holder->toMany(QStringLiteral("favourites"))), QStringList{"frei"});
        EXPECT_EQ(texts(holder->toMany(QStringLiteral("notes"))), QStringList{"bleibt"});
        if (pairs == Unreadable)
            continue;
        ASSERT_FALSE(ctx->save());
        reopen();
        holder = all(QStringLiteral("Owner")).last();
        EXPECT_EQ(texts(holder->toMany(QStringLiteral("favourites"))), QStringList{"frei"});
        EXPECT_EQ(texts(holder->toMany(QStringLiteral("notes"))), QStringList{"bleibt"});
    }
}

TEST_F(StoreTest, FetchSeesUnsavedInsertsAndChangesButNotPendingDeletes)
{
    make(QStringLiteral("Item"), QStringLiteral("saved"));
    auto *gone = make(QStringLiteral("Item"), QStringLiteral("gone"));
    ASSERT_FALSE(ctx->save());
    reopen();
    auto byText = [&](const QString &t) {
        return ctx->fetch(QStringLiteral("Item"), [&](const ManagedObject *o) { return o->stringValue(QStringLiteral("text")) == t; })->size();
    };
    make(QStringLiteral("Item"), QStringLiteral("new"));
    EXPECT_EQ(byText(QStringLiteral("new")), 1);
    auto *saved = ctx->fetch(QStringLiteral("Item"), [](const ManagedObject *o) { return o->stringValue(QStringLiteral("text")) == QLatin1String("saved"); })->first();
    saved->setValue(QStringLiteral("text"), QStringLiteral("changed"));
    EXPECT_EQ(byText(QStringLiteral("changed")), 1);
    EXPECT_EQ(byText(QStringLiteral("saved")), 0);
    gone = ctx->fetch(QStringLiteral("Item"), [](const ManagedObject *o) { return o->stringValue(QStringLiteral("text")) == QLatin1String("gone"); })->first();
    ASSERT_FALSE(ctx->deleteObject(gone));
    EXPECT_EQ(byText(QStringLiteral("gone")), 0);
    auto sorted = ctx->fetch(QStringLiteral("Item"), {}, [](const ManagedObject *a, const ManagedObject *b) {
        return a->stringValue(QStringLiteral("text")) < b->stringValue(QStringLiteral("text"));
    });
    EXPECT_EQ(texts(*sorted), (QStringList{"changed", "new"}));
}

TEST_F(StoreTest, DeleteRules)
{
    auto *owner = make(QStringLiteral("Owner"), QStringLiteral("A"));
    owner->addToMany(QStringLiteral("items"), make(QStringLiteral("Item"), QStringLiteral("i")));
    owner->addToMany(QStringLiteral("pets"), make(QStringLiteral("Pet"), QStringLiteral("p")));
    owner->setToOne(QStringLiteral("profile"), make(QStringLiteral("Profile"), QStringLiteral("pr")));
    auto *lock = ctx->insert(QStringLiteral("Lock"));
    owner->addToMany(QStringLiteral("locks"), lock);
    ASSERT_FALSE(ctx->save());
    reopen();
    owner = all(QStringLiteral("Owner")).first();

    auto denied = ctx->deleteObject(owner);
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->code, ErrorCode::DeleteDenied);
    EXPECT_FALSE(owner->isDeleted());

    ASSERT_FALSE(ctx->deleteObject(owner->toMany(QStringLiteral("locks")).first()));
    ASSERT_FALSE(ctx->deleteObject(owner));
    ASSERT_FALSE(ctx->save());
    reopen();
    EXPECT_TRUE(all(QStringLiteral("Owner")).isEmpty());
    EXPECT_TRUE(all(QStringLiteral("Item")).isEmpty()) << "cascade";
    EXPECT_TRUE(all(QStringLiteral("Profile")).isEmpty()) << "cascade to-one";
    ASSERT_EQ(all(QStringLiteral("Pet")).size(), 1) << "nullify keeps the pet";
    EXPECT_EQ(all(QStringLiteral("Pet")).first()->toOne(QStringLiteral("owner")), nullptr);
}

TEST_F(StoreTest, WalFilesLieBesideTheStore)
{
    make(QStringLiteral("Item"), QStringLiteral("x"));
    ASSERT_FALSE(ctx->save());
    EXPECT_TRUE(QFile::exists(path + QStringLiteral("-wal")));
    EXPECT_TRUE(QFile::exists(path + QStringLiteral("-shm")));
}

TEST_F(StoreTest, ModelWithAddedAttributeOpensOlderFile)
{
    make(QStringLiteral("Owner"), QStringLiteral("old"));
    ASSERT_FALSE(ctx->save());
    bool stepRan = false;
    auto model = testModel(2, true);
    const_cast<Model &>(*model).addMigrationStep({2, [&](sqlite3 *, QString *) { return stepRan = true; }});
    reopen(model);
    auto *o = all(QStringLiteral("Owner")).first();
    EXPECT_EQ(o->stringValue(QStringLiteral("name")), QStringLiteral("old"));
    EXPECT_EQ(o->stringValue(QStringLiteral("extra")), QStringLiteral("default"));
    EXPECT_TRUE(stepRan);
    o->setValue(QStringLiteral("extra"), QStringLiteral("set"));
    ASSERT_FALSE(ctx->save());
    reopen(testModel(2, true));
    EXPECT_EQ(all(QStringLiteral("Owner")).first()->stringValue(QStringLiteral("extra")), QStringLiteral("set"));

    ctx.reset();
    auto refused = Context::open(testModel(1), path);
    EXPECT_FALSE(refused.ok()) << "a newer store is not opened by an older model";
}

TEST_F(StoreTest, FailedEncodeFailsTheWholeSaveAndKeepsChanges)
{
    auto *item = make(QStringLiteral("Item"), QStringLiteral("kept"));
    auto *owner = make(QStringLiteral("Owner"), QStringLiteral("A"));
    owner->setValue(QStringLiteral("note"), QStringLiteral("n"));
    transformer->failEncode = true;
    auto err = ctx->save();
    ASSERT_TRUE(err);
    EXPECT_EQ(err->code, ErrorCode::TransformFailed);
    EXPECT_TRUE(ctx->hasChanges());
    EXPECT_TRUE(rawColumn(QStringLiteral("SELECT text FROM Item")).isEmpty()) << "nothing half-written";

    transformer->failEncode = false;
    ASSERT_FALSE(ctx->save());
    reopen();
    EXPECT_EQ(all(QStringLiteral("Item")).size(), 1);
    Q_UNUSED(item);

    ValueTransformerRegistry::setValueTransformer(QStringLiteral("Reverse"), nullptr);
    all(QStringLiteral("Owner")).first()->setValue(QStringLiteral("note"), QStringLiteral("m"));
    err = ctx->save();
    ASSERT_TRUE(err);
    EXPECT_EQ(err->code, ErrorCode::TransformerMissing);
}

TEST_F(StoreTest, UndecodableValueIsNeverWrittenBack)
{
    auto *owner = make(QStringLiteral("Owner"), QStringLiteral("A"));
    owner->setValue(QStringLiteral("note"), QStringLiteral("secret"));
    ASSERT_FALSE(ctx->save());
    reopen();
    transformer->failDecode = true;
    owner = all(QStringLiteral("Owner")).first();
    EXPECT_TRUE(owner->value(QStringLiteral("note")).isNull());
    EXPECT_TRUE(owner->hasUndecodableValue(QStringLiteral("note")));
    owner->setValue(QStringLiteral("name"), QStringLiteral("B"));
    ctx->touchValue(owner, QStringLiteral("note"));
    ASSERT_FALSE(ctx->save());
    EXPECT_EQ(rawColumn(QStringLiteral("SELECT note FROM Owner")), QByteArray("terces"));
    transformer->failDecode = false;
    EXPECT_EQ(owner->stringValue(QStringLiteral("note")), QStringLiteral("secret"));
}

TEST_F(StoreTest, ChangeSignalsFollowTheDependencyTable)
{
    auto *owner = make(QStringLiteral("Owner"), QStringLiteral("A"));
    QSignalSpy spy(owner->notifier(), &ObjectNotifier::changed);
    owner->setValue(QStringLiteral("name"), QStringLiteral("B"));
    owner->setValue(QStringLiteral("name"), QStringLiteral("B")); // unchanged: silent
    owner->addToMany(QStringLiteral("items"), make(QStringLiteral("Item"), QStringLiteral("x")));
    QStringList keys;
    for (const auto &args : spy)
        keys << args.at(0).toString();
    EXPECT_EQ(keys, (QStringList{"name", "prop_title", "items", "prop_title"}));
}

TEST_F(StoreTest, UnchangedStoreSavesNothingAndInjectedFailuresReport)
{
    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_FALSE(ctx->save());
    ctx->injectFetchFailures(1);
    EXPECT_FALSE(ctx->fetch(QStringLiteral("Item")).ok());
    EXPECT_TRUE(ctx->fetch(QStringLiteral("Item")).ok());
    make(QStringLiteral("Item"), QStringLiteral("x"));
    ctx->injectSaveFailures(1);
    EXPECT_TRUE(ctx->save());
    EXPECT_FALSE(ctx->save());
    EXPECT_FALSE(ctx->hasChanges());
}

// A page of one table is damaged after the store was closed. Every way of
// reading that table fails on it: a fetch, a look-up and a relation read
// through an index report the damage (never the rows read before it as all
// there are), the context keeps it, says it once, and from then on no save
// writes anything; the other tables still read whole.
TEST_F(StoreTest, ADamagedTablePageIsReportedAndNothingMoreIsWritten)
{
    for (int i = 0; i < 3; ++i) {
        ManagedObject *owner = make(QStringLiteral("Owner"), QStringLiteral("Owner %1").arg(i));
        owner->addToMany(QStringLiteral("items"), make(QStringLiteral("Item"), QStringLiteral("a%1").arg(i)));
    }
    ASSERT_FALSE(ctx->save());
    ctx.reset();
    ASSERT_TRUE(damageATablePage(path, QStringLiteral("Item")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray damaged = file.readAll();
    file.close();

    reopen();
    QSignalSpy found(ctx.get(), &Context::damageFound);
    const QList<ManagedObject *> owners = all(QStringLiteral("Owner"));
    ASSERT_EQ(owners.size(), 3) << "what is whole reads";
    EXPECT_FALSE(ctx->damage());
    const std::pair<const char *, std::function<std::optional<StoreError>()>> reads[] = {
        {"relation", [&]() -> std::optional<StoreError> {
             owners[1]->toMany(QStringLiteral("items"));
             return ctx->damage();
         }},
        {"fetch", [&]() -> std::optional<StoreError> {
             auto r = ctx->fetch(QStringLiteral("Item"));
             return r ? std::nullopt : std::optional(r.error());
         }},
        {"fetchEqual", [&]() -> std::optional<StoreError> {
             auto r = ctx->fetchEqual(QStringLiteral("Item"), QStringLiteral("text"), QStringLiteral("a1"));
             return r ? std::nullopt : std::optional(r.error());
         }},
    };
    for (const auto &[name, read] : reads) {
        SCOPED_TRACE(name);
        const std::optional<StoreError> failed = read();
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->code, ErrorCode::Damaged) << failed->description.toStdString();
    }
    ASSERT_TRUE(ctx->damage());
    EXPECT_EQ(ctx->damage()->code, ErrorCode::Damaged);
    EXPECT_EQ(all(QStringLiteral("Owner")).size(), 3) << "reads go on";

    owners[0]->setValue(QStringLiteral("name"), QStringLiteral("geändert"));
    make(QStringLiteral("Pet"), QStringLiteral("neu"));
    const auto refused = ctx->save();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, ErrorCode::Damaged);
    EXPECT_TRUE(ctx->hasChanges()) << "kept, as after any failed save";
    EXPECT_EQ(found.size(), 1);
    ctx.reset();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), damaged) << "the file is as the damage left it";
}

// A young practice's table fits one page, and two of its cell pointers go
// wrong while the store is open: SQLite finds no row behind them and an
// update or delete by key changes nothing, without an error. That is
// damage, told at once; the save writes nothing and never reports done.
TEST_F(StoreTest, AnUpdateOrDeleteThatFindsNoRowOfARecordIsDamage)
{
    const std::pair<const char *, std::function<void(const QList<ManagedObject *> &)>> changes[] = {
        {"update", [](const QList<ManagedObject *> &items) {
             for (ManagedObject *item : items)
                 item->setValue(QStringLiteral("text"), item->stringValue(QStringLiteral("text")) + QStringLiteral(" neu"));
         }},
        {"delete", [this](const QList<ManagedObject *> &items) { ASSERT_FALSE(ctx->deleteObject(items.first())); }},
    };
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        ctx.reset();
        QFile::remove(path);
        reopen();
        for (const char *text : {"eins", "zwei", "drei", "vier"})
            make(QStringLiteral("Item"), QString::fromLatin1(text));
        ASSERT_FALSE(ctx->save());
        reopen();
        const QList<ManagedObject *> items = all(QStringLiteral("Item"));
        ASSERT_EQ(texts(items), (QStringList{QStringLiteral("eins"), QStringLiteral("zwei"), QStringLiteral("drei"),
                                             QStringLiteral("vier")}));
        ASSERT_TRUE(loseRowsOfATablePage(path, QStringLiteral("Item"), 2));
        sqlite3_db_release_memory(ctx->database()); // the page is read again

        QSignalSpy found(ctx.get(), &Context::damageFound);
        change(items);
        const auto refused = ctx->save();
        ASSERT_TRUE(refused) << "no save reported done";
        EXPECT_EQ(refused->code, ErrorCode::Damaged) << refused->description.toStdString();
        ASSERT_TRUE(ctx->damage());
        EXPECT_EQ(found.size(), 1);
        EXPECT_TRUE(ctx->hasChanges()) << "kept, as after any failed save";
        EXPECT_EQ(storeDamage::texts(path, "SELECT text FROM Item WHERE z_pk = 4"), QStringList(QStringLiteral("vier")))
            << "nothing of the save was written";
    }
}

// An entry of the index of the owners' item lists names a row that is not
// there, and reading an owner's items through it fails as damage does. The
// tables hold everything: the read has the indexes rebuilt and runs again,
// giving the whole list, and the store goes on taking saves.
TEST_F(StoreTest, AnIndexThatDisagreesWithItsTableIsRebuiltWhereAReadMeetsIt)
{
    ASSERT_NO_FATAL_FAILURE(reopenWithAnItemIndexEntryNamingNoRow());
    QSignalSpy found(ctx.get(), &Context::damageFound);
    QSignalSpy deferred(ctx.get(), &Context::indexRebuildDeferred);
    EXPECT_EQ(texts(all(QStringLiteral("Owner")).first()->toMany(QStringLiteral("items"))),
              (QStringList{"a0", "a1", "a2"}));
    EXPECT_FALSE(ctx->damage());
    EXPECT_EQ(all(QStringLiteral("Item")).size(), 3);
    make(QStringLiteral("Pet"), QStringLiteral("neu"));
    EXPECT_FALSE(ctx->save());
    EXPECT_EQ(found.size(), 0);
    EXPECT_EQ(deferred.size(), 0);
    ctx.reset();
    EXPECT_EQ(storeDamage::texts(path, "PRAGMA integrity_check"), QStringList{QStringLiteral("ok")});
}

// The check and the rebuild take seconds on a large practice: they show
// themselves through the display the interface installs, called on the
// interface thread only, with how far they are, until the display goes at
// the end. The read gives the whole list, as without a display.
TEST_F(StoreTest, TheRebuildOfAnIndexShowsHowFarItIsUntilItEnds)
{
    ASSERT_NO_FATAL_FAILURE(reopenWithAnItemIndexEntryNamingNoRow());
    struct Shown
    {
        QString text;
        int percent;
        bool onThisThread;
    };
    QList<Shown> shown;
    const std::thread::id here = std::this_thread::get_id();
    LongWork::setDisplay([&](const QString &text, int percent) {
        shown.append({text, percent, std::this_thread::get_id() == here});
    }, std::chrono::milliseconds(0));
    struct Uninstall
    {
        ~Uninstall() { LongWork::setDisplay({}); }
    } uninstall;

    EXPECT_EQ(texts(all(QStringLiteral("Owner")).first()->toMany(QStringLiteral("items"))),
              (QStringList{"a0", "a1", "a2"}));
    EXPECT_FALSE(ctx->damage());
    ASSERT_GE(shown.size(), 2);
    int before = 0;
    for (qsizetype i = 0; i + 1 < shown.size(); ++i) {
        EXPECT_EQ(shown[i].text, IndexMend::progressText());
        EXPECT_GE(shown[i].percent, before);
        EXPECT_LE(shown[i].percent, 99);
        before = shown[i].percent;
    }
    EXPECT_EQ(shown.last().percent, -1) << "the display goes";
    for (const Shown &s : std::as_const(shown))
        EXPECT_TRUE(s.onThisThread);
    ctx.reset();
    EXPECT_EQ(storeDamage::texts(path, "PRAGMA integrity_check"), QStringList{QStringLiteral("ok")});
}

// The same damage met first by a save: an update that moves the record
// behind the entry to another owner, or its delete, does not find the entry
// of its row. The save's transaction is rolled back whole (the statement had
// done part of its work), the indexes rebuilt, and the save run again.
TEST_F(StoreTest, ASaveThatMeetsADisagreeingIndexHasItRebuiltAndGoesThrough)
{
    const std::pair<const char *, std::function<void(ManagedObject *entry, ManagedObject *other)>> changes[] = {
        {"moved", [](ManagedObject *entry, ManagedObject *other) { entry->setToOne(QStringLiteral("owner"), other); }},
        {"deleted", [this](ManagedObject *entry, ManagedObject *) { ASSERT_FALSE(ctx->deleteObject(entry)); }},
    };
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        for (const QString &f : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")})
            QFile::remove(f);
        reopen();
        // Entries are a long list: changes to it do not read it.
        ManagedObject *owner = make(QStringLiteral("Owner"), QStringLiteral("Owner"));
        make(QStringLiteral("Owner"), QStringLiteral("Other"));
        for (int i = 0; i < 3; ++i)
            owner->addToMany(QStringLiteral("entries"), make(QStringLiteral("Entry"), QStringLiteral("e%1").arg(i)));
        ASSERT_FALSE(ctx->save());
        ctx.reset();
        ASSERT_TRUE(damageAnIndexEntryOf(path, QStringLiteral("Entry"), QStringLiteral("ix_Entry_owner")));

        reopen();
        const QList<ManagedObject *> owners = all(QStringLiteral("Owner"));
        change(all(QStringLiteral("Entry")).last(), owners.last());
        make(QStringLiteral("Pet"), QStringLiteral("neu"));
        const auto failed = ctx->save();
        EXPECT_FALSE(failed) << failed->description.toStdString();
        EXPECT_FALSE(ctx->damage());
        EXPECT_EQ(all(QStringLiteral("Pet")).size(), 1);

        reopen();
        const QList<ManagedObject *> now = all(QStringLiteral("Owner"));
        EXPECT_EQ(texts(now.first()->toMany(QStringLiteral("entries"))), (QStringList{"e0", "e1"}));
        EXPECT_EQ(texts(now.last()->toMany(QStringLiteral("entries"))),
                  name == std::string("moved") ? QStringList{"e2"} : QStringList{});
        EXPECT_EQ(all(QStringLiteral("Pet")).size(), 1) << "the rest of the save, once";
        ctx.reset();
        EXPECT_EQ(storeDamage::texts(path, "PRAGMA integrity_check"), QStringList{QStringLiteral("ok")});
    }
}

// Another program holds the store, so the indexes cannot be rebuilt when a
// read meets the disagreeing one: the table is found whole once, the read
// goes past its indexes and gives the whole list, and the rebuild is left to
// the next start (said once). Once the store is free again, a save that
// meets the entry has them rebuilt.
TEST_F(StoreTest, AnIndexThatCannotBeRebuiltNowIsReadPastAndLeftForTheNextStart)
{
    ASSERT_NO_FATAL_FAILURE(reopenWithAnItemIndexEntryNamingNoRow());
    sqlite3_busy_timeout(ctx->database(), 10);
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    QSignalSpy found(ctx.get(), &Context::damageFound);
    QSignalSpy deferred(ctx.get(), &Context::indexRebuildDeferred);
    EXPECT_EQ(texts(all(QStringLiteral("Owner")).first()->toMany(QStringLiteral("items"))),
              (QStringList{"a0", "a1", "a2"}));
    ASSERT_EQ(deferred.size(), 1);
    EXPECT_EQ(deferred.at(0).at(0).toInt() & 0xff, SQLITE_BUSY);
    EXPECT_FALSE(ctx->damage());
    EXPECT_EQ(found.size(), 0);

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    all(QStringLiteral("Item")).last()->setToOne(QStringLiteral("owner"), nullptr);
    const auto failed = ctx->save();
    EXPECT_FALSE(failed) << failed->description.toStdString();
    EXPECT_EQ(deferred.size(), 1);
    ctx.reset();
    EXPECT_EQ(storeDamage::texts(path, "PRAGMA integrity_check"), QStringList{QStringLiteral("ok")});
}

// A delete that finds the page of an index damaged, not one entry of it: the
// save fails with SQLite's own words for the failed statement (the check of
// the table that tells damage from a disagreeing index runs after it), and
// the store keeps the damage.
TEST_F(StoreTest, ASaveThatFindsDamageFailsWithTheFailedStatementsText)
{
    for (int i = 0; i < 3; ++i)
        make(QStringLiteral("Item"), QStringLiteral("a%1").arg(i));
    ASSERT_FALSE(ctx->save());
    ctx.reset();
    ASSERT_TRUE(damageATablePage(path, QStringLiteral("ix_Item_owner")));

    reopen();
    ASSERT_FALSE(ctx->deleteObject(all(QStringLiteral("Item")).first()));
    const auto failed = ctx->save();
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->description.startsWith(QStringLiteral("database disk image is malformed")))
        << failed->description.toStdString();
    ASSERT_TRUE(ctx->damage());
    EXPECT_EQ(ctx->damage()->code, ErrorCode::Damaged);
}

TEST(StoreOpen, DamagedFileIsRefusedAndLeftAlone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Broken.sqlite"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray junk(4096, 'x');
    f.write(junk);
    f.close();
    auto r = Context::open(testModel(), path);
    EXPECT_FALSE(r.ok());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), junk);
}

// A store that cannot be written would take every change typed into it and
// lose it at the next save: it does not open, says why, and stays as it was.
// Finding that out leaves nothing beside it: SQLite would make the -wal and
// -shm of a store it may only read, read-only as the store, and they would
// keep it refused once the store may be written again. A -wal or -shm that an
// earlier run left read-only is taken up where it is the user's, a -shm of
// another user's is removed where no -wal shows a connection, and what cannot
// be dealt with is named.
TEST_F(StoreTest, AStoreThatCannotBeWrittenOrIsHeldDoesNotOpen)
{
    make(QStringLiteral("Owner"), QStringLiteral("Anna"));
    ASSERT_FALSE(ctx->save());
    ctx.reset();
    ASSERT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    file.close();
    const QString wal = path + QStringLiteral("-wal");
    const QString shm = path + QStringLiteral("-shm");

    // A file left read-only, as the user's or as another user's (when the
    // tests may give it away).
    const auto readOnly = [](const QString &name, bool anotherUsers = false) -> std::shared_ptr<void> {
        QFile made(name);
        EXPECT_TRUE(made.open(QIODevice::Append));
        made.close();
        ::chmod(QFile::encodeName(name).constData(), 0444);
        if (anotherUsers && ::chown(QFile::encodeName(name).constData(), 65534, 65534) != 0)
            return nullptr;
        return std::shared_ptr<void>(new WithoutPermissionOverride, [name](void *user) {
            delete static_cast<WithoutPermissionOverride *>(user);
            ::chmod(QFile::encodeName(name).constData(), 0600);
        });
    };
    const struct
    {
        const char *name;
        std::function<std::shared_ptr<void>()> condition;
        std::optional<ErrorCode> code; // none: it opens
        QStringList leftBeside;        // what lies beside the store after a refusal
    } cases[] = {
        {"the store file read-only", [&] { return readOnly(path); }, ErrorCode::NotWritable, {}},
        {"its -wal read-only, the user's", [&] { return readOnly(wal); }, std::nullopt, {}},
        {"its -shm read-only, the user's", [&] { return readOnly(shm); }, std::nullopt, {}},
        {"its -wal read-only, another user's", [&] { return readOnly(wal, true); }, ErrorCode::NotWritable, {wal}},
        {"its -shm read-only, another user's, no -wal", [&] { return readOnly(shm, true); }, std::nullopt, {}},
        {"its folder read-only, where the -wal is made", [&] {
             const QByteArray folder = QFile::encodeName(dir.path());
             ::chmod(folder.constData(), 0555);
             return std::shared_ptr<void>(new WithoutPermissionOverride, [folder](void *user) {
                 delete static_cast<WithoutPermissionOverride *>(user);
                 ::chmod(folder.constData(), 0700);
             });
         },
         ErrorCode::NotWritable, {}},
        {"its write lock held by another program", [&] {
             sqlite3 *db = nullptr;
             sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
             EXPECT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
             return std::shared_ptr<void>(db, [](void *held) { sqlite3_close_v2(static_cast<sqlite3 *>(held)); });
         },
         ErrorCode::Busy, {wal, shm}},
    };
    const auto beside = [&] {
        QStringList found;
        for (const QString &companion : {wal, shm})
            if (QFileInfo::exists(companion))
                found << companion;
        return found;
    };
    const auto clear = [&] {
        QFile::remove(wal);
        QFile::remove(shm);
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The check may take up what it meets: the open meets it afresh.
        if (const auto held = c.condition()) {
            const auto checked = Context::checkWritable(path);
            ASSERT_EQ(bool(checked), bool(c.code)) << (checked ? checked->description.toStdString() : "");
            if (checked) {
                EXPECT_EQ(int(checked->code), int(*c.code)) << checked->description.toStdString();
                EXPECT_EQ(beside(), c.leftBeside) << "the check leaves nothing behind";
            }
        } else {
            std::printf("[ SKIPPED  ] the tests may not give a file to another user\n");
            clear();
            continue;
        }
        clear();
        {
            const auto held = c.condition();
            auto opened = Context::open(testModel(), path);
            ASSERT_EQ(opened.ok(), !c.code) << opened.error().description.toStdString();
            if (c.code) {
                EXPECT_EQ(int(opened.error().code), int(*c.code)) << opened.error().description.toStdString();
                EXPECT_EQ(beside(), c.leftBeside) << "the refusal leaves nothing behind";
            } else {
                EXPECT_EQ((*opened)->fetch(QStringLiteral("Owner"))->size(), 1);
            }
        }
        clear();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), stored);
        file.close();
    }
    EXPECT_FALSE(Context::checkWritable(path));
    reopen();
    const auto owners = all(QStringLiteral("Owner"));
    ASSERT_EQ(owners.size(), 1);
    EXPECT_EQ(owners.first()->stringValue(QStringLiteral("name")), QStringLiteral("Anna"));
}

}

namespace {

// Each pet's text and owner's key, as an index beside the records keeps them.
class PetRows : public RowIndex
{
public:
    explicit PetRows(Context *context) : RowIndex(context, QStringLiteral("Pet"), {QStringLiteral("text"), QStringLiteral("owner")}) {}
    QMap<qint64, QString> rows;

protected:
    void take(const Context::RowValues &row) override
    {
        rows[row.key()] = (row.isNull(0) ? QStringLiteral("-") : row.text(0)) + QLatin1Char('@') + QString::number(row.integer(1));
    }
    void drop(qint64 key) override { rows.remove(key); }
    void clear() override { rows.clear(); }
};

// Every pet as the records show it now, for comparing with the index.
QMap<qint64, QString> petsNow(Context &ctx)
{
    QMap<qint64, QString> out;
    for (ManagedObject *p : ctx.fetch(QStringLiteral("Pet")).value()) {
        const QString text = p->stringValue(QStringLiteral("text"));
        const ManagedObject *owner = p->toOne(QStringLiteral("owner"));
        out[p->primaryKey()] = (text.isNull() ? QStringLiteral("-") : text) + QLatin1Char('@')
            + QString::number(owner ? owner->primaryKey() : 0);
    }
    return out;
}

}

// Pages open from what is kept beside the records: every row as it is now,
// read from the store a query at a time without making records (unsaved
// changes from memory), kept up to date by the change notices, also those
// that come while it is read, and read again after a rollback.
TEST_F(StoreTest, RowIndexKeepsEveryRowAsItIsNow)
{
    ManagedObject *first = make(QStringLiteral("Owner"), QStringLiteral("A"));
    ManagedObject *second = make(QStringLiteral("Owner"), QStringLiteral("B"));
    for (int i = 0; i < 6; ++i)
        make(QStringLiteral("Pet"), QString::number(i))->setToOne(QStringLiteral("owner"), i % 2 ? second : first);
    make(QStringLiteral("Pet"), QString()); // no text, no owner
    ASSERT_FALSE(ctx->save());
    reopen();

    // Unsaved before the first read: one renamed, one moved, one gone, one new.
    QList<ManagedObject *> pets = all(QStringLiteral("Pet"));
    ManagedObject *a = all(QStringLiteral("Owner")).value(0);
    ManagedObject *b = all(QStringLiteral("Owner")).value(1);
    pets[0]->setValue(QStringLiteral("text"), QStringLiteral("umbenannt"));
    pets[1]->setToOne(QStringLiteral("owner"), a);
    ASSERT_FALSE(ctx->deleteObject(pets[2]));
    make(QStringLiteral("Pet"), QStringLiteral("neu"))->setToOne(QStringLiteral("owner"), b);

    const int rowsBefore = RowIndex::rowsPerRead;
    RowIndex::rowsPerRead = 2;
    PetRows index(ctx.get());
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(index.readFor(timer, 0));
    EXPECT_FALSE(index.isReady());
    // Meanwhile: a row read already and one not read yet change, one read goes.
    pets[4]->setValue(QStringLiteral("text"), QStringLiteral("später"));
    pets[1]->setValue(QStringLiteral("text"), QStringLiteral("früh"));
    ASSERT_FALSE(ctx->deleteObject(pets[0]));
    while (!index.readFor(timer, 0)) {
    }
    RowIndex::rowsPerRead = rowsBefore;
    EXPECT_EQ(index.rows, petsNow(*ctx));

    // Ready, it follows every change; a save changes nothing it keeps.
    QSignalSpy changed(&index, &RowIndex::changed);
    pets[5]->setToOne(QStringLiteral("owner"), nullptr);
    make(QStringLiteral("Pet"), QStringLiteral("noch eins"))->setToOne(QStringLiteral("owner"), a);
    EXPECT_EQ(index.rows, petsNow(*ctx));
    ASSERT_FALSE(ctx->save());
    EXPECT_EQ(index.rows, petsNow(*ctx));
    EXPECT_TRUE(changed.wait(kGenerousWaitMs)) << "changes are announced once the event loop turns";
    EXPECT_EQ(changed.size(), 1);

    // Read from the store alone, the rows are the same.
    const QMap<qint64, QString> saved = index.rows;
    reopen();
    PetRows fresh(ctx.get());
    fresh.fillNow();
    EXPECT_EQ(fresh.rows, saved);

    // A rollback drops what the index took: it reads everything again.
    QSignalSpy restarted(&fresh, &RowIndex::restarted);
    ManagedObject *dropped = all(QStringLiteral("Pet")).value(1);
    dropped->setValue(QStringLiteral("text"), QStringLiteral("verworfen"));
    EXPECT_TRUE(fresh.rows.value(dropped->primaryKey()).startsWith(QStringLiteral("verworfen")));
    ctx->rollback();
    EXPECT_EQ(restarted.size(), 1);
    EXPECT_FALSE(fresh.isReady());
    fresh.fillNow();
    EXPECT_EQ(fresh.rows, saved);
}

namespace {

TEST_F(StoreTest, RollbackDropsEveryUnsavedChangeAndReadsTheStoredState)
{
    auto *owner = make(QStringLiteral("Owner"), QStringLiteral("A"));
    owner->setValue(QStringLiteral("note"), QStringLiteral("geheim"));
    auto *kept = make(QStringLiteral("Item"), QStringLiteral("kept"));
    owner->addToMany(QStringLiteral("items"), kept);
    auto *pet = make(QStringLiteral("Pet"), QStringLiteral("p"));
    owner->addToMany(QStringLiteral("pets"), pet);
    auto *label = make(QStringLiteral("Label"), QStringLiteral("l"));
    owner->addToMany(QStringLiteral("labels"), label);
    ASSERT_FALSE(ctx->save());

    // Changes of every kind: values, an insert into an ordered list, a
    // cascade delete, a nullified link, a join-table link.
    owner->setValue(QStringLiteral("name"), QStringLiteral("B"));
    owner->setValue(QStringLiteral("note"), QStringLiteral("anders"));
    auto *added = make(QStringLiteral("Item"), QStringLiteral("added"));
    owner->insertIntoMany(QStringLiteral("items"), added, 0);
    owner->removeFromMany(QStringLiteral("pets"), pet);
    owner->removeFromMany(QStringLiteral("labels"), label);
    ASSERT_FALSE(ctx->deleteObject(kept));
    ASSERT_TRUE(ctx->hasChanges());

    ctx->rollback();

    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_EQ(owner->stringValue(QStringLiteral("name")), QStringLiteral("A"));
    EXPECT_EQ(owner->stringValue(QStringLiteral("note")), QStringLiteral("geheim"));
    EXPECT_EQ(texts(owner->toMany(QStringLiteral("items"))), QStringList{QStringLiteral("kept")});
    EXPECT_FALSE(kept->isDeleted());
    EXPECT_EQ(kept->toOne(QStringLiteral("owner")), owner);
    EXPECT_TRUE(added->isDeleted());
    EXPECT_EQ(texts(all(QStringLiteral("Item"))), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(pet->toOne(QStringLiteral("owner")), owner);
    EXPECT_EQ(owner->toMany(QStringLiteral("pets")).size(), 1);
    EXPECT_EQ(texts(owner->toMany(QStringLiteral("labels"))), QStringList{QStringLiteral("l")});

    // Nothing of the dropped changes reaches the next save.
    owner->setValue(QStringLiteral("count"), 9);
    ASSERT_FALSE(ctx->save());
    reopen();
    owner = all(QStringLiteral("Owner")).first();
    EXPECT_EQ(owner->stringValue(QStringLiteral("name")), QStringLiteral("A"));
    EXPECT_EQ(owner->integerValue(QStringLiteral("count")), 9);
    EXPECT_EQ(texts(owner->toMany(QStringLiteral("items"))), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(all(QStringLiteral("Pet")).first()->toOne(QStringLiteral("owner")), owner);
}

// Two stores with equal sorted dumps hold the same records and links.
QStringList sortedDump(sqlite3 *db)
{
    QStringList rows = dumpStoreTables(db);
    rows.sort();
    return rows;
}

TEST_F(StoreTest, DeletingManyAfterReadingTheirLinksInBulkEqualsDeletingOneByOne)
{
    // More owners than one batch of keys holds, with every kind of link.
    constexpr int owners = 450;
    QList<ManagedObject *> labels;
    for (int l = 0; l < 5; ++l)
        labels << make(QStringLiteral("Label"), QStringLiteral("l%1").arg(l));
    for (int i = 0; i < owners; ++i) {
        auto *owner = make(QStringLiteral("Owner"), QStringLiteral("o%1").arg(i));
        for (int k = 0; k < 3; ++k)
            owner->addToMany(QStringLiteral("items"), make(QStringLiteral("Item"), QStringLiteral("i%1-%2").arg(i).arg(k)));
        owner->addToMany(QStringLiteral("pets"), make(QStringLiteral("Pet"), QStringLiteral("p%1").arg(i)));
        owner->addToMany(QStringLiteral("notes"), make(QStringLiteral("Pet"), QStringLiteral("n%1").arg(i)));
        if (i % 3 == 0)
            owner->setToOne(QStringLiteral("profile"), make(QStringLiteral("Profile"), QStringLiteral("pr%1").arg(i)));
        owner->addToMany(QStringLiteral("labels"), labels[i % 5]);
        owner->addToMany(QStringLiteral("labels"), labels[(i + 2) % 5]);
        if (i == 7)
            owner->addToMany(QStringLiteral("locks"), ctx->insert(QStringLiteral("Lock")));
    }
    ASSERT_FALSE(ctx->save());
    ctx.reset();
    const QString copy = dir.filePath(QStringLiteral("Copy.sqlite"));
    ASSERT_TRUE(QFile::copy(path, copy));
    reopen();

    // The same unsaved changes in both stores: an item moved to another
    // owner, a new item, then every even owner deleted (number 7 is denied).
    auto linksOf = [](ManagedObject *o) {
        QStringList out{texts(o->toMany(QStringLiteral("items"))).join(QLatin1Char(',')),
                        texts(o->toMany(QStringLiteral("pets"))).join(QLatin1Char(',')),
                        texts(o->toMany(QStringLiteral("notes"))).join(QLatin1Char(',')),
                        texts(o->toMany(QStringLiteral("labels"))).join(QLatin1Char(','))};
        if (auto *profile = o->toOne(QStringLiteral("profile")))
            out << profile->stringValue(QStringLiteral("text"));
        return out;
    };
    auto run = [&](bool bulk, QStringList &links) {
        QList<ManagedObject *> all = ctx->fetch(QStringLiteral("Owner"), {}, [](const ManagedObject *a, const ManagedObject *b) {
            return a->stringValue(QStringLiteral("name")).mid(1).toInt() < b->stringValue(QStringLiteral("name")).mid(1).toInt();
        }).value();
        ManagedObject *moved = all[2]->toMany(QStringLiteral("items")).first();
        all[3]->addToMany(QStringLiteral("items"), moved);
        all[4]->addToMany(QStringLiteral("items"), make(QStringLiteral("Item"), QStringLiteral("new")));
        QList<ManagedObject *> going;
        for (int i = 0; i < all.size(); i += 2)
            going << all[i];
        if (bulk)
            ctx->prefetchForDelete(going);
        for (ManagedObject *o : all)
            links << linksOf(o);
        for (ManagedObject *o : going) {
            const auto denied = ctx->deleteObject(o);
            EXPECT_EQ(bool(denied), o == all[7]);
        }
        ASSERT_FALSE(ctx->save());
    };
    QStringList oneByOne, bulk;
    run(false, oneByOne);
    const QStringList expected = sortedDump(ctx->database());
    path = copy;
    reopen();
    run(true, bulk);
    EXPECT_EQ(bulk, oneByOne) << "the links read in bulk are the ones read one by one";
    EXPECT_EQ(sortedDump(ctx->database()), expected);
    reopen();
    EXPECT_EQ(sortedDump(ctx->database()), expected);
    EXPECT_EQ(all(QStringLiteral("Owner")).size(), owners / 2);
    EXPECT_EQ(all(QStringLiteral("Pet")).size(), 2 * owners) << "pets and notes are nullified, not deleted";
}

}

TEST_F(StoreTest, ValuesAreReadWhenFirstUsedAndStayReadableOnceDeleted)
{
    for (int i = 0; i < 150; ++i) {
        auto *owner = make(QStringLiteral("Owner"), QStringLiteral("o%1").arg(i));
        owner->setValue(QStringLiteral("note"), QStringLiteral("n%1").arg(i));
        owner->addToMany(QStringLiteral("items"), make(QStringLiteral("Item"), QStringLiteral("i%1").arg(i)));
    }
    ASSERT_FALSE(ctx->save());
    reopen();

    // Records reached through links and lists, their values used later and
    // out of order, after other records next to them were changed and saved.
    QList<ManagedObject *> owners = all(QStringLiteral("Owner"));
    ASSERT_EQ(owners.size(), 150);
    owners[70]->setValue(QStringLiteral("name"), QStringLiteral("changed"));
    ASSERT_FALSE(ctx->save());
    ManagedObject *item = owners[71]->toMany(QStringLiteral("items")).first();
    EXPECT_EQ(item->stringValue(QStringLiteral("text")), QStringLiteral("i71"));
    for (int i : {149, 0, 71, 70, 64, 63})
        EXPECT_EQ(owners[i]->stringValue(QStringLiteral("name")), i == 70 ? QStringLiteral("changed") : QStringLiteral("o%1").arg(i));
    EXPECT_EQ(owners[72]->stringValue(QStringLiteral("note")), QStringLiteral("n72"));

    // Deleted and saved: the rows are gone, the records still tell what they held.
    ManagedObject *going = owners[100];
    ManagedObject *itsItem = going->toMany(QStringLiteral("items")).first();
    ASSERT_FALSE(ctx->deleteObject(going));
    ASSERT_FALSE(ctx->save());
    EXPECT_EQ(going->stringValue(QStringLiteral("name")), QStringLiteral("o100"));
    EXPECT_EQ(going->stringValue(QStringLiteral("note")), QStringLiteral("n100"));
    EXPECT_EQ(itsItem->stringValue(QStringLiteral("text")), QStringLiteral("i100"));
    EXPECT_EQ(all(QStringLiteral("Owner")).size(), 149);

    // A rollback lets go of unsaved values; the stored ones are read again.
    owners[5]->setValue(QStringLiteral("note"), QStringLiteral("unsaved"));
    ctx->rollback();
    EXPECT_EQ(owners[5]->stringValue(QStringLiteral("note")), QStringLiteral("n5"));
    EXPECT_EQ(owners[6]->stringValue(QStringLiteral("note")), QStringLiteral("n6"));
}

TEST_F(StoreTest, RecordsWithKeysFarApartAreFoundAndListedInKeyOrder)
{
    // Keys another program or a damaged store may hold: negative, zero and huge.
    for (const qint64 key : {qint64(1) << 40, qint64(-5), qint64(3), qint64(0), (qint64(1) << 27) + 1}) {
        const QString sql = QStringLiteral("INSERT INTO \"Item\" (z_pk, \"text\") VALUES (%1, 't%1')").arg(key);
        ASSERT_EQ(sqlite3_exec(ctx->database(), sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ManagedObject *far = ctx->objectWithID(QStringLiteral("Item"), qint64(1) << 40);
    ASSERT_TRUE(far);
    EXPECT_EQ(far->stringValue(QStringLiteral("text")), QStringLiteral("t1099511627776"));
    EXPECT_EQ(texts(all(QStringLiteral("Item"))),
              (QStringList{QStringLiteral("t-5"), QStringLiteral("t0"), QStringLiteral("t3"), QStringLiteral("t134217729"),
                           QStringLiteral("t1099511627776")}));
    EXPECT_EQ(ctx->objectWithID(QStringLiteral("Item"), 3)->stringValue(QStringLiteral("text")), QStringLiteral("t3"));
    auto *fresh = make(QStringLiteral("Item"), QStringLiteral("new"));
    EXPECT_EQ(fresh->primaryKey(), (qint64(1) << 40) + 1);
    ASSERT_FALSE(ctx->deleteObject(far));
    ASSERT_FALSE(ctx->save());
    EXPECT_EQ(ctx->objectWithID(QStringLiteral("Item"), qint64(1) << 40), nullptr);
    EXPECT_EQ(all(QStringLiteral("Item")).size(), 5);
}

TEST_F(StoreTest, RewrittenStoredBytesReachRecordsWhetherTheirValuesWereReadOrNot)
{
    for (int i = 0; i < 100; ++i)
        make(QStringLiteral("Owner"), QStringLiteral("o%1").arg(i))->setValue(QStringLiteral("note"), QStringLiteral("n%1").arg(i));
    ASSERT_FALSE(ctx->save());
    reopen();
    const QList<ManagedObject *> owners = all(QStringLiteral("Owner"));
    ASSERT_EQ(owners.size(), 100);
    auto note = [&](int i) { return owners[i]->stringValue(QStringLiteral("note")); };
    // Reading one value reads the stored bytes of its neighbours too; those
    // of the last records are not read before the rewrites.
    EXPECT_EQ(note(1), QStringLiteral("n1"));
    const EntityDescription *owner = ctx->model().entity(QStringLiteral("Owner"));
    const QList<int> column{owner->attributeIndex(QStringLiteral("note"))};
    // Stands in for a new key: the same text, other bytes.
    auto rewrite = [&](bool failLast) {
        return ctx->saveRewritingStoredValues({{owner, column}}, 30, [&](Context::StoredValueBatch &batch) -> std::optional<QString> {
            if (failLast && batch.rowsDone == batch.rowsTotal)
                return QStringLiteral("failed");
            for (QByteArray &bytes : batch.values)
                bytes = bytes.toUpper();
            return std::nullopt;
        });
    };
    ASSERT_TRUE(rewrite(true));
    EXPECT_EQ(note(2), QStringLiteral("n2"));
    EXPECT_EQ(note(70), QStringLiteral("n70"));
    ASSERT_FALSE(rewrite(false));
    // Values decoded before keep their text; bytes held undecoded and bytes
    // still in the store are the new ones.
    for (int i : {1, 2, 70})
        EXPECT_EQ(note(i), QStringLiteral("n%1").arg(i)) << i;
    for (int i : {0, 3, 63, 64, 99})
        EXPECT_EQ(note(i), QStringLiteral("N%1").arg(i)) << i;
}

namespace {

// Codes looked up by value; the index came with a later version of the model.
std::shared_ptr<const Model> codeModel(bool indexed, bool folded = false)
{
    Model m(QStringLiteral("Codes"), 1);
    EntityBuilder code(QStringLiteral("Code"));
    code.attribute(QStringLiteral("code"), AttributeType::String);
    if (indexed)
        code.indexed(folded);
    code.attribute(QStringLiteral("born"), AttributeType::Date);
    m.addEntity(code.build());
    EXPECT_EQ(m.finish(), QString());
    return std::make_shared<const Model>(std::move(m));
}

QList<qint64> keysOf(const Result<QList<ManagedObject *>> &found)
{
    QList<qint64> out;
    for (const ManagedObject *o : found.value())
        out.append(o->primaryKey());
    return out;
}

}

TEST_F(StoreTest, LookUpByValueFindsStoredRowsAndSeesUnsavedChanges)
{
    reopen(codeModel(false));
    for (int i = 0; i < 300; ++i)
        ctx->insert(QStringLiteral("Code"))->setValue(QStringLiteral("code"), QStringLiteral("c%1").arg(i % 100));
    ASSERT_FALSE(ctx->save());
    reopen(codeModel(true));
    EXPECT_EQ(rawColumn(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'Code'")),
              QByteArray("ix_Code_code"))
        << "a store made before the index gets it when it opens";

    auto find = [&](const QString &code) { return keysOf(ctx->fetchEqual(QStringLiteral("Code"), QStringLiteral("code"), code)); };
    auto stored = [&](const QString &code) { return ctx->storedKeysEqual(QStringLiteral("Code"), QStringLiteral("code"), code); };
    EXPECT_EQ(find(QStringLiteral("c7")), (QList<qint64>{8, 108, 208}));
    EXPECT_TRUE(find(QStringLiteral("c100")).isEmpty());

    // Unsaved: one added, one renamed, one renamed to the code, one deleted.
    ManagedObject *added = ctx->insert(QStringLiteral("Code"));
    added->setValue(QStringLiteral("code"), QStringLiteral("c7"));
    ctx->objectWithID(QStringLiteral("Code"), 108)->setValue(QStringLiteral("code"), QStringLiteral("x"));
    ctx->objectWithID(QStringLiteral("Code"), 9)->setValue(QStringLiteral("code"), QStringLiteral("c7"));
    ASSERT_FALSE(ctx->deleteObject(ctx->objectWithID(QStringLiteral("Code"), 208)));
    EXPECT_EQ(find(QStringLiteral("c7")), (QList<qint64>{8, 9, added->primaryKey()}));
    EXPECT_EQ(find(QStringLiteral("x")), (QList<qint64>{108}));
    EXPECT_EQ(find(QStringLiteral("c8")), (QList<qint64>{109, 209}));
    EXPECT_EQ(stored(QStringLiteral("c7")), (QList<qint64>{8, 108, 208})) << "the file alone";

    ASSERT_FALSE(ctx->save());
    EXPECT_EQ(stored(QStringLiteral("c7")), (QList<qint64>{8, 9, added->primaryKey()}));
    ctx->objectWithID(QStringLiteral("Code"), 8)->setValue(QStringLiteral("code"), QStringLiteral("y"));
    ctx->rollback();
    EXPECT_EQ(find(QStringLiteral("c7")), (QList<qint64>{8, 9, added->primaryKey()}));
    EXPECT_TRUE(find(QStringLiteral("y")).isEmpty());
    // Once everything is loaded, the same answer.
    ASSERT_EQ(all(QStringLiteral("Code")).size(), 300);
    EXPECT_EQ(find(QStringLiteral("c7")), (QList<qint64>{8, 9, added->primaryKey()}));
}

// The look-up by the beginning of a text answers through the index of the
// column as startsWith() would (case counts, the pattern's wild cards are
// plain characters in a prefix), for stored rows and unsaved changes.
TEST_F(StoreTest, PrefixLookUpAgreesWithStartsWith)
{
    reopen(codeModel(true));
    for (const char *code : {"TutorialElement", "TutorialElement7", "tutorialElement", "Tutorial", "c*7", "cx7", "c[7]",
                             "c?", "ü1", "u1"})
        ctx->insert(QStringLiteral("Code"))->setValue(QStringLiteral("code"), QString::fromUtf8(code));
    ctx->insert(QStringLiteral("Code"));
    ASSERT_FALSE(ctx->save());
    reopen(codeModel(true));
    ctx->objectWithID(QStringLiteral("Code"), 2)->setValue(QStringLiteral("code"), QStringLiteral("cx"));
    ctx->insert(QStringLiteral("Code"))->setValue(QStringLiteral("code"), QStringLiteral("TutorialElement 9"));

    const QStringList prefixes{QStringLiteral("TutorialElement"), QStringLiteral("c*"), QStringLiteral("c["),
                               QStringLiteral("c?"), QStringLiteral("ü"), QStringLiteral("x")};
    QHash<QString, QList<qint64>> found;
    for (const QString &prefix : prefixes)
        found.insert(prefix, keysOf(ctx->fetchPrefix(QStringLiteral("Code"), QStringLiteral("code"), prefix)));
    EXPECT_EQ(found.value(QStringLiteral("TutorialElement")).size(), 2);
    for (const QString &prefix : prefixes) {
        QList<qint64> expected;
        for (ManagedObject *o : all(QStringLiteral("Code")))
            if (const QVariant v = o->value(QStringLiteral("code")); v.isValid() && v.toString().startsWith(prefix))
                expected << o->primaryKey();
        EXPECT_EQ(found.value(prefix), expected) << prefix.toStdString();
    }
}

// The folded look-up (blanks at the ends and case set aside) answers through
// its index exactly as the comparison of the folded texts in memory would,
// for stored rows and for unsaved changes.
TEST_F(StoreTest, FoldedLookUpAgreesWithComparingFoldedTexts)
{
    reopen(codeModel(true, true));
    const QStringList texts{QStringLiteral("E26002"), QStringLiteral(" e26002"), QStringLiteral("e26002  "),
                            QStringLiteral("\tE26002"), QStringLiteral("E26002x"), QStringLiteral("Ä1"),
                            QStringLiteral("ä1"), QStringLiteral(""), QStringLiteral("  ")};
    for (const QString &text : texts)
        ctx->insert(QStringLiteral("Code"))->setValue(QStringLiteral("code"), text);
    ctx->insert(QStringLiteral("Code")); // no code at all
    ASSERT_FALSE(ctx->save());
    reopen(codeModel(true, true));
    ctx->objectWithID(QStringLiteral("Code"), 5)->setValue(QStringLiteral("code"), QStringLiteral("E26002 "));
    ctx->objectWithID(QStringLiteral("Code"), 2)->setValue(QStringLiteral("code"), QStringLiteral("x"));
    ctx->insert(QStringLiteral("Code"))->setValue(QStringLiteral("code"), QStringLiteral("  e26002"));

    const QStringList queries{QStringLiteral(" e26002 "), QStringLiteral("E26002"), QStringLiteral("ä1"),
                              QStringLiteral("\tE26002"), QStringLiteral(""), QStringLiteral("X")};
    auto find = [&](const QString &text) {
        return keysOf(ctx->fetchFolded(QStringLiteral("Code"), QStringLiteral("code"), text));
    };
    QList<QList<qint64>> throughIndex;
    for (const QString &query : queries)
        throughIndex.append(find(query));
    const QList<ManagedObject *> everything = all(QStringLiteral("Code"));
    for (qsizetype i = 0; i < queries.size(); ++i) {
        SCOPED_TRACE(queries[i].toStdString());
        QList<qint64> expected;
        for (const ManagedObject *o : everything) {
            const QVariant code = o->value(QStringLiteral("code"));
            if (!code.isNull() && foldedText(code.toString()) == foldedText(queries[i]))
                expected.append(o->primaryKey());
        }
        EXPECT_EQ(throughIndex[i], expected);
        EXPECT_EQ(find(queries[i]), expected) << "everything in memory";
    }
    EXPECT_EQ(throughIndex[0], (QList<qint64>{1, 3, 5, 11}));

    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(ctx->database(),
                                 "EXPLAIN QUERY PLAN SELECT z_pk FROM \"Code\" WHERE lower(trim(\"code\")) = 'x'", -1,
                                 &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_TRUE(QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, 3))).contains("ix_Code_code_folded"));
    sqlite3_finalize(st);
}

// A sort of many records reads its key with one query: values in the list's
// order, changed ones as they are now; or the stored texts in the column's
// order with the changed ones after them.
TEST_F(StoreTest, ValuesOfManyRecordsAreReadFromTheirColumnAsTheRecordsSeeThem)
{
    const QStringList stored{QStringLiteral("b"), QString(), QStringLiteral("Ä"), QStringLiteral("a"), QStringLiteral(""),
                             QStringLiteral("B"), QStringLiteral("a")};
    for (int i = 0; i < 700; ++i) {
        if (stored.value(i, QStringLiteral("set")).isNull())
            ctx->insert(QStringLiteral("Item")); // no text at all
        else
            make(QStringLiteral("Item"), i < stored.size() ? stored[i] : QStringLiteral("t%1").arg(i, 3, 10, QLatin1Char('0')));
    }
    ASSERT_FALSE(ctx->save());
    reopen();
    QList<ManagedObject *> items = all(QStringLiteral("Item"));
    ASSERT_EQ(items.size(), 700);
    auto textOf = [&](qsizetype i) { return i < stored.size() ? stored[i] : QStringLiteral("t%1").arg(i, 3, 10, QLatin1Char('0')); };

    items[600]->setValue(QStringLiteral("text"), QStringLiteral("changed"));
    ManagedObject *fresh = make(QStringLiteral("Item"), QStringLiteral("0 new"));
    // A few far apart (read by their keys) and many next to each other (read
    // in one pass), each in an order of its own.
    QList<ManagedObject *> few{items[650], fresh, items[3], items[600], items[1]};
    QList<ManagedObject *> many(items.crbegin(), items.crend());
    many.append(fresh);
    const QList<QVariant> fewValues = ctx->valuesOf(few, QStringLiteral("text"));
    EXPECT_EQ(fewValues, (QList<QVariant>{textOf(650), QStringLiteral("0 new"), QStringLiteral("a"), QStringLiteral("changed"), QVariant()}));
    const QList<QVariant> manyValues = ctx->valuesOf(many, QStringLiteral("text"));
    ASSERT_EQ(manyValues.size(), 701);
    for (qsizetype i = 0; i < 700; ++i)
        ASSERT_EQ(manyValues[i].toString(), 699 - i == 600 ? QStringLiteral("changed") : textOf(699 - i)) << i;

    const Context::ColumnOrder order = ctx->textsInColumnOrder(many, QStringLiteral("text"));
    ASSERT_EQ(order.texts.size(), 701u);
    ASSERT_EQ(order.storedCount, 699u);
    QList<QByteArray> sortedStored;
    for (qsizetype i = 0; i < 700; ++i)
        if (i != 600)
            sortedStored.append(textOf(i).isNull() ? QByteArray() : textOf(i).toUtf8());
    std::stable_sort(sortedStored.begin(), sortedStored.end(), [](const QByteArray &a, const QByteArray &b) {
        return a.isNull() != b.isNull() ? a.isNull() : a < b; // UTF-8 bytes, a missing text first
    });
    for (size_t i = 0; i < order.texts.size(); ++i) {
        const auto &t = order.texts[i];
        const QString expected = many[t.place] == fresh ? QStringLiteral("0 new") : many[t.place] == items[600] ? QStringLiteral("changed") : textOf(699 - t.place);
        ASSERT_EQ(QString::fromUtf8(t.utf8), expected) << i;
        ASSERT_EQ(t.utf8.isNull(), many[t.place] == items[1]) << i;
        if (i < order.storedCount)
            ASSERT_EQ(t.utf8, sortedStored[qsizetype(i)]) << i;
    }
    // Equal texts come by key: "a" of item 3 before that of item 6.
    const auto firstA = std::find_if(order.texts.cbegin(), order.texts.cend(), [](const auto &t) { return t.utf8 == "a"; });
    EXPECT_EQ(many[firstA->place], items[3]);
    EXPECT_EQ(many[(firstA + 1)->place], items[6]);
}

// Dates are kept as stored until used: used, they are the local dates they
// were; written again unused, they stay the same instant.
TEST_F(StoreTest, DatesReadBackAsLocalDatesWhetherUsedOrWrittenAgainUnused)
{
    reopen(codeModel(true));
    const QDateTime born(QDate(2024, 6, 1), QTime(10, 11, 12, 345));
    for (int i = 0; i < 3; ++i) {
        ManagedObject *o = ctx->insert(QStringLiteral("Code"));
        o->setValue(QStringLiteral("code"), QStringLiteral("c%1").arg(i));
        o->setValue(QStringLiteral("born"), born.addDays(i));
    }
    ASSERT_FALSE(ctx->save());
    reopen(codeModel(true));
    const QList<ManagedObject *> codes = all(QStringLiteral("Code"));
    // Reading the codes reads the dates of the rows as well, unused.
    EXPECT_EQ(codes[0]->stringValue(QStringLiteral("code")), QStringLiteral("c0"));
    codes[1]->setValue(QStringLiteral("born"), born.addDays(1));
    EXPECT_FALSE(ctx->hasChanges()) << "the same date again is no change";
    ctx->touchValue(codes[2], QStringLiteral("born"));
    ASSERT_FALSE(ctx->save());
    reopen(codeModel(true));
    for (int i = 0; i < 3; ++i) {
        const QDateTime read = all(QStringLiteral("Code"))[i]->dateValue(QStringLiteral("born"));
        EXPECT_EQ(read, born.addDays(i)) << i;
        EXPECT_EQ(read.timeSpec(), Qt::LocalTime) << i;
        EXPECT_EQ(read.time(), born.time()) << i;
    }
}

// A value read through a key constant is the one of the attribute of that
// name: the constants the entity was described with are found by where their
// name is kept, any other constant of the same name by the name, and the
// stored value after a reopen as well as an unsaved one.
TEST(StoreKeyConstants, ReadTheAttributeOfTheirName)
{
    static constexpr Attr<QString> title{u"title"};
    static constexpr Attr<QString> subtitle{u"subtitle"};
    static constexpr Attr<qint64> count{u"count"};
    static constexpr Attr<QString> sameNameAsTitle{u"title"};
    const auto model = [] {
        Model m(QStringLiteral("Keys"), 1);
        m.addEntity(EntityBuilder(QStringLiteral("Book")).add(subtitle).add(title).add(count).build());
        EXPECT_EQ(m.finish(), QString());
        return std::make_shared<const Model>(std::move(m));
    }();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Keys.sqlite"));
    auto check = [&](ManagedObject *book) {
        EXPECT_EQ(book->value(title), QStringLiteral("Ein Titel"));
        EXPECT_EQ(book->value(sameNameAsTitle), QStringLiteral("Ein Titel"));
        EXPECT_EQ(book->value(subtitle), QStringLiteral("Untertitel"));
        EXPECT_EQ(book->value(count), 3);
    };
    {
        auto opened = Context::open(model, path);
        ASSERT_TRUE(opened.ok());
        ManagedObject *book = opened.value()->insert(QStringLiteral("Book"));
        book->set(title, QStringLiteral("Ein Titel"));
        book->set(subtitle, QStringLiteral("Untertitel"));
        book->set(count, 3);
        check(book);
        ASSERT_FALSE(opened.value()->save());
    }
    auto reopened = Context::open(model, path);
    ASSERT_TRUE(reopened.ok());
    const auto books = reopened.value()->fetch(QStringLiteral("Book")).value();
    ASSERT_EQ(books.size(), 1);
    check(books.first());
}
