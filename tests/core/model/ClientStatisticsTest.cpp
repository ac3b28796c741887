/*
 * Checks the figures calculated for a client: prices per hour and per unit, unit lengths, session
 * counts and durations, progress towards a goal, and remaining contingents. The price is stored
 * per hour and the unit length in seconds, so the unit price is converted on each read and write.
 * The tests share one client made in SetUp, and a recording message box belongs to the fixture, so
 * warnings raised while sessions are added are caught and can be counted.
 */
#include "ModelFixture.h"

#include "model/Client.h"
#include "model/ContingentElement.h"
#include "model/Session.h"
#include "shell/RecordingMessageBox.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace {

class ClientStatisticsTest : public ModelFixture
{
protected:
    Client *client = nullptr;
    RecordingMessageBox alerts;

    void SetUp() override
    {
        ModelFixture::SetUp();
        client = Client::create();
    }
    // The session is only inserted into the store; it counts for the client once the caller passes
    // it to addSession.
    Session *session(qint32 seconds, const QDateTime &date = QDateTime::currentDateTime())
    {
        auto *s = context()->insert<Session>();
        s->setDuration(seconds);
        s->setDateTime(date);
        return s;
    }
    // Switches the fixture's client to unit prices and returns that same client, so a second call
    // within a test replaces the earlier values.
    Client *unitClient(double costPerHour, double unitSeconds)
    {
        client->setUseUnitsAsDuration(true);
        client->setCostPerHour(costPerHour);
        client->setUnitDuration(unitSeconds);
        return client;
    }
};

}

TEST_F(ClientStatisticsTest, PricePerUnitAndPerHourBothWays)
{
    unitClient(100, 3000);
    // 100 per hour for a unit of 3000 seconds is 100 * 3000 / 3600 = 83.333, rounded to cents.
    EXPECT_DOUBLE_EQ(*client->prop_costPerHour(), 83.33);
    EXPECT_EQ(client->costPerHourS(), QLocale().toCurrencyString(100.0 * 3000 / 3600));
    EXPECT_EQ(client->labelCostInfo(), QStringLiteral("Kosten pro Einheit"));
    client->setProp_costPerHour(90);
    // The way back: 90 per unit is 90 * 3600 / 3000 = 108 per hour.
    EXPECT_DOUBLE_EQ(client->costPerHour(), 108);
    client->setProp_costPerHour(std::nullopt);
    EXPECT_EQ(client->costPerHour(), 0);
    EXPECT_EQ(client->prop_costPerHour(), 0.0);
    // A price of 0 has no text at all, whereas the numeric getter above returns 0.
    EXPECT_FALSE(client->costPerHourS());

    client->setUseUnitsAsDuration(false);
    EXPECT_EQ(client->labelCostInfo(), QStringLiteral("Kosten pro 60 min"));
    // A comma is the decimal sign and a dot before it groups thousands, yet a lone dot as in
    // "80.5" is read as decimal. Text that gives no finite number is stored as 0; "inf" is listed
    // because number parsers commonly accept it.
    const QList<std::pair<std::optional<QString>, double>> typed = {
        {QStringLiteral("80"), 80},
        {QStringLiteral(" 80 €"), 80},
        {QStringLiteral("80,00\u00A0€"), 80},
        {QStringLiteral("80,50"), 80.5},
        {QStringLiteral("80.5"), 80.5},
        {QStringLiteral("1.234,50 €"), 1234.5},
        {QStringLiteral(""), 0},
        {QStringLiteral("€"), 0},
        {QStringLiteral("achtzig"), 0},
        {QStringLiteral("inf"), 0},
        {std::nullopt, 0},
    };
    for (const auto &[text, stored] : typed) {
        // Starting from 55 shows that a result of 0 was really written and that the old price was
        // not simply kept.
        client->setCostPerHour(55);
        client->setCostPerHourS(text);
        EXPECT_DOUBLE_EQ(client->costPerHour(), stored) << text.value_or(QStringLiteral("<none>")).toStdString();
    }
    client->setCostPerHour(80.5);
    const QString shown = *client->costPerHourS();
    client->setCostPerHourS(shown);
    EXPECT_DOUBLE_EQ(client->costPerHour(), 80.5) << "the shown text reads back";

    unitClient(60, 3000);
    client->setCostPerHourS(QStringLiteral("50"));
    // In unit mode the typed 50 is a unit price, stored as 50 * 3600 / 3000 = 60 per hour.
    EXPECT_DOUBLE_EQ(client->costPerHour(), 60);
}

