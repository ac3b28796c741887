#pragma once
// One remembered text of an input field, tagged with its kind.

#include "model/RecordValues.h"
#include "store/ManagedObject.h"

#include <QDateTime>

#include <optional>

namespace store { class EntityDescription; }

class AutoCompleteTextAsset : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("AutoCompleteTextAsset"); }
    static std::unique_ptr<store::EntityDescription> describe();

    qint32 type() const { return RecordValues::int32(value(QStringLiteral("type"))); }
    void setType(qint32 v) { setValue(QStringLiteral("type"), v); }
    QString text() const { return stringValue(QStringLiteral("text")); }
    void setText(const QString &v) { setValue(QStringLiteral("text"), RecordValues::nullable(v)); }
    QDateTime lastUse() const { return dateValue(QStringLiteral("lastUse")); }
    void setLastUse(const QDateTime &v) { setValue(QStringLiteral("lastUse"), RecordValues::nullable(v)); }
    std::optional<double> nrOfUses() const { return RecordValues::optionalDouble(value(QStringLiteral("nrOfUses"))); }
    void setNrOfUses(std::optional<double> v) { setValue(QStringLiteral("nrOfUses"), RecordValues::nullable(v)); }

    // A new record used now and never reused; the caller sets text and type.
    static AutoCompleteTextAsset *Create();
    void MarkUsed();
};
