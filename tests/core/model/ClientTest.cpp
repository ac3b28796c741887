/*
 * Exercises a client record and what hangs on it: defaults, placeholders, import, validation,
 * grade scales, sorting, chronicle texts, avatar and change signals. The tests work through the
 * context that the ModelFixture base supplies, and login() brings the therapist whose settings
 * some defaults are read from. Errors come back as optionals, so an expected false from save() or
 * deleteObject() means success. The last two tests store a practice on disk, flip a bit in an
 * index and then go on through the ordinary accessors, so that repair or fallback has to happen
 * beneath them. Across a restart they carry ids and look the clients up again.
 */
#include "ModelFixture.h"

#include "clients/DefaultText.h"
#include "model/Client.h"
#include "model/ClientEvent.h"
#include "model/ClientSerealized.h"
#include "model/ContingentElement.h"
#include "model/Goal.h"
#include "model/GradeText.h"
#include "model/PIDEntry.h"
#include "model/Person.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "shell/RecordingMessageBox.h"

#include "StoreDamage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

namespace {

class ClientTest : public ModelFixture
{
protected:
    void TearDown() override
    {
        // The loader is static and outlives the test object. Without this reset the lambda
        // installed by the Avatar test would go on answering for later tests.
        Client::setImageLoader({});
        ModelFixture::TearDown();
    }
    // Runs the predicate over the fetched clients and returns the matches, possibly none. The
    // fetch result is dereferenced at once, so this is for places where the fetch is expected to
    // succeed. Callers use size() to count equal ids, or value(0), which gives null for an empty
    // list.
    QList<Client *> withId(const QString &id)
    {
        return *context()->fetch<Client>([&](const Client *c) { return c->id() == id; });
    }
    // Anna with 5 sessions booked on her contingent "Kasse" of 10 units and
    // Bert with none, stored in `folder`, where a failing disk then flips a
    // bit of the key in one entry of the sessions' client index. Their ids.
    std::pair<QString, QString> practiceWithADamagedIndex(const QString &folder)
    {
        // Set before the login, so that everything created below goes into the store file in this
        // folder, the one that is damaged further down.
        CoreDataManager::setDataFolder(folder);
        Therapist *t = login();
        Client *anna = Client::create();
        Client *bert = Client::create();
        t->addClient(anna);
        t->addClient(bert);
        ContingentElement *kasse = ContingentElement::create();
        kasse->setKey(QStringLiteral("Kasse"));
        kasse->setTotalValue(10);
        anna->setProp_contingents({kasse});
        for (int i = 0; i < 5; ++i) {
            Session *s = Session::create();
            // A session names its contingent by text, so this string must equal the key set above
            // for the session to be counted. Five such sessions use 5 of the 10 units.
            s->setContingentUsedName(QStringLiteral("Kasse"));
            anna->addSession(s);
        }
        // Taken as plain strings before the restart, because the object pointers are not to be
        // used after it.
        const std::pair<QString, QString> ids{anna->id(), bert->id()};
        saveAndRestart();
        // Comes after the save, when the index entries are in the file, and before the next login
        // reads them. EXPECT is used because the ASSERT macros return without a value and cannot
        // stand in a function that returns one.
        EXPECT_TRUE(damageAnIndexEntryOf(QDir(folder).filePath(QStringLiteral("Sorvalin.sqlite")), QStringLiteral("Session"),
                                         QStringLiteral("ix_Session_client")));
        login();
        return ids;
    }
};

// A valid Austrian insurance number: the check digit 4 is (3,7,9,_,5,8,4,2,1,6)
// weighted over 1 2 3 _ 0 1 0 1 8 0 modulo 11.
const QString validInsuranceNumber = QStringLiteral("1237010180");

}