TEST_F(ClientStatisticsTest, UnitLengthInMinutesKeepsTheUnitPrice)
{
    unitClient(60, 2999);
    // 2999 seconds are 49.98 minutes; the fraction is cut off, not rounded.
    EXPECT_EQ(client->UnitDurationMinutes(), 49);
    unitClient(60, 3000);
    client->setUnitDurationMinutes(45);
    EXPECT_EQ(client->unitDuration(), 2700);
    // The unit price was 60 * 3000 / 3600 = 50. To keep it for 2700 seconds, the hourly price has
    // to become 50 * 3600 / 2700 = 66.667.
    EXPECT_NEAR(client->costPerHour(), 66.6667, 0.0001);

    client->setUseUnitsAsDuration(false);
    client->setCostPerHour(66.666);
    client->setUnitDurationMinutes(50);
    EXPECT_EQ(client->unitDuration(), 3000);
    // With prices per hour the new length changes only the unit duration, and the price comes out
    // rounded to cents.
    EXPECT_DOUBLE_EQ(client->costPerHour(), 66.67);
}

TEST_F(ClientStatisticsTest, UnusableUnitLengthsCountAsMissing)
{
    // Each of these would spoil the conversion, by dividing by zero, flipping the sign or
    // producing NaN or infinity. The price is then passed through unconverted in both directions.
    for (double unit : {0.0, -3000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        unitClient(60, unit);
        EXPECT_EQ(client->prop_costPerHour(), 60.0) << unit;
        client->setProp_costPerHour(70);
        EXPECT_EQ(client->costPerHour(), 70) << unit;
        client->setCostPerHourS(QStringLiteral("75"));
        EXPECT_EQ(client->costPerHour(), 75) << unit;
        EXPECT_TRUE(std::isfinite(client->costPerHour()));
        EXPECT_EQ(client->UnitDurationMinutes(), 0) << unit;
    }
}

TEST_F(ClientStatisticsTest, SessionCountsDurationsAndLastVisit)
{
    client->setNrOfSessionsOffset(4);
    EXPECT_EQ(client->lastVisit(), QStringLiteral("Keine"));
    EXPECT_EQ(client->averageDuration(), 0);
    // The offset stands for sessions without a record: it raises the count and keeps hasNoSessions
    // false, but contributes no duration, date or percentage.
    EXPECT_EQ(client->numberOfSessions(), 4);
    EXPECT_FALSE(client->hasNoSessions());
    EXPECT_EQ(client->settledSessionsPercent(), 0);
    EXPECT_FALSE(client->firstSessionDate());

    const QDateTime early(QDate(2024, 2, 1), QTime(10, 0));
    const QDateTime late(QDate(2024, 3, 5), QTime(9, 0));
    // The later session is added first, so the first and last dates must come from comparing dates
    // and not from list order.
    client->addSession(session(3000, late));
    client->addSession(session(3000, early));
    Session *undated = session(3599, QDateTime());
    client->addSession(undated);
    // The undated session counts for durations: 3000 + 3000 + 3599 = 9599 seconds, or 159 whole
    // minutes. The average is in minutes: 9599 / 3 is about 3200 seconds, cut to 53.
    EXPECT_EQ(client->totalDuration(), 9599);
    EXPECT_EQ(client->totalDurationMinutes(), 159);
    EXPECT_EQ(client->averageDuration(), 53);
    // Three sessions plus the offset of 4.
    EXPECT_EQ(client->numberOfSessions(), 7);
    EXPECT_EQ(client->lastSessionDate(), late);
    EXPECT_EQ(client->firstSessionDate(), early);
    EXPECT_EQ(client->lastVisit(), QStringLiteral("05.03.24"));

    undated->setPaid(true);
    client->sessions().first()->setIgnoreInFinance(true);
    // Paid and ignored sessions both count as settled: 2 of 3 is 66.7, cut to 66. The offset is
    // not part of the total.
    EXPECT_EQ(client->settledSessionsPercent(), 66);
    EXPECT_TRUE(alerts.alerts.isEmpty());
}

TEST_F(ClientStatisticsTest, GoalProgressIsCappedAndIgnoresTheOffset)
{
    // Larger than the goal on purpose: if the offset counted, progress would be at 100 from the
    // start and not at 3 of 10.
    client->setNrOfSessionsOffset(50);
    client->setProp_goalNumberOfSessions(10);
    for (int i = 0; i < 3; ++i)
        client->addSession(session(3000));
    EXPECT_EQ(client->goalProgressPercent(), 30);
    for (int i = 0; i < 9; ++i)
        client->addSession(session(3000));
    // Twelve sessions for a goal of ten would be 120 percent; the value stops at 100.
    EXPECT_EQ(client->goalProgressPercent(), 100);
    client->setProp_goalNumberOfSessions(std::nullopt);
    EXPECT_EQ(client->goalNumberOfSessions(), 0);
    // Without a goal the result is 0, so there is no division by zero.
    EXPECT_EQ(client->goalProgressPercent(), 0);
    client->setProp_goalNumberOfSessions(qint64(1) << 40);
    // Two to the power of 40 does not fit into 32 bits. It is limited to the largest value, where
    // plain truncation would leave 0.
    EXPECT_EQ(client->goalNumberOfSessions(), std::numeric_limits<qint32>::max());
}

TEST_F(ClientStatisticsTest, ContingentTextsAndTheLowContingentWarning)
{
    // "Kein" is the choice of no contingent and heads the list even when contingents exist.
    EXPECT_EQ(client->contingentNames(), QStringList{QStringLiteral("Kein")});
    EXPECT_EQ(client->contingentsString(), QStringLiteral("Keine"));

    ContingentElement *kasse = ContingentElement::create();
    kasse->setKey(QStringLiteral("Kasse"));
    kasse->setTotalValue(5);
    ContingentElement *amt = ContingentElement::create();
    amt->setKey(QStringLiteral("Amt"));
    amt->setTotalValue(10);
    client->setProp_contingents({kasse, amt});
    EXPECT_EQ(client->contingentNames(),
              QStringList({QStringLiteral("Kein"), QStringLiteral("Kasse"), QStringLiteral("Amt")}));

    // The contingent name is set before the session is added, so the booking is complete by the
    // time the client receives it.
    auto booked = [&](const QString &name) {
        Session *s = session(3000);
        s->setContingentUsedName(name);
        client->addSession(s);
    };
    booked(QStringLiteral("Kasse")); // 4 left
    booked(QStringLiteral("Kasse")); // 3 left
    EXPECT_TRUE(alerts.alerts.isEmpty());
    // The third booking brings Kasse from 5 to 2 and raises the warning; at 3 there was none.
    booked(QStringLiteral("Kasse")); // 2 left
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].messageText, QStringLiteral("Achtung!"));
    EXPECT_EQ(alerts.alerts[0].informativeText, QStringLiteral("Das Kontingentkonto Kasse hat nur noch 2 Einheiten übrig!"));
    EXPECT_EQ(alerts.alerts[0].style, AlertRequest::Style::Warning);
    // "Kein" draws on no contingent, and Amt still has 9 left, so neither booking adds an alert.
    booked(QStringLiteral("Kein"));
    booked(QStringLiteral("Amt"));
    EXPECT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(client->contingentsString(), QStringLiteral("Kasse (2), Amt (9)"));
}
