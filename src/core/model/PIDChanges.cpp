#include "model/PIDChanges.h"

#include "store/ModelDescription.h"

using store::AttributeType;

std::unique_ptr<store::EntityDescription> PIDChanges::describe()
{
    return store::EntityBuilder(entityName())
        .add(Keys::value)
        .record<PIDChanges>()
        .build();
}
