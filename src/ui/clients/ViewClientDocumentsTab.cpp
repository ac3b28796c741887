/*
 * Mounts the document image, lists the client's folder in a table and keeps buttons, path and size
 * in step with it. Opening does the slow work on a pool thread and hands the result to
 * finishOpen() on the GUI thread, while attaching does it within the click. Both end in
 * showFolder(), which sets the table's folder, and then measure the size. updateState() derives
 * the display from the table's folder, the client, the running open and the attached flag, so a
 * change to one of these needs that call.
 */
#include "clients/ViewClientDocumentsTab.h"

#include "clients/ClientPageParts.h"
#include "clients/ViewClientDocumentsTableViewController.h"
#include "diskimage/DmgStorageManager.h"
#include "diskimage/ImageEvents.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "shell/DesktopOpener.h"
#include "shell/FileDialog.h"
#include "shell/MessageBox.h"
#include "shell/UserNotification.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QMutex>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

#include <utility>

using namespace ClientPageParts;

// Shared by the pool thread and the tab, which may be gone before the open ends; the shared
// pointer keeps it alive for both. The mutex guards both flags.
struct ViewClientDocumentsTab::OpenRun
{
    QMutex mutex;
    // Set by a reset while the open runs: the open unmounts what it mounted.
    bool cancelled = false;
    // Tells finishOpen() that the pool thread has already unmounted, so that the image is not
    // unmounted twice.
    bool detached = false;
};

namespace {

QPushButton *makeButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

// The document image of the logged-in therapist, none without one.
std::optional<StorageImage> documentImage()
{
    return DmgStorageManager::documentImage();
}

}

ViewClientDocumentsTab::ViewClientDocumentsTab(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = pageLayout(this);
    QVBoxLayout *body = nullptr;
    auto *frame = card(QStringLiteral("Dokumente"), this, &body);
    btnCreateFolder = makeButton(QStringLiteral("Ordner öffnen"), QStringLiteral("btnCreateFolder"), frame);
    btnCreateFolder->setProperty("role", QStringLiteral("primary"));
    btnAttachFolder = makeButton(QStringLiteral("Einbinden"), QStringLiteral("btnAttachFolder"), frame);
    createDocumentsFolderIndicator = new QProgressBar(frame);
    // An empty range makes the bar a busy indicator, as an open reports no progress.
    createDocumentsFolderIndicator->setRange(0, 0);
    createDocumentsFolderIndicator->setMaximumWidth(120);
    createDocumentsFolderIndicator->setTextVisible(false);
    body->addLayout(buttonRow({btnCreateFolder, btnAttachFolder, createDocumentsFolderIndicator}));

    folderLabel = new QLabel(frame);
    folderLabel->setProperty("role", QStringLiteral("secondary"));
    body->addWidget(folderLabel);
    tableDocuments = new ViewClientDocumentsTableViewController(frame);
    tableDocuments->setObjectName(QStringLiteral("tableDocuments"));
    tableDocuments->setMinimumHeight(260);
    // The table calls this after a removal or a drop. A plain copyItem() does not, so
    // AddDocuments() measures by itself.
    tableDocuments->notifyUpdate = [this] { UpdateDocumentsFolderSize(); };
    body->addWidget(tableDocuments, 1);

    btnBack = makeButton(QStringLiteral("Zurück"), QStringLiteral("btnBack"), frame);
    btnDocumentAdd = makeButton(QStringLiteral("Hinzufügen …"), QStringLiteral("btnDocumentAdd"), frame);
    btnDocumentRemove = makeButton(QStringLiteral("Löschen"), QStringLiteral("btnDocumentRemove"), frame);
    btnDocumentRemove->setProperty("role", QStringLiteral("danger"));
    btnOpenInFolder =
        makeButton(QStringLiteral("Im Dateimanager zeigen"), QStringLiteral("btnOpenInFolder"), frame);
    btnRefresh = makeButton(QStringLiteral("Aktualisieren"), QStringLiteral("btnRefresh"), frame);
    sizeLabel = new QLabel(frame);
    sizeLabel->setObjectName(QStringLiteral("sizeLabel"));
    auto *row = buttonRow({btnBack, btnDocumentAdd, btnDocumentRemove, btnOpenInFolder, btnRefresh});
    row->addWidget(sizeLabel);
    body->addLayout(row);
    layout->addWidget(frame, 1);

    connect(btnCreateFolder, &QPushButton::clicked, this, [this] { OpenDocumentsFolder(); });
    connect(btnAttachFolder, &QPushButton::clicked, this, [this] { AttachDocumentsFolder(); });
    connect(btnDocumentAdd, &QPushButton::clicked, this, [this] { AddDocuments(); });
    connect(btnDocumentRemove, &QPushButton::clicked, this, [this] { btnDocumentRemove_Click(); });
    connect(btnOpenInFolder, &QPushButton::clicked, this, [this] { btnOpenInFolder_Click(); });
    connect(btnRefresh, &QPushButton::clicked, this, [this] { btnRefresh_Click(); });
    connect(btnBack, &QPushButton::clicked, this, [this] { btnBack_Click(); });
    // "Löschen" acts on the selected entry; a new listing selects none.
    connect(tableDocuments->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateState(); });
    connect(tableDocuments->model(), &QAbstractItemModel::modelReset, this, [this] { updateState(); });
    // A backup, a restore or the deletion of all data closes the image while
    // the folder is shown: its entries are gone from the disk then, and the
    // tab shows the folder closed, not as an empty one; opened again by the
    // one that closed it (an import that ends early), it shows it again.
    connect(&ImageEvents::instance(), &ImageEvents::detached, this, [this] { closeFolderIfGone(); });
    connect(&ImageEvents::instance(), &ImageEvents::attached, this, [this] { showClosedFolderIfBack(); });
    updateState();
}

