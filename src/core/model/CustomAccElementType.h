#pragma once
// A transaction type of the user's own, beside the built-in accounting types.

#include "store/ManagedObject.h"

#include <optional>

namespace store { class EntityDescription; }
class Settings;

class CustomAccElementType : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("CustomAccElementType"); }
    static std::unique_ptr<store::EntityDescription> describe();

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        static constexpr store::Attr<QString> name{u"name"};
        static constexpr store::Attr<std::optional<qint64>> code{u"code"};
        static constexpr store::ToOne<Settings> customAccSettings{u"customAccSettings", u"customAccElementTypes", store::DeleteRule::Nullify};
    };

    QString name() const { return value(Keys::name); }
    void setName(const QString &v) { set(Keys::name, v); }
    std::optional<qint64> code() const { return value(Keys::code); }
    void setCode(std::optional<qint64> v) { set(Keys::code, v); }

    Settings *customAccSettings() const;
    void setCustomAccSettings(Settings *v);

    // A new, empty type; the finance preferences fill and attach it.
    static CustomAccElementType *create();
};
