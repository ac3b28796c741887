/*
 * Holds no fields of its own: the accessors read and write the values of the managed object by
 * attribute name.
 */
#pragma once
// A copy of an invoice document attached to a transaction.

#include "model/RecordValues.h"
#include "store/ManagedObject.h"

#include <QDateTime>
#include <QUrl>

#include <optional>

namespace store { class EntityDescription; }
class AccElement;

class ExternalInvoice : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("ExternalInvoice"); }
    // The caller owns the returned description.
    static std::unique_ptr<store::EntityDescription> describe();

    // The raw integer, not checked against AccElementAnonymity; fromRawValue does that check.
    qint32 anonymity() const { return RecordValues::int32(value(QStringLiteral("anonymity"))); }
    void setAnonymity(qint32 v) { setValue(QStringLiteral("anonymity"), v); }
    QDateTime dateTimeAdded() const { return dateValue(QStringLiteral("dateTimeAdded")); }
    // Dates and URLs pass through RecordValues::nullable because both types have an empty state,
    // which a plain integer such as anonymity lacks.
    void setDateTimeAdded(const QDateTime &v) { setValue(QStringLiteral("dateTimeAdded"), RecordValues::nullable(v)); }
    QUrl filePath() const { return urlValue(QStringLiteral("filePath")); }
    void setFilePath(const QUrl &v) { setValue(QStringLiteral("filePath"), RecordValues::nullable(v)); }

    AccElement *accElExternalInvoice() const;
    void setAccElExternalInvoice(AccElement *v);
};
