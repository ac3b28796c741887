#pragma once
// The sessions of one client, oldest first. The view-session page embeds it
// between the client list and the session: the row picked last becomes the
// program's open session (globalSelectedSession()). The create-bill page
// embeds it to choose the sessions to bill (selectedSessions).
//
//   auto *list = new SessionListViewController;
//   list->ChangeActiveClient(client);      // create-bill: also forgets the picks
//   list->activeClient = client;           // view-session: only stores it
//   list->selectedSessions.observe(page, [](const QList<Session *> &s) { ... });

#include "shell/ReactiveProperty.h"
#include "store/RecordProperty.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class Client;
class QSortFilterProxyModel;
class QTableView;
class Session;
class SessionListModel;

class SessionListViewController : public QWidget
{
    Q_OBJECT
public:
    explicit SessionListViewController(QWidget *parent = nullptr);
    ~SessionListViewController() override;

    // The session the program has open; any page may set it to open one.
    static RecordProperty<Session> &selectedSession();

    // The sessions chosen in the table, in row order.
    ReactiveProperty<QList<Session *>> selectedSessions;
    // Set by the tutorial to learn that the user picked a session.
    std::function<void(std::optional<bool>)> sessionSelectCluser;

    // The client whose sessions are listed; setting it only stores it.
    Client *activeClient() const;
    void setActiveClient(Client *client);
    // Another client: forgets the open session and the chosen ones. The same
    // client changes nothing.
    void ChangeActiveClient(Client *client);

    // Hides the reference-number column.
    bool billWrittenHidden() const { return m_billWrittenHidden; }
    void setBillWrittenHidden(bool hidden);

    // The rows of selectedSessions in the list (each once); tells the
    // tutorial of each while one runs. Empty without active client.
    QList<int> selectedIndexes() const;
    // selectedSessions becomes the sessions of these rows, ascending.
    void setSelectedIndexes(const QList<int> &rows);

    // Selects the open session's row again, as a click would; runs whenever
    // the pane is shown.
    void RestoreSelection();
    // A row is about to be picked: it becomes the open session; the first
    // pick into an empty selection forgets the chosen sessions first.
    bool tableView_shouldSelectRow(int row);

    // The sessions in row order.
    QList<Session *> arrangedObjects() const;
    QTableView *sessionListTable() const { return m_table; }
    // Runs when a row is picked or restored, like the table's action.
    std::function<void(Session *)> action;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void tableSelectionChanged();
    void selectRowsSilently(const QList<int> &rows);

    SessionListModel *m_model;
    QSortFilterProxyModel *m_proxy;
    QTableView *m_table;
    bool m_billWrittenHidden = false;
    bool m_silent = false;
    // Whether the table had a selection before the change being handled.
    bool m_hadSelection = false;
    QList<Session *> m_leaving;
};
