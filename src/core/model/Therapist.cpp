#include "model/Therapist.h"

#include "accounting/AccElement.h"
#include "accounting/DrivingLog.h"
#include "model/BrunnelhavenAuthentication.h"
#include "model/Client.h"
#include "model/Settings.h"
#include "model/TemplateContainer.h"
#include "store/ModelDescription.h"

using store::AttributeType;

std::unique_ptr<store::EntityDescription> Therapist::describe()
{
    return store::EntityBuilder(entityName())
        .transformable(QStringLiteral("name"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("adressStreetHouse"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("adressVillage"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("profession"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("bankData"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("psychotherapyType"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("note"), QStringLiteral("EncryptedStringTransformer"))
        .attribute(QStringLiteral("userName"), AttributeType::String)
        .attribute(QStringLiteral("numberOfDaysForPayment"), AttributeType::Integer32)
        .attribute(QStringLiteral("numberOfBills"), AttributeType::Integer32)
        .attribute(QStringLiteral("codes"), AttributeType::Variant)
        .attribute(QStringLiteral("unique_BillCodes"), AttributeType::Variant)
        .attribute(QStringLiteral("unique_SpendingCodes"), AttributeType::Variant)
        .attribute(QStringLiteral("currentCustomerNumber"), AttributeType::Integer64)
        .attribute(QStringLiteral("dm"), AttributeType::Boolean)
        .attribute(QStringLiteral("excelLeaveOpen"), AttributeType::Boolean)
        .attribute(QStringLiteral("version"), AttributeType::Integer32)
        .attribute(QStringLiteral("savedCoredataVersion"), AttributeType::String)
        .toOne(QStringLiteral("settings"), QStringLiteral("Settings"), QStringLiteral("sTherapist"), store::DeleteRule::Cascade)
        .toOne(QStringLiteral("templates"), QStringLiteral("TemplateContainer"), QStringLiteral("templateTherapist"), store::DeleteRule::Cascade)
        .toOne(QStringLiteral("brunnelhavenAuthentication"), QStringLiteral("BrunnelhavenAuthentication"), QStringLiteral("craTherapist"), store::DeleteRule::Cascade)
        .toMany(QStringLiteral("clients"), QStringLiteral("Client"), QStringLiteral("therapist"), store::DeleteRule::Nullify)
        .toMany(QStringLiteral("accElements"), QStringLiteral("AccElement"), QStringLiteral("aTherapist"), store::DeleteRule::Nullify)
        .toMany(QStringLiteral("accElementsSpendings"), QStringLiteral("AccElement"), QString(), store::DeleteRule::Nullify)
        .toMany(QStringLiteral("drivingLogs"), QStringLiteral("DrivingLog"), QStringLiteral("dlTherapist"), store::DeleteRule::Nullify)
        .record<Therapist>()
        .build();
}

Settings *Therapist::settings() const
{
    return toOneAs<Settings>(QStringLiteral("settings"));
}

void Therapist::setSettings(Settings *v)
{
    setToOne(QStringLiteral("settings"), v);
}

TemplateContainer *Therapist::templates() const
{
    return toOneAs<TemplateContainer>(QStringLiteral("templates"));
}

void Therapist::setTemplates(TemplateContainer *v)
{
    setToOne(QStringLiteral("templates"), v);
}

BrunnelhavenAuthentication *Therapist::brunnelhavenAuthentication() const
{
    return toOneAs<BrunnelhavenAuthentication>(QStringLiteral("brunnelhavenAuthentication"));
}

void Therapist::setBrunnelhavenAuthentication(BrunnelhavenAuthentication *v)
{
    setToOne(QStringLiteral("brunnelhavenAuthentication"), v);
}

QList<Client *> Therapist::clients() const
{
    return toManyAs<Client>(QStringLiteral("clients"));
}

void Therapist::setClients(const QList<Client *> &v)
{
    setToMany(QStringLiteral("clients"), RecordValues::objects(v));
}

QList<AccElement *> Therapist::accElements() const
{
    return toManyAs<AccElement>(QStringLiteral("accElements"));
}

void Therapist::setAccElements(const QList<AccElement *> &v)
{
    setToMany(QStringLiteral("accElements"), RecordValues::objects(v));
}

QList<AccElement *> Therapist::accElementsSpendings() const
{
    return toManyAs<AccElement>(QStringLiteral("accElementsSpendings"));
}

void Therapist::setAccElementsSpendings(const QList<AccElement *> &v)
{
    setToMany(QStringLiteral("accElementsSpendings"), RecordValues::objects(v));
}

QList<DrivingLog *> Therapist::drivingLogs() const
{
    return toManyAs<DrivingLog>(QStringLiteral("drivingLogs"));
}

void Therapist::setDrivingLogs(const QList<DrivingLog *> &v)
{
    setToMany(QStringLiteral("drivingLogs"), RecordValues::objects(v));
}
