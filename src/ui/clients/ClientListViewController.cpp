/*
 * Shows the client list pane: a search field, an action menu and a table over the pane's own proxy
 * of the shared model. A selection made in the table goes through tableSelectionChanged() to
 * setSelectedIndexes(), which publishes it in selectedClients and globalSelectedClient(). When
 * rows change underneath, m_silent blocks that path and restoreSelection() selects the rows of
 * selectedClients again. Search and the show switches act on the therapist and its settings, which
 * the panes share, so showEvent() brings the pane back in step each time it appears.
 */
#include "clients/ClientListViewController.h"

#include "clients/ClientListFilterModel.h"
#include "clients/ClientListModel.h"
#include "clients/ClientSelection.h"
#include "controls/ClickableTableView.h"
#include "model/Client.h"
#include "model/Person.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/AppState.h"
#include "shell/ShellViewController.h"
#include "shell/Theme.h"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QShowEvent>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The search the therapist's client filter holds now; shared by all panes,
// each of which puts its own search back when it is shown.
QString appliedSearch;

// The identifier becomes the object name, which actionPopup_Clicked() compares to find out what
// was chosen; the two must be changed together.
QAction *menuItem(QMenu *menu, const QString &title, const char *identifier, bool checkable = false)
{
    QAction *a = menu->addAction(title);
    a->setObjectName(QString::fromLatin1(identifier));
    a->setCheckable(checkable);
    return a;
}

}

ClientListViewController::ClientListViewController(QWidget *parent)
    : QWidget(parent)
    , selectedClients(QList<Client *>())
    , m_model(ClientListModel::shared())
    , m_proxy(new ClientListFilterModel(m_model, this))
    , m_search(new QLineEdit(this))
    , m_actionButton(new QToolButton(this))
    , m_menu(new QMenu(this))
    , m_table(new ClickableTableView(this))
{
    setObjectName(QStringLiteral("clientListPane"));
    setMinimumWidth(200);

    m_search->setObjectName(QStringLiteral("clientSearch"));
    m_search->setPlaceholderText(QStringLiteral("Suchen"));
    m_search->setClearButtonEnabled(true);
    m_search->setProperty("role", QStringLiteral("search"));

    menuItem(m_menu, QStringLiteral("Profil hinzufügen"), "clientActionAddClient");
    menuItem(m_menu, QStringLiteral("Profil löschen"), "clientActionDeleteClient");
    m_menu->addSeparator();
    filterActiveProfile = menuItem(m_menu, QStringLiteral("Aktive Profile anzeigen"), "clientActionShowActive", true);
    filterInactiveProfile =
        menuItem(m_menu, QStringLiteral("Inaktive Profile anzeigen"), "clientActionShowInactive", true);
    m_menu->addSeparator();
    QMenu *sortMenu = m_menu->addMenu(QStringLiteral("Sortieren nach"));
    sortMenu->setObjectName(QStringLiteral("clientActionSort"));
    auto *sortGroup = new QActionGroup(this);
    // The position in this table is the sort mode stored in the settings: index 2, "Letzte
    // Session", is mode 2. Reordering the entries would change what a stored setting means.
    const std::pair<const char *, const char *> sorts[] = {
        {"Code-Name", "clientActionSortCodenameOn"},
        {"Nachname", "clientActionSortNameOn"},
        {"Letzte Session", "clientActionLastSessionOn"},
        {"Anzahl Sessions", "clientActionSessionCountOn"},
        {"Kundennummer", "clientActionCustomerNumberOn"},
    };
    for (int mode = 0; mode < 5; ++mode) {
        QAction *a = menuItem(sortMenu, QString::fromUtf8(sorts[mode].first), sorts[mode].second, true);
        sortGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, mode] { setSortMode(mode); });
        m_sortActions.append(a);
    }
    // A menu also reports the actions of its submenus, so the sort actions arrive here as well;
    // they have their own connections above and are left out.
    connect(m_menu, &QMenu::triggered, this, [this](QAction *a) {
        if (!m_sortActions.contains(a))
            actionPopup_Clicked(a);
    });
    m_actionButton->setObjectName(QStringLiteral("clientActionPopup"));
    m_actionButton->setText(QStringLiteral("Aktionen"));
    m_actionButton->setToolTip(QStringLiteral("Profile hinzufügen, löschen, filtern und sortieren"));
    m_actionButton->setMenu(m_menu);
    m_actionButton->setPopupMode(QToolButton::InstantPopup);
    m_actionButton->setToolButtonStyle(Qt::ToolButtonTextOnly);

    // Rows that leave or change are not the user's choice: the selection is
    // restored from selectedClients without publishing. These connections
    // run before the selection model's own, made by setModel.
    for (auto about : {&QAbstractItemModel::rowsAboutToBeRemoved, &QAbstractItemModel::rowsAboutToBeInserted}) {
        // Set before the view reacts to the change, so that a selection altered by leaving rows is
        // not taken for a click and published.
        connect(m_proxy, about, this, [this] { m_silent = true; });
    }
    connect(m_proxy, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_silent = true; });
    connect(m_proxy, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { m_silent = true; });
    for (auto done : {&QAbstractItemModel::rowsRemoved, &QAbstractItemModel::rowsInserted})
        connect(m_proxy, done, this, &ClientListViewController::restoreSelection);
    connect(m_proxy, &QAbstractItemModel::modelReset, this, &ClientListViewController::restoreSelection);
    connect(m_proxy, &QAbstractItemModel::layoutChanged, this, &ClientListViewController::restoreSelection);

    m_table->setObjectName(QStringLiteral("clientListView"));
    m_table->setModel(m_proxy);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setMouseTracking(true);
    m_table->setIconSize(QSize(Theme::avatarListSize, Theme::avatarListSize));
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(Theme::rowHeight);
    m_table->horizontalHeader()->setSectionResizeMode(ClientListModel::NameColumn, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(ClientListModel::CustomerNumberColumn,
                                                      QHeaderView::ResizeToContents);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Must follow setModel(), which gives the table a new selection model; a connection made
    // earlier would listen to the replaced one.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ClientListViewController::tableSelectionChanged);

    auto *top = new QHBoxLayout;
    top->setSpacing(Theme::spacingSmall);
    top->addWidget(m_search, 1);
    top->addWidget(m_actionButton);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Theme::spacingLarge, Theme::spacingLarge, Theme::spacing, Theme::spacingLarge);
    layout->setSpacing(Theme::spacing);
    layout->addLayout(top);
    layout->addWidget(m_table, 1);

    connect(m_search, &QLineEdit::textChanged, this, &ClientListViewController::applySearch);
    watchSettings();
    updateMenuChecks();
    updateCustomerNumberColumn();

    // The pane starts on the first client listed.
    if (TherapistManager::currentTherapist && m_proxy->rowCount() > 0)
        globalSelectedClient().setValue(m_proxy->client(0));
}

