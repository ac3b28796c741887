/*
 * Checks which clients a therapist's list contains, how the filters and searches narrow it, and in
 * which order it is sorted. The tests add clients to the logged-in therapist, change that
 * therapist's settings and compare the resulting code names. Comparing names instead of pointers
 * lets the same expectations hold after a restart, when the records are loaded anew. Filtering and
 * sorting also depend on TherapistManager::currentTherapist, so two tests clear it at their end to
 * cover the state without a login.
 */
#include "ModelFixture.h"

#include "model/Client.h"
#include "model/Person.h"
#include "model/Session.h"
#include "model/Settings.h"

namespace {

class ClientListTest : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        therapist = login();
    }
    // Clients join the therapist in call order. That order matters, because the sort tests expect
    // it wherever two keys are equal.
    Client *client(const QString &codeName, const QString &lastName = {}, bool active = true)
    {
        Client *c = Client::create();
        c->person()->setCodeName(codeName);
        c->person()->setLastName(lastName);
        c->setActive(active);
        therapist->addClient(c);
        return c;
    }
    // A client whose person was deleted appears as "(ohne)", so its position in the list can still
    // be checked.
    static QStringList codeNames(const QList<Client *> &list)
    {
        QStringList out;
        for (const Client *c : list)
            out.append(c->person() ? c->person()->codeName() : QStringLiteral("(ohne)"));
        return out;
    }
    // An empty predicate means no filter and must not be called, so it lets everyone pass.
    static QStringList passing(const Therapist::ClientPredicate &p, const QList<Client *> &list)
    {
        QList<Client *> kept;
        for (Client *c : list)
            if (!p || p(c))
                kept.append(c);
        return codeNames(kept);
    }

    Therapist *therapist = nullptr;
};

}

TEST_F(ClientListTest, InactiveProfilesCanBeLeftOut)
{
    client(QStringLiteral("aktiv"));
    client(QStringLiteral("ruhend"), {}, false);
    EXPECT_EQ(therapist->prop_clients().size(), 2);
    therapist->settings()->setDoNotLoadInactiveProfiles(true);
    EXPECT_EQ(codeNames(therapist->prop_clients()), QStringList{QStringLiteral("aktiv")});
    EXPECT_EQ(therapist->prop_clientsUnfiltered().size(), 2);

    therapist->deleteAllClients();
    // The unfiltered list is read on purpose: the filtered one would look empty whether or not the
    // inactive client survived.
    EXPECT_EQ(codeNames(therapist->prop_clientsUnfiltered()), QStringList{QStringLiteral("ruhend")})
        << "an inactive client left out of the list is never deleted";
}

TEST_F(ClientListTest, ActiveAndInactiveFilters)
{
    client(QStringLiteral("aktiv"));
    client(QStringLiteral("ruhend"), {}, false);
    const auto all = therapist->prop_clients();
    struct Case {
        bool showActive;
        bool showInactive;
        QStringList expected;
    };
    const Case cases[] = {
        {true, true, {"aktiv", "ruhend"}},
        {true, false, {"aktiv"}},
        {false, true, {"ruhend"}},
        {false, false, {}},
    };
    // Both filters are fetched again for each row after the settings are written, so it does not
    // matter whether a predicate reads them when it is built or when it is called.
    for (const Case &c : cases) {
        therapist->settings()->setShowActiveClients(c.showActive);
        therapist->settings()->setShowInactiveClients(c.showInactive);
        EXPECT_EQ(passing(therapist->dropdownFilter(), all), c.expected) << c.showActive << c.showInactive;
        EXPECT_EQ(passing(therapist->clientFilter(), all), c.expected);
    }

    // passing() treats an empty predicate and one that accepts everyone alike, so the dropdown
    // filter may be either. The client filter has to be empty.
    TherapistManager::currentTherapist = nullptr;
    EXPECT_EQ(passing(therapist->dropdownFilter(), all).size(), 2) << "nobody logged in: everyone passes";
    EXPECT_FALSE(therapist->clientFilter()) << "nobody logged in: no filter";
}

TEST_F(ClientListTest, SearchFiltersCombineWithTheDropdown)
{
    client(QStringLiteral("MaMu"), QStringLiteral("Muster"));
    client(QStringLiteral("ErBe"), QStringLiteral("Berger"));
    client(QStringLiteral("MaBe"), QStringLiteral("Bergmann"), false);
    const auto all = therapist->prop_clients();

    therapist->setClientSearchFilter([](const Client *c) {
        return c->person()->lastName().contains(QStringLiteral("berg"), Qt::CaseInsensitive);
    });
    // "berg" is found in Berger and Bergmann regardless of case, but not in Muster.
    EXPECT_EQ(passing(therapist->clientFilter(), all), (QStringList{"ErBe", "MaBe"}));
    therapist->setClientSearchFilterCodeName(
        [](const Client *c) { return c->person()->codeName().startsWith(QStringLiteral("Ma")); });
    // The code name search is added to the last name search and does not replace it: "Ma" fits
    // MaMu and MaBe, but only MaBe also passes "berg".
    EXPECT_EQ(passing(therapist->clientFilter(), all), QStringList{"MaBe"});
    // MaBe is the inactive client, so hiding inactive ones leaves nothing.
    therapist->settings()->setShowInactiveClients(false);
    EXPECT_TRUE(passing(therapist->clientFilter(), all).isEmpty());
    therapist->setClientSearchFilter({});
    therapist->setClientSearchFilterCodeName({});
    // Empty functions remove both searches, while the dropdown setting still applies and keeps
    // MaBe out.
    EXPECT_EQ(passing(therapist->clientFilter(), all), (QStringList{"MaMu", "ErBe"}));
}

