// The dashboard page over the logged-in therapist's records.

#include "DashboardFixture.h"
#include "NewsMessages.h"
#include "PageInMainWindow.h"
#include "PieLegend.h"
#include "Screenshots.h"

#include "account/NewsTableCell.h"
#include "model/AccElement.h"
#include "clients/ClientManager.h"
#include "shell/DashboardStatistics.h"
#include "shell/DashboardViewController.h"
#include "shell/NewNotificationDot.h"
#include "model/PracticeIndex.h"
#include "WaitUntil.h"
#include "shell/NewsListModel.h"
#include "shell/Theme.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QListView>
#include <QPieSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QFile>
#include <QFontMetrics>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <string>

namespace {

// Reads the message list through the widgets in the view rather than the model's data, so the
// tests see what a user would see.
class DashboardPageTest : public DashboardFixture
{
protected:
    // Gives null when the row doesn't exist or has no such widget. The callers use the result
    // unchecked, so they may ask only for rows that are listed.
    static NewsTableCell *cell(const DashboardViewController &page, int row)
    {
        return qobject_cast<NewsTableCell *>(
            page.newsTableView->indexWidget(page.notificationArrayController->index(row, 0)));
    }
    static QStringList headers(const DashboardViewController &page)
    {
        QStringList out;
        // Counts the rows left by the filter, from top to bottom, so hidden messages don't appear
        // in the result.
        for (int row = 0; row < page.notificationArrayController->rowCount(); ++row)
            out << cell(page, row)->newsHeader->text();
        return out;
    }
};

}

TEST_F(DashboardPageTest, ShowsTheCountsAndTheChosenDay)
{
    Client *ab = client(QStringLiteral("AB"));
    Client *cd = client(QStringLiteral("CD"));
    // Inactive and without sessions: it counts in the first pie but adds nothing to the durations
    // or the day's clients.
    client(QStringLiteral("EF"), false);
    session(ab, daysAgo(0), 3600)->setBillWritten(true);
    session(ab, daysAgo(0), 1800);
    session(cd, daysAgo(0), 2700);
    session(cd, daysAgo(3), 3600);

    DashboardViewController page;
    EXPECT_EQ(DashboardViewController::current, &page);
    page.resize(1280, 800);
    page.show();
    // 3600 + 1800 + 2700 + 3600 = 11700 seconds, which is 3 hours and 15 minutes.
    EXPECT_EQ(page.totalDurationLabel->text(), QStringLiteral("00 Tage 03 Stunden 15 Minuten 00 Sekunden"));
    EXPECT_EQ(page.totalNumberOfSessionsLabel->text(), QStringLiteral("4"));
    EXPECT_EQ(pieLegend(page.Statistics1Legend), (QStringList{"Aktiv: 2", "Inaktiv: 1"}));
    // The one session with its bill written counts as unpaid, the other three as not yet billed.
    EXPECT_EQ(pieLegend(page.Statistics2Legend),
              (QStringList{"Bezahlt: 0", "Unbezahlt: 1", "Unverrechnet: 3", "Exkludiert: 0"}));

    auto *bars = qobject_cast<QBarSeries *>(page.TherapistActivity->chart()->series().constFirst());
    ASSERT_TRUE(bars);
    EXPECT_DOUBLE_EQ(bars->barWidth(), 1.0);
    QBarSet *set = bars->barSets().constFirst();
    // One bar for each of 20 days, today last at index 19. Three days ago is therefore 19 - 3 =
    // 16.
    ASSERT_EQ(set->count(), 20);
    EXPECT_EQ(set->at(19), 3);
    EXPECT_EQ(set->at(16), 1);

    // Emitting the signal stands in for a mouse click on today's bar.
    emit set->clicked(19);
    ASSERT_TRUE(page.selectedActivityElement());
    EXPECT_EQ(page.selectedActivityElement()->v1, 3);
    // AB had two sessions today but is listed once.
    EXPECT_EQ(page.dayClientsLabel->text(), QStringLiteral("Klienten:\n  - AB\n  - CD"));
    saveScreenshot(&page, QStringLiteral("dashboard"));

    // Each appearance counts again and clears the choice.
    page.hide();
    page.show();
    EXPECT_FALSE(page.selectedActivityElement());
}

