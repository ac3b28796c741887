#pragma once
// One ICD-10 diagnosis of a client.

#include "model/RecordValues.h"
#include "store/ManagedObject.h"

#include <QDateTime>

#include <optional>

namespace store { class EntityDescription; }

class Diagnostic : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("Diagnostic"); }
    static std::unique_ptr<store::EntityDescription> describe();

    QString id() const { return stringValue(QStringLiteral("id")); }
    void setId(const QString &v) { setValue(QStringLiteral("id"), RecordValues::nullable(v)); }
    QString icd10Code() const { return stringValue(QStringLiteral("icd10Code")); }
    void setIcd10Code(const QString &v) { setValue(QStringLiteral("icd10Code"), RecordValues::nullable(v)); }
    QString issuerName() const { return stringValue(QStringLiteral("issuerName")); }
    void setIssuerName(const QString &v) { setValue(QStringLiteral("issuerName"), RecordValues::nullable(v)); }
    QString contact() const { return stringValue(QStringLiteral("contact")); }
    void setContact(const QString &v) { setValue(QStringLiteral("contact"), RecordValues::nullable(v)); }
    QDateTime dateTime() const { return dateValue(QStringLiteral("dateTime")); }
    void setDateTime(const QDateTime &v) { setValue(QStringLiteral("dateTime"), RecordValues::nullable(v)); }
    QDateTime dateTimeCreated() const { return dateValue(QStringLiteral("dateTimeCreated")); }
    void setDateTimeCreated(const QDateTime &v) { setValue(QStringLiteral("dateTimeCreated"), RecordValues::nullable(v)); }
    bool isActive() const { return boolValue(QStringLiteral("isActive")); }
    void setIsActive(bool v) { setValue(QStringLiteral("isActive"), v); }
};
