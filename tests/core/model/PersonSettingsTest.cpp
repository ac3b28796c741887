/*
 * Checks how persons, settings, contingents and grade texts compute, default or refuse values,
 * mostly against fixed German texts. Objects come from static create functions or as bare rows
 * inserted into the fixture's context, and are then read back through their own getters. Several
 * prop_ accessors add a default or a check to the plain ones, so some tests compare the two. The
 * contingent tests also read the fixture's `messages`, which collects the refusal texts, and one
 * test restarts the program and reads its settings again through login().
 */
#include "ModelFixture.h"

#include "model/Client.h"
#include "model/ContingentElement.h"
#include "model/CustomAccElementType.h"
#include "model/GradeText.h"
#include "model/Person.h"
#include "model/Session.h"
#include "model/Settings.h"

#include <QDir>
#include <QFileInfo>

namespace {
class PersonSettingsTest : public ModelFixture
{
};
}

// The proposal joins the first two characters of each name and is stored as the code name. A last
// name of two characters is left out; a first name that short, or missing, gives no proposal, and
// the old code name stays.
TEST_F(PersonSettingsTest, CodeNameProposal)
{
    struct Case {
        QString first;
        QString last;
        QString before;
        QString expected;
    };
    // Max and Muster give MaMu, Max and Li just Ma, and Al leaves alt in place. In the last row a
    // combining mark follows the first letter, so two characters take three code units: a cut
    // after two units would lose the b.
    const Case cases[] = {
        {QStringLiteral("Max"), QStringLiteral("Muster"), QStringLiteral("alt"), QStringLiteral("MaMu")},
        {QStringLiteral("Max"), QStringLiteral("Li"), QStringLiteral("alt"), QStringLiteral("Ma")},
        {QStringLiteral("Al"), QStringLiteral("Muster"), QStringLiteral("alt"), QStringLiteral("alt")},
        {QString(), QStringLiteral("Muster"), QStringLiteral("alt"), QStringLiteral("alt")},
        {QStringLiteral("Ä\u0308bc"), QStringLiteral("Öz"), QStringLiteral("alt"), QStringLiteral("Ä\u0308b")},
    };
    for (const Case &c : cases) {
        auto *p = context()->insert<Person>();
        // Set before the names, since the computing setter may overwrite it; reading alt again
        // then means that no proposal was made.
        p->setCodeName(c.before);
        p->setFirstName(c.first);
        p->setLastNameComputeCodename(c.last);
        EXPECT_EQ(p->codeName(), c.expected) << c.first.toStdString() << " " << c.last.toStdString();
    }
    // The other order: the last name is there first and the setter of the first name computes.
    auto *p = context()->insert<Person>();
    p->setLastName(QStringLiteral("Muster"));
    p->setFirstNameComputeCodename(QStringLiteral("Erika"));
    EXPECT_EQ(p->codeName(), QStringLiteral("ErMu"));
}

TEST_F(PersonSettingsTest, DisplayNamesAndBirthdaySwitch)
{
    auto *p = context()->insert<Person>();
    // Without any name the full name is an empty string, whereas the minimal name is no value at
    // all.
    EXPECT_EQ(p->fullName(), QStringLiteral(""));
    EXPECT_FALSE(p->minimalName().has_value());
    p->setLastName(QStringLiteral("Muster"));
    EXPECT_EQ(p->minimalName(), QStringLiteral("Muster"));
    p->setTitle(QStringLiteral("Dr."));
    p->setFirstName(QStringLiteral("Max"));
    // An empty middle name must not leave a second space between Max and Muster.
    p->setMiddleName(QStringLiteral(""));
    EXPECT_EQ(p->fullName(), QStringLiteral("Dr. Max Muster"));
    EXPECT_EQ(p->minimalName(), QStringLiteral("Max Muster"));
    // The switch sits in the logged-in therapist's settings, yet it also turns round the name of a
    // person that was merely inserted.
    login()->settings()->setShowProfileNameSwapped(true);
    EXPECT_EQ(p->minimalName(), QStringLiteral("Muster Max"));

    p->setBirthday(QDate(1990, 6, 5).startOfDay());
    // Switching the birthday on puts 1 January 1980 in place of the 1990 date just set, so a real
    // date has to be set after the switch.
    p->setBirthdayUsed(true);
    EXPECT_EQ(p->birthday(), QDate(1980, 1, 1).startOfDay());
    p->setBirthdayUsed(false);
    EXPECT_FALSE(p->birthdayUsed());
}