// The value axis counts sessions: whole numbers from 0, each once and none
// cut short, at the sizes the page is used at.
TEST_F(DashboardPageTest, TheActivityAxisShowsWholeCountsThatFit)
{
    Client *ab = client(QStringLiteral("AB"));
    // Carried over from one round to the next, so each round adds only the missing sessions: 1,
    // then 1, 3, 2 and 6 more, 13 in all. All are today's, so the tallest bar equals top.
    int made = 0;
    for (const int top : {1, 2, 5, 7, 13}) {
        for (; made < top; ++made)
            session(ab, daysAgo(0), 3600);
        // The page in the main window at 1280x800 and 1400x900, and at its smallest.
        for (const QSize size : {QSize(1030, 740), QSize(1150, 840), QSize()}) {
            const std::string at =
                std::to_string(top) + " sessions at " + (size.isValid() ? std::to_string(size.height()) : "the smallest");
            DashboardViewController page;
            // The style sheet affects fonts and spacing, and with them the room the labels get.
            page.setStyleSheet(Theme::styleSheet());
            // An invalid size stands for the smallest the page allows.
            page.resize(size.isValid() ? size : page.minimumSizeHint());
            page.show();
            // The chart has to be laid out before the positions of its labels are read.
            QCoreApplication::processEvents();
            QChart *chart = page.TherapistActivity->chart();
            // The labels left of the plot, from the bottom up: centre on screen, text.
            QList<std::pair<qreal, QString>> labels;
            int lineHeight = 0;
            // The labels are found among the scene's items. Text whose right edge lies beyond the
            // left edge of the plot, such as the days below it, is no label of the value axis and
            // is skipped.
            for (QGraphicsItem *item : chart->scene()->items()) {
                auto *text = dynamic_cast<QGraphicsTextItem *>(item);
                if (!text || !text->isVisible() || text->toPlainText().isEmpty()
                    || text->sceneBoundingRect().right() > chart->plotArea().left())
                    continue;
                labels.append({text->sceneBoundingRect().center().y(), text->toPlainText()});
                lineHeight = QFontMetrics(text->font()).height();
            }
            // In a scene y grows downwards, so the largest y is the lowest label and comes first.
            std::sort(labels.begin(), labels.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
            // first(), last() and the comparison of neighbours below need at least two labels.
            ASSERT_GE(labels.size(), 2) << at;
            QList<int> counts;
            for (const auto &[y, label] : std::as_const(labels)) {
                bool whole = false;
                // The conversion fails for a fraction such as "0.5" and for a text cut short with
                // an ellipsis, so one check covers both.
                counts.append(label.toInt(&whole));
                EXPECT_TRUE(whole) << at << ": " << label.toStdString();
            }
            EXPECT_EQ(counts.first(), 0) << at;
            // The scale has to reach the tallest bar.
            EXPECT_GE(counts.last(), top) << at;
            for (qsizetype i = 1; i < labels.size(); ++i) {
                // Strictly rising also rules out repeats, as when steps of 0.6 and 1.2 would both
                // be rounded to 1.
                EXPECT_LT(counts[i - 1], counts[i]) << at;
                // Neighbouring centres at least one line height apart mean that the texts don't
                // run into each other.
                EXPECT_GE(labels[i - 1].first - labels[i].first, lineHeight) << "labels overlap, " << at;
            }
        }
    }
}

// While shown, the page counts a change of the records again in slices and
// shows what counting at once shows, with a change made meanwhile.
TEST_F(DashboardPageTest, ChangesWhileShownAreCountedInSlices)
{
    Client *ab = client(QStringLiteral("AB"));
    Client *cd = client(QStringLiteral("CD"));
    // Even days go to CD and odd ones to AB, three sessions of ten minutes each.
    for (int i = 0; i < 6; ++i)
        session(i % 2 ? ab : cd, daysAgo(i), 600);
    DashboardViewController page;
    page.resize(1280, 800);
    page.show();
    ASSERT_EQ(page.totalNumberOfSessionsLabel->text(), QStringLiteral("6"));

    // Both values are static and outlast the page, so they are kept here and put back once the
    // recount is done.
    const int sliceBefore = DashboardViewController::countSliceMilliseconds;
    const int keysBefore = DashboardViewController::countStepKeys;
    DashboardViewController::countSliceMilliseconds = 0;
    DashboardViewController::countStepKeys = 1; // a key per slice
    // The first change starts the recount. The one below arrives while it is under way and must be
    // in the result too.
    session(ab, daysAgo(2), 1200)->setBillWritten(true);
    QApplication::processEvents();
    EXPECT_EQ(page.totalNumberOfSessionsLabel->text(), QStringLiteral("6")) << "the old counts until counted";
    session(cd, daysAgo(0), 600);
    // The 6 sessions from the start and the 2 added while the page was shown.
    EXPECT_TRUE(waitUntil([&] { return page.totalNumberOfSessionsLabel->text() == QStringLiteral("8"); }));
    DashboardViewController::countSliceMilliseconds = sliceBefore;
    DashboardViewController::countStepKeys = keysBefore;

    // The reference: the same records counted in one go, against which each bar of the sliced
    // count is compared.
    const QList<DashboardStatistics::ActivityDay> atOnce = DashboardStatistics::therapistActivity(
        DashboardStatistics::scopeOf(*PracticeIndex::current(), *therapist), QDateTime::currentDateTime());
    QBarSet *set = qobject_cast<QBarSeries *>(page.TherapistActivity->chart()->series().constFirst())->barSets().constFirst();
    ASSERT_EQ(set->count(), atOnce.size());
    for (int day = 0; day < set->count(); ++day)
        EXPECT_EQ(set->at(day), atOnce[day].valuePos()) << day;
    // One session from the loop's day 0 and the one added during the recount.
    EXPECT_EQ(set->at(19), 2) << "today's session made meanwhile";
    // Of the 8 sessions only the one added first has its bill written, which leaves 7 not yet
    // billed.
    EXPECT_EQ(pieLegend(page.Statistics2Legend),
              (QStringList{"Bezahlt: 0", "Unbezahlt: 1", "Unverrechnet: 7", "Exkludiert: 0"}));
    // 6 x 600 + 1200 + 600 = 5400 seconds, one and a half hours.
    EXPECT_EQ(page.totalDurationLabel->text(), QStringLiteral("00 Tage 01 Stunden 30 Minuten 00 Sekunden"));
}

// A practice ten times the usual size, in the main window at its first size:
// six-digit counts stand whole beside the pie.
TEST_F(DashboardPageTest, SixDigitCountsStandWholeInTheLegend)
{
    Client *ab = client(QStringLiteral("AB"));
    QList<Session *> many(300000);
    // The loop variable is a reference to the list's slot, so each new session replaces the null
    // pointer there.
    for (Session *&s : many)
        s = context()->insert<Session>();
    ab->setSessions(many); // at once: one by one takes long
    MainWindowController window;
    auto *page = new DashboardViewController;
    showInMainWindow(window, ShellViewController::navigationTabs::dashboard, page);
    // A failed ASSERT inside the helper ends only the helper, so this test has to stop by itself.
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return page->totalNumberOfSessionsLabel->text() == QStringLiteral("300000"); }));
    QApplication::processEvents();

    QLabel *legend = page->Statistics2Legend;
    // The legend groups the digits in the German way, while the label with the total shows them
    // ungrouped.
    EXPECT_EQ(pieLegend(legend), (QStringList{"Bezahlt: 0", "Unbezahlt: 0", "Unverrechnet: 300.000", "Exkludiert: 0"}));
    // A label at least as wide as its size hint has room for its whole text; the next check makes
    // sure that it didn't get this room by reaching beyond the card.
    EXPECT_GE(legend->width(), legend->sizeHint().width());
    EXPECT_TRUE(legend->parentWidget()->rect().contains(legend->geometry())) << "inside its card";
    saveScreenshot(&window, QStringLiteral("dashboard-six-digit-counts"));
}

