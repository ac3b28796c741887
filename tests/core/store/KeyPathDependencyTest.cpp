/*
 * Checks that a changed value also announces the keys depending on it, even when they belong to
 * other records. The model names these dependencies in affects(sources, target), where a source
 * such as "settings.showAll" is a path across relations. A change at the far end has to be
 * followed back along the inverse relations to the records that use it. The tests build their
 * records first, attach a Recorder, make one change and count what was announced; the last test
 * covers paths that finish() turns down.
 */
#include "store/Context.h"
#include "store/ManagedObject.h"
#include "store/ModelDescription.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace store;

namespace {

// Owner -> settings (to-one), Owner -> members (to-many) -> person (to-one),
// with dependency tables through those relations, cycles included.
std::shared_ptr<const Model> pathModel()
{
    Model m(QStringLiteral("Paths"), 1);
    // The keys list, sorted and members depend on one another, a cycle within one record.
    // settings.showAll enters it through list alone and reaches the other two from there.
    m.addEntity(EntityBuilder(QStringLiteral("Owner"))
                    .toOne(QStringLiteral("settings"), QStringLiteral("Prefs"), QStringLiteral("owner"),
                           DeleteRule::Cascade)
                    .toMany(QStringLiteral("members"), QStringLiteral("Member"), QStringLiteral("owner"))
                    .affects({QStringLiteral("settings.showAll"), QStringLiteral("members"),
                              QStringLiteral("sorted")},
                             QStringLiteral("list"))
                    .affects({QStringLiteral("list"), QStringLiteral("members")}, QStringLiteral("sorted"))
                    .affects({QStringLiteral("list"), QStringLiteral("sorted")}, QStringLiteral("members"))
                    .build());
    // Prefs names no dependents itself; they are found through its owner relation, the inverse of
    // Owner.settings.
    m.addEntity(EntityBuilder(QStringLiteral("Prefs"))
                    .attribute(QStringLiteral("showAll"), AttributeType::Boolean)
                    .attribute(QStringLiteral("realNames"), AttributeType::Boolean)
                    .toOne(QStringLiteral("owner"), QStringLiteral("Owner"), QStringLiteral("settings"))
                    .build());
    // nameToShow draws on the record itself, on its person and on settings two relations away. A
    // change of realNames is followed back from Prefs to its owner and from there to each of the
    // owner's members.
    m.addEntity(EntityBuilder(QStringLiteral("Member"))
                    .attribute(QStringLiteral("active"), AttributeType::Boolean)
                    .toOne(QStringLiteral("owner"), QStringLiteral("Owner"), QStringLiteral("members"))
                    .toOne(QStringLiteral("person"), QStringLiteral("Person"), QStringLiteral("member"),
                           DeleteRule::Cascade)
                    .affects({QStringLiteral("person.lastName"), QStringLiteral("active"),
                              QStringLiteral("owner.settings.realNames")},
                             QStringLiteral("nameToShow"))
                    // a cycle across the two records
                    .affects({QStringLiteral("person.tag")}, QStringLiteral("personTag"))
                    .build());
    // The other half of the cycle: tag depends on member.personTag, which depends on person.tag.
    m.addEntity(EntityBuilder(QStringLiteral("Person"))
                    .attribute(QStringLiteral("lastName"), AttributeType::String)
                    .attribute(QStringLiteral("tag"), AttributeType::String)
                    .toOne(QStringLiteral("member"), QStringLiteral("Member"), QStringLiteral("person"))
                    .affects({QStringLiteral("member.personTag")}, QStringLiteral("tag"))
                    .build());
    // finish() returns the problem as text, empty when the model is usable. It has to run here,
    // while the model can still be changed, before it moves into the shared const one.
    const QString problem = m.finish();
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    return std::make_shared<const Model>(std::move(m));
}

// Every (record, key) announced by the context, in order.
struct Recorder
{
    // The connection lasts as long as the context and the lambda holds this, so a Recorder must
    // stay where it was built, and nothing may be announced once it is gone.
    explicit Recorder(Context *c)
    {
        QObject::connect(c, &Context::objectChanged, c,
                         [this](ManagedObject *o, const QString &k) { seen.append({o, k}); });
    }
    // Record and key both have to match, so the same key announced for another record does not
    // count.
    int count(ManagedObject *o, const QString &key) const
    {
        return int(std::count(seen.cbegin(), seen.cend(), QPair<ManagedObject *, QString>{o, key}));
    }
    QList<QPair<ManagedObject *, QString>> seen;
};

class KeyPathDependencyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto opened = Context::open(pathModel(), dir.filePath(QStringLiteral("paths.sqlite")));
        ASSERT_TRUE(opened.ok()) << opened.error().description.toStdString();
        ctx = std::move(opened.value());
    }
    // Builds a Member with its Person and hangs it on the owner. It returns the Member; the Person
    // is reached through its "person" relation.
    ManagedObject *member(ManagedObject *owner, const QString &lastName)
    {
        ManagedObject *m = ctx->insert(QStringLiteral("Member"));
        ManagedObject *p = ctx->insert(QStringLiteral("Person"));
        p->setValue(QStringLiteral("lastName"), lastName);
        m->setToOne(QStringLiteral("person"), p);
        m->setToOne(QStringLiteral("owner"), owner);
        return m;
    }

    // Declared before ctx and so destroyed after it: the store is closed before its folder is
    // removed.
    QTemporaryDir dir;
    std::unique_ptr<Context> ctx;
};

}

