#include "diskimage/DmgStorageManager.h"

#include "diskimage/DiskImage.h"
#include "diskimage/ImageEvents.h"

#include "diskimage/MountPaths.h"
#include "shell/AppState.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/Paths.h"
#include "shell/Shell.h"
#include "shell/SystemErrorText.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QThread>

#include <mutex>

namespace {

struct ManagerSettings
{
    std::mutex mutex;
    QString volumesRoot;
    std::function<std::optional<QString>()> saveFolderProvider;
    std::function<void(const QString &, const QString &)> notifier;
    std::function<DmgStorageManager::OpenFilesAnswer(const QStringList &)> busyHandler;
};

ManagerSettings &settings()
{
    static ManagerSettings s;
    return s;
}

const QString kHdiutil = QStringLiteral("hdiutil");

// The URL's absolute text with percent-escapes, as the tool expects it.
QString urlText(const QUrl &url)
{
    return QString::fromUtf8(url.toEncoded());
}

void notify(const QString &header, const QString &body)
{
    std::function<void(const QString &, const QString &)> notifier;
    {
        std::lock_guard<std::mutex> lock(settings().mutex);
        notifier = settings().notifier;
    }
    if (notifier)
        notifier(header, body);
}

// Every run hands the tool the current mount root.
void prepareRun()
{
    Shell::setChildEnvironmentValue(QStringLiteral("SORVALIN_VOLUMES_ROOT"),
                                    DmgStorageManager::volumesRoot());
}

int runTool(const QStringList &arguments)
{
    prepareRun();
    return Shell::run(arguments);
}

// The lines of the tool's standard output that start with `prefix`, without it.
QStringList linesStartingWith(const QByteArray &standardOutput, const char *prefix)
{
    const QString start = QString::fromUtf8(prefix);
    QStringList out;
    for (const QString &line : QString::fromUtf8(standardOutput).split(QLatin1Char('\n')))
        if (line.startsWith(start))
            out << line.mid(start.size());
    return out;
}

// A path of the user's folders as a dialog can show it: the client's folder
// ("Clients/SV_…") or else the first folder, then the last name, each name
// cut in the middle. Folders can nest deeper than a dialog is wide.
QString shortPath(const QString &path)
{
    constexpr qsizetype kWhole = 60;
    constexpr qsizetype kName = 30;
    if (path.size() <= kWhole)
        return path;
    const auto cut = [](const QString &name) {
        return name.size() <= kName ? name : name.left(kName / 2) + QStringLiteral("…") + name.right(kName / 2 - 1);
    };
    const QStringList parts = path.split(QLatin1Char('/'));
    const qsizetype head = parts.size() > 2 && parts[0] == QLatin1String("Clients") ? 2 : 1;
    QStringList shown;
    for (qsizetype i = 0; i < head && i < parts.size(); ++i)
        shown << cut(parts[i]);
    if (parts.size() > head + 1)
        shown << QStringLiteral("…");
    if (parts.size() > head)
        shown << cut(parts.last());
    return shown.join(QLatin1Char('/'));
}

// A text of the tool with every name it gives between „ and “ (the first “
// ends it) put through `name`.
QString withNames(const QString &text, const std::function<QString(const QString &)> &name)
{
    QString out;
    qsizetype at = 0;
    while (true) {
        const qsizetype open = text.indexOf(QStringLiteral("„"), at);
        const qsizetype close = open < 0 ? -1 : text.indexOf(QStringLiteral("“"), open + 1);
        if (close < 0)
            return out + text.mid(at);
        out += text.mid(at, open + 1 - at) + name(text.mid(open + 1, close - open - 1));
        at = close;
    }
}

// A text of the tool for the user: every name it gives short.
QString withShortNames(const QString &text)
{
    return withNames(text, shortPath);
}

// The tool's reason for the user, without the "hdiutil: <verb> failed - "
// that starts its error output.
QString toolReason(const QByteArray &standardError)
{
    const QString text = QString::fromUtf8(standardError).trimmed();
    const QLatin1String failed(" failed - ");
    const qsizetype at = text.indexOf(failed);
    return withShortNames(text.startsWith(QLatin1String("hdiutil: ")) && at > 0 ? text.mid(at + failed.size()) : text);
}

// The tool's error output for the log.
QString logText(const QByteArray &standardError)
{
    return DmgStorageManager::markedNames(QString::fromUtf8(standardError).trimmed());
}

// What the image could not take or give: the user learns the names (they are
// the user's own), the log only how many.
void reportNamed(const char *function, const QStringList &names, const QString &logText, const QString &header,
                 const QString &intro)
{
    if (names.isEmpty())
        return;
    LOG_ERROR_IN(function, logText.arg(names.size()));
    notify(header, intro + names.join(QLatin1Char('\n')));
}

// The tool names what the image could not take (pipes, sockets, links out of
// the folder: nothing a document is) and still detaches; the user learns what
// was left out. A file that another program holds open for writing refuses
// the detach: the user is asked to close it, and the detach is tried again
// when the user says so; until then the image stays attached and holds
// every save (those files go to `stillOpen`). The user may also have them
// written back as they are now, as a forced detach of a volume cuts the
// other program off. Any other refusal (a folder the image cannot hold) keeps
// the image and the folder as they are; the tool's reason goes to `refused`,
// or to the user when the caller does not say it itself.
void runDetach(const QString &mount, QStringList *stillOpen = nullptr, QString *refused = nullptr)
{
    QHash<QString, QString> environment;
    const bool onMainThread =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    while (true) {
        prepareRun();
        const Shell::Output run =
            Shell::runCapturing({kHdiutil, QStringLiteral("detach"), mount, QStringLiteral("-force")}, {}, environment);
        const QStringList busy = linesStartingWith(run.standardOutput, diskimage::kOpenForWritingPrefix);
        if (busy.isEmpty() && !run.standardError.isEmpty())
            LOG_ERROR_E_IN("detach(image:)", logText(run.standardError));
        if (!busy.isEmpty()) {
            // The names are the user's own; the log gets their number only.
            LOG_ERROR_IN("detach(image:)", QStringLiteral("%1 files of the image are open for writing in another "
                                                          "program")
                                               .arg(busy.size()));
            std::function<DmgStorageManager::OpenFilesAnswer(const QStringList &)> handler;
            {
                std::lock_guard<std::mutex> lock(settings().mutex);
                handler = settings().busyHandler;
            }
            QStringList files;
            for (const QString &file : busy)
                files << QFileInfo(mount).fileName() + QLatin1Char('/') + file;
            const auto answer = onMainThread && handler ? handler(files)
                                                        : DmgStorageManager::OpenFilesAnswer::KeepAttached;
            if (answer == DmgStorageManager::OpenFilesAnswer::TryAgain)
                continue;
            if (answer == DmgStorageManager::OpenFilesAnswer::DetachAnyway) {
                LOG_ERROR_IN("detach(image:)", QStringLiteral("The open files are written back as they are; what "
                                                              "is saved in them later is lost"));
                environment.insert(QString::fromUtf8(diskimage::kDetachOpenFilesVariable), QStringLiteral("1"));
                continue;
            }
            LOG_ERROR_IN("detach(image:)", QStringLiteral("The image stays attached"));
            if (stillOpen)
                *stillOpen << files;
            return;
        }
        if (!run.finished || run.exitCode != 0) {
            QString reason = toolReason(run.standardError);
            if (reason.isEmpty())
                reason = QStringLiteral("Der Dokumentenordner ließ sich nicht schließen.");
            reason += QStringLiteral("\n\nEr bleibt geöffnet, bis er sich schließen lässt. Was darin bis zum Abmelden "
                                     "oder zum Neustart des Computers nicht übernommen ist, geht verloren.");
            const QString header = QStringLiteral("Dokumentenordner nicht geschlossen");
            if (refused)
                *refused = reason;
            else if (AppState::closeStepsRan && onMainThread)
                MessageBox::Warning(reason, header); // the quit waits for no notification
            else
                notify(header, reason);
            return;
        }
        reportNamed("detach(image:)", linesStartingWith(run.standardOutput, diskimage::kLeftOutPrefix),
                    QStringLiteral("%1 entries that are neither files, folders nor links inside the folder were not "
                                   "kept in the image"),
                    QStringLiteral("Nicht alles wurde im Dokumentenordner gespeichert"),
                    QStringLiteral("Diese Einträge sind weder Dateien noch Ordner noch Verknüpfungen innerhalb des "
                                   "Ordners (zum Beispiel Pipes, Sockets oder Verknüpfungen auf Orte außerhalb) und "
                                   "wurden nicht in das verschlüsselte Image übernommen:\n"));
        emit ImageEvents::instance().detached(mount);
        return;
    }
}

// Plain copies of documents that could not be removed after the image took
// them in: the user learns once where they lie and what stays, as nobody
// else can remove them; the log only how many.
void tellLeftOver(const std::vector<diskimage::DiskImage::LeftOver> &left)
{
    const bool onMainThread =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    for (const diskimage::DiskImage::LeftOver &folder : left) {
        const QString path = QFile::decodeName(QByteArray::fromStdString(folder.folder));
        LOG_ERROR_IN("detachAllMountedDevices()",
                     QStringLiteral("%1 entries of a plain folder of the image could not be removed: %2")
                         .arg(folder.count)
                         .arg(logName(path)));
        QStringList entries;
        for (const std::string &entry : folder.entries)
            entries << shortPath(QFile::decodeName(QByteArray::fromStdString(entry)));
        if (folder.count > folder.entries.size())
            entries << QStringLiteral("… und %1 weitere").arg(folder.count - folder.entries.size());
        const QString header = QStringLiteral("Unverschlüsselte Dokumente nicht entfernt");
        QString body = QStringLiteral("Ihre Dokumente sind im verschlüsselten Image gespeichert. Eine unverschlüsselte "
                                      "Kopie davon konnte Sorvalin aber nicht ganz löschen; sie liegt im versteckten "
                                      "Ordner „%1“. Diese Einträge darin ließen sich nicht löschen:\n%2")
                           .arg(QDir::toNativeSeparators(path), entries.join(QLatin1Char('\n')));
        if (folder.reason)
            body += QStringLiteral("\n\nMeldung des Systems: ") + systemErrorText(folder.reason);
        if (folder.mounts)
            body += QStringLiteral("\n\nDarin ist ein Ordner von anderswo eingehängt (etwa ein Netzlaufwerk); Sorvalin "
                                   "hat darin nichts gelöscht. Hängen Sie ihn aus, bevor Sie den Ordner löschen, sonst "
                                   "löschen Sie seine Dateien mit.");
        body += QStringLiteral("\n\nBitte löschen Sie diesen Ordner selbst, wenn nötig mit den Rechten eines "
                               "Administrators. Sorvalin versucht es auch bei jedem Start erneut.");
        if (AppState::closeStepsRan && onMainThread)
            MessageBox::Warning(body, header); // the quit waits for no notification
        else
            notify(header, body);
    }
}

std::optional<QString> runToolWithInput(const QString &input, const QStringList &arguments)
{
    prepareRun();
    return Shell::runWithInput(input, arguments);
}

// The files an attach left out because their data in the image are damaged,
// the links it did not make because they lead out of the folder, and the
// folder it unpacked into (the last other line).
struct AttachAnswer
{
    QStringList damaged;
    QStringList leftOut;
    QString mount;
};

AttachAnswer readAttachAnswer(const QByteArray &standardOutput)
{
    AttachAnswer answer;
    const QString prefix = QString::fromUtf8(diskimage::kDamagedFilePrefix);
    const QString leftOut = QString::fromUtf8(diskimage::kLeftOutPrefix);
    for (const QString &line : QString::fromUtf8(standardOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(prefix))
            answer.damaged << line.mid(prefix.size());
        else if (line.startsWith(leftOut))
            answer.leftOut << line.mid(leftOut.size());
        else
            answer.mount = line.trimmed();
    }
    return answer;
}

// A detach leaves out what the folder lacks, so an attach names a damaged
// file once: the user learns which document is lost, the log only how many.
void reportDamagedFiles(const char *function, const QStringList &damaged)
{
    reportNamed(function, damaged, QStringLiteral("%1 files of the image are damaged and were left out"),
                QStringLiteral("Dokumente beschädigt"),
                QStringLiteral("Diese Dateien im verschlüsselten Dokumenten-Image sind beschädigt und können nicht "
                               "geöffnet werden; alle anderen Dokumente sind erreichbar:\n"));
}

// The links of the image that lead out of the folder are not made; the next
// detach finds them missing and drops them from the image. The user learns
// of them now, as a detach names what the image cannot keep.
void reportLinksLeftOut(const char *function, const QStringList &leftOut)
{
    reportNamed(function, leftOut, QStringLiteral("%1 links of the image lead out of the folder and were not made"),
                QStringLiteral("Nicht alles wurde im Dokumentenordner geöffnet"),
                QStringLiteral("Diese Verknüpfungen im verschlüsselten Image führen auf Orte außerhalb des "
                               "Dokumentenordners und wurden nicht angelegt; beim nächsten Schließen des Ordners "
                               "werden sie nicht mehr im Image gespeichert:\n"));
}

// An attach of the practitioner's images. Returns the tool's error text:
// empty on success (error output that is no UTF-8 counts as empty), the exit
// status as text for a run without a password or one that said nothing. A
// tool killed half-way (exit status -1 here) has failed whatever it said.
QString runAttach(const char *function, const std::optional<QString> &password, const QStringList &arguments)
{
    prepareRun();
    QByteArray input = password ? password->toUtf8() : QByteArray();
    const Shell::Output run = Shell::runCapturing(arguments, input);
    input.fill('\0');
    if (!run.finished)
        return QStringLiteral("Das Image wurde nicht eingebunden");
    if (password) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString errorText = utf8.decode(run.standardError);
        if (!utf8.hasError() && !errorText.isEmpty())
            return errorText;
    }
    if (run.exitCode != 0)
        return QString::number(run.exitCode);
    const AttachAnswer answer = readAttachAnswer(run.standardOutput);
    reportDamagedFiles(function, answer.damaged);
    reportLinksLeftOut(function, answer.leftOut);
    return QString();
}

