/*
 * Looks a template up by id in reading order; one without an id never matches, not even an empty
 * id.
 */
#include "protocols/SessionTemplateLibrary.h"

#include "protocols/Template.h"

std::shared_ptr<Template> SessionTemplateLibrary::SessionTemplateWithId(const QString &id) const
{
    for (const std::shared_ptr<Template> &t : sessionTemplates)
        if (t->id() == id)
            return t;
    return nullptr;
}
