/*
 * Presents one therapist's transactions as table rows held in parallel vectors: m_keys, m_records
 * and m_facts share one row number, and m_rowOfKey leads from a key back to it. If the index is
 * ready, reload() fills them at once; otherwise startFill() and fillSlice() gather a copy in
 * m_fill and swap it in with one reset. After that objectChanged() turns store changes into row
 * updates, removals and appends. Records and search texts are made on demand and cached, so const
 * methods write to the mutable members.
 */
#include "finances/TransactionListModel.h"

#include "model/AccElement.h"
#include "accounting/Money.h"
#include "model/ExternalInvoice.h"
#include "model/PracticeIndex.h"
#include "model/Therapist.h"
#include "store/Context.h"
#include "store/ValueTransformer.h"

#include <QElapsedTimer>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QSet>
#include <QTimer>

#include <limits>
#include <utility>

namespace {

const QString earningsKey = Therapist::Keys::accElements;
const QString spendingsKey = Therapist::Keys::accElementsSpendings;

// The day is that of the local time zone: 31 January 23:30 UTC shows as 1 February at UTC+1. An
// invalid date gives an empty text.
QString dayText(const QDateTime &d)
{
    return d.isValid() ? d.toLocalTime().toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

}

TransactionListModel::TransactionListModel(Therapist *therapist, bool spendings, QObject *parent)
    : QAbstractTableModel(parent), m_spendings(spendings)
{
    setTherapist(therapist);
}

// Cut here because QObject's own destructor would drop the connections after the members their
// slots use are gone.
TransactionListModel::~TransactionListModel()
{
    QObject::disconnect(m_contextChanged);
    QObject::disconnect(m_therapistGone);
    QObject::disconnect(m_indexReady);
}

void TransactionListModel::setTherapist(Therapist *therapist)
{
    QObject::disconnect(m_contextChanged);
    QObject::disconnect(m_therapistGone);
    QObject::disconnect(m_indexReady);
    m_therapist = therapist;
    m_index = nullptr;
    if (m_therapist) {
        // The index first: it takes each change before the rows read it.
        m_index = PracticeIndex::of(m_therapist->context());
        // Each list on its own turn of the event loop, not all in the slice
        // that finished the index.
        m_indexReady = connect(
            m_index, &PracticeIndex::ready, this,
            [this] {
                if (m_filling)
                    startFill();
            },
            Qt::QueuedConnection);
        m_contextChanged = connect(m_therapist->context(), &store::Context::objectChanged, this,
                                   &TransactionListModel::objectChanged);
        // The store closed: its records are gone, so are the rows.
        m_therapistGone = connect(m_therapist->notifier(), &QObject::destroyed, this, [this] {
            QObject::disconnect(m_contextChanged);
            QObject::disconnect(m_indexReady);
            // Must be null before reload(), which would otherwise ask the destroyed therapist for
            // its keys.
            m_therapist = nullptr;
            reload();
        });
        // Started after ready is connected, so the signal is not missed; reload() then sees from
        // isReady() whether to read the keys now or wait for a fill.
        m_index->start();
    }
    reload();
}

QList<qint64> TransactionListModel::currentKeys() const
{
    if (!m_therapist || !m_index)
        return {};
    return m_spendings ? m_index->spendingKeys(m_therapist) : m_index->earningKeys(m_therapist);
}

void TransactionListModel::reload()
{
    // Ends a running fill: a slice timer still pending finds active false and returns. While the
    // index is not ready the list stays empty with m_filling set, which later lets the ready
    // signal start the fill.
    m_fill = Fill();
    beginResetModel();
    m_filling = m_therapist && m_index && !m_index->isReady();
    const QList<qint64> keys = m_filling ? QList<qint64>() : currentKeys();
    m_keys.assign(keys.cbegin(), keys.cend());
    m_records.assign(m_keys.size(), nullptr);
    m_facts.clear();
    m_rowOfKey.clear();
    m_prepared = 0;
    m_entity = m_therapist ? m_therapist->context()->model().entity(AccElement::entityName()) : nullptr;
    indexRows(0);
    endResetModel();
}

void TransactionListModel::startFill()
{
    m_fill = Fill();
    if (!m_therapist || !m_index)
        return;
    m_fill.active = true;
    // Spendings are walked along this copy of the key list; earnings are picked out of the index's
    // transaction rows, where next is a key and starts at 0.
    if (m_spendings)
        m_fill.spendings = m_index->spendingKeys(m_therapist);
    fillSlice();
}

void TransactionListModel::fillSlice()
{
    if (!m_fill.active || !m_therapist || !m_index)
        return;
    // Read again from the start: what is gathered waits for it.
    if (!m_index->isReady()) {
        // m_filling stays set, so the next ready signal starts the gathering over.
        m_fill = Fill();
        return;
    }
    if (m_fill.gathered) {
        // Shown in a step of its own: the filter sorts and filters the rows then.
        beginResetModel();
        m_keys = std::move(m_fill.keys);
        m_facts = std::move(m_fill.facts);
        m_rowOfKey = std::move(m_fill.rowOfKey);
        m_records.assign(m_keys.size(), nullptr);
        m_prepared = 0;
        m_entity = m_therapist->context()->model().entity(AccElement::entityName());
        // Cleared before endResetModel(), so listeners to the reset already see a list that is no
        // longer filling.
        m_filling = false;
        m_fill = Fill();
        endResetModel();
        if (std::exchange(m_searchAsked, false))
            prepareSearch();
        return;
    }
    QElapsedTimer timer;
    timer.start();
    const auto take = [this](qint64 key) {
        m_fill.rowOfKey[key] = int(m_fill.keys.size());
        m_fill.keys.push_back(key);
        m_fill.facts.push_back(factsOf(key));
    };
    const qint64 own = m_therapist->primaryKey();
    bool done = false;
    do {
        if (m_spendings) {
            // With steps of 2048, 5000 spendings end their steps at 2048, 4096 and 5000. The loop
            // tests the clock after a step, so a slice gets through at least one.
            const qsizetype end = qMin(qsizetype(m_fill.next) + rowsPerFillStep, m_fill.spendings.size());
            for (; m_fill.next < end; ++m_fill.next)
                take(m_fill.spendings.at(m_fill.next));
            done = m_fill.next >= m_fill.spendings.size();
        } else {
            // Rows of other therapists are passed over; a negative return value marks the end of
            // the walk.
            m_fill.next = m_index->transactions().rows().forEachFrom(
                m_fill.next, 2 * rowsPerFillStep, [&](qint64 key, const TransactionRows::Row &row) {
                    if (row.therapist == own)
                        take(key);
                });
            done = m_fill.next < 0;
        }
    } while (!done && timer.elapsed() < fillSliceMilliseconds);
    // Finished rows wait for one more turn. Until then active stays set, so objectChanged() still
    // corrects the facts in m_fill.
    m_fill.gathered = done;
    if (!m_fillScheduled) {
        m_fillScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_fillScheduled = false;
            fillSlice();
        });
    }
}

