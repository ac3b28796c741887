/*
 * Registers the record's two attributes and its therapist relation with the store and resolves
 * that relation; the attributes themselves are read and written inline in the header.
 */
#include "model/BrunnelhavenAuthentication.h"

#include "model/Therapist.h"
#include "store/ModelDescription.h"

std::unique_ptr<store::EntityDescription> BrunnelhavenAuthentication::describe()
{
    return store::EntityBuilder(entityName())
        .add(Keys::activeBrunnelhavenType)
        .add(Keys::helloCashAuthenticationString)
        .add(Keys::craTherapist)
        .record<BrunnelhavenAuthentication>()
        .build();
}

Therapist *BrunnelhavenAuthentication::craTherapist() const
{
    return toOne(Keys::craTherapist);
}

void BrunnelhavenAuthentication::setCraTherapist(Therapist *v)
{
    set(Keys::craTherapist, v);
}