TEST_F(ClientTest, NewClientHasCodeAvatarPersonAndThreeScales)
{
    Client *c = Client::create();
    EXPECT_EQ(c->avatar1(), QStringLiteral("man_default"));
    EXPECT_EQ(c->version(), 15);
    EXPECT_EQ(c->id().size(), 8);
    ASSERT_NE(c->person(), nullptr);
    EXPECT_FALSE(c->substitutePerson());
    // Missing and zero are different states here: a placeholder made under a login carries the
    // number 0.
    EXPECT_FALSE(c->customerNumber().has_value());
    const auto scales = c->prop_gradeText();
    ASSERT_EQ(scales.size(), 3);
    // Comparing position with index checks the order as well as the count: the positions have to
    // run 0, 1, 2.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(scales[i]->position(), i);
    EXPECT_EQ(c->gradeText1(), QStringLiteral("Körperliches Wohlbefinden"));
    EXPECT_EQ(c->gradeText3(), QStringLiteral("Soziale Kompetenz"));
    EXPECT_EQ(c->chronProfileEventType, 6);
}

// The placeholder is recognised by its id alone: createDummy() returns the client that bears it
// and makes one only when none is found. Giving that client another id therefore adopts it, and
// the next call has to start a fresh placeholder.
TEST_F(ClientTest, DummyIsFoundUntilAdoptedWithANewCode)
{
    Client *first = Client::createDummy();
    EXPECT_EQ(first->id(), QStringLiteral("DummyClient"));
    EXPECT_EQ(Client::createDummy(), first) << "the unsaved placeholder is found";
    // Saving moves the placeholder from a pending insert to a stored row; the lookup has to find
    // it in both states.
    ASSERT_FALSE(context()->save());
    EXPECT_EQ(Client::createDummy(), first);

    first->setId(QStringLiteral("AB123456"));
    Client *next = Client::createDummy();
    EXPECT_NE(next, first);
    EXPECT_EQ(next->id(), QStringLiteral("DummyClient"));
    // The adopted client no longer matches the placeholder id and the new one does, so the count
    // stays at one.
    EXPECT_EQ(withId(QStringLiteral("DummyClient")).size(), 1);
}

TEST_F(ClientTest, FailedDummyLookupIsLoggedAndMakesAPlaceholder)
{
    Client *stored = Client::createDummy();
    // Used up by the lookup inside the next createDummy(), which then logs the error and goes on
    // as if nothing had been found. A failed lookup thus leaves two records with the same
    // placeholder id.
    context()->injectFetchFailures(1);
    Client *made = Client::createDummy();
    EXPECT_NE(made, stored);
    EXPECT_EQ(made->id(), QStringLiteral("DummyClient"));
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral(" : createDummy() -> ")));
}

// No lookup takes place here, in contrast to createDummy(): each of the two calls makes its own
// record, and both bear the same id. Code that searches by this id must expect several matches.
TEST_F(ClientTest, BillDummyIsNewOnEveryCall)
{
    Client *a = Client::createBillDummy();
    Client *b = Client::createBillDummy();
    EXPECT_NE(a, b);
    EXPECT_EQ(withId(QStringLiteral("BillDummyClient")).size(), 2);
    EXPECT_FALSE(a->customerNumber().has_value());
    // The birthday is stored as a date with a time, so the expected value is the start of that day
    // and not a bare date.
    EXPECT_EQ(a->person()->birthday(), QDate(1980, 1, 1).startOfDay());
}

TEST_F(ClientTest, PlaceholdersTakeTheSettingsDefaults)
{
    // Made before login(), so there are no therapist's settings to read and fixed values apply: 60
    // per hour and a unit of 3600 seconds, which is one hour.
    Client *without = Client::createBillDummy();
    EXPECT_EQ(without->costPerHour(), 60.0);
    EXPECT_EQ(without->unitDuration(), 3600.0);
    EXPECT_FALSE(without->useUnitsAsDuration());

    Therapist *t = login();
    t->settings()->setDefaultCostPerHour(95.5);
    // Durations are in seconds, so this is a unit of 50 minutes.
    t->settings()->setDefaultUnitDuration(3000);
    t->settings()->setDefaultUseUnitsAsDuration(true);
    Client *dummy = Client::createDummy();
    EXPECT_EQ(dummy->costPerHour(), 95.5);
    EXPECT_EQ(dummy->unitDuration(), 3000.0);
    EXPECT_TRUE(dummy->useUnitsAsDuration());
    EXPECT_EQ(dummy->customerNumber(), 0);
    EXPECT_EQ(dummy->note(), QStringLiteral(""));
    EXPECT_TRUE(t->clients().isEmpty()) << "placeholders belong to no therapist";
}

