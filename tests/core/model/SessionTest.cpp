/*
 * Tests Session through its bound properties: texts for billing and payment, entered units,
 * seconds and costs turned into stored numbers, grades, templates, protocol lists and the
 * chronicle buttons. Several tests are tables whose rows get a fresh session with a preset value,
 * so that an unchanged field can be told from one written as 0. Refused or corrected input is
 * followed through the stored value, the recorded notification, the error log and the key sent by
 * the object's notifier. Where storage matters, the id is noted, the context is saved and
 * restarted, and the session is fetched again by that id.
 */
#include "ModelFixture.h"

#include "model/Client.h"
#include "model/ProtocolItem.h"
#include "model/Session.h"
#include "model/SessionSerealized.h"
#include "model/Settings.h"
#include "protocols/SessionTemplateLibrary.h"
#include "protocols/Template.h"
#include "shell/GeneralHelpers.h"
#include "shell/RecordingNotificationCenter.h"
#include "shell/UserNotification.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

// Nobody is logged in unless a test calls login() itself, so lookups through the therapist's
// settings find nothing by default.
class SessionTest : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        UserNotification::resetForTests();
    }
    // The client's unit length is in seconds: 3600 makes one unit an hour, 3000 makes it fifty
    // minutes.
    Session *sessionOfClient(double unitDuration)
    {
        Client *c = Client::create();
        c->setUnitDuration(unitDuration);
        Session *s = Session::create();
        s->setClient(c);
        return s;
    }
    QStringList postedTexts() const
    {
        QStringList out;
        for (const auto &r : center.posted)
            out << r.title + QStringLiteral(" / ") + r.body + QStringLiteral(" / ") + r.categoryIdentifier;
        return out;
    }
    // A null heading or an absent text means that the setter is not called, which leaves the box
    // as inserted. An empty text would instead give it rich text with nothing in it.
    ProtocolItem *item(const QString &header, const std::optional<QString> &richText)
    {
        auto *i = context()->insert<ProtocolItem>();
        if (!header.isNull())
            i->setHeader(header);
        if (richText)
            i->setAttributedContent(RichText::fromPlainText(*richText));
        return i;
    }

    RecordingNotificationCenter center;
};

}

