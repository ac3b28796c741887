#pragma once
// Lets the user type the reference number of a new transaction instead of
// taking the next one of the format. Lists the numbers used by earnings or
// spendings; a picked row is copied into the field. A number given before
// in either direction, or an empty one, is refused.

#include <QDialog>
#include <QStringList>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class NewBillCodeWindow : public QDialog
{
    Q_OBJECT
public:
    explicit NewBillCodeWindow(QWidget *parent = nullptr);

    // The numbers of the shown list (0 earnings, else spendings).
    QStringList billCodes() const;
    int selectedTable() const { return m_selectedTable; }
    void tableSelectorChanged(int index);
    void selectionChanged();
    // Accepts the field's number unless it is refused.
    void btnUseBillCode();

    // Says above the lists what the number is for; hidden while empty.
    void setReason(const QString &text);
    QString reason() const;

    // Runs the window modally: the accepted number, or none when it was closed.
    std::optional<QString> pick();
    // The picker installed as BillCodeRequest::pickByHand. It opens over the
    // active window, or over `owner`'s window when none of ours is active.
    static void install(QWidget *owner = nullptr);

    QLineEdit *textViewBillCode() const { return m_field; }
    QListWidget *tableView() const { return m_table; }
    QComboBox *tableSelector() const { return m_selector; }
    QPushButton *useButton() const { return m_use; }

private:
    static QStringList codesOf(bool spendings);
    void reload();

    int m_selectedTable = 0;
    QLabel *m_reason;
    QComboBox *m_selector;
    QListWidget *m_table;
    QLineEdit *m_field;
    QPushButton *m_use;
};