TEST_F(ClientTest, ImportedClient)
{
    ClientSerealized r;
    r._id = QStringLiteral("W1");
    r._name = QStringLiteral("MaMu");
    r._realName = QStringLiteral("Max");
    // Hours, minutes and seconds: 1 * 3600 + 30 * 60 + 0 gives the 5400 seconds expected below.
    r._unitDuration = QStringLiteral("1:30:00");
    // There is no month 13. The import has to go on and leave the birthday invalid instead of
    // giving up on the whole client.
    r._birthDate = QStringLiteral("1980-13-01");
    // Below the smallest 32-bit value, -2147483648, at which the import has to stop. Plain
    // narrowing would wrap round to -705032704 and look like an ordinary number.
    r._goalNumberOfSessions = -5'000'000'000LL;
    Client *c = Client::create(r);
    EXPECT_EQ(c->id(), QStringLiteral("W1"));
    EXPECT_EQ(c->person()->codeName(), QStringLiteral("MaMu"));
    EXPECT_EQ(c->person()->firstName(), QStringLiteral("Max"));
    EXPECT_TRUE(c->person()->address1().isNull());
    EXPECT_EQ(c->costPerHour(), 0.0) << "not the settings' default";
    // The record's active flag was not touched, so this also pins down its default: a client
    // imported without a word on it is active.
    EXPECT_TRUE(c->active());
    EXPECT_FALSE(c->useUnitsAsDuration());
    EXPECT_EQ(c->unitDuration(), 5400.0);
    EXPECT_FALSE(c->person()->birthday().isValid());
    EXPECT_TRUE(c->avatar1().isNull()) << "the import overwrites the default avatar";
    EXPECT_EQ(c->goalNumberOfSessions(), std::numeric_limits<qint32>::min());

    // 1980 was a leap year, so this day exists and must come through the parsing unchanged.
    r._birthDate = QStringLiteral("1980-02-29");
    r._active = false;
    Client *d = Client::create(r);
    EXPECT_EQ(d->person()->birthday().date(), QDate(1980, 2, 29));
    EXPECT_FALSE(d->active());

    // Qt's number parsing accepts this text as infinity, so a successful conversion alone does not
    // show that a length is usable. The value has to be dropped, which the optional behind
    // unitDuration_() makes visible.
    r._unitDuration = QStringLiteral("inf");
    EXPECT_FALSE(Client::create(r)->unitDuration_()) << "a length that is no number is missing";
}

