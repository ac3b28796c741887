// Stores of the older data models 1 and 2 opened with the current model:
// contact data move into persons, protocol texts into protocol items, with
// the real attribute encryption; a failed migration leaves the file alone.

#include "backup/VersionUpdater.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/DataModels.h"
#include "model/DrivingLog.h"
#include "model/EncryptedTransformers.h"
#include "model/ModelMigrations.h"
#include "model/Person.h"
#include "model/ProtocolItem.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "model/TherapistSteps.h"
#include "model/ValueTransformers.h"
#include "protocols/SessionTemplateLibrary.h"
#include "protocols/Template.h"
#include "shell/AppState.h"
#include "shell/LogManager.h"
#include "shell/RecordingMessageBox.h"
#include "store/Context.h"
#include "store/ManagedObject.h"
#include "store/ModelDescription.h"
#include "store/ValueTransformer.h"

#include "KillPoints.h"
#include "TempHome.h"
#include "TestFiles.h"

#include <QCryptographicHash>
#include <QDir>

#include <algorithm>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace store;

namespace {

// Attributes refer to their transformer by this name, and the registry resolves it. Registering
// another object under the same name therefore replaces the encryption, which the failing
// migration below relies on.
const QString kString = QStringLiteral("EncryptedStringTransformer");

// The session as both old models have it: shortProtocol1 to shortProtocol10, then longProtocol1 to
// longProtocol10, each an encrypted attribute of its own.
void sessionTexts(EntityBuilder &b)
{
    b.attribute(QStringLiteral("id"), AttributeType::String);
    for (const char *group : {"shortProtocol", "longProtocol"})
        for (int i = 1; i <= 10; ++i)
            b.transformable(QString::fromLatin1(group) + QString::number(i), kString);
    // The inverse has to match the "sessions" relation that both old Client entities declare.
    b.toOne(QStringLiteral("client"), QStringLiteral("Client"), QStringLiteral("sessions"));
}

// The user-data model as version 1 stored it: a client's contact data in the client.
std::shared_ptr<const Model> legacyModel1()
{
    Model m(QStringLiteral("Sorvalin"), 1);
    EntityBuilder client(QStringLiteral("Client"));
    client.attribute(QStringLiteral("id"), AttributeType::String)
        .attribute(QStringLiteral("version"), AttributeType::Integer32)
        .transformable(QStringLiteral("note"), kString);
    // The spellings are the stored attribute names. The migration test writes its values under
    // them and expects them in the new person, so they must not be corrected here.
    for (const char *name : {"emailAdress", "telnumber", "adressStreetHouse", "adressVillage", "insuranceNumber", "nameUnEdited"})
        client.transformable(QString::fromLatin1(name), kString);
    client.transformable(QStringLiteral("birthDate"), QStringLiteral("EncryptedDateTransformer"))
        .toMany(QStringLiteral("sessions"), QStringLiteral("Session"), QStringLiteral("client"), DeleteRule::Cascade);
    m.addEntity(client.build());
    EntityBuilder session(QStringLiteral("Session"));
    sessionTexts(session);
    m.addEntity(session.build());
    // finish() reports a problem as text; an empty text means the model is complete.
    EXPECT_EQ(m.finish(), QString());
    return std::make_shared<const Model>(std::move(m));
}

// Version 2: persons, and still the twenty protocol texts of a session.
std::shared_ptr<const Model> legacyModel2()
{
    Model m(QStringLiteral("Sorvalin"), 2);
    // Client and Person name each other as inverse. The client's side cascades, the person's side
    // uses the default rule.
    m.addEntity(EntityBuilder(QStringLiteral("Client"))
                    .attribute(QStringLiteral("id"), AttributeType::String)
                    .attribute(QStringLiteral("version"), AttributeType::Integer32)
                    .transformable(QStringLiteral("nameUnEdited"), kString)
                    .toOne(QStringLiteral("person"), QStringLiteral("Person"), QStringLiteral("personClient"), DeleteRule::Cascade)
                    .toMany(QStringLiteral("sessions"), QStringLiteral("Session"), QStringLiteral("client"), DeleteRule::Cascade)
                    .build());
    m.addEntity(EntityBuilder(QStringLiteral("Person"))
                    .transformable(QStringLiteral("codeName"), kString)
                    .toOne(QStringLiteral("personClient"), QStringLiteral("Client"), QStringLiteral("person"))
                    .build());
    EntityBuilder session(QStringLiteral("Session"));
    sessionTexts(session);
    m.addEntity(session.build());
    EXPECT_EQ(m.finish(), QString());
    return std::make_shared<const Model>(std::move(m));
}

// Decodes like the real one, but every encode fails.
class FailingEncode : public EncryptedStringTransformer
{
public:
    // An empty optional reports the failure. Decoding is inherited, so old values can still be
    // read and the migration fails only when it writes.
    std::optional<QVariant> transformedValue(const QVariant &) const override { return std::nullopt; }
};

// Data folder, login state and transformer registry are static and shared by the tests of the
// process, so they are set up before each test and put back after it. The tests work on one store
// file through ctx, which holds at most one open context.
class ModelMigrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CoreDataManager::resetForTests();
        CoreDataManager::setDataFolder(home.dataFolder());
        AppState::resetForTests();
        LogManager::clearForTests();
        // Must come before any store is opened, since the models name their transformers only by
        // text.
        registerValueTransformers();
        // Set after the reset, so the reset cannot undo it. Values saved under this key need the
        // same key to be read again.
        AppState::dataKey = QStringLiteral("Datenpasswort der Praxis 1");
        // SQLite creates a missing database file, but not the folder around it.
        QDir().mkpath(home.dataFolder());
    }
    void TearDown() override
    {
        // The store is closed before the state it works with is reset.
        ctx.reset();
        // Puts the real transformers back even when a test stopped while FailingEncode was
        // registered.
        registerValueTransformers();
        CoreDataManager::resetForTests();
        CoreDataManager::setUserDataModelForTests(nullptr);
        CoreDataManager::setDataFolder({});
        AppState::resetForTests();
        // Clears the steps that the login test installs.
        TherapistManager::steps() = {};
    }

    // The login test fills this file directly and then reads it through CoreDataManager, so the
    // name has to be the one the manager uses in the data folder.
    QString file() const { return home.dataFolder() + QStringLiteral("/Sorvalin.sqlite"); }
    void open(std::shared_ptr<const Model> model)
    {
        // The old context goes first, so two contexts never hold the file at once. Changes not
        // saved by then are lost, and objects of the old context must not be used afterwards.
        ctx.reset();
        // Opening an older store with a newer model is what runs the migration; the tests call
        // nothing else for it.
        auto r = Context::open(std::move(model), file());
        ASSERT_TRUE(r.ok()) << r.error().description.toStdString();
        ctx = std::move(r.value());
    }
    ManagedObject *legacySession(ManagedObject *client, const QHash<QString, QString> &texts)
    {
        ManagedObject *s = ctx->insert(QStringLiteral("Session"));
        // The key gives each session its own id. Tests that sort by id get the order of creation
        // this way, as long as the keys have one digit: "S10" would sort before "S2".
        s->setValue(QStringLiteral("id"), QStringLiteral("S") + QString::number(s->primaryKey()));
        // Texts not named stay without a value, which the migration treats differently from an
        // empty text.
        for (auto it = texts.cbegin(); it != texts.cend(); ++it)
            s->setValue(it.key(), it.value());
        client->addToMany(QStringLiteral("sessions"), s);
        return s;
    }
    QList<ManagedObject *> all(const QString &entity) { return ctx->fetch(entity).value(); }
    QByteArray fileHash() const
    {
        QByteArray h;
        // In WAL mode, committed changes can sit in the "-wal" file while the main file stays the
        // same, so both are hashed.
        for (const char *suffix : {"", "-wal"})
            h += QCryptographicHash::hash(readAll(file() + QString::fromLatin1(suffix)), QCryptographicHash::Sha256);
        return h;
    }
    static QStringList items(const QList<ProtocolItem *> &list)
    {
        QStringList out;
        for (const ProtocolItem *i : list)
            out << i->header() + QLatin1Char('=') + (i->attributedContent() ? i->attributedContent()->string() : QStringLiteral("<none>"));
        return out;
    }

    // Declared before ctx and so destroyed after it: the folder outlives the open store.
    TempHome home;
    std::unique_ptr<Context> ctx;
};

