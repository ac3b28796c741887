#include "store/RowIndex.h"

#include "store/ManagedObject.h"

#include <QTimer>

namespace store {

RowIndex::RowIndex(Context *context, const QString &entity, const QStringList &columns, QObject *parent)
    : QObject(parent), m_context(context), m_entity(entity), m_columns(columns)
{
    m_description = context ? context->model().entity(entity) : nullptr;
    if (!context)
        return;
    connect(context, &Context::objectChanged, this, &RowIndex::objectChanged);
    // Dropped changes may have been taken already: read everything again.
    connect(context, &Context::didRollback, this, &RowIndex::restart);
}

RowIndex::~RowIndex() = default;

bool RowIndex::readFor(const QElapsedTimer &timer, int milliseconds)
{
    // Each query reads as many rows as the last one's time allows: rows of
    // some entities are wide or not in memory yet, and a query of a few
    // hundred of them could take longer than the whole slice.
    const int fewest = qMin(16, rowsPerRead);
    if (m_rowsPerQuery <= 0)
        m_rowsPerQuery = qMax(fewest, rowsPerRead / 4);
    const qint64 budget = qint64(milliseconds) * 1000000;
    for (;;) {
        const qint64 before = timer.nsecsElapsed();
        if (!readSome(m_rowsPerQuery))
            return m_ready;
        const qint64 took = timer.nsecsElapsed() - before;
        if (took > budget / 2)
            m_rowsPerQuery = qMax(fewest, m_rowsPerQuery / 2);
        else if (took < budget / 8)
            m_rowsPerQuery = qMin(rowsPerRead, m_rowsPerQuery * 2);
        if (timer.elapsed() >= milliseconds)
            return false;
    }
}

void RowIndex::fillNow()
{
    while (readSome(rowsPerRead)) {
    }
}

// One query's worth; false once every row was read.
bool RowIndex::readSome(int rows)
{
    if (m_ready || !m_context)
        return false;
    if (m_after == 0)
        expectKeysUpTo(m_context->largestStoredKey(m_entity));
    const std::optional<qint64> next = m_context->visitRows(m_entity, m_columns, m_after, rows,
                                                            [this](const Context::RowValues &row) { take(row); });
    if (next) {
        m_after = *next;
        return true;
    }
    m_ready = true;
    Q_EMIT ready();
    return false;
}

void RowIndex::restart()
{
    m_ready = false;
    m_after = 0;
    clear();
    Q_EMIT restarted();
}

void RowIndex::objectChanged(ManagedObject *object, const QString &key)
{
    if (&object->entity() != m_description)
        return;
    if (key == isDeletedKey) {
        drop(object->primaryKey());
    } else if (m_columns.contains(key)) {
        // A row not read yet is read as it is now when its turn comes;
        // taking it now as well does no harm.
        m_context->visitObject(object, m_columns, [this](const Context::RowValues &row) { take(row); });
    } else {
        return;
    }
    if (m_ready)
        scheduleChanged();
}

void RowIndex::scheduleChanged()
{
    if (m_changedScheduled)
        return;
    m_changedScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_changedScheduled = false;
        Q_EMIT changed();
    });
}

}
