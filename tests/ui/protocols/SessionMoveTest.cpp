// Moving a session with its files to another client, and the dialog's checks.

#include "SessionPagesFixture.h"

#include "protocols/SessionManager.h"
#include "protocols/ViewSessionChangeClientViewController.h"

#include "Screenshots.h"

#include <QPushButton>
#include <QTableView>

using SessionMove = SessionPagesFixture;

namespace {
// Builds the path mount/client id/folder/name. The client's id is used, not its name, so a file's
// place changes when its session goes to another client.
QString fileIn(const QString &mount, const Client *c, const QString &folder, const QString &name)
{
    return mount + QLatin1Char('/') + c->id() + QLatin1Char('/') + folder + QLatin1Char('/') + name;
}
} // namespace

TEST_F(SessionMove, RenamesAfterTheTargetAndMovesTheFiles)
{
    Client *target = client(QStringLiteral("KL01"));
    // Three sessions and an offset of one make the moved session number 3 + 1 + 1 = 5, which is
    // the 5 in the expected name.
    addSessions(target, 3, QDate(2024, 1, 1));
    target->setNrOfSessionsOffset(1);
    session->setId(QStringLiteral("X"));
    mountImage();
    // QFile::copy does not create folders, so the target folder has to exist first.
    QDir().mkpath(mount + QLatin1Char('/') + anna->id() + QStringLiteral("/SessionRecordings"));
    const QString recording = fileIn(mount, anna, QStringLiteral("SessionRecordings"), QStringLiteral("aufnahme.m4a"));
    QFile(sourceFile(QStringLiteral("a.m4a")).toLocalFile()).copy(recording);
    session->setSessionRecording(QUrl::fromLocalFile(recording));

    const auto name = SessionManager::ShiftSessionToNewClient(session, anna, target);
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, QStringLiteral("KL01_5_03.11.2026"));
    EXPECT_EQ(session->client(), target);
    EXPECT_FALSE(anna->prop_sessions().contains(session));
    // The file takes the session's id as its name and keeps its suffix: aufnahme.m4a becomes X.m4a
    // in the new client's folder.
    EXPECT_EQ(session->sessionRecording().toLocalFile(), fileIn(mount, target, QStringLiteral("SessionRecordings"), QStringLiteral("X.m4a")));
    EXPECT_TRUE(QFileInfo::exists(session->sessionRecording().toLocalFile()));
    EXPECT_FALSE(QFileInfo::exists(recording));

    Client *nameless = client(QString());
    // A client with an empty name gets this fixed word, spelled as the code has it, and number 1
    // as it has no sessions yet.
    EXPECT_TRUE(SessionManager::ShiftSessionToNewClient(session, target, nameless)->startsWith(QStringLiteral("unkown_1_")));
}

TEST_F(SessionMove, AMissingDocumentPutsTheRecordingBack)
{
    Client *target = client(QStringLiteral("KL01"));
    session->setId(QStringLiteral("X"));
    mountImage();
    QDir().mkpath(mount + QLatin1Char('/') + anna->id() + QStringLiteral("/SessionRecordings"));
    const QString recording = fileIn(mount, anna, QStringLiteral("SessionRecordings"), QStringLiteral("X.m4a"));
    QFile(sourceFile(QStringLiteral("a.m4a")).toLocalFile()).copy(recording);
    session->setSessionRecording(QUrl::fromLocalFile(recording));
    // Points to a file that is never created. Moving it fails, and the session must then be left
    // as it was, with the recording at its old path.
    session->setSessionDocument(QUrl::fromLocalFile(fileIn(mount, anna, QStringLiteral("VoiceProtocolls"), QStringLiteral("X_vp.pdf"))));
    globalSelectedClient().setValue(anna);

    ViewSessionChangeClientViewController dialog;
    dialog.segueObject = session;
    dialog.selectedClient = target;
    // Called directly, with the dialog never shown; the session and the chosen client are set as
    // fields beforehand.
    dialog.MoveSession();
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("Beim Übertragen ist ein Fehler aufgetreten")});
    EXPECT_EQ(session->sessionRecording().toLocalFile(), recording);
    EXPECT_TRUE(QFileInfo::exists(recording));
    EXPECT_EQ(session->client(), anna);
}

TEST_F(SessionMove, RefusesTheOwnClientABilledSessionAndNoPick)
{
    Client *target = client(QStringLiteral("KL01"));
    globalSelectedClient().setValue(anna);
    ViewSessionChangeClientViewController dialog;
    dialog.segueObject = session;
    // With no target the call ends silently, without even an alert.
    dialog.MoveSession(); // nothing picked
    EXPECT_TRUE(boxes.alerts.isEmpty());

    dialog.selectedClient = anna;
    dialog.MoveSession();
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral(
                                "Bitte wählen Sie einen anderen Klienten aus. Diese Session gehört schon zu diesem Klienten")});

    session->setBillWritten(true);
    dialog.selectedClient = target;
    dialog.MoveSession();
    EXPECT_EQ(session->client(), anna);
    // The refusal of a billed session arrives as a notification, not as an alert box like the one
    // before.
    ASSERT_FALSE(center.posted.isEmpty());
    EXPECT_EQ(center.posted.last().title, QStringLiteral("Ungültige Aktion"));

    session->setBillWritten(false);
    dialog.resize(420, 380);
    dialog.show();
    // Row 1 is the target, so selecting a table row has to set the same field that was assigned by
    // hand above.
    dialog.table()->selectRow(1);
    EXPECT_EQ(dialog.selectedClient, target);
    saveScreenshot(&dialog, QStringLiteral("move-session-dialog"));
    QTest::mouseClick(dialog.changeButton(), Qt::LeftButton);
    EXPECT_EQ(session->client(), target);
    // Only the last alert counts, since the earlier refusal is still in the list. The comparison
    // stops after the number, 1 for a target without sessions or offset.
    EXPECT_TRUE(alertTexts().last().startsWith(QStringLiteral("Fertig / Session wurde erfolgreich übertragen!\nDie Session wurde unter dem Namen: KL01_1_")));
}
