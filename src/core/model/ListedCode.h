#pragma once
// One reference number of a therapist's older number lists (the earnings'
// and the spendings'), one row each. An imported practice holds every
// number of its earnings there: kept in one value on the therapist, each
// save of the therapist would write that value again; as rows, taking one
// number out deletes one row.

#include "store/ManagedObject.h"

#include <QString>

#include <memory>

namespace store { class EntityDescription; struct MigrationStep; }
class Therapist;

class ListedCode : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("ListedCode"); }
    static std::unique_ptr<store::EntityDescription> describe();

    enum List : qint32 { Earnings = 0, Spendings = 1 };

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        static constexpr store::Attr<QString> code{u"code", store::Indexed};
        static constexpr store::Attr<qint32> list{u"list"};
        // The place in its list: a list keeps its order and may hold a number twice.
        static constexpr store::Attr<qint32> position{u"position"};
        static constexpr store::ToOne<Therapist> therapist{u"therapist", store::DeleteRule::Nullify};
    };
    // Stores of model version 4 kept each list in one value on the
    // therapist; this step moves them into rows while the store opens and
    // leaves an empty list where one was set, so a set list stays told
    // apart from an unset one.
    static store::MigrationStep migrationFromTherapistLists(int toVersion);

    QString code() const { return value(Keys::code); }
    void setCode(const QString &v) { set(Keys::code, v); }
    qint32 list() const { return value(Keys::list); }
    void setList(qint32 v) { set(Keys::list, v); }
    qint32 position() const { return value(Keys::position); }
    void setPosition(qint32 v) { set(Keys::position, v); }
    Therapist *therapist() const;
    void setTherapist(Therapist *v);
};
