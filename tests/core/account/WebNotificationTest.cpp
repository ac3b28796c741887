/*
 * Follows notification messages from the downloaded JSON to the list a therapist sees, and from
 * there back to the server as state changes. A list counts its new messages, and reading or hiding
 * one changes it locally, posts the new state and updates the count later from the event loop.
 * Tests therefore wait for a count, a recorded request or a log entry before they compare. The
 * display values run through it all: "1" is new, "2" hidden and "3" read. Links go to a recording
 * opener instead of the desktop.
 */
#include "AccountServer.h"

#include "account/NotificationCallToActionInterpreter.h"
#include "account/NotificationViewHandler.h"
#include "account/WebNotification.h"
#include "account/WebNotifications.h"
#include "shell/DesktopOpener.h"

#include "ModelFixture.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <algorithm>

namespace {

// The path as sent: the base address ends with "/" and the path begins with one.
const QString statePath = QStringLiteral("/account//softwarePhpScripts/setNotificationState.php");

// Builds one message as JSON. The call to arg with three values replaces them in one pass, so a
// "%1" inside a value would stay as it is. extra follows the last key and therefore has to bring
// its own leading comma.
QByteArray message(const QString &id, const QString &display, const QString &extra = QString())
{
    return QStringLiteral(R"({"notificationType": "info", "header": "Kopf %1", "body": "Text %1",
        "callToAction": "", "callToActionText": "", "display": "%2", "priority": "1", "image": "", "id": "%1"%3})")
        .arg(id, display, extra)
        .toUtf8();
}

// Returns null when the JSON is refused, so a test that depends on the list should assert it
// first.
std::unique_ptr<WebNotifications> listOf(const QByteArray &json)
{
    auto decoded = WebNotification::decodeList(json);
    if (!decoded)
        return nullptr;
    return std::make_unique<WebNotifications>(std::move(*decoded));
}

class WebNotificationTest : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        server().reset();
    }
    void TearDown() override
    {
        ServerSettings::setAccountBaseUrlForTests({});
        ModelFixture::TearDown();
    }
    AccountServer &server() { return AccountServer::instance(); }

    // Parses the recorded form bodies anew at each call, which lets waitUntil use it to poll for
    // posts still under way.
    QList<QUrlQuery> statePosts()
    {
        QList<QUrlQuery> posts;
        for (const auto &request : server().requests(QStringLiteral("setNotificationState.php")))
            posts << QUrlQuery(QString::fromUtf8(request.body));
        return posts;
    }
};

TEST_F(WebNotificationTest, OneBadMessageFailsTheWholeDownload)
{
    struct Case
    {
        const char *what;
        QByteArray json;
        int count; // -1: the answer is refused
    };
    // Values must be texts: a display of 3 without quotes fails the answer, and with it the good
    // message beside it. waveId is the exception in that it may be missing or null, but a number
    // is refused there too.
    const Case cases[] = {
        {"empty list", "[]", 0},
        {"two messages", "[" + message("1", "1") + "," + message("2", "3") + "]", 2},
        {"display as number", "[" + message("1", "1") + "," + message("2", "3").replace("\"display\": \"3\"", "\"display\": 3") + "]", -1},
        {"priority missing", "[" + message("1", "1").replace("\"priority\": \"1\", ", "") + "]", -1},
        {"waveId null", "[" + message("1", "1", QStringLiteral(R"(, "waveId": null)")) + "]", 1},
        {"waveId no text", "[" + message("1", "1", QStringLiteral(R"(, "waveId": 5)")) + "]", -1},
        {"no list", message("1", "1"), -1},
        {"no JSON", "error 1", -1},
        {"nothing", "", -1},
    };
    for (const Case &c : cases) {
        QString error;
        const auto list = WebNotification::decodeList(c.json, &error);
        // Folds both outcomes into one number, so that an empty list (0) stays distinct from a
        // refused answer (-1).
        EXPECT_EQ(list ? int(list->size()) : -1, c.count) << c.what;
        if (!list) {
            // A refusal has to give a reason, even for an empty answer.
            EXPECT_FALSE(error.isEmpty()) << c.what;
        }
    }
    // What is decoded encodes back to the same keys, "waveId" only when present.
    auto one = WebNotification::decodeList("[" + message("7", "1", QStringLiteral(R"(, "waveId": "")")) + "]");
    ASSERT_TRUE(one);
    const QJsonObject encoded = one->front()->encode();
    // An empty waveId is still a present one and must come back as an empty text instead of being
    // dropped.
    EXPECT_EQ(encoded.value(QStringLiteral("waveId")), QJsonValue(QString()));
    EXPECT_EQ(encoded.value(QStringLiteral("display")), QJsonValue(QStringLiteral("1")));
    // Nine keys come from message() and the tenth is waveId.
    EXPECT_EQ(encoded.size(), 10);
    auto other = WebNotification::decodeList("[" + message("8", "1") + "]");
    EXPECT_FALSE(other->front()->encode().contains(QStringLiteral("waveId")));
}