QString normalized(const QString &path)
{
    return QString::fromStdString(diskimage::normalizedAbsolute(path.toStdString()));
}

bool isStrictlyInside(const QString &path, const QString &folder)
{
    const QString p = normalized(path);
    const QString f = normalized(folder);
    return p != f && diskimage::isInside(p.toStdString(), f.toStdString());
}

bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) && name.toUtf8().size() <= 250;
}

QString mountFolder(const QString &name)
{
    return DmgStorageManager::volumesRoot() + QLatin1Char('/') + name;
}

// Whether the folder is this image attached. One whose record names another
// image file (another practice's, a backup's) is not, whatever its name; one
// without a record counts as before, and makeFolderInsideImage keeps writes
// out of it.
bool isMountOf(const QString &mount, const QUrl &imageFile)
{
    return QFileInfo::exists(mount)
        && diskimage::DiskImage::mountHoldsImage(mount.toStdString(), imageFile.toLocalFile().toStdString())
               .value_or(true);
}

bool isMountedAs(const QString &name, const QUrl &imageFile)
{
    return isPlainName(name) && isMountOf(mountFolder(name), imageFile);
}

// What a program killed while it put a document into the image, or took one
// out of it, left there under its hidden name (see DiskImage::temporaryPath),
// in any folder: the image carried it in, unseen, and would keep it in every
// backup.
void removeStaleCopies(const QString &mount)
{
    QStringList folders{mount};
    QDirIterator below(mount, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (below.hasNext())
        folders << below.next();
    for (const QString &folder : std::as_const(folders))
        diskimage::DiskImage::removeStaleTemporaryItems(QFile::encodeName(folder).toStdString());
}

// An attach that found no room. It unpacks the documents into the folder of
// mounted images, on a disk of its own (in the runtime folder, a small one
// in memory); only its note that the image is attached goes beside the
// image, which is the disk a user would look at first.
QString noRoomToAttach(const QString &errorText, const QUrl &imageFile)
{
    const QString unchanged = QStringLiteral(" Ihre Dokumente im verschlüsselten Image sind unverändert.");
    if (errorText.contains(QString::fromUtf8(diskimage::kNotRecordedAnswer))) {
        const QString folder = QFileInfo(imageFile.toLocalFile()).absolutePath();
        return QStringLiteral("Auf dem Datenträger des Ordners „%1“, in dem Ihr Dokumenten-Image liegt, ist nicht genug "
                              "Platz, um den Dokumentenordner zu öffnen. Bitte schaffen Sie dort Platz und versuchen "
                              "Sie es dann erneut.")
                   .arg(logName(QDir::toNativeSeparators(folder)))
            + unchanged;
    }
    const QString folder = DmgStorageManager::volumesRoot();
    QString text = QStringLiteral("Auf dem Datenträger des Ordners „%1“ ist nicht genug Platz, um den Dokumentenordner "
                                  "zu öffnen. In diesem Ordner legt Sorvalin Ihre Dokumente entschlüsselt ab, solange "
                                  "der Dokumentenordner geöffnet ist. Bitte schaffen Sie dort Platz und versuchen Sie es "
                                  "dann erneut.")
                       .arg(logName(QDir::toNativeSeparators(folder)));
    // The system empties the runtime folder when the user logs out.
    if (const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        runtime.startsWith(QLatin1Char('/')) && isStrictlyInside(folder, runtime))
        text += QStringLiteral(" Das System leert diesen Ordner beim Abmelden: Wenn Sie dort nichts löschen können, "
                               "beenden Sie Sorvalin, melden Sie sich ab und wieder an.");
    return text + unchanged;
}

// Why an attach of `imageFile` failed, in the user's words: a cause we know
// in ours, else the tool's reason without its own start; nothing for a bare
// exit status.
QString attachFailureForUser(const QString &errorText, const QUrl &imageFile)
{
    if (errorText.contains(QString::fromUtf8(diskimage::kNoSpaceAnswer)))
        return noRoomToAttach(errorText, imageFile);
    bool status = false;
    errorText.toInt(&status);
    if (status)
        return QString();
    QString reason = toolReason(errorText.toUtf8());
    if (!reason.isEmpty() && !reason.endsWith(QLatin1Char('.')))
        reason += QLatin1Char('.');
    return reason;
}

// The notice of an attach that failed: the user's words only, never the
// tool's own start ("hdiutil: attach failed - ").
void reportAttachFailure(const char *function, const QString &errorText, const QUrl &imageFile)
{
    LOG_ERROR_E_IN(function, DmgStorageManager::markedNames(errorText));
    QString why = attachFailureForUser(errorText, imageFile);
    if (why.isEmpty())
        why = QStringLiteral("Das verschlüsselte Image ließ sich nicht einbinden (Fehlercode %1). Bitte versuchen Sie "
                             "es erneut.")
                  .arg(errorText);
    notify(QStringLiteral("Fehler beim öffnen des Ordners"), why);
}

std::optional<QString> saveFolder()
{
    std::function<std::optional<QString>()> provider;
    {
        std::lock_guard<std::mutex> lock(settings().mutex);
        provider = settings().saveFolderProvider;
    }
    return provider ? provider() : std::nullopt;
}

// The old per-client images live in the save folder and open with the data password.
bool attachNamedImage(const char *function, const QString &name, const QString &fileName)
{
    if (!isPlainName(name)) {
        LOG_ERROR_IN(function, QStringLiteral("Image cannot be attached: invalid name"));
        return false;
    }
    const auto folder = saveFolder();
    if (!folder || !AppState::dataKey) {
        LOG_ERROR_IN(function, QStringLiteral("Image cannot be attached: nobody is logged in"));
        return false;
    }
    if (isMountOf(mountFolder(name), QUrl::fromLocalFile(QDir(*folder).filePath(fileName))))
        return true;
    const QString image = urlText(QUrl::fromLocalFile(*folder)) + QLatin1Char('/')
        + QString::fromUtf8(QUrl::toPercentEncoding(fileName));
    const QString errorText = runAttach(function, AppState::dataKey, {kHdiutil, QStringLiteral("attach"),
                                                                      QStringLiteral("-readwrite"),
                                                                      QStringLiteral("-stdinpass"), image});
    if (errorText.isEmpty())
        return true;
    reportAttachFailure(function, errorText, QUrl::fromLocalFile(QDir(*folder).filePath(fileName)));
    return false;
}

}

