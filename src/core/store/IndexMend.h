#pragma once
// Indexes of the store that disagree with their tables. A statement through
// an index entry whose row is not there (or a write that does not find the
// entry of its row) fails as damage does, while the tables hold everything:
// a rebuild of their indexes mends that. Where a rebuild cannot be done now,
// reads of the table go past its indexes until the next start.

#include "store/StoreError.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace store {

class IndexMend
{
public:
    // What an index that disagrees with its table led to: its tables'
    // indexes rebuilt; set aside until the next start, the tables being
    // whole; or damage of the store (handed to `keepDamage`).
    enum class Outcome { Rebuilt, SetAside, Damaged };

    // `deferred`: a table's indexes could not be rebuilt now, with SQLite's
    // extended code and the system's errno of the failed rebuild.
    IndexMend(std::function<void(const StoreError &)> keepDamage, std::function<void(int, int)> deferred);

    // What the window shows while the indexes are checked and rebuilt.
    static QString progressText();

    // The tables whose indexes the statement may have read or written through.
    static QStringList tablesThroughIndexes(sqlite3_stmt *st);

    // `named`: the tables as the statement that failed names them. A table set aside
    // before is tried again only with `retrySetAside` (a write, which cannot
    // go past an index).
    Outcome mend(sqlite3 *db, const QStringList &named, const StoreError &failure, bool retrySetAside);

    // The SQL of a read with the tables whose indexes are set aside read
    // past them.
    QString pastSetAside(const QString &sql) const;

    // The tables of a statement that met a disagreeing index inside a
    // transaction: a rebuild there would go with its rollback, so the
    // transaction's owner rebuilds them after it.
    void noteInTransaction(const QStringList &tables) { m_inTransaction = tables; }
    QStringList takeNotedInTransaction() { return std::exchange(m_inTransaction, {}); }

private:
    // SQLite's steps for the check and rebuild of the tables, as their rows
    // and indexes let one expect.
    qint64 estimatedSteps(sqlite3 *db, const QStringList &tables, bool retrySetAside) const;

    std::function<void(const StoreError &)> m_keepDamage;
    std::function<void(int, int)> m_deferred;
    // Tables (quoted) whose indexes were rebuilt here, and those whose
    // indexes could not be and are read past until the next start.
    QSet<QString> m_rebuilt;
    QSet<QString> m_setAside;
    QStringList m_inTransaction;
};

}
