// The dashboard page over the logged-in therapist's records.

#include "ModelFixture.h"
#include "Screenshots.h"

#include "accounting/AccElement.h"
#include "model/Client.h"
#include "model/Person.h"
#include "model/Session.h"
#include "shell/DashboardStatistics.h"
#include "shell/DashboardViewController.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLegendMarker>
#include <QPieSeries>
#include <QPlainTextEdit>
#include <QTest>

namespace {

class DashboardPageTest : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        AppState::dataKey = QStringLiteral("Datenpasswort");
        therapist = login();
    }
    void TearDown() override
    {
        TherapistManager::currentTherapist = nullptr;
        ModelFixture::TearDown();
    }
    Client *client(const QString &codeName, bool active = true)
    {
        Client *c = Client::create();
        c->setId(QStringLiteral("ID") + codeName);
        c->person()->setCodeName(codeName);
        c->setActive(active);
        therapist->addClient(c);
        return c;
    }
    void session(Client *c, int daysAgo, qint32 seconds, bool billed = false)
    {
        Session *s = Session::create();
        s->setDateTime(QDateTime::currentDateTime().addDays(-daysAgo));
        s->setDuration(seconds);
        s->setBillWritten(billed);
        c->addSession(s);
    }
    static QStringList legend(QChartView *view)
    {
        QStringList out;
        for (QLegendMarker *m : view->chart()->legend()->markers())
            out << m->label();
        return out;
    }
    Therapist *therapist = nullptr;
};

}

TEST_F(DashboardPageTest, ShowsTheCountsAndTheChosenDay)
{
    Client *ab = client(QStringLiteral("AB"));
    Client *cd = client(QStringLiteral("CD"));
    client(QStringLiteral("EF"), false);
    session(ab, 0, 3600, true);
    session(ab, 0, 1800);
    session(cd, 0, 2700);
    session(cd, 3, 3600);

    DashboardViewController page;
    EXPECT_EQ(DashboardViewController::current, &page);
    page.resize(1280, 800);
    page.show();
    EXPECT_EQ(page.totalDurationLabel->text(), QStringLiteral("00 Tage 03 Stunden 15 Minuten 00 Sekunden"));
    EXPECT_EQ(page.totalNumberOfSessionsLabel->text(), QStringLiteral("4"));
    EXPECT_EQ(legend(page.Statistics1), (QStringList{"Aktiv: 2", "Inaktiv: 1"}));
    EXPECT_EQ(legend(page.Statistics2), (QStringList{"Bezahlt: 0", "Unbezahlt: 1", "Unverrechnet: 3", "Exkludiert: 0"}));

    auto *bars = qobject_cast<QBarSeries *>(page.TherapistActivity->chart()->series().constFirst());
    ASSERT_TRUE(bars);
    EXPECT_DOUBLE_EQ(bars->barWidth(), 1.0);
    QBarSet *set = bars->barSets().constFirst();
    ASSERT_EQ(set->count(), 20);
    EXPECT_EQ(set->at(19), 3);
    EXPECT_EQ(set->at(16), 1);

    emit set->clicked(19);
    ASSERT_TRUE(page.selectedActivityElement());
    EXPECT_EQ(page.selectedActivityElement()->v1, 3);
    EXPECT_EQ(page.dayClientsLabel->text(), QStringLiteral("Klienten:\n  - AB\n  - CD"));
    saveScreenshot(&page, QStringLiteral("dashboard"));

    // Each appearance counts again and clears the choice.
    page.hide();
    page.show();
    EXPECT_FALSE(page.selectedActivityElement());
}

TEST_F(DashboardPageTest, TheNoteReachesTheTherapist)
{
    therapist->setNote(QStringLiteral("alt"));
    DashboardViewController page;
    page.show();
    EXPECT_EQ(page.noteField->toPlainText(), QStringLiteral("alt"));
    page.noteField->clear();
    QTest::keyClicks(page.noteField, QStringLiteral("Supervision Do"));
    EXPECT_EQ(therapist->note(), QStringLiteral("Supervision Do"));
    saveAndRestart();
    AppState::dataKey = QStringLiteral("Datenpasswort");
    EXPECT_EQ(login()->note(), QStringLiteral("Supervision Do"));

    TherapistManager::currentTherapist = nullptr;
    page.setTherapistNote(QStringLiteral("niemand"));
    EXPECT_FALSE(page.TherapistNote());
}
