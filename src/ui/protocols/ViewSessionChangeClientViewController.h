#pragma once
// The dialog that moves a session recorded under the wrong client to the
// right one: pick the target in the therapist's clients, "Übertragen".

#include <QDialog>

class Client;
class ClientListModel;
class QPushButton;
class QTableView;
class Session;

class ViewSessionChangeClientViewController : public QDialog
{
    Q_OBJECT
public:
    explicit ViewSessionChangeClientViewController(QWidget *parent = nullptr);

    // The session to move, handed over by the section.
    Session *segueObject = nullptr;
    Client *selectedClient = nullptr;

    void tableView_shouldSelectRow(int row);
    void MoveSession();

    QTableView *table() const { return m_table; }
    QPushButton *changeButton() const { return m_change; }

private:
    ClientListModel *m_model;
    QTableView *m_table;
    QPushButton *m_change;
};
