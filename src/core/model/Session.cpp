#include "model/Session.h"

#include "accounting/DrivingLog.h"
#include "model/Client.h"
#include "model/ProtocolItem.h"
#include "store/ModelDescription.h"

using store::AttributeType;

std::unique_ptr<store::EntityDescription> Session::describe()
{
    return store::EntityBuilder(entityName())
        .attribute(QStringLiteral("id"), AttributeType::String)
        .attribute(QStringLiteral("name"), AttributeType::String)
        .attribute(QStringLiteral("dateTime"), AttributeType::Date)
        .attribute(QStringLiteral("dateTimeCreated"), AttributeType::Date)
        .attribute(QStringLiteral("duration"), AttributeType::Integer32)
        .transformable(QStringLiteral("cost_"), QStringLiteral("EncryptedNSNumberTransformer"))
        .attribute(QStringLiteral("paid"), AttributeType::Boolean)
        .attribute(QStringLiteral("billWritten"), AttributeType::Boolean)
        .attribute(QStringLiteral("billCode"), AttributeType::String)
        .attribute(QStringLiteral("ignoreInFinance"), AttributeType::Boolean)
        .attribute(QStringLiteral("didNotShowUp"), AttributeType::Boolean)
        .attribute(QStringLiteral("iCloudCalendar"), AttributeType::Boolean)
        .attribute(QStringLiteral("typeOfService"), AttributeType::String)
        .attribute(QStringLiteral("grades"), AttributeType::Variant)
        .transformable(QStringLiteral("note"), QStringLiteral("EncryptedStringTransformer"))
        .attribute(QStringLiteral("contingentUsedName"), AttributeType::String)
        .attribute(QStringLiteral("sessionTemplateId"), AttributeType::String)
        .attribute(QStringLiteral("sessionRecording"), AttributeType::Url)
        .attribute(QStringLiteral("sessionVoiceProtocoll"), AttributeType::Url)
        .transformable(QStringLiteral("shortProtocol1"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("shortProtocol2"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("shortProtocol3"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("shortProtocol4"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("shortProtocol5"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("shortProtocol6"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("shortProtocol7"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("shortProtocol8"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("shortProtocol9"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("shortProtocol10"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("longProtocol1"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("longProtocol2"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("longProtocol3"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("longProtocol4"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("longProtocol5"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("longProtocol6"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("longProtocol7"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("longProtocol8"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("longProtocol9"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("longProtocol10"), QStringLiteral("EncryptedStringTransformer"))
        .toOne(QStringLiteral("client"), QStringLiteral("Client"), QStringLiteral("sessions"), store::DeleteRule::Nullify)
        .toOne(QStringLiteral("drivingLog"), QStringLiteral("DrivingLog"), QStringLiteral("dlSession"), store::DeleteRule::Nullify)
        .toMany(QStringLiteral("shortProtocols"), QStringLiteral("ProtocolItem"), QStringLiteral("shortProtocolSession"), store::DeleteRule::Cascade, true)
        .toMany(QStringLiteral("longProtocols"), QStringLiteral("ProtocolItem"), QStringLiteral("longProtocolSession"), store::DeleteRule::Cascade, true)
        .record<Session>()
        .build();
}

Client *Session::client() const
{
    return toOneAs<Client>(QStringLiteral("client"));
}

void Session::setClient(Client *v)
{
    setToOne(QStringLiteral("client"), v);
}

DrivingLog *Session::drivingLog() const
{
    return toOneAs<DrivingLog>(QStringLiteral("drivingLog"));
}

void Session::setDrivingLog(DrivingLog *v)
{
    setToOne(QStringLiteral("drivingLog"), v);
}

QList<ProtocolItem *> Session::shortProtocols() const
{
    return toManyAs<ProtocolItem>(QStringLiteral("shortProtocols"));
}

void Session::setShortProtocols(const QList<ProtocolItem *> &v)
{
    setToMany(QStringLiteral("shortProtocols"), RecordValues::objects(v));
}

QList<ProtocolItem *> Session::longProtocols() const
{
    return toManyAs<ProtocolItem>(QStringLiteral("longProtocols"));
}

void Session::setLongProtocols(const QList<ProtocolItem *> &v)
{
    setToMany(QStringLiteral("longProtocols"), RecordValues::objects(v));
}
