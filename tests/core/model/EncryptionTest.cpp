/*
 * Tests how values are encrypted on their way into the store, how a password change rewrites them,
 * and how rich text is turned into bytes and back. The EncryptionTest cases share global state:
 * the password in AppState::dataKey, two switches in Encryption, the transformer registry and the
 * manager behind CoreDataManager::shared(), which SetUp and TearDown put back. A typical case
 * fills a record, saves, restarts and reads again under a chosen password. The RichText cases feed
 * RichText::deserialize() hand-built or damaged bytes and look at what survives. The last case
 * covers the transformers for chronicle kinds and day ends.
 */
#include "model/ChronProfileEventType.h"
#include "model/CoreDataManager.h"
#include "model/EncryptedTransformers.h"
#include "model/RichText.h"
#include "model/ValueTransformers.h"
#include "shell/AppState.h"
#include "shell/LogManager.h"
#include "store/Context.h"
#include "store/ManagedObject.h"
#include "store/ModelDescription.h"

#include "LocalZone.h"
#include "TempHome.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <sqlite3.h>

using store::ValueTransformerRegistry::valueTransformer;

namespace {

// One attribute per encrypted transformer.
std::shared_ptr<const store::Model> probeModel()
{
    // Six attributes pass through a transformer and "plain" does not. fill() sets just those six,
    // which is where the counts of rewritten values in the tests come from: six for each filled
    // record.
    store::Model m(QStringLiteral("Sorvalin"), 1);
    m.addEntity(store::EntityBuilder(QStringLiteral("Probe"))
                    .transformable(QStringLiteral("text"), EncryptedTransformerNames::string)
                    .transformable(QStringLiteral("rich"), EncryptedTransformerNames::attributedString)
                    .transformable(QStringLiteral("date"), EncryptedTransformerNames::date)
                    .transformable(QStringLiteral("data"), EncryptedTransformerNames::data)
                    .transformable(QStringLiteral("number"), EncryptedTransformerNames::number)
                    .transformable(QStringLiteral("integer"), EncryptedTransformerNames::integer)
                    .attribute(QStringLiteral("plain"), store::AttributeType::String)
                    .build());
    // finish() has to come before the move, because the shared model is const from then on.
    m.finish();
    return std::make_shared<const store::Model>(std::move(m));
}

RichText boldText(const QString &text)
{
    // Two paragraphs with bold and italic parts give several runs and a paragraph break, so a
    // comparison covers formats as well as characters.
    QTextDocument doc;
    doc.setHtml(QStringLiteral("<p>normal <b>%1</b></p><p><i>zweite</i> Zeile</p>").arg(text));
    return RichText::fromDocument(doc);
}

// Fails the n-th encryption and passes the others on to the real one.
class FailingDataTransformer : public store::ValueTransformer
{
public:
    // failAt counts from 1, since the counter is raised before it is compared.
    explicit FailingDataTransformer(int failAt) : m_failAt(failAt) {}
    std::optional<QVariant> transformedValue(const QVariant &v) const override
    {
        // The test is for equality, so a single call fails and later ones work again. Decryptions
        // are not counted.
        if (++m_calls == m_failAt)
            return std::nullopt;
        return m_real.transformedValue(v);
    }
    std::optional<QVariant> reverseTransformedValue(const QVariant &v) const override
    {
        return m_real.reverseTransformedValue(v);
    }

private:
    int m_failAt;
    // Mutable because transformedValue() is const in the base class but has to count its calls.
    mutable int m_calls = 0;
    EncryptedDataTransformer m_real;
};

// Gives each test an empty store in a temporary home, with the password "A" in force and both
// plaintext switches off. Tests reach the store through ctx(), which goes through the shared
// manager, and use restart() to force a read from disk.
class EncryptionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerValueTransformers();
        // The old manager is dropped first, then the folder and the model are set. The next call
        // of shared() is the one that finds them, so a test must not touch ctx() before this is
        // done.
        CoreDataManager::resetForTests();
        CoreDataManager::setDataFolder(home.dataFolder());
        CoreDataManager::setUserDataModelForTests(probeModel());
        AppState::resetForTests();
        AppState::dataKey = QStringLiteral("A");
        Encryption::storeUnencrypted = false;
        Encryption::acceptUnencryptedValues = false;
        LogManager::clearForTests();
    }
    void TearDown() override
    {
        CoreDataManager::resetForTests();
        CoreDataManager::setUserDataModelForTests(nullptr);
        CoreDataManager::setDataFolder({});
        // Puts the real transformers back, since a test may have registered a failing one and
        // could have ended early on an ASSERT.
        registerValueTransformers();
        Encryption::storeUnencrypted = false;
        Encryption::acceptUnencryptedValues = false;
        AppState::resetForTests();
    }
    store::Context *ctx() { return CoreDataManager::shared().contextUserData(); }
    void restart()
    {
        // Drops the manager; the next ctx() opens the store afresh. Records fetched before must
        // not be used afterwards. The password, the switches, the folder and the model are kept
        // elsewhere and stay as they are, so a test can change the password and then restart.
        CoreDataManager::resetForTests();
    }
    // Takes the first record without a check, so at least one has to be stored.
    store::ManagedObject *probe() { return ctx()->fetch(QStringLiteral("Probe"))->first(); }
    void fill(store::ManagedObject *p)
    {
        // The values are picked to show losses: an umlaut for the text encoding, 0.1 for exact
        // doubles, a negative integer, and a date with milliseconds.
        p->setValue(QStringLiteral("text"), QStringLiteral("Marlene Käfer"));
        p->setValue(QStringLiteral("rich"), QVariant::fromValue(boldText(QStringLiteral("Suizidgedanken"))));
        p->setValue(QStringLiteral("date"), date);
        p->setValue(QStringLiteral("data"), QByteArray("Befundbericht"));
        p->setValue(QStringLiteral("number"), 0.1);
        p->setValue(QStringLiteral("integer"), qint64(-42));
    }
    void expectFilled(store::ManagedObject *p)
    {
        EXPECT_EQ(p->stringValue(QStringLiteral("text")), QStringLiteral("Marlene Käfer"));
        EXPECT_EQ(p->value(QStringLiteral("rich")).value<RichText>(), boldText(QStringLiteral("Suizidgedanken")));
        EXPECT_EQ(p->dateValue(QStringLiteral("date")), date);
        EXPECT_EQ(p->dataValue(QStringLiteral("data")), QByteArray("Befundbericht"));
        // An exact comparison on purpose: the stored form must give back the very same double, not
        // a near one.
        EXPECT_EQ(p->doubleValue(QStringLiteral("number")), 0.1);
        EXPECT_EQ(p->integerValue(QStringLiteral("integer")), -42);
    }
    QByteArray storeBytes()
    {
        QByteArray all;
        // The empty suffix is the main file, the other its write-ahead log, which may hold the
        // newest commits. A file that cannot be opened is skipped, so callers that depend on
        // content check for an empty result.
        for (const char *suffix : {"", "-wal"}) {
            QFile f(QDir(home.dataFolder()).filePath(QStringLiteral("Sorvalin.sqlite") + QString::fromLatin1(suffix)));
            if (f.open(QIODevice::ReadOnly))
                all += f.readAll();
        }
        return all;
    }

    // Reads the stored bytes of "text" with SQL, past the transformers, so a test can see what is
    // on disk even if the context cannot decode it. Returns an empty array when there is no such
    // row.
    QByteArray rawValue(qint64 key)
    {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(ctx()->database(), "SELECT text FROM Probe WHERE z_pk = ?1", -1, &st, nullptr);
        sqlite3_bind_int64(st, 1, key);
        QByteArray out;
        // The bytes are copied here because SQLite's pointer is no longer valid once the statement
        // is finalized.
        if (sqlite3_step(st) == SQLITE_ROW)
            out = QByteArray(static_cast<const char *>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
        sqlite3_finalize(st);
        return out;
    }

    TempHome home;
    // 00:30:15.123 in UTC, half an hour before Central Europe changes to summer time that night,
    // so a mix-up of offsets would show as a different instant.
    const QDateTime date = QDateTime::fromString(QStringLiteral("2024-03-31T01:30:15.123+01:00"), Qt::ISODateWithMs);
};

