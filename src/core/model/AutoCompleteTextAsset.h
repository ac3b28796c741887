#pragma once
// One remembered text of an input field, tagged with its kind.

#include "store/ManagedObject.h"

#include <QDateTime>

#include <optional>

namespace store { class EntityDescription; }

class AutoCompleteTextAsset : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("AutoCompleteTextAsset"); }
    static std::unique_ptr<store::EntityDescription> describe();

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        static constexpr store::Attr<qint32> type{u"type"};
        static constexpr store::Attr<QString> text{u"text", store::Encrypted::String};
        static constexpr store::Attr<QDateTime> lastUse{u"lastUse"};
        static constexpr store::Attr<std::optional<double>> nrOfUses{u"nrOfUses"};
    };

    qint32 type() const { return value(Keys::type); }
    void setType(qint32 v) { set(Keys::type, v); }
    QString text() const { return value(Keys::text); }
    void setText(const QString &v) { set(Keys::text, v); }
    QDateTime lastUse() const { return value(Keys::lastUse); }
    void setLastUse(const QDateTime &v) { set(Keys::lastUse, v); }
    std::optional<double> nrOfUses() const { return value(Keys::nrOfUses); }
    void setNrOfUses(std::optional<double> v) { set(Keys::nrOfUses, v); }

    // A new record used now and never reused; the caller sets text and type.
    static AutoCompleteTextAsset *Create();
    void MarkUsed();
};
