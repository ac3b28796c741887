#pragma once
// Tells whoever shows a folder of an attached image that the image has been
// detached (by a backup, a restore, the deletion of all data, a quit: what
// the folder listed is gone from the disk then) or attached again.

#include <QObject>
#include <QString>

class ImageEvents : public QObject
{
    Q_OBJECT
public:
    static ImageEvents &instance();

signals:
    // Emitted on the thread that detached; `mountFolder` is gone.
    void detached(const QString &mountFolder);
    // Emitted on the thread that attached; `mountFolder` holds the image's files.
    void attached(const QString &mountFolder);
};