TEST_F(PersonSettingsTest, NewSettings)
{
    Settings *s = Settings::create();
    const int year = QDate::currentDate().year();
    EXPECT_TRUE(s->showInactiveClients());
    EXPECT_TRUE(s->showActiveClients());
    EXPECT_TRUE(s->firstLogin());
    // The filter spans the current calendar year, so the expected dates are built from today's.
    // Its end is the start of 31 December, not the last moment of that day.
    EXPECT_EQ(s->financesFilterDateStart(), QDate(year, 1, 1).startOfDay());
    EXPECT_EQ(s->financesFilterDateEnd(), QDate(year, 12, 31).startOfDay());
    EXPECT_EQ(s->costPerKmTax(), 0.42);
    EXPECT_EQ(s->costPerKmCustom(), 0.42);
    EXPECT_TRUE(s->showProtocolDiffUI()) << "a new practice sees the protocol history";
    EXPECT_TRUE(s->tempBackupsURL().isEmpty());
    EXPECT_TRUE(s->sessionTemplateURL().isEmpty());
}

TEST_F(PersonSettingsTest, ProtocolHeaders)
{
    Settings *s = Settings::create();
    // Headers are numbered from 1, while the list counts from 0. An empty header keeps its place
    // among the ten but reads as no value, as number 7 does.
    EXPECT_EQ(s->prop_spHeader(3), QStringLiteral("Therapeutische Intervention"));
    EXPECT_EQ(s->spHeader()->size(), 10);
    EXPECT_FALSE(s->prop_spHeader(7).has_value());
    EXPECT_EQ(s->prop_lpHeader(6), QStringLiteral("Hauptintervention und ihr \"Schicksal\""));

    // Too short: the own headers stay, the missing ones come from the defaults.
    s->setSpHeader(QStringList{QStringLiteral("Anliegen"), QString(), QStringLiteral("Eigene Intervention")});
    EXPECT_EQ(s->prop_spHeader(1), QStringLiteral("Anliegen"));
    // A null string inside the given list counts as given: no default takes its place.
    EXPECT_FALSE(s->prop_spHeader(2).has_value());
    EXPECT_EQ(s->prop_spHeader(3), QStringLiteral("Eigene Intervention"));
    EXPECT_EQ(s->prop_spHeader(4), QStringLiteral("Therapeutische Ziele"));
    EXPECT_EQ(s->spHeader()->size(), 10);
    s->setSpHeader(std::nullopt);
    EXPECT_EQ(s->prop_spHeader(1), QStringLiteral("Thema der Stunde")) << "none stored: the defaults";
    // Nine own headers leave the tenth to the defaults, where it is empty; the list still has ten
    // entries.
    s->setLpHeader(QStringList(9, QStringLiteral("eigen")));
    EXPECT_EQ(s->prop_lpHeader(9), QStringLiteral("eigen"));
    EXPECT_FALSE(s->prop_lpHeader(10).has_value());
    EXPECT_EQ(s->lpHeader()->size(), 10);

    // More than ten headers are kept, not cut to ten.
    QStringList twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.append(QStringLiteral("L%1").arg(i));
    s->setLpHeader(twelve);
    EXPECT_EQ(s->prop_lpHeader(10), QStringLiteral("L10"));
    // Clearing a header empties its entry instead of removing it; otherwise L3 to L12 would each
    // move up one place.
    s->setProp_lpHeader(2, std::nullopt);
    EXPECT_EQ(s->lpHeader()->at(1), QStringLiteral(""));
    EXPECT_EQ(s->lpHeader()->size(), 12);
    EXPECT_EQ(s->lpHeader()->at(11), QStringLiteral("L12"));
    EXPECT_FALSE(s->prop_lpHeader(2).has_value());
}

