#pragma once
// The modal open panel: one file (or folder) chosen by the user.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class FileDialog
{
public:
    // Runs the installed FilePicker, or the Qt dialog when none is installed.
    static std::optional<QUrl> OpenFile(const QString &title, bool canChooseDirectories,
                                        const std::optional<QStringList> &allowedFileTypes);
    static std::optional<QUrl> OpenAudioFile();

    static const QStringList &audioFileTypes();
};