// validateCodeName() returns nothing when the name is accepted and the message for the user when
// it is not, hence the inverted comparison with `passes`. The limit of ten counts characters as a
// reader sees them.
TEST_F(ClientTest, CodeNameRule)
{
    Client *c = Client::create();
    const QString message = QStringLiteral("Der Code-Name darf nicht leer oder länger als 10 Zeichen sein!");
    struct Case {
        QString codeName;
        bool passes;
    };
    // The accented e is written as a letter plus a combining mark, so six of them are 12 QChars. A
    // check on QString::size() would refuse that name. The eleven letters after it are the
    // shortest length that is too long.
    const Case cases[] = {
        {QStringLiteral("ABCDEFGHIJ"), true},
        {QStringLiteral("ÄÖÜäöüßéèê"), true},              // ten characters, more bytes
        {QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"), true}, // six characters as seen
        {QStringLiteral("ABCDEFGHIJK"), false},
        {QStringLiteral(""), false},
        {QString(), false},
    };
    for (const Case &k : cases) {
        c->person()->setCodeName(k.codeName);
        const auto result = c->validateCodeName();
        EXPECT_EQ(!result.has_value(), k.passes) << k.codeName.toStdString();
        if (result) {
            EXPECT_EQ(*result, message);
        }
    }
    // With the person gone there is no code name to read; the rule treats that like an empty name
    // and gives the same message.
    context()->deleteObject(c->person());
    EXPECT_EQ(c->validateCodeName(), message);
}

// warningLableHidden() is true when the data needed for billing are complete. The adult cases
// start from a complete client and spoil one thing, so a false result points to that thing alone.
TEST_F(ClientTest, BillingDataTest)
{
    const QDate today = QDate::currentDate();
    // The birthday is put on today's date the given number of years back, so the client reaches
    // exactly that age today. With 15 and 14 the two sides of the age limit are tested, whatever
    // day the test runs on.
    auto completeClient = [&](int ageInYears) {
        Client *c = Client::create();
        Person *p = c->person();
        p->setBirthday(today.addYears(-ageInYears).startOfDay());
        p->setInsuranceNumber(validInsuranceNumber);
        p->setFirstName(QStringLiteral("Max"));
        p->setLastName(QStringLiteral("Muster"));
        p->setAddress1(QStringLiteral("Gasse 1"));
        p->setAddress2(QStringLiteral("1010 Wien"));
        p->setCodeName(QStringLiteral("MaMu"));
        return c;
    };
    EXPECT_TRUE(completeClient(15)->warningLableHidden());
    EXPECT_FALSE(completeClient(14)->warningLableHidden()) << "a minor needs a substitute person";

    Client *minor = completeClient(14);
    // Switching the flag on supplies a substitute person without any data. The warning therefore
    // stays until names, address and insurance number are filled in below.
    minor->setLegalPersonUsed(true);
    EXPECT_FALSE(minor->warningLableHidden());
    Person *s = minor->substitutePerson();
    s->setFirstName(QStringLiteral("Eva"));
    s->setLastName(QStringLiteral("Muster"));
    s->setAddress1(QStringLiteral("Gasse 1"));
    s->setAddress2(QStringLiteral("1010 Wien"));
    s->setInsuranceNumber(QStringLiteral("x")); // only tested for being there
    EXPECT_TRUE(minor->warningLableHidden());

    Client *noBirthday = completeClient(40);
    noBirthday->person()->setBirthday({});
    EXPECT_FALSE(noBirthday->warningLableHidden());
    Client *badNumber = completeClient(40);
    // The fourth digit is the check digit. The others give 1*3 + 2*7 + 3*9 + 0*5 + 1*8 + 0*4 + 1*2
    // + 8*1 + 0*6 = 62, and 62 modulo 11 is 7, so a 4 in that place fails although the length is
    // right.
    badNumber->person()->setInsuranceNumber(QStringLiteral("1234010180"));
    EXPECT_FALSE(badNumber->warningLableHidden());

    // Switching the flag off deletes the substitute and does not merely unlink it; `s` is kept to
    // see that on the object itself.
    minor->setLegalPersonUsed(false);
    EXPECT_EQ(minor->substitutePerson(), nullptr);
    EXPECT_TRUE(s->isDeleted());
}

TEST_F(ClientTest, GradeScalesAreRepairedToThree)
{
    // Two scales of the client's own, the middle one missing: they stay, and
    // only the missing position gets its default.
    Client *c = Client::create();
    const auto defaults = c->prop_gradeText();
    defaults[0]->setText(QStringLiteral("Antrieb"));
    defaults[2]->setText(QStringLiteral("Angst"));
    ASSERT_FALSE(context()->deleteObject(defaults[1]));
    // gradeText() gives the stored relation as it is, with the gap. The repair happens in
    // prop_gradeText(), so the order of these two calls matters.
    ASSERT_EQ(c->gradeText().size(), 2);
    const auto repaired = c->prop_gradeText();
    ASSERT_EQ(repaired.size(), 3);
    // Pointers are compared, not titles: the client's own scales have to remain the same objects,
    // not copies with equal text.
    EXPECT_EQ(repaired[0], defaults[0]);
    EXPECT_EQ(repaired[2], defaults[2]);
    EXPECT_EQ(c->gradeText1(), QStringLiteral("Antrieb"));
    EXPECT_EQ(c->gradeText2(), DefaultText::GetGradeTextTitle(1));
    EXPECT_EQ(c->gradeText3(), QStringLiteral("Angst"));
    ASSERT_FALSE(context()->save());
    // Goes through the stored scales and not through the client's list, because a scale that had
    // lost its client would be absent from that list.
    for (GradeText *g : *context()->fetch<GradeText>())
        EXPECT_EQ(g->gtClient(), c) << "no scale is left without its client";
    c->setGradeText2(QStringLiteral("Schlaf"));
    EXPECT_EQ(c->gradeText2(), QStringLiteral("Schlaf"));
    // A cleared title stays cleared when read. The repair fills in a missing scale, not a missing
    // title on a scale that exists.
    c->setGradeText2(std::nullopt);
    EXPECT_FALSE(c->gradeText2().has_value());
    // The index counts from 0, so 4 is the fifth title. Beyond the three scales a client gets, a
    // numbered name is made up.
    EXPECT_EQ(DefaultText::GetGradeTextTitle(4), QStringLiteral("Beurteilung 5"));
}

TEST_F(ClientTest, SortedCollections)
{
    Client *c = Client::create();
    // Added out of order, so that neither the order of insertion nor its reverse, 2, 3, 1, can
    // pass for the descending order expected below.
    for (int nr : {1, 3, 2}) {
        auto *e = context()->insert<PIDEntry>();
        e->setNr(nr);
        c->addPIDEntry(e);
    }
    QList<qint32> numbers;
    for (const PIDEntry *e : c->PIDEntries())
        numbers.append(e->nr());
    EXPECT_EQ(numbers, (QList<qint32>{3, 2, 1}));

    const QDateTime base(QDate(2024, 3, 1), QTime(10, 0));
    QList<Session *> made;
    // made[0] to made[3] lie on day 2, no day, day 0 and day 1. Sorted by date that is made[2],
    // made[3], made[0], and then made[1], which has none.
    for (int offset : {2, -1, 0, 1}) { // -1: no date
        auto *s = context()->insert<Session>();
        if (offset >= 0)
            s->setDateTime(base.addDays(offset));
        c->addToMany(QStringLiteral("sessions"), s);
        made.append(s);
    }
    EXPECT_EQ(c->prop_sessions(), (QList<Session *>{made[2], made[3], made[0], made[1]}))
        << "oldest first, a session without a date last";

    auto *g1 = context()->insert<Goal>();
    auto *g2 = context()->insert<Goal>();
    g1->setAddedDate(base.addDays(1));
    g2->setAddedDate(base);
    // Handed over with the later goal first. Setting the list must also set the other side of the
    // relation, which goalClient() shows.
    c->setProp_goals({g1, g2});
    EXPECT_EQ(c->prop_goals(), (QList<Goal *>{g2, g1}));
    EXPECT_EQ(g1->goalClient(), c);
}

TEST_F(ClientTest, NoteAsRichTextKeepsOnlyItsText)
{
    Client *c = Client::create();
    c->setNoteAttr(QStringLiteral("<html><body><b>Wichtig</b> und normal</body></html>"));
    EXPECT_EQ(c->note(), QStringLiteral("Wichtig und normal"));
    c->setNoteAttr(QStringLiteral("nur Text"));
    EXPECT_EQ(c->noteAttr(), QStringLiteral("nur Text"));
    // A null text has to stay null and not come back as an empty string from the conversion to
    // plain text.
    c->setNoteAttr(QString());
    EXPECT_TRUE(c->note().isNull());
}

TEST_F(ClientTest, ChronicleEntry)
{
    Client *c = Client::create();
    c->person()->setFirstName(QStringLiteral("Max"));
    c->person()->setLastName(QStringLiteral("Muster"));
    EXPECT_EQ(c->informationPrim(), QStringLiteral("Max Muster erstellt"));
    // Without a creation date the list holds only the title line; once the date is set, it is
    // added at the end with a two-digit year.
    EXPECT_EQ(c->search(), QStringList{QStringLiteral("Max Muster erstellt")});
    c->setDateTimeCreated(QDateTime(QDate(2024, 5, 7), QTime(9, 0)));
    EXPECT_EQ(c->search().last(), QStringLiteral("07.05.24"));
}

TEST_F(ClientTest, Avatar)
{
    // Two 4x2 images: "rot" all red, "blau" all blue; "grau" is missing.
    Client::setImageLoader([](const QString &name) {
        // Four pixels wide, so that a combined avatar has two columns from each image. An unknown
        // name gets a null QImage, which stands for a missing picture.
        QImage img(4, 2, QImage::Format_ARGB32);
        if (name == QStringLiteral("rot"))
            img.fill(Qt::red);
        else if (name == QStringLiteral("blau"))
            img.fill(Qt::blue);
        else if (name == Client::cautionImageName())
            img.fill(Qt::yellow);
        else
            return QImage();
        return img;
    });
    Client *c = Client::create();
    c->setAvatar1(QStringLiteral("rot"));
    EXPECT_EQ(c->prop_avatar().pixelColor(0, 0), QColor(Qt::red));
    c->setActive(false);
    // An inactive client's picture is drawn without colour. Equal red, green and blue parts prove
    // that without fixing the shade.
    const QColor grey = c->prop_avatar().pixelColor(0, 0);
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.green(), grey.blue());

    c->setActive(true);
    c->setAvatar2(QStringLiteral("blau"));
    const QImage both = c->prop_avatar();
    ASSERT_EQ(both.size(), QSize(4, 2));
    EXPECT_EQ(both.pixelColor(0, 1), QColor(Qt::blue)) << "left half from the second image";
    EXPECT_EQ(both.pixelColor(3, 0), QColor(Qt::red)) << "right half from the first";

    c->setAvatar2(QStringLiteral("grau"));
    EXPECT_TRUE(c->prop_avatar().isNull()) << "one of two images missing: no avatar";
    // With a single picture, a missing file or no name at all leads to the caution image, yellow
    // in this loader. The pair above has no such fallback and gives a null image.
    c->setAvatar2(QString());
    c->setAvatar1(QStringLiteral("grau"));
    EXPECT_EQ(c->prop_avatar().pixelColor(0, 0), QColor(Qt::yellow));
    c->setAvatar1(QString());
    EXPECT_EQ(c->prop_avatar().pixelColor(0, 0), QColor(Qt::yellow));
}