TEST_F(ClientListTest, SortOrders)
{
    // Keys compare lower-cased, by code point after canonical composition:
    // umlauts come after z, a decomposed "ä" equals a composed one.
    Client *anna = client(QStringLiteral("anna"), QStringLiteral("Zach"));
    // Written as a plain "a" plus a combining diaeresis. Without composition this name would sort
    // before "berg"; composed it is "ärger" and comes after "zach" and just before "ärmel".
    Client *baer = client(QStringLiteral("Bär"), QStringLiteral("a\u0308rger"));
    Client *bert = client(QStringLiteral("Bert"), QStringLiteral("Ärmel"));
    Client *carl = client(QStringLiteral("carl"), QStringLiteral("berg"));
    Client *zoe = client(QStringLiteral("Zoe"), QStringLiteral("Berg"));
    Client *nobody = Client::create();
    // A new client comes with a person, so it has to be deleted to get a client without any name.
    context()->deleteObject(nobody->person());
    therapist->addClient(nobody);

    // Sessions on consecutive days up to `last`.
    auto sessions = [&](Client *c, int n, QDate last) {
        for (int i = 0; i < n; ++i) {
            auto *s = context()->insert<Session>();
            // The last round lands on `last` itself: with n = 5 and 5 January, the days run from 1
            // to 5 January.
            s->setDateTime(last.addDays(i - n + 1).startOfDay());
            c->addToMany(QStringLiteral("sessions"), s);
        }
    };
    // Bert and Zoe tie in both last date and session count, so modes 2 and 3 must fall back to
    // list order, with Bert first. Carl has fewer sessions but the newest one, which separates the
    // two modes.
    sessions(bert, 5, QDate(2024, 1, 5));
    sessions(carl, 2, QDate(2024, 3, 2));
    sessions(zoe, 5, QDate(2024, 1, 5));
    anna->setCustomerNumber(3);
    carl->setCustomerNumber(1);
    zoe->setCustomerNumber(2);

    struct Case {
        int mode;
        QStringList expected;
    };
    const Case cases[] = {
        {0, {"(ohne)", "anna", "Bert", "Bär", "carl", "Zoe"}},
        {7, {"(ohne)", "anna", "Bert", "Bär", "carl", "Zoe"}},
        {1, {"(ohne)", "carl", "Zoe", "anna", "Bär", "Bert"}},
        // Newest last session first, equal dates in list order, no sessions last.
        {2, {"carl", "Bert", "Zoe", "anna", "Bär", "(ohne)"}},
        {3, {"Bert", "Zoe", "carl", "anna", "Bär", "(ohne)"}},
        {4, {"carl", "Zoe", "anna", "Bär", "Bert", "(ohne)"}},
    };
    for (const Case &c : cases) {
        therapist->settings()->setClientListSort(c.mode);
        EXPECT_EQ(codeNames(therapist->prop_clientsSorted()), c.expected) << "mode " << c.mode;
    }
    Q_UNUSED(baer);

    // After a start the session keys come from the store, sessions unloaded.
    saveAndRestart();
    // The restart replaces the records, so the therapist is fetched again and the client pointers
    // from above are not used any more.
    therapist = login();
    for (const Case &c : cases) {
        therapist->settings()->setClientListSort(c.mode);
        EXPECT_EQ(codeNames(therapist->prop_clientsSorted()), c.expected) << "stored, mode " << c.mode;
    }

    // The last mode set was 4, which puts "(ohne)" at the end. Finding it first shows that the
    // setting no longer counts.
    TherapistManager::currentTherapist = nullptr;
    EXPECT_EQ(codeNames(therapist->prop_clientsSorted()).first(), QStringLiteral("(ohne)"))
        << "nobody logged in: by code name";
}

TEST_F(ClientListTest, CustomerNumbersWithGapsSortFirstAndStayStable)
{
    Client *three = client(QStringLiteral("drei"));
    client(QStringLiteral("ohne"));
    Client *one = client(QStringLiteral("eins"));
    client(QStringLiteral("ohne2"));
    three->setCustomerNumber(3);
    one->setCustomerNumber(1);
    // Mode 4 sorts by customer number. The missing number 2 leaves no trace, and clients without a
    // number follow in the order they were added.
    therapist->settings()->setClientListSort(4);
    EXPECT_EQ(codeNames(therapist->prop_clientsSorted()), (QStringList{"eins", "drei", "ohne", "ohne2"}));
}