TEST_F(SessionTest, NewSessionAndItsChronicleEntry)
{
    Session *s = Session::create();
    EXPECT_EQ(s->contingentUsedName(), QStringLiteral("Kein"));
    EXPECT_EQ(s->name(), QStringLiteral("neue Session"));
    EXPECT_EQ(s->cost_(), 0.0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z]{2}[0-9]{6}$")).match(s->id()).hasMatch()) << s->id().toStdString();
    EXPECT_EQ(s->prop_paid(), QStringLiteral("nicht bezahlt"));
    EXPECT_FALSE(s->shortProtocol1().isNull());
    EXPECT_EQ(s->longProtocol10(), QString());
    EXPECT_FALSE(s->client());
    EXPECT_TRUE(s->isToday());
    EXPECT_EQ(s->chronProfileEventType, 0);

    // No creation date: four search entries, the last being "Session".
    const QStringList search = s->search();
    ASSERT_EQ(search.size(), 4) << search.join(u'|').toStdString();
    EXPECT_EQ(search[0], QStringLiteral("neue Session hinzugefügt"));
    EXPECT_EQ(search[1], QStringLiteral("Kosten: 0,00 €, Status: Unverrechnet"));
    EXPECT_EQ(search[2], QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy")));
    EXPECT_EQ(search[3], QStringLiteral("Session"));

    s->setDateTimeCreated(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
    s->setDateTime(QDateTime(QDate(2024, 3, 7), QTime(10, 0)));
    // With a creation date there are five entries: the two chronicle lines, creation date, session
    // date and the closing word. A date that is missing drops its entry instead of leaving it
    // blank, which brings the count back to four below.
    EXPECT_EQ(s->search(), (QStringList{QStringLiteral("neue Session hinzugefügt"),
                                        QStringLiteral("Kosten: 0,00 €, Status: Unverrechnet"),
                                        QStringLiteral("05.03.2024"), QStringLiteral("07.03.2024"),
                                        QStringLiteral("Session")}));
    EXPECT_FALSE(s->isToday());
    s->setDateTime({});
    EXPECT_FALSE(s->isToday()) << "no date is never today";
    EXPECT_EQ(s->search().size(), 4);
}

TEST_F(SessionTest, ChronicleStatusFollowsTheBillingState)
{
    struct Case
    {
        bool ignore, billed, paid;
        const char *status;
    };
    // The flags are weighed in a fixed order: exclusion from finances wins, then a missing bill,
    // and only a billed session is told apart as paid or not. Row two is paid without a bill and
    // still reads "Unverrechnet".
    const Case cases[] = {
        {false, false, false, "Unverrechnet"},
        {false, false, true, "Unverrechnet"},
        {false, true, false, "Unbezahlt"},
        {false, true, true, "Bezahlt"},
        {true, true, true, "Ausgenommen v. Finanzen"},
    };
    for (const Case &c : cases) {
        Session *s = Session::create();
        s->setName(QStringLiteral("Erstgespräch"));
        s->setCost(62.5);
        s->setIgnoreInFinance(c.ignore);
        s->setBillWritten(c.billed);
        s->setPaid(c.paid);
        EXPECT_EQ(s->informationSec(), QStringLiteral("Kosten: 62,50 €, Status: ") + QString::fromUtf8(c.status));
        EXPECT_EQ(s->informationPrim(), QStringLiteral("Erstgespräch hinzugefügt"));
    }
    Session *unnamed = Session::create();
    unnamed->setName(QString());
    EXPECT_EQ(unnamed->informationPrim(), QStringLiteral(" hinzugefügt"));
}

TEST_F(SessionTest, DummyIsFoundUntilAdoptedAndAFailedFetchStillGivesOne)
{
    Session *first = Session::createDummy();
    EXPECT_EQ(first->id(), QStringLiteral("DummySession"));
    EXPECT_EQ(first->name(), QStringLiteral("DummySession"));
    EXPECT_EQ(first->duration(), 3600);
    EXPECT_EQ(first->contingentUsedName(), QStringLiteral("Kein"));
    EXPECT_EQ(first->cost_(), 0.0);
    EXPECT_TRUE(first->shortProtocol1().isNull()) << "the placeholder is not made through create()";
    // createDummy() searches by the fixed id, so as long as nobody changes that id the same object
    // comes back.
    EXPECT_EQ(Session::createDummy(), first);

    // save() returns an error on failure, so false means that it worked.
    ASSERT_FALSE(context()->save());
    EXPECT_EQ(Session::createDummy(), first) << "also once saved";

    first->setId(GetUniqueCode()); // a page adopts the placeholder
    Session *second = Session::createDummy();
    EXPECT_NE(second, first);
    EXPECT_EQ(second->id(), QStringLiteral("DummySession"));

    // With the next fetch failing, second cannot be found although it exists. The error is logged
    // and a further placeholder is made, so the caller still gets a session.
    context()->injectFetchFailures(1);
    Session *third = Session::createDummy();
    EXPECT_NE(third, second);
    EXPECT_EQ(third->id(), QStringLiteral("DummySession"));
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral(" : createDummy() -> ")));
}

TEST_F(SessionTest, ImportedSessionTakesTheRecordsValues)
{
    SessionSerealized r;
    r.name = QStringLiteral("Sitzung 3");
    r.dateTime = QStringLiteral("2019-04-02");
    // Read as hours, minutes and seconds: 1 × 3600 + 30 × 60 = 5400.
    r.duration = QStringLiteral("1:30:00");
    r.cost = 95;
    r.paid = true;
    r.billWritten = true;
    r.billCode = QStringLiteral("E2019001");
    r.grades = QList<qint64>{3, 4, 5};
    Session *s = Session::create(r);
    EXPECT_EQ(s->id().size(), 8) << "a record without id gets a new code";
    EXPECT_EQ(s->name(), QStringLiteral("Sitzung 3"));
    EXPECT_EQ(s->duration(), 5400);
    EXPECT_EQ(s->cost(), 95);
    EXPECT_TRUE(s->paid());
    EXPECT_EQ(s->billCodeText(), QStringLiteral("E2019001"));
    EXPECT_EQ(s->gradeValues(), (QList<qint64>{3, 4, 5}));
    EXPECT_EQ(s->contingentUsedName(), QString(""));
    // QString treats a null and an empty string as equal, so the comparison above would pass for
    // both; this line pins down that the value is empty but set.
    EXPECT_FALSE(s->contingentUsedName().isNull());
    EXPECT_TRUE(s->note().isNull());

    // Only an id and a date that cannot be parsed: the import still goes through, with "error" as
    // name, an invalid date and cost 0.
    SessionSerealized bare;
    bare.id = QStringLiteral("AB123456");
    bare.dateTime = QStringLiteral("kein Datum");
    Session *b = Session::create(bare);
    EXPECT_EQ(b->id(), QStringLiteral("AB123456"));
    EXPECT_EQ(b->name(), QStringLiteral("error"));
    EXPECT_FALSE(b->dateTime().isValid());
    EXPECT_EQ(b->cost(), 0);
}