// One client carries every contact field and one only an id, so both copied values and missing
// ones are checked.
TEST_F(ModelMigrationTest, ModelOneClientsGetAPersonWithTheirContactData)
{
    open(legacyModel1());
    const QDateTime born(QDate(1985, 3, 4), QTime(0, 0));
    ManagedObject *full = ctx->insert(QStringLiteral("Client"));
    full->setValue(QStringLiteral("id"), QStringLiteral("AA000001"));
    full->setValue(QStringLiteral("version"), 0);
    full->setValue(QStringLiteral("note"), QStringLiteral("Notiz bleibt"));
    full->setValue(QStringLiteral("telnumber"), QStringLiteral("+43 676 1"));
    full->setValue(QStringLiteral("emailAdress"), QStringLiteral("eva@example.at"));
    full->setValue(QStringLiteral("adressStreetHouse"), QStringLiteral("Gasse 1"));
    full->setValue(QStringLiteral("adressVillage"), QStringLiteral("1010 Wien"));
    full->setValue(QStringLiteral("insuranceNumber"), QStringLiteral("1234010185"));
    full->setValue(QStringLiteral("nameUnEdited"), QStringLiteral("EvMu85"));
    full->setValue(QStringLiteral("birthDate"), born);
    ManagedObject *bare = ctx->insert(QStringLiteral("Client"));
    bare->setValue(QStringLiteral("id"), QStringLiteral("AA000002"));
    legacySession(full, {{QStringLiteral("shortProtocol1"), QStringLiteral("erste Box")}});
    // save() returns an error if there is one, so false means it was saved.
    ASSERT_FALSE(ctx->save());

    open(DataModels::userData());

    // Sorted by id, so that index 0 is the full client and index 1 the bare one.
    const auto clients = ctx->fetch<Client>({}, [](const Client *a, const Client *b) { return a->id() < b->id(); }).value();
    ASSERT_EQ(clients.size(), 2);
    const Person *p = clients[0]->person();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->telNr(), QStringLiteral("+43 676 1"));
    EXPECT_EQ(p->email(), QStringLiteral("eva@example.at"));
    EXPECT_EQ(p->address1(), QStringLiteral("Gasse 1"));
    EXPECT_EQ(p->address2(), QStringLiteral("1010 Wien"));
    EXPECT_EQ(p->insuranceNumber(), QStringLiteral("1234010185"));
    EXPECT_EQ(p->codeName(), QStringLiteral("EvMu85"));
    EXPECT_EQ(p->birthday(), born);
    // Model 1 has no separate first and last name, so there is nothing to copy and the person gets
    // empty texts.
    EXPECT_EQ(p->firstName(), QStringLiteral(""));
    // Qt compares a null text as equal to an empty one, so the line above cannot tell them apart
    // and this check is needed.
    EXPECT_FALSE(p->firstName().isNull());
    EXPECT_EQ(p->lastName(), QStringLiteral(""));
    EXPECT_EQ(clients[0]->note(), QStringLiteral("Notiz bleibt"));
    EXPECT_EQ(clients[0]->telnumber(), QStringLiteral("+43 676 1")) << "the client's own attributes stay";
    ASSERT_TRUE(clients[1]->person());
    EXPECT_TRUE(clients[1]->person()->email().isNull()) << "no value, not the empty text";
    EXPECT_TRUE(clients[1]->person()->birthday().isNull());
    // Model 1 sessions pass through the second step as well.
    ASSERT_EQ(clients[0]->sessions().size(), 1);
    // Positions count from 0: the text of shortProtocol1 becomes item 0.
    EXPECT_EQ(items(clients[0]->sessions()[0]->shortProtocols()), QStringList{QStringLiteral("0=erste Box")});

    // Migrated once: opening again makes nothing twice.
    open(DataModels::userData());
    // A second run would have given four persons, or two protocol items below.
    EXPECT_EQ(all(QStringLiteral("Person")).size(), 2);
    EXPECT_EQ(all(QStringLiteral("ProtocolItem")).size(), 1);
}

