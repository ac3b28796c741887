#pragma once
// One numbered, dated PID entry of a client with its four values.

#include "model/RecordValues.h"
#include "store/ManagedObject.h"

#include <QDateTime>

#include <optional>

namespace store { class EntityDescription; }
class Client;
class PIDChanges;
class PIDProtocol;

class PIDEntry : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("PIDEntry"); }
    static std::unique_ptr<store::EntityDescription> describe();

    QString id() const { return stringValue(QStringLiteral("id")); }
    void setId(const QString &v) { setValue(QStringLiteral("id"), RecordValues::nullable(v)); }
    qint32 nr() const { return RecordValues::int32(value(QStringLiteral("nr"))); }
    void setNr(qint32 v) { setValue(QStringLiteral("nr"), v); }
    QDateTime dateTime() const { return dateValue(QStringLiteral("dateTime")); }
    void setDateTime(const QDateTime &v) { setValue(QStringLiteral("dateTime"), RecordValues::nullable(v)); }

    QList<PIDProtocol *> protocols() const;
    void setProtocols(const QList<PIDProtocol *> &v);
    QList<PIDChanges *> changes() const;
    void setChanges(const QList<PIDChanges *> &v);
    Client *pidClient() const;
    void setPidClient(Client *v);
};
