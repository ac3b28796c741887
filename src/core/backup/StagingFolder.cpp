#include "backup/StagingFolder.h"

#include "backup/FileOperations.h"
#include "model/CoreDataManager.h"
#include "shell/LogManager.h"
#include "shell/TempFolderRegistry.h"

#include <QDir>
#include <QUuid>

namespace {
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
    const QString path = data + QStringLiteral("/.Staging-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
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