TEST_F(EncryptionTest, StoredFileHoldsNoPlaintextAndValuesReadBack)
{
    fill(ctx()->insert(QStringLiteral("Probe")));
    CoreDataManager::shared().SaveData();
    const QByteArray bytes = storeBytes();
    ASSERT_FALSE(bytes.isEmpty());
    // The umlaut literal is split because a hex escape takes as many hex digits as follow: without
    // the break, the "fe" of "fer" would be read as part of \xa4.
    for (const char *secret : {"Marlene", "K\xc3\xa4""fer", "Suizid", "Befundbericht", "2024-03", "-42"})
        EXPECT_FALSE(bytes.contains(secret)) << secret;
    // Without the restart the check could be met from the values still held in memory.
    restart();
    expectFilled(probe());
}

TEST_F(EncryptionTest, WithoutDataPasswordNothingIsStored)
{
    // Setting a value works without a password; it is the save that needs one. SaveData() returns
    // nothing here, so hasChanges() is how the test sees the failure.
    AppState::dataKey.reset();
    ctx()->insert(QStringLiteral("Probe"))->setValue(QStringLiteral("text"), QStringLiteral("Name"));
    CoreDataManager::shared().SaveData();
    EXPECT_TRUE(ctx()->hasChanges()) << "the save fails and keeps the change";
    EXPECT_FALSE(storeBytes().contains("Name"));
    AppState::dataKey = QStringLiteral("A");
    // The same pending change is saved as soon as a password is there, without being entered
    // again.
    CoreDataManager::shared().SaveData();
    EXPECT_FALSE(ctx()->hasChanges());
}

// The new password comes first in the call and the old one second. The run rewrites the stored
// values but leaves AppState::dataKey alone, so the caller has to switch it after success, as this
// test does.
TEST_F(EncryptionTest, PasswordChangeRewritesEveryKindUnderTheNewPassword)
{
    fill(ctx()->insert(QStringLiteral("Probe")));
    CoreDataManager::shared().SaveData();
    restart();
    QStringList progress;
    auto result = CoreDataManager::shared().updateAllProperertiesEncyptionKey(
        QStringLiteral("B"), QStringLiteral("A"), [&](const QString &t) { progress << t; });
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    // One record with six filled attributes; the empty "plain" is not counted.
    EXPECT_EQ(result.rewrittenValues, 6);
    EXPECT_EQ(progress, QStringList{QStringLiteral("Verarbeite: Bereich (1/1) -> Element (1/1)")});
    EXPECT_EQ(AppState::dataKey, QStringLiteral("A")) << "the old side is in force on return";
    AppState::dataKey = QStringLiteral("B");
    restart();
    expectFilled(probe());
    // The counter-check: with the old password the text reads as null, so the values were really
    // rewritten and not just left readable under both.
    AppState::dataKey = QStringLiteral("A");
    restart();
    EXPECT_TRUE(probe()->value(QStringLiteral("text")).isNull()) << "no longer readable under A";
}