ViewClientDocumentsTab::~ViewClientDocumentsTab()
{
    // The destructor does not wait for the pool thread, which works on its own copies and the
    // shared run, not on the tab.
    if (m_openRun) {
        QMutexLocker lock(&m_openRun->mutex);
        m_openRun->cancelled = true;
    }
}

void ViewClientDocumentsTab::setClient(Client *client)
{
    // Only the pointer changes: listing, size and mount stay as they are, which is why the reset
    // has to come before.
    m_client = client;
    // "Ordner öffnen" is offered for the client now shown.
    updateState();
}

void ViewClientDocumentsTab::warnNotCreated()
{
    UserNotification::NewNotify(QStringLiteral("Fehler"),
                                QStringLiteral("Beim Erstellen ist ein unbekannter Fehler aufgetreten"),
                                UserNotification::categories::warn);
}

void ViewClientDocumentsTab::OpenDocumentsFolder()
{
    // One open at a time: m_openRun stays set until finishOpen(), even after a reset, so a new
    // open has to wait for the old one to end.
    if (!m_client || m_openRun)
        return;
    const std::optional<StorageImage> image = documentImage();
    if (!image)
        return;
    const std::optional<QString> folder = DmgStorageManager::clientFolderPath(*image, m_client->id());
    if (!folder)
        return;
    setIndicatorHidden(false);
    auto run = std::make_shared<OpenRun>();
    m_openRun = run;
    // The pool thread only passes this pointer on; it is tested on the GUI thread before use. The
    // client is likewise only compared, never followed, so it may be deleted meanwhile.
    const QPointer<ViewClientDocumentsTab> self(this);
    Client *client = m_client;
    const quint64 visit = m_visit;
    const StorageImage img = *image;
    const QString path = *folder;
    QThreadPool::globalInstance()->start([self, run, client, visit, img, path] {
        const bool mounted = DmgStorageManager::attach(img);
        QString error;
        const bool created = mounted && DmgStorageManager::makeFolderInsideImage(img, path, error);
        {
            // The lock settles who unmounts for a reset: one that came before this point is
            // handled here, a later one is seen by finishOpen().
            QMutexLocker lock(&run->mutex);
            if (run->cancelled && mounted) {
                DmgStorageManager::detach(img);
                run->detached = true;
            }
        }
        // Queued to the application object rather than the tab, so the call has a receiver even
        // when the tab is gone; `self` is null then and nothing is applied.
        QMetaObject::invokeMethod(qApp, [self, run, client, visit, img, path, mounted, created] {
            if (self)
                self->finishOpen(run, img, client, visit, path, mounted, created);
        });
    });
}