ClientListViewController::~ClientListViewController()
{
    // The connected lambdas use members of this class, which are gone before QObject's destructor
    // would cut the connections, so they are cut here.
    QObject::disconnect(m_settingsChanged);
    QObject::disconnect(m_settingsGone);
}

Settings *ClientListViewController::settings() const
{
    Therapist *t = TherapistManager::currentTherapist;
    return t ? t->settings() : nullptr;
}

Therapist *ClientListViewController::therapist() const
{
    return TherapistManager::currentTherapist;
}

bool ClientListViewController::SettingsUseCustomerNumber() const
{
    const Settings *s = settings();
    return s && s->useCustomerNumber();
}

int ClientListViewController::sortMode() const
{
    const Settings *s = settings();
    return s ? s->clientListSort() : 0;
}

void ClientListViewController::setSortMode(int mode)
{
    // Only the setting is written. The check marks follow when the settings report the changed
    // key, which also covers a change made in another pane.
    if (Settings *s = settings())
        s->setClientListSort(mode);
}

void ClientListViewController::watchSettings()
{
    const Settings *s = settings();
    // Settings already watched are not connected a second time, so this can be called on every
    // show.
    if (s == m_watchedSettings)
        return;
    QObject::disconnect(m_settingsChanged);
    QObject::disconnect(m_settingsGone);
    m_watchedSettings = s;
    if (!s)
        return;
    store::ObjectNotifier *n = const_cast<Settings *>(s)->notifier();
    m_settingsChanged = connect(n, &store::ObjectNotifier::changed, this, [this](const QString &key) {
        if (key == Settings::Keys::useCustomerNumber)
            updateCustomerNumberColumn();
        else if (key == Settings::Keys::clientListSort || key == Settings::Keys::showActiveClients
                 || key == Settings::Keys::showInactiveClients)
            updateMenuChecks();
    });
    // Forgetting the pointer matters beyond tidiness: new settings could be created at the same
    // address, and the comparison above would then take them for the ones already watched.
    m_settingsGone = connect(n, &QObject::destroyed, this, [this] { m_watchedSettings = nullptr; });
}

