#pragma once
// Damage of a store file as a failing disk leaves it, for the tests of what
// the program does with it.

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <utility>

namespace storeDamage {

// The first column of each row of a query on the closed store.
inline QList<qint64> numbers(const QString &store, const char *sql, const QString &bound = {})
{
    QList<qint64> out;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(store).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        const QByteArray text = bound.toUtf8();
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
            if (!bound.isNull())
                sqlite3_bind_text(st, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW)
                out << sqlite3_column_int64(st, 0);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(db);
    return out;
}

// The same for the first column as text.
inline QStringList texts(const QString &store, const char *sql)
{
    QStringList out;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(store).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(db);
    return out;
}

}

// The cell pointers of the root page of `table` point past the page's end:
// SQLite finds the page malformed at every read of the table, and
// integrity_check names it. `store` is closed (its -wal folded in).
inline bool damageATablePage(const QString &store, const QString &table)
{
    const QList<qint64> pageSize = storeDamage::numbers(store, "PRAGMA page_size");
    const QList<qint64> page = storeDamage::numbers(store, "SELECT rootpage FROM sqlite_master WHERE name = ?1", table);
    QFile f(store);
    return pageSize.size() == 1 && page.size() == 1 && page[0] > 1 && f.open(QIODevice::ReadWrite)
        && f.seek((page[0] - 1) * pageSize[0] + 8) && f.write(QByteArray("\xff\xf0\xff\xf0", 4)) == 4;
}

// The first `lost` cell pointers of the root page of `table` (one page, a
// young practice's) point at its last cell: SQLite finds no row behind them,
// and an update or delete by key changes nothing, without an error. Written
// while the store is open, it is met once SQLite reads the page again.
inline bool loseRowsOfATablePage(const QString &store, const QString &table, int lost)
{
    const QList<qint64> pageSize = storeDamage::numbers(store, "PRAGMA page_size");
    const QList<qint64> page = storeDamage::numbers(store, "SELECT rootpage FROM sqlite_master WHERE name = ?1", table);
    QFile f(store);
    if (pageSize.size() != 1 || page.size() != 1 || page[0] < 2 || !f.open(QIODevice::ReadWrite)
        || !f.seek((page[0] - 1) * pageSize[0]))
        return false;
    const QByteArray head = f.read(8);
    const int cells = head.size() == 8 ? (quint8(head[3]) << 8 | quint8(head[4])) : 0;
    if (head.size() != 8 || quint8(head[0]) != 0x0d || cells <= lost || !f.seek((page[0] - 1) * pageSize[0] + 8 + 2 * (cells - 1)))
        return false;
    const QByteArray last = f.read(2);
    for (int i = 0; i < lost; ++i)
        if (!f.seek((page[0] - 1) * pageSize[0] + 8 + 2 * i) || f.write(last) != 2)
            return false;
    return true;
}

// Changes one byte of the last entry of the last leaf of an index of `table`
// (of the index named `index`, when given): `change` gets the offsets of the
// entry's record and of its last value (the rowid), and returns the
// offset of the byte to flip and the bit, or {-1, 0} to pass the entry by.
template<class Change>
bool changeAnIndexEntry(const QString &store, const QString &table, const QString &index, Change change)
{
    const QList<qint64> sizes = storeDamage::numbers(store, "PRAGMA page_size");
    const QList<qint64> roots = index.isEmpty()
        ? storeDamage::numbers(store, "SELECT rootpage FROM sqlite_master WHERE type = 'index' AND tbl_name = ?1", table)
        : storeDamage::numbers(store, "SELECT rootpage FROM sqlite_master WHERE type = 'index' AND name = ?1", index);
    QFile file(store);
    if (sizes.size() != 1 || !file.open(QIODevice::ReadWrite))
        return false;
    const int pageSize = int(sizes[0]);
    for (const qint64 root : roots) {
        qint64 number = root;
        QByteArray page;
        // Down the right-most pointers of interior pages to the last leaf,
        // whose cells hold records whose last value is the rowid.
        while (number >= 2 && file.seek((number - 1) * pageSize)) {
            page = file.read(pageSize);
            if (page.size() != pageSize || quint8(page[0]) != 0x02)
                break;
            number = qint64(quint8(page[8])) << 24 | quint8(page[9]) << 16 | quint8(page[10]) << 8 | quint8(page[11]);
        }
        const qint64 start = (number - 1) * pageSize;
        if (page.size() != pageSize || quint8(page[0]) != 0x0a)
            continue;
        const auto byte = [&](int at) { return at < pageSize ? quint8(page[at]) : quint8(0); };
        const auto varint = [&](int &at) {
            qint64 value = 0;
            for (int k = 0; k < 9; ++k) {
                const quint8 b = byte(at++);
                if (k == 8)
                    return (value << 8) | b;
                value = (value << 7) | (b & 0x7f);
                if (b < 0x80)
                    break;
            }
            return value;
        };
        const auto width = [](qint64 type) {
            static const int widths[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
            return type < 12 ? widths[type] : int((type - 12) / 2);
        };
        // From the last cell on: a larger rowid keeps the index in order.
        for (int cell = (byte(3) << 8 | byte(4)) - 1; cell >= 0; --cell) {
            int at = byte(8 + 2 * cell) << 8 | byte(9 + 2 * cell);
            varint(at); // the payload's size
            const int record = at;
            const int headerEnd = record + int(varint(at));
            QList<qint64> types;
            while (at < headerEnd && at < pageSize)
                types << varint(at);
            if (types.isEmpty() || types.last() < 1 || types.last() > 6)
                continue;
            int value = headerEnd;
            for (int k = 0; k + 1 < types.size(); ++k)
                value += width(types[k]);
            const auto [flip, bit] = change(record, value);
            if (flip < 0)
                continue;
            return flip < pageSize && file.seek(start + flip) && file.write(QByteArray(1, char(byte(flip) ^ bit))) == 1;
        }
    }
    return false;
}

// One entry of an index of `table` (the one named `index`, when given), in
// its last leaf, names a row that is not there (a high bit of its rowid
// flipped: far past the last row, wherever it is): quick_check passes,
// integrity_check does not, and a read through that entry to the table's row
// fails as damage, as does a write that must find the entry of its row.
inline bool damageAnIndexEntryOf(const QString &store, const QString &table, const QString &index = {})
{
    return changeAnIndexEntry(store, table, index, [](int, int rowid) { return std::pair(rowid, 0x40); });
}

// One bit of the record header of one entry of an index of `table` flipped
// (its header's size): the tables are whole and quick_check passes, but
// integrity_check stops with "database disk image is malformed" instead of
// listing entries, and reads through the index end early at that entry,
// without an error.
inline bool malformAnIndexEntryOf(const QString &store, const QString &table, const QString &index = {})
{
    return changeAnIndexEntry(store, table, index, [](int record, int) { return std::pair(record, 0x40); });
}
