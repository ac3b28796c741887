#pragma once
// The right side of the deletion page: what deleting means, and the button.

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

class ManageClientDeleteSubViewController : public QWidget
{
    Q_OBJECT
public:
    explicit ManageClientDeleteSubViewController(QWidget *parent = nullptr);

    // Set by the deletion page.
    std::function<void()> deleteClientFunc;

    QPushButton *deleteButton() const { return m_delete; }
    QLabel *clientName() const { return m_clientName; }
    // Asks, and deletes on "Ja".
    void BtnDelete_Client();

private:
    void showClient();

    QLabel *m_clientName;
    QPushButton *m_delete;
};
