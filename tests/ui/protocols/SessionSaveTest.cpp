// Saving a new session: its name, price and duration, the client's defaults,
// the template question, trips and the files copied into the image.

#include "SessionPagesFixture.h"

#include "protocols/ProtocolStyleGroup.h"

using SessionSave = SessionPagesFixture;

namespace {
// Fixed date for tests that compare texts holding the day: the expected names below end in
// 05.03.2024 whatever day the tests run.
const QDateTime kMarch5(QDate(2024, 3, 5), QTime(10, 0));
}

// A saved session's name joins client name, running number and date. The number is the sessions
// already there plus the client's offset plus one: with two sessions, offset 0 gives 2 + 0 + 1 = 3
// and offset 10 gives 2 + 10 + 1 = 13.
TEST_F(SessionSave, NamesTheSessionAfterTheClientCountingTheOffset)
{
    for (const auto &[offset, expected] : {std::pair{0, "Anna_3_05.03.2024"}, std::pair{10, "Anna_13_05.03.2024"}}) {
        Client *c = client(QStringLiteral("Anna"));
        addSessions(c, 2, QDate(2024, 1, 10));
        c->setNrOfSessionsOffset(offset);
        NewSessionForm form;
        form.setActiveClient(c);
        form.newSession->setDateTime(kMarch5);
        // A successful save puts a new placeholder into form.newSession, so the pointer has to be
        // kept beforehand to look at the session that was saved.
        Session *buffer = form.newSession;
        ASSERT_TRUE(form.SaveNewSession());
        EXPECT_EQ(buffer->name(), QString::fromLatin1(expected));
        // The saved object is the placeholder itself: it gets an id of its own, while the form's
        // next session carries the DummySession id again.
        EXPECT_NE(buffer->id(), QStringLiteral("DummySession"));
        EXPECT_EQ(buffer->client(), c);
        EXPECT_NE(form.newSession, buffer);
        EXPECT_EQ(form.newSession->id(), QStringLiteral("DummySession"));
    }
    EXPECT_TRUE(notifications().contains(QStringLiteral("Session hinzugefügt / Session Anna_3_05.03.2024 erfolgreich hinzugefügt.")));
}

TEST_F(SessionSave, PricesTheDurationAtTheHourPrice)
{
    // unit is the client's unit length in seconds and matters only when units is true; price is
    // per hour in both cases, and seconds is the session's duration.
    struct Case { bool units; double unit; double price; qint32 seconds; double cost; };
    // Cost is price * seconds / 3600: 90 * 3000 / 3600 = 75, and 100 * 2700 / 3600 = 75, so a unit
    // client also pays by the hour and not 100 per unit. The last case shows rounding to cents: 10
    // * 20 / 3600 = 0.0556 becomes 0.06.
    for (const Case &k : {Case{false, 0, 90, 3000, 75.0}, Case{true, 2700, 100, 2700, 75.0}, Case{false, 0, 10, 20, 0.06}}) {
        Client *c = k.units ? unitClient(QStringLiteral("U"), k.unit, k.price) : client(QStringLiteral("M"));
        if (!k.units)
            c->setCostPerHour_(k.price);
        NewSessionForm form;
        form.setActiveClient(c);
        // The duration is set after the client, because choosing a client without sessions makes
        // the form propose a length of its own.
        form.newSession->setDuration(k.seconds);
        Session *buffer = form.newSession;
        ASSERT_TRUE(form.SaveNewSession());
        EXPECT_DOUBLE_EQ(buffer->cost(), k.cost) << k.seconds;
    }
}

TEST_F(SessionSave, RefusesDurationsOutOfRange)
{
    NewSessionForm form;
    Client *units = unitClient(QStringLiteral("U"), 2700, 100);
    form.setActiveClient(units);
    // 1000 units is the highest accepted count: 1000 * 2700 s = 2700000 s. The refused 1000.5
    // leaves that duration as it was, while 0 is accepted.
    form.setNewSessionUnitDurationProperty(1000);
    EXPECT_EQ(form.newSession->duration(), 2700000);
    form.setNewSessionUnitDurationProperty(1000.5);
    EXPECT_EQ(form.newSession->duration(), 2700000);
    form.setNewSessionUnitDurationProperty(0);
    EXPECT_EQ(form.newSession->duration(), 0);

    Client *minutes = client(QStringLiteral("M"));
    form.setActiveClient(minutes);
    // The limit comes from keeping seconds in 32 signed bits: 35791394 * 60 = 2147483640 still
    // fits below 2147483647, one more minute would give 2147483700.
    form.setNewSessionUnitDurationProperty(35791394);
    EXPECT_EQ(form.newSession->duration(), 35791394 * 60);
    form.setNewSessionUnitDurationProperty(35791395);
    EXPECT_EQ(form.newSession->duration(), 35791394 * 60);
    // Half minutes survive because the duration is held in seconds: 50.5 * 60 = 3030, which reads
    // back as 50.5.
    form.setNewSessionUnitDurationProperty(50.5);
    EXPECT_EQ(form.newSession->duration(), 3030);
    EXPECT_EQ(form.newSessionUnitDurationProperty(), 50.5) << "as stored";
    // The whole list is compared, so the accepted values, 0 and 50.5 included, must not raise a
    // message, and each refused value raises exactly one.
    EXPECT_EQ(notifications(), (QStringList{QStringLiteral("Ungültiger Wert / Sessions können maximal 1000 Einheiten lang sein."),
                                            QStringLiteral("Ungültiger Wert / Sessions können maximal 35.791.394 Minuten lang sein.")}));

    // A unit length of 0 reads as no units instead of dividing by zero.
    Client *broken = unitClient(QStringLiteral("B"), 0, 100);
    form.setActiveClient(broken);
    EXPECT_EQ(form.newSessionUnitDurationProperty(), 0);
}

