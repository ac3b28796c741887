#pragma once
// The export page: the client list pane, switched to multiple selection, and
// the export panel, which follows the selected clients.

#include <QPointer>
#include <QSplitter>

class ClientListViewController;
class ExportSubViewController;

class ExportViewController : public QSplitter
{
    Q_OBJECT
public:
    explicit ExportViewController(QWidget *parent = nullptr);

    QPointer<ClientListViewController> clientList;
    QPointer<ExportSubViewController> exportSection;
};
