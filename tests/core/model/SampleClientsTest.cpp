/*
 * Creates the sample clients, saves, restarts and logs in again, so that the checks run on what
 * was stored and not on the objects just made. The clients are picked by code name, and the
 * sessions of the first are sorted by id and compared with a table row by row. A separate test
 * puts a two-pixel picture and a null picture through the grey conversion of the same manager
 * class.
 */
#include "ModelFixture.h"

#include "clients/ClientManager.h"
#include "model/Client.h"
#include "model/ContingentElement.h"
#include "model/Person.h"
#include "model/Session.h"
#include "shell/RecordingMessageBox.h"

#include <QImage>

TEST_F(ModelFixture, NewProfileHoldsTheTwoSampleClients)
{
    RecordingMessageBox alerts;
    Therapist *t = login();
    ClientManager::CreateSampleClients();
    saveAndRestart();
    // The earlier pointer belongs to the state before the restart, so the therapist is taken anew
    // from the second login.
    t = login();

    // Keyed by code name because the order of clients() is not relied on; two clients sharing a
    // code name would fall into one entry and fail the size check.
    QHash<QString, Client *> byCode;
    for (Client *c : t->clients())
        byCode.insert(c->person()->codeName(), c);
    ASSERT_EQ(byCode.size(), 2);
    Client *max = byCode.value(QStringLiteral("MaMu85 (Bsp)"));
    Client *nina = byCode.value(QStringLiteral("NiMu86 (Bsp)"));
    ASSERT_TRUE(max && nina);

    EXPECT_TRUE(max->active());
    EXPECT_FALSE(nina->active());
    EXPECT_EQ(max->person()->lastName(), QStringLiteral("Mustermann"));
    EXPECT_EQ(nina->person()->address1(), QStringLiteral("Musterweg 2"));
    EXPECT_EQ(max->person()->email(), nina->person()->email());
    EXPECT_EQ(max->avatar1(), QStringLiteral("man_10"));
    EXPECT_EQ(nina->avatar1(), QStringLiteral("woman_1"));
    EXPECT_FALSE(max->note().isEmpty());
    EXPECT_TRUE(nina->note().isNull());
    for (Client *c : {max, nina}) {
        EXPECT_EQ(c->costPerHour(), 60);
        EXPECT_TRUE(c->useUnitsAsDuration());
        EXPECT_EQ(c->unitDuration(), 3000);
        EXPECT_TRUE(c->dateTimeCreated().isValid());
        EXPECT_EQ(c->id().size(), 8);
        EXPECT_EQ(c->prop_gradeText().size(), 3);
    }
    EXPECT_NE(max->id(), nina->id());

    EXPECT_EQ(max->contingentsString(), QStringLiteral("Jugendamt (10), Krankenkasse (20)"));
    EXPECT_TRUE(nina->contingents().isEmpty());
    EXPECT_TRUE(nina->sessions().isEmpty());

    QList<Session *> sessions = max->sessions();
    // The ids differ only in zero-padded digits of equal length, so comparing them as text gives
    // the numeric order.
    std::sort(sessions.begin(), sessions.end(), [](Session *a, Session *b) { return a->id() < b->id(); });
    ASSERT_EQ(sessions.size(), 4);
    struct Expected
    {
        const char *name;
        const char *id;
        qint32 duration;
        double cost;
        const char *service;
        QList<qint64> grades;
    };
    // The costs follow 50 per 3600 seconds, so 5400 seconds give 75. They cannot come from the
    // client's costPerHour of 60, which would give 90.
    const QList<Expected> expected = {
        {"MaMu85 (Bsp)_1", "AA 000001", 5400, 75, "Einzeltherapie", {3, 5, 1}},
        {"MaMu85 (Bsp)_2", "AA 000002", 3600, 50, "Paartherapie", {4, 9, 3}},
        {"MaMu85 (Bsp)_3", "AA 000003", 5400, 75, "Einzeltherapie", {6, 3, 8}},
        {"MaMu85 (Bsp)_4", "AA 000004", 5400, 75, "Einzeltherapie", {6, 4, 9}},
    };
    for (int i = 0; i < 4; ++i) {
        const Session *s = sessions[i];
        EXPECT_EQ(s->name(), QString::fromUtf8(expected[i].name));
        EXPECT_EQ(s->id(), QString::fromLatin1(expected[i].id));
        EXPECT_EQ(s->duration(), expected[i].duration);
        EXPECT_EQ(s->cost_(), expected[i].cost);
        EXPECT_EQ(s->typeOfService(), QString::fromLatin1(expected[i].service));
        EXPECT_EQ(s->grades(), expected[i].grades);
        EXPECT_EQ(s->sessionTemplateId(), QStringLiteral("Standardsessionv1"));
        EXPECT_FALSE(s->paid());
        EXPECT_FALSE(s->billWritten());
        EXPECT_EQ(s->contingentUsedName(), QStringLiteral("Kein"));
    }
    EXPECT_EQ(sessions[1]->note(), QStringLiteral("Sehen Sie sich jetzt bitte die dritte Session an"));
    EXPECT_TRUE(alerts.alerts.isEmpty());
}

TEST_F(ModelFixture, GrayScaleOfNothingIsLoggedAndReturnedUnchanged)
{
    QImage colour(2, 1, QImage::Format_ARGB32);
    // Alpha 128 on this pixel shows whether the conversion keeps transparency while it evens out
    // the colour channels.
    colour.setPixel(0, 0, qRgba(255, 0, 0, 128));
    colour.setPixel(1, 0, qRgb(0, 0, 255));
    const QImage grey = ClientManager::GrayScale(colour);
    EXPECT_EQ(grey.size(), colour.size());
    EXPECT_EQ(qRed(grey.pixel(0, 0)), qGreen(grey.pixel(0, 0)));
    EXPECT_EQ(qAlpha(grey.pixel(0, 0)), 128);
    EXPECT_TRUE(ClientManager::GrayScale(QImage()).isNull());
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral("Grayscale image failed")));
}
