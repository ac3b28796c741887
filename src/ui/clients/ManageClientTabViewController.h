#pragma once
// The page "Profil hinzufügen": the new-client form and the deletion page in
// two tabs. The client lists' add and delete actions bring the matching tab
// forward (through manageProfileSection).

#include <QWidget>

class QTabWidget;
class ManageClientDeleteViewController;
class ManageClientViewController;

class ManageClientTabViewController : public QWidget
{
    Q_OBJECT
public:
    explicit ManageClientTabViewController(QWidget *parent = nullptr);

    QTabWidget *tabView() const { return m_tabView; }
    ManageClientViewController *manageClientView() const { return m_form; }
    ManageClientDeleteViewController *deleteView() const { return m_delete; }

private:
    QTabWidget *m_tabView;
    ManageClientViewController *m_form;
    ManageClientDeleteViewController *m_delete;
};
