/*
 * Loads a therapist's clients in short slices on the event loop and shows them as a sorted table.
 * setTherapist() connects to the store's notifications and calls reload(), which reads the keys;
 * fillFor() turns keys into records, reads what sorting and searching need, sorts, and hands the
 * result to showSorted(). scheduleSlice() repeats fillFor() until it returns true. m_generation
 * ties a queued slice to the load that asked for it. Later record changes end in a row update, a
 * refilter or another reload().
 */
#include "clients/ClientListModel.h"

#include "model/Client.h"
#include "model/ClientSortOrder.h"
#include "model/CoreDataManager.h"
#include "model/Person.h"
#include "model/PracticeIndex.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/Theme.h"

#include "store/Context.h"

#include <QBrush>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QTimer>

#include <limits>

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
    // The application object owns the model and deletes it at exit, so a QPointer is held: it
    // turns null then instead of dangling.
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
    // The pointer travels as a number through the role, so this also works for an index of a
    // proxy, whose internal pointer says nothing about the client. An invalid index gives an empty
    // variant, hence 0 and a null pointer.
    return reinterpret_cast<Client *>(index.data(ClientRole).value<quintptr>());
}

void ClientListModel::setTherapist(Therapist *therapist)
{
    // The old therapist's connections go first, so that none of its signals reaches the model
    // while the rows are swapped.
    QObject::disconnect(m_therapistChanged);
    QObject::disconnect(m_therapistGone);
    QObject::disconnect(m_contextChanged);
    beginResetModel();
    forgetAll();
    m_therapist = therapist;
    if (m_therapist) {
        store::ObjectNotifier *n = m_therapist->notifier();
        m_therapistChanged = connect(n, &store::ObjectNotifier::changed, this, &ClientListModel::therapistChanged);
        // The store closed: its records are gone, so are the rows.
        m_therapistGone = connect(n, &QObject::destroyed, this, [this] {
            QObject::disconnect(m_contextChanged);
            beginResetModel();
            forgetAll();
            m_therapist = nullptr;
            endResetModel();
            Q_EMIT filterChanged();
        });
        // One connection for all rows: a practice has thousands of clients.
        const store::Model &model = m_therapist->context()->model();
        const store::EntityDescription *clientEntity = model.entity(Client::entityName());
        const store::EntityDescription *personEntity = model.entity(Person::entityName());
        m_contextChanged = connect(
            m_therapist->context(), &store::Context::objectChanged, this,
            [this, clientEntity, personEntity](store::ManagedObject *object, const QString &key) {
                if (&object->entity() == clientEntity) {
                    // The cached text is dropped before clientChanged(), which may start a reload
                    // that reads it again for sorting and searching.
                    m_searchTexts.remove(static_cast<Client *>(object));
                    clientChanged(static_cast<Client *>(object), key);
                } else if (&object->entity() == personEntity && !m_searchTexts.isEmpty()
                           && (key == Person::Keys::codeName || key == Person::Keys::firstName
                               || key == Person::Keys::lastName)) {
                    m_searchTexts.remove(static_cast<Person *>(object)->personClient());
                }
            });
    }
    endResetModel();
    // Sent before reload() so that the panes' proxies take the new therapist's filter first and
    // the rows arriving later are judged by it.
    Q_EMIT filterChanged();
    reload();
}

void ClientListModel::forgetAll()
{
    // A slice still queued holds the old number and returns without touching the emptied lists.
    ++m_generation;
    m_filling = m_sliceScheduled = false;
    m_keys.clear();
    m_made.clear();
    m_prepared = 0;
    m_clients.clear();
    m_rows.clear();
    m_avatars.clear();
    m_searchTexts.clear();
}

const QString &ClientListModel::searchText(const Client *client) const
{
    auto it = m_searchTexts.find(client);
    if (it == m_searchTexts.end()) {
        const Person *p = client->person();
        // The line break keeps a search from matching across two names: with code name "AB" and
        // first name "Cd", the search "bc" finds nothing in "ab\ncd".
        const QString text = p ? p->codeName() + QLatin1Char('\n') + p->firstName() + QLatin1Char('\n') + p->lastName()
                               : QString();
        // The returned reference points into the hash, so it holds only until the cache next
        // changes.
        it = m_searchTexts.insert(client, text.toCaseFolded());
    }
    return *it;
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
    QElapsedTimer timer;
    timer.start();
    ++m_generation;
    m_sliceScheduled = false;
    m_keys = m_therapist->context()->relationKeys(m_therapist, Therapist::Keys::clients);
    m_made.clear();
    m_prepared = 0;
    m_filling = true;
    const int mode = sortMode();
    // Modes 2 and 3 sort by session data from the practice index, which is started here so that it
    // can get ready while the records are being read.
    if (mode == 2 || mode == 3)
        PracticeIndex::of(m_therapist->context())->start();
    // A small practice is done at once, as before; a large one's first slice
    // is what the keys' query left of it.
    if (!fillFor(qMax(0, sliceMilliseconds - int(timer.elapsed())), false))
        scheduleSlice();
}

void ClientListModel::fillNow()
{
    if (m_filling && m_therapist) {
        PracticeIndex::of(m_therapist->context())->fillNow();
        fillFor(std::numeric_limits<int>::max(), true);
    }
}

