#include "backup/StagingFolder.h"

#include "backup/FileOperations.h"
#include "backup/SwapJournal.h"
#include "model/CoreDataManager.h"
#include "shell/LogManager.h"
#include "shell/TempFolderRegistry.h"

#include <QDir>
#include <QUuid>

#include <algorithm>

namespace {
const QString kPrefix = QStringLiteral(".Staging-");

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
    m_path = path;
    track(m_path, true);
}

StagingFolder::~StagingFolder()
{
    if (m_path.isEmpty())
        return;
    QString error;
    if (!m_keep && !FileOperations::removeItem(m_path, error)) {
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

void StagingFolder::recoverAbandoned()
{
    const QString data = CoreDataManager::dataFolder();
    QList<std::pair<QString, SwapJournal::Record>> swaps;
    QStringList folders;
    for (const QString &name : QDir(data).entryList({kPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden)) {
        const QString path = data + QLatin1Char('/') + name;
        if (QFileInfo(path).isSymLink())
            continue;
        folders << path;
        if (const auto record = SwapJournal::read(path))
            swaps.append({path, *record});
    }
    std::sort(swaps.begin(), swaps.end(), [](const auto &a, const auto &b) { return a.second.created > b.second.created; });
    for (const auto &[path, record] : std::as_const(swaps)) {
        QString error;
        if (!SwapJournal::rollBack(path, record, error) || !SwapJournal::remove(path, error)) {
            LOG_ERROR_E(QStringLiteral("A swap cut off earlier cannot be undone: ") + error);
            folders.removeAll(path);
        }
    }
    for (const QString &path : std::as_const(folders)) {
        QString error;
        if (!FileOperations::removeItem(path, error))
            LOG_ERROR_E(error);
    }
}
