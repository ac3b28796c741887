#pragma once
// The session templates of one therapist as read by the last import. Held in
// memory only; the therapist's settings own one.

#include <QList>
#include <QString>

#include <memory>

class Template;

struct SessionTemplateLibrary
{
    // In the order they were read; the template editor changes them in place.
    QList<std::shared_ptr<Template>> sessionTemplates;
    std::shared_ptr<Template> anamneseTemplate;

    // The first session template with this id (what a session's template id names).
    std::shared_ptr<Template> SessionTemplateWithId(const QString &id) const;
};
