#pragma once
// The title of one of a client's three grade scales.

#include "store/ManagedObject.h"

#include <optional>

namespace store { class EntityDescription; }
class Client;

class GradeText : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("GradeText"); }
    static std::unique_ptr<store::EntityDescription> describe();

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        static constexpr store::Attr<QString> text{u"text"};
        static constexpr store::Attr<qint32> position{u"position"};
        static constexpr store::ToOne<Client> gtClient{u"gtClient", u"gradeText", store::DeleteRule::Nullify};
    };

    QString text() const { return value(Keys::text); }
    void setText(const QString &v) { set(Keys::text, v); }
    qint32 position() const { return value(Keys::position); }
    void setPosition(qint32 v) { set(Keys::position, v); }

    Client *gtClient() const;
    void setGtClient(Client *v);

    // Three new scales at positions 0, 1 and 2 with their default titles,
    // attached to no client.
    static QList<GradeText *> createDefaults();
    // The scale at one of those positions.
    static GradeText *createDefault(int position);
};