TEST_F(WebNotificationTest, CountsFollowTheDisplayStates)
{
    auto empty = listOf("[]");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->newCount(), 0);
    EXPECT_FALSE(empty->hasNew());
    EXPECT_FALSE(empty->hasVisibleElements());

    // "7" and "" mean nothing defined: they count as read, everywhere.
    auto list = listOf("[" + message("1", "1") + "," + message("2", "1") + "," + message("3", "2") + ","
                       + message("4", "7") + "," + message("5", "") + "]");
    ASSERT_TRUE(list);
    // Only the messages "1" and "2" are new; "3" is hidden, and the two undefined states count as
    // read.
    EXPECT_EQ(list->newCount(), 2);
    EXPECT_TRUE(list->hasNew());
    EXPECT_TRUE(list->hasVisibleElements());
    // Index 3 is the message with the undefined state "7": neither new nor hidden.
    EXPECT_FALSE(list->elements()[3]->isNew());
    EXPECT_FALSE(list->elements()[3]->isHidden());
    EXPECT_EQ(list->elements()[4]->displayValue(), WebNotification::stateRead);

    auto hiddenOnly = listOf("[" + message("1", "2") + "]");
    // The list holds a message, yet nothing in it can be shown, so an interface must not judge by
    // the number of elements.
    EXPECT_FALSE(hiddenOnly->hasVisibleElements());
}