TEST_F(EncryptionTest, FailedPasswordChangeLeavesEverythingUnderTheOldPassword)
{
    // Three records with six values make 18 encryptions, and the ninth is to fail. Since the three
    // records hold just three data values, this relies on the run encrypting the other kinds
    // through the data transformer too.
    for (int i = 0; i < 3; ++i)
        fill(ctx()->insert(QStringLiteral("Probe")));
    CoreDataManager::shared().SaveData();
    restart();
    // The ninth encryption of the run fails: halfway through the values.
    store::ValueTransformerRegistry::setValueTransformer(EncryptedTransformerNames::data, std::make_shared<FailingDataTransformer>(9));
    auto result = CoreDataManager::shared().updateAllProperertiesEncyptionKey(QStringLiteral("B"), QStringLiteral("A"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(AppState::dataKey, QStringLiteral("A"));
    // The real transformer has to be back before the store is used again, or the counting one
    // would stay registered.
    registerValueTransformers();
    restart();
    const auto probes = ctx()->fetch(QStringLiteral("Probe"));
    ASSERT_EQ(probes->size(), 3);
    for (auto *p : *probes)
        expectFilled(p);
}

// The values stream through in batches; a failure in the last one still
// leaves every batch before it unwritten.
TEST_F(EncryptionTest, FailureInTheLastBatchLeavesEverythingUnderTheOldPassword)
{
    // With two rows to a batch, five records make batches of 2, 2 and 1. They hold 5 x 6 = 30
    // values, so failing the 30th encryption hits the last value of the last batch.
    for (int i = 0; i < 5; ++i)
        fill(ctx()->insert(QStringLiteral("Probe")));
    CoreDataManager::shared().SaveData();
    restart();
    const int rows = CoreDataManager::reencryptionRowsPerBatch;
    CoreDataManager::reencryptionRowsPerBatch = 2;
    QStringList progress;
    store::ValueTransformerRegistry::setValueTransformer(EncryptedTransformerNames::data, std::make_shared<FailingDataTransformer>(30));
    auto result = CoreDataManager::shared().updateAllProperertiesEncyptionKey(
        QStringLiteral("B"), QStringLiteral("A"), [&](const QString &t) { progress << t; });
    // The batch size is static and SetUp does not reset it. It is put back right after the call,
    // before any check could leave the test.
    CoreDataManager::reencryptionRowsPerBatch = rows;
    EXPECT_FALSE(result.ok);
    // Progress is reported for the two batches that went through; the third fails before its (5/5)
    // appears.
    EXPECT_EQ(progress, (QStringList{QStringLiteral("Verarbeite: Bereich (1/1) -> Element (2/5)"),
                                     QStringLiteral("Verarbeite: Bereich (1/1) -> Element (4/5)")}));
    registerValueTransformers();
    restart();
    const auto probes = ctx()->fetch(QStringLiteral("Probe"));
    ASSERT_EQ(probes->size(), 5);
    for (auto *p : *probes)
        expectFilled(p);
}

// Records already in memory (undecoded, decoded, changed and not saved,
// new) read right under the new password without a restart, and the
// unsaved ones are stored under it in the same transaction.
TEST_F(EncryptionTest, LoadedAndUnsavedRecordsFollowThePasswordChange)
{
    for (int i = 0; i < 3; ++i)
        fill(ctx()->insert(QStringLiteral("Probe")));
    CoreDataManager::shared().SaveData();
    restart();
    // Copies the list, so that the fourth record inserted below does not matter to the indexes
    // used here. probes[0] is decoded by the next check, probes[1] is changed, and probes[2] stays
    // untouched until the password has changed.
    const auto probes = *ctx()->fetch(QStringLiteral("Probe"));
    ASSERT_EQ(probes.size(), 3);
    expectFilled(probes[0]);
    probes[1]->setValue(QStringLiteral("text"), QStringLiteral("geändert"));
    fill(ctx()->insert(QStringLiteral("Probe")));
    auto result = CoreDataManager::shared().updateAllProperertiesEncyptionKey(QStringLiteral("B"), QStringLiteral("A"));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    // The pending change and the new record were saved by the run itself; no SaveData() follows.
    EXPECT_FALSE(ctx()->hasChanges());
    AppState::dataKey = QStringLiteral("B");
    // The same objects as before, without a restart. They must neither show old values nor try to
    // decode their bytes with the old password.
    expectFilled(probes[0]);
    EXPECT_EQ(probes[1]->stringValue(QStringLiteral("text")), QStringLiteral("geändert"));
    expectFilled(probes[2]);
    restart();
    // Now from disk: the three old records and the inserted one. The indexes rely on the fetch
    // returning them in the order of insertion.
    const auto stored = *ctx()->fetch(QStringLiteral("Probe"));
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored[1]->stringValue(QStringLiteral("text")), QStringLiteral("geändert"));
    for (int i : {0, 2, 3})
        expectFilled(stored[i]);
}

TEST_F(EncryptionTest, ReencryptionBetweenPlainAndEncrypted)
{
    // With this switch on, the save writes the bytes as they are, which the search for "Klartext"
    // confirms.
    Encryption::storeUnencrypted = true;
    ctx()->insert(QStringLiteral("Probe"))->setValue(QStringLiteral("text"), QStringLiteral("Klartext"));
    CoreDataManager::shared().SaveData();
    EXPECT_TRUE(storeBytes().contains("Klartext"));
    restart();
    // No old password is given, because the stored values are plain.
    auto result = CoreDataManager::shared().updateAllProperertiesEncyptionKey(QStringLiteral("B"), std::nullopt);
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(Encryption::storeUnencrypted) << "the plain side stays in force until the caller switches";
    Encryption::storeUnencrypted = false;
    AppState::dataKey = QStringLiteral("B");
    CoreDataManager::shared().contextUserData()->save();
    restart();
    // acceptUnencryptedValues is off, so reading the text back shows that the run had encrypted it
    // under "B".
    EXPECT_EQ(probe()->stringValue(QStringLiteral("text")), QStringLiteral("Klartext"));
}

// Written under "A", then changed from "X" to "B", so the run cannot decode the value. It reports
// success, counts the value as unreadable and leaves the bytes alone, and the text can still be
// read under "A" afterwards.
TEST_F(EncryptionTest, UnreadableValueIsKeptThroughAPasswordChange)
{
    // Long enough that a wrong key never yields valid UTF-8 by chance.
    const QString old = QStringLiteral("alte Anamnese vom Frühjahr, unverändert");
    ctx()->insert(QStringLiteral("Probe"))->setValue(QStringLiteral("text"), old);
    CoreDataManager::shared().SaveData();
    AppState::dataKey = QStringLiteral("X");
    restart();
    auto result = CoreDataManager::shared().updateAllProperertiesEncyptionKey(QStringLiteral("B"), QStringLiteral("X"));
    EXPECT_TRUE(result.ok);
    // The other attributes of the record are null and do not count as unreadable.
    EXPECT_EQ(result.unreadableValues, 1);
    AppState::dataKey = QStringLiteral("A");
    restart();
    EXPECT_EQ(probe()->stringValue(QStringLiteral("text")), old);
}

// Texts and data are rewritten as the bytes they decode to. A text whose
// bytes do not read back as a text (not UTF-8, or led by a byte-order mark
// that reading drops) stays as it is stored, as a value that does not read
// as its kind does; data are taken whatever they hold.
TEST_F(EncryptionTest, TextsThatDoNotReadAsTextsStayAsStoredWhileDataAreRewritten)
{
    // In turn: ordinary UTF-8, bytes that are not UTF-8, a leading byte-order mark, and a mark in
    // the middle, which reading keeps. The last literal is split so that the "d" of "drin" is not
    // taken into the hex escape.
    const QByteArray contents[] = {QByteArray("Käfer"), QByteArray("\xff\xfe kein UTF-8"),
                                   QByteArray("\xEF\xBB\xBFvorn"), QByteArray("mitten\xEF\xBB\xBF" "drin")};
    const bool readsAsText[] = {true, false, false, true};
    auto data = valueTransformer(EncryptedTransformerNames::data);
    for (const QByteArray &bytes : contents) {
        store::ManagedObject *p = ctx()->insert(QStringLiteral("Probe"));
        // A placeholder, so that the row has a stored text for the UPDATE below to replace.
        p->setValue(QStringLiteral("text"), QStringLiteral("Platzhalter"));
        p->setValue(QStringLiteral("data"), bytes);
    }
    CoreDataManager::shared().SaveData();
    // The texts' stored bytes as another program may have left them.
    for (qsizetype i = 0; i < 4; ++i) {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(ctx()->database(), "UPDATE Probe SET text = ?1 WHERE z_pk = ?2", -1, &st, nullptr);
        // The data transformer encrypts bytes without asking whether they form a text, which makes
        // it possible to store texts the string transformer would not produce.
        const QByteArray stored = data->transformedValue(contents[i])->toByteArray();
        sqlite3_bind_blob(st, 1, stored.constData(), int(stored.size()), SQLITE_TRANSIENT);
        // Relies on the keys starting at 1 and following the order of insertion; contents[0]
        // belongs to key 1.
        sqlite3_bind_int64(st, 2, i + 1);
        ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
    }
    // The UPDATE went past the context, which still holds the placeholder. The restart makes it
    // read the changed rows.
    restart();
    auto result = CoreDataManager::shared().updateAllProperertiesEncyptionKey(QStringLiteral("B"), QStringLiteral("A"));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    // Four data values and the texts 0 and 3 make six; the texts 1 and 2 are the two unreadable
    // ones.
    EXPECT_EQ(result.rewrittenValues, 6);
    EXPECT_EQ(result.unreadableValues, 2);

    AppState::dataKey = QStringLiteral("B");
    restart();
    const auto probes = *ctx()->fetch(QStringLiteral("Probe"));
    for (qsizetype i = 0; i < 4; ++i) {
        EXPECT_EQ(probes[i]->dataValue(QStringLiteral("data")), contents[i]) << i;
        if (readsAsText[i])
            EXPECT_EQ(probes[i]->stringValue(QStringLiteral("text")).toUtf8(), contents[i]) << i;
        else
            EXPECT_TRUE(probes[i]->value(QStringLiteral("text")).isNull()) << i;
    }
    // The unreadable ones are still what they were, under the old password.
    AppState::dataKey = QStringLiteral("A");
    for (qsizetype i : {1, 2}) {
        // The transformer takes the password in force at the moment of the call, so no restart is
        // needed: rawValue() fetches the bytes directly.
        const QByteArray stored = rawValue(i + 1);
        EXPECT_EQ(data->reverseTransformedValue(stored)->toByteArray(), contents[i]) << i;
    }
}

TEST_F(EncryptionTest, FailuresAreLoggedWithoutTheValue)
{
    auto data = valueTransformer(EncryptedTransformerNames::data);
    // A wrong key passes the padding check now and then (the stored format
    // has no authentication), so the damage here is one the cipher always sees.
    QByteArray stored = data->transformedValue(QByteArray("Geheimnis"))->toByteArray();
    // Nine bytes of plaintext are stored as 32; the extra one makes 33, the length the log has to
    // name further down.
    stored.append('x');
    EXPECT_FALSE(data->reverseTransformedValue(stored));
    EXPECT_FALSE(data->reverseTransformedValue(QByteArray(15, 'x')));
    // With this switch on, bytes that cannot be decrypted are handed back as they are instead of
    // being refused.
    Encryption::acceptUnencryptedValues = true;
    EXPECT_EQ(data->reverseTransformedValue(QByteArray(15, 'x'))->toByteArray(), QByteArray(15, 'x'));
    Encryption::acceptUnencryptedValues = false;
    // A plain string is the wrong type for the rich-text transformer. It is refused, and the log
    // entry gives its type and its nine characters.
    EXPECT_FALSE(valueTransformer(EncryptedTransformerNames::attributedString)->transformedValue(QStringLiteral("Geheimnis")));
    const QString log = LogManager::errorLog();
    EXPECT_TRUE(log.contains(QStringLiteral("error converting QByteArray, 33 bytes")));
    EXPECT_TRUE(log.contains(QStringLiteral("error converting QString, 9 characters")));
    EXPECT_FALSE(log.contains(QStringLiteral("Geheimnis")));
}

TEST_F(EncryptionTest, TransformerTexts)
{
    auto number = valueTransformer(EncryptedTransformerNames::number);
    auto integer = valueTransformer(EncryptedTransformerNames::integer);
    auto string = valueTransformer(EncryptedTransformerNames::string);
    auto dateT = valueTransformer(EncryptedTransformerNames::date);
    // An int goes in and a double comes out, so callers must not expect the number type they
    // stored.
    const auto five = number->reverseTransformedValue(*number->transformedValue(5));
    EXPECT_EQ(five->typeId(), QMetaType::Double);
    EXPECT_EQ(five->toDouble(), 5.0);
    EXPECT_EQ(number->reverseTransformedValue(*number->transformedValue(0.1))->toDouble(), 0.1);
    // A text that is no number reads as 0.0 in the number transformer, while the integer
    // transformer refuses such a text in the checks below.
    EXPECT_EQ(number->reverseTransformedValue(*string->transformedValue(QStringLiteral("1e3x")))->toDouble(), 0.0);
    EXPECT_FALSE(integer->reverseTransformedValue(*string->transformedValue(QString(""))));
    EXPECT_FALSE(integer->reverseTransformedValue(*string->transformedValue(QStringLiteral("zwölf"))));
    // A leading plus sign is accepted for integers.
    EXPECT_EQ(integer->reverseTransformedValue(*string->transformedValue(QStringLiteral("+7")))->toLongLong(), 7);

    // The stored text carries the offset: the instant survives another zone.
    const QDateTime berlin(QDate(2024, 7, 1), QTime(10, 15, 30, 123), QTimeZone("Europe/Berlin"));
    const QString text = EncryptedDateTransformer::format(berlin);
    EXPECT_TRUE(text.startsWith(QStringLiteral("2024-07-01 "))) << text.toStdString();
    // Berlin is two hours ahead of UTC in July, so the numeric offset and the zone name give the
    // same instant. Both spellings must be readable.
    EXPECT_EQ(*EncryptedDateTransformer::parse(QStringLiteral("2024-07-01 10:15:30.123 +0200")), berlin);
    EXPECT_EQ(*EncryptedDateTransformer::parse(QStringLiteral("2024-07-01 10:15:30.123 +Europe/Berlin")), berlin);
    EXPECT_FALSE(EncryptedDateTransformer::parse(QStringLiteral("gestern")));
    EXPECT_EQ(dateT->reverseTransformedValue(*dateT->transformedValue(berlin))->toDateTime(), berlin);
    // Also a time that the reading machine's clock skips on that day.
    const LocalZone vienna("Europe/Vienna");
    // On this day Vienna's clocks jump from 02:00 to 03:00, so 02:30 does not exist there, though
    // it does in UTC. A parser that first built a local time and applied the offset later would
    // get it wrong.
    EXPECT_EQ(EncryptedDateTransformer::parse(QStringLiteral("2026-03-29 02:30:00.000 +0000")),
              std::optional(QDateTime(QDate(2026, 3, 29), QTime(2, 30), Qt::UTC)));
}

TEST_F(EncryptionTest, StoreUnencryptedPassesBytesThrough)
{
    Encryption::storeUnencrypted = true;
    auto data = valueTransformer(EncryptedTransformerNames::data);
    EXPECT_EQ(data->transformedValue(QByteArray("abc"))->toByteArray(), QByteArray("abc"));
    // This works although acceptUnencryptedValues is off: the one switch governs both directions.
    EXPECT_EQ(data->reverseTransformedValue(QByteArray("abc"))->toByteArray(), QByteArray("abc"));
}

TEST(RichTextTest, RoundTripKeepsFormats)
{
    const RichText rich = boldText(QStringLiteral("fett"));
    // Paragraphs are joined by a line feed in the plain string.
    EXPECT_EQ(rich.string(), QStringLiteral("normal fett\nzweite Zeile"));
    EXPECT_EQ(RichText::deserialize(rich.serialize()), rich);
    QTextDocument doc;
    rich.toDocument(doc);
    EXPECT_EQ(RichText::fromDocument(doc), rich);
    // The first four bytes are right, but a 9 follows where the values built in these tests have a
    // 1.
    EXPECT_FALSE(RichText::deserialize(QByteArray("SVRT\x09")));

    // What pasted text brings: colours, fonts, sizes, links, alignment,
    // margins and indents, read back value for value.
    QTextDocument pasted;
    pasted.setHtml(QStringLiteral(
        "<p align=center style='margin-top:12px; text-indent:8px'><b>fett</b> <i style='color:#ff0000; "
        "background-color:#00ff00'>kursiv</i> <span style='font-family:Serif; font-size:14pt; text-decoration: "
        "underline; letter-spacing:2px'>Schrift</span> <a href='https://example.org' title='Ziel'>Verweis</a></p>"
        "<p style='margin-left:20px; line-height:150%'><s>durch</s><sup>hoch</sup></p>"));
    const RichText rich2 = RichText::fromDocument(pasted);
    // Makes sure the HTML was really split into many formats; a single run would make the
    // comparison below worthless.
    ASSERT_GT(rich2.runs().size(), 5);
    // (Formats compare their values in the order they were set; the stored
    // form holds them by key.)
    const std::optional<RichText> back = RichText::deserialize(rich2.serialize());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->serialize(), rich2.serialize());
}