TEST_F(ClientTest, NameChangesReachTheClientsDisplayKeys)
{
    Therapist *t = login();
    Client *c = Client::create();
    t->addClient(c);
    QStringList keys;
    // Connected after the client has joined the therapist, so only the changes made from here on
    // are counted.
    QObject::connect(c->notifier(), &store::ObjectNotifier::changed, [&](const QString &k) { keys.append(k); });

    c->person()->setLastName(QStringLiteral("Muster"));
    // The last name belongs to the person, yet the client has to announce each of its own keys
    // that are built from it, and exactly once.
    for (const char *k : {"nameToShow", "minimalNameWithActiveState", "nameToShowWithActiveState"})
        EXPECT_EQ(keys.count(QString::fromLatin1(k)), 1) << k;

    keys.clear();
    // Neither the client nor the person changes here. The setting decides which name is shown, so
    // it must be announced on the client as well.
    t->settings()->setShowRealNameInsteadCodename(true);
    EXPECT_EQ(keys.count(QStringLiteral("nameToShow")), 1);
    EXPECT_EQ(keys.count(QStringLiteral("person.minimalName")), 1);

    keys.clear();
    c->setLegalPersonUsed(true);
    c->substitutePerson()->setTelNr(QStringLiteral("0664"));
    // The flag and the phone number are two changes, so two signals are the least; more are
    // allowed. The new substitute has to be watched as soon as it exists.
    EXPECT_GE(keys.count(QStringLiteral("warningLableHidden")), 2);
}

