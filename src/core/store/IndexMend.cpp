#include "store/IndexMend.h"

#include "store/FileFailure.h"
#include "store/LongWork.h"
#include "shell/LogManager.h"

#include <QRegularExpression>

#include <sqlite3.h>

namespace store {

namespace {

// Every statement here names its tables quoted; a read may name one past its
// indexes.
const QRegularExpression &namedTable()
{
    static const QRegularExpression table(QStringLiteral("\\b(?:FROM|UPDATE|INTO) (\"(?:[^\"]|\"\")+\")( NOT INDEXED)?"));
    return table;
}

// SQLite's steps per row of a table, as its check and the rebuild of each
// of its indexes take them (measured on the protocol boxes' table).
constexpr qint64 checkStepsPerRow = 11;
constexpr qint64 rebuildStepsPerRowAndIndex = 9;

// How many rows the query gives, and the first column of the first.
std::pair<qint64, qint64> rowsOf(sqlite3 *db, const QString &sql)
{
    std::pair<qint64, qint64> out{0, 0};
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            if (out.first++ == 0)
                out.second = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return out;
}

bool exec(sqlite3 *db, const QString &sql, QString *error)
{
    char *msg = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &msg);
    if (rc == SQLITE_OK)
        return true;
    *error = QString::fromUtf8(msg ? msg : sqlite3_errstr(rc));
    sqlite3_free(msg);
    return false;
}

}

IndexMend::IndexMend(std::function<void(const StoreError &)> keepDamage, std::function<void(int, int)> deferred)
    : m_keepDamage(std::move(keepDamage)), m_deferred(std::move(deferred))
{
}

QStringList IndexMend::tablesThroughIndexes(sqlite3_stmt *st)
{
    QStringList tables;
    QRegularExpressionMatchIterator found = namedTable().globalMatch(QString::fromUtf8(sqlite3_sql(st)));
    while (found.hasNext()) {
        const QRegularExpressionMatch m = found.next();
        if (m.capturedLength(2) == 0 && !tables.contains(m.captured(1)))
            tables.append(m.captured(1));
    }
    return tables;
}

QString IndexMend::progressText()
{
    return QStringLiteral("Ein fehlerhafter Index Ihrer gespeicherten Daten wird neu aufgebaut …");
}

qint64 IndexMend::estimatedSteps(sqlite3 *db, const QStringList &tables, bool retrySetAside) const
{
    qint64 steps = 0;
    for (const QString &table : tables) {
        const qint64 rows = rowsOf(db, QStringLiteral("SELECT max(rowid) FROM main.") + table).second;
        const bool checked = !m_setAside.contains(table);
        if (checked)
            steps += rows * checkStepsPerRow;
        if (checked || retrySetAside)
            steps += rows * rowsOf(db, QStringLiteral("PRAGMA main.index_list(%1)").arg(table)).first
                * rebuildStepsPerRowAndIndex;
    }
    return steps;
}

IndexMend::Outcome IndexMend::mend(sqlite3 *db, const QStringList &named, const StoreError &failure, bool retrySetAside)
{
    const StoreError damaged{ErrorCode::Damaged, failure.description};
    // Once rebuilt, what still fails there is the table itself.
    QStringList tables = named;
    tables.removeIf([&](const QString &table) { return m_rebuilt.contains(table); });
    if (tables.isEmpty()) {
        m_keepDamage(damaged);
        return Outcome::Damaged;
    }
    // Seconds for a large table: the window shows it meanwhile.
    LongWork shown(db, estimatedSteps(db, tables, retrySetAside), progressText());
    // The tables' pages and their indexes' structure, not whether they
    // agree: a rebuild over pages that are not whole could free those of
    // another table. Once per table: the rebuild mends what it checks for.
    for (const QString &table : tables) {
        if (m_setAside.contains(table))
            continue;
        const QByteArray sql = QStringLiteral("PRAGMA quick_check(%1)").arg(table).toUtf8();
        bool whole = false;
        shown.run([&] {
            sqlite3_stmt *check = nullptr;
            whole = sqlite3_prepare_v2(db, sql.constData(), -1, &check, nullptr) == SQLITE_OK
                && sqlite3_step(check) == SQLITE_ROW
                && qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(check, 0)), "ok") == 0;
            sqlite3_finalize(check);
        });
        if (!whole) {
            m_keepDamage(damaged);
            return Outcome::Damaged;
        }
    }
    bool setAside = false;
    for (const QString &table : tables) {
        const bool knownWhole = m_setAside.contains(table);
        if (knownWhole && !retrySetAside) {
            setAside = true;
            continue;
        }
        // main.: a table named like a collation would rebuild every index of it.
        const QString sql = QStringLiteral("REINDEX main.") + table;
        QString error;
        bool rebuilt = false;
        int rc = SQLITE_OK;
        int systemErrno = 0;
        shown.run([&] {
            rebuilt = exec(db, sql, &error);
            rc = sqlite3_extended_errcode(db);
            systemErrno = sqlite3_system_errno(db);
        });
        if (rebuilt) {
            m_rebuilt.insert(table);
            m_setAside.remove(table);
            LOG_ERROR(QStringLiteral("An index of the store disagreed with its table and was rebuilt: ") + failure.description);
            continue;
        }
        const QString rebuildFailed = failure.description + QStringLiteral("; REINDEX: ") + error;
        // Damage as SQLite reports it, or a key twice behind a unique index.
        if (fileFailure(rc, true) == ErrorCode::Damaged || (rc & 0xff) == SQLITE_CONSTRAINT) {
            m_keepDamage({ErrorCode::Damaged, rebuildFailed});
            return Outcome::Damaged;
        }
        setAside = true;
        if (knownWhole)
            continue;
        m_setAside.insert(table);
        LOG_ERROR(QStringLiteral("An index of the store disagrees with its table and cannot be rebuilt now: ") + rebuildFailed);
        m_deferred(rc, systemErrno);
    }
    return setAside ? Outcome::SetAside : Outcome::Rebuilt;
}

QString IndexMend::pastSetAside(const QString &sql) const
{
    if (m_setAside.isEmpty() || !sql.startsWith(QLatin1String("SELECT ")))
        return sql;
    QString out;
    qsizetype done = 0;
    QRegularExpressionMatchIterator found = namedTable().globalMatch(sql);
    while (found.hasNext()) {
        const QRegularExpressionMatch m = found.next();
        if (m.capturedLength(2) != 0 || !m_setAside.contains(m.captured(1)))
            continue;
        out += QStringView(sql).sliced(done, m.capturedEnd(1) - done);
        out += QStringLiteral(" NOT INDEXED");
        done = m.capturedEnd(1);
    }
    if (done == 0)
        return sql;
    out += QStringView(sql).sliced(done);
    return out;
}

}
