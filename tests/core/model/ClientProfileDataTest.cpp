// The data of the client profile screen: time line, finance counts, chart
// points, invoice template choice and online-session links.

#include "ModelFixture.h"

#include "model/AccElement.h"
#include "clients/ClientProfileData.h"
#include "model/Client.h"
#include "model/ClientEvent.h"
#include "model/Diagnostic.h"
#include "model/Goal.h"
#include "model/Medic.h"
#include "model/PIDEntry.h"
#include "model/Person.h"
#include "model/Session.h"

namespace {

// Runs with a therapist already logged in. The helpers register clients and transactions with that
// therapist, and the ClientProfile functions then work out the screen's data from them.
class ClientProfileDataTest : public LoggedInFixture
{
protected:
    // The id doubles as the code name and is what transactions refer to. The creation time of 1
    // January lies before every date from at(), so the client leads its own time line.
    Client *client(const QString &id)
    {
        Client *c = Client::create();
        c->setId(id);
        c->person()->setCodeName(id);
        c->setDateTimeCreated(QDateTime(QDate(2024, 1, 1), QTime(8, 0)));
        therapist->addClient(c);
        return c;
    }
    // A transaction is tied to its client only by the source id text; there is no pointer between
    // the two.
    AccElement *transaction(const QString &sourceId, const QString &type, bool paid)
    {
        auto *t = context()->insert<AccElement>();
        t->setSourceId(sourceId);
        t->setType(type);
        t->setPaid(paid);
        therapist->addAccElement(t);
        return t;
    }
    static QDateTime at(int day) { return QDateTime(QDate(2024, 2, day), QTime(9, 0)); }

