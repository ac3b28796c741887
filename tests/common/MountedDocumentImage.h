#pragma once
// The practitioner's document image "mounted" as a plain folder: attaching
// finds its mount folder and runs no tool, so invoice files and documents can
// be stored without the disk-image tool. Needs a logged-in therapist with
// settings.

#include "diskimage/DmgStorageManager.h"
#include "diskimage/MountPaths.h"
#include "diskimage/MountRecord.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "shell/AppState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class MountedDocumentImage
{
public:
    explicit MountedDocumentImage(const Therapist *therapist)
    {
        AppState::dataKey = QStringLiteral("geheim");
        m_previousVolumesRoot = DmgStorageManager::volumesRoot();
        EXPECT_TRUE(DmgStorageManager::setVolumesRoot(m_volumes.path()));
        mount = m_volumes.path() + QStringLiteral("/SV_Files");
        EXPECT_TRUE(QDir().mkpath(mount));
        const QString save = therapist->settings()->savePath().toLocalFile();
        EXPECT_TRUE(QDir().mkpath(save));
        QFile image(save + QStringLiteral("/SV_Files.sparseimage"));
        EXPECT_TRUE(image.open(QIODevice::WriteOnly));
        image.write("image");
    }
    ~MountedDocumentImage() { DmgStorageManager::setVolumesRoot(m_previousVolumesRoot); }
    MountedDocumentImage(const MountedDocumentImage &) = delete;
    MountedDocumentImage &operator=(const MountedDocumentImage &) = delete;

    QString mount;

    // Leaves the mount folder as the disk-image tool leaves it after it
    // attached another image file there (another practice's, a backup's).
    void holdAnotherImage() const { giveMountToAnotherImage(mount); }

    static void giveMountToAnotherImage(const QString &mountFolder)
    {
        EXPECT_TRUE(QDir().mkpath(mountFolder));
        const QString other = QFileInfo(mountFolder).path() + QStringLiteral("/Andere Praxis.sparseimage");
        QFile file(other);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        diskimage::MountRecord record;
        record.imagePath = QFileInfo(other).absoluteFilePath().toStdString();
        record.mountPath = mountFolder.toStdString();
        std::string error;
        EXPECT_TRUE(record.save(diskimage::mountRecordPath(QFileInfo(mountFolder).path().toStdString(),
                                                           QFileInfo(mountFolder).fileName().toStdString()),
                                error))
            << error;
    }

private:
    QTemporaryDir m_volumes;
    QString m_previousVolumesRoot;
};
