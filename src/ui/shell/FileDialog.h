#pragma once
// The modal open panel: one file (or folder) chosen by the user. Each panel
// starts in the folder last chosen for its purpose (its title), else in the
// user's home, never in the program's working folder.

#include <QList>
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
    // Several files and folders at once; empty when cancelled.
    static QList<QUrl> OpenFiles(const QString &title);
    // A folder, chosen or made; `prompt` labels the button that chooses.
    static std::optional<QUrl> OpenFolder(const QString &message, const QString &prompt);

    static const QStringList &audioFileTypes();

    static QString startFolder(const QString &purpose);
    static void rememberFolder(const QString &purpose, const QString &folder);
};