// A stored value whose formats hold values no document produces (here a
// font, which Qt's writer crashed on): the reader keeps the text and the
// formats it knows, and what it gives back can be written again.
TEST(RichTextTest, ForeignFormatValuesAreDroppedOnReading)
{
    // Builds a stored value by hand: the four letters without a length, a byte, the text, the
    // number of runs, then start, length and format of each. The stream version is fixed because
    // it decides how Qt encodes the values.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out.writeRawData("SVRT", 4);
    QMap<qint32, QVariant> properties;
    properties.insert(QTextFormat::FontWeight, 700);
    // The key is one the reader knows, but the value is a font where a list of family names
    // belongs. The image below is a type that has no place in the format.
    properties.insert(QTextFormat::FontFamilies, QVariant::fromValue(QFont(QStringLiteral("Serif"))));
    properties.insert(QTextFormat::UserProperty, QVariant::fromValue(QImage(2, 2, QImage::Format_RGB32)));
    out << quint8(1) << QStringLiteral("fett") << quint32(1) << qint32(0) << qint32(4)
        << qint32(QTextFormat::CharFormat) << properties << quint32(0);

    const std::optional<RichText> read = RichText::deserialize(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->string(), QStringLiteral("fett"));
    // Written and read a second time, so anything the reader wrongly kept would have to pass the
    // writer as well.
    const RichText again = *RichText::deserialize(read->serialize());
    QTextDocument doc;
    again.toDocument(doc);
    const QTextCharFormat format = doc.begin().begin().fragment().charFormat();
    EXPECT_EQ(format.fontWeight(), 700);
    EXPECT_FALSE(format.hasProperty(QTextFormat::UserProperty));
    // Whether the property is gone or replaced is left open; it just must not be a font any more.
    EXPECT_NE(format.property(QTextFormat::FontFamilies).metaType(), QMetaType::fromType<QFont>());
}

