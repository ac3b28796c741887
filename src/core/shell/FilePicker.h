#pragma once
// What asks the user for one file or folder. The interface keeps widgets out
// of the core; the window layer installs the real dialog and tests install a
// recording stand-in.

#include <QString>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class FilePicker
{
public:
    virtual ~FilePicker() = default;
    // `allowedFileTypes`: file-name extensions without the point; none means any file.
    virtual std::optional<QUrl> pickFile(const QString &title, bool canChooseDirectories,
                                         const std::optional<QStringList> &allowedFileTypes) = 0;
    // Several existing files and folders at once, in the order chosen; empty
    // when the user cancels. Hidden files are not offered and no folder is made.
    virtual QList<QUrl> pickFiles(const QString &title)
    {
        const std::optional<QUrl> url = pickFile(title, false, std::nullopt);
        return url ? QList<QUrl>{*url} : QList<QUrl>{};
    }

    // Not owned; the installer keeps it alive. Main thread only.
    static void install(FilePicker *picker);
    static FilePicker *installed();

    // true when the file's extension is one of the allowed ones (any case).
    static bool isAllowed(const QString &fileName, const std::optional<QStringList> &allowedFileTypes);
};

// Records what was asked and answers `answer`; installs itself while it lives.
class RecordingFilePicker : public FilePicker
{
public:
    RecordingFilePicker() { FilePicker::install(this); }
    ~RecordingFilePicker() override { FilePicker::install(nullptr); }
    RecordingFilePicker(const RecordingFilePicker &) = delete;
    RecordingFilePicker &operator=(const RecordingFilePicker &) = delete;

    std::optional<QUrl> pickFile(const QString &title, bool canChooseDirectories,
                                 const std::optional<QStringList> &types) override
    {
        titles << title;
        folders << canChooseDirectories;
        allowed = types;
        if (onPick)
            onPick();
        return answer;
    }

    std::optional<QUrl> answer;
    QStringList titles;
    QList<bool> folders;
    std::optional<QStringList> allowed;
    // Runs while the picker is open (before it answers).
    std::function<void()> onPick;
};
