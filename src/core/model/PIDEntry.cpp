/*
 * Builds PID entries whose four values live in separate PIDProtocol records, addressed by their
 * position in the `protocols` relation. create makes an entry with all four records, while
 * protocolAt and setProtocolAt also cope with entries that have fewer. The numbered accessors of
 * the header all end in these two methods.
 */
#include "model/PIDEntry.h"

#include "model/Client.h"
#include "model/PIDChanges.h"
#include "model/PIDProtocol.h"
#include "model/CoreDataManager.h"
#include "shell/Extensions.h"
#include "shell/LogManager.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

std::unique_ptr<store::EntityDescription> PIDEntry::describe()
{
    return store::EntityBuilder(entityName())
        .add(Keys::id)
        .add(Keys::nr)
        .add(Keys::dateTime)
        .add(Keys::protocols)
        .add(Keys::changes)
        .add(Keys::pidClient)
        .record<PIDEntry>()
        .build();
}

QList<PIDProtocol *> PIDEntry::protocols() const
{
    return toMany(Keys::protocols);
}

void PIDEntry::setProtocols(const QList<PIDProtocol *> &v)
{
    set(Keys::protocols, v);
}

QList<PIDChanges *> PIDEntry::changes() const
{
    return toMany(Keys::changes);
}

void PIDEntry::setChanges(const QList<PIDChanges *> &v)
{
    set(Keys::changes, v);
}

Client *PIDEntry::pidClient() const
{
    return toOne(Keys::pidClient);
}

void PIDEntry::setPidClient(Client *v)
{
    set(Keys::pidClient, v);
}

namespace {

store::Context *userData()
{
    return CoreDataManager::shared().contextUserData();
}

// Must match the number of protocol keys in setProtocolAt and the highest index the header passes,
// which is 3.
constexpr int kValueCount = 4;

}

PIDEntry *PIDEntry::create()
{
    auto *e = userData()->insert<PIDEntry>();
    QList<PIDProtocol *> values;
    for (int i = 0; i < kValueCount; ++i)
        values.append(userData()->insert<PIDProtocol>());
    // Position in this list is the value's number: record 0 holds protocol1, record 3 holds
    // protocol4.
    e->setProtocols(values);
    e->setDateTime(QDateTime::currentDateTime());
    return e;
}

PIDEntry *PIDEntry::createDummy()
{
    auto found = userData()->fetchEqual<PIDEntry>(Keys::id, QStringLiteral("DummypidEntry"));
    if (!found) {
        // A failed fetch is only logged; the code then goes on and makes a new placeholder, as it
        // does when none is found.
        LOG_ERROR_E_IN("createDummy()", found.error().description);
    } else if (!found->isEmpty()) {
        PIDEntry *e = found->first();
        e->setDateTime(QDateTime::currentDateTime());
        return e;
    }
    PIDEntry *e = create();
    e->setId(QStringLiteral("DummypidEntry"));
    return e;
}

QList<std::optional<QString>> PIDEntry::protocolValues() const
{
    // A null text becomes none, while an empty but non-null text remains a value.
    QList<std::optional<QString>> out;
    for (const PIDProtocol *p : protocols())
        out.append(p->value().isNull() ? std::nullopt : std::optional<QString>(p->value()));
    return out;
}

std::optional<QString> PIDEntry::protocolAt(int index) const
{
    const auto values = protocolValues();
    return index < values.size() ? values.at(index) : std::nullopt;
}

void PIDEntry::setProtocolAt(int index, const std::optional<QString> &v)
{
    // Entries from elsewhere may hold fewer records; the value is not dropped.
    QList<PIDProtocol *> records = protocols();
    // With two records, writing protocol3 (index 2) fills the list up to four; writing protocol2
    // (index 1) adds nothing.
    if (records.size() <= index) {
        while (records.size() < kValueCount)
            records.append(userData()->insert<PIDProtocol>());
        setProtocols(records);
    }
    // Read after the missing records were attached, so that `index` lies inside the list.
    auto values = protocolValues();
    values[index] = v;
    for (qsizetype i = 0; i < records.size() && i < kValueCount; ++i)
        records[i]->setValue(values.at(i).value_or(QString()));
    static constexpr store::Key keys[kValueCount] = {Keys::protocol1, Keys::protocol2, Keys::protocol3, Keys::protocol4};
    // The numbered values are computed keys, not stored attributes, so the change is announced by
    // hand; index 2 announces protocol3.
    didChange(keys[index]);
}

QString PIDEntry::nr_cell() const
{
    // Number and date on two lines, such as "7" above "05.03.2024". Without a valid date the line
    // break stays and the second line is empty.
    return QString::number(nr()) + QLatin1Char('\n')
        + (dateTime().isValid() ? toString(dateTime(), QStringLiteral("dd.MM.yyyy")) : QString());
}
