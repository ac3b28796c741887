#pragma once
// The title of one of a client's three grade scales.

#include "model/RecordValues.h"
#include "store/ManagedObject.h"

#include <optional>

namespace store { class EntityDescription; }
class Client;

class GradeText : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("GradeText"); }
    static std::unique_ptr<store::EntityDescription> describe();

    QString text() const { return stringValue(QStringLiteral("text")); }
    void setText(const QString &v) { setValue(QStringLiteral("text"), RecordValues::nullable(v)); }
    qint32 position() const { return RecordValues::int32(value(QStringLiteral("position"))); }
    void setPosition(qint32 v) { setValue(QStringLiteral("position"), v); }

    Client *gtClient() const;
    void setGtClient(Client *v);

    // Three new scales at positions 0, 1 and 2 with their default titles,
    // attached to no client.
    static QList<GradeText *> createDefaults();
    // The scale at one of those positions.
    static GradeText *createDefault(int position);
};
