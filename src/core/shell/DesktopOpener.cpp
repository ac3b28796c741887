#include "shell/DesktopOpener.h"
#include "shell/PrivateFiles.h"

#include <QDesktopServices>

namespace {

class SystemDesktopOpener : public DesktopOpener
{
public:
    bool open(const QUrl &url) override
    {
        const PrivateFiles::UserUmask launchAsTheUser;
        return QDesktopServices::openUrl(url);
    }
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
