/*
 * Shows a client's sessions in a table, sorted by date through a proxy, and keeps three things in
 * step: the table's selection, selectedSessions and the one open session. A choice by the user
 * runs through tableSelectionChanged(), which publishes the open session, then the chosen ones,
 * and last calls action. When rows change by themselves the way is reversed: selectRowsSilently()
 * rebuilds the table's selection from selectedSessions, with m_silent keeping
 * tableSelectionChanged() out. Row numbers here are those of the proxy, not of the model.
 */
#include "protocols/SessionListViewController.h"

#include "clients/ClientSelection.h"
#include "controls/ClickableTableView.h"
#include "model/CoreDataManager.h"
#include "model/Session.h"
#include "protocols/SessionListModel.h"
#include "shell/AppState.h"
#include "shell/Theme.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

SessionListViewController::SessionListViewController(QWidget *parent)
    : QWidget(parent)
    , selectedSessions(QList<Session *>())
    , m_model(new SessionListModel(this))
    , m_proxy(new QSortFilterProxyModel(this))
    , m_table(new ClickableTableView(this))
{
    setObjectName(QStringLiteral("sessionListPane"));
    setMinimumWidth(240);
    // Oldest first: the order in which bills split the sessions.
    m_proxy->setSourceModel(m_model);
    m_proxy->setSortRole(SessionListModel::SortRole);
    // A session whose date is changed moves to its new place at once.
    m_proxy->setDynamicSortFilter(true);
    m_proxy->sort(SessionListModel::DateColumn, Qt::AscendingOrder);

    // Rows that come, go or move are not the user's choice: the selection is
    // put back from selectedSessions without publishing anything. These run
    // before the selection model's own connections, made by setModel.
    for (auto about : {&QAbstractItemModel::rowsAboutToBeRemoved, &QAbstractItemModel::rowsAboutToBeInserted})
        connect(m_proxy, about, this, [this] { m_silent = true; });
    connect(m_proxy, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_silent = true; });
    connect(m_proxy, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { m_silent = true; });
    // Works from sessions, not from remembered rows, so the selection follows a session that
    // moved. It also ends the silence begun by the signals above, as selectRowsSilently() leaves
    // m_silent false.
    const auto restore = [this] { selectRowsSilently(selectedIndexes()); };
    // A session that leaves the list (deleted, moved to another client) is
    // no longer among the chosen ones.
    connect(m_proxy, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex &, int first, int last) {
        // Has to happen before the removal: afterwards the row numbers no longer lead to the
        // sessions that went.
        const QList<Session *> arranged = arrangedObjects();
        // Both ends belong to the range: first 2 and last 4 are three rows.
        m_leaving = arranged.mid(first, last - first + 1);
    });
    connect(m_proxy, &QAbstractItemModel::rowsRemoved, this, [this, restore] {
        QList<Session *> staying = selectedSessions.value();
        const qsizetype before = staying.size();
        staying.removeIf([this](Session *s) { return m_leaving.contains(s); });
        m_leaving.clear();
        // Published only if a chosen session has left; the loss of other rows changes nothing for
        // listeners.
        if (staying.size() != before)
            selectedSessions.setValue(staying);
        restore();
    });
    connect(m_proxy, &QAbstractItemModel::rowsInserted, this, restore);
    connect(m_proxy, &QAbstractItemModel::modelReset, this, restore);
    connect(m_proxy, &QAbstractItemModel::layoutChanged, this, restore);

    m_table->setObjectName(QStringLiteral("sessionListTable"));
    m_table->setModel(m_proxy);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(Theme::rowHeight - Theme::spacing);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(SessionListModel::ServiceColumn, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionsClickable(false);
    // Must follow setModel(), which gives the table a new selection model.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SessionListViewController::tableSelectionChanged);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Theme::spacing, Theme::spacingLarge, Theme::spacing, Theme::spacingLarge);
    layout->addWidget(m_table);

    // A restore replaces every record.
    connect(&CoreDataManager::shared(), &CoreDataManager::userDataWillSwap, this, [this] {
        // The client goes first: the reset then restores from a list without client, which selects
        // nothing, before the chosen sessions are dropped.
        setActiveClient(nullptr);
        selectedSessions.setValue({});
    });
}

SessionListViewController::~SessionListViewController() = default;

RecordProperty<Session> &SessionListViewController::selectedSession()
{
    // The open session comes from a global, not from a member, so it is not this pane's own.
    return globalSelectedSession();
}

Client *SessionListViewController::activeClient() const
{
    return m_model->client();
}

void SessionListViewController::setActiveClient(Client *client)
{
    m_model->setClient(client);
}

// Unlike setActiveClient(), this also lets go of the open and the chosen sessions, which belong to
// the client before. For the same client it returns early and they stay.
void SessionListViewController::ChangeActiveClient(Client *client)
{
    if (client == activeClient())
        return;
    setActiveClient(client);
    selectedSession().setValue(nullptr);
    selectedSessions.setValue({});
}

