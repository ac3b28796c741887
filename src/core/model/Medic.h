#pragma once
// One medication of a client.

#include "model/RecordValues.h"
#include "store/ManagedObject.h"

#include <QDateTime>

#include <optional>

namespace store { class EntityDescription; }

class Medic : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("Medic"); }
    static std::unique_ptr<store::EntityDescription> describe();

    QString medicName() const { return stringValue(QStringLiteral("medicName")); }
    void setMedicName(const QString &v) { setValue(QStringLiteral("medicName"), RecordValues::nullable(v)); }
    QString issuerName() const { return stringValue(QStringLiteral("issuerName")); }
    void setIssuerName(const QString &v) { setValue(QStringLiteral("issuerName"), RecordValues::nullable(v)); }
    QString note() const { return stringValue(QStringLiteral("note")); }
    void setNote(const QString &v) { setValue(QStringLiteral("note"), RecordValues::nullable(v)); }
    QDateTime dateTimeCreated() const { return dateValue(QStringLiteral("dateTimeCreated")); }
    void setDateTimeCreated(const QDateTime &v) { setValue(QStringLiteral("dateTimeCreated"), RecordValues::nullable(v)); }
};
