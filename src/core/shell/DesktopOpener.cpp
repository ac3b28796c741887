#include "shell/DesktopOpener.h"

#include <QDesktopServices>

namespace {

class SystemDesktopOpener : public DesktopOpener
{
public:
    bool open(const QUrl &url) override { return QDesktopServices::openUrl(url); }
};

DesktopOpener *installedOpener = nullptr;

} // namespace

DesktopOpener &DesktopOpener::current()
{
    static SystemDesktopOpener system;
    return installedOpener ? *installedOpener : system;
}

void DesktopOpener::install(DesktopOpener *opener)
{
    installedOpener = opener;
}

bool DesktopOpener::openUrl(const QUrl &url)
{
    return current().open(url);
}
