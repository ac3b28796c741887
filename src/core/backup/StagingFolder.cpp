/*
 * Gives one run a private, uniquely named folder in the data folder and clears up after runs that
 * were cut off. The constructor makes and registers the folder; the destructor removes it, or
 * after `keep` leaves it and only takes it off the register. Two records tell a later start what
 * to do: the list of outputs and the swap record read through `SwapJournal`. From these
 * `recoverAbandoned` decides which folders are removed, rolled back or kept, and its result then
 * goes to `keepAndTell`.
 */
#include "backup/StagingFolder.h"

#include "backup/BackupTexts.h"
#include "backup/FileOperations.h"
#include "backup/SwapJournal.h"
#include "model/CoreDataManager.h"
#include "model/Therapist.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/TempFolderRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <algorithm>

namespace {
const QString kPrefix = QStringLiteral(".Staging-");
constexpr qint64 kMaxOutputsSize = 1 << 20;

// The register holds one list, which is read, changed and written back whole; removing a path that
// is not in it writes nothing.
void track(const QString &path, bool add)
{
    TempFolderRegistry &registry = TempFolderRegistry::current();
    QStringList paths = registry.urlToDelete().value_or(QStringList());
    if (add)
        paths.append(path);
    else if (!paths.removeAll(path))
        return;
    registry.setUrlToDelete(paths);
}

QString outputsPath(const QString &staging)
{
    return staging + QStringLiteral("/outputs");
}

// A missing, unreadable or oversized record, or one that is no JSON array, gives an empty list,
// the same as no files recorded. Exactly 1 MiB (1 << 20 bytes) is still read.
QStringList readOutputs(const QString &staging)
{
    QFile file(outputsPath(staging));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxOutputsSize)
        return {};
    QStringList paths;
    for (const QJsonValue &v : QJsonDocument::fromJson(file.read(kMaxOutputsSize)).array())
        paths << v.toString();
    return paths;
}

// A record is no licence to remove any file: only what is named like a
// backup that this program writes, and never through a link.
void removeOutputs(const QString &staging)
{
    for (const QString &path : readOutputs(staging)) {
        const QFileInfo info(path);
        const QString name = info.fileName();
        // `isFile` follows links, hence the separate test. The second prefix matches the hidden
        // name a backup has while it is being written.
        if (!info.isFile() || info.isSymLink()
            || !(name.startsWith(QLatin1String("Sorvalin_Backup_")) || name.startsWith(QLatin1String(".Sorvalin_Backup_"))))
            continue;
        QString error;
        if (!FileOperations::removeItem(path, error))
            LOG_ERROR_E(error);
    }
}

// The set-aside data go before the record that says they may: a removal cut
// off half way never leaves them without it.
bool removeStaging(const QString &path, QString &error)
{
    return FileOperations::removeItem(SwapJournal::rollbackFolder(path), error) && FileOperations::removeItem(path, error);
}

// Canonical paths resolve links but are empty for a path that does not exist; then the cleaned
// text decides, so `/a/b/../c` equals `/a/c`.
bool samePath(const QString &a, const QString &b)
{
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    const QString canonicalB = QFileInfo(b).canonicalFilePath();
    if (!canonicalA.isEmpty() && !canonicalB.isEmpty())
        return canonicalA == canonicalB;
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

// A roll-back empties the folders its record names: only this program's own.
bool namesCurrentFolders(const SwapJournal::Record &record)
{
    // A relative path would depend on the working directory of this start.
    return QDir::isAbsolutePath(record.dataFolder) && QDir::isAbsolutePath(record.saveFolder)
        && samePath(record.dataFolder, CoreDataManager::dataFolder()) && samePath(record.saveFolder, Therapist::saveFolder());
}
}

StagingFolder::StagingFolder()
{
    const QString data = CoreDataManager::dataFolder();
    QString error;
    if (!QDir().mkpath(data)) {
        LOG_ERROR_E(QStringLiteral("The data folder cannot be made"));
        return;
    }
    const QString path = data + QLatin1Char('/') + kPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!FileOperations::makePrivateFolder(path, error)) {
        LOG_ERROR_E(error);
        return;
    }
    // Set only once the folder exists: while `m_path` is empty, `folder` and `addOutputs` report
    // failure and the destructor does nothing.
    m_path = path;
    track(m_path, true);
}

StagingFolder::~StagingFolder()
{
    if (m_path.isEmpty())
        return;
    QString error;
    // Recorded outputs are not touched here: a finished backup stays, and only the list naming it
    // goes with the folder.
    if (!m_keep && !removeStaging(m_path, error)) {
        // Still tracked: the next clean-up of temporary folders tries again.
        LOG_ERROR_E(error);
        return;
    }
    track(m_path, false);
}

