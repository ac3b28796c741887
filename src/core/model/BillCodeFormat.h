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

    static BillCodeFormat *Create();
    static BillCodeFormat *Create(store::Context *context);

    QString format() const { return stringValue(QStringLiteral("format")); }
    bool active() const { return boolValue(QStringLiteral("active")); }
    void setActive(bool v) { setValue(QStringLiteral("active"), v); }
    QDateTime dataTimeAdded() const { return dateValue(QStringLiteral("dataTimeAdded")); }
    void setDataTimeAdded(const QDateTime &v) { setValue(QStringLiteral("dataTimeAdded"), v); }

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
