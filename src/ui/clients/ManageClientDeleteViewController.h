#pragma once
// The deletion page: the client list beside the delete section. The client
// deleted is the one chosen last in any client list (globalSelectedClient).

#include <QPointer>
#include <QSplitter>

class ClientListViewController;
class ManageClientDeleteSubViewController;

class ManageClientDeleteViewController : public QSplitter
{
    Q_OBJECT
public:
    explicit ManageClientDeleteViewController(QWidget *parent = nullptr);

    QPointer<ClientListViewController> clientList;
    QPointer<ManageClientDeleteSubViewController> deleteSection;

    // Deletes the chosen client with its sessions and documents, when it is
    // one of the therapist's listed clients.
    void DeleteSelectedClient();

private:
    void viewDidLoad();
};