// One entry of the sessions' client index names a row that is not there:
// the tables hold every session, so whatever meets the entry first, the
// client's list, a move of the session behind the entry or its delete, has
// the index rebuilt and goes on. The client never shows a part of its
// sessions as all of them, the contingent counts every session booked on it,
// and every save goes through.
TEST_F(ClientTest, IndexDamageMetWhileWorkingIsMendedAndNothingIsLost)
{
    struct Case
    {
        const char *name;
        // What is done first after the damage, and the sessions then.
        std::function<void(Client *bert, Session *behindTheEntry)> first;
        // Anna's sessions, Bert's sessions and the rows in the store once `first` has run, before
        // the further move and delete that every case goes through.
        int annas, berts, stored;
    };
    const Case cases[] = {
        {"the client's sessions read", [](Client *, Session *) {}, 5, 0, 5},
        {"the session behind the entry moved to another client",
         [](Client *bert, Session *s) { s->setClient(bert); }, 4, 1, 5},
        {"the session behind the entry deleted",
         [this](Client *, Session *s) { ASSERT_FALSE(context()->deleteObject(s)); }, 4, 0, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // gtest sets the fixture up once for the whole test, so it is renewed by hand here;
        // otherwise a later case would start with the store and login of the one before.
        TearDown();
        SetUp();
        RecordingMessageBox alerts;
        QTemporaryDir folder;
        const auto [annaId, bertId] = practiceWithADamagedIndex(folder.path());
        Client *anna = nullptr;
        Client *bert = nullptr;
        // Captures both pointers by reference, so the same call serves again after the restart
        // further down, when the old objects must not be used.
        const auto reload = [&] {
            anna = withId(annaId).value(0);
            bert = withId(bertId).value(0);
            ASSERT_TRUE(anna && bert);
        };
        reload();
        // Read past the index: the session whose entry is damaged has the largest key.
        const QList<Session *> all = *context()->fetch<Session>();
        ASSERT_EQ(all.size(), 5);
        c.first(bert, all.last());
        EXPECT_EQ(anna->sessions().size(), c.annas);
        EXPECT_EQ(bert->sessions().size(), c.berts);
        // 10 - 5 = 5 in the first case and 10 - 4 = 6 in the other two. A list cut short by the
        // index would show too many units left.
        EXPECT_EQ(anna->contingents().value(0)->value(), 10 - c.annas) << "units left";
        const auto saved = context()->save();
        // The message is evaluated only when the expectation fails, and then `saved` does hold an
        // error to describe.
        EXPECT_FALSE(saved) << saved->description.toStdString();

        // A move and a delete of other sessions, and a later save.
        ASSERT_GE(anna->sessions().size(), 2);
        // Anna loses one session to Bert here and another to the delete below. Hence the counts
        // after the restart: in the first case 5 - 2 = 3 for Anna, 0 + 1 = 1 for Bert and 5 - 1 =
        // 4 rows.
        anna->sessions().first()->setClient(bert);
        ASSERT_FALSE(context()->save());
        ASSERT_FALSE(context()->deleteObject(anna->sessions().first()));
        ASSERT_FALSE(context()->save());
        anna->setDefaultContingent(QStringLiteral("Kasse"));
        ASSERT_FALSE(context()->save());
        EXPECT_FALSE(context()->damage());
        // Lets queued events run first, since a message still waiting there would not yet be in
        // the list.
        QCoreApplication::processEvents();
        EXPECT_TRUE(alerts.alerts.isEmpty()) << "mended without a word";

        saveAndRestart();
        login();
        reload();
        EXPECT_EQ(anna->sessions().size(), c.annas - 2);
        EXPECT_EQ(bert->sessions().size(), c.berts + 1);
        // The same sum as before with two sessions fewer: 10 - (annas - 2), so 7 units in the
        // first case.
        EXPECT_EQ(anna->contingents().value(0)->value(), 12 - c.annas);
        // The program lets go of the store before the helpers below read the file on their own.
        CoreDataManager::resetForTests();
        const QString store = folder.filePath(QStringLiteral("Sorvalin.sqlite"));
        EXPECT_EQ(storeDamage::numbers(store, "SELECT count(*) FROM Session"), QList<qint64>{c.stored - 1});
        // SQLite's check also compares the indexes with their tables, so this shows that the
        // rebuilt index has reached the file.
        EXPECT_EQ(storeDamage::texts(store, "PRAGMA integrity_check"), QStringList{QStringLiteral("ok")});
        EXPECT_FALSE(QFileInfo::exists(store + QStringLiteral(".reindex")));
    }
}

// The same damage while another program holds the store: the index cannot
// be rebuilt now, so the client's sessions are read past it, whole; the
// store is marked for the rebuild at the next start, and the user told once,
// with the cause. Once the store is free, a move of the session behind the
// entry is saved.
TEST_F(ClientTest, IndexDamageThatCannotBeMendedNowIsToldOnceAndLeftForTheNextStart)
{
    RecordingMessageBox alerts;
    QTemporaryDir folder;
    const auto [annaId, bertId] = practiceWithADamagedIndex(folder.path());
    const QString store = folder.filePath(QStringLiteral("Sorvalin.sqlite"));
    // Ten milliseconds, so that attempts against the lock taken below fail quickly instead of
    // holding up the test.
    sqlite3_busy_timeout(context()->database(), 10);
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(store.toUtf8().constData(), &other), SQLITE_OK);
    // Takes SQLite's write lock at once without changing anything. In WAL mode others can still
    // read, which is the situation wanted: the sessions are readable, the index cannot be
    // rewritten.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    Client *anna = withId(annaId).value(0);
    Client *bert = withId(bertId).value(0);
    ASSERT_TRUE(anna && bert);
    EXPECT_EQ(anna->sessions().size(), 5);
    EXPECT_EQ(anna->contingents().value(0)->value(), 5);
    EXPECT_EQ(bert->sessions().size(), 0);
    EXPECT_TRUE(QFileInfo::exists(store + QStringLiteral(".reindex")));
    QCoreApplication::processEvents();
    // One message although both clients' lists and the contingent have been read. ASSERT is needed
    // because the next lines access the first entry.
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].messageText, QStringLiteral("Fehlerhafter Index in Ihren Daten"));
    EXPECT_TRUE(alerts.alerts[0].informativeText.startsWith(
        QStringLiteral("Ein Index Ihrer gespeicherten Daten ist fehlerhaft und ließ sich jetzt nicht neu aufbauen: Die "
                       "gespeicherten Daten werden gerade von einem anderen Programm benutzt.")))
        << alerts.alerts[0].informativeText.toStdString();
    // A faulty index has cost no rows, so the context does not count the data themselves as
    // damaged.
    EXPECT_FALSE(context()->damage());

    // Must come before the save below, which needs the write lock held by this connection.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The last session is the one behind the damaged entry, so moving it changes the very key that
    // the index holds wrongly.
    context()->fetch<Session>()->last()->setClient(bert);
    const auto saved = context()->save();
    EXPECT_FALSE(saved) << saved->description.toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(alerts.alerts.size(), 1);

    saveAndRestart();
    login();
    // All five sessions were Anna's and one was moved: 4 remain and Bert has 1, read back from the
    // file.
    EXPECT_EQ(withId(annaId).value(0)->sessions().size(), 4);
    EXPECT_EQ(withId(bertId).value(0)->sessions().size(), 1);
}