// A restore swaps the store under the shown page, while a change is still
// being counted: the count of the closed store is dropped, and the page
// shows and follows the restored practice without being shown again.
TEST_F(DashboardPageTest, AStoreSwappedWhileShownAndCountingIsFollowed)
{
    Client *ab = client(QStringLiteral("AB"));
    for (int i = 0; i < 2; ++i)
        session(ab, daysAgo(i), 600);
    // Saved first, because the copy below holds what is in the database and not what exists only
    // in the context's objects.
    ASSERT_FALSE(context()->save());
    // The practice as a backup holds it.
    const QString storeFile = CoreDataManager::shared().persistentContainerUserData().storeFile();
    const QString backup = home.path() + QStringLiteral("/backup.sqlite");
    // VACUUM INTO writes the whole database to one new file, including what still stands in the
    // write-ahead log.
    const QByteArray copy = "VACUUM INTO '" + backup.toUtf8() + "'";
    ASSERT_EQ(sqlite3_exec(context()->database(), copy.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    // These come after the backup, so the store now holds 5 sessions and the backup 2. The two
    // numbers tell below which store the page is showing.
    for (int i = 0; i < 3; ++i)
        session(ab, daysAgo(i), 600);
    ASSERT_FALSE(context()->save());

    DashboardViewController page;
    page.resize(1280, 800);
    page.show();
    ASSERT_EQ(page.totalNumberOfSessionsLabel->text(), QStringLiteral("5"));
    // Chooses today, so that there is a choice to be dropped when the store closes.
    emit qobject_cast<QBarSeries *>(page.TherapistActivity->chart()->series().constFirst())->barSets().constFirst()->clicked(19);
    ASSERT_TRUE(page.selectedActivityElement());

    const int sliceBefore = DashboardViewController::countSliceMilliseconds;
    const int keysBefore = DashboardViewController::countStepKeys;
    DashboardViewController::countSliceMilliseconds = 0;
    DashboardViewController::countStepKeys = 1; // a key per slice
    // Starts a recount that is still running when the store is closed. This session is not in the
    // backup, so it must not appear afterwards.
    session(ab, daysAgo(4), 600);
    QApplication::processEvents();
    ASSERT_EQ(page.totalNumberOfSessionsLabel->text(), QStringLiteral("5")) << "the recount is under way";

    // Closed before its files are touched, since an open connection would go on using the old
    // ones.
    CoreDataManager::shared().closeUserDataForSwap();
    EXPECT_FALSE(page.selectedActivityElement()) << "the days name clients of the closed store";
    // QFile::copy doesn't overwrite an existing file, so the old one has to go. A leftover log
    // would not belong to the restored database either.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(storeFile + suffix);
    ASSERT_TRUE(QFile::copy(backup, storeFile));
    // Gives a slice still pending from the old count the chance to run while no store is open; it
    // must do no harm.
    QApplication::processEvents();
    ASSERT_FALSE(CoreDataManager::shared().reopenUserDataAfterSwap().has_value());
    // The old therapist belonged to the closed store, so it is fetched anew, and this before the
    // swap is announced and the page counts again.
    therapist = login();
    CoreDataManager::shared().announceUserDataSwapped();

    EXPECT_TRUE(waitUntil([&] { return page.totalNumberOfSessionsLabel->text() == QStringLiteral("2"); }))
        << page.totalNumberOfSessionsLabel->text().toStdString();
    // The client is taken from the restored therapist, as ab belongs to the closed store.
    session(therapist->prop_clients().first(), daysAgo(0), 600);
    EXPECT_TRUE(waitUntil([&] { return page.totalNumberOfSessionsLabel->text() == QStringLiteral("3"); }))
        << page.totalNumberOfSessionsLabel->text().toStdString();
    DashboardViewController::countSliceMilliseconds = sliceBefore;
    DashboardViewController::countStepKeys = keysBefore;
    // The two restored sessions and the new one, 3 x 600 = 1800 seconds.
    EXPECT_EQ(page.totalDurationLabel->text(), QStringLiteral("00 Tage 00 Stunden 30 Minuten 00 Sekunden"));
    saveScreenshot(&page, QStringLiteral("dashboard-after-restore"));
}

TEST_F(DashboardPageTest, TheNoteReachesTheTherapist)
{
    therapist->setNote(QStringLiteral("alt"));
    DashboardViewController page;
    page.show();
    EXPECT_EQ(page.noteField->toPlainText(), QStringLiteral("alt"));
    page.noteField->clear();
    // Typed key by key, so the text reaches the therapist through the field's own editing.
    QTest::keyClicks(page.noteField, QStringLiteral("Supervision Do"));
    EXPECT_EQ(therapist->note(), QStringLiteral("Supervision Do"));
    saveAndRestart();
    // Set again for the login that follows the restart.
    AppState::dataKey = QStringLiteral("Datenpasswort");
    EXPECT_EQ(login()->note(), QStringLiteral("Supervision Do"));

    // With nobody logged in, setting a note must be harmless and reading it gives nothing.
    TherapistManager::currentTherapist = nullptr;
    page.setTherapistNote(QStringLiteral("niemand"));
    EXPECT_FALSE(page.TherapistNote());
}

TEST_F(DashboardPageTest, TheMessageListLeavesOutHiddenMessagesAndAClickReadsOne)
{
    DashboardViewController page;
    page.resize(1280, 800);
    page.show();
    // The filter the page starts with: it leaves out messages in state 2. Its numbers are not the
    // states themselves, as filter 3 further down lists just the hidden message.
    EXPECT_EQ(page.newsFilter(), QStringLiteral("2"));
    EXPECT_EQ(page.notificationArrayController->rowCount(), 0);
    EXPECT_FALSE(page.showNoNewMessage()) << "no notice before the first download";
    EXPECT_TRUE(page.noNewMessageLabel->isHidden());

    // The second argument is the state a message starts in: 1 is new, 2 hidden and 3 read. The
    // click and the hide button below move the first message to 3 and then to 2.
    auto list = listOf({message(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("Neu"),
                                QStringLiteral("Ein langer Text, der in der Zeile umbrechen muss, damit man ihn ganz "
                                               "lesen kann, auch wenn die Liste schmal ist."),
                                QStringLiteral("sorvalin.example/neu")),
                        message(QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("Ausgeblendet"), QStringLiteral("b")),
                        message(QStringLiteral("3"), QStringLiteral("3"), QStringLiteral("Gelesen"), QStringLiteral("c"))});
    therapist->setWebNotifications(list);
    EXPECT_EQ(headers(page), (QStringList{"Neu", "Gelesen"}));
    EXPECT_TRUE(page.noNewMessageLabel->isHidden());
    EXPECT_FALSE(cell(page, 0)->newMark->isHidden());
    EXPECT_TRUE(cell(page, 1)->newMark->isHidden());
    EXPECT_FALSE(cell(page, 0)->callToActionButton->isHidden());
    // Rows are as tall as their text, not a fixed small height.
    QApplication::processEvents();
    const QRect first = page.newsTableView->visualRect(page.notificationArrayController->index(0, 0));
    // The row has to be as high as the long text needs when wrapped at the width it really has.
    EXPECT_GE(first.height(), cell(page, 0)->heightForWidth(first.width()));
    EXPECT_GT(first.height(), cell(page, 1)->height());

    // A click marks the message read; it stays listed and nothing is selected.
    QTest::mouseClick(cell(page, 0)->newsText, Qt::LeftButton);
    // Reading changes the state from 1 to 3, which the filter still lets through.
    EXPECT_EQ(list->elements()[0]->display_(), QStringLiteral("3"));
    EXPECT_TRUE(cell(page, 0)->newMark->isHidden());
    EXPECT_EQ(headers(page), (QStringList{"Neu", "Gelesen"}));
    EXPECT_TRUE(page.newsTableView->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_FALSE(page.shouldSelectNewsRow(1));

    // Another filter shows what it keeps; the hidden messages come back with it.
    page.setNewsFilter(QStringLiteral("3"));
    EXPECT_EQ(headers(page), (QStringList{"Ausgeblendet"}));
    page.setNewsFilter(QStringLiteral("2"));

    // Hiding removes the row; with every message hidden the notice shows.
    QTest::mouseClick(cell(page, 0)->hideButton, Qt::LeftButton);
    EXPECT_EQ(list->elements()[0]->display_(), QStringLiteral("2"));
    EXPECT_EQ(headers(page), (QStringList{"Gelesen"}));
    EXPECT_TRUE(page.noNewMessageLabel->isHidden());
    // The list itself keeps all three messages, so index 2 is still the one titled "Gelesen". It
    // is changed directly on the element, and the page has to follow without being given a new
    // list.
    list->elements()[2]->SetAsNoShow();
    EXPECT_EQ(page.notificationArrayController->rowCount(), 0);
    EXPECT_TRUE(page.showNoNewMessage());
    EXPECT_FALSE(page.noNewMessageLabel->isHidden());

    // An empty download shows the notice too.
    therapist->setWebNotifications(listOf({}));
    // No rows here as before the first download, but now a list has arrived, so the notice is due.
    EXPECT_TRUE(page.showNoNewMessage());
    EXPECT_FALSE(page.noNewMessageLabel->isHidden());
}

TEST_F(DashboardPageTest, ThePartnerLogoShowsForOneOrganisationOnly)
{
    // Only 9 shows the logo; 0 and the neighbouring 10 don't.
    for (const auto &[organisation, shown] : {std::pair{0, false}, {9, true}, {10, false}}) {
        AppState::organisationId = organisation;
        DashboardViewController page;
        page.show();
        EXPECT_EQ(page.partnerLogoVisible(), shown) << organisation;
        // isVisible is true only when the parents are visible too, which is why the page is shown
        // first.
        EXPECT_EQ(page.partnerLogo->isVisible(), shown) << organisation;
    }
}

TEST_F(DashboardPageTest, ScreenshotWithSampleClientsAndMessages)
{
    ClientManager::CreateSampleClients();
    AppState::organisationId = 9;
    therapist->setWebNotifications(
        listOf({message(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("Neu: Rechnungen per E-Mail"),
                        QStringLiteral("Rechnungen gehen jetzt als PDF direkt an Ihre Klientinnen und Klienten. "
                                       "Excel-Rechnungen werden vorher umgewandelt."),
                        QStringLiteral("sorvalin.example/neu")),
                message(QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("Wartung am Sonntag"),
                        QStringLiteral("Der Server ist am Sonntag zwischen 6 und 7 Uhr nicht erreichbar."))}));
    DashboardViewController page;
    page.resize(1280, 800);
    page.show();
    EXPECT_EQ(page.notificationArrayController->rowCount(), 2);
    // Added up from the records instead of written down as a number, so the check holds when the
    // sample clients change.
    qsizetype sessions = 0;
    for (const Client *c : therapist->prop_clients())
        sessions += c->sessions().size();
    EXPECT_EQ(page.totalNumberOfSessionsLabel->text(), QString::number(sessions));
    saveScreenshot(&page, QStringLiteral("dashboard-messages"));
}

TEST(NewNotificationDotTest, FillsItsCircleWithTheAccent)
{
    NewNotificationDot dot;
    dot.resize(10, 10);
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Without the flag for the window background only the dot's own painting reaches the image, so
    // the corner can stay transparent.
    dot.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(image.pixelColor(5, 5).rgb(), dot.palette().color(QPalette::Highlight).rgb());
    // The centre of this pixel lies about 6.4 from the middle of the dot, beyond the radius of 5.
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "outside the circle stays clear";
}
