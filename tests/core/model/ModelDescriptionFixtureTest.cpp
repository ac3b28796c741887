// The stored model (entities, attributes, relations, their order, defaults,
// transformers, delete rules, how links are kept, dependencies and the
// version) is compared with a dump kept as a fixture: a change to how
// records declare their values must not change what is stored, and a real
// change to the model shows up here, where it is looked at on purpose.
//
// After a deliberate change of the model, write the fixture anew with
// SORVALIN_WRITE_FIXTURES=1 and read its diff.

#include "model/DataModels.h"
#include "store/ModelDescription.h"

#include <QDataStream>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Names, not numbers, go into the dump, so renumbering the enumerators leaves the fixture as it
// is. The switch has no default, which lets the compiler warn about an enumerator without a case;
// until it gets one, dump() prints "?" for it. ruleName and storageName work the same way.
const char *typeName(store::AttributeType t)
{
    using store::AttributeType;
    switch (t) {
    case AttributeType::String: return "String";
    case AttributeType::Integer16: return "Integer16";
    case AttributeType::Integer32: return "Integer32";
    case AttributeType::Integer64: return "Integer64";
    case AttributeType::Double: return "Double";
    case AttributeType::Float: return "Float";
    case AttributeType::Boolean: return "Boolean";
    case AttributeType::Date: return "Date";
    case AttributeType::Binary: return "Binary";
    case AttributeType::Url: return "Url";
    case AttributeType::Transformable: return "Transformable";
    case AttributeType::Variant: return "Variant";
    }
    return "?";
}

const char *ruleName(store::DeleteRule r)
{
    switch (r) {
    case store::DeleteRule::Nullify: return "Nullify";
    case store::DeleteRule::Cascade: return "Cascade";
    case store::DeleteRule::Deny: return "Deny";
    case store::DeleteRule::NoAction: return "NoAction";
    }
    return "?";
}

const char *storageName(store::RelationStorage s)
{
    switch (s) {
    case store::RelationStorage::ForeignKey: return "ForeignKey";
    case store::RelationStorage::InverseForeignKey: return "InverseForeignKey";
    case store::RelationStorage::JoinTable: return "JoinTable";
    case store::RelationStorage::InverseJoinTable: return "InverseJoinTable";
    }
    return "?";
}

// A default value with its type, so 0 and false and "" stay apart.
QString defaultText(const QVariant &v)
{
    // An invalid QVariant is an attribute without a default and becomes "-". An empty text as
    // default is valid and becomes "QString:", so the two never look alike.
    if (!v.isValid())
        return QStringLiteral("-");
    // For example, an int 0 gives "int:0" and false gives "bool:false".
    return QString::fromLatin1(v.typeName()) + QLatin1Char(':') + v.toString();
}

// Writes one line per fact. Entities, attributes and relations keep the model's own order, so
// moving one changes the text; only the dependencies are sorted.
QString dump(const store::Model &model)
{
    QStringList out;
    out << QStringLiteral("model %1 version %2").arg(model.name()).arg(model.version());
    for (const auto &e : model.entities()) {
        out << QStringLiteral("entity %1").arg(e->name);
        // Each arg() call fills the lowest placeholders still open, so the chain has to follow %1
        // to %7: the index, then name and type, then optional, then the last three together.
        for (const auto &a : e->attributes)
            out << QStringLiteral("  attribute %1 %2 %3 optional=%4 default=%5 transformer=%6%7")
                       .arg(a.index)
                       .arg(a.name, QString::fromLatin1(typeName(a.type)))
                       .arg(a.optional)
                       .arg(defaultText(a.defaultValue), a.transformerName.isEmpty() ? QStringLiteral("-") : a.transformerName,
                            a.indexed ? (a.indexedFolded ? QStringLiteral(" indexed folded") : QStringLiteral(" indexed")) : QString());
        // The middle call fills %2 to %9 in one go and the last one %10 and %11. %4%5 stand side
        // by side, so an ordered relation reads "many ordered" and an unordered one leaves no
        // trailing blank.
        for (const auto &r : e->relations)
            out << QStringLiteral("  relation %1 %2 -> %3 %4%5 inverse=%6 delete=%7 storage=%8 column=%9 order=%10 join=%11")
                       .arg(r.index)
                       .arg(r.name, r.destination, r.toMany ? QStringLiteral("many") : QStringLiteral("one"),
                            r.ordered ? QStringLiteral(" ordered") : QString(),
                            r.inverse.isEmpty() ? QStringLiteral("-") : r.inverse, QString::fromLatin1(ruleName(r.deleteRule)),
                            QString::fromLatin1(storageName(r.storage)), r.column.isEmpty() ? QStringLiteral("-") : r.column)
                       .arg(r.orderColumn.isEmpty() ? QStringLiteral("-") : r.orderColumn,
                            r.joinTable.isEmpty() ? QStringLiteral("-") : r.joinTable);
        // Local and remote lines are gathered per entity and sorted as one block before they join
        // the output. Qt seeds its hashes per process, so unsorted lines could change places from
        // run to run.
        QStringList dependencies;
        const auto &local = e->dependencies();
        for (auto it = local.cbegin(); it != local.cend(); ++it)
            dependencies << QStringLiteral("  affects %1 -> %2").arg(it.key(), it.value());
        const auto &remote = e->remoteDependencies();
        for (auto it = remote.cbegin(); it != remote.cend(); ++it) {
            for (const auto &d : it.value()) {
                QStringList path;
                // A path over relations a and then b is printed as "via a.b".
                for (const auto *r : d.path)
                    path << r->name;
                dependencies << QStringLiteral("  affects remote %1 -> %2 via %3")
                                    .arg(it.key(), d.affectedKey, path.join(QLatin1Char('.')));
            }
        }
        // The tables are hashes: their order means nothing.
        std::sort(dependencies.begin(), dependencies.end());
        out << dependencies;
    }
    // Only the target version of a step is written; a change to what a step does leaves the dump
    // unchanged.
    for (const auto &step : model.migrationSteps())
        out << QStringLiteral("migration to %1").arg(step.toVersion);
    // The closing newline lets two dumps be joined without running their lines together.
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}

TEST(ModelDescription, IsTheStoredModelOfTheFixture)
{
    const QString text = dump(*DataModels::userData()) + dump(*DataModels::generalData());
    const QString path = QStringLiteral(SORVALIN_FIXTURES_DIR "/model-description.txt");
    // Being set is enough, whatever the value. After writing, the test goes on to the comparison
    // and reads its own output back.
    if (qEnvironmentVariableIsSet("SORVALIN_WRITE_FIXTURES")) {
        // The file closes at the end of this block, so the text is flushed before it is opened
        // again for reading.
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text.toUtf8());
    }
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << "no fixture: write it with SORVALIN_WRITE_FIXTURES=1";
    const QStringList expected = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
    const QStringList actual = text.split(QLatin1Char('\n'));
    // Line by line, so a failure names what changed.
    for (qsizetype i = 0; i < std::max(expected.size(), actual.size()); ++i) {
        const QString want = i < expected.size() ? expected[i] : QStringLiteral("<end>");
        const QString got = i < actual.size() ? actual[i] : QStringLiteral("<end>");
        ASSERT_EQ(got.toStdString(), want.toStdString()) << "line " << i + 1;
    }
}