TEST_F(WebNotificationTest, ReadingAndHidingArePostedAndCounted)
{
    // The calls below pass no credentials; the posts are expected to carry these two values.
    AppState::loginUserName = QStringLiteral("probe");
    AppState::loginPassword = QStringLiteral("Probe2024");
    // The body decides: "success" is what the client takes as confirmation of a new state.
    server().scriptPath(statePath, "success", {}, 0, 200, QStringLiteral("text/html"));
    // The second message has an empty waveId. That alone makes it a wave notification, which its
    // post has to show.
    auto list = listOf("[" + message("1", "1") + "," + message("2", "1", QStringLiteral(R"(, "waveId": "")")) + ","
                       + message("3", "3") + "]");
    ASSERT_TRUE(list);
    // Attached before the first change, because a spy records only the signals sent after it was
    // created.
    QSignalSpy counts(list.get(), &WebNotifications::newCountChanged);
    WebNotification *first = list->elements()[0].get();
    WebNotification *second = list->elements()[1].get();

    first->SetAsRead();
    EXPECT_FALSE(first->isNew()) << "isNew changes at once";
    EXPECT_EQ(list->newCount(), 2) << "the count follows with the next pass of the event loop";
    ASSERT_TRUE(waitUntil([&] { return list->newCount() == 1; }));
    second->SetAsNoShow();
    ASSERT_TRUE(waitUntil([&] { return list->newCount() == 0; }));
    // One signal for 2 to 1 and one for 1 to 0. Waiting after each step keeps the two changes in
    // separate passes of the event loop.
    EXPECT_EQ(counts.size(), 2);
    // Reading a read message posts "3" again.
    list->elements()[2]->SetAsRead();

    ASSERT_TRUE(waitUntil([&] { return statePosts().size() == 3; }));
    // Sent side by side: the server may see them in any order.
    QList<QUrlQuery> posts = statePosts();
    // Sorts by id so that the rows can be compared by index. The ids compare as text, which gives
    // the order of the numbers as long as they have one digit.
    std::sort(posts.begin(), posts.end(), [](const QUrlQuery &a, const QUrlQuery &b) {
        return a.queryItemValue(QStringLiteral("notificationId")) < b.queryItemValue(QStringLiteral("notificationId"));
    });
    // Each row holds the id, the wave flag and the new state: {"2", "1", "2"} is the second
    // message, which has a waveId and was hidden.
    const QStringList expected[] = {{"1", "0", "3"}, {"2", "1", "2"}, {"3", "0", "3"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(posts[i].queryItemValue(QStringLiteral("username")), QStringLiteral("probe"));
        EXPECT_EQ(posts[i].queryItemValue(QStringLiteral("pw")), QStringLiteral("Probe2024"));
        EXPECT_EQ(posts[i].queryItemValue(QStringLiteral("notificationId")), expected[i][0]);
        EXPECT_EQ(posts[i].queryItemValue(QStringLiteral("isWaveNotification")), expected[i][1]);
        EXPECT_EQ(posts[i].queryItemValue(QStringLiteral("displayValueToSet")), expected[i][2]);
    }
    EXPECT_TRUE(LogManager::errorLog().isEmpty()) << LogManager::errorLog().toStdString();
}

TEST_F(WebNotificationTest, AFailedStateUploadIsLoggedOnly)
{
    auto list = listOf("[" + message("1", "1") + "]");
    // The HTTP status is 200, so the failure can be seen only in the text of the answer.
    server().scriptPath(statePath, "error: unknown notification", {}, 1, 200, QStringLiteral("text/html"));
    list->elements()[0]->SetAsRead();
    // SetAsRead hands nothing back, so the log is the one place where the test can see the
    // failure.
    ASSERT_TRUE(waitUntil([] { return LogManager::errorLog().contains(QStringLiteral("Response was not success:")); }));
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral("Response was not success:error: unknown notification")));
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral("SetNotificationStatePost(notification:)")));

    // The entry from the first failure has to go, or the wait below, which takes any entry, would
    // end at once.
    LogManager::clearForTests();
    ServerSettings::setAccountBaseUrlForTests(AccountServer::unreachableUrl());
    list->elements()[0]->SetAsNoShow();
    ASSERT_TRUE(waitUntil([] { return !LogManager::errorLog().isEmpty(); }));
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral("SetNotificationStatePost(notification:)")));
    EXPECT_EQ(list->elements()[0]->display_(), QStringLiteral("2")) << "the local state stays changed";
}

TEST_F(WebNotificationTest, TheDownloadReachesTheLoggedInTherapist)
{
    Therapist *therapist = login(QStringLiteral("probe"));
    // The handler is a temporary and is gone before the answer arrives, so the download must not
    // rely on it afterwards.
    NotificationViewHandler().DownloadNotifications(QStringLiteral("probe"), QStringLiteral("Probe2024"));
    ASSERT_TRUE(waitUntil([&] { return therapist->webNotifications() != nullptr; }));
    ASSERT_EQ(therapist->webNotifications()->elements().size(), 1u);
    EXPECT_EQ(therapist->webNotifications()->elements()[0]->header(), QStringLiteral("Willkommen"));
    EXPECT_EQ(therapist->webNotifications()->newCount(), 1);
    // Remembers the object itself, so that the check after the second download can tell adding to
    // the list from building it anew.
    WebNotification *kept = therapist->webNotifications()->elements()[0].get();

    // A second download adds to what the therapist holds.
    NotificationViewHandler().DownloadNotifications(QStringLiteral("probe"), QStringLiteral("Probe2024"));
    ASSERT_TRUE(waitUntil([&] { return therapist->webNotifications()->elements().size() == 2; }));
    EXPECT_EQ(therapist->webNotifications()->elements()[0].get(), kept);
    // The new message of the second download adds to the unread one already held, 1 + 1 = 2.
    EXPECT_EQ(therapist->webNotifications()->newCount(), 2);

    // A bad answer (here: wrong credentials) changes nothing and tells nobody.
    auto before = therapist->webNotifications();
    NotificationViewHandler().DownloadNotifications(QStringLiteral("probe"), QStringLiteral("falsch"));
    // The server's record keeps growing within a test, so this third download is the third entry.
    ASSERT_TRUE(waitUntil([&] { return server().requests(QStringLiteral("downloadNotifications.php")).size() == 3; }));
    // The wait above ends when the server has seen the request, not when the client has handled
    // the answer. This keeps the event loop running a little longer, so that a wrong change would
    // have time to show.
    QTest::qWait(100);
    EXPECT_EQ(therapist->webNotifications(), before);
    EXPECT_TRUE(LogManager::errorLog().isEmpty());

    // Nobody logged in when the answer arrives: dropped.
    TherapistManager::currentTherapist = nullptr;
    NotificationViewHandler().DownloadNotifications(QStringLiteral("probe"), QStringLiteral("Probe2024"));
    ASSERT_TRUE(waitUntil([&] { return server().requests(QStringLiteral("downloadNotifications.php")).size() == 4; }));
    QTest::qWait(100);
    // With nobody logged in, the answer must not fall back to the therapist who was logged in
    // before.
    EXPECT_EQ(therapist->webNotifications(), before);
    const auto path = server().requests(QStringLiteral("downloadNotifications.php")).first().path;
    // The doubled slash is expected as it stands; a client that tidied the path would fail here.
    EXPECT_EQ(path, QStringLiteral("/account//softwarePhpScripts/downloadNotifications.php"));
}

