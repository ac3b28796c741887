#pragma once

#include "store/ManagedObject.h"

namespace store { class EntityDescription; }
class TemplateContainer;

// The practitioner profile: root of all user data.
class Therapist : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("Therapist"); }
    static std::unique_ptr<store::EntityDescription> describe();

    TemplateContainer *templates() const;
    void setTemplates(TemplateContainer *t);
};
