#include "FuzzMain.h"

#include "shell/LogManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(*argc, *argv);
    return 0;
}

// Every target's own LLVMFuzzerTestOneInput, reached through this one: the
// linker sends libFuzzer's calls here (--wrap).
extern "C" int __real_LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

extern "C" int __wrap_LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The error log is kept whole in memory, as the program keeps it for a
    // session; over millions of inputs it would grow without end.
    LogManager::clearForTests();
    return __real_LLVMFuzzerTestOneInput(data, size);
}

QByteArray fuzzBytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

QString fuzzFile(const QString &name, const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(fuzzBytes(data, size)) != qint64(size))
        return {};
    return path;
}