TEST_F(WebNotificationTest, LinksOpenAsWebAddressesOnly)
{
    // Takes the place of the desktop for this test, so that links are noted in opened and no
    // browser starts.
    RecordingDesktopOpener opener;
    struct Case
    {
        std::optional<QString> link;
        QString opened; // empty: nothing opened
    };
    // A link without a scheme gets https in front. The last case has a port: the host before the
    // colon must not be mistaken for a scheme. A scheme with no host behind it opens nothing, and
    // neither does http without its two slashes.
    const Case cases[] = {
        {QStringLiteral("www.sorvalin.example/neu?x=1"), QStringLiteral("https://www.sorvalin.example/neu?x=1")},
        {QStringLiteral("https://hilfe.sorvalin.example/a"), QStringLiteral("https://hilfe.sorvalin.example/a")},
        {QStringLiteral(""), QString()},
        {std::nullopt, QString()},
        {QStringLiteral("javascript:alert(1)"), QString()},
        {QStringLiteral("https://"), QString()},
        // A link keeps its own scheme: a web address opens its own host, over
        // https; any other scheme opens nothing.
        {QStringLiteral("http://hilfe.sorvalin.example/a"), QStringLiteral("https://hilfe.sorvalin.example/a")},
        {QStringLiteral("HTTPS://hilfe.sorvalin.example/b"), QStringLiteral("https://hilfe.sorvalin.example/b")},
        {QStringLiteral("mailto:hilfe@sorvalin.example"), QString()},
        {QStringLiteral("ftp://hilfe.sorvalin.example/c"), QString()},
        {QStringLiteral("http:hilfe.sorvalin.example"), QString()},
        {QStringLiteral("hilfe.sorvalin.example:8443/d"), QStringLiteral("https://hilfe.sorvalin.example:8443/d")},
    };
    for (const Case &c : cases) {
        // opened collects across calls, so it has to be emptied for each case.
        opener.opened.clear();
        NotificationCallToActionInterpreter::Interpret(c.link);
        // value(0) gives an empty QUrl when nothing was opened, which equals the empty text
        // expected in those cases.
        EXPECT_EQ(opener.opened.value(0).toString(), c.opened) << c.link.value_or(QStringLiteral("(none)")).toStdString();
        // The comparison above sees the first entry only; this catches a link that is opened
        // twice.
        EXPECT_LE(opener.opened.size(), 1);
    }
    auto list = listOf("[" + message("1", "1").replace("\"callToAction\": \"\"", "\"callToAction\": \"sorvalin.example/x\"") + "]");
    opener.opened.clear();
    // The second action goes first, while opened is still empty: it must not open the link that
    // belongs to the first.
    list->elements()[0]->ExecuteCallToAction2();
    EXPECT_TRUE(opener.opened.isEmpty());
    list->elements()[0]->ExecuteCallToAction1();
    EXPECT_EQ(opener.opened, (QList<QUrl>{QUrl(QStringLiteral("https://sorvalin.example/x"))}));
}

}