// Comes back through the timer until searchPrepared() holds: with 1000 rows m_prepared goes 400,
// 800, 1000. Texts already cached are not built again.
void TransactionListModel::prepareSearch()
{
    if (m_preparing || searchPrepared())
        return;
    m_preparing = true;
    QTimer::singleShot(0, this, [this] {
        m_preparing = false;
        if (m_filling) {
            m_searchAsked = true; // prepared once the fill ends
            return;
        }
        // A few milliseconds per step, the records made a batch at a time.
        const qsizetype end = qMin(m_prepared + 400, qsizetype(m_keys.size()));
        for (; m_prepared < end; ++m_prepared)
            searchText(int(m_prepared));
        prepareSearch();
    });
}

void TransactionListModel::indexRows(int from)
{
    m_facts.resize(m_keys.size());
    for (int i = from; i < int(m_keys.size()); ++i) {
        m_rowOfKey[m_keys[size_t(i)]] = i;
        m_facts[size_t(i)] = factsOf(m_keys[size_t(i)]);
    }
}

TransactionListModel::Facts TransactionListModel::factsOf(qint64 key) const
{
    Facts f;
    // Stays when the index has no row or no date for the key; the filter then sorts the
    // transaction last.
    f.date = std::numeric_limits<qint64>::min();
    if (const TransactionRows::Row *row = m_index ? m_index->transactions().rows().find(key) : nullptr) {
        if (row->hasDate)
            f.date = row->date;
        f.paid = row->paid;
    }
    return f;
}

