#pragma once

#include "store/ManagedObject.h"

namespace store { class EntityDescription; }
class TemplateContainer;
class BillCodeManager;

// The practitioner profile: root of all user data.
class Therapist : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("Therapist"); }
    static std::unique_ptr<store::EntityDescription> describe();

    TemplateContainer *templates() const;
    void setTemplates(TemplateContainer *t);

    // --- reference numbers ---
    BillCodeManager *billCodePrinter() const;
    void setBillCodePrinter(BillCodeManager *manager);
    // --- end reference numbers ---
};
