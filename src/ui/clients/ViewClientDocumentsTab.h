#pragma once
// The documents tab of the client profile screen: the shown client's folder
// "Clients/SV_<id>" inside the therapist's encrypted document image. The
// image is mounted when the user opens or attaches the folder and unmounted
// again by `ResetDocuments()`, which the profile screen runs before another
// client is shown and when it is hidden: no decrypted folder stays mounted
// for a client that is not on the screen.
//
// Opening mounts in the background. Its result is taken only for the client
// and the visit it was started for; a result that arrives later unmounts
// again. A reset during a running open leaves the unmount to that open, so
// two runs of the tool never work on the image at once.

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class Client;
class StorageImage;
class ViewClientDocumentsTableViewController;

class ViewClientDocumentsTab : public QWidget
{
    Q_OBJECT
public:
    explicit ViewClientDocumentsTab(QWidget *parent = nullptr);
    ~ViewClientDocumentsTab() override;

    static QString addTitle() { return QStringLiteral("Datei[en] auswählen"); }
    static QString removeQuestion() { return QStringLiteral("Soll die Datei wirklich gelöscht werden?"); }

    // The client whose folder the tab offers; the owner resets first.
    void setClient(Client *client);
    Client *client() const { return m_client; }

    void OpenDocumentsFolder();
    void AttachDocumentsFolder();
    void AddDocuments();
    void btnDocumentRemove_Click();
    void btnOpenInFolder_Click();
    void btnRefresh_Click();
    void btnBack_Click();
    void UpdateDocumentsFolderSize();
    void ResetDocuments();

    bool createDocumentsFolderIndicatorHidden() const { return m_indicatorHidden; }
    quint64 documentsFolderSize() const { return m_size; }
    bool documentsFolderAttached() const { return m_attached; }
    // True while an open runs in the background.
    bool isOpening() const { return bool(m_openRun); }

    ViewClientDocumentsTableViewController *tableDocuments = nullptr;
    QPushButton *btnCreateFolder = nullptr;
    QPushButton *btnAttachFolder = nullptr;
    QPushButton *btnDocumentAdd = nullptr;
    QPushButton *btnDocumentRemove = nullptr;
    QPushButton *btnOpenInFolder = nullptr;
    QPushButton *btnRefresh = nullptr;
    QPushButton *btnBack = nullptr;
    QLabel *folderLabel = nullptr;
    QLabel *sizeLabel = nullptr;
    QProgressBar *createDocumentsFolderIndicator = nullptr;

signals:
    // An open has ended (applied or dropped); for callers that wait for it.
    void openFinished();

private:
    struct OpenRun;
    void finishOpen(const std::shared_ptr<OpenRun> &run, const StorageImage &image, Client *client, quint64 visit,
                    const QString &folder, bool mounted, bool created);
    void showFolder(const QString &folder);
    // After the image was detached elsewhere the folder shown reads closed;
    // attached again, it is shown again.
    void closeFolderIfGone();
    void showClosedFolderIfBack();
    void setIndicatorHidden(bool hidden);
    void updateState();
    static void warnNotCreated();

    Client *m_client = nullptr;
    bool m_indicatorHidden = true;
    quint64 m_size = 0;
    bool m_attached = false;
    bool m_resizing = false;
    // Counts the resets: an open belongs to the visit it started in.
    quint64 m_visit = 0;
    // The folder shown when the image was detached elsewhere.
    QString m_closedFolder;
    std::shared_ptr<OpenRun> m_openRun;
};
