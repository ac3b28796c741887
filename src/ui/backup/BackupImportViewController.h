#pragma once
// The restore sheet: restores a backup file the user picks, and lists the
// automatic backups of the last days.

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QUrl>

#include <optional>

class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QStringListModel;

class BackupImportViewController : public QDialog
{
    Q_OBJECT
public:
    explicit BackupImportViewController(QWidget *parent = nullptr);

    static BackupImportViewController *present(QWidget *window);

    // The automatic backups' dates ("dd.MM.yyyy"), oldest first; read anew each time.
    QStringList nameList();
    const QList<QPair<QDateTime, QUrl>> &autoBackups() const { return m_autoBackups; }

    std::optional<QString> selectedAutoBackup() const { return m_selectedAutoBackup; }
    // Choosing one forgets the chosen file, and the other way round.
    void setSelectedAutoBackup(const std::optional<QString> &name);
    std::optional<QUrl> importPath() const { return m_importPath; }
    void setImportPath(const std::optional<QUrl> &path);

    // Asks, then restores the chosen file; true when the sheet may close.
    bool runImport();
    // What a button does: the one with the tag 1 closes the sheet and
    // nothing else; the other restores and closes on success.
    bool shouldPerformSegue(QObject *sender);

    QPushButton *btnChooseFile = nullptr;
    QLabel *chosenFile = nullptr;
    QListView *autoBackupList = nullptr;
    QPushButton *btnHelp = nullptr;
    QPushButton *btnClose = nullptr;
    QPushButton *btnImport = nullptr;
    QProgressBar *importProgress = nullptr;
    QLabel *statusText = nullptr;

public Q_SLOTS:
    void ImportView_Button();
    void autoBackupHelp();

private:
    void onButton();
    void setWorking(bool working);
    // The folder of the automatic backup listed under this date.
    std::optional<QUrl> autoBackupNamed(const QString &name) const;

    QList<QPair<QDateTime, QUrl>> m_autoBackups;
    std::optional<QString> m_selectedAutoBackup;
    std::optional<QUrl> m_importPath;
    QStringListModel *m_names = nullptr;
    bool m_updating = false;
};
