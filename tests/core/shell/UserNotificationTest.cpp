/*
 * Drives UserNotification against a recording notification centre and a recording message box, so
 * posts, button clicks and fallback alerts can be checked without a desktop. The fixture feeds the
 * centre's responses back into handleResponse, which closes the loop from a posted request to the
 * command kept for its button. Alerts are queued rather than opened during the post, so a test
 * that expects one has to run processEvents() first.
 */
#include "shell/LogManager.h"
#include "shell/RecordingMessageBox.h"
#include "shell/RecordingNotificationCenter.h"
#include "shell/UserNotification.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

// No test hands center or boxes to UserNotification, yet its calls land in them, so both have to
// exist before the first post and live through the whole test.
class UserNotificationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // UserNotification is used through static calls, so without this a command kept by one
        // test could still be there in the next.
        UserNotification::resetForTests();
        // A connection to a functor without a context object is direct: handleResponse runs inside
        // the emit. That is why the tests can look at the effect of a click right after click()
        // returns.
        connection = QObject::connect(&center, &NotificationCenter::responseReceived,
                                      [](const QString &category, quint64 serial, const QString &action) {
                                          UserNotification::handleResponse(category, serial, action);
                                      });
    }
    void TearDown() override { QObject::disconnect(connection); }

    RecordingNotificationCenter center;
    RecordingMessageBox boxes;
    QMetaObject::Connection connection;
};

TEST_F(UserNotificationTest, RequestCarriesCategoryAndIdentifier)
{
    UserNotification::NewNotify(QStringLiteral("Fehler"), QStringLiteral("Fehler beim Speichern"),
                                UserNotification::categories::warn);
    // Ends the test on an empty list, because first() below needs an element.
    ASSERT_EQ(center.posted.size(), 1);
    const NotificationRequest &r = center.posted.first();
    EXPECT_EQ(r.title, QStringLiteral("Fehler"));
    EXPECT_EQ(r.body, QStringLiteral("Fehler beim Speichern"));
    EXPECT_EQ(r.categoryIdentifier, QStringLiteral("warnCategory"));
    // The identifier is the prefix, a dot and the category, with nothing that differs from one
    // post to the next. Two notifications of one category therefore share it.
    EXPECT_EQ(r.identifier, UserNotification::identifierPrefix() + QStringLiteral(".warnCategory"));
    EXPECT_TRUE(boxes.alerts.isEmpty());
}

TEST_F(UserNotificationTest, TwoInfosLeaveOneEntry)
{
    UserNotification::NewNotify(QStringLiteral("A"), QStringLiteral("1"), UserNotification::categories::info);
    UserNotification::NewNotify(QStringLiteral("B"), QStringLiteral("2"), UserNotification::categories::info);
    // Both posts carry the identifier ending in ".infoCategory", so the second takes the place of
    // the first. The list shown holds what is still visible, while posted keeps each request.
    ASSERT_EQ(center.shown.size(), 1);
    EXPECT_EQ(center.shown.first().title, QStringLiteral("B"));
}

