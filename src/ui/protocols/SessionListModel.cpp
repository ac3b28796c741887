/*
 * Serves the sessions of one client as a flat table, from its own list of pointers in m_sessions.
 * setClient() swaps the whole list within a model reset. After that the client's notifier leads to
 * syncSessions(), which turns differences into single row removals and insertions, while a
 * session's own notifier refreshes just its row. m_sessions and m_watched have to change together,
 * so that a listed session is watched and one that left is not.
 */
#include "protocols/SessionListModel.h"

#include "accounting/Money.h"
#include "model/Client.h"
#include "model/Session.h"

SessionListModel::SessionListModel(QObject *parent) : QAbstractTableModel(parent)
{
}

// Its connections go with it; a reset here would reach views that are
// themselves half destroyed (the pane owning this model is its parent).
SessionListModel::~SessionListModel() = default;

void SessionListModel::setClient(Client *client)
{
    // Setting the same client again causes no reset, so views keep their selection and scroll
    // position.
    if (client == m_client)
        return;
    beginResetModel();
    // The connections to the old client and its sessions end before the lists are emptied;
    // otherwise their changes would still arrive here.
    QObject::disconnect(m_clientChanged);
    QObject::disconnect(m_clientGone);
    for (const QMetaObject::Connection &c : std::as_const(m_watched))
        QObject::disconnect(c);
    m_watched.clear();
    m_sessions.clear();
    m_client = client;
    if (client) {
        store::ObjectNotifier *n = client->notifier();
        m_clientChanged = connect(n, &store::ObjectNotifier::changed, this, [this](const QString &key) {
            if (key == Client::Keys::sessions)
                syncSessions();
            else if (key == store::isDeletedKey)
                setClient(nullptr);
        });
        // The store closed: every record is gone.
        m_clientGone = connect(n, &QObject::destroyed, this, [this] {
            // The records are not read here, only the pointers to them dropped.
            beginResetModel();
            m_watched.clear();
            m_sessions.clear();
            m_client = nullptr;
            endResetModel();
        });
        m_sessions = client->prop_sessions();
        for (Session *s : std::as_const(m_sessions))
            watch(s);
    }
    endResetModel();
}

void SessionListModel::watch(Session *session)
{
    m_watched.insert(session, connect(session->notifier(), &store::ObjectNotifier::changed, this, [this, session] {
        // The row is looked up at each change, since removals shift the rows after them.
        const int row = int(m_sessions.indexOf(session));
        if (row >= 0)
            Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
    }));
}

void SessionListModel::unwatch(Session *session)
{
    // take() also removes the entry; for a session that isn't watched it gives an empty
    // connection, and disconnecting that does nothing.
    QObject::disconnect(m_watched.take(session));
}

void SessionListModel::syncSessions()
{
    const QList<Session *> now = m_client ? m_client->sessions() : QList<Session *>();
    // Runs from the end, so a removal doesn't shift rows still to be checked. With rows A, B, C
    // and a client that now has A, C, D, row 1 goes here and D is added below as row 2.
    for (int row = int(m_sessions.size()) - 1; row >= 0; --row) {
        Session *s = m_sessions.at(row);
        if (now.contains(s))
            continue;
        beginRemoveRows({}, row, row);
        unwatch(s);
        m_sessions.removeAt(row);
        endRemoveRows();
    }
    for (Session *s : now) {
        if (m_sessions.contains(s))
            continue;
        // New sessions go to the end, whatever their place in the client's list; the order shown
        // is the proxy's.
        const int row = int(m_sessions.size());
        beginInsertRows({}, row, row);
        m_sessions.append(s);
        watch(s);
        endInsertRows();
    }
}

int SessionListModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children: a valid parent gets 0, as a table model must answer.
    return parent.isValid() ? 0 : int(m_sessions.size());
}

int SessionListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SessionListModel::data(const QModelIndex &index, int role) const
{
    // value() gives null for a row out of range, also for the -1 of an invalid index.
    const Session *s = m_sessions.value(index.row());
    if (!s)
        return {};
    // Sorted as a date, not as the text shown: "02.01.2024" would come before "31.12.2023".
    if (role == SortRole && index.column() == DateColumn)
        return s->dateTime();
    // The number, not the euro text, for the same reason. The other columns sort by what they
    // show.
    if (role == SortRole && index.column() == CostColumn)
        return s->cost();
    if (role != Qt::DisplayRole && role != SortRole)
        return {};
    switch (index.column()) {
    case DateColumn:
        return s->dateTime().isValid() ? s->dateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")) : QString();
    case ServiceColumn:
        return s->prop_typeOfService().value_or(QString());
    case CostColumn:
        return Money::euroText(s->cost());
    case PaidColumn:
        return s->prop_paid();
    case BillCodeColumn:
        return s->billCode();
    default:
        return {};
    }
}

QVariant SessionListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case DateColumn:
        return QStringLiteral("Datum");
    case ServiceColumn:
        return QStringLiteral("Leistung");
    case CostColumn:
        return QStringLiteral("Kosten");
    case PaidColumn:
        return QStringLiteral("Bezahlt");
    case BillCodeColumn:
        return QStringLiteral("Rechnungsnummer");
    default:
        return {};
    }
}
