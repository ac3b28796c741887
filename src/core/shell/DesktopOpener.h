#pragma once
// Hands files, folders and web addresses to the desktop's default program
// (a viewer, the file manager, the browser). Behind an interface so tests can
// record what would have been opened instead of starting programs.

#include <QList>
#include <QUrl>

class DesktopOpener
{
public:
    virtual ~DesktopOpener() = default;
    // false when the desktop could not hand the address on.
    virtual bool open(const QUrl &url) = 0;

    // The installed opener, or the real one when none is installed.
    static DesktopOpener &current();
    // Not owned; nullptr returns to the real opener. Main thread only.
    static void install(DesktopOpener *opener);
    // current().open(url); when a file or folder is not opened, the user is
    // told where it lies and may have its folder shown.
    static bool openUrl(const QUrl &url);
    // For openers that learn only later that nothing opened the address.
    // Main thread only.
    static void reportUnopened(const QUrl &url);
};

// Records the addresses and answers `result`; installs itself while it lives.
class RecordingDesktopOpener : public DesktopOpener
{
public:
    RecordingDesktopOpener() { DesktopOpener::install(this); }
    ~RecordingDesktopOpener() override { DesktopOpener::install(nullptr); }
    RecordingDesktopOpener(const RecordingDesktopOpener &) = delete;
    RecordingDesktopOpener &operator=(const RecordingDesktopOpener &) = delete;

    bool open(const QUrl &url) override
    {
        opened.append(url);
        return result;
    }

    QList<QUrl> opened;
    bool result = true;
};
