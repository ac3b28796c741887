#pragma once
// The logged-in therapist's clients in the order of the sort setting, for
// every client list pane (one model, many panes; each pane filters it with
// its own ClientListFilterModel).
//
// Rows follow the records: a change of a shown value updates its row only;
// the model resets only when the clients or their order change. Filters live
// in the panes' proxies; filterChanged() tells them to refilter.
//
// The rows are made in slices between events: the clients' records, then
// what they are sorted by (code names and last names are stored encrypted;
// the session counts and dates come from the practice index), then one
// reset with the clients in their order. Until then the rows shown are the
// ones before (none at first); a change meanwhile starts the slices again,
// which then find most of their work done.

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QPixmap>

class Client;
class Therapist;

class ClientListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { NameColumn = 0, CustomerNumberColumn = 1, ColumnCount = 2 };
    enum Role { ClientRole = Qt::UserRole + 1 };

    explicit ClientListModel(Therapist *therapist, QObject *parent = nullptr);
    ~ClientListModel() override;

    // The model of the logged-in therapist, made on first use and shared by
    // every pane.
    static ClientListModel *shared();
    static Client *clientAt(const QModelIndex &index);

    Therapist *therapist() const { return m_therapist; }
    void setTherapist(Therapist *therapist);
    const QList<Client *> &clients() const { return m_clients; }
    Client *client(int row) const { return m_clients.value(row); }
    int rowOf(const Client *client) const { return m_rows.value(client, -1); }

    // Reads the sorted clients again (in slices); resets the rows only when
    // the clients or their order changed.
    void reload();
    // The text a search looks into: code name, first and last name, folded
    // for a search that ignores case. Made with the rows, kept until the
    // client or its person changes.
    const QString &searchText(const Client *client) const;

    // True while the rows are being made.
    bool isFilling() const { return m_filling; }
    // Makes what is left of the rows at once.
    void fillNow();

    // How long one slice may take, and the most clients sorted in a step
    // that did other work before.
    static inline int sliceMilliseconds = 8;
    static inline int sortedWithOtherWork = 2000;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

Q_SIGNALS:
    // The therapist's client filter changed, or a client's active state.
    void filterChanged();
    // The rows were made (after a reload).
    void filled();

private:
    void therapistChanged(const QString &key);
    void clientChanged(Client *client, const QString &key);
    void forgetAll();
    int sortMode() const;
    QPixmap avatar(const Client *client) const;
    // One slice of making the rows; true once they are made. A slice is
    // `fresh` when it is a step of its own.
    bool fillFor(int milliseconds, bool fresh);
    void scheduleSlice();
    void showSorted(const QList<Client *> &sorted);

    Therapist *m_therapist = nullptr;
    QMetaObject::Connection m_therapistChanged;
    QMetaObject::Connection m_therapistGone;
    QMetaObject::Connection m_contextChanged;
    QList<Client *> m_clients;
    QHash<const Client *, int> m_rows;
    mutable QHash<QString, QPixmap> m_avatars;
    mutable QHash<const Client *, QString> m_searchTexts;

    // The rows being made: the therapist's clients by key, those made into
    // records, and how many of them have what they are sorted by read.
    bool m_filling = false;
    bool m_sliceScheduled = false;
    quint64 m_generation = 0;
    QList<qint64> m_keys;
    QList<Client *> m_made;
    qsizetype m_prepared = 0;
};