void ViewClientDocumentsTab::finishOpen(const std::shared_ptr<OpenRun> &run, const StorageImage &image,
                                        Client *client, quint64 visit, const QString &folder, bool mounted,
                                        bool created)
{
    // Cleared first, as updateState() enables the open and attach buttons only while no run is
    // set.
    m_openRun.reset();
    setIndicatorHidden(true);
    bool stale = false;
    {
        QMutexLocker lock(&run->mutex);
        // The visit catches what the client pointer cannot: an open started in visit 3 is stale
        // once a reset has made it 4, even if the same client is shown again.
        stale = run->cancelled || visit != m_visit || client != m_client;
        if (stale && mounted && !run->detached) {
            DmgStorageManager::detach(image);
            run->detached = true;
        }
    }
    // A failed mount has been reported by the storage layer; nothing may be
    // made at the mount path then, or documents would lie outside the image.
    if (!stale && mounted) {
        if (!created)
            warnNotCreated();
        m_attached = true;
        CoreDataManager::shared().SaveData();
        showFolder(folder);
        UpdateDocumentsFolderSize();
    }
    updateState();
    // Sent for failed and stale opens too, and only after the run is cleared and the buttons are
    // updated.
    emit openFinished();
}

void ViewClientDocumentsTab::AttachDocumentsFolder()
{
    if (!m_client) {
        MessageBox::Show(QStringLiteral("Kein Profil ausgewählt"));
        return;
    }
    if (m_openRun)
        return;
    const std::optional<StorageImage> image = documentImage();
    // Runs on the GUI thread, unlike the mount in OpenDocumentsFolder(). A failed mount ends here,
    // before any folder is made.
    if (!image || !DmgStorageManager::attach(*image))
        return;
    const std::optional<QString> folder = DmgStorageManager::clientFolderPath(*image, m_client->id());
    QString error;
    // The folder is made only when it is missing. If that fails, the image is left mounted for
    // ResetDocuments(), which goes by the client and not by `m_attached`.
    if (!folder || (!QFileInfo(*folder).isDir() && !DmgStorageManager::makeFolderInsideImage(*image, *folder, error))) {
        warnNotCreated();
        updateState();
        return;
    }
    showFolder(*folder);
    m_attached = true;
    UpdateDocumentsFolderSize();
}

void ViewClientDocumentsTab::showFolder(const QString &folder)
{
    // Another folder takes the screen now, so a later attach must not jump back to the one closed
    // before.
    m_closedFolder.clear();
    tableDocuments->representedObject = QUrl::fromLocalFile(folder);
    tableDocuments->reloadListing();
    updateState();
}

void ViewClientDocumentsTab::AddDocuments()
{
    const QList<QUrl> chosen = FileDialog::OpenFiles(addTitle());
    // The folder is tested after the dialog, because it may have been closed while the dialog was
    // open.
    if (chosen.isEmpty() || !tableDocuments->representedObject)
        return;
    // Copied once for all files: copyItem() runs an event loop while it works, in which a detach
    // can clear the table's folder.
    const QString folder = tableDocuments->representedObject->toLocalFile();
    for (const QUrl &url : chosen) {
        // cleanPath() drops a trailing slash, which would leave an empty name: "/a/Scans/" becomes
        // "/a/Scans" and gives "Scans". The root has no name and is skipped.
        const QString name = QFileInfo(QDir::cleanPath(url.toLocalFile())).fileName();
        if (!name.isEmpty())
            tableDocuments->copyItem(url, QUrl::fromLocalFile(folder + QLatin1Char('/') + name));
    }
    UpdateDocumentsFolderSize();
}

void ViewClientDocumentsTab::btnDocumentRemove_Click()
{
    // The entry is looked up after the answer, and the table has the size measured again through
    // `notifyUpdate`.
    if (MessageBox::Question(removeQuestion()))
        tableDocuments->removeSelected();
}

void ViewClientDocumentsTab::btnOpenInFolder_Click()
{
    if (tableDocuments->representedObject)
        DesktopOpener::openUrl(*tableDocuments->representedObject);
}

void ViewClientDocumentsTab::btnRefresh_Click()
{
    if (!m_client)
        return;
    tableDocuments->reloadListing();
    UpdateDocumentsFolderSize();
}

void ViewClientDocumentsTab::btnBack_Click()
{
    if (!tableDocuments->representedObject)
        return;
    const QString shown = QDir::cleanPath(tableDocuments->representedObject->toLocalFile());
    // From "Clients/SV_7" the first click shows "Clients" and the second the image's root; a third
    // would reach the folder of mounted images and does nothing. The second test catches "/",
    // which is its own parent.
    const QString parent = QFileInfo(shown).path();
    // Up to the image's root, never out of the folder of mounted images.
    if (parent == QDir::cleanPath(DmgStorageManager::volumesRoot()) || parent == shown)
        return;
    showFolder(parent);
}

