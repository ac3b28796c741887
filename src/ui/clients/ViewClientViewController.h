#pragma once
// The page "Profil ansehen": the client list on the left, the client profile
// screen on the right, which always shows the client chosen last in any
// client list.

#include <QPointer>
#include <QSplitter>

class ClientListViewController;
class ViewClientSubViewController;

class ViewClientViewController : public QSplitter
{
    Q_OBJECT
public:
    explicit ViewClientViewController(QWidget *parent = nullptr);

    QPointer<ClientListViewController> clientList;
    QPointer<ViewClientSubViewController> viewClientSection;
};
