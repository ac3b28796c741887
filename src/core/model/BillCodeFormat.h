#pragma once

#include "accounting/AccountingEnums.h"
#include "accounting/BillCodeGenerationValidationResult.h"
#include "store/ManagedObject.h"

#include <QDateTime>
#include <QHash>
#include <QList>

namespace store { class EntityDescription; }
class BillCodeKey;
class BillCodeManager;
class BillCodeOffset;
class BillCodeStored;
struct BillCodeGenerationData;

// One reference-number format with its own circles per year and direction,
// so switching back to an earlier format continues its count.
class BillCodeFormat : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("BillCodeFormat"); }
    static std::unique_ptr<store::EntityDescription> describe();

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        static constexpr store::Attr<QString> format{u"format"};
        static constexpr store::Attr<bool> active{u"active", false};
        static constexpr store::Attr<QDateTime> dataTimeAdded{u"dataTimeAdded"};
        static constexpr store::ToMany<BillCodeKey> billCodeKeys{u"billCodeKeys", u"bckBillCodeFormat", store::DeleteRule::Cascade};
        static constexpr store::ToOne<BillCodeOffset> offset{u"offset", u"offsetFormat", store::DeleteRule::Cascade};
        static constexpr store::ToOne<BillCodeManager> formatBillCodeManager{u"formatBillCodeManager", u"formats"};
    };

    static BillCodeFormat *Create();
    static BillCodeFormat *Create(store::Context *context);

    QString format() const { return value(Keys::format); }
    bool active() const { return value(Keys::active); }
    void setActive(bool v) { set(Keys::active, v); }
    QDateTime dataTimeAdded() const { return value(Keys::dataTimeAdded); }
    void setDataTimeAdded(const QDateTime &v) { set(Keys::dataTimeAdded, v); }

    BillCodeOffset *offset() const;
    void setOffset(BillCodeOffset *offset);
    BillCodeManager *formatBillCodeManager() const;

    QList<BillCodeKey *> keyList() const;
    void setKeyList(const QList<BillCodeKey *> &keys);
    QHash<BillCodeKey *, QList<BillCodeStored *>> storedCodesByKey() const;

    // The circle for (year, direction), made when missing.
    BillCodeKey *GetKey(qint32 year, AccElementDirection direction);
    // The circle holding the number (exact, case-sensitive), or nullptr.
    BillCodeKey *FindKey(const QString &billCode) const;

    struct SetFormatTextResult
    {
        QList<BillCodeGenerationValidationResult> results;
        bool taken = false; // the record's text now equals the given text
    };
    // Only a record without a text takes one, and only a valid one.
    SetFormatTextResult SetFormatText(const QString &text);

    QString StoreBillCode(BillCodeKey *key, const BillCodeGenerationData &data);
    // false when the new start number is below the current one of its scope.
    bool SetOffset(qint64 startNumber, qint64 year);
};
