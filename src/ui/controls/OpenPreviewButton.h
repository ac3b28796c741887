#pragma once
// A button that shows a file with the desktop's viewer for its kind.

#include <QPushButton>
#include <QUrl>

#include <optional>

class OpenPreviewButton : public QPushButton
{
    Q_OBJECT
public:
    using QPushButton::QPushButton;

    std::optional<QUrl> previewURL;
    // Remembers the file and opens it with the desktop's program.
    void showPreview(const QUrl &url);
    // The one file the button previews; none while unset.
    int numberOfPreviewItems() const { return 1; }
    std::optional<QUrl> previewItem(int index) const { return index == 0 ? previewURL : std::nullopt; }
};

// The recording button of the add-session page.
class AudioPlayButton : public OpenPreviewButton
{
    Q_OBJECT
public:
    using OpenPreviewButton::OpenPreviewButton;
};