void ClientListViewController::updateMenuChecks()
{
    const Settings *s = settings();
    const int mode = sortMode();
    for (int i = 0; i < m_sortActions.size(); ++i)
        m_sortActions.at(i)->setChecked(i == (mode >= 0 && mode <= 4 ? mode : 0));
    if (s && filterActiveProfile && filterInactiveProfile) {
        filterActiveProfile->setChecked(s->showActiveClients());
        filterInactiveProfile->setChecked(s->showInactiveClients());
    }
}

void ClientListViewController::updateCustomerNumberColumn()
{
    m_table->setColumnHidden(ClientListModel::CustomerNumberColumn, !SettingsUseCustomerNumber());
}

void ClientListViewController::applySearch()
{
    Therapist *t = therapist();
    const QString text = m_search->text().trimmed();
    // Remembers which search the shared filter now holds, so that another pane can tell in
    // showEvent() whether its own text has to be applied again.
    appliedSearch = text;
    if (!t)
        return;
    if (text.isEmpty()) {
        // An empty function stands for no search; text made of spaces ends here too, since it was
        // trimmed.
        t->setClientSearchFilter({});
        return;
    }
    // The names as the list keeps them for searching: a keystroke reads no record.
    t->setClientSearchFilter([needle = text.toCaseFolded(), model = QPointer<ClientListModel>(m_model)](const Client *c) {
        return !model || model->searchText(c).contains(needle);
    });
}

