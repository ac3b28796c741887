#pragma once
// Every row of every table of a store, as text ("Table|hex|hex…": the
// tables by name, the rows as stored), for tests that compare whole stores.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

inline QStringList dumpStoreTables(sqlite3 *db)
{
    QStringList tables;
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        tables << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    QStringList rows;
    for (const QString &table : std::as_const(tables)) {
        sqlite3_prepare_v2(db, QStringLiteral("SELECT * FROM \"%1\"").arg(table).toUtf8().constData(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            QString row = table;
            for (int i = 0; i < sqlite3_column_count(st); ++i)
                row += QLatin1Char('|') + QString::fromLatin1(QByteArray(static_cast<const char *>(sqlite3_column_blob(st, i)),
                                                                          sqlite3_column_bytes(st, i)).toHex());
            rows << row;
        }
        sqlite3_finalize(st);
    }
    return rows;
}