TEST_F(SessionTest, GradesAreRepairedToThreeOnAnyAccess)
{
    struct Case
    {
        std::optional<QList<qint64>> stored;
        QList<qint64> read;
    };
    // Short or absent lists are filled up with zeros to three; longer ones keep their extra
    // entries.
    const Case cases[] = {
        {std::nullopt, {0, 0, 0}},
        {QList<qint64>{5}, {5, 0, 0}},
        {QList<qint64>{5, 6}, {5, 6, 0}},
        {QList<qint64>{1, 2, 3}, {1, 2, 3}},
        {QList<qint64>{1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Case &c : cases) {
        Session *s = Session::create();
        s->setGrades(c.stored);
        // The order matters: this read performs the repair and writes it back, and the next line
        // then sees the stored result.
        EXPECT_EQ(s->prop_grade1(), c.read[0]);
        EXPECT_EQ(s->grades(), c.read) << "stored after the read";
    }

    Session *s = Session::create();
    s->setGrades(QList<qint64>{0});
    // Writing one grade repairs the list too: {0} is filled up to three places, and the second is
    // set to 4.
    s->setProp_grade2(4);
    EXPECT_EQ(s->grades(), (QList<qint64>{0, 4, 0}));
    EXPECT_EQ(s->grade1Text(), QStringLiteral("kA"));
    s->setProp_grade1(-2);
    EXPECT_EQ(s->grade1Text(), QStringLiteral("kA"));
    s->setProp_grade1(3);
    EXPECT_EQ(s->grade1Text(), QStringLiteral("3"));
    EXPECT_EQ(s->grade1Scaled(), 30);
    EXPECT_EQ(s->prop_grade3(), 0);

    ASSERT_FALSE(context()->save());
    const QString id = s->id();
    saveAndRestart();
    auto found = *context()->fetch<Session>([&](const Session *x) { return x->id() == id; });
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0]->gradeValues(), (QList<qint64>{3, 4, 0}));
}

TEST_F(SessionTest, PaidTextsAndTheirWrites)
{
    struct Case
    {
        bool ignore, paid, billed;
        const char *text;
        bool canNotCreateInvoice;
    };
    // Paid comes first, then billed, and the exclusion text appears only when neither is set.
    // Independently of payment, no invoice can be made once a session is billed or excluded.
    const Case cases[] = {
        {false, false, false, "nicht bezahlt", false},
        {false, true, false, "bezahlt", false},
        {false, false, true, "nicht bezahlt", true},
        {true, false, false, "Finanz. exludiert", true},
        {true, true, false, "bezahlt", true},
        {true, false, true, "nicht bezahlt", true},
    };
    for (const Case &c : cases) {
        Session *s = Session::create();
        s->setIgnoreInFinance(c.ignore);
        s->setPaid(c.paid);
        s->setBillWritten(c.billed);
        EXPECT_EQ(s->prop_paid(), QString::fromUtf8(c.text)) << c.ignore << c.paid << c.billed;
        EXPECT_EQ(s->prop_CanNotCreateInvoice(), c.canNotCreateInvoice);
        EXPECT_EQ(s->paidOrIgnored(), c.paid || c.ignore);
        EXPECT_EQ(s->billWrittenValue(), c.billed ? 1.0 : 0.0);
    }

    Session *s = Session::create();
    // Of these texts only the exact "false" clears the flag; an empty text or "False" sets it. The
    // flag is first put to the opposite, so a write without effect would be noticed.
    for (const auto &[text, paid] : {std::pair{"true", true}, {"false", false}, {"ja", true}, {"", true}, {"False", true}}) {
        s->setPaid(!paid);
        s->setProp_paid(QString::fromUtf8(text));
        EXPECT_EQ(s->ppaid(), paid) << text;
    }
}

