#include "finances/TransactionListModel.h"

#include "model/AccElement.h"
#include "accounting/Money.h"
#include "finances/FinanceChartData.h"
#include "model/Therapist.h"
#include "store/Context.h"
#include "store/ValueTransformer.h"

#include <QIcon>
#include <QSet>
#include <QTimer>

namespace {

const QString earningsKey = Therapist::Keys::accElements;
const QString spendingsKey = Therapist::Keys::accElementsSpendings;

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

TransactionListModel::~TransactionListModel()
{
    QObject::disconnect(m_contextChanged);
    QObject::disconnect(m_therapistGone);
}

void TransactionListModel::setTherapist(Therapist *therapist)
{
    QObject::disconnect(m_contextChanged);
    QObject::disconnect(m_therapistGone);
    m_therapist = therapist;
    if (m_therapist) {
        m_contextChanged = connect(m_therapist->context(), &store::Context::objectChanged, this,
                                   &TransactionListModel::objectChanged);
        // The store closed: its records are gone, so are the rows.
        m_therapistGone = connect(m_therapist->notifier(), &QObject::destroyed, this, [this] {
            QObject::disconnect(m_contextChanged);
            m_therapist = nullptr;
            reload();
        });
    }
    reload();
}

QList<AccElement *> TransactionListModel::current() const
{
    if (!m_therapist)
        return {};
    return m_spendings ? m_therapist->accElementsSpendings() : m_therapist->accElements();
}

void TransactionListModel::reload()
{
    beginResetModel();
    m_rows = current();
    m_rowOf.clear();
    m_keys.clear();
    m_prepared = 0;
    indexRows(0);
    endResetModel();
}

void TransactionListModel::prepareSearch()
{
    if (m_preparing || searchPrepared())
        return;
    m_preparing = true;
    QTimer::singleShot(0, this, [this] {
        m_preparing = false;
        // A few milliseconds per step.
        const qsizetype end = qMin(m_prepared + 400, m_rows.size());
        for (; m_prepared < end; ++m_prepared)
            searchText(int(m_prepared));
        prepareSearch();
    });
}

void TransactionListModel::indexRows(int from)
{
    m_keys.resize(size_t(m_rows.size()));
    for (int i = from; i < m_rows.size(); ++i) {
        m_rowOf.insert(m_rows.at(i), i);
        m_keys[size_t(i)] = keysOf(m_rows.at(i));
    }
}

TransactionListModel::Keys TransactionListModel::keysOf(const AccElement *e) const
{
    Keys k;
    k.date = FinanceChartData::localKey(e->dateTime());
    k.paid = e->paid();
    return k;
}

void TransactionListModel::relationChanged()
{
    // The rows keep their own order (the filter sorts them): transactions
    // gone leave their rows, new ones are appended.
    const QList<AccElement *> now = current();
    const QSet<const AccElement *> kept(now.cbegin(), now.cend());
    bool removed = false;
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        if (kept.contains(m_rows.at(i)))
            continue;
        beginRemoveRows({}, i, i);
        m_rowOf.remove(m_rows.at(i));
        m_rows.removeAt(i);
        m_keys.erase(m_keys.begin() + i);
        endRemoveRows();
        removed = true;
    }
    if (removed) {
        for (int i = 0; i < m_rows.size(); ++i)
            m_rowOf.insert(m_rows.at(i), i);
        m_prepared = qMin(m_prepared, m_rows.size());
    }
    QList<AccElement *> added;
    for (AccElement *e : now)
        if (!m_rowOf.contains(e))
            added.append(e);
    if (added.isEmpty())
        return;
    const int first = int(m_rows.size());
    beginInsertRows({}, first, first + int(added.size()) - 1);
    m_rows.append(added);
    indexRows(first);
    endInsertRows();
}

void TransactionListModel::objectChanged(store::ManagedObject *object, const QString &key)
{
    if (object == m_therapist) {
        if (key == (m_spendings ? spendingsKey : earningsKey))
            relationChanged();
        return;
    }
    const auto found = m_rowOf.constFind(static_cast<const AccElement *>(object));
    if (found == m_rowOf.constEnd())
        return;
    const int row = *found;
    if (key == store::isDeletedKey) {
        relationChanged();
        return;
    }
    m_keys[size_t(row)] = keysOf(m_rows.at(row));
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

const QString &TransactionListModel::searchText(int row) const
{
    Keys &k = m_keys[size_t(row)];
    if (!k.hasSearchText) {
        AccElement *e = m_rows.at(row);
        k.searchText = (e->billCode() + QLatin1Char('\n') + e->sourceName() + QLatin1Char('\n') + e->receiverName()
                        + QLatin1Char('\n') + e->type() + QLatin1Char('\n') + e->note() + QLatin1Char('\n')
                        + Money::format(e->cbt()) + QLatin1Char('\n') + Money::format(-e->cbt()))
                           .toLower();
        k.hasSearchText = true;
    }
    return k.searchText;
}

qint64 TransactionListModel::dateKey(int row) const
{
    return m_keys[size_t(row)].date;
}

bool TransactionListModel::isPaid(int row) const
{
    return m_keys[size_t(row)].paid;
}

int TransactionListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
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
    m_statusImages.insert(state, image);
    return image;
}

QVariant TransactionListModel::data(const QModelIndex &index, int role) const
{
    AccElement *e = index.isValid() ? m_rows.value(index.row()) : nullptr;
    if (!e)
        return {};
    const int column = index.column();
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
        return e->paid() ? dayText(e->paidAtDate()) : QStringLiteral("offen");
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
        return m_spendings ? QStringLiteral("Begünstigte") : QStringLiteral("Herkunft");
    case TypeColumn:
        return QStringLiteral("Art");
    case AmountColumn:
        return QStringLiteral("Betrag");
    case PaidAtColumn:
        return QStringLiteral("Bezahlt am");
    case NoteColumn:
        return QStringLiteral("Notiz");
    default:
        return {};
    }
}