// Brushes whose stored style is no style at all (found by the fuzzer): they
// never reach a document.
TEST(RichTextTest, BrushesWithAnUnknownStyleAreDropped)
{
    // Walks the fragments of the document made from the text and looks at each brush in their
    // character formats. Block formats are not examined.
    const auto brushesArePlain = [](const RichText &text) {
        QTextDocument doc;
        text.toDocument(doc);
        for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QMap<int, QVariant> properties = it.fragment().charFormat().properties();
                for (const QVariant &value : properties) {
                    if (value.metaType() != QMetaType::fromType<QBrush>())
                        continue;
                    QByteArray bytes;
                    QDataStream out(&bytes, QIODevice::WriteOnly);
                    out << value.value<QBrush>();
                    // A brush is streamed with its style as the first byte. DiagCrossPattern is
                    // 14, so gradients and textures, which have higher numbers, also count as not
                    // plain here.
                    if (quint8(bytes.at(0)) > quint8(Qt::DiagCrossPattern))
                        return false;
                }
            }
        }
        return true;
    };

    QTextCharFormat red;
    red.setForeground(QBrush(Qt::red));
    QTextDocument doc;
    QTextCursor(&doc).insertText(QStringLiteral("rot"), red);
    QByteArray stored = RichText::fromDocument(doc).serialize();
    QByteArray brush;
    QDataStream out(&brush, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    // Streamed as a variant with the fixed version, so the bytes match those inside the stored
    // value and can be searched for.
    out << QVariant::fromValue(QBrush(Qt::red));
    const qsizetype at = stored.indexOf(brush);
    // If the pattern is not found the index is -1, and the write below would change some unrelated
    // byte.
    ASSERT_GE(at, 0);
    // A stored value holds its type (4 bytes) and null flag (1) before the
    // brush, whose first byte is the style.
    stored[at + 5] = char(171);
    const std::optional<RichText> read = RichText::deserialize(stored);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->string(), QStringLiteral("rot"));
    EXPECT_TRUE(brushesArePlain(*read));

    const QByteArray found = QByteArray::fromBase64(
        "U1ZSVAH/////AAAAAAAAABAAAAAAAAAABQAAAAAAAAAF+gcAAgb2//VTVlJUAf////8AAAAAAAAAEAIAqwAAAAAB/4iBgYGBgYH/AQAAAAAA"
        "AAEAAAAAAAAAsgAAAf+IgYGBgYGB/wEAAAAAAAAAAAX6BwACBvb/9RUVAAAAAC0tLS0tOi0tLcYAAABSXj8BCAACBvb/9RUVAAAIAAIG9v/1"
        "FRUAAAAALQBT");
    // Both outcomes are fine: the value may be refused, or it is read and its brushes are plain.
    if (const std::optional<RichText> fuzzed = RichText::deserialize(found))
        EXPECT_TRUE(brushesArePlain(*fuzzed));
}

