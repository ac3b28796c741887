/*
 * Describes to the store a record that holds one encrypted text value.
 */
#include "model/PIDChanges.h"

#include "store/ModelDescription.h"

std::unique_ptr<store::EntityDescription> PIDChanges::describe()
{
    return store::EntityBuilder(entityName())
        .add(Keys::value)
        .record<PIDChanges>()
        .build();
}
