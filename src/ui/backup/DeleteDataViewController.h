#pragma once
// The page that deletes all data on this computer, or only the finance data
// of the logged-in practitioner, after the account password was typed again
// and accepted by the account server. Either way the program ends afterwards.

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class DeleteDataViewController : public QWidget
{
    Q_OBJECT
public:
    explicit DeleteDataViewController(QWidget *parent = nullptr);

    // Opens the page in a window of its own, deleted when closed.
    static DeleteDataViewController *present(std::function<void(bool saving)> endApplication);

    // Ends the program once a deletion ran; `saving` is false after all data
    // were removed (nothing may be written back then).
    std::function<void(bool saving)> endApplication;

    void btnDeleteData_Click();
    void btnDeleteFinanceData_Click();
    void SetLoading(bool loading);
    // Runs `then` only when the account server accepts the credentials.
    void CheckLogin(const QString &user, const QString &password, std::function<void()> then);

    bool isLoading() const { return m_isLoading; }
    std::optional<QString> textStatus() const { return m_textStatus; }
    bool textStatusHidden() const { return m_textStatusHidden; }

    // The folders deleting all data removes: ~/.Sorvalin and the store folder.
    static QStringList allDataFolders();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void SetStatus(const std::optional<QString> &text);
    void DeleteAllData();
    void End(bool saving);

    QLineEdit *m_username = nullptr;
    QLineEdit *m_password = nullptr;
    QPushButton *m_deleteAll = nullptr;
    QPushButton *m_deleteFinance = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_status = nullptr;
    bool m_isLoading = false;
    std::optional<QString> m_textStatus;
    bool m_textStatusHidden = true;
    bool m_ended = false;
};