QString StagingFolder::folder(const QString &name) const
{
    if (m_path.isEmpty())
        return {};
    QString error;
    if (!FileOperations::makePrivateFolders(m_path, name, error)) {
        LOG_ERROR_E(error);
        return {};
    }
    return m_path + QLatin1Char('/') + name;
}

bool StagingFolder::addOutputs(const QStringList &paths)
{
    if (m_path.isEmpty())
        return false;
    // The file is replaced by the whole list each time, so earlier paths must stay in `m_outputs`:
    // after adding a, then b, it names both.
    m_outputs << paths;
    QString error;
    if (FileOperations::writeFileAtomically(outputsPath(m_path),
                                            QJsonDocument(QJsonArray::fromStringList(m_outputs)).toJson(QJsonDocument::Compact),
                                            error))
        return true;
    LOG_ERROR_E(error);
    return false;
}

QStringList StagingFolder::recoverAbandoned()
{
    const QString data = CoreDataManager::dataFolder();
    QList<std::pair<QString, SwapJournal::Record>> swaps;
    QStringList done;
    QStringList kept;
    const auto keepFolder = [&kept](const QString &path, const QString &why) {
        LOG_ERROR_E(QStringLiteral("Set-aside data stay in „%1“: %2").arg(logName(path), why));
        kept << path;
    };
    // The leading dot of the prefix hides these folders; without `QDir::Hidden` they would not be
    // listed.
    for (const QString &name : QDir(data).entryList({kPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden)) {
        const QString path = data + QLatin1Char('/') + name;
        if (QFileInfo(path).isSymLink())
            continue;
        const std::optional<SwapJournal::Record> record = SwapJournal::read(path);
        const bool givenUp = record && record->phase == SwapJournal::Phase::GivenUp;
        // The order of the tests matters. A committed swap is not undone, so its set-aside data
        // may go. An open one is rolled back only in the current folders. In the other cases the
        // folder is removed if it holds no set-aside data, and kept if it does.
        if (record && record->phase == SwapJournal::Phase::Committed)
            done << path;
        else if (record && !givenUp && namesCurrentFolders(*record))
            swaps.append({path, *record});
        else if (!SwapJournal::holdsRollbackContent(path))
            done << path;
        else
            keepFolder(path, givenUp  ? QStringLiteral("its roll-back failed earlier")
                             : record ? QStringLiteral("the swap record names other folders")
                                      : QStringLiteral("the swap record is missing or cannot be read"));
    }
    // With swaps from 10:00 and 11:00, the later is undone first: that brings back the state the
    // earlier one left, which can then be undone in turn.
    std::sort(swaps.begin(), swaps.end(), [](const auto &a, const auto &b) { return a.second.created > b.second.created; });
    for (const auto &[path, record] : std::as_const(swaps)) {
        QString error;
        // A roll-back counts as done only when its record is gone as well; a record left open
        // could have a later start undo the swap again over newer data.
        if (SwapJournal::rollBack(path, record, error) && SwapJournal::remove(path, error)) {
            done << path;
            continue;
        }
        keepFolder(path, QStringLiteral("a swap cut off earlier cannot be undone: ") + error);
        // The program goes on with the data as they are now.
        if (!SwapJournal::giveUp(path, record, error))
            LOG_ERROR_E(error);
    }
    for (const QString &path : std::as_const(done)) {
        // While set-aside data wait for help, a safety backup may be the way
        // back to them: it stays too.
        if (!kept.isEmpty() && !readOutputs(path).isEmpty())
            continue;
        // Goes before the folder, since the list of outputs lies in it.
        removeOutputs(path);
        QString error;
        if (!removeStaging(path, error))
            LOG_ERROR_E(error);
    }
    return kept;
}

void StagingFolder::keepAndTell(const QStringList &kept)
{
    if (kept.isEmpty())
        return;
    QStringList shown;
    for (const QString &path : kept) {
        track(path, false);
        shown << QDir::toNativeSeparators(path);
    }
    const bool one = kept.size() == 1;
    // The four texts go into one `arg` call, so a `%1` inside a folder's name is not taken for a
    // placeholder.
    MessageBox::Show(QStringLiteral("Eine Wiederherstellung oder ein Import wurde unterbrochen, und Ihre bisherigen "
                                    "Daten konnten nicht automatisch zurückgeholt werden. Sie liegen unverändert %1\n\n%2\n\n"
                                    "Bitte löschen Sie %3 nicht und wenden Sie sich an %4.")
                         .arg(one ? QStringLiteral("im Ordner") : QStringLiteral("in den Ordnern"),
                              shown.join(QLatin1Char('\n')),
                              one ? QStringLiteral("diesen Ordner") : QStringLiteral("diese Ordner"), BackupTexts::support()));
}