TEST_F(KeyPathDependencyTest, ChangeBehindARelationReachesEveryOwnerOnce)
{
    ManagedObject *owner = ctx->insert(QStringLiteral("Owner"));
    ManagedObject *prefs = ctx->insert(QStringLiteral("Prefs"));
    owner->setToOne(QStringLiteral("settings"), prefs);
    ManagedObject *a = member(owner, QStringLiteral("Ahorn"));
    ManagedObject *b = member(owner, QStringLiteral("Birke"));
    // Belongs to a second owner without settings, so a walk that reached too many members would
    // show up here.
    ManagedObject *stranger = member(ctx->insert(QStringLiteral("Owner")), QStringLiteral("Zeder"));

    // Attached only now, because building the records announces changes too.
    Recorder r(ctx.get());
    // showAll leads to list, and list to sorted and members, which lead back to each other. Each
    // is still announced once, and nameToShow, which does not use showAll, stays silent.
    prefs->setValue(QStringLiteral("showAll"), true);
    EXPECT_EQ(r.count(owner, QStringLiteral("list")), 1);
    EXPECT_EQ(r.count(owner, QStringLiteral("sorted")), 1);
    EXPECT_EQ(r.count(owner, QStringLiteral("members")), 1);
    EXPECT_EQ(r.count(a, QStringLiteral("nameToShow")), 0);

    r.seen.clear();
    prefs->setValue(QStringLiteral("realNames"), true); // two relations away, through a to-many
    EXPECT_EQ(r.count(a, QStringLiteral("nameToShow")), 1);
    EXPECT_EQ(r.count(b, QStringLiteral("nameToShow")), 1);
    EXPECT_EQ(r.count(stranger, QStringLiteral("nameToShow")), 0);
    // The walk passes through the owner to reach the members, but list depends on showAll, not on
    // realNames, so the owner's key is not announced.
    EXPECT_EQ(r.count(owner, QStringLiteral("list")), 0);

    r.seen.clear();
    a->toOne(QStringLiteral("person"))->setValue(QStringLiteral("lastName"), QStringLiteral("Esche"));
    EXPECT_EQ(r.count(a, QStringLiteral("nameToShow")), 1);
    EXPECT_EQ(r.count(b, QStringLiteral("nameToShow")), 0);
}

TEST_F(KeyPathDependencyTest, ReplacingTheRelatedRecordAnnouncesAndTheOldOneNoLongerDoes)
{
    ManagedObject *owner = ctx->insert(QStringLiteral("Owner"));
    ManagedObject *a = member(owner, QStringLiteral("Ahorn"));
    ManagedObject *old = a->toOne(QStringLiteral("person"));
    ManagedObject *fresh = ctx->insert(QStringLiteral("Person"));

    Recorder r(ctx.get());
    // No lastName is written here, but the path person.lastName now ends at another record, and
    // that alone has to announce nameToShow.
    a->setToOne(QStringLiteral("person"), fresh);
    EXPECT_EQ(r.count(a, QStringLiteral("nameToShow")), 1);
    r.seen.clear();
    // The old person no longer leads back to the member, so its changes must not reach it.
    old->setValue(QStringLiteral("lastName"), QStringLiteral("Weg"));
    EXPECT_EQ(r.count(a, QStringLiteral("nameToShow")), 0);
    fresh->setValue(QStringLiteral("lastName"), QStringLiteral("Neu"));
    EXPECT_EQ(r.count(a, QStringLiteral("nameToShow")), 1);
}