// The four sessions cover one text in the middle, one empty text, all twenty texts and none at
// all.
TEST_F(ModelMigrationTest, ModelTwoProtocolTextsBecomeItemsInPositionOrder)
{
    open(legacyModel2());
    ManagedObject *client = ctx->insert(QStringLiteral("Client"));
    client->setValue(QStringLiteral("id"), QStringLiteral("AA000001"));
    QHash<QString, QString> everything;
    // The texts go in backwards and into a hash, so the right order afterwards can only come from
    // the number in the attribute name.
    for (int i = 10; i >= 1; --i) {
        everything.insert(QStringLiteral("shortProtocol%1").arg(i), QStringLiteral("k%1").arg(i));
        everything.insert(QStringLiteral("longProtocol%1").arg(i), QStringLiteral("l%1").arg(i));
    }
    legacySession(client, {{QStringLiteral("shortProtocol3"), QStringLiteral("dritte Box")}});
    legacySession(client, {{QStringLiteral("longProtocol5"), QStringLiteral("")}});
    legacySession(client, everything);
    legacySession(client, {});
    ASSERT_FALSE(ctx->save());

    open(DataModels::userData());

    const QList<Session *> sessions = ctx->fetch<Session>({}, [](const Session *a, const Session *b) { return a->id() < b->id(); }).value();
    ASSERT_EQ(sessions.size(), 4);
    // shortProtocol3 stands at position 2, although it is the session's only item: gaps are not
    // closed up.
    EXPECT_EQ(items(sessions[0]->shortProtocols()), QStringList{QStringLiteral("2=dritte Box")});
    EXPECT_TRUE(sessions[0]->longProtocols().isEmpty());
    EXPECT_TRUE(sessions[1]->shortProtocols().isEmpty());
    EXPECT_EQ(items(sessions[1]->longProtocols()), QStringList{QStringLiteral("4=")}) << "the empty text is an item too";
    QStringList shortAll, longAll;
    // Expects "0=k1" up to "9=k10". Sorting the attribute names as text would put shortProtocol10
    // right after shortProtocol1 and fail here.
    for (int p = 0; p < 10; ++p) {
        shortAll << QStringLiteral("%1=k%2").arg(p).arg(p + 1);
        longAll << QStringLiteral("%1=l%2").arg(p).arg(p + 1);
    }
    EXPECT_EQ(items(sessions[2]->shortProtocols()), shortAll);
    EXPECT_EQ(items(sessions[2]->longProtocols()), longAll);
    EXPECT_EQ(sessions[2]->shortProtocols()[4]->content(), QStringLiteral("k5"));
    EXPECT_TRUE(sessions[3]->shortProtocols().isEmpty());
}

