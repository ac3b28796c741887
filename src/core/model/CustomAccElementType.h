#pragma once
// A transaction type of the user's own, beside the built-in accounting types.

#include "model/RecordValues.h"
#include "store/ManagedObject.h"

#include <optional>

namespace store { class EntityDescription; }
class Settings;

class CustomAccElementType : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("CustomAccElementType"); }
    static std::unique_ptr<store::EntityDescription> describe();

    QString name() const { return stringValue(QStringLiteral("name")); }
    void setName(const QString &v) { setValue(QStringLiteral("name"), RecordValues::nullable(v)); }
    std::optional<qint64> code() const { return RecordValues::optionalInteger(value(QStringLiteral("code"))); }
    void setCode(std::optional<qint64> v) { setValue(QStringLiteral("code"), RecordValues::nullable(v)); }

    Settings *customAccSettings() const;
    void setCustomAccSettings(Settings *v);

    // A new, empty type; the finance preferences fill and attach it.
    static CustomAccElementType *create();
};
