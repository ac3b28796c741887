#include "controls/OpenPreviewButton.h"

#include "shell/DesktopOpener.h"

void OpenPreviewButton::showPreview(const QUrl &url)
{
    previewURL = url;
    DesktopOpener::openUrl(url);
}