TEST_F(KeyPathDependencyTest, CyclesAnnounceEachKeyOnce)
{
    ManagedObject *owner = ctx->insert(QStringLiteral("Owner"));
    ManagedObject *a = member(owner, QStringLiteral("Ahorn"));
    ManagedObject *p = a->toOne(QStringLiteral("person"));

    Recorder r(ctx.get());
    // Announces the key without changing a value. From sorted the walk reaches list and members,
    // both of which lead back to it.
    owner->didChange(QStringLiteral("sorted"));
    EXPECT_EQ(r.count(owner, QStringLiteral("sorted")), 1);
    EXPECT_EQ(r.count(owner, QStringLiteral("list")), 1);
    EXPECT_EQ(r.count(owner, QStringLiteral("members")), 1);
    // The total catches what the counts by key would miss, such as a further key or another
    // record.
    EXPECT_EQ(r.seen.size(), 3);

    r.seen.clear();
    p->setValue(QStringLiteral("tag"), QStringLiteral("x")); // Person.tag -> Member.personTag -> Person.tag
    EXPECT_EQ(r.count(p, QStringLiteral("tag")), 1);
    EXPECT_EQ(r.count(a, QStringLiteral("personTag")), 1);
    EXPECT_EQ(r.seen.size(), 2);
}

TEST_F(KeyPathDependencyTest, StoredRecordsFindTheirOwnersAfterReopening)
{
    {
        ManagedObject *owner = ctx->insert(QStringLiteral("Owner"));
        owner->setToOne(QStringLiteral("settings"), ctx->insert(QStringLiteral("Prefs")));
        member(owner, QStringLiteral("Ahorn"));
        // save() returns an error or nothing, so false means it went through.
        ASSERT_FALSE(ctx->save());
    }
    // Closes the store before the same file is opened again. Records of the old context are
    // invalid from here on, which is why they are confined to the block above.
    ctx.reset();
    ctx = std::move(Context::open(pathModel(), dir.filePath(QStringLiteral("paths.sqlite"))).value());
    ManagedObject *prefs = ctx->fetch(QStringLiteral("Prefs"))->first();
    ManagedObject *m = ctx->fetch(QStringLiteral("Member"))->first();
    Recorder r(ctx.get());
    // Only the Prefs and the Member were fetched, not the Owner between them, so the walk has to
    // find it through the stored links.
    prefs->setValue(QStringLiteral("realNames"), true);
    EXPECT_EQ(r.count(m, QStringLiteral("nameToShow")), 1);
}

TEST(KeyPathDependencyModel, APathNeedsRelationsWithInverses)
{
    Model m(QStringLiteral("Bad"), 1);
    // The relation b is given an empty inverse name. A change of x in a B could then not be
    // followed back to the records pointing at it.
    m.addEntity(EntityBuilder(QStringLiteral("A"))
                    .toOne(QStringLiteral("b"), QStringLiteral("B"), QString())
                    .affects({QStringLiteral("b.x")}, QStringLiteral("y"))
                    .build());
    m.addEntity(EntityBuilder(QStringLiteral("B")).attribute(QStringLiteral("x"), AttributeType::String).build());
    EXPECT_TRUE(m.finish().contains(QStringLiteral("no inverse")));

    Model n(QStringLiteral("Bad2"), 1);
    // Here the first step of the path is an attribute, so there is no relation to follow.
    n.addEntity(EntityBuilder(QStringLiteral("A"))
                    .attribute(QStringLiteral("x"), AttributeType::String)
                    .affects({QStringLiteral("x.y")}, QStringLiteral("z"))
                    .build());
    EXPECT_TRUE(n.finish().contains(QStringLiteral("no relation")));
}
