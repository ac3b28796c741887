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

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        static constexpr store::Attr<QString> format{u"format", store::IndexedFolded};
        static constexpr store::Attr<QDateTime> dateTimeAdded{u"dateTimeAdded"};
        static constexpr store::Attr<bool> pickedByHand{u"pickedByHand", false};
        static constexpr store::ToOne<BillCodeKey> bcsBillCodeKey{u"bcsBillCodeKey", u"billCodeStored"};
        static constexpr store::ToOne<BillCodeFormat> bcsBillCodeFormat{u"bcsBillCodeFormat"};
    };

    static BillCodeStored *Create(const QString &code, const QDateTime &dateTimeAdded);
    static BillCodeStored *Create(store::Context *context, const QString &code, const QDateTime &dateTimeAdded);

    // The issued number itself.
    QString format() const { return value(Keys::format); }
    void setFormat(const QString &v) { set(Keys::format, v); }
    QDateTime dateTimeAdded() const { return value(Keys::dateTimeAdded); }
    void setDateTimeAdded(const QDateTime &v) { set(Keys::dateTimeAdded, v); }

    // A number typed by the user rather than counted: it is not part of its
    // circle's count until the count reaches it and passes over it.
    bool pickedByHand() const { return value(Keys::pickedByHand); }
    void setPickedByHand(bool v) { set(Keys::pickedByHand, v); }

    BillCodeKey *bcsBillCodeKey() const;
    // Declared for the stored data's shape; nothing sets or reads it.
    BillCodeFormat *bcsBillCodeFormat() const;
};