TEST_F(ModelMigrationTest, AFailedMigrationLeavesTheFileAsItWas)
{
    open(legacyModel1());
    ManagedObject *client = ctx->insert(QStringLiteral("Client"));
    client->setValue(QStringLiteral("id"), QStringLiteral("AA000001"));
    client->setValue(QStringLiteral("nameUnEdited"), QStringLiteral("EvMu85"));
    legacySession(client, {{QStringLiteral("shortProtocol1"), QStringLiteral("Text")}});
    ASSERT_FALSE(ctx->save());
    // Closing can still move WAL content into the main file, so the hash is taken only after it.
    ctx.reset();
    const QByteArray before = fileHash();

    // Round 0 fails because nothing can be encoded, round 1 because the real transformers have no
    // key.
    for (int round = 0; round < 2; ++round) {
        if (round == 0)
            ValueTransformerRegistry::setValueTransformer(kString, std::make_shared<FailingEncode>());
        else
            AppState::dataKey.reset();
        // Calls Context::open directly, since the open() helper would count the expected failure
        // as a failed test.
        auto failed = Context::open(DataModels::userData(), file());
        EXPECT_FALSE(failed.ok());
        // Both causes are undone after each round, so round 1 fails for the missing key alone and
        // the openings after the loop work normally.
        registerValueTransformers();
        AppState::dataKey = QStringLiteral("Datenpasswort der Praxis 1");
        EXPECT_EQ(fileHash(), before);
    }

    // Beyond equal bytes, the file still opens as model 1 and its encrypted values can be read.
    open(legacyModel1());
    const auto clients = all(QStringLiteral("Client"));
    ASSERT_EQ(clients.size(), 1);
    EXPECT_EQ(clients[0]->stringValue(QStringLiteral("nameUnEdited")), QStringLiteral("EvMu85"));
    ctx.reset();
    // A failed attempt does not block a later one: with encoder and key in place, the same file
    // migrates.
    open(DataModels::userData());
    EXPECT_EQ(ctx->fetch<Client>().value().first()->person()->codeName(), QStringLiteral("EvMu85"));
}

