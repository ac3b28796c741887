#include "clients/ClientListModel.h"

#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/Theme.h"

#include <QBrush>
#include <QCoreApplication>
#include <QImage>
#include <QPointer>

ClientListModel::ClientListModel(Therapist *therapist, QObject *parent) : QAbstractTableModel(parent)
{
    setTherapist(therapist);
}

ClientListModel::~ClientListModel()
{
    forgetAll();
}

ClientListModel *ClientListModel::shared()
{
    static QPointer<ClientListModel> instance;
    Therapist *current = TherapistManager::currentTherapist;
    if (!instance) {
        instance = new ClientListModel(current, QCoreApplication::instance());
        // A restore swaps the store: the rows come from the therapist loaded anew.
        QObject::connect(&CoreDataManager::shared(), &CoreDataManager::userDataDidSwap, instance,
                         [] { instance->setTherapist(TherapistManager::currentTherapist); });
    } else if (instance->therapist() != current)
        instance->setTherapist(current);
    return instance;
}

Client *ClientListModel::clientAt(const QModelIndex &index)
{
    return reinterpret_cast<Client *>(index.data(ClientRole).value<quintptr>());
}

void ClientListModel::setTherapist(Therapist *therapist)
{
    QObject::disconnect(m_therapistChanged);
    QObject::disconnect(m_therapistGone);
    beginResetModel();
    forgetAll();
    m_therapist = therapist;
    if (m_therapist) {
        store::ObjectNotifier *n = m_therapist->notifier();
        m_therapistChanged = connect(n, &store::ObjectNotifier::changed, this, &ClientListModel::therapistChanged);
        // The store closed: its records are gone, so are the rows.
        m_therapistGone = connect(n, &QObject::destroyed, this, [this] {
            beginResetModel();
            forgetAll();
            m_therapist = nullptr;
            endResetModel();
            Q_EMIT filterChanged();
        });
        m_clients = m_therapist->prop_clientsSorted();
        for (int i = 0; i < m_clients.size(); ++i) {
            m_rows.insert(m_clients.at(i), i);
            watch(m_clients.at(i));
        }
    }
    endResetModel();
    Q_EMIT filterChanged();
}

void ClientListModel::forgetAll()
{
    for (const QMetaObject::Connection &c : std::as_const(m_watched))
        QObject::disconnect(c);
    m_watched.clear();
    m_clients.clear();
    m_rows.clear();
    m_avatars.clear();
}

void ClientListModel::watch(Client *client)
{
    if (m_watched.contains(client))
        return;
    m_watched.insert(client, connect(client->notifier(), &store::ObjectNotifier::changed, this,
                                     [this, client](const QString &key) { clientChanged(client, key); }));
}

int ClientListModel::sortMode() const
{
    const Settings *s = m_therapist ? m_therapist->settings() : nullptr;
    return s ? s->clientListSort() : 0;
}

void ClientListModel::reload()
{
    if (!m_therapist)
        return;
    const QList<Client *> sorted = m_therapist->prop_clientsSorted();
    if (sorted == m_clients)
        return;
    beginResetModel();
    for (auto it = m_watched.begin(); it != m_watched.end();) {
        if (!sorted.contains(const_cast<Client *>(it.key()))) {
            QObject::disconnect(it.value());
            it = m_watched.erase(it);
        } else {
            ++it;
        }
    }
    m_clients = sorted;
    m_rows.clear();
    for (int i = 0; i < m_clients.size(); ++i) {
        m_rows.insert(m_clients.at(i), i);
        watch(m_clients.at(i));
    }
    endResetModel();
}

void ClientListModel::therapistChanged(const QString &key)
{
    if (key == Therapist::Keys::prop_clientsSorted)
        reload();
    else if (key == Therapist::Keys::clientFilter)
        Q_EMIT filterChanged();
}

void ClientListModel::clientChanged(Client *client, const QString &key)
{
    if (key == store::isDeletedKey) {
        reload();
        return;
    }
    const int row = rowOf(client);
    if (row < 0)
        return;
    const int mode = sortMode();
    if (key == Client::Keys::nameToShowWithActiveState || key == Client::Keys::prop_avatar) {
        Q_EMIT dataChanged(index(row, NameColumn), index(row, NameColumn));
        // The names are the keys of the text orders.
        if (key == Client::Keys::nameToShowWithActiveState && (mode == 0 || mode == 1 || mode < 0 || mode > 4))
            reload();
    } else if (key == Client::Keys::customerNumber) {
        Q_EMIT dataChanged(index(row, CustomerNumberColumn), index(row, CustomerNumberColumn));
        if (mode == 4)
            reload();
    } else if (key == Client::Keys::sessions) {
        if (mode == 2 || mode == 3)
            reload();
    } else if (key == Client::Keys::active) {
        Q_EMIT filterChanged();
    }
}

int ClientListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_clients.size());
}

int ClientListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QPixmap ClientListModel::avatar(const Client *client) const
{
    const QString key = client->avatar1() + QLatin1Char('|') + client->avatar2()
        + (client->active() ? QStringLiteral("|a") : QStringLiteral("|i"));
    auto it = m_avatars.find(key);
    if (it == m_avatars.end()) {
        const QImage image = client->prop_avatar();
        QPixmap pixmap;
        if (!image.isNull())
            pixmap = QPixmap::fromImage(image.scaled(Theme::avatarListSize * 2, Theme::avatarListSize * 2,
                                                     Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(2.0);
        it = m_avatars.insert(key, pixmap);
    }
    return *it;
}

QVariant ClientListModel::data(const QModelIndex &index, int role) const
{
    const Client *c = index.isValid() ? m_clients.value(index.row()) : nullptr;
    if (!c)
        return {};
    if (role == ClientRole)
        return QVariant::fromValue(reinterpret_cast<quintptr>(c));
    if (index.column() == NameColumn) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return c->nameToShowWithActiveState();
        case Qt::DecorationRole:
            return avatar(c);
        case Qt::ForegroundRole:
            return c->active() ? QVariant() : QVariant(QBrush(Theme::textSecondary));
        default:
            return {};
        }
    }
    if (index.column() == CustomerNumberColumn && role == Qt::DisplayRole) {
        const auto number = c->customerNumber();
        return number ? QString::number(*number) : QString();
    }
    if (index.column() == CustomerNumberColumn && role == Qt::TextAlignmentRole)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant ClientListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == NameColumn ? QStringLiteral("Klient") : QStringLiteral("Kd.-Nr.");
}
