/*
 * Keeps a process-wide table of transformers by name; setting a null pointer removes the entry,
 * and looking up an unknown name gives a null pointer.
 */
#include "store/ValueTransformer.h"

#include <QHash>
#include <QStringList>

namespace store::ValueTransformerRegistry {

namespace {
QHash<QString, std::shared_ptr<ValueTransformer>> &registry()
{
    // Built on the first call, so static initialisers elsewhere can already register.
    static QHash<QString, std::shared_ptr<ValueTransformer>> r;
    return r;
}
}

void setValueTransformer(const QString &name, std::shared_ptr<ValueTransformer> transformer)
{
    if (transformer)
        registry().insert(name, std::move(transformer));
    else
        registry().remove(name);
}

std::shared_ptr<ValueTransformer> valueTransformer(const QString &name)
{
    return registry().value(name);
}

QStringList names()
{
    return registry().keys();
}

void clearForTests()
{
    registry().clear();
}

}