void DmgStorageManager::create(const StorageImage &image)
{
    QString error;
    if (!create(image, error))
        LOG_ERROR_IN("create(image:)", error);
}

bool DmgStorageManager::create(const StorageImage &image, QString &error)
{
    const bool hasPassword = image.password && !image.password->isEmpty();
    if (image.requiresPassword && !hasPassword) {
        error = QStringLiteral("Image not created: no data password is set");
        return false;
    }
    QStringList arguments = {kHdiutil, QStringLiteral("create"), QStringLiteral("-fs"), QStringLiteral("APFS"),
                             QStringLiteral("-volname"), image.name};
    if (image.exten == QLatin1String("sparseimage"))
        arguments << QStringLiteral("-type") << QStringLiteral("SPARSE");
    else if (image.exten == QLatin1String("dmg"))
        arguments << QStringLiteral("-type") << QStringLiteral("UDIF");
    std::optional<QString> answer;
    if (image.password) {
        arguments << QStringLiteral("-encryption") << QStringLiteral("AES-256") << QStringLiteral("-stdinpass")
                  << urlText(image.fileUrl);
        answer = runToolWithInput(*image.password, arguments);
    } else {
        arguments << urlText(image.fileUrl);
        answer = runToolWithInput(QString(), arguments);
    }
    if (answer && answer->isEmpty() && image.fileExists())
        return true;
    error = markedNames(answer.value_or(QString()));
    if (error.isEmpty())
        error = QStringLiteral("Das Image wurde nicht angelegt");
    return false;
}