TEST_F(SessionSave, AClientChangeKeepsUnitsOrSeconds)
{
    // Every client here gets an earlier session, since one without sessions would start from the
    // form's own length and hide what is carried over.
    const auto withSession = [this](Client *c) {
        addSessions(c, 1, QDate(2024, 1, 10));
        return c;
    };
    NewSessionForm form;
    form.setActiveClient(withSession(unitClient(QStringLiteral("A"), 2700, 100)));
    form.setNewSessionUnitDurationProperty(2);
    // Between two unit clients the count is kept and the seconds follow: 2 units go from 2 * 2700
    // = 5400 s to 2 * 3000 = 6000 s. The label gives the unit length in minutes, 3000 / 60 = 50.
    form.setActiveClient(withSession(unitClient(QStringLiteral("B"), 3000, 100)));
    EXPECT_EQ(form.newSessionUnitDurationProperty(), 2);
    EXPECT_EQ(form.newSession->duration(), 6000);
    EXPECT_EQ(form.durationLabel(), QStringLiteral("Einheiten (50 Minuten)"));
    // Towards a client counted in minutes the seconds are kept instead, so 6000 s stay and would
    // read as 100 minutes.
    form.setActiveClient(withSession(client(QStringLiteral("M"))));
    EXPECT_EQ(form.newSession->duration(), 6000);
    EXPECT_EQ(form.durationLabel(), QStringLiteral("Minuten"));
}

// A client made a moment ago, after one that counts in units: its first
// session is proposed at the form's own length and priced by it.
TEST_F(SessionSave, AClientWithoutSessionsStartsFromTheFormsOwnLength)
{
    NewSessionForm form;
    Client *sample = unitClient(QStringLiteral("Beispiel"), 3000, 100);
    addSessions(sample, 1, QDate(2024, 1, 10));
    form.setActiveClient(sample);
    form.setNewSessionUnitDurationProperty(1);

    // For a unit client the proposed length is one unit of that client, hence 2700 s and not the
    // 3000 s of the client before.
    form.setActiveClient(unitClient(QStringLiteral("U"), 2700, 100));
    EXPECT_EQ(form.newSessionUnitDurationProperty(), 1);
    EXPECT_EQ(form.newSession->duration(), 2700);

    // Going back to the unit client first makes the next change start from 3000 s. Carried over,
    // that would read as 50 minutes, so the 60 expected below can only be the form's own length.
    form.setActiveClient(sample);
    Client *fresh = client(QStringLiteral("Neu"));
    fresh->setCostPerHour_(90);
    form.setActiveClient(fresh);
    EXPECT_EQ(form.newSessionUnitDurationProperty(), 60);
    form.newSession->setDateTime(kMarch5);
    Session *buffer = form.newSession;
    ASSERT_TRUE(form.SaveNewSession());
    EXPECT_EQ(buffer->duration(), 3600);
    EXPECT_DOUBLE_EQ(buffer->cost(), 90.0);
}

TEST_F(SessionSave, TakesTheClientsDefaultsAndKeepsBoxesOnNo)
{
    NewSessionForm form;
    form.setActiveClient(client(QStringLiteral("Neu")));
    EXPECT_EQ(form.newSession->typeOfService(), QStringLiteral("Einzeltherapie"));
    EXPECT_EQ(form.newSession->contingentUsedName(), QStringLiteral("Kein"));

    // The session needs a filled box before the template changes, otherwise there would be nothing
    // for the question about deleting protocols to protect.
    form.newSession->setSessionTemplateId(QStringLiteral("kinds"));
    ProtocolItem *item = ProtocolItem::create({}, *group(kinds(), 0).first());
    form.newSession->setProp_shortProtocols({item});
    // The answer is set before the call, because ChangeSessionTemplate asks and returns its result
    // in one go. The second button declines, so it returns false and the very same item stays in
    // the list.
    boxes.answer(AlertResponse::SecondButton);
    EXPECT_FALSE(form.ChangeSessionTemplate(kinds()));
    EXPECT_EQ(form.newSession->prop_shortProtocols(), QList<ProtocolItem *>{item});
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("Fortfahren? / Diese Aktion löscht alle Protokolle dieser Session")});
}

