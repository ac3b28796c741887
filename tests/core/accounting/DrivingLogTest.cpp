/*
 * Checks how trips are filed in the practitioner's driving log, paired with a return trip, tied to
 * a session's bill and deleted. A trip starts out unfiled; AddToTAccount files it and, if
 * createRetourElementOnSave was set before, makes the linked return trip as well.
 * DeleteFromTAccount either asks through a box or refuses with a notice, so the tests read boxes
 * for questions and center for refusals. Whether a trip may change depends on its own paid mark
 * and on the bill of its session, and several tests set one without the other.
 */
#include "AccountingFixture.h"

#include "accounting/Accounting.h"
#include "model/DrivingLog.h"

namespace {
// Noon for every trip, so two trips of the same day carry the same instant; the ordering test
// relies on that tie.
QDateTime day(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(12, 0));
}
}

class DrivingLogTest : public AccountingFixture
{
protected:
    // Builds a trip from Praxis to Klinik without filing it; the tests call AddToTAccount
    // themselves when they want it in the log.
    DrivingLog *trip(const QDateTime &date, double km = 12)
    {
        DrivingLog *d = DrivingLog::CreateDrivingLog();
        d->setDate(date);
        d->setFrom(QStringLiteral("Praxis"));
        d->setTo(QStringLiteral("Klinik"));
        d->setDistance(km);
        return d;
    }
};

TEST_F(DrivingLogTest, ATripWithReturnTripIsLinkedBothWaysAndDeletedTogether)
{
    DrivingLog *out = trip(day(2026, 3, 2));
    // Has to be set before the trip is filed, because the return trip is made during filing. The
    // label still says 1x until that trip exists.
    out->createRetourElementOnSave = true;
    EXPECT_EQ(out->distanceLabel(), QStringLiteral("1x12.0 km"));
    ASSERT_TRUE(out->AddToTAccount());

    DrivingLog *back = out->retourDrivingLog();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->mainDrivingLog(), out);
    // The return trip swaps start and destination and takes over distance and date, while its id
    // stays empty.
    EXPECT_EQ(back->from(), QStringLiteral("Klinik"));
    EXPECT_EQ(back->to(), QStringLiteral("Praxis"));
    EXPECT_EQ(back->distance(), 12.0);
    EXPECT_EQ(back->date(), out->date());
    EXPECT_TRUE(back->id().isNull());
    EXPECT_EQ(out->distanceLabel(), QStringLiteral("2x12.0 km"));
    EXPECT_EQ(therapist->prop_drivingLog().size(), 2);

    // "Nein" keeps both.
    boxes.answer(AlertResponse::SecondButton);
    out->DeleteFromTAccount();
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts[0].messageText,
              QStringLiteral("Wollen Sie die Fahrt am 02.03.2026 von Praxis nach Klinik wirklich löschen?"));
    EXPECT_EQ(therapist->prop_drivingLog().size(), 2);

    // A booked trip stays, with the reason.
    out->setPaid(true);
    out->DeleteFromTAccount();
    // Still the one question from the "Nein" above; the refusal arrives as a notice instead.
    EXPECT_EQ(boxes.alerts.size(), 1) << "nothing asked";
    ASSERT_FALSE(center.posted.isEmpty());
    EXPECT_EQ(center.posted.last().title, QStringLiteral("Ungültige Aktion"));
    EXPECT_TRUE(center.posted.last().body.startsWith(
        QStringLiteral("Fahrtenbucheintrag kann nicht geändert werden, weil er schon verrechnet wurde.")));
    EXPECT_EQ(therapist->prop_drivingLog().size(), 2);

    // With the mark gone the question comes again, and confirming it for the outward trip takes
    // the return trip along.
    out->setPaid(false);
    boxes.answer(AlertResponse::FirstButton);
    out->DeleteFromTAccount();
    EXPECT_TRUE(therapist->prop_drivingLog().isEmpty());
    EXPECT_TRUE(context()->fetch<DrivingLog>()->isEmpty());
    // save() returns an error or nothing, so false means that it succeeded.
    ASSERT_FALSE(context()->save());
}

TEST_F(DrivingLogTest, ATripOfABilledSessionIsNeitherBookedNorDeleted)
{
    auto *s = context()->insert<Session>();
    s->setBillWritten(true);
    DrivingLog *d = trip(day(2026, 3, 3));
    // The trip itself is not marked paid; the session's written bill is what blocks both calls.
    d->setDlSession(s);
    EXPECT_FALSE(d->AddToTAccount());
    d->DeleteFromTAccount();
    EXPECT_TRUE(therapist->prop_drivingLog().isEmpty());
    EXPECT_TRUE(boxes.alerts.isEmpty());
    // One notice for the refused booking and one for the refused deletion.
    ASSERT_EQ(center.posted.size(), 2);
    EXPECT_EQ(center.posted.last().categoryIdentifier, QStringLiteral("warnCategory"));

    // Nor is a new trip booked for it before it is linked.
    DrivingLog *next = trip(day(2026, 3, 3));
    // The session is handed over as an argument, since the trip has no link to it yet.
    EXPECT_FALSE(next->AddToTAccount(s));
    EXPECT_TRUE(therapist->prop_drivingLog().isEmpty());
    EXPECT_EQ(center.posted.size(), 3);
}