void DmgStorageManager::createSparseImage(const QString &path, const QString &volumeName)
{
    if (!AppState::dataKey || AppState::dataKey->isEmpty()) {
        LOG_ERROR_IN("createSparseImage(path:volumeName:)", QStringLiteral("Image not created: no data password is set"));
        return;
    }
    runToolWithInput(*AppState::dataKey,
                     {kHdiutil, QStringLiteral("create"), QStringLiteral("-encryption"), QStringLiteral("AES-256"),
                      QStringLiteral("-type"), QStringLiteral("SPARSE"), QStringLiteral("-ov"),
                      QStringLiteral("-volname"), volumeName, QStringLiteral("-fs"), QStringLiteral("APFS"),
                      QStringLiteral("-stdinpass"), path});
}

bool DmgStorageManager::attach(const StorageImage &image)
{
    return attach(image, nullptr);
}

bool DmgStorageManager::attach(const StorageImage &image, QString *why)
{
    const QString mount = image.mountUrl.toLocalFile();
    if (isMountOf(mount, image.fileUrl))
        return true;
    QStringList arguments = {kHdiutil, QStringLiteral("attach"), QStringLiteral("-readwrite")};
    if (image.password)
        arguments << QStringLiteral("-stdinpass");
    QString errorText = runAttach("attach(image:)", image.password, arguments << urlText(image.fileUrl));
    // An answer that reads as success but left no mount folder of this image
    // is a failure: callers would otherwise write documents onto the plain
    // disk or into another image.
    if (errorText.isEmpty() && !(QFileInfo(mount).isDir() && isMountOf(mount, image.fileUrl)))
        errorText = QStringLiteral("Das Image wurde nicht eingebunden");
    if (errorText.isEmpty()) {
        removeStaleCopies(mount);
        emit ImageEvents::instance().attached(mount);
        return true;
    }
    if (!why) {
        reportAttachFailure("attach(image:)", errorText, image.fileUrl);
        return false;
    }
    LOG_ERROR_E_IN("attach(image:)", markedNames(errorText));
    *why = attachFailureForUser(errorText, image.fileUrl);
    return false;
}