TEST_F(ModelMigrationTest, StoresOfEarlierBuildsAreOnlyStampedAnew)
{
    // A store our earlier build wrote: persons and protocol items exist, and
    // sessions carry empty legacy texts.
    open(DataModels::userData());
    Client *c = ctx->insert<Client>();
    Person *p = ctx->insert<Person>();
    p->setCodeName(QStringLiteral("AB01"));
    c->setPerson(p);
    Session *s = ctx->insert<Session>();
    // In a real model 2 store an empty text becomes an item, as the test above shows. Here it must
    // not, because the store already has the current form.
    s->setValue(QStringLiteral("shortProtocol1"), QStringLiteral(""));
    c->setSessions({s});
    ASSERT_FALSE(ctx->save());
    // Only the version mark is set back; tables and rows stay as the current model wrote them. The
    // next opening then meets a store that calls itself version 1 but already holds persons.
    sqlite3_exec(ctx->database(), "UPDATE z_metadata SET value = '1' WHERE key = 'version'", nullptr, nullptr, nullptr);
    ctx.reset();

    open(DataModels::userData());
    // A migration going by the version mark alone would have made a second person and an item from
    // the empty text.
    EXPECT_EQ(all(QStringLiteral("Person")).size(), 1);
    EXPECT_TRUE(all(QStringLiteral("ProtocolItem")).isEmpty());
}

TEST(Client1to2Migration, OnlyTheMarkOneLeavesClientsOut)
{
    using Info = QHash<QString, QVariant>;
    // Only the text "1" leaves clients out. The number 1, another version or no entry at all lets
    // them be created, so the type of the value matters as well.
    EXPECT_FALSE(Client1to2Migration::createsDestination(Info{{QStringLiteral("modelVersion"), QStringLiteral("1")}}));
    EXPECT_TRUE(Client1to2Migration::createsDestination(Info{{QStringLiteral("modelVersion"), QStringLiteral("2")}}));
    EXPECT_TRUE(Client1to2Migration::createsDestination(Info{{QStringLiteral("modelVersion"), 1}}));
    EXPECT_TRUE(Client1to2Migration::createsDestination(Info{}));
}