TEST_F(UserNotificationTest, AnOlderButtonNeverRunsANewerCommand)
{
    QStringList ran;
    UserNotification::NewNotifyOpen(QStringLiteral("Export fertig!"), QStringLiteral("Öffnen?"),
                                    [&] { ran << QStringLiteral("open export"); });
    UserNotification::NewNotifyEmail(QStringLiteral("Beleg erstellt"), QStringLiteral("Senden?"),
                                     [&] { ran << QStringLiteral("mail invoice"); });
    // Copies, not references: later posts append to the list and may move its elements.
    const NotificationRequest openOne = center.posted.at(0);
    const NotificationRequest mailOne = center.posted.at(1);

    // The older request is clicked first, after the mail one was posted. With one command slot for
    // all categories this click would run "mail invoice".
    center.click(openOne);
    EXPECT_EQ(ran, QStringList{QStringLiteral("open export")}) << "each category keeps its own command";
    center.click(mailOne);
    EXPECT_EQ(ran, (QStringList{QStringLiteral("open export"), QStringLiteral("mail invoice")}));

    // A newer notification of the same category takes the category over; the
    // older one's button then does nothing.
    UserNotification::NewNotifyOpen(QStringLiteral("Export fertig!"), QStringLiteral("Öffnen?"),
                                    [&] { ran << QStringLiteral("open second export"); });
    // openOne has the same category and identifier as the newer request, so only the serial handed
    // to handleResponse can tell them apart. The list stays at two entries.
    center.click(openOne);
    EXPECT_EQ(ran.size(), 2);
    center.click(center.posted.last());
    EXPECT_EQ(ran.last(), QStringLiteral("open second export"));

    // A plain notification of the category leaves no command behind.
    UserNotification::NewNotify(QStringLiteral("x"), QStringLiteral("y"), UserNotification::categories::open);
    // The last request is the plain one, the one before it the second export. Neither click may
    // add to the three entries gathered so far.
    center.click(center.posted.last());
    center.click(center.posted.at(center.posted.size() - 2));
    EXPECT_EQ(ran.size(), 3);
    // Other actions (the click on the notification itself) run nothing.
    UserNotification::NewNotifyEmail(QStringLiteral("Beleg erstellt"), QStringLiteral("Senden?"),
                                      [&] { ran << QStringLiteral("mail"); });
    // The mail command is the current one of its category here, so the action name alone has to
    // keep it from running.
    center.click(center.posted.last(), QStringLiteral("default"));
    EXPECT_EQ(ran.size(), 3);
}

TEST_F(UserNotificationTest, DoNotDisturb)
{
    // With do not disturb on, the three forms end differently: the plain one becomes a queued
    // alert, the email one is neither posted nor shown, and the open one is still posted.
    center.dnd = true;
    int mailed = 0;
    UserNotification::NewNotify(QStringLiteral("Kopf"), QStringLiteral("Text"), UserNotification::categories::info);
    UserNotification::NewNotifyEmail(QStringLiteral("Beleg erstellt"), QStringLiteral("Text"), [&] { ++mailed; });
    UserNotification::NewNotifyOpen(QStringLiteral("Export fertig!"), QStringLiteral("Text"), [] {});
    EXPECT_TRUE(boxes.alerts.isEmpty()) << "never inside the operation that posted it";
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.alerts.size(), 1) << "only the plain form turns into a message";
    EXPECT_EQ(boxes.alerts[0].messageText, QStringLiteral("Kopf"));
    EXPECT_EQ(boxes.alerts[0].informativeText, QStringLiteral("Text"));
    EXPECT_EQ(boxes.alerts[0].buttons, QStringList{QStringLiteral("Ok")});
    // The single post is the open form, as the category below confirms.
    ASSERT_EQ(center.posted.size(), 1);
    EXPECT_EQ(center.posted[0].categoryIdentifier, QStringLiteral("openCategory"));
}