    const QString sessionBill = QStringLiteral("Sessiontransaktion");
};

TEST_F(ClientProfileDataTest, TransactionsAreTheClientsSessionBillsOnly)
{
    Client *a = client(QStringLiteral("A"));
    client(QStringLiteral("B"));
    // Of the four transactions only this one has both the client's id and the session bill type.
    // The others differ in the client, in the type, or have no type.
    AccElement *mine = transaction(QStringLiteral("A"), sessionBill, false);
    transaction(QStringLiteral("B"), sessionBill, false);
    transaction(QStringLiteral("A"), QStringLiteral("Allg. Ausgabe"), false);
    transaction(QStringLiteral("A"), QString(), false);
    EXPECT_EQ(ClientProfile::ClientSessionTransactions(a, therapist), QList<AccElement *>{mine});
    EXPECT_TRUE(ClientProfile::ClientSessionTransactions(nullptr, therapist).isEmpty());
}

TEST_F(ClientProfileDataTest, TimeLineIsOrderedByCreationWithMissingTimesLast)
{
    Client *c = client(QStringLiteral("A"));
    EXPECT_TRUE(ClientProfile::chronProfileList(nullptr, {}).isEmpty());
    // Only the client itself, whatever the flags say.
    QList<ChronProfileElement> list = ClientProfile::chronProfileList(c, {});
    ASSERT_EQ(list.size(), 1);
    // All six flags are off and the search is empty; the client's own element is accepted all the
    // same.
    ChronProfileFilter none{false, false, false, false, false, false, {}};
    EXPECT_TRUE(none.accepts(list.first()));

    Session *lastYear = Session::create();
    lastYear->setDateTime(QDateTime(QDate(2023, 3, 1), QTime(9, 0))); // dated last year, created later
    // The time line goes by creation time, so this session belongs on 5 February. Sorting by its
    // session date would put it before the client.
    lastYear->setDateTimeCreated(at(5));
    c->addSession(lastYear);
    Goal *goal = Goal::create();
    goal->setDateTimeCreated(at(2));
    c->setProp_goals({goal});
    // No creation time is set here, which makes this the record expected at the end.
    Medic *undated = Medic::create();
    c->setProp_medics({undated});
    ClientEvent *event = ClientEvent::create();
    event->setDateTimeCreated(at(3));
    c->setProp_eventLogs({event});
    Diagnostic *diagnostic = Diagnostic::create();
    diagnostic->setDateTimeCreated(at(4));
    c->addDiagnostic(diagnostic);
    AccElement *bill = transaction(QStringLiteral("A"), sessionBill, false);
    bill->setDateTimeCreated(at(1));

    list = ClientProfile::chronProfileList(c, ClientProfile::ClientSessionTransactions(c, therapist));
    QList<store::ManagedObject *> order;
    for (const ChronProfileElement &e : list)
        order.append(e.record);
    // The records were added in another order than their creation times, so this sequence can only
    // come from sorting: the client on 1 January, then 1 to 5 February, then the one without a
    // time.
    EXPECT_EQ(order, (QList<store::ManagedObject *>{c, bill, goal, event, diagnostic, lastYear, undated}));

    // All flags off: only the client's own element.
    int shown = 0;
    for (const ChronProfileElement &e : list)
        shown += none.accepts(e) ? 1 : 0;
    // Of the seven elements only the client's own gets past a filter with every flag off.
    EXPECT_EQ(shown, 1);
}

TEST_F(ClientProfileDataTest, SearchMatchesAnyTextCaseInsensitiveAndAppliesToTheClientToo)
{
    ChronProfileElement e;
    e.search = {QStringLiteral("Erstgespräch"), QStringLiteral("F32.1")};
    ChronProfileFilter f;
    // One hit in one of the texts is enough. An empty search matches everything, "erstGE" matches
    // the start of "Erstgespräch" in spite of its case, and "f32" matches part of "F32.1".
    for (const auto &[text, matches] : std::vector<std::pair<QString, bool>>{
             {QString(), true}, {QStringLiteral("erstGE"), true}, {QStringLiteral("f32"), true}, {QStringLiteral("xyz"), false}}) {
        f.search = text;
        EXPECT_EQ(f.accepts(e), matches) << text.toStdString();
    }
}

TEST_F(ClientProfileDataTest, FinanceCounts)
{
    Client *c = client(QStringLiteral("A"));
    transaction(QStringLiteral("A"), sessionBill, false);
    transaction(QStringLiteral("A"), sessionBill, false);
    transaction(QStringLiteral("A"), sessionBill, true);
    // This one has another type and is dropped by ClientSessionTransactions, so it does not add to
    // the unpaid count.
    transaction(QStringLiteral("A"), QStringLiteral("Allg. Ausgabe"), false);
    Session *billed = Session::create();
    billed->setBillWritten(true);
    Session *ignored = Session::create();
    ignored->setIgnoreInFinance(true);
    Session *open = Session::create();
    for (Session *s : {billed, ignored, open})
        c->addSession(s);
    const FinanceCounts counts = ClientProfile::financeCounts(c, ClientProfile::ClientSessionTransactions(c, therapist));
    EXPECT_EQ(counts.unpaid, 2);
    // A session ignored in finance still counts as unbilled: the ignored and the open one make 2,
    // and only the session with a written bill is left out. The ignored one is counted a second
    // time under `ignored`.
    EXPECT_EQ(counts.unbilled, 2);
    EXPECT_EQ(counts.ignored, 1);
    // Without a client all three counts are 0, which the sum checks in one go.
    const FinanceCounts none = ClientProfile::financeCounts(nullptr, {});
    EXPECT_EQ(none.unpaid + none.unbilled + none.ignored, 0);
}

TEST_F(ClientProfileDataTest, PidChartsNeedThreeEntriesInAscendingNumber)
{
    Client *c = client(QStringLiteral("A"));
    QList<PIDEntry *> entries;
    // The number is taken before the entry is appended, so entries get 0, 1, 2. The client is
    // given the whole list again each time, which allows a check after any step.
    const auto add = [&](std::optional<QString> p1, std::optional<QString> p3) {
        PIDEntry *e = PIDEntry::create();
        e->setNr(qint32(entries.size()));
        e->setProtocol1(p1);
        e->setProtocol3(p3);
        entries.append(e);
        c->setPIDEntries(entries);
    };
    add(QStringLiteral("a"), QStringLiteral(""));
    add(std::nullopt, std::nullopt);
    // Two entries are still too few, even though one of them is blank; the third one is enough,
    // whatever it contains.
    EXPECT_FALSE(ClientProfile::pidChartData(c).enoughEntries());
    add(QStringLiteral("b"), std::nullopt);
    const PIDChartData data = ClientProfile::pidChartData(c);
    ASSERT_TRUE(data.enoughEntries());
    EXPECT_EQ(data.entries, entries); // nr 0, 1, 2 at x 0, 1, 2
    // The first four rows hold 1 for a protocol that is present and 0 for one that is not, with
    // one column per entry. Rows 0 and 2 belong to protocols 1 and 3, the only ones filled here.
    EXPECT_EQ(data.values[0], (QList<double>{1, 0, 1}));
    EXPECT_EQ(data.values[1], (QList<double>{0, 0, 0}));
    EXPECT_EQ(data.values[2], (QList<double>{1, 0, 0})); // an empty text is present
    EXPECT_EQ(data.values[3], (QList<double>{0, 0, 0}));
    // The last row adds up the protocols per entry: the first has two, the second none, the third
    // one.
    EXPECT_EQ(data.values[4], (QList<double>{2, 0, 1}));
}

TEST_F(ClientProfileDataTest, GradeLinesInIndexAndDateMode)
{
    Client *c = client(QStringLiteral("A"));
    Session *first = Session::create();
    first->setDateTime(at(1));
    c->addSession(first);
    // A line needs two points, so a single session is not enough.
    EXPECT_FALSE(ClientProfile::gradeChartData(c, 1).enoughSessions());
    Session *second = Session::create();
    second->setDateTime(at(8));
    c->addSession(second);

    // Never graded: three flat lines at 0.
    GradeChartData data = ClientProfile::gradeChartData(c, 1);
    // In index mode x is the position in the session list, here 0 and 1. Missing grades are drawn
    // as 0 and do not leave gaps.
    ASSERT_EQ(data.sessions, (QList<Session *>{first, second}));
    for (const QList<QPointF> &line : data.lines)
        EXPECT_EQ(line, (QList<QPointF>{{0, 0}, {1, 0}}));

    second->setGradeValues({3, 5, 7});
    data = ClientProfile::gradeChartData(c, 0);
    // In date mode x is the session time in milliseconds since the epoch. Each of the three grades
    // feeds its own line, so the third line ends at 7.
    EXPECT_EQ(data.lines[2].last(), QPointF(double(at(8).toMSecsSinceEpoch()), 7));

    // A session without a date stays out of the date mode only.
    Session *undated = Session::create();
    undated->setDateTime(QDateTime());
    c->addSession(undated);
    // Without a date there is no x value in date mode, so two sessions remain there, while index
    // mode shows all three.
    EXPECT_EQ(ClientProfile::gradeChartData(c, 0).sessions.size(), 2);
    EXPECT_EQ(ClientProfile::gradeChartData(c, 1).sessions.size(), 3);
}

TEST_F(ClientProfileDataTest, InvoiceTemplateChoiceBothWays)
{
    Client *c = client(QStringLiteral("A"));
    // The two fixed entries always come before the files found.
    EXPECT_EQ(ClientProfile::invoiceTeamplates({QStringLiteral("Meine.xlsx")}),
              (QStringList{QStringLiteral("Immer aktive Vorlage"), QStringLiteral("Standardvorlage"),
                           QStringLiteral("Meine.xlsx")}));
    EXPECT_EQ(ClientProfile::invoiceTemplateEntry(nullptr), QStringLiteral("Immer aktive Vorlage"));
    EXPECT_EQ(ClientProfile::invoiceTemplateEntry(c), QStringLiteral("Immer aktive Vorlage"));
    // Writes the choice the way it is meant to be stored: the entry text is turned into the marker
    // first, and reading it back gives the entry again.
    c->setDefaultInvoiceTemplateFileName(ClientProfile::storedInvoiceTemplate(QStringLiteral("Standardvorlage")));
    EXPECT_EQ(c->defaultInvoiceTemplateFileName(), QStringLiteral("{UseDefaultTemplate}"));
    EXPECT_EQ(ClientProfile::invoiceTemplateEntry(c), QStringLiteral("Standardvorlage"));
    // A file really named "Standardvorlage" reads as the entry; choosing it stores the marker.
    c->setDefaultInvoiceTemplateFileName(QStringLiteral("Standardvorlage"));
    EXPECT_EQ(ClientProfile::invoiceTemplateEntry(c), QStringLiteral("Standardvorlage"));
    EXPECT_EQ(ClientProfile::storedInvoiceTemplate(QStringLiteral("Standardvorlage")), Client::defaultTemplateMarker);
    // Always using the active template is stored as no name at all, the same as making no choice.
    // This fits the reading direction above, where a client without a name shows this entry.
    EXPECT_TRUE(ClientProfile::storedInvoiceTemplate(QStringLiteral("Immer aktive Vorlage")).isNull());
    EXPECT_TRUE(ClientProfile::storedInvoiceTemplate(std::nullopt).isNull());
    EXPECT_EQ(ClientProfile::storedInvoiceTemplate(QStringLiteral("Meine.xlsx")), QStringLiteral("Meine.xlsx"));
}

TEST_F(ClientProfileDataTest, OnlineLinksEncodeTheAccessCode)
{
    const QString base = QStringLiteral("https://server/");
    // An empty access code keeps its parameter with an empty value, so the link has the same shape
    // in each case.
    EXPECT_EQ(ClientProfile::onlineSessionClientLink(base, QString(), QStringLiteral("c1")),
              QStringLiteral("https://server/connect/index.php?clientId=&callId=c1"));
    EXPECT_EQ(ClientProfile::onlineSessionClientLink(base, QStringLiteral("Abc123"), QStringLiteral("c1")),
              QStringLiteral("https://server/connect/index.php?clientId=Abc123&callId=c1"));
    // Unencoded, the "&" would start a second callId parameter and the "#" would cut off the rest
    // of the query as a fragment. Encoded, the whole code remains one value.
    EXPECT_EQ(ClientProfile::onlineSessionClientLink(base, QStringLiteral("x&callId=y #="), QStringLiteral("c1")),
              QStringLiteral("https://server/connect/index.php?clientId=x%26callId%3Dy%20%23%3D&callId=c1"));
    // The therapist's link carries `login=2` in place of a call id.
    EXPECT_EQ(ClientProfile::onlineSessionTherapistLink(base, QStringLiteral("Abc123")),
              QStringLiteral("https://server/connect/index.php?clientId=Abc123&login=2"));
}

TEST_F(ClientProfileDataTest, SessionCreatorMessages)
{
    // Success yields no message, so a caller can take any value as an error to show.
    EXPECT_FALSE(ClientProfile::sessionCreatorMessage(QStringLiteral("success")));
    EXPECT_EQ(ClientProfile::sessionCreatorMessage(QStringLiteral("clientID too short")),
              QStringLiteral("Der Zugangscode ist zu kurz"));
    EXPECT_EQ(ClientProfile::sessionCreatorMessage(QStringLiteral("clientID unallowed characters")),
              QStringLiteral("Der Zugangscode enthält unerlaubte Zeichen"));
    // Unknown replies are quoted in the message so that the cause is not lost; a missing reply
    // appears as "-".
    EXPECT_EQ(ClientProfile::sessionCreatorMessage(QStringLiteral("kaputt")),
              QStringLiteral("Es ist ein unbekannter Fehler aufgetreten (kaputt)"));
    EXPECT_EQ(ClientProfile::sessionCreatorMessage(std::nullopt),
              QStringLiteral("Es ist ein unbekannter Fehler aufgetreten (-)"));
}

}
