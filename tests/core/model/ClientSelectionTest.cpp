/*
 * Checks the observable value that holds the selected client, and the names under which a client
 * is shown. The first test uses the property alone, without a store. The others log in a therapist
 * and work with real records, because the selection must react when its client is deleted and the
 * names depend on the therapist's settings. The selection is global, so observers in a test are
 * bound to a local object that ends them.
 */
#include "ModelFixture.h"

#include "clients/ClientSelection.h"
#include "model/Client.h"
#include "model/Person.h"
#include "model/Settings.h"

#include <QSignalSpy>

namespace {

class ClientSelectionTest : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        therapist = login();
    }
    Client *client(const QString &codeName)
    {
        Client *c = Client::create();
        c->person()->setCodeName(codeName);
        therapist->addClient(c);
        return c;
    }
    Therapist *therapist = nullptr;
};

}

TEST(ReactiveProperty, EveryWriteNotifiesWithoutReplay)
{
    ReactiveProperty<QString> name(QStringLiteral("a"));
    QStringList seen;
    {
        // This object limits the observation: it is destroyed at the closing brace while the
        // property lives on, so the later write of "c" must not reach the list.
        QObject context;
        name.observe(&context, [&](const QString &v) { seen.append(v); });
        EXPECT_TRUE(seen.isEmpty()) << "no replay of the current value";
        name.setValue(QStringLiteral("b"));
        name.setValue(QStringLiteral("b"));
        EXPECT_EQ(seen, (QStringList{"b", "b"})) << "an equal value is a write too";
    }
    name.setValue(QStringLiteral("c"));
    EXPECT_EQ(seen.size(), 2) << "the observation ends with its context";
    EXPECT_EQ(name.value(), QStringLiteral("c"));
}

TEST_F(ClientSelectionTest, EmptiesItselfWhenTheClientIsDeletedOrTheStoreCloses)
{
    Client *a = client(QStringLiteral("A"));
    Client *b = client(QStringLiteral("B"));
    QList<Client *> seen;
    // Declared after `seen` and therefore destroyed before it. The global property outlives this
    // test, and its observer must be gone before the list it writes to.
    QObject owner;
    globalSelectedClient().observe(&owner, [&](Client *c) { seen.append(c); });

    globalSelectedClient().setValue(a);
    globalSelectedClient().setValue(b);
    context()->deleteObject(a);
    EXPECT_EQ(globalSelectedClient().value(), b) << "only the held client's deletion empties it";
    context()->deleteObject(b);
    EXPECT_EQ(globalSelectedClient().value(), nullptr);
    // Deleting A while B was selected caused no notification, so there are three entries and not
    // four.
    EXPECT_EQ(seen, (QList<Client *>{a, b, nullptr}));

    globalSelectedClient().setValue(client(QStringLiteral("C")));
    // Makes sure a client is really held; otherwise the check after closing the store would pass
    // without testing anything.
    ASSERT_TRUE(globalSelectedClient().value());
    CoreDataManager::resetForTests();
    EXPECT_EQ(globalSelectedClient().value(), nullptr) << "a closed store takes its records along";
    EXPECT_EQ(seen.last(), nullptr);
}

TEST_F(ClientSelectionTest, DisplayNamesFollowTheSettingAndTheActiveState)
{
    Client *c = client(QStringLiteral("AB"));
    c->person()->setFirstName(QStringLiteral("Anna"));
    c->person()->setLastName(QStringLiteral("Berg"));
    // The spy starts after the names are set, so it records only what the later changes announce.
    QSignalSpy changes(c->notifier(), &store::ObjectNotifier::changed);

    EXPECT_EQ(c->codeNameWithActiveState(), QStringLiteral("AB"));
    EXPECT_EQ(c->nameToShowWithActiveState(), QStringLiteral("AB"));
    therapist->settings()->setShowRealNameInsteadCodename(true);
    EXPECT_EQ(c->nameToShow(), QStringLiteral("Anna Berg"));
    c->setActive(false);
    EXPECT_EQ(c->nameToShowWithActiveState(), QStringLiteral("Anna Berg (inaktiv)"));
    EXPECT_EQ(c->codeNameWithActiveState(), QStringLiteral("AB (inaktiv)"));
    EXPECT_EQ(c->minimalNameWithActiveState(), QStringLiteral("Anna Berg (inaktiv)"));

    QStringList keys;
    // The first argument of each signal is the key that changed. The test never writes the
    // combined names itself, so their keys show up only if they are announced along with the
    // values they are built from.
    for (const QList<QVariant> &args : changes)
        keys.append(args.first().toString());
    EXPECT_TRUE(keys.contains(QStringLiteral("nameToShowWithActiveState"))) << keys.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(keys.contains(QStringLiteral("codeNameWithActiveState")));

    Client *nameless = Client::create();
    context()->deleteObject(nameless->person());
    nameless->setActive(false);
    EXPECT_EQ(nameless->nameToShowWithActiveState(), QStringLiteral(" (inaktiv)")) << "a missing name reads as empty";
}