AccElement *TransactionListModel::accElement(int row) const
{
    if (row < 0 || row >= int(m_keys.size()) || !m_therapist)
        return nullptr;
    // Row 100 brings rows 36 to 163 of a long list, row 10 brings 0 to 73. Records already there
    // are left alone; one that stays null is asked for again next time.
    if (!m_records[size_t(row)]) {
        // The rows around it come along: a list is shown and searched in
        // runs, newest (last) first.
        const int first = qMax(0, row - 64);
        const int end = qMin(int(m_keys.size()), row + 64);
        QList<qint64> keys;
        for (int i = first; i < end; ++i)
            if (!m_records[size_t(i)])
                keys.append(m_keys[size_t(i)]);
        store::Context *context = m_therapist->context();
        context->objectsWithIDs(AccElement::entityName(), keys);
        for (int i = first; i < end; ++i)
            if (!m_records[size_t(i)])
                m_records[size_t(i)] = static_cast<AccElement *>(
                    context->objectWithID(AccElement::entityName(), m_keys[size_t(i)]));
    }
    return m_records[size_t(row)];
}

int TransactionListModel::rowOf(const AccElement *e) const
{
    // A key is looked up just for records of the same context, since an equal number from another
    // context need not mean the same transaction.
    if (!e || !m_therapist || e->context() != m_therapist->context())
        return -1;
    const int *row = m_rowOfKey.find(e->primaryKey());
    return row ? *row : -1;
}

void TransactionListModel::relationChanged()
{
    if (m_filling)
        return;
    // The rows keep their own order (the filter sorts them): transactions
    // gone leave their rows, new ones are appended.
    const QList<qint64> now = currentKeys();
    const QSet<qint64> kept(now.cbegin(), now.cend());
    bool removed = false;
    // From the back, so that erasing a row does not shift those still to be checked. Each removal
    // is announced by itself.
    for (int i = int(m_keys.size()) - 1; i >= 0; --i) {
        if (kept.contains(m_keys[size_t(i)]))
            continue;
        beginRemoveRows({}, i, i);
        m_rowOfKey.remove(m_keys[size_t(i)]);
        m_keys.erase(m_keys.begin() + i);
        m_records.erase(m_records.begin() + i);
        m_facts.erase(m_facts.begin() + i);
        endRemoveRows();
        removed = true;
    }
    if (removed) {
        for (int i = 0; i < int(m_keys.size()); ++i)
            m_rowOfKey[m_keys[size_t(i)]] = i;
        // Without this limit rows appended later could count as prepared: with 10 prepared, 2
        // removed and 2 added, m_prepared would stand at 10 of 10.
        m_prepared = qMin(m_prepared, qsizetype(m_keys.size()));
    }
    QList<qint64> added;
    for (qint64 k : now)
        if (!m_rowOfKey.find(k))
            added.append(k);
    if (added.isEmpty())
        return;
    const int first = int(m_keys.size());
    beginInsertRows({}, first, first + int(added.size()) - 1);
    // Keys, records, facts and the key map are complete before endInsertRows(), because the filter
    // reads dates and payments in its slot to place the new rows.
    m_keys.insert(m_keys.end(), added.cbegin(), added.cend());
    m_records.resize(m_keys.size(), nullptr);
    indexRows(first);
    endInsertRows();
}

void TransactionListModel::objectChanged(store::ManagedObject *object, const QString &key)
{
    if (object == m_therapist) {
        if (key != (m_spendings ? spendingsKey : earningsKey))
            return;
        // A fill under way starts over, as the keys it has gathered may no longer match the
        // relation.
        if (m_fill.active)
            startFill();
        else
            relationChanged();
        return;
    }
    // During a fill, a changed row already gathered gets new facts; one not gathered yet is read
    // with its new values when its turn comes.
    if (m_fill.active && &object->entity() == m_entity) {
        if (key == store::isDeletedKey) {
            startFill();
        } else if (const int *row = m_fill.rowOfKey.find(object->primaryKey())) {
            m_fill.facts[size_t(*row)] = factsOf(object->primaryKey());
        }
        return;
    }
    if (m_filling)
        return;
    if (&object->entity() != m_entity) {
        // An invoice file that gets its path changes the name its transaction shows.
        const auto *invoice = dynamic_cast<const ExternalInvoice *>(object);
        // The file name is not part of the search text, so the facts stay and just this one cell
        // is reported.
        const AccElement *owner = invoice ? invoice->accElExternalInvoice() : nullptr;
        if (const int *row = owner ? m_rowOfKey.find(owner->primaryKey()) : nullptr)
            Q_EMIT dataChanged(index(*row, InvoiceFileColumn), index(*row, InvoiceFileColumn));
        return;
    }
    const int *found = m_rowOfKey.find(object->primaryKey());
    if (!found)
        return;
    const int row = *found;
    if (key == store::isDeletedKey) {
        relationChanged();
        return;
    }
    // Read before the signal, since the filter checks order, payment and text in its slot. The new
    // facts carry no search text, so it is built again when next asked for.
    m_facts[size_t(row)] = factsOf(m_keys[size_t(row)]);
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

const QString &TransactionListModel::searchText(int row) const
{
    Facts &k = m_facts[size_t(row)];
    if (!k.hasSearchText) {
        const AccElement *e = accElement(row);
        // Line breaks between the fields keep a one-line search from matching across the end of
        // one and the start of the next. The amount is included with both signs, so it is found
        // with or without a minus.
        k.searchText = (e->billCode() + QLatin1Char('\n') + e->sourceName() + QLatin1Char('\n') + e->receiverName()
                        + QLatin1Char('\n') + e->type() + QLatin1Char('\n') + e->note() + QLatin1Char('\n')
                        + Money::format(e->cbt()) + QLatin1Char('\n') + Money::format(-e->cbt()))
                           .toLower();
        k.hasSearchText = true;
    }
    return k.searchText;
}

int TransactionListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_keys.size());
}

int TransactionListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TransactionListModel::statusImage(int state) const
{
    auto it = m_statusImages.constFind(state);
    if (it != m_statusImages.constEnd())
        return *it;
    QVariant image;
    if (const auto transformer =
            store::ValueTransformerRegistry::valueTransformer(QStringLiteral("AccElementStatusToImageTransfomer")))
        image = transformer->transformedValue(state).value_or(QVariant());
    // An empty image is cached too, so a state without one is not looked up again.
    m_statusImages.insert(state, image);
    return image;
}

QVariant TransactionListModel::invoiceFileIcon(AccElement *e) const
{
    const std::optional<QString> name = e->ExternalInvoiceFileName();
    if (!name)
        return {};
    // Files with the same suffix share the icon of the first one asked for; A.PDF and b.pdf use
    // one entry.
    const QString suffix = QFileInfo(*name).suffix().toLower();
    auto it = m_fileIcons.constFind(suffix);
    if (it != m_fileIcons.constEnd())
        return *it;
    QIcon icon = e->ExternalInvoiceFileIcon();
    // Without an icon theme (or one that lacks the type) the style's file icon.
    if (icon.isNull())
        icon = QFileIconProvider().icon(QAbstractFileIconProvider::File);
    return *m_fileIcons.insert(suffix, icon);
}

QVariant TransactionListModel::data(const QModelIndex &index, int role) const
{
    // Reading a cell makes the record and its missing neighbours. An invalid index or a row
    // without a record gives no data, whatever the role.
    AccElement *e = index.isValid() ? accElement(index.row()) : nullptr;
    if (!e)
        return {};
    const int column = index.column();
    if (column == InvoiceFileColumn && role == Qt::DecorationRole)
        return invoiceFileIcon(e);
    if (column == StatusColumn) {
        if (role == Qt::DecorationRole)
            return statusImage(e->AccElementState());
        if (role == Qt::ToolTipRole)
            return e->paid() ? QStringLiteral("Bezahlt") : QStringLiteral("Offen");
        return {};
    }
    if (role == Qt::TextAlignmentRole && column == AmountColumn)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (column) {
    case BillCodeColumn:
        return e->billCode();
    case DateColumn:
        return dayText(e->dateTime());
    case NameColumn:
        return m_spendings ? e->receiverName() : e->sourceName();
    case TypeColumn:
        return e->type();
    case AmountColumn:
        return Money::euroText(e->cbt());
    case PaidAtColumn:
        // The paid flag decides, not the date: a paid transaction without a valid date shows an
        // empty cell.
        return e->paid() ? dayText(e->paidAtDate()) : QStringLiteral("offen");
    case InvoiceFileColumn:
        return e->ExternalInvoiceFileName().value_or(QString());
    case NoteColumn:
        return e->note();
    default:
        return {};
    }
}

QVariant TransactionListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case StatusColumn:
        return QString();
    case BillCodeColumn:
        return QStringLiteral("Referenznr.");
    case DateColumn:
        return QStringLiteral("Datum");
    case NameColumn:
        // Must follow the same switch as data(), which shows the receiver for spendings and the
        // source for earnings.
        return m_spendings ? QStringLiteral("Begünstigte") : QStringLiteral("Herkunft");
    case TypeColumn:
        return QStringLiteral("Art");
    case AmountColumn:
        return QStringLiteral("Betrag");
    case PaidAtColumn:
        return QStringLiteral("Bezahlt am");
    case InvoiceFileColumn:
        return QStringLiteral("Rechnung");
    case NoteColumn:
        return QStringLiteral("Notiz");
    default:
        return {};
    }
}