// Billing a session books its trip and the return trip, which then stay
// whole; resetting the session's billing (its Storno) frees both.
TEST_F(DrivingLogTest, TheTripIsBookedWithItsSessionsBill)
{
    auto *s = context()->insert<Session>();
    DrivingLog *there = trip(day(2026, 3, 3));
    there->createRetourElementOnSave = true;
    ASSERT_TRUE(there->AddToTAccount(s));
    // Linked after filing, as the return trip already exists by then; it finds the session
    // although only the outward trip was given to it.
    s->setDrivingLog(there);
    DrivingLog *back = there->retourDrivingLog();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->owningSession(), s);

    // The setter passes the billing on to both trips, which is why they count as paid without
    // setPaid being called.
    s->setBillWritten(true);
    for (DrivingLog *d : {there, back}) {
        EXPECT_TRUE(d->paid());
        EXPECT_EQ(d->status(), QStringLiteral("Verbucht"));
        d->DeleteFromTAccount();
    }
    EXPECT_EQ(therapist->prop_drivingLog().size(), 2);
    EXPECT_TRUE(boxes.alerts.isEmpty()) << "nothing is asked of a booked trip";

    resetSessionBilling(s);
    for (DrivingLog *d : {there, back})
        EXPECT_EQ(d->status(), QStringLiteral("nicht Verbucht"));

    // A session billed before trips were booked with it.
    s->setValue(Session::Keys::billWritten, true);
    EXPECT_FALSE(back->paid());
    EXPECT_EQ(back->status(), QStringLiteral("Verbucht"));
    EXPECT_TRUE(back->refuseChange());
}

// A trip and its return trip of 9.200.000.000.000 km, as older data may hold
// them: the session's distance is their sum, not a wrapped-around figure.
TEST_F(DrivingLogTest, AHugeTripAndItsReturnTripSumWhole)
{
    auto *s = context()->insert<Session>();
    DrivingLog *there = trip(day(2026, 3, 3), 9.2e12);
    there->createRetourElementOnSave = true;
    ASSERT_TRUE(there->AddToTAccount(s));
    s->setDrivingLog(there);
    // 9.2e12 + 9.2e12 = 1.84e13. Both lie well below 2^53, about 9.0e15, where a double still
    // holds whole numbers exactly, so an exact comparison is right.
    EXPECT_EQ(s->roundTripDistance(), 1.84e13);
}

TEST_F(DrivingLogTest, TheLogIsOrderedByDateAndKeepsBookedTrips)
{
    DrivingLog *third = trip(day(2026, 3, 3));
    DrivingLog *first = trip(day(2026, 3, 1));
    DrivingLog *second = trip(day(2026, 3, 2));
    // Filed as 3, 1, 2 March and expected as 1, 2, 3: the order comes from the date and not from
    // the filing.
    for (DrivingLog *d : {third, first, second})
        d->AddToTAccount();
    EXPECT_EQ(therapist->prop_drivingLog(), (QList<DrivingLog *>{first, second, third}));
    // On one date each outward trip comes before its return trip, whichever
    // was filed first.
    DrivingLog *there = trip(day(2026, 3, 2));
    DrivingLog *back = trip(day(2026, 3, 2));
    back->setMainDrivingLog(there);
    there->setRetourDrivingLog(back);
    // The return trip is put in first on purpose. Both share 2 March at noon, so the link between
    // them has to decide. The trip named second has that date too and stays ahead of the pair.
    therapist->setProp_drivingLog(therapist->drivingLogs() << back << there);
    EXPECT_EQ(therapist->prop_drivingLog(), (QList<DrivingLog *>{first, second, there, back, third}));
    // Back to the three single trips for the removal below.
    therapist->setProp_drivingLog({first, second, third});

    second->setPaid(true);
    // The paid trip stays although its removal is asked for; the unpaid one goes, which leaves
    // second and third.
    therapist->removeDrivingLog(second);
    therapist->removeDrivingLog(first);
    EXPECT_EQ(therapist->prop_drivingLog(), (QList<DrivingLog *>{second, third}));
}

TEST_F(DrivingLogTest, ValidityLabelsAndCopies)
{
    DrivingLog *d = trip(day(2026, 3, 1), 0.4);
    EXPECT_FALSE(d->IsValid()) << "less than one whole kilometre";
    d->setDistance(12.5);
    EXPECT_TRUE(d->IsValid());
    EXPECT_EQ(d->distanceLabel(), QStringLiteral("1x12.5 km"));
    // No distance differs from a distance of zero: the label is missing, while prop_distance gives
    // 0.0 for callers that need a number.
    d->setDistance(std::nullopt);
    EXPECT_FALSE(d->distanceLabel().has_value());
    EXPECT_EQ(d->prop_distance(), 0.0);

    // Repeated calls hand out the same placeholder, and the one for a new session is a different
    // object, so the two can be told apart by pointer.
    EXPECT_EQ(DrivingLog::createDummy(), DrivingLog::createDummy());
    EXPECT_NE(DrivingLog::createDummy(), DrivingLog::createDummyNewSession());

    // Copying a trip without return trip drops the target's return trip.
    DrivingLog *withReturn = trip(day(2026, 3, 1));
    withReturn->createRetourElementOnSave = true;
    withReturn->AddToTAccount();
    DrivingLog *plain = trip(day(2026, 3, 5), 30);
    plain->setTo(QStringLiteral("Schule"));
    // The return trip belonged to the old route to Klinik; kept, it would no longer match the
    // copied destination and distance.
    withReturn->CopyFrom(plain);
    EXPECT_EQ(withReturn->to(), QStringLiteral("Schule"));
    EXPECT_EQ(withReturn->distance(), 30.0);
    EXPECT_EQ(withReturn->retourDrivingLog(), nullptr);
}
