#pragma once
// One dated event of a client's history.

#include "model/RecordValues.h"
#include "store/ManagedObject.h"

#include <QDateTime>

#include <QStringList>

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

    // Insert into the user data, dated now; nothing is saved.
    static ClientEvent *create();

    // Chronicle entry; the two action texts are in memory only.
    int chronProfileEventType = 2;
    std::optional<QString> informationPrim() const;
    QString informationSec() const;
    void action1() const {}
    void action2() const {}
    std::optional<QString> actionText1() const { return m_actionText1; }
    void setActionText1(const std::optional<QString> &v) { m_actionText1 = v; }
    std::optional<QString> actionText2() const { return m_actionText2; }
    void setActionText2(const std::optional<QString> &v) { m_actionText2 = v; }
    QDateTime dateCreation() const { return dateTimeCreated(); }
    QStringList search() const;

private:
    std::optional<QString> m_actionText1;
    std::optional<QString> m_actionText2;
};
