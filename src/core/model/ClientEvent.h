#pragma once
// One dated event of a client's history.

#include "model/RecordValues.h"
#include "store/ManagedObject.h"

#include <QDateTime>

#include <optional>

namespace store { class EntityDescription; }
class Client;

class ClientEvent : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("ClientEvent"); }
    static std::unique_ptr<store::EntityDescription> describe();

    QDateTime dateTime() const { return dateValue(QStringLiteral("dateTime")); }
    void setDateTime(const QDateTime &v) { setValue(QStringLiteral("dateTime"), RecordValues::nullable(v)); }
    QString log() const { return stringValue(QStringLiteral("log")); }
    void setLog(const QString &v) { setValue(QStringLiteral("log"), RecordValues::nullable(v)); }
    QDateTime dateTimeCreated() const { return dateValue(QStringLiteral("dateTimeCreated")); }
    void setDateTimeCreated(const QDateTime &v) { setValue(QStringLiteral("dateTimeCreated"), RecordValues::nullable(v)); }

    Client *clientEventClient() const;
    void setClientEventClient(Client *v);
};