// After the migration and the login, an old session's third short text sits
// in the box the default template lays out for it, under its header.
TEST_F(ModelMigrationTest, AfterLoginTheOldTextSitsInItsTemplateBox)
{
    open(legacyModel2());
    ManagedObject *client = ctx->insert(QStringLiteral("Client"));
    client->setValue(QStringLiteral("id"), QStringLiteral("AA000001"));
    client->setValue(QStringLiteral("version"), 0);
    legacySession(client, {{QStringLiteral("shortProtocol3"), QStringLiteral("dritte Box")}});
    ASSERT_FALSE(ctx->save());
    // Closed here so that CoreDataManager can open the same file itself; that opening migrates it.
    ctx.reset();

    RecordingMessageBox alerts;
    installTherapistSteps();
    // Has to follow installTherapistSteps(), which would otherwise put the step back. The ladder
    // is run by hand below, once the client belongs to the therapist.
    TherapistManager::steps().runVersionLadder = nullptr; // the client joins the therapist first
    AppState::loginUserName = QStringLiteral("anna");
    ASSERT_TRUE(TherapistManager::loadTherapist());
    Therapist *t = TherapistManager::currentTherapist;
    Client *migrated = CoreDataManager::shared().contextUserData()->fetch<Client>(
        [](const Client *c) { return c->id() == QLatin1String("AA000001"); }).value().first();
    // Must come before updateAll(), so the update finds the client with the therapist.
    t->addClient(migrated);
    VersionUpdater().updateAll();

    const QList<ProtocolItem *> boxes = migrated->sessions().first()->shortProtocols();
    ASSERT_EQ(boxes.size(), 1);
    // The third short text has position 2, hence the box ending in S2 and the header at index 2
    // below.
    EXPECT_EQ(boxes[0]->xmlElementId(), QStringLiteral("Standardv1_S2"));
    // The migration left the bare position "2" as header; the update replaces it with the text
    // from the therapist's settings.
    EXPECT_EQ(boxes[0]->header(), t->settings()->shortProtocolHeaders()[2].value_or(QString()));
    EXPECT_EQ(boxes[0]->content(), QStringLiteral("dritte Box"));
    EXPECT_EQ(migrated->sessions().first()->sessionTemplateId(), QStringLiteral("Standardsessionv1"));
    auto standard = t->settings()->templateLibrary().SessionTemplateWithId(QStringLiteral("Standardsessionv1"));
    ASSERT_TRUE(standard);
    // The id given to the box also has to exist in the template, or the box would point to no
    // style.
    EXPECT_TRUE(standard->FindStyle(QStringLiteral("Standardv1_S2")));
}

}

