/*
 * Holds the one installed picker in a global pointer, null until install() sets it, and checks
 * file extensions.
 */
#include "shell/FilePicker.h"

#include <QFileInfo>

namespace {
FilePicker *g_picker = nullptr;
}

void FilePicker::install(FilePicker *picker)
{
    g_picker = picker;
}

FilePicker *FilePicker::installed()
{
    return g_picker;
}

bool FilePicker::isAllowed(const QString &fileName, const std::optional<QStringList> &allowedFileTypes)
{
    if (!allowedFileTypes)
        return true;
    // Only the last extension counts: "a.tar.gz" is tested as "gz".
    return allowedFileTypes->contains(QFileInfo(fileName).suffix(), Qt::CaseInsensitive);
}