bool DmgStorageManager::attachDMGPW(const QString &name)
{
    const QString file = name.endsWith(QLatin1String(".dmg")) ? name : name + QStringLiteral(".dmg");
    return attachNamedImage("attachDMGPW(name:)", name, file);
}

bool DmgStorageManager::attachPW(const QString &name)
{
    return attachNamedImage("attachPW(name:)", name, name + QStringLiteral(".sparseimage"));
}

bool DmgStorageManager::attach(const QUrl &url)
{
    if (isMountedAs(url.fileName(), url))
        return true;
    return runTool({kHdiutil, QStringLiteral("attach"), QStringLiteral("-readwrite"), urlText(url)}) == 0;
}

bool DmgStorageManager::attach(const QUrl &url, const QString &password)
{
    if (isMountedAs(url.fileName(), url))
        return true;
    return runToolWithInput(password, {kHdiutil, QStringLiteral("attach"), QStringLiteral("-readwrite"),
                                       QStringLiteral("-stdinpass"), urlText(url)})
        .value_or(QString())
        .isEmpty();
}

std::optional<QString> DmgStorageManager::attachBelow(const QUrl &url, const std::optional<QString> &password,
                                                      const QString &volumesRoot, QString &error)
{
    QStringList arguments = {kHdiutil, QStringLiteral("attach"), QStringLiteral("-readwrite")};
    if (password)
        arguments << QStringLiteral("-stdinpass");
    arguments << urlText(url);
    QByteArray input = password ? password->toUtf8() : QByteArray();
    const Shell::Output run = Shell::runCapturing(
        arguments, input, {{QStringLiteral("SORVALIN_VOLUMES_ROOT"), volumesRoot}});
    input.fill('\0');
    // The tool names the folder it unpacked into: the image's volume name,
    // which need not be its file name.
    const AttachAnswer answer = readAttachAnswer(run.standardOutput);
    const bool attached = run.finished && run.exitCode == 0 && run.standardError.isEmpty()
        && isStrictlyInside(answer.mount, volumesRoot) && QFileInfo(answer.mount).isDir();
    // A backup or a new image with a lost file is no whole copy of the data.
    if (attached && answer.damaged.isEmpty())
        return normalized(answer.mount);
    if (attached) {
        QString ignored;
        detachBelow(answer.mount, volumesRoot, ignored);
        error = QString::fromUtf8(diskimage::kDamagedFilesAnswer) + QStringLiteral(": %1").arg(answer.damaged.size());
        return std::nullopt;
    }
    error = logText(run.standardError);
    if (error.isEmpty())
        error = QStringLiteral("Das Image wurde nicht eingebunden");
    return std::nullopt;
}

