#include "model/StoredCodeList.h"

#include <QDataStream>
#include <QIODevice>
#include <QVariant>

#include <sqlite3.h>

namespace StoredCodeList {

QStringList decode(const void *bytes, int size)
{
    QByteArray data(static_cast<const char *>(bytes), size);
    QDataStream in(&data, QIODevice::ReadOnly);
    in.setVersion(QDataStream::Qt_6_4);
    QVariant v;
    in >> v;
    return v.toStringList();
}

QByteArray encode(const QStringList &codes)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << QVariant(codes);
    return data;
}

bool run(sqlite3 *db, const char *sql, QString *error)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    *error = QString::fromUtf8(message ? message : "");
    sqlite3_free(message);
    return false;
}

}