// A trip typed without a whole kilometre is no trip to book: the save is
// refused with a word, and nothing of the session or the trip is booked.
TEST_F(SessionSave, BooksATripOnlyWithADistance)
{
    Client *c = client(QStringLiteral("Anna"));
    NewSessionForm form;
    form.setActiveClient(c);
    for (double km : {0.0, 12.0, 30.0}) {
        // Session and trip are fetched anew in each round: the refused 0 km round leaves the
        // placeholders in place, a successful save replaces them.
        DrivingLog *trip = form.drivingLog;
        trip->setFrom(QStringLiteral("Praxis"));
        trip->setTo(QStringLiteral("Klinik"));
        trip->setDistance(km);
        Session *buffer = form.newSession;
        EXPECT_EQ(form.SaveNewSession(), km > 0) << km;
        EXPECT_EQ(buffer->drivingLog() != nullptr, km > 0) << km;
    }
    // Three attempts leave two sessions, as the round with 0 km must not add one.
    EXPECT_EQ(c->prop_sessions().size(), 2);
    ASSERT_FALSE(center.posted.isEmpty());
    EXPECT_EQ(center.posted.first().title, QStringLiteral("Ungültiger Eintrag"));
    QList<double> booked;
    // The therapist's log is checked as well as the client's sessions, because a trip is booked
    // there too; the order follows the saves.
    for (const DrivingLog *t : therapist->prop_drivingLog())
        booked.append(t->prop_distance());
    EXPECT_EQ(booked, (QList<double>{12.0, 30.0}));
    EXPECT_EQ(form.drivingLog->id(), QStringLiteral("DummyNSDrivingLog"));
}

TEST_F(SessionSave, CopiesTheChosenFilesUnderTheSessionsCode)
{
    Client *c = client(QStringLiteral("Anna"));
    NewSessionForm form;
    form.setActiveClient(c);
    form.sessionRecordingPath = sourceFile(QStringLiteral("aufnahme.m4a"));
    form.sessionDocumentPath = sourceFile(QStringLiteral("bericht.pdf"));
    Session *buffer = form.newSession;
    ASSERT_TRUE(form.SaveNewSession()) << LogManager::errorLog().toStdString();
    // The id is read only after the save, which replaces the placeholder id; the copied files are
    // named after the new one.
    const QString id = buffer->id();
    // The recording keeps its extension behind the bare id, the document gets _vp in between, and
    // each goes into its own folder below the client's id.
    EXPECT_EQ(filesInImage(), (QStringList{c->id() + QStringLiteral("/SessionRecordings/") + id + QStringLiteral(".m4a"),
                                           c->id() + QStringLiteral("/VoiceProtocolls/") + id + QStringLiteral("_vp.pdf")}));
    EXPECT_EQ(buffer->sessionRecording().toLocalFile(),
              mount + QLatin1Char('/') + c->id() + QStringLiteral("/SessionRecordings/") + id + QStringLiteral(".m4a"));
    // The chosen path is emptied by the save, so the next session does not start with this
    // recording.
    EXPECT_FALSE(form.sessionRecordingPath);

    // A source without an extension still leaves the dot at the end of the name. The suffix goes
    // between code and extension, and laterDocumentSuffix yields _doc where the document chosen at
    // saving got _vp.
    EXPECT_EQ(SessionFiles::fileName(QStringLiteral("AB123456"), {}, QUrl::fromLocalFile(QStringLiteral("/x/aufnahme"))),
              QStringLiteral("AB123456."));
    EXPECT_EQ(SessionFiles::fileName(QStringLiteral("AB123456"), SessionFiles::laterDocumentSuffix,
                                     QUrl::fromLocalFile(QStringLiteral("/x/bericht.pdf"))),
              QStringLiteral("AB123456_doc.pdf"));
}

TEST_F(SessionSave, AFailedCopyLeavesThePlaceholderAndNoFile)
{
    Client *c = client(QStringLiteral("Anna"));
    NewSessionForm form;
    form.setActiveClient(c);
    form.sessionRecordingPath = sourceFile(QStringLiteral("aufnahme.m4a"));
    // This path names a file that was never created, so copying the document fails while the
    // recording next to it could be copied.
    form.sessionDocumentPath = QUrl::fromLocalFile(sources.path() + QStringLiteral("/fehlt.pdf"));
    Session *buffer = form.newSession;
    EXPECT_FALSE(form.SaveNewSession());
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("Fehler beim Kopieren des Dokuments")});
    // After the failure the form still holds the same placeholder with its dummy id, so the entry
    // can be saved again without being typed anew.
    EXPECT_EQ(buffer->id(), QStringLiteral("DummySession"));
    EXPECT_EQ(form.newSession, buffer);
    EXPECT_TRUE(buffer->sessionRecording().isEmpty());
    EXPECT_TRUE(c->prop_sessions().isEmpty());
    // The good recording must not stay behind either: both files arrive or none does.
    EXPECT_EQ(filesInImage(), QStringList{});
}