TEST_F(PersonSettingsTest, EmailTextFoldersAndCustomTypes)
{
    Settings *s = login()->settings();
    EXPECT_EQ(s->prop_emailText(), QStringLiteral("Hallo,\nim Anhang befindet sich die Rechnung unserer Einheiten.\n\n"
                                                  "Vielen Dank und beste Grüße,"));
    EXPECT_FALSE(s->emailText().has_value()) << "the default is not stored";

    const QString folder = QDir(QDir(home.path()).filePath(QStringLiteral(".Sorvalin"))).filePath(QStringLiteral("TempBackups"));
    EXPECT_EQ(s->tempBackupsURL().toLocalFile(), folder);
    // The folder is made on disk, not just named in the settings.
    EXPECT_TRUE(QFileInfo(folder).isDir());

    EXPECT_TRUE(s->prop_customAccElementTypes().isEmpty());
    auto *a = CustomAccElementType::create();
    auto *b = CustomAccElementType::create();
    a->setName(QStringLiteral("Miete"));
    b->setName(QStringLiteral("Fortbildung"));
    b->setCode(4700);
    // Given in the reverse of the order they were made, so the check after the restart shows that
    // the list's own order is stored.
    s->setProp_customAccElementTypes({b, a});
    saveAndRestart();
    Settings *again = login()->settings();
    const auto types = again->prop_customAccElementTypes();
    ASSERT_EQ(types.size(), 2);
    EXPECT_EQ(types[0]->name(), QStringLiteral("Fortbildung"));
    EXPECT_EQ(types[0]->code(), 4700);
    // A type without a code comes back without one, not with 0.
    EXPECT_FALSE(types[1]->code().has_value());
}