void SessionListViewController::setBillWrittenHidden(bool hidden)
{
    m_billWrittenHidden = hidden;
    m_table->setColumnHidden(SessionListModel::BillCodeColumn, hidden);
}

// The sessions in the order shown: position i in the result is row i of the table, which the
// methods below rely on when they turn rows into sessions and back.
QList<Session *> SessionListViewController::arrangedObjects() const
{
    QList<Session *> rows;
    for (int row = 0; row < m_proxy->rowCount(); ++row)
        rows.append(m_model->session(m_proxy->mapToSource(m_proxy->index(row, 0)).row()));
    return rows;
}

// The rows of the chosen sessions, in the order of selectedSessions and not ascending. Sessions
// that aren't in the list are skipped and a row is listed once.
QList<int> SessionListViewController::selectedIndexes() const
{
    QList<int> rows;
    if (!activeClient())
        return rows;
    const QList<Session *> arranged = arrangedObjects();
    for (Session *s : selectedSessions.value()) {
        const int row = int(arranged.indexOf(s));
        if (row < 0 || rows.contains(row))
            continue;
        rows.append(row);
        if (AppState::tutorialActive && sessionSelectCluser)
            sessionSelectCluser(true);
    }
    return rows;
}

void SessionListViewController::setSelectedIndexes(const QList<int> &rows)
{
    QList<Session *> sessions;
    if (activeClient()) {
        QList<int> sorted = rows;
        // Sorted, so that the sessions are published in table order, however the rows were picked.
        // In a table of 6 rows, {4, 1, 9} gives the sessions of rows 1 and 4.
        std::sort(sorted.begin(), sorted.end());
        const QList<Session *> arranged = arrangedObjects();
        for (int row : sorted)
            if (row >= 0 && row < arranged.size())
                sessions.append(arranged.at(row));
    }
    selectedSessions.setValue(sessions);
}

// The result is true in every case; what counts is that the row's session becomes the open one. If
// nothing was selected before, the chosen sessions are emptied first, and tableSelectionChanged()
// fills them again right after.
bool SessionListViewController::tableView_shouldSelectRow(int row)
{
    if (!activeClient())
        return true;
    const QList<Session *> arranged = arrangedObjects();
    if (row < 0 || row >= arranged.size())
        return true;
    selectedSession().setValue(arranged.at(row));
    if (!m_hadSelection)
        selectedSessions.setValue({});
    return true;
}

void SessionListViewController::tableSelectionChanged()
{
    if (m_silent)
        return;
    QItemSelectionModel *model = m_table->selectionModel();
    // The current row is the one picked last. A click that takes a row out of the selection makes
    // it current but not selected, and the open session then stays as it was.
    const QModelIndex picked = model->currentIndex();
    if (picked.isValid() && model->isRowSelected(picked.row()))
        tableView_shouldSelectRow(picked.row());
    // Updated only now, since tableView_shouldSelectRow() above needs the state before this
    // change.
    m_hadSelection = model->hasSelection();
    QList<int> rows;
    for (const QModelIndex &i : m_table->selectionModel()->selectedRows())
        rows.append(i.row());
    setSelectedIndexes(rows);
    if (AppState::tutorialActive && sessionSelectCluser && !rows.isEmpty())
        sessionSelectCluser(true);
    // action is called only while the open session is among the chosen ones. With rows 1 and 2
    // chosen and row 2 open, deselecting row 1 calls it for row 2 again.
    Session *open = selectedSession().value();
    if (action && open && selectedSessions.value().contains(open))
        action(open);
}

// Replaces the table's selection without telling selectedSessions or calling action; an empty list
// clears it.
void SessionListViewController::selectRowsSilently(const QList<int> &rows)
{
    m_silent = true;
    QItemSelection selection;
    for (int row : rows)
        selection.select(m_proxy->index(row, 0), m_proxy->index(row, m_proxy->columnCount() - 1));
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // tableSelectionChanged() returns early while silent, so the flag is kept up here.
    m_hadSelection = !rows.isEmpty();
    m_silent = false;
}

void SessionListViewController::RestoreSelection()
{
    // With no open session, or one of another client, the selection is left as it is.
    Session *open = selectedSession().value();
    const int row = int(arrangedObjects().indexOf(open));
    if (!open || row < 0)
        return;
    // Silent first and published by hand below: the chosen sessions shrink to the open one, and
    // action is called once.
    selectRowsSilently({row});
    m_table->scrollTo(m_proxy->index(row, 0));
    setSelectedIndexes({row});
    if (action)
        action(open);
}

// Runs each time the pane is shown, so it takes up a session that was opened elsewhere while the
// pane was hidden.
void SessionListViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    RestoreSelection();
}