bool DmgStorageManager::detachBelow(const QString &mountFolder, const QString &volumesRoot, QString &error)
{
    const Shell::Output run =
        Shell::runCapturing({kHdiutil, QStringLiteral("detach"), mountFolder, QStringLiteral("-force")}, {},
                            {{QStringLiteral("SORVALIN_VOLUMES_ROOT"), volumesRoot}});
    if (run.finished && run.exitCode == 0 && !QFileInfo::exists(mountFolder))
        return true;
    error = logText(run.standardError);
    if (error.isEmpty())
        error = QStringLiteral("Das Image wurde nicht ausgehängt");
    return false;
}

void DmgStorageManager::detach(const StorageImage &image)
{
    const QString mount = image.mountUrl.toLocalFile();
    if (isMountOf(mount, image.fileUrl))
        runDetach(mount);
}

void DmgStorageManager::detach(const QString &name)
{
    if (!isPlainName(name))
        return;
    const QString mount = mountFolder(name);
    if (QFileInfo::exists(mount))
        runDetach(mount);
}

bool DmgStorageManager::detachAllMountedDevices(QStringList *stillOpen, QString *refused)
{
    const QString root = volumesRoot();
    std::string error;
    diskimage::ensureVolumesRoot(root.toStdString(), error);
    QDir dir(root);
    if (!dir.exists() || !dir.isReadable()) {
        LOG_ERROR_E_IN("detachAllMountedDevices()", QStringLiteral("The folder of mounted images cannot be listed: ")
                                                         + markedNames(QString::fromStdString(error)));
        // Nothing is attached where there is no such folder.
        return !dir.exists();
    }
    // Decrypted copies of an attach that was killed half way, and plain
    // folders of detaches whose removal died or could not remove everything.
    std::vector<diskimage::DiskImage::LeftOver> left;
    diskimage::DiskImage::removeStaleStagingFolders(QFile::encodeName(root).toStdString(), &left);
    tellLeftOver(left);
    const auto mounted = [&root] {
        QStringList names;
        for (const QString &entry : QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                             | QDir::NoDotAndDotDot,
                                                         QDir::Unsorted))
            if (entry.startsWith(QLatin1String("SV_"), Qt::CaseSensitive))
                names << entry;
        return names;
    };
    for (const QString &entry : mounted())
        runDetach(root + QLatin1Char('/') + entry, stillOpen, refused);
    const bool detached = mounted().isEmpty();
    const auto folder = saveFolder();
    if (!folder)
        return detached;
    const std::string image = StorageImage::documentImage(*folder, std::nullopt).fileUrl.toLocalFile().toStdString();
    // Its mount folder went without a detach: the desktop empties the
    // runtime folder at a logout and at every restart.
    if (const auto since = diskimage::DiskImage::takeVanishedAttach(image)) {
        LOG_ERROR_IN("detachAllMountedDevices()", QStringLiteral("The mount folder of the document image vanished "
                                                                 "while it was attached; its changes are lost"));
        const QString when =
            QDateTime::fromSecsSinceEpoch(*since).toString(QStringLiteral("dd.MM.yyyy 'um' HH:mm 'Uhr'"));
        notify(QStringLiteral("Änderungen an Dokumenten verloren"),
               QStringLiteral("Der Dokumentenordner war seit dem %1 geöffnet und wurde vom System entfernt, bevor "
                              "Sorvalin ihn schließen konnte (zum Beispiel beim Abmelden oder bei einem Neustart). "
                              "Änderungen an Dokumenten, die nach dem %1 gemacht wurden, konnten nicht übernommen "
                              "werden.")
                   .arg(when));
    }
    // A run that died while the document image was attached under another
    // folder of mounted images (another runtime folder) left it there, and
    // the image stays held. This program holds the practice's lock, so no
    // other copy uses that folder: it is written back.
    const auto held = diskimage::DiskImage::holder(image);
    const QString mount = held ? QString::fromStdString(*held) : QString();
    if (mount.isEmpty() || isStrictlyInside(mount, root))
        return detached;
    QString detachError;
    if (!detachBelow(mount, QFileInfo(mount).path(), detachError)) {
        LOG_ERROR_E_IN("detachAllMountedDevices()", detachError);
        return false;
    }
    return detached;
}

