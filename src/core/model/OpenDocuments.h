#pragma once
// Documents of the document image that another program still holds open for
// writing when the image is to be detached: the user is asked to close them.

#include <QString>
#include <QStringList>

namespace OpenDocuments {

// A file of a mounted image, given as "<volume>/<path>", as the user knows
// it: its name below the client's folder and the client's name, never the
// image's own folder names.
QString describe(const QString &file);

// Asks the user to close them; true to try the detach again. At the quit the
// other answer quits and leaves the image attached, to be written back at the
// next start.
bool askToClose(const QStringList &files);

}
