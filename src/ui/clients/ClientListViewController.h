#pragma once
// The client list beside every page that works on a client: the therapist's
// clients in the order and with the filters of the settings, a search field
// and the action menu (add or delete a client, active and inactive clients,
// sort order). What the user selects is published twice: per pane in
// selectedClients, process-wide in globalSelectedClient.
//
// Pages that work on clients are a QSplitter with their own pane as item 0:
//   addWidget(new ClientListViewController);
//   addWidget(detail);
//   detail->showClient(globalSelectedClient().value());
//   globalSelectedClient().observe(detail, [detail](Client *c) { detail->showClient(c); });

#include "shell/ReactiveProperty.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QItemSelection;
class QLineEdit;
class QMenu;
class QTableView;
class QToolButton;
class Client;
class ClientListFilterModel;
class ClientListModel;
class Settings;
class Therapist;

class ClientListViewController : public QWidget
{
    Q_OBJECT
public:
    explicit ClientListViewController(QWidget *parent = nullptr);
    ~ClientListViewController() override;

    // Set by the tutorial to learn that the user selected a client.
    std::function<void(std::optional<bool>)> clientClectClosures;
    QPointer<QAction> filterActiveProfile;
    QPointer<QAction> filterInactiveProfile;
    ReactiveProperty<QList<Client *>> selectedClients;

    QTableView *clientListView() const { return m_table; }
    QLineEdit *searchField() const { return m_search; }
    QToolButton *actionButton() const { return m_actionButton; }
    QMenu *actionMenu() const { return m_menu; }
    ClientListFilterModel *clientsArrayController() const { return m_proxy; }

    Settings *settings() const;
    Therapist *therapist() const;
    bool SettingsUseCustomerNumber() const;

    bool clientActionSortCodenameOn() const { return sortMode() == 0; }
    void setClientActionSortCodenameOn(bool) { setSortMode(0); }
    bool clientActionSortNameOn() const { return sortMode() == 1; }
    void setClientActionSortNameOn(bool) { setSortMode(1); }
    bool clientActionLastSessionOn() const { return sortMode() == 2; }
    void setClientActionLastSessionOn(bool) { setSortMode(2); }
    bool clientActionSessionCountOn() const { return sortMode() == 3; }
    void setClientActionSessionCountOn(bool) { setSortMode(3); }
    bool clientActionCustomerNumberOn() const { return sortMode() == 4; }
    void setClientActionCustomerNumberOn(bool) { setSortMode(4); }

    // The rows of selectedClients in the list; reports each client found to
    // the tutorial while one runs.
    QList<int> selectedIndexes() const;
    // Publishes the clients of these rows (ascending; rows outside the list
    // are skipped).
    void setSelectedIndexes(const QList<int> &rows);

    // The action menu's command for the chosen item (by its identifier).
    void actionPopup_Clicked(QAction *item);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int sortMode() const;
    void setSortMode(int mode);
    void updateMenuChecks();
    void updateCustomerNumberColumn();
    void watchSettings();
    void applySearch();
    void tableSelectionChanged();
    // Selects the rows of selectedClients again after the rows changed,
    // without publishing anything.
    void restoreSelection();
    void selectRowsSilently(const QList<int> &rows);

    ClientListModel *m_model;
    ClientListFilterModel *m_proxy;
    QLineEdit *m_search;
    QToolButton *m_actionButton;
    QMenu *m_menu;
    QTableView *m_table;
    QList<QAction *> m_sortActions;
    QMetaObject::Connection m_settingsChanged;
    QMetaObject::Connection m_settingsGone;
    const Settings *m_watchedSettings = nullptr;
    bool m_silent = false;
};