bool DmgStorageManager::isEncrypted(const QUrl &url)
{
    detach(QFileInfo(url.toLocalFile()).dir().dirName());
    prepareRun();
    const QString output = Shell::runReadingOutput({kHdiutil, QStringLiteral("isencrypted"), urlText(url)});
    if (output.contains(QLatin1String("encrypted: YES")))
        return true;
    if (output.contains(QLatin1String("encrypted: NO")))
        return false;
    LOG_ERROR_IN("isEncrypted(url:)", QStringLiteral("Encryption state of dmg could not be read"));
    return false;
}

void DmgStorageManager::compact(const StorageImage &image)
{
    const QString url = urlText(image.fileUrl);
    if (image.password) {
        runToolWithInput(*image.password, {kHdiutil, QStringLiteral("resize"), QStringLiteral("-sectors"),
                                           QStringLiteral("min"), QStringLiteral("-stdinpass"), url});
        runToolWithInput(*image.password, {kHdiutil, QStringLiteral("compact"), QStringLiteral("-stdinpass"), url});
    } else {
        runTool({kHdiutil, QStringLiteral("resize"), QStringLiteral("-sectors"), QStringLiteral("min"), url});
    }
}

QString DmgStorageManager::markedNames(const QString &toolText)
{
    return withNames(toolText, [](const QString &name) { return logName(name); });
}

std::optional<QString> DmgStorageManager::chpass(const StorageImage &image, const QString &newPassword)
{
    prepareRun();
    return Shell::runWithInputs(image.password.value_or(QString()), newPassword,
                                {kHdiutil, QStringLiteral("chpass"), QStringLiteral("-oldstdinpass"),
                                 QStringLiteral("-newstdinpass"), urlText(image.fileUrl)});
}

bool DmgStorageManager::ChangePass(StorageImage &image, const QString &newPassword, const QUrl &outputPath)
{
    QFile source(image.fileUrl.toLocalFile());
    if (!source.copy(outputPath.toLocalFile())) {
        LOG_ERROR_E_IN("ChangePass(image:newPassword:outputPath:)", Paths::copyErrorText(source));
        return false;
    }
    image.fileUrl = outputPath;
    const auto errorText = chpass(image, newPassword);
    if (!errorText)
        return false;
    if (errorText->isEmpty())
        return true;
    LOG_ERROR_E_IN("ChangePass(image:newPassword:outputPath:)", markedNames(*errorText));
    return false;
}

bool DmgStorageManager::copyDocumentToSVFiles(const QUrl &sourcePath, const QUrl &targetPath, bool keepMounted,
                                              bool retry)
{
    const auto image = documentImage();
    QString error;
    bool copied = false;
    if (!image) {
        error = QStringLiteral("No save folder for the document image");
    } else {
        if (!image->fileExists())
            create(*image);
        attach(*image);
        const QString target = targetPath.toLocalFile();
        if (!isStrictlyInside(target, image->mountUrl.toLocalFile())) {
            error = QStringLiteral("Target lies outside the document image");
        } else if (makeFolderInsideImage(*image, QFileInfo(target).path(), error)) {
            QFile source(sourcePath.toLocalFile());
            copied = source.copy(target);
            if (!copied)
                error = Paths::copyErrorText(source);
        }
    }
    if (copied) {
        if (!keepMounted)
            detach(*image);
        return true;
    }
    if (retry) {
        LOG_ERROR_E_IN("copyDocumentToSVFiles(sourcePath:targetPath:_:_:)", error);
        return false;
    }
    return copyDocumentToSVFiles(sourcePath, targetPath, keepMounted, true);
}

bool DmgStorageManager::deleteAudioFile(const QUrl &path)
{
    const auto image = documentImage();
    if (!image) {
        LOG_ERROR_IN("deleteAudioFile(path:)", QStringLiteral("No save folder for the document image"));
        return false;
    }
    // Without the image mounted every file looks gone; that is no removal.
    if (!attach(*image))
        return false;
    const QString file = path.toLocalFile();
    bool removed = false;
    if (!isStrictlyInside(file, image->mountUrl.toLocalFile())) {
        LOG_ERROR_E_IN("deleteAudioFile(path:)", QStringLiteral("File lies outside the document image"));
    } else {
        QFile target(file);
        removed = !QFileInfo::exists(file) || target.remove();
        if (!removed)
            LOG_ERROR_E_IN("deleteAudioFile(path:)", target.errorString());
    }
    detach(*image);
    return removed;
}

bool DmgStorageManager::isInsideImage(const StorageImage &image, const QUrl &file)
{
    return file.isLocalFile() && isStrictlyInside(file.toLocalFile(), image.mountUrl.toLocalFile());
}

void DmgStorageManager::deleteImage(const StorageImage &image)
{
    QFile file(image.fileUrl.toLocalFile());
    if (!file.remove())
        LOG_ERROR_E_IN("delete(image:)", file.errorString());
}

quint64 DmgStorageManager::folderSize(const QUrl &url)
{
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir() || info.isSymLink())
        return 0;
    // Allocated blocks of files; folders themselves count nothing.
    return diskimage::DiskImage::allocatedSize(QFile::encodeName(path).toStdString());
}

std::optional<StorageImage> DmgStorageManager::documentImage()
{
    const auto folder = saveFolder();
    if (!folder)
        return std::nullopt;
    return documentImage(*folder);
}