TEST_F(SessionTest, ExcludingFromFinancesIsRefusedOnceBilledOrPaid)
{
    Session *open = Session::create();
    open->setProp_ignoreInFinance(true);
    EXPECT_TRUE(open->prop_ignoreInFinance());
    open->setProp_ignoreInFinance(false);
    EXPECT_FALSE(open->ignoreInFinance());
    EXPECT_TRUE(center.posted.isEmpty());

    // One of the two flags is enough for the refusal, so each is tried alone. Notifications and
    // log are emptied first, so the second round cannot pass on records of the first.
    for (const auto &[billed, paid] : {std::pair{true, false}, {false, true}}) {
        center.posted.clear();
        LogManager::clearForTests();
        Session *s = Session::create();
        s->setBillWritten(billed);
        s->setPaid(paid);
        QStringList keys;
        // Connected after the flags are set, so the collected keys come from the refused write
        // alone.
        QObject::connect(s->notifier(), &store::ObjectNotifier::changed, [&](const QString &k) { keys.append(k); });
        s->setProp_ignoreInFinance(true);
        EXPECT_FALSE(s->ignoreInFinance());
        ASSERT_EQ(center.posted.size(), 1);
        EXPECT_EQ(center.posted[0].title, QStringLiteral("Ungültige Aktion"));
        EXPECT_TRUE(center.posted[0].body.startsWith(
            QStringLiteral("Diese Aktion ist für bereits verrechnete Sessions ungültig. Stornieren Sie bitte die "
                           "Transaktion der Session um diese Aktion durchzuführen.\nFehler:")))
            << center.posted[0].body.toStdString();
        EXPECT_EQ(center.posted[0].categoryIdentifier, QStringLiteral("infoCategory"));
        EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral(" : prop_ignoreInFinance -> ")));
        EXPECT_TRUE(keys.contains(QStringLiteral("ignoreInFinance"))) << "a bound check box snaps back";
    }
}

TEST_F(SessionTest, BillCodeText)
{
    Session *s = Session::create();
    EXPECT_EQ(s->billCodeText(), QStringLiteral("Keine Rechnung erstellt"));
    // The code is stored at once, but it is shown only when the session is billed and the code is
    // not null.
    s->setBillCodeText(QStringLiteral("E2024-007"));
    EXPECT_EQ(s->billCode(), QStringLiteral("E2024-007"));
    EXPECT_EQ(s->billCodeText(), QStringLiteral("Keine Rechnung erstellt")) << "not billed";
    s->setBillWritten(true);
    EXPECT_EQ(s->billCodeText(), QStringLiteral("E2024-007"));
    s->setBillCode(QString());
    EXPECT_EQ(s->billCodeText(), QStringLiteral("Keine Rechnung erstellt")) << "billed without a code";
}

TEST_F(SessionTest, UnitsAreShownInTheClientsUnitLength)
{
    // Units are duration divided by unit length, rounded to two places: 4500 / 3600 = 1.25, and
    // 1000 / 3000 = 0.333… becomes 0.33. Changing the client's unit length changes the shown
    // units, not the stored seconds.
    Session *withClient = sessionOfClient(3600);
    withClient->setDuration(4500);
    EXPECT_EQ(withClient->prop_durationUnitMode(), 1.25);
    withClient->client()->setUnitDuration(3000);
    EXPECT_EQ(withClient->prop_durationUnitMode(), 1.5);
    withClient->setDuration(1000);
    EXPECT_EQ(withClient->prop_durationUnitMode(), 0.33);
    withClient->setDuration(2985); // 0.995 units: halves away from zero
    EXPECT_EQ(withClient->prop_durationUnitMode(), 1.0);
    // units() goes by the length it is given and not by the client's: 2985 / 60 = 49.75.
    EXPECT_EQ(withClient->units(60), 49.75);

    Session *alone = Session::create();
    alone->setDuration(4500);
    EXPECT_EQ(alone->prop_durationUnitMode(), 75.0) << "a session without client counts minutes";
}

