#pragma once

#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace store {

// Converts a value for storage or display and back. Stored attributes name
// their transformer; it is looked up by that name on every use, so a
// transformer registered later (or replaced) takes effect at once.
class ValueTransformer
{
public:
    virtual ~ValueTransformer() = default;
    virtual bool allowsReverseTransformation() const { return true; }
    // nullopt means the conversion failed.
    virtual std::optional<QVariant> transformedValue(const QVariant &value) const = 0;
    virtual std::optional<QVariant> reverseTransformedValue(const QVariant &value) const
    {
        Q_UNUSED(value);
        return std::nullopt;
    }
};

namespace ValueTransformerRegistry {
void setValueTransformer(const QString &name, std::shared_ptr<ValueTransformer> transformer);
std::shared_ptr<ValueTransformer> valueTransformer(const QString &name);
QStringList names();
void clearForTests();
}

}