std::optional<StorageImage> DmgStorageManager::documentImage(const QString &saveFolder)
{
    if (saveFolder.isEmpty())
        return std::nullopt;
    if (diskimage::isInside(volumesRoot().toStdString(), normalized(saveFolder).toStdString())) {
        LOG_ERROR(QStringLiteral("The folder of mounted images lies inside the save folder"));
        return std::nullopt;
    }
    StorageImage image = StorageImage::documentImage(saveFolder, AppState::dataKey);
    if (!image.fileExists())
        create(image);
    return image;
}

std::optional<StorageImage> DmgStorageManager::attachedDocumentImage()
{
    const auto folder = saveFolder();
    if (!folder || folder->isEmpty())
        return std::nullopt;
    StorageImage image = StorageImage::documentImage(*folder, AppState::dataKey);
    if (!isMountOf(image.mountUrl.toLocalFile(), image.fileUrl))
        return std::nullopt;
    return image;
}

bool DmgStorageManager::isValidClientId(const QString &clientId)
{
    // A client's session folder lies directly below the mount folder, beside
    // the image's own folders: an id naming one of them would make that
    // folder (every client's documents, every invoice copy) the client's.
    // Compared without case, as the image may be unpacked where case does
    // not count.
    static const QStringList layoutFolders = {QStringLiteral("Clients"), QStringLiteral("Rechnungen")};
    return isPlainName(clientId) && !layoutFolders.contains(clientId, Qt::CaseInsensitive);
}

bool DmgStorageManager::isPlainFileName(const QString &name)
{
    return isPlainName(name);
}

std::optional<QString> DmgStorageManager::clientFolderPath(const StorageImage &image, const QString &clientId)
{
    if (!isValidClientId(clientId))
        return std::nullopt;
    return image.mountUrl.toLocalFile() + QStringLiteral("/Clients/SV_") + clientId;
}

std::optional<QString> DmgStorageManager::clientSessionFolderPath(const StorageImage &image, const QString &clientId,
                                                                  const QString &subfolder)
{
    if (!isValidClientId(clientId) || !isPlainName(subfolder))
        return std::nullopt;
    return image.mountUrl.toLocalFile() + QLatin1Char('/') + clientId + QLatin1Char('/') + subfolder;
}

std::optional<QString> DmgStorageManager::openClientDocumentsFolder(const StorageImage &image,
                                                                    const QString &clientId)
{
    const auto folder = clientFolderPath(image, clientId);
    if (!folder) {
        LOG_ERROR(QStringLiteral("Client folder not opened: invalid client id"));
        return std::nullopt;
    }
    if (!attach(image))
        return std::nullopt;
    QString error;
    if (!makeFolderInsideImage(image, *folder, error)) {
        LOG_ERROR_E(error);
        return std::nullopt;
    }
    return folder;
}

bool DmgStorageManager::makeFolderInsideImage(const StorageImage &image, const QString &folderPath, QString &error)
{
    const QString mount = normalized(image.mountUrl.toLocalFile());
    const QString target = normalized(folderPath);
    if (!diskimage::isInside(target.toStdString(), mount.toStdString())) {
        error = QStringLiteral("Folder lies outside the document image");
        return false;
    }
    // Only a folder that our tool unpacked (it leaves a record beside it) is
    // an attached image; anything else is plain disk. One unpacked from
    // another image file is that image.
    const QFileInfo mountInfo(mount);
    const QString record = QString::fromStdString(
        diskimage::mountRecordPath(QFileInfo(mount).path().toStdString(), mountInfo.fileName().toStdString()));
    if (!mountInfo.isDir() || mountInfo.isSymLink() || !QFileInfo::exists(record)
        || !isMountOf(mount, image.fileUrl)) {
        error = QStringLiteral("The document image is not attached");
        return false;
    }
    QString current = mount;
    const QStringList parts = target.mid(mount.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        current += QLatin1Char('/') + part;
        const QFileInfo info(current);
        if (info.exists() || info.isSymLink()) {
            if (!info.isDir() || info.isSymLink()) {
                error = QStringLiteral("Not a folder: ") + logName(part);
                return false;
            }
            continue;
        }
        if (!QDir().mkdir(current)) {
            error = QStringLiteral("Folder cannot be created");
            return false;
        }
    }
    return true;
}

bool DmgStorageManager::setVolumesRoot(const QString &root)
{
    const QString path = normalized(root);
    if (root.isEmpty()
        || diskimage::isInside(path.toStdString(), (QDir::homePath() + QStringLiteral("/.Sorvalin")).toStdString())) {
        LOG_ERROR(QStringLiteral("Folder for mounted images refused: ") + logName(path));
        return false;
    }
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().volumesRoot = path;
    return true;
}

QString DmgStorageManager::volumesRoot()
{
    {
        std::lock_guard<std::mutex> lock(settings().mutex);
        if (!settings().volumesRoot.isEmpty())
            return settings().volumesRoot;
    }
    return QString::fromStdString(diskimage::defaultVolumesRoot());
}

void DmgStorageManager::setSaveFolderProvider(std::function<std::optional<QString>()> provider)
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().saveFolderProvider = std::move(provider);
}

void DmgStorageManager::setNotifier(std::function<void(const QString &, const QString &)> notifier)
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().notifier = std::move(notifier);
}

void DmgStorageManager::setBusyHandler(std::function<OpenFilesAnswer(const QStringList &files)> handler)
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().busyHandler = std::move(handler);
}