TEST_F(SessionTest, SettingUnitsStoresTheirSeconds)
{
    struct Case
    {
        double unitLength;
        std::optional<double> units;
        qint32 stored;
    };
    // Fractions of a second are cut: 0.333 × 3600 = 1198.8 is stored as 1198. A product that
    // misses a whole second only by floating-point error counts as that second, so 0.7 × 2700
    // gives 1890, not 1889. No units at all store 0.
    const Case cases[] = {
        {3000, 2.5, 7500},
        {3600, 0.333, 1198}, // truncated, not rounded
        {3600, 0.99999, 3599},
        // The binary product lies a hair below the whole second typed.
        {2700, 0.7, 1890},
        {2700, 2.3, 6210},
        {3000, 1.15, 3450},
        {3600, 1000, 3600000},
        {2700, 1, 2700},
        {3600, std::nullopt, 0},
    };
    for (const Case &c : cases) {
        Session *s = sessionOfClient(c.unitLength);
        s->setDuration(42);
        s->setProp_durationUnitMode(c.units);
        EXPECT_EQ(s->duration(), c.stored) << c.unitLength << " " << c.units.value_or(-1);
    }
    EXPECT_TRUE(center.posted.isEmpty()) << postedTexts().join(u'\n').toStdString();

    Session *alone = Session::create();
    alone->setProp_durationUnitMode(1.5);
    EXPECT_EQ(alone->duration(), 5400) << "without client the value counts as hours";
    alone->setProp_durationUnitMode(1500);
    EXPECT_EQ(alone->duration(), 5400000) << "and the 1000-unit limit does not apply";
}

// The limit is tested before anything is stored, so the old 1234 seconds stay. Exactly 1000 units
// are still allowed: 1000 × 60 = 60000.
TEST_F(SessionTest, MoreThanThousandUnitsAreRefused)
{
    Session *s = sessionOfClient(60);
    s->setDuration(1234);
    QStringList keys;
    QObject::connect(s->notifier(), &store::ObjectNotifier::changed, [&](const QString &k) { keys.append(k); });
    s->setProp_durationUnitMode(1000.5);
    EXPECT_EQ(s->duration(), 1234);
    EXPECT_EQ(postedTexts(),
              QStringList{QStringLiteral("Ungültiger Wert / Sessions können maximal 1000 Einheiten lang sein. / infoCategory")});
    EXPECT_TRUE(keys.contains(QStringLiteral("prop_durationUnitMode"))) << "the field shows the old value again";
    s->setProp_durationUnitMode(1000);
    EXPECT_EQ(s->duration(), 60000);
}

TEST_F(SessionTest, OutOfRangeUnitLengthsAreClampedAndReported)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double units, unitLength;
        qint32 stored;
        // A null pointer here or in log means that none may appear: no notification posted, or an
        // empty error log. The NaN rows notify without logging.
        const char *notification;
        const char *log;
    };
    // The largest length accepted is 2147483646, one less than a qint32 can hold; 2147483647 is
    // already reported and cut back. A length below zero is stored as 0. Infinity times 0 is no
    // number though neither factor is NaN, so that row reaches the last, general message.
    const Case cases[] = {
        {1e6, 3600, 2147483646, "Die maximale Sessionlänge wurde überschritten", "Int out of bounds(too large)"},
        {2147483647, 1, 2147483646, "Die maximale Sessionlänge wurde überschritten", "Int out of bounds(too large)"},
        {2147483646, 1, 2147483646, nullptr, nullptr},
        // A rounding error below the first length too large is that length.
        {2147483646.9999995, 1, 2147483646, "Die maximale Sessionlänge wurde überschritten",
         "Int out of bounds(too large)"},
        {-1, 60, 0, "Die minimale Sessionlänge wurde unterschritten", "Int out of bounds(too small)"},
        {2, -3600, 0, "Die minimale Sessionlänge wurde unterschritten", "Int out of bounds(too small)"},
        {nan, 3600, 0, "Die Einheiten war keine Zahl", nullptr},
        {2, nan, 0, "Die gespeicherte Einheiten war keine Zahl", nullptr},
        {std::numeric_limits<double>::infinity(), 0, 0, "Die Sessionlänge konnte nicht korrekt gespeiceht werden",
         "unkown error: "},
    };
    for (const Case &c : cases) {
        center.posted.clear();
        LogManager::clearForTests();
        Session *s = Session::create();
        s->setDuration(99);
        // Called directly, so neither the client's unit length nor the 1000-unit limit comes into
        // play.
        s->SetUnitDuration(c.units, c.unitLength);
        EXPECT_EQ(s->duration(), c.stored) << c.units << " x " << c.unitLength;
        if (c.notification)
            EXPECT_EQ(postedTexts(), QStringList{QStringLiteral("Fehler / ") + QString::fromUtf8(c.notification)
                                                 + QStringLiteral(" / warnCategory")});
        else
            EXPECT_TRUE(center.posted.isEmpty());
        if (c.log) {
            EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral(" : SetUnitDuration(units:unitLength:) -> ")
                                                        + QString::fromUtf8(c.log)))
                << LogManager::errorLog().toStdString();
        } else {
            EXPECT_TRUE(LogManager::errorLog().isEmpty());
        }
    }

    // Through the bound field: a negative value passes the 1000-unit check and stores 0.
    center.posted.clear();
    Session *s = sessionOfClient(3600);
    s->setDuration(99);
    s->setProp_durationUnitMode(-2);
    EXPECT_EQ(s->duration(), 0);
    EXPECT_EQ(center.posted.size(), 1);
}

