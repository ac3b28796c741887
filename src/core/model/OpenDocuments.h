#pragma once
// Documents of the document image that another program still holds open for
// writing when the image is to be detached: the user is asked to close them.

#include "diskimage/DmgStorageManager.h"

#include <QString>
#include <QStringList>

namespace OpenDocuments {

// A file of a mounted image, given as "<volume>/<path>", as the user knows
// it: its name below the client's folder and the client's name, never the
// image's own folder names.
QString describe(const QString &file);

// Asks the user to close them and try again. The other answer keeps the
// image attached; at the quit it writes the files back as they are now
// (what the other program saves later is lost), as a logout would
// otherwise take the folder with everything in it.
DmgStorageManager::OpenFilesAnswer askToClose(const QStringList &files);

// While one lives, all data are being deleted: the question says that the
// documents go with everything else when the user does not wait for them,
// and once the user has said so, no detach of the deletion asks again.
class DeletingAllData
{
public:
    DeletingAllData();
    ~DeletingAllData();
    DeletingAllData(const DeletingAllData &) = delete;
    DeletingAllData &operator=(const DeletingAllData &) = delete;
};

// What the user learns when an operation that needs the document images
// closed does not run: `notDone` ("Das Backup wurde nicht erstellt."), then
// which documents to close (`stillOpen`, as detachAllMountedDevices gives
// them), or why the folder could not be closed (`refused`, when known).
QString refusal(const QString &notDone, const QStringList &stillOpen, const QString &refused = QString());

// For such an operation: detaches every image; when one stays attached the
// user is told the refusal, and the result is false.
bool detachAllOrRefuse(const QString &notDone);

}
