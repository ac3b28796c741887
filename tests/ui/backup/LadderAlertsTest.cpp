// The alerts of the data conversion at login, drawn as the user sees them
// and answered by clicking, with their pictures.

#include "backup/VersionUpdater.h"
#include "shell/QtMessageBoxPresenter.h"

#include "BackupFixture.h"
#include "Screenshots.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

namespace {

class LadderAlertsTest : public BackupFixture
{
};

TEST_F(LadderAlertsTest, TheNameSplitIsAskedAndAnsweredByClicking)
{
    Client *eva = Client::create();
    eva->setVersion(2);
    eva->setCustomerNumber(1);
    eva->setRealNameUnEdited(QStringLiteral("Eva Maria Muster"));
    therapist()->addClient(eva);
    therapist()->setSavedCoredataVersion(QString());

    QtMessageBoxPresenter presenter;
    MessageBoxPresenter::setCurrent(&presenter);
    // Each alert is pictured, then its answer clicked: "Ja", then "Vor- Nachname".
    const QStringList answers = {QStringLiteral("Ja"), QStringLiteral("Vor- Nachname")};
    int shown = 0;
    int ticks = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box && ++ticks > 100) { // never wait for ever
            box->reject();
            return;
        }
        if (!box || shown >= answers.size())
            return;
        saveScreenshot(box, QStringLiteral("ladder-alert-%1").arg(shown + 1));
        for (QAbstractButton *b : box->findChildren<QAbstractButton *>())
            if (b->text() == answers[shown]) {
                ++shown;
                b->click();
                return;
            }
    });
    poll.start(100);
    VersionUpdater().updateAll();
    poll.stop();
    MessageBoxPresenter::setCurrent(&alerts);

    EXPECT_EQ(shown, 2);
    EXPECT_EQ(eva->person()->firstName(), QStringLiteral("Eva Maria "));
    EXPECT_EQ(eva->person()->lastName(), QStringLiteral("Muster"));
    EXPECT_EQ(eva->version(), Client::currentVersion);
}

}