TEST_F(SessionTest, SecondsAndTimePicker)
{
    Session *s = Session::create();
    // Fractions are cut towards zero, 90.9 to 90 and -3.7 to -3, and this path keeps negative
    // values. Too large a value stops at the qint32 maximum, one second above the cap in
    // SetUnitDuration().
    s->setProp_duration2(90.9);
    EXPECT_EQ(s->duration(), 90);
    s->setProp_duration2(-3.7);
    EXPECT_EQ(s->duration(), -3);
    s->setProp_duration2(1e12);
    EXPECT_EQ(s->duration(), std::numeric_limits<qint32>::max());
    s->setDuration(10);
    s->setProp_duration2(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(s->duration(), 10) << "a value that is no number changes nothing";
    EXPECT_EQ(s->prop_duration2(), 10.0);

    // Only the time of day counts, so 1:30 gives 5400 seconds and 0:50:15 below gives 50 × 60 + 15
    // = 3015. The date is dropped, and reading back puts the time on 1 January 2018.
    s->setProp_durationDate(QDateTime(QDate(2023, 6, 1), QTime(1, 30)));
    EXPECT_EQ(s->duration(), 5400);
    const QDateTime shown = s->prop_durationDate();
    EXPECT_EQ(shown.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")), QStringLiteral("01.01.2018 01:30"));
    s->setProp_durationDate(QDateTime(QDate(2018, 1, 1), QTime(0, 50, 15)));
    EXPECT_EQ(s->duration(), 3015);
}

TEST_F(SessionTest, CostTextsAndValues)
{
    struct Case
    {
        const char *input;
        double stored;
    };
    // Spaces and the euro sign are ignored, comma and point both serve as decimal separator, and
    // two in a row count as one. What then is no number leaves the preset 55; nothing left at all
    // stores 0.
    const Case cases[] = {
        {" 80 €", 80},
        {"", 0},
        {" € ", 0},
        {"Honorar", 55}, // no number: unchanged
        {"62,50", 62.5},
        {"62.50 €", 62.5},
        {"62,,5", 62.5},
        {"62.,5", 62.5},
        {"1 234", 1234},
        {"12a", 55},
        {"1.234,50", 55}, // two separators apart: no number
    };
    for (const Case &c : cases) {
        Session *s = Session::create();
        s->setCost(55);
        s->setProp_cost(QString::fromUtf8(c.input));
        EXPECT_EQ(s->cost(), c.stored) << c.input;
    }

    Session *s = Session::create();
    s->setProp_cost(QStringLiteral(" 80 €"));
    // The field shows a point and here a single decimal place, while the chronicle line uses a
    // comma and two: "80.0 €" against "0,30 €" below.
    EXPECT_EQ(s->prop_cost(), QStringLiteral("80.0 €"));
    s->setCost(62.5);
    EXPECT_EQ(s->prop_cost(), QStringLiteral("62.5 €"));
    s->setCost(100 * 0.333);
    EXPECT_EQ(s->prop_cost(), QStringLiteral("33.3 €")) << "to the cent, no binary fraction";
    s->setCost(0.1 + 0.2);
    EXPECT_EQ(s->informationSec(), QStringLiteral("Kosten: 0,30 €, Status: Unverrechnet"));

    // Clearing the cost is taken as 0: the getters tried here answer 0.0 and not an absent value.
    s->setNilableCost(std::nullopt);
    EXPECT_EQ(s->cost_(), 0.0);
    EXPECT_EQ(s->nilableCost(), 0.0);
    s->setCost_(std::nullopt);
    EXPECT_EQ(s->cost(), 0.0) << "unset reads as 0";
    EXPECT_EQ(s->nilableCost(), 0.0);
    EXPECT_EQ(s->costValue(), 0.0);

    QStringList keys;
    QObject::connect(s->notifier(), &store::ObjectNotifier::changed, [&](const QString &k) { keys.append(k); });
    s->setCost(70);
    s->setDuration(1800);
    // nilableCost and prop_durationUnitMode are worked out from cost and duration, so a change of
    // the stored value has to announce them too, or bound fields would go on showing the old one.
    EXPECT_TRUE(keys.contains(QStringLiteral("nilableCost")));
    EXPECT_TRUE(keys.contains(QStringLiteral("prop_durationUnitMode")));

    s->setCost(80);
    const QString id = s->id();
    saveAndRestart();
    auto found = *context()->fetch<Session>([&](const Session *x) { return x->id() == id; });
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0]->prop_cost(), QStringLiteral("80.0 €"));
}