TEST_F(UserNotificationTest, FallbackAlertsWhenNotificationsAreNotShown)
{
    // Without authorisation each of the five calls below ends as an alert, and the alerts come in
    // the order of the calls, which the indexes further down rely on.
    center.authorised = false;
    int mailed = 0;
    // Both answers are given before an alert has opened, so the box has to keep them in order: the
    // first is for alert 0, the second for alert 1.
    boxes.answer(AlertResponse::FirstButton);
    UserNotification::NewNotifyEmail(QStringLiteral("Beleg erstellt"), QStringLiteral("t"), [&] { ++mailed; });
    boxes.answer(AlertResponse::SecondButton);
    UserNotification::NewNotifyEmail(QStringLiteral("Beleg erstellt"), QStringLiteral("t"), [&] { ++mailed; });
    UserNotification::NewNotify(QStringLiteral("w"), QStringLiteral("in ") + logName(QStringLiteral("/Praxis/Anna.pdf")),
                                UserNotification::categories::warn);
    UserNotification::NewNotify(QStringLiteral("i"), QStringLiteral("t"), UserNotification::categories::info);
    UserNotification::NewNotifyOpen(QStringLiteral("o"), QStringLiteral("t"), [] {});
    // Queued: an alert's event loop inside the posting operation would let the
    // autosave store that operation half-done.
    EXPECT_TRUE(boxes.alerts.isEmpty());
    EXPECT_EQ(mailed, 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.alerts.size(), 5);
    // Two mail alerts, one command run: the first button carries the command out, the second
    // leaves it alone.
    EXPECT_EQ(mailed, 1);
    using Style = AlertRequest::Style;
    const QList<Style> styles = {boxes.alerts[0].style, boxes.alerts[1].style, boxes.alerts[2].style,
                                 boxes.alerts[3].style, boxes.alerts[4].style};
    EXPECT_EQ(styles, (QList<Style>{Style::Informational, Style::Informational, Style::Warning,
                                     Style::Informational, Style::Informational}))
        << "only a warning shows the warning sign";
    // The order of the buttons matters as well as their text, since the answer is given by
    // position: "Email senden" is FirstButton, "Zurück" SecondButton.
    EXPECT_EQ(boxes.alerts[0].buttons, (QStringList{QStringLiteral("Email senden"), QStringLiteral("Zurück")}));
    EXPECT_TRUE(boxes.alerts[2].buttons.isEmpty()) << "warn keeps the one default button";
    EXPECT_EQ(boxes.alerts[2].informativeText, QStringLiteral("in /Praxis/Anna.pdf"))
        << "a name marked for the log reads as it is";
    EXPECT_EQ(boxes.alerts[3].buttons, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(boxes.alerts[4].buttons, (QStringList{QStringLiteral("Öffnen"), QStringLiteral("Zurück")}));
    EXPECT_EQ(boxes.alerts[4].messageText, QStringLiteral("o"));
    EXPECT_EQ(boxes.alerts[4].informativeText, QStringLiteral("t"));
}

TEST_F(UserNotificationTest, FailedPostIsLoggedAndShownAsAlert)
{
    // An entry left from earlier could satisfy contains() below, so the log starts empty.
    LogManager::clearForTests();
    // Makes the post itself fail although notifications are authorised, a different way into the
    // alert than in the test before.
    center.addError = QStringLiteral("org.freedesktop.DBus.Error.NoReply: timeout");
    UserNotification::NewNotify(QStringLiteral("h"), QStringLiteral("b"), UserNotification::categories::info);
    EXPECT_TRUE(LogManager::errorLog().contains(
        QStringLiteral(" : NewNotify(Header:Body:category:commandButton:) -> org.freedesktop.DBus.Error.NoReply: timeout")));
    // The alert for the failed post is queued like the others and appears once events are
    // processed.
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.alerts.size(), 1);
}

TEST_F(UserNotificationTest, PostingFromAnotherThreadStoresTheCommandOnTheMainThread)
{
    int ran = 0;
    QThread *worker = QThread::create([&] {
        UserNotification::NewNotifyOpen(QStringLiteral("Export fertig!"), QStringLiteral("t"), [&] { ++ran; });
    });
    worker->start();
    // Waiting blocks the main thread without running its events, so posted is still empty
    // afterwards if the worker only queued the post. It also has to come before the delete, as a
    // running QThread must not be destroyed.
    worker->wait();
    delete worker;
    EXPECT_TRUE(center.posted.isEmpty());
    // Runs the queued post on the main thread. The click then finds the command there, and ran is
    // changed on this thread only.
    QCoreApplication::processEvents();
    ASSERT_EQ(center.posted.size(), 1);
    center.click(center.posted.first());
    EXPECT_EQ(ran, 1);
}

TEST_F(UserNotificationTest, CategoriesWithTheirButtons)
{
    UserNotification::registerCategories();
    ASSERT_EQ(center.categories.size(), 4);
    // Each category is flattened to one line, such as "openCategory action1=Öffnen"; one without
    // buttons is its identifier alone. Comparing the whole list also fixes the order of the
    // categories.
    QStringList described;
    for (const NotificationCategory &c : center.categories) {
        QString d = c.identifier;
        for (const NotificationAction &a : c.actions)
            d += QLatin1Char(' ') + a.identifier + QLatin1Char('=') + a.title;
        described << d;
    }
    EXPECT_EQ(described, (QStringList{QStringLiteral("openCategory action1=Öffnen"), QStringLiteral("infoCategory"),
                                      QStringLiteral("warnCategory"),
                                      QStringLiteral("emailCategory action1=E-Mail verschicken")}));
}
