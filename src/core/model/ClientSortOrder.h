#pragma once
// The orders of the client list and of the dated records of a client. Every
// comparator here is a strict weak order and every sort is stable: records
// with equal keys keep their order, records without a key come last.

#include <QDateTime>
#include <QList>
#include <QString>

class Client;

namespace ClientSortOrder {

// -1, 0, 1: texts compared scalar by scalar after canonical normalisation,
// without locale collation.
int compareText(const QString &a, const QString &b);
// A text's canonical form, which compareText compares; a sort makes it once
// per text.
QString textSortKey(const QString &text);

// The client list in the order of a `clientListSort` mode: 0 code name,
// 1 last name, 2 last session (newest first), 3 number of sessions (most
// first), 4 customer number; any other mode sorts as 0.
QList<Client *> sorted(QList<Client *> clients, int mode);

// Earlier date first; a missing date after every set one.
bool earlierDate(const QDateTime &a, const QDateTime &b);

}