// A trip's places and purpose may name a client: stored encrypted, and in a
// store of model 5, which kept them in clear, encrypted as it opens. A
// program killed at any step of that opening leaves the old store or the
// new one, whole; afterwards nothing of the texts is left in the file, and a
// password change takes them along.
TEST_F(ModelMigrationTest, TripTextsAreEncryptedAndOldStoresConvertedWhole)
{
    // The umlaut makes the search depend on the encoding: SQLite keeps the text as UTF-8 here, so
    // the bytes are compared as UTF-8 too.
    const QStringList texts{QStringLiteral("Praxis Üben"), QStringLiteral("Lindengasse 5, Fr. Wacholder"),
                            QStringLiteral("Hausbesuch Wacholder")};
    const auto stored = [&] {
        QByteArray all;
        for (const char *suffix : {"", "-wal"})
            all += readAll(file() + QString::fromLatin1(suffix));
        return all;
    };
    const auto holdsText = [&] {
        const QByteArray bytes = stored();
        return std::any_of(texts.cbegin(), texts.cend(), [&](const QString &t) { return bytes.contains(t.toUtf8()); });
    };
    const auto expectTrip = [&](const char *when) {
        const auto trips = ctx->fetch<DrivingLog>().value();
        ASSERT_EQ(trips.size(), 1) << when;
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((QStringList{trips[0]->from(), trips[0]->to(), trips[0]->reason()}), texts) << when;
    };

    open(DataModels::userData());
    DrivingLog *trip = ctx->insert<DrivingLog>();
    trip->setFrom(texts[0]);
    trip->setTo(texts[1]);
    trip->setReason(texts[2]);
    trip->setDistance(12.5);
    ASSERT_FALSE(ctx->save());
    EXPECT_FALSE(holdsText()) << "saved encrypted";
    ctx.reset();

    // The same trip as model 5 stored it.
    {
        // Plain SQLite goes around the transformers, so the texts land in the file in clear.
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(file().toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_stmt *st = nullptr;
        // from and to are SQL keywords and need the quotes. There is no WHERE because the table
        // holds just this one trip.
        ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE DrivingLog SET \"from\" = ?1, \"to\" = ?2, reason = ?3", -1, &st, nullptr),
                  SQLITE_OK);
        // Parameters count from 1, the list from 0. The UTF-8 bytes are a temporary that ends with
        // the statement, so SQLITE_TRANSIENT makes SQLite take its own copy.
        for (int i = 0; i < 3; ++i)
            sqlite3_bind_text(st, i + 1, texts[i].toUtf8().constData(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
        ASSERT_EQ(sqlite3_exec(db, "UPDATE z_metadata SET value = '5' WHERE key = 'version'", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // Shows that the search does find clear texts; without this, the later checks for their
    // absence would prove nothing.
    ASSERT_TRUE(holdsText());
    const QByteArray oldStore = readAll(file());
    // With no WAL left, the main file is the whole store, and writing its bytes back restores it
    // completely.
    ASSERT_FALSE(QFileInfo::exists(file() + QStringLiteral("-wal")));
    const auto putBackOldStore = [&] {
        // A killed run can leave these behind. SQLite could take them as belonging to the file put
        // back and mix newer pages into it.
        for (const char *suffix : {"-wal", "-shm"})
            QFile::remove(file() + QString::fromLatin1(suffix));
        writeFile(file(), oldStore);
    };
    // Whole: model 5 with its texts in clear, or model 6 with none.
    const auto storedForm = [&] {
        // Reads through SQLite alone, because opening a Context would convert the store and hide
        // what the kill left.
        sqlite3 *db = nullptr;
        sqlite3_open(file().toUtf8().constData(), &db);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT (SELECT value FROM z_metadata WHERE key = 'version') || ':' || typeof(\"from\") || "
                           "typeof(\"to\") || typeof(reason) FROM DrivingLog",
                           -1, &st, nullptr);
        QString form;
        // Without a row the form stays empty and matches neither of the two allowed ones.
        if (sqlite3_step(st) == SQLITE_ROW)
            form = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return form;
    };

    const auto openInChild = [&] { return Context::open(DataModels::userData(), file()).ok(); };
    // Point 0 lets the opening run to its end and tells how many steps it has; the loop then kills
    // it at each of them.
    const killpoints::Run whole = killpoints::runKilledAt(openInChild, 0);
    ASSERT_TRUE(whole.succeeded);
    // With no steps the loop would not run at all and the test would pass without a single kill.
    ASSERT_GT(whole.steps, 0);
    for (long at = 1; at <= whole.steps; ++at) {
        SCOPED_TRACE(at);
        // Each round starts from the same old bytes, since the round before ended with a converted
        // store.
        putBackOldStore();
        const killpoints::Run cut = killpoints::runKilledAt(openInChild, at);
        ASSERT_TRUE(cut.killed);
        // Read before the next open(), which would finish the conversion. A mix such as version 6
        // with a text column left is neither old nor new and fails.
        const QString form = storedForm();
        EXPECT_TRUE(form == QStringLiteral("5:texttexttext") || form == QStringLiteral("6:blobblobblob"))
            << form.toStdString();
        open(DataModels::userData());
        expectTrip("after the kill");
        ctx.reset();
    }

    putBackOldStore();
    open(DataModels::userData());
    expectTrip("converted");
    ctx.reset();
    EXPECT_EQ(storedForm(), QStringLiteral("6:blobblobblob"));
    // The column types alone do not show this: SQLite can leave old content in freed pages, so the
    // raw bytes are searched as well.
    EXPECT_FALSE(holdsText()) << "nothing of the clear texts is left in the file";

    open(DataModels::userData());
    // The stored values are still encrypted under this key, so it is handed over along with the
    // new one.
    const std::optional<QString> oldKey = AppState::dataKey;
    const auto changed =
        CoreDataManager::reencryptStoredValues(*ctx, QStringLiteral("Datenpasswort der Praxis 2"), oldKey);
    ASSERT_TRUE(changed.ok) << changed.error.toStdString();
    // Zero means that no value had to be left behind under the old password.
    EXPECT_EQ(changed.unreadableValues, 0);
    ctx.reset();
    // Switched only while no context is open; the reopened store then has to decode everything
    // from the file with the new key.
    AppState::dataKey = QStringLiteral("Datenpasswort der Praxis 2");
    open(DataModels::userData());
    expectTrip("under the new password");
}
