/*
 * Collects texts from records and offers them again as completions, one list per kind in the
 * shared assetsByType map. The import fills that map from the user data context and has to come
 * first, because an added text is compared only with what is in memory. Each addAssets overload
 * goes through addAsset, where a known text has its use refreshed and a new one sets off a trim
 * before it is stored. Trimming takes the lowest-ranked records out of the map and deletes them
 * from the context as well.
 */
#include "model/AutoCompleteAssetManager.h"

#include "model/AccElement.h"
#include "model/AutoCompleteTextAsset.h"
#include "model/CoreDataManager.h"
#include "model/Diagnostic.h"
#include "model/Medic.h"
#include "shell/LogManager.h"
#include "store/Context.h"

#include <algorithm>
#include <cmath>

using Type = AutoCompleteAssetManager::AutoCompleteAssetType;

const QList<Type> &AutoCompleteAssetManager::allCases()
{
    // Import and trimming both walk this list, so a kind left out here would be neither loaded nor
    // cut back.
    static const QList<Type> cases = {Type::MedicNames,          Type::ICD10Codes,
                                      Type::MedicIssuerNames,    Type::MedicContracts,
                                      Type::ICD10Labels,         Type::LocationsDrivingLog,
                                      Type::AccElementPersonName, Type::AccElementPersonAdress1,
                                      Type::AccElementPersonAdress2, Type::ReasonDrivingLog};
    return cases;
}

std::optional<Type> AutoCompleteAssetManager::typeFromRaw(qint32 raw)
{
    // The enum runs from 0 to 9 without gaps, which makes the cast valid inside these bounds; -1
    // and 10 give nullopt. A new kind has to raise the upper bound.
    if (raw < 0 || raw > 9)
        return std::nullopt;
    return Type(raw);
}

QStringList AutoCompleteAssetManager::texts(AutoCompleteAssetType type)
{
    QStringList out;
    // Uses find() because [] would leave an empty entry behind for a kind without texts.
    const auto it = assetsByType.find(type);
    if (it != assetsByType.end()) {
        for (const AutoCompleteTextAsset *a : it->second)
            out.append(a->text());
    }
    return out;
}

void AutoCompleteAssetManager::ImportAutoCompleteAssets()
{
    // Emptied first so that a repeated import keeps no pointers from the earlier one. A kind whose
    // fetch fails is logged and has no entry afterwards.
    assetsByType.clear();
    store::Context *context = CoreDataManager::shared().contextUserData();
    for (Type type : allCases()) {
        const qint32 raw = qint32(type);
        auto found = context->fetch<AutoCompleteTextAsset>(
            [raw](const AutoCompleteTextAsset *a) { return a->type() == raw; });
        if (!found) {
            LOG_ERROR_E_IN("ImportAutoCompleteAssets()", found.error().description);
            continue;
        }
        if (!found->isEmpty())
            assetsByType[type] = *found;
    }
}

void AutoCompleteAssetManager::addAsset(const std::optional<QString> &text, AutoCompleteAssetType type)
{
    if (!text || text->isEmpty())
        return;
    QList<AutoCompleteTextAsset *> &list = assetsByType[type];
    // The comparison is exact and case-sensitive, so "Berlin" and "berlin" are two texts. A hit
    // neither moves the text in the list nor trims anything.
    for (AutoCompleteTextAsset *a : list) {
        if (a->text() == *text) {
            a->MarkUsed();
            return;
        }
    }
    // Trimmed before the new text joins, so the newest text is never the one dropped.
    TrimAssets();
    AutoCompleteTextAsset *asset = AutoCompleteTextAsset::Create();
    asset->setText(*text);
    asset->setType(qint32(type));
    assetsByType[type].append(asset);
}

namespace {

std::optional<QString> present(const QString &text)
{
    // Only a null text becomes nullopt; an empty one that is not null passes here and is turned
    // away by addAsset.
    return text.isNull() ? std::nullopt : std::optional<QString>(text);
}

}

void AutoCompleteAssetManager::addAssets(const Diagnostic *d)
{
    if (!d)
        return;
    addAsset(present(d->icd10Code()), Type::ICD10Codes);
    addAsset(present(d->issuerName()), Type::MedicIssuerNames);
    addAsset(present(d->contact()), Type::MedicContracts);
}

void AutoCompleteAssetManager::addAssets(const Medic *m)
{
    if (!m)
        return;
    addAsset(present(m->medicName()), Type::MedicNames);
    addAsset(present(m->issuerName()), Type::MedicIssuerNames);
}

// An unset cbt_ counts as 0.0 and, like an exact zero, takes the source side.
void AutoCompleteAssetManager::addAssets(const AccElement *t)
{
    if (!t)
        return;
    // A spending names whom it was paid to; an earning whom it came from.
    if (t->cbt_().value_or(0.0) < 0) {
        addAsset(present(t->receiverName()), Type::AccElementPersonName);
        addAsset(present(t->receiverAdress1()), Type::AccElementPersonAdress1);
        addAsset(present(t->receiverAdress2()), Type::AccElementPersonAdress2);
    } else {
        addAsset(present(t->sourceName()), Type::AccElementPersonName);
        addAsset(present(t->sourceAdress1()), Type::AccElementPersonAdress1);
        addAsset(present(t->sourceAdress2()), Type::AccElementPersonAdress2);
    }
}

qint64 AutoCompleteAssetManager::rankScore(const AutoCompleteTextAsset *asset, const QDateTime &now)
{
    const QDateTime last = asset->lastUse();
    // msecsTo is negative for a past date: a last use 5 hours ago with 2 reuses scores -5 + 31 + 2
    // = 28. A record without a valid date ranks as if used right now.
    const double hours = last.isValid() ? double(now.msecsTo(last)) / 3600000.0 : 0.0;
    const double score = hours + 31.0 + asset->nrOfUses().value_or(0.0);
    if (!std::isfinite(score))
        return score > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    // Converting a double outside the range of qint64 is undefined in C++, hence the clamp here
    // and the separate answer for infinities above. NaN fails the > 0 test and so ranks lowest.
    return qint64(std::trunc(std::clamp(score, -9.0e18, 9.0e18)));
}

void AutoCompleteAssetManager::TrimAssets()
{
    const QDateTime now = QDateTime::currentDateTime();
    store::Context *context = CoreDataManager::shared().contextUserData();
    for (Type type : allCases()) {
        const auto it = assetsByType.find(type);
        // A kind within the limit keeps its list order; only one that is over it gets rewritten in
        // rank order.
        if (it == assetsByType.end() || it->second.size() <= maximumTexts)
            continue;
        QList<AutoCompleteTextAsset *> list = it->second;
        QList<std::pair<qint64, AutoCompleteTextAsset *>> ranked;
        for (AutoCompleteTextAsset *a : list)
            ranked.append({rankScore(a, now), a});
        // Highest score first. The sort is stable, so texts with equal scores keep their order and
        // the later one is dropped first.
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const auto &a, const auto &b) { return a.first > b.first; });
        list.clear();
        for (const auto &r : ranked)
            list.append(r.second);
        while (list.size() > maximumTexts) {
            AutoCompleteTextAsset *dropped = list.takeLast();
            if (auto error = context->deleteObject(dropped))
                LOG_ERROR_E_IN("TrimAssets()", error->description);
        }
        it->second = list;
    }
}
