/*
 * Declares how a medication is stored, makes new ones with placeholder texts and builds their
 * chronicle texts. The create() that takes an exported medication calls the plain one first and
 * then overwrites its three texts.
 */
#include "model/Medic.h"

#include "model/CoreDataManager.h"
#include "model/MedicSerealizable.h"
#include "shell/Extensions.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

std::unique_ptr<store::EntityDescription> Medic::describe()
{
    return store::EntityBuilder(entityName())
        .add(Keys::medicName)
        .add(Keys::issuerName)
        .add(Keys::note)
        .add(Keys::dateTimeCreated)
        .record<Medic>()
        .build();
}

namespace {

QString dayText(const QDateTime &date)
{
    return toString(date, QStringLiteral("dd.MM.yyyy"));
}

}

Medic *Medic::create()
{
    auto *m = CoreDataManager::shared().contextUserData()->insert<Medic>();
    m->setIssuerName(QStringLiteral("-"));
    m->setMedicName(QStringLiteral("-"));
    m->setNote(QStringLiteral("-"));
    return m;
}

Medic *Medic::create(const MedicSerealizable &r)
{
    Medic *m = create();
    // Only a missing value becomes "-"; an exported empty text stays empty.
    m->setIssuerName(r.IssuerName.value_or(QStringLiteral("-")));
    m->setMedicName(r.MedicName.value_or(QStringLiteral("-")));
    m->setNote(r.Note.value_or(QStringLiteral("-")));
    return m;
}

QString Medic::informationSec() const
{
    QString out;
    // Null and empty issuers both drop the leading part. Issuer "A" with note "B" gives "A, Notiz:
    // B"; without an issuer it is "Notiz: B".
    if (!issuerName().isEmpty())
        out = issuerName() + QStringLiteral(", ");
    return out + QStringLiteral("Notiz: ") + note();
}

QStringList Medic::search() const
{
    QStringList out{informationPrim(), informationSec()};
    if (dateTimeCreated().isValid())
        out.append(dayText(dateTimeCreated()));
    // A fixed term, so each medication can also be found by the word for its kind.
    out.append(QStringLiteral("Medikamente"));
    return out;
}