// A block format pointing at a text object (a list of the document it was
// taken from) crashed the document it was put into (found by the fuzzer).
TEST(RichTextTest, ObjectIndexesOfAnotherDocumentAreDropped)
{
    const QByteArray found = QByteArray::fromBase64(
        "U1ZSVAH/////AAAAAAAAABACAAAAAAAAAQAAAAAAAAAC/wEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
        "AAAAALIA");
    // This value must be read, not refused; dropping the one property is enough.
    const std::optional<RichText> read = RichText::deserialize(found);
    ASSERT_TRUE(read);
    QTextDocument doc;
    read->toDocument(doc);
    // ObjectIndex is a number that means something just within its own document, where it ties the
    // block to a list or another object. In a new document it would point at nothing or at the
    // wrong object.
    EXPECT_FALSE(doc.begin().blockFormat().hasProperty(QTextFormat::ObjectIndex));

    // A list item of our own writing comes back as a plain paragraph.
    QTextDocument listed;
    QTextCursor cursor(&listed);
    cursor.insertList(QTextListFormat::ListDisc);
    cursor.insertText(QStringLiteral("Punkt"));
    const RichText again = *RichText::deserialize(RichText::fromDocument(listed).serialize());
    QTextDocument target;
    again.toDocument(target);
    // Compares the text alone, since the list itself is lost in the round trip.
    EXPECT_EQ(target.toPlainText(), listed.toPlainText());
}