TEST_F(PersonSettingsTest, Contingents)
{
    Client *c = Client::create();
    ContingentElement *k = ContingentElement::create();
    EXPECT_EQ(k->prop_name(), QStringLiteral("Neues Kontingent"));
    EXPECT_EQ(k->prop_totalValue(), 0);
    EXPECT_EQ(k->value(), 0) << "no client";

    ContingentElement *other = ContingentElement::create();
    other->setProp_name(QStringLiteral("Kasse"));
    // Names are compared among the contingents of one client, so two loose ones may share a name.
    // This one gets its first name back before both join the client.
    k->setProp_name(QStringLiteral("Kasse"));
    EXPECT_EQ(k->key(), QStringLiteral("Kasse")) << "without a client any name goes";
    k->setProp_name(QStringLiteral("Neues Kontingent"));

    c->setProp_contingents({k, other});
    // Refused, because the client's other contingent has this name; the one message counted below
    // comes from here.
    k->setProp_name(QStringLiteral("Kasse"));
    k->setProp_name(QStringLiteral("Neues Kontingent")); // its own name is no change
    EXPECT_EQ(k->key(), QStringLiteral("Neues Kontingent"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("Kontingent mit diesem Namen wurde bereits erstellt.\nName konnte nicht gewählt werden."));
    // Names differ by case: kasse may stand beside Kasse.
    k->setProp_name(QStringLiteral("kasse"));
    EXPECT_EQ(k->key(), QStringLiteral("kasse"));

    k->setProp_totalValue(10);
    QStringList keys;
    QObject::connect(k->notifier(), &store::ObjectNotifier::changed, [&](const QString &key) { keys.append(key); });
    for (int i = 0; i < 12; ++i) {
        auto *s = context()->insert<Session>();
        s->setContingentUsedName(QStringLiteral("kasse"));
        c->addToMany(QStringLiteral("sessions"), s);
    }
    // A session that names no contingent uses no unit, though it still sends the change signal.
    // The value is 10 - 12 = -2, so overdrawing shows as a negative number instead of stopping at
    // 0.
    c->addToMany(QStringLiteral("sessions"), context()->insert<Session>());
    EXPECT_EQ(k->value(), -2);
    EXPECT_EQ(keys.count(QStringLiteral("value")), 13) << "each new session makes the value read again";
}

// Sessions name their contingent: a rename takes the client's sessions and
// its default for the next session along, so the used units stay used; a
// name that would collide, or none, is refused and nothing moves.
TEST_F(PersonSettingsTest, ARenamedContingentKeepsItsUsedUnits)
{
    Client *c = Client::create();
    ContingentElement *oegk = ContingentElement::create();
    oegk->setProp_name(QStringLiteral("ÖGK Zuschuss"));
    oegk->setProp_totalValue(10);
    ContingentElement *privat = ContingentElement::create();
    privat->setProp_name(QStringLiteral("Privat"));
    privat->setProp_totalValue(5);
    c->setProp_contingents({oegk, privat});
    // Adds a session to the client under the given contingent name and returns it, so that the
    // name can be read again after a rename.
    const auto booked = [&](const QString &name) {
        auto *s = context()->insert<Session>();
        s->setContingentUsedName(name);
        c->addToMany(QStringLiteral("sessions"), s);
        return s;
    };
    Session *onIt = booked(QStringLiteral("ÖGK Zuschuss"));
    Session *onNone = booked(QStringLiteral("Kein"));
    Session *onOther = booked(QStringLiteral("Privat"));
    c->setDefaultContingent(QStringLiteral("ÖGK Zuschuss"));
    // One of the three sessions names this contingent: 10 - 1 = 9.
    ASSERT_EQ(oegk->value(), 9);

    oegk->setProp_name(QStringLiteral("ÖGK 2027"));
    EXPECT_TRUE(messages.isEmpty());
    // Were the session left with the old name, this would be back at 10.
    EXPECT_EQ(oegk->value(), 9);
    EXPECT_EQ(onIt->contingentUsedName(), QStringLiteral("ÖGK 2027"));
    EXPECT_EQ(onNone->contingentUsedName(), QStringLiteral("Kein"));
    EXPECT_EQ(onOther->contingentUsedName(), QStringLiteral("Privat"));
    EXPECT_EQ(privat->value(), 4);
    EXPECT_EQ(c->defaultContingent(), QStringLiteral("ÖGK 2027"));
    // The entry for no contingent leads, then the contingents follow in the client's order.
    EXPECT_EQ(c->contingentNames(),
              (QStringList{QStringLiteral("Kein"), QStringLiteral("ÖGK 2027"), QStringLiteral("Privat")}));

    const QString taken = QStringLiteral("Kontingent mit diesem Namen wurde bereits erstellt.\nName konnte nicht gewählt werden.");
    const QString blank = QStringLiteral("Ein Kontingent braucht einen Namen.\nName konnte nicht gewählt werden.");
    // Each name is paired with its own message. A name of nothing but spaces is refused like an
    // empty one.
    const std::pair<QString, QString> refused[] = {
        {QStringLiteral("Privat"), taken},
        {QStringLiteral("Kein"), QStringLiteral("„Kein“ steht für Sessions ohne Kontingent.\nName konnte nicht gewählt werden.")},
        {QStringLiteral(""), blank},
        {QStringLiteral("  "), blank},
    };
    for (const auto &[name, message] : refused) {
        SCOPED_TRACE(name.toStdString());
        // Emptied in each round, so the comparison below also shows that a refusal gives exactly
        // one message.
        messages.clear();
        oegk->setProp_name(name);
        EXPECT_EQ(messages, QStringList{message});
        EXPECT_EQ(oegk->key(), QStringLiteral("ÖGK 2027"));
        EXPECT_EQ(onIt->contingentUsedName(), QStringLiteral("ÖGK 2027"));
        EXPECT_EQ(onOther->contingentUsedName(), QStringLiteral("Privat"));
        EXPECT_EQ(oegk->value(), 9);
    }
}

TEST_F(PersonSettingsTest, DefaultGradeScales)
{
    const auto first = GradeText::createDefaults();
    const auto second = GradeText::createDefaults();
    ASSERT_EQ(first.size(), 3);
    // Each call makes new objects, so changing one set of scales leaves the other alone. They
    // belong to no client yet, and their positions count from 0.
    EXPECT_NE(first[0], second[0]);
    EXPECT_EQ(first[1]->text(), QStringLiteral("Mentales Wohlbefinden"));
    EXPECT_EQ(first[2]->position(), 2);
    EXPECT_EQ(first[0]->gtClient(), nullptr);
}
