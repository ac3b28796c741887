#pragma once
// The backup sheet: writes a backup image of the practice into a folder the
// user picks, with a password or without. Autosave rests while it is open.

#include <QDialog>
#include <QUrl>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class BackupCreateViewController : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(bool encrypt READ encrypt WRITE setEncrypt NOTIFY encryptChanged)
    Q_PROPERTY(bool exportLoading READ exportLoading WRITE setExportLoading NOTIFY exportLoadingChanged)
public:
    explicit BackupCreateViewController(QWidget *parent = nullptr);
    ~BackupCreateViewController() override;

    // Opens the sheet window-modal over `window`.
    static BackupCreateViewController *present(QWidget *window);

    bool encrypt() const { return m_encrypt; }
    void setEncrypt(bool encrypt);
    bool exportLoading() const { return m_exportLoading; }
    void setExportLoading(bool loading);

    // The writer's progress: the text is shown, "Beendet" ends the loading state.
    void showProgress(const QString &text);

    QLineEdit *tbEncryptionPW = nullptr;
    QCheckBox *cbEncrypt = nullptr;
    QLabel *loadingText = nullptr;
    QProgressBar *backupProgress = nullptr;
    QPushButton *btnExport = nullptr;
    QPushButton *btnClose = nullptr;

public Q_SLOTS:
    void BtnExport_Click();

Q_SIGNALS:
    void encryptChanged(bool encrypt);
    void exportLoadingChanged(bool loading);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    std::optional<QUrl> chooseTargetFolder();

    bool m_encrypt = true;
    bool m_exportLoading = false;
    bool m_autosaveResting = false;
};
