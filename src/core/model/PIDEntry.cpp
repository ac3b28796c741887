#include "model/PIDEntry.h"

#include "model/Client.h"
#include "model/PIDChanges.h"
#include "model/PIDProtocol.h"
#include "model/CoreDataManager.h"
#include "shell/Extensions.h"
#include "shell/LogManager.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

using store::AttributeType;

std::unique_ptr<store::EntityDescription> PIDEntry::describe()
{
    return store::EntityBuilder(entityName())
        .attribute(QStringLiteral("id"), AttributeType::String)
        .indexed()
        .attribute(QStringLiteral("nr"), AttributeType::Integer32)
        .attribute(QStringLiteral("dateTime"), AttributeType::Date)
        .toMany(QStringLiteral("protocols"), QStringLiteral("PIDProtocol"), QString(), store::DeleteRule::Cascade)
        .toMany(QStringLiteral("changes"), QStringLiteral("PIDChanges"), QString(), store::DeleteRule::Cascade)
        .toOne(QStringLiteral("pidClient"), QStringLiteral("Client"), QStringLiteral("pidEntries"), store::DeleteRule::Nullify)
        .record<PIDEntry>()
        .build();
}

QList<PIDProtocol *> PIDEntry::protocols() const
{
    return toManyAs<PIDProtocol>(QStringLiteral("protocols"));
}

void PIDEntry::setProtocols(const QList<PIDProtocol *> &v)
{
    setToMany(QStringLiteral("protocols"), RecordValues::objects(v));
}

QList<PIDChanges *> PIDEntry::changes() const
{
    return toManyAs<PIDChanges>(QStringLiteral("changes"));
}

void PIDEntry::setChanges(const QList<PIDChanges *> &v)
{
    setToMany(QStringLiteral("changes"), RecordValues::objects(v));
}

Client *PIDEntry::pidClient() const
{
    return toOneAs<Client>(QStringLiteral("pidClient"));
}

void PIDEntry::setPidClient(Client *v)
{
    setToOne(QStringLiteral("pidClient"), v);
}

namespace {

store::Context *userData()
{
    return CoreDataManager::shared().contextUserData();
}

constexpr int kValueCount = 4;

}

PIDEntry *PIDEntry::create()
{
    auto *e = userData()->insert<PIDEntry>();
    QList<PIDProtocol *> values;
    for (int i = 0; i < kValueCount; ++i)
        values.append(userData()->insert<PIDProtocol>());
    e->setProtocols(values);
    e->setDateTime(QDateTime::currentDateTime());
    return e;
}

PIDEntry *PIDEntry::createDummy()
{
    auto found = userData()->fetchEqual(entityName(), QStringLiteral("id"), QStringLiteral("DummypidEntry"));
    if (!found) {
        LOG_ERROR_E_IN("createDummy()", found.error().description);
    } else if (!found->isEmpty()) {
        auto *e = static_cast<PIDEntry *>(found->first());
        e->setDateTime(QDateTime::currentDateTime());
        return e;
    }
    PIDEntry *e = create();
    e->setId(QStringLiteral("DummypidEntry"));
    return e;
}

QList<std::optional<QString>> PIDEntry::protocolValues() const
{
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
    if (records.size() <= index) {
        while (records.size() < kValueCount)
            records.append(userData()->insert<PIDProtocol>());
        setProtocols(records);
    }
    auto values = protocolValues();
    values[index] = v;
    for (qsizetype i = 0; i < records.size() && i < kValueCount; ++i)
        records[i]->setValue(values.at(i).value_or(QString()));
    didChange(QStringLiteral("protocol%1").arg(index + 1));
}

QString PIDEntry::nr_cell() const
{
    return QString::number(nr()) + QLatin1Char('\n')
        + (dateTime().isValid() ? toString(dateTime(), QStringLiteral("dd.MM.yyyy")) : QString());
}