// Stored values whose counts ask for far more than they hold. The first was
// found by the fuzzer: seconds and gigabytes under the sanitizers, as Qt's
// readers reserve what a count asks for before reading. A region claiming
// two billion rectangles kept Qt's reader looping for minutes on any
// machine. Counts are checked against the bytes that are there: the damaged
// values are refused, and the text before a value of a kind that is not ours
// is kept.
TEST(RichTextTest, StoredCountsAreCheckedAgainstTheValueNotBelieved)
{
    const QByteArray found = QByteArray::fromBase64(
        "U1ZSVAH/////AAAAAAAAABAAAAAAAAAAAQAAAAAAKysrKysrKysrKysrKysrKysrKysrKysrKwAAEAAAACsrKysrKysrKysrKysrKysrKysrKysr"
        "KysrKysrAAAQAAAAKysrKysrKysrKysrKysrKwAAAAAAAAAAAAA=");
    // The text "Text" with one run whose format holds one value of `type`.
    const auto withValue = [](quint32 type, const QByteArray &value) {
        // Writes the type, a null flag and then the raw value, the way a variant is streamed.
        // Doing this by hand lets the value be damaged, which streaming a real object would not
        // allow.
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        out.writeRawData("SVRT", 4);
        out << quint8(1) << QStringLiteral("Text") << quint32(1) << qint32(0) << qint32(4)
            << qint32(QTextFormat::CharFormat) << quint32(1) << qint32(QTextFormat::FontFamilies) << type << qint8(0);
        out.writeRawData(value.constData(), int(value.size()));
        return bytes;
    };
    const auto streamed = [](const auto &write) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        write(out);
        return bytes;
    };
    // The count says 0x7fffffff, that is 2147483647 families, and one name follows.
    const QByteArray fontOfTwoBillionFamilies = withValue(QMetaType::QFont, streamed([](QDataStream &out) {
        out << QStringLiteral("Serif") << QString();
        out.writeRawData(QByteArray(31, '\0').constData(), 31);
        out << quint32(0x7fffffff) << QStringLiteral("Serif");
    }));
    // Again 2147483647 entries are announced and one is there.
    const QByteArray listOfTwoBillionNames =
        withValue(QMetaType::QStringList, streamed([](QDataStream &out) { out << quint32(0x7fffffff) << QStringLiteral("AB"); }));
    // For these types a count that cannot be met spoils the whole value, unlike the region below.
    for (const QByteArray &value : {found, fontOfTwoBillionFamilies, listOfTwoBillionNames})
        EXPECT_FALSE(RichText::deserialize(value)) << value.toBase64().constData();

    // A region's own bytes: the kind of list (rectangles) and their count.
    const QByteArray region = withValue(QMetaType::QRegion, streamed([](QDataStream &out) {
        // Streaming the array puts its length of 8 in front, so the region's own bytes have a
        // clear end. The reader can step over them without looking at the count inside.
        out << QByteArray::fromHex("0000000a7fffffff");
    }));
    const std::optional<RichText> read = RichText::deserialize(region);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->string(), QStringLiteral("Text"));
    ASSERT_EQ(read->runs().size(), 1);
    // withValue() files the region under FontFamilies, so this is the key that has to be missing.
    // The run itself remains.
    EXPECT_FALSE(read->runs().first().format.hasProperty(QTextFormat::FontFamilies));
}

