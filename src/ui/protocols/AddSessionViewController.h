#pragma once
// The page "Session hinzufügen": the client list beside the new-session form,
// which follows the client chosen last in any client list.

#include <QSplitter>

class AddSessionSubViewController;
class ClientListViewController;

class AddSessionViewController : public QSplitter
{
    Q_OBJECT
public:
    explicit AddSessionViewController(QWidget *parent = nullptr);

    ClientListViewController *clientList() const { return m_clientList; }
    AddSessionSubViewController *sessionSection() const { return m_section; }

private:
    ClientListViewController *m_clientList;
    AddSessionSubViewController *m_section;
};