void ViewClientDocumentsTab::UpdateDocumentsFolderSize()
{
    if (!m_client)
        return;
    // Measures the client's folder, not the one shown, so going up or into a subfolder leaves the
    // size as it is.
    const std::optional<QUrl> folder = m_client->folderURL();
    m_size = folder ? DmgStorageManager::folderSize(*folder) : 0;
    updateState();
}

void ViewClientDocumentsTab::ResetDocuments()
{
    // `m_client` must still be the client being left: were it set to null before the reset, the
    // image would stay mounted.
    const bool wasShowingClient = m_client != nullptr;
    m_size = 0;
    m_attached = false;
    m_resizing = false;
    ++m_visit;
    // Otherwise a later attach could bring back the folder of the client being left.
    m_closedFolder.clear();
    tableDocuments->clearListing();
    if (m_openRun) {
        // The running open unmounts when it ends; the tool is not started
        // twice on the image.
        QMutexLocker lock(&m_openRun->mutex);
        m_openRun->cancelled = true;
    } else {
        // With an open still running, the indicator stays until finishOpen() hides it.
        setIndicatorHidden(true);
        if (wasShowingClient)
            DmgStorageManager::detach(StorageImage::documentImageName);
    }
    updateState();
}

void ViewClientDocumentsTab::closeFolderIfGone()
{
    // ResetDocuments() empties the listing before it unmounts, so a detach of its own ends here
    // and leaves no folder to come back to.
    if (!tableDocuments->representedObject)
        return;
    const QString shown = tableDocuments->representedObject->toLocalFile();
    if (QFileInfo(shown).isDir())
        return;
    // Kept before clearListing() drops the table's folder, as showClosedFolderIfBack() needs the
    // path.
    m_closedFolder = shown;
    m_size = 0;
    m_attached = false;
    tableDocuments->clearListing();
    updateState();
}

void ViewClientDocumentsTab::showClosedFolderIfBack()
{
    if (m_closedFolder.isEmpty() || !QFileInfo(m_closedFolder).isDir())
        return;
    // Moved into a local first: showFolder() takes a reference and clears `m_closedFolder` before
    // reading its argument, so passing the member itself would show an empty path.
    const QString folder = std::exchange(m_closedFolder, QString());
    showFolder(folder);
    m_attached = true;
    UpdateDocumentsFolderSize();
}

void ViewClientDocumentsTab::setIndicatorHidden(bool hidden)
{
    // The wish is kept apart from the widget, which also counts as not visible while the tab
    // itself is hidden.
    m_indicatorHidden = hidden;
    createDocumentsFolderIndicator->setVisible(!hidden);
}

void ViewClientDocumentsTab::updateState()
{
    const bool shown = tableDocuments->representedObject.has_value();
    const bool idle = !m_openRun;
    btnCreateFolder->setEnabled(m_client && idle);
    // Stays enabled without a client, so that a click can tell the user that none is chosen.
    btnAttachFolder->setEnabled(idle);
    for (QPushButton *b : {btnDocumentAdd, btnOpenInFolder, btnBack})
        b->setEnabled(shown);
    // The row is tested as well as the folder, since a new listing starts with no selection.
    btnDocumentRemove->setEnabled(shown && tableDocuments->selectionModel()->hasSelection());
    btnRefresh->setEnabled(m_client && shown);
    createDocumentsFolderIndicator->setVisible(!m_indicatorHidden);
    // A closed folder reads as closed, not as an empty one.
    folderLabel->setText(shown      ? tableDocuments->representedObject->toLocalFile()
                         : m_client ? QStringLiteral("Der Dokumentenordner ist geschlossen. „Ordner öffnen“ zeigt seine "
                                                     "Dokumente.")
                                    : QString());
    // The flag tells a measured empty folder from a closed one, as the size is 0 in both. In SI
    // units 1500000 bytes read as 1.5 MB, with the locale's decimal sign.
    sizeLabel->setText(m_attached ? QStringLiteral("Größe: ") +
                                        QLocale().formattedDataSize(qint64(m_size), 1, QLocale::DataSizeSIFormat)
                                  : QString());
}
