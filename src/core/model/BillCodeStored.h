#pragma once

#include "store/ManagedObject.h"

#include <QDateTime>

namespace store { class EntityDescription; }
class BillCodeFormat;
class BillCodeKey;

// One issued reference number, filed under its circle.
class BillCodeStored : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("BillCodeStored"); }
    static std::unique_ptr<store::EntityDescription> describe();

    static BillCodeStored *Create(const QString &code, const QDateTime &dateTimeAdded);
    static BillCodeStored *Create(store::Context *context, const QString &code, const QDateTime &dateTimeAdded);

    // The issued number itself.
    QString format() const { return stringValue(QStringLiteral("format")); }
    void setFormat(const QString &v) { setValue(QStringLiteral("format"), v); }
    QDateTime dateTimeAdded() const { return dateValue(QStringLiteral("dateTimeAdded")); }
    void setDateTimeAdded(const QDateTime &v) { setValue(QStringLiteral("dateTimeAdded"), v); }

    // A number typed by the user rather than counted: it is not part of its
    // circle's count until the count reaches it and passes over it.
    bool pickedByHand() const { return boolValue(QStringLiteral("pickedByHand")); }
    void setPickedByHand(bool v) { setValue(QStringLiteral("pickedByHand"), v); }

    BillCodeKey *bcsBillCodeKey() const;
    // Declared for the stored data's shape; nothing sets or reads it.
    BillCodeFormat *bcsBillCodeFormat() const;
};