// A colour of no kind and a length of no type (found by the fuzzer): Qt
// takes any stored number for them; they are dropped, the rest is read.
TEST(RichTextTest, ColoursAndLengthsOfNoKindAreDropped)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out.writeRawData("SVRT", 4);
    // Three properties: an underline colour whose kind is 99, a font weight of 700, and a frame
    // width whose length type is 65535. The sound one stands between the damaged ones, so it is
    // reached only if the reader consumes exactly the bytes of the colour it drops.
    out << quint8(1) << QStringLiteral("Text") << quint32(1) << qint32(0) << qint32(4) << qint32(QTextFormat::CharFormat)
        << quint32(3) << qint32(QTextFormat::TextUnderlineColor) << quint32(QMetaType::QColor) << qint8(0) << qint8(99)
        << quint16(0xffff) << quint16(1) << quint16(2) << quint16(3) << quint16(0) << qint32(QTextFormat::FontWeight)
        << QVariant(700) << qint32(QTextFormat::FrameWidth) << quint32(QMetaType::QTextLength) << qint8(0)
        << qint32(65535) << 1.0 << quint32(0);
    const std::optional<RichText> read = RichText::deserialize(bytes);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->runs().size(), 1);
    EXPECT_EQ(read->runs().first().format.properties().keys(), QList<int>{QTextFormat::FontWeight});
}

// Runs that overlap (a damaged value; ours never do): the later one formats
// what they share, and a document is made from them without looking at every
// run for every stretch of text.
TEST(RichTextTest, OverlappingRunsGiveTheLaterOneItsStretch)
{
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat italic;
    italic.setFontItalic(true);
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out.writeRawData("SVRT", 4);
    // Each run is given by start and length. Bold covers positions 0 to 3 and italic 2 to 7, so
    // they share 2 and 3; the italic run also goes over the line feed at 6.
    out << quint8(1) << QStringLiteral("abcdef\nghij") << quint32(2) << qint32(0) << qint32(4)
        << static_cast<const QTextFormat &>(bold) << qint32(2) << qint32(6) << static_cast<const QTextFormat &>(italic)
        << quint32(0);
    const std::optional<RichText> read = RichText::deserialize(bytes);
    ASSERT_TRUE(read);
    QTextDocument doc;
    read->toDocument(doc);
    ASSERT_EQ(doc.blockCount(), 2);
    // Spells the document out as text: the characters of each fragment, a letter for its format,
    // and a bar after each block.
    QString shape;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            // Italic is asked first, so a fragment that was both italic and bold would show as
            // "i".
            shape += it.fragment().text() + QLatin1Char(f.fontItalic() ? 'i' : f.fontWeight() == QFont::Bold ? 'b' : '-');
        }
        shape += QLatin1Char('|');
    }
    // "ab" is bold and "cdef" italic, then the block ends; in the second block "g" is still
    // italic, as position 7, and "hij" has neither format.
    EXPECT_EQ(shape, QStringLiteral("abbcdefi|gihij-|"));
}

TEST(ChronicleTest, NamesColoursAndDayEnd)
{
    // Needed here because this test has no fixture whose SetUp would register the transformers.
    registerValueTransformers();
    const struct { int raw; const char *name; const char *colour; } kinds[] = {
        {0, "Session", "blue"}, {1, "Transaktion", "green"}, {2, "Event", "gray"}, {3, "Ziel", "gray"},
        {4, "ICD10 Diagnose", "purple"}, {5, "Medikament", "red"}, {6, "Profil", "orange"},
    };
    auto names = valueTransformer(QStringLiteral("ChronProfileEventTypeToStringTransformer"));
    auto colours = valueTransformer(QStringLiteral("ChronProfileEventTypeToColorTransformer"));
    for (const auto &k : kinds) {
        EXPECT_EQ(names->transformedValue(k.raw)->toString(), QString::fromUtf8(k.name));
        EXPECT_EQ(colours->transformedValue(k.raw)->value<QColor>(), QColor(QString::fromLatin1(k.colour)));
    }
    // A double is accepted if it is a whole number: 3.0 is a kind, while 3.5 is refused below.
    EXPECT_EQ(names->transformedValue(3.0)->toString(), QStringLiteral("Ziel"));
    // Numbers just outside 0 to 6, a fraction, a string that looks like a number and an empty
    // variant give no value, not a default name or colour.
    for (const QVariant &bad : {QVariant(7), QVariant(-1), QVariant(3.5), QVariant(QStringLiteral("3")), QVariant()}) {
        EXPECT_FALSE(names->transformedValue(bad));
        EXPECT_FALSE(colours->transformedValue(bad));
    }
    EXPECT_FALSE(chronProfileEventTypeFromRaw(7));
    // Even a valid name is not turned back into its kind; this transformer works one way.
    EXPECT_FALSE(names->reverseTransformedValue(QStringLiteral("Ziel")));

    auto dayEnd = valueTransformer(QStringLiteral("DateToDayEndTransformer"));
    const QDateTime morning(QDate(2024, 5, 6), QTime(10, 15));
    // The end of a day is its last full second, without milliseconds.
    EXPECT_EQ(dayEnd->transformedValue(morning)->toDateTime(), QDateTime(QDate(2024, 5, 6), QTime(23, 59, 59)));
    const QDateTime late(QDate(2024, 5, 6), QTime(23, 59, 59));
    // Applying it to a day end changes nothing, and the reverse direction gives back the date it
    // gets.
    EXPECT_EQ(dayEnd->transformedValue(late)->toDateTime(), late);
    EXPECT_EQ(dayEnd->reverseTransformedValue(late)->toDateTime(), late);
    EXPECT_FALSE(dayEnd->transformedValue(QStringLiteral("heute")));
}

}
