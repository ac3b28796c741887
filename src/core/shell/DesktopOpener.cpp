#include "shell/DesktopOpener.h"
#include "shell/MessageBox.h"
#include "shell/PrivateFiles.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

class SystemDesktopOpener : public DesktopOpener
{
public:
    bool open(const QUrl &url) override
    {
        const PrivateFiles::UserUmask launchAsTheUser;
        // The desktop's opener tells by its exit status whether a program took
        // the file; Qt's own launch only tells that the opener started.
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (!url.isLocalFile() || opener.isEmpty())
            return QDesktopServices::openUrl(url);
        // Not parented: the opener may wait for the program it started, which
        // outlives this one when the user quits first.
        auto *process = new QProcess;
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        QObject::connect(process, &QProcess::finished, process, [process, url](int code, QProcess::ExitStatus status) {
            process->deleteLater();
            if (code != 0 || status != QProcess::NormalExit)
                DesktopOpener::reportUnopened(url);
        });
        process->start(opener, {url.toString(QUrl::FullyEncoded)});
        if (!process->waitForStarted(-1)) {
            delete process;
            return false;
        }
        return true;
    }
};

DesktopOpener *installedOpener = nullptr;

// Failures waiting to be told, and whether an alert about them is open: what
// fails while it is open is told in one alert after it.
QList<QUrl> &unopened()
{
    static QList<QUrl> list;
    return list;
}
bool telling = false;

void tell(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls)
        if (!paths.contains(url.toLocalFile()))
            paths << url.toLocalFile();
    const bool folder = paths.size() == 1 && QFileInfo(paths.first()).isDir();
    AlertRequest alert;
    alert.style = AlertRequest::Style::Warning;
    alert.buttons = {QStringLiteral("Ok")};
    if (folder) {
        alert.messageText = QStringLiteral("Ordner nicht geöffnet");
        alert.informativeText = QStringLiteral("Der Ordner konnte nicht geöffnet werden:\n") + paths.first();
    } else {
        const bool one = paths.size() == 1;
        alert.messageText = one ? QStringLiteral("Datei nicht geöffnet") : QStringLiteral("Dateien nicht geöffnet");
        alert.informativeText = (one ? QStringLiteral("Kein Programm hat die Datei geöffnet. Sie liegt hier:\n")
                                     : QStringLiteral("Kein Programm hat die Dateien geöffnet. Sie liegen hier:\n"))
            + paths.join(QLatin1Char('\n'));
        alert.buttons << QStringLiteral("Ordner anzeigen");
    }
    if (MessageBoxPresenter::current().run(alert).button == AlertResponse::SecondButton)
        DesktopOpener::openUrl(QUrl::fromLocalFile(QFileInfo(paths.first()).absolutePath()));
}

} // namespace

DesktopOpener &DesktopOpener::current()
{
    static SystemDesktopOpener system;
    return installedOpener ? *installedOpener : system;
}

void DesktopOpener::install(DesktopOpener *opener)
{
    installedOpener = opener;
}

bool DesktopOpener::openUrl(const QUrl &url)
{
    if (current().open(url))
        return true;
    reportUnopened(url);
    return false;
}

void DesktopOpener::reportUnopened(const QUrl &url)
{
    // A web address that no browser takes is left to its caller.
    if (!url.isLocalFile())
        return;
    unopened().append(url);
    if (telling)
        return;
    telling = true;
    while (!unopened().isEmpty()) {
        const QList<QUrl> urls = std::exchange(unopened(), {});
        tell(urls);
    }
    telling = false;
}