TEST_F(SessionTest, ProtocolListsKeepTheirOrder)
{
    Session *s = Session::create();
    EXPECT_TRUE(s->prop_shortProtocols().isEmpty());
    EXPECT_TRUE(s->prop_longProtocols().isEmpty());

    QList<ProtocolItem *> items;
    for (const char *h : {"A", "B", "C"})
        items << item(QString::fromUtf8(h), std::nullopt);
    s->setProp_longProtocols(items);
    // The same three boxes in another order, so the second write has to store new positions and
    // not just add what is missing.
    s->setProp_longProtocols({items[2], items[0], items[1]});
    EXPECT_EQ(items[2]->longProtocolSession(), s);
    const QString id = s->id();
    saveAndRestart();
    auto found = *context()->fetch<Session>([&](const Session *x) { return x->id() == id; });
    ASSERT_EQ(found.size(), 1);
    QStringList headers;
    for (ProtocolItem *i : found[0]->prop_longProtocols())
        headers << i->header();
    EXPECT_EQ(headers, (QStringList{QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_TRUE(found[0]->prop_shortProtocols().isEmpty());
}

TEST_F(SessionTest, TemplateIsLookedUpInTheTherapistsSettings)
{
    Session *s = Session::create();
    // The session keeps just the id and resolves it when asked, so the login further down is
    // enough to make the template findable.
    s->setSessionTemplateId(QStringLiteral("QUELBv5"));
    EXPECT_EQ(s->sessionTemplate(), nullptr) << "nobody logged in";

    Therapist *t = login();
    auto first = std::make_shared<Template>();
    first->setId(QStringLiteral("DefaultSession"));
    auto second = std::make_shared<Template>();
    second->setId(QStringLiteral("QUELBv5"));
    auto twin = std::make_shared<Template>();
    twin->setId(QStringLiteral("QUELBv5"));
    t->settings()->templateLibrary().sessionTemplates = {first, second, twin};

    EXPECT_EQ(s->sessionTemplate(), second) << "the first with the id";
    s->setSessionTemplateId(QStringLiteral("Unbekannt"));
    EXPECT_EQ(s->sessionTemplate(), nullptr);

    s->setSessionTemplate(first);
    EXPECT_EQ(s->sessionTemplateId(), QStringLiteral("DefaultSession"));
    s->setSessionTemplate(std::make_shared<Template>());
    EXPECT_TRUE(s->sessionTemplateId().isNull()) << "a template without id clears the id";
    s->setSessionTemplate(first);
    s->setSessionTemplate(nullptr);
    EXPECT_TRUE(s->sessionTemplateId().isNull());

    // The session's id was cleared by the null template above. The entry first has an id and is
    // passed over; the null id then matches the template without one.
    auto withoutId = std::make_shared<Template>();
    t->settings()->templateLibrary().sessionTemplates = {first, withoutId};
    EXPECT_EQ(s->sessionTemplate(), withoutId) << "absent ids on both sides count as equal";
}

TEST_F(SessionTest, RecordingAndDocumentButtonTitles)
{
    Session *s = Session::create();
    EXPECT_EQ(s->prop_sessionRecording(), QStringLiteral("Sessionaufnahme hinzufügen"));
    EXPECT_EQ(s->prop_sessionDocument(), QStringLiteral("Session-Dokument hinzufügen"));
    QStringList keys;
    QObject::connect(s->notifier(), &store::ObjectNotifier::changed, [&](const QString &k) { keys.append(k); });
    // No file is made at these paths, so the titles depend on the URL being set and not on the
    // file.
    s->setSessionDocument(QUrl::fromLocalFile(QStringLiteral("/tmp/SV_Files/AB123456/VoiceProtocolls/s.pdf")));
    s->setSessionRecording(QUrl::fromLocalFile(QStringLiteral("/tmp/SV_Files/AB123456/SessionRecordings/s.m4a")));
    EXPECT_EQ(s->sessionVoiceProtocoll(), s->sessionDocument());
    EXPECT_EQ(s->prop_sessionDocument(), QStringLiteral("Session-Dokument öffnen"));
    EXPECT_EQ(s->prop_sessionRecording(), QStringLiteral("Sessionaufnahme öffnen"));
    EXPECT_TRUE(keys.contains(QStringLiteral("prop_sessionDocument")));
    EXPECT_TRUE(keys.contains(QStringLiteral("prop_sessionRecording")));
}

TEST_F(SessionTest, HeaderValuePairsSkipBoxesWithoutRichText)
{
    Session *s = Session::create();
    ProtocolItem *plainOnly = item(QStringLiteral("Setting"), std::nullopt);
    plainOnly->setContent(QStringLiteral("Einzelsitzung"));
    // Short protocols come before long ones. plainOnly has content but no rich text and is left
    // out, and a box without heading gives an empty string, so that headings and texts keep their
    // even and odd places.
    s->setProp_shortProtocols({item(QStringLiteral("Anliegen"), QStringLiteral("Schlafprobleme")), plainOnly});
    // The line with "[]" and the Anmerkung line with three dots are removed; the middle line stays
    // with its line break.
    s->setProp_longProtocols({item(QString(), QStringLiteral("\t[] Suizidalität abgeklärt\nGespräch über Arbeit\n"
                                                             "Anmerkung: ...\n"))});
    EXPECT_EQ(s->protocolHeaderValuePairs(),
              (QStringList{QStringLiteral("Anliegen"), QStringLiteral("Schlafprobleme"), QString(""),
                           QStringLiteral("Gespräch über Arbeit\n")}));

    Session *empty = Session::create();
    empty->setProp_shortProtocols({item(QStringLiteral("Setting"), std::nullopt)});
    EXPECT_TRUE(empty->protocolHeaderValuePairs().isEmpty());
}

TEST_F(SessionTest, ChronicleButtonsRunWhatThePagesInstalled)
{
    Session *s = Session::create();
    s->action1(); // nothing installed: nothing happens
    Session *opened = nullptr;
    Session *shown = nullptr;
    // The callbacks are static, shared by all sessions, and get the session whose button was
    // pressed: action1() runs this one, action2() the next.
    Session::openProtocolsWindow = [&](Session *x) { opened = x; };
    Session::showInViewSessionPage = [&](Session *x) { shown = x; };
    s->action1();
    s->action2();
    // The lambdas hold references to locals of this test, so they must be removed before it ends;
    // a later action would write through dangling references.
    Session::openProtocolsWindow = nullptr;
    Session::showInViewSessionPage = nullptr;
    EXPECT_EQ(opened, s);
    EXPECT_EQ(shown, s);
    EXPECT_EQ(s->actionText1(), QStringLiteral("Protokolle zeigen"));
    EXPECT_EQ(s->actionText2(), QStringLiteral("Session bearbeiten"));
}
