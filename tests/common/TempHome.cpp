/*
 * Moves HOME and three XDG variables into a temporary folder on construction and puts the former
 * values back on destruction. The environment belongs to the whole process, so overlapping objects
 * must end in reverse order of construction.
 */
#include "TempHome.h"

#include <QDir>
#include <QStandardPaths>

namespace {
QByteArray swapEnv(const char *name, const QByteArray &value)
{
    QByteArray old = qgetenv(name);
    qputenv(name, value);
    return old;
}

void restoreEnv(const char *name, const QByteArray &value)
{
    // Null means the variable was not set, empty means set to nothing; each comes back as it was.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}
}

TempHome::TempHome()
{
    QDir root(m_dir.path());
    root.mkpath(QStringLiteral("runtime"));
    root.mkpath(QStringLiteral("data"));
    root.mkpath(QStringLiteral("config"));
    // QStandardPaths expects a runtime folder that its owner alone may enter.
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_oldHome = swapEnv("HOME", m_dir.path().toUtf8());
    m_oldRuntime = swapEnv("XDG_RUNTIME_DIR", root.filePath(QStringLiteral("runtime")).toUtf8());
    m_oldData = swapEnv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toUtf8());
    m_oldConfig = swapEnv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toUtf8());
    // In test mode QStandardPaths would ignore the XDG folders set above.
    QStandardPaths::setTestModeEnabled(false);
}

TempHome::~TempHome()
{
    restoreEnv("HOME", m_oldHome);
    restoreEnv("XDG_RUNTIME_DIR", m_oldRuntime);
    restoreEnv("XDG_DATA_HOME", m_oldData);
    restoreEnv("XDG_CONFIG_HOME", m_oldConfig);
}

QString TempHome::dataFolder() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("data/Sorvalin"));
}