QList<int> ClientListViewController::selectedIndexes() const
{
    QList<int> rows;
    for (const Client *c : selectedClients.value()) {
        // Rows are looked up in the proxy, so a selected client that is filtered out now gives -1
        // and is skipped, yet stays in selectedClients.
        const int row = m_proxy->rowOf(c);
        if (row < 0)
            continue;
        if (AppState::tutorialActive && clientClectClosures)
            clientClectClosures(true);
        if (!rows.contains(row))
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Sorts the rows, drops duplicates and publishes client by client, so observers of selectedClients
// see it emptied and then growing. For 5, 2, 5 the rows become 2, 5, and globalSelectedClient()
// and lastSelectedClientRow end on row 5. An empty list clears selectedClients but leaves the
// client chosen last in globalSelectedClient().
void ClientListViewController::setSelectedIndexes(const QList<int> &indexes)
{
    QList<int> rows = indexes;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    selectedClients.setValue({});
    QList<Client *> chosen;
    for (int row : std::as_const(rows)) {
        Client *c = m_proxy->client(row);
        // A row the proxy does not have gives no client and is passed over.
        if (!c)
            continue;
        globalSelectedClient().setValue(c);
        lastSelectedClientRow = row;
        chosen.append(c);
        selectedClients.setValue(chosen);
    }
}

void ClientListViewController::tableSelectionChanged()
{
    // Set while rows change or the code itself selects; publishing then would overwrite the user's
    // choice.
    if (m_silent)
        return;
    QList<int> rows;
    for (const QModelIndex &i : m_table->selectionModel()->selectedRows())
        rows.append(i.row());
    setSelectedIndexes(rows);
    if (AppState::tutorialActive && clientClectClosures && !rows.isEmpty())
        clientClectClosures(true);
}

void ClientListViewController::selectRowsSilently(const QList<int> &rows)
{
    // The former value is put back at the end, because restoreSelection() calls this while already
    // silent and must stay so until it is done.
    const bool was = m_silent;
    m_silent = true;
    QItemSelection selection;
    for (int row : rows)
        selection.select(m_proxy->index(row, 0), m_proxy->index(row, ClientListModel::ColumnCount - 1));
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current cell, from which the keyboard goes on, without touching the
    // selection just made.
    if (!rows.isEmpty())
        m_table->selectionModel()->setCurrentIndex(m_proxy->index(rows.last(), 0), QItemSelectionModel::NoUpdate);
    m_silent = was;
}

void ClientListViewController::restoreSelection()
{
    // Ends the silence begun by the signals sent before a change. Since selectedClients was left
    // alone meanwhile, a client hidden by a search is selected again once the search is cleared,
    // unless the user has picked another one.
    m_silent = true;
    selectRowsSilently(selectedIndexes());
    m_silent = false;
}

void ClientListViewController::actionPopup_Clicked(QAction *item)
{
    const QString identifier = item ? item->objectName() : QString();
    if (identifier == QLatin1String("clientActionAddClient")
        || identifier == QLatin1String("clientActionDeleteClient")) {
        const QWidget *page = parentWidget();
        if (!page || !page->parentWidget() || !shellView)
            return;
        // The section is set before the tab is selected, so the choice is already in place when
        // the page comes up.
        manageProfileSection().setValue(identifier == QLatin1String("clientActionAddClient")
                                            ? ManageProfileSection::newProfile
                                            : ManageProfileSection::deleteProfile);
        shellView->SelectTab(ShellViewController::navigationTabs::manageProfile);
        return;
    }
    const bool active = identifier == QLatin1String("clientActionShowActive");
    const bool inactive = identifier == QLatin1String("clientActionShowInactive");
    if (!active && !inactive)
        return;
    Settings *s = settings();
    Therapist *t = therapist();
    if (!s || !t)
        return;
    // The new state is the opposite of the setting, not of the menu entry, which has already
    // toggled itself on the click. With active clients shown, show becomes false, and setChecked()
    // brings the entry in line with the setting.
    const bool show = !(active ? s->showActiveClients() : s->showInactiveClients());
    item->setChecked(show);
    if (active)
        s->setShowActiveClients(show);
    else
        s->setShowInactiveClients(show);
    t->setDropdownFilter({});
}

void ClientListViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimized window is
    // restored; the pane was not left then, so its state is kept.
    if (event->spontaneous())
        return;
    watchSettings();
    // If the load does not finish within its first slice, the lookup below works on the former
    // rows, and restoreSelection() corrects the selection when the new ones arrive.
    m_model->reload();
    // If another pane applied "mei" and this one's field is empty, the texts differ and
    // applySearch() removes the filter; with equal texts nothing is filtered again.
    if (m_search->text().trimmed() != appliedSearch)
        applySearch();
    // The client chosen last stays chosen, wherever its row is now; the last
    // row counts only when that client is not listed here.
    int row = m_proxy->rowOf(globalSelectedClient().value());
    // The remembered row may lie past the end of a list that got shorter: row 6 is not used when
    // only 5 rows are left, and nothing is selected then.
    if (row < 0 && lastSelectedClientRow >= 0 && lastSelectedClientRow < m_proxy->rowCount())
        row = lastSelectedClientRow;
    if (row >= 0) {
        // Not silent, unlike restoreSelection(): if this changes the table's selection,
        // tableSelectionChanged() publishes it, so selectedClients of this pane follows a client
        // chosen elsewhere.
        m_table->selectionModel()->select(
            QItemSelection(m_proxy->index(row, 0), m_proxy->index(row, ClientListModel::ColumnCount - 1)),
            QItemSelectionModel::ClearAndSelect);
        m_table->selectionModel()->setCurrentIndex(m_proxy->index(row, 0), QItemSelectionModel::NoUpdate);
    }
    updateMenuChecks();
    updateCustomerNumberColumn();
    m_table->horizontalScrollBar()->setValue(0);
    // Comes after the selection, because making a row current can scroll the table; the offset is
    // the one hideEvent() stored when the pane was last left.
    m_table->verticalScrollBar()->setValue(int(clientListScrollOffset));
}

void ClientListViewController::hideEvent(QHideEvent *event)
{
    // The offset is in the scroll bar's own units and is put back as it is by showEvent().
    clientListScrollOffset = m_table->verticalScrollBar()->value();
    QWidget::hideEvent(event);
}
