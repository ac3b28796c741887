#include "Program.h"
#include "backup/StoreCopy.h"
#include "shell/AppDelegate.h"
#include "shell/CrashReporter.h"
#include "shell/FreedesktopNotificationCenter.h"
#include "shell/GermanLocale.h"
#include "shell/LocalTimeZone.h"
#include "shell/MessageBox.h"
#include "shell/PrivateFiles.h"
#include "shell/QtMessageBoxPresenter.h"
#include "shell/Shell.h"
#include "shell/SingleInstance.h"
#include "shell/Theme.h"
#include "shell/WindowPlacement.h"
#include "shell/WriteRefusal.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Alerts written to a file and answered with their first button, for runs
// without anyone at the screen (the start-up tests).
class AlertLogPresenter : public MessageBoxPresenter
{
public:
    explicit AlertLogPresenter(const QString &path) : m_path(path) {}
    AlertResponse run(const AlertRequest &request) override
    {
        QFile f(m_path);
        if (f.open(QIODevice::Append)) {
            f.write((request.messageText + QLatin1Char('\n') + request.informativeText + QLatin1Char('\n')
                     + request.buttons.join(QLatin1Char('|')) + QLatin1Char('\n'))
                        .toUtf8());
        }
        return AlertResponse{AlertResponse::FirstButton, {}};
    }

private:
    QString m_path;
};

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[0], &c, 1);
}

// A termination signal (logout, kill) takes the same way as quitting from the
// menu, so a logged-in session is saved and cleaned up.
void routeTerminationSignals(AppDelegate *delegate)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, delegate);
    QObject::connect(notifier, &QSocketNotifier::activated, delegate, [delegate] {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[1], &c, 1);
        delegate->requestQuit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

// In the build tree the tools lie beside the program; installed, they lie in
// a private folder off the PATH.
void useInstalledTools()
{
    const QDir own(QCoreApplication::applicationDirPath());
    const QString installed = QDir::cleanPath(own.filePath(QStringLiteral(SORVALIN_TOOLS_FROM_BIN)));
    if (!QFileInfo::exists(own.filePath(QStringLiteral("hdiutil")))
        && QFileInfo::exists(QDir(installed).filePath(QStringLiteral("hdiutil"))))
        Shell::setToolFolder(installed);
}

}

int main(int argc, char **argv)
{
    pinLocalTimeZone();
    GermanLocale::use();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sorvalin"));
    // Qt's own dialogs (file, folder and print panels, standard buttons) speak German too.
    GermanLocale::installQtTranslations();
    QApplication::setOrganizationName(QStringLiteral("Sorvalin"));
    QApplication::setApplicationVersion(QStringLiteral(SORVALIN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("sorvalin"));
    QApplication::setQuitOnLastWindowClosed(false);
    PrivateFiles::protectProgramFiles();

    QtMessageBoxPresenter widgetAlerts;
    const QString alertLog = qEnvironmentVariable("SORVALIN_ALERT_LOG");
    AlertLogPresenter loggedAlerts(alertLog);
    MessageBoxPresenter::setCurrent(alertLog.isEmpty() ? static_cast<MessageBoxPresenter *>(&widgetAlerts)
                                                       : &loggedAlerts);

    QApplication::setWindowIcon(QIcon(QStringLiteral(":/desktop/sorvalin.svg")));
    // Every window of its own (preferences, sheets, message boxes) takes the
    // program's look, not only the main and login windows.
    app.setStyleSheet(Theme::styleSheet());
    WindowPlacement windowPlacement;
    useInstalledTools();

    CrashReporter::install();

    SingleInstance instance;
    const SingleInstance::Claim claim = instance.claim(Program::lockedFolders());
    if (claim == SingleInstance::Claim::LockUnopenable) {
        const QString lock = instance.unusableLock();
        const StoreCopy::Cause cause = StoreCopy::causeOfErrno(instance.lockError());
        // Where no lock file could be made, or none can be written on that
        // disk or past a lock, there is none to remove: the folder refuses it
        // (no right to write there, a read-only disk, a lock against
        // changes), and that is what the user can mend.
        if (!QFileInfo::exists(lock) || cause == StoreCopy::Cause::ReadOnlyDisk || cause == StoreCopy::Cause::Locked) {
            if (const QString why = refusalOf(QFileInfo(lock).path(), instance.lockError()); !why.isEmpty()) {
                MessageBox::Critical(QStringLiteral("Sorvalin kann nicht gestartet werden."),
                                     why + QStringLiteral(" Starten Sie Sorvalin dann erneut; Ihre Daten bleiben "
                                                          "unverändert."));
                return 1;
            }
        }
    }
    if (claim == SingleInstance::Claim::LockUnusable || claim == SingleInstance::Claim::LockUnopenable) {
        const QString fault = claim == SingleInstance::Claim::LockUnusable
            ? QStringLiteral("ist keine gewöhnliche Datei (zum Beispiel ein Ordner oder eine Verknüpfung)")
            : QStringLiteral("lässt sich nicht öffnen (zum Beispiel, weil sie einem anderen Benutzer gehört)");
        MessageBox::Critical(
            QStringLiteral("Sorvalin kann nicht gestartet werden."),
            QStringLiteral("Die Sperrdatei \"%1\" %2. Sie verhindert, dass zwei geöffnete Sorvalin dieselben Daten "
                           "ändern. Bitte entfernen Sie sie und starten Sie Sorvalin erneut. Ihre Daten bleiben "
                           "unverändert.")
                .arg(instance.unusableLock(), fault));
        return 1;
    }
    if (claim == SingleInstance::Claim::AnotherRuns) {
        MessageBox::Critical(
            QStringLiteral("Das Programm ") + QApplication::applicationName() + QStringLiteral(" ist bereits geöffnet."),
            QStringLiteral("Die geöffnete Version wird nun aktiviert. Sollte Sorvalin nicht geöffnet werden, "
                           "beenden Sie das laufende Sorvalin über die Systemüberwachung Ihres Desktops."));
        instance.activateRunningInstance();
        return 0;
    }

    FreedesktopNotificationCenter notifications;
    NotificationCenter::setCurrent(&notifications);

    int result = 0;
    {
        Program program;
        QObject::connect(&instance, &SingleInstance::activationRequested, &program.delegate(), &AppDelegate::activate);
        routeTerminationSignals(&program.delegate());
        result = app.exec();
    }
    NotificationCenter::setCurrent(nullptr);
    MessageBoxPresenter::setCurrent(nullptr);
    return result;
}