void ClientListModel::scheduleSlice()
{
    if (m_sliceScheduled)
        return;
    m_sliceScheduled = true;
    QTimer::singleShot(0, this, [this, generation = m_generation] {
        // A newer load has already reset m_sliceScheduled and may have queued its own slice, so an
        // outdated one leaves the flag alone.
        if (generation != m_generation || !m_filling)
            return;
        m_sliceScheduled = false;
        if (!fillFor(sliceMilliseconds, true))
            scheduleSlice();
    });
}

bool ClientListModel::fillFor(int milliseconds, bool fresh)
{
    QElapsedTimer timer;
    timer.start();
    store::Context *context = m_therapist->context();
    constexpr qsizetype batch = 64;
    // Tells whether this call has done other work before sorting. The call from reload() counts as
    // such from the start, since the key query ran just before it.
    bool worked = !fresh;
    // The records, a batch per query.
    while (m_made.size() < m_keys.size()) {
        worked = true;
        // The number of records made is also the place to go on from: with 130 keys the batches
        // are 64, 64 and 2, and a slice that stops after the first resumes at key 64.
        const QList<qint64> part = m_keys.mid(m_made.size(), batch);
        const QList<store::ManagedObject *> made = context->objectsWithIDs(Client::entityName(), part);
        if (made.size() != part.size()) {
            // A key of no record (deleted meanwhile): the list is read again.
            m_keys = context->relationKeys(m_therapist, Therapist::Keys::clients);
            m_made.clear();
            m_prepared = 0;
            continue;
        }
        for (store::ManagedObject *o : made)
            m_made.append(static_cast<Client *>(o));
        if (timer.elapsed() >= milliseconds)
            return false;
    }
    // What the list is sorted and searched by: the clients' plain values
    // and their names (stored encrypted), each read once.
    while (m_prepared < m_made.size()) {
        worked = true;
        const QList<Client *> part = m_made.mid(m_prepared, batch);
        // Fetches the batch's persons together, so that searchText() below does not have to fetch
        // them one by one.
        context->prefetchToOne(QList<store::ManagedObject *>(part.cbegin(), part.cend()), Client::Keys::person);
        for (const Client *c : part) {
            // The result is not needed; the call makes the record's values get read here, within
            // the slice's time, and not during the sort.
            c->active();
            searchText(c);
        }
        m_prepared += part.size();
        if (timer.elapsed() >= milliseconds)
            return false;
    }
    const int mode = sortMode();
    // Returning false queues another slice, so the model keeps asking between events until the
    // index is ready.
    if ((mode == 2 || mode == 3) && !PracticeIndex::of(context)->isReady())
        return false;
    // Sorting thousands of clients by their names takes a step of its own.
    if (worked && m_made.size() > sortedWithOtherWork)
        return false;
    QList<Client *> clients = m_made;
    if (const Settings *s = m_therapist->settings(); s && s->doNotLoadInactiveProfiles())
        clients.removeIf([](const Client *c) { return !c->active(); });
    showSorted(ClientSortOrder::sorted(clients, mode));
    return true;
}

void ClientListModel::showSorted(const QList<Client *> &sorted)
{
    m_filling = false;
    m_made.clear();
    m_keys.clear();
    // An unchanged list causes no reset, so the views keep their selection and scroll position
    // when a reload finds nothing new; filled() is sent either way.
    if (sorted != m_clients) {
        beginResetModel();
        m_clients = sorted;
        m_rows.clear();
        for (int i = 0; i < m_clients.size(); ++i)
            m_rows.insert(m_clients.at(i), i);
        endResetModel();
    }
    Q_EMIT filled();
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
    // A client without a row is not shown, so there is nothing to update for it.
    const int row = rowOf(client);
    if (row < 0)
        return;
    if (key == store::isDeletedKey) {
        reload();
        return;
    }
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
    // The key is made of the values behind the picture, so clients with the same ones share a
    // pixmap, and a changed avatar or active state leads to another entry without clearing the old
    // one.
    const QString key = client->avatar1() + QLatin1Char('|') + client->avatar2()
        + (client->active() ? QStringLiteral("|a") : QStringLiteral("|i"));
    auto it = m_avatars.find(key);
    if (it == m_avatars.end()) {
        const QImage image = client->prop_avatar();
        QPixmap pixmap;
        if (!image.isNull())
            pixmap = QPixmap::fromImage(image.scaled(Theme::avatarListSize * 2, Theme::avatarListSize * 2,
                                                     Qt::KeepAspectRatio, Qt::SmoothTransformation));
        // The image was scaled to twice the list size; a ratio of 2 makes it draw at the list size
        // and stay sharp on high-resolution screens.
        pixmap.setDevicePixelRatio(2.0);
        it = m_avatars.insert(key, pixmap);
    }
    return *it;
}

QVariant ClientListModel::data(const QModelIndex &index, int role) const
{
    // value() gives a null pointer for a row past the end, so an outdated index yields an empty
    // variant.
    const Client *c = index.isValid() ? m_clients.value(index.row()) : nullptr;
    if (!c)
        return {};
    // Answered before the columns are told apart, so either cell of a row leads to its client.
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
        // A client without a number shows an empty cell, which differs from one with the number 0.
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
