#pragma once
// One recorded change of a protocol box: the delta from its previous text.

#include "model/RecordValues.h"
#include "store/ManagedObject.h"

#include <QDateTime>

#include <optional>

namespace store { class EntityDescription; }
class ProtocolItem;

class DatedDiff : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("DatedDiff"); }
    static std::unique_ptr<store::EntityDescription> describe();

    QString crushedDiffv2() const { return stringValue(QStringLiteral("crushedDiffv2")); }
    void setCrushedDiffv2(const QString &v) { setValue(QStringLiteral("crushedDiffv2"), RecordValues::nullable(v)); }
    QDateTime diffDatev2() const { return dateValue(QStringLiteral("diffDatev2")); }
    void setDiffDatev2(const QDateTime &v) { setValue(QStringLiteral("diffDatev2"), RecordValues::nullable(v)); }

    static DatedDiff *create(const QString &crushedDiff, const QDateTime &date);

    ProtocolItem *diffProtocolItem() const;
    void setDiffProtocolItem(ProtocolItem *v);
};
