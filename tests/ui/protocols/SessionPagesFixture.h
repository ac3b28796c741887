#pragma once
// The protocol pages' therapist and template, with the document image as a
// plain folder and a file picker that answers from a queue, for the session
// pages, their files and the move of a session.

#include "ProtocolPagesFixture.h"

#include "diskimage/DmgStorageManager.h"
#include "shell/Shell.h"
#include "model/DrivingLog.h"
#include "model/AutoCompleteAssetManager.h"
#include "protocols/NewSessionForm.h"
#include "protocols/SessionFiles.h"
#include "shell/DesktopOpener.h"
#include "shell/FilePicker.h"

#include <QDir>
#include <QDirIterator>
#include <QTest>
#include <QTemporaryDir>

#include <deque>

class QueuedPicker : public FilePicker
{
public:
    QueuedPicker() { FilePicker::install(this); }
    ~QueuedPicker() override { FilePicker::install(nullptr); }
    std::optional<QUrl> pickFile(const QString &title, bool, const std::optional<QStringList> &) override
    {
        titles.append(title);
        if (answers.empty())
            return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
    std::deque<std::optional<QUrl>> answers;
    QStringList titles;
};

class SessionPagesFixture : public ProtocolPagesFixture
{
protected:
    void SetUp() override
    {
        ProtocolPagesFixture::SetUp();
        // The remembered places of earlier tests' stores are gone.
        AutoCompleteAssetManager::assetsByType.clear();
        // A real encrypted document image, made by our disk-image tool.
        Shell::setToolFolder(QStringLiteral(SORVALIN_BIN_DIR));
        previousVolumesRoot = DmgStorageManager::volumesRoot();
        EXPECT_TRUE(DmgStorageManager::setVolumesRoot(volumes.path()));
        therapist->settings()->setSavePath(QUrl::fromLocalFile(saveFolder.path() + QStringLiteral("/")));
        DmgStorageManager::setSaveFolderProvider([this] { return std::optional<QString>(saveFolder.path() + QLatin1Char('/')); });
        mount = DmgStorageManager::documentImage()->mountUrl.toLocalFile();
    }
    void TearDown() override
    {
        DmgStorageManager::detachAllMountedDevices();
        DmgStorageManager::setSaveFolderProvider(nullptr);
        DmgStorageManager::setVolumesRoot(previousVolumesRoot);
        Shell::setToolFolder(QString());
        ProtocolPagesFixture::TearDown();
    }
    // A file outside the image to choose.
    QUrl sourceFile(const QString &name, const QByteArray &content = "daten")
    {
        const QString path = sources.path() + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return QUrl::fromLocalFile(path);
    }
    // Every file below the mount folder, relative to it.
    static void mountImage() { ASSERT_TRUE(DmgStorageManager::attach(*DmgStorageManager::documentImage())); }
    QStringList filesInImage() const
    {
        mountImage();
        QStringList out;
        QDirIterator it(mount, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(QDir(mount).relativeFilePath(it.next()));
        out.sort();
        return out;
    }
    Client *unitClient(const QString &name, double unitSeconds, double costPerHour)
    {
        Client *c = client(name);
        c->setUseUnitsAsDuration(true);
        c->setUnitDuration_(unitSeconds);
        c->setCostPerHour_(costPerHour);
        return c;
    }
    QStringList notifications() const
    {
        QStringList out;
        for (const auto &n : center.posted)
            out.append(n.title + QStringLiteral(" / ") + n.body);
        return out;
    }

    QTemporaryDir saveFolder;
    QTemporaryDir sources;
    QTemporaryDir volumes;
    QString previousVolumesRoot;
    QString mount;
    QueuedPicker picker;
    RecordingDesktopOpener opener;
};
