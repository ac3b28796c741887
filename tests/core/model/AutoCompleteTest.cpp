/*
 * Checks how AutoCompleteAssetManager collects, ranks, trims and reloads the texts it offers for
 * completion. The manager keeps them in the static map assetsByType, a list of
 * AutoCompleteTextAsset pointers per kind, while the objects themselves live in the fixture's
 * store. The tests feed texts in through addAsset or addAssets and then look at the map, the store
 * or both. As the map outlives a single test, the fixture empties it before and after.
 */
#include "ModelFixture.h"

#include "model/AccElement.h"
#include "model/AutoCompleteAssetManager.h"
#include "model/AutoCompleteTextAsset.h"
#include "model/Diagnostic.h"
#include "model/Medic.h"

namespace {

using Type = AutoCompleteAssetManager::AutoCompleteAssetType;

class AutoCompleteTest : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        AutoCompleteAssetManager::assetsByType.clear();
    }
    void TearDown() override
    {
        // The map lets go of its pointers while the base fixture is still up, so none are left
        // once that tears down.
        AutoCompleteAssetManager::assetsByType.clear();
        ModelFixture::TearDown();
    }
    // Matches the exact text, case included, and gives nullptr when the kind has no such text. The
    // lookup by operator[] adds an empty list for an unknown kind, so a later count() of that kind
    // gives 1.
    AutoCompleteTextAsset *only(Type type, const QString &text)
    {
        for (AutoCompleteTextAsset *a : AutoCompleteAssetManager::assetsByType[type])
            if (a->text() == text)
                return a;
        return nullptr;
    }
    // Counts the stored objects over all kinds, so it also shows a text that left the map but
    // stayed in the store.
    int stored() { return int(context()->fetch<AutoCompleteTextAsset>()->size()); }
};

}

TEST_F(AutoCompleteTest, RepeatedTextsAreMarkedUsedPerKind)
{
    AutoCompleteAssetManager::addAsset(QStringLiteral(""), Type::MedicNames);
    AutoCompleteAssetManager::addAsset(std::nullopt, Type::MedicNames);
    EXPECT_EQ(stored(), 0);
    AutoCompleteAssetManager::addAsset(QStringLiteral("Sertralin"), Type::MedicNames);
    AutoCompleteTextAsset *first = only(Type::MedicNames, QStringLiteral("Sertralin"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->nrOfUses(), 0.0);
    const QDateTime before = first->lastUse();
    // A repeat reuses the stored object and raises its count from 0 to 1. The time is compared
    // with GE because both calls can fall into the same millisecond.
    AutoCompleteAssetManager::addAsset(QStringLiteral("Sertralin"), Type::MedicNames);
    EXPECT_EQ(first->nrOfUses(), 1.0);
    EXPECT_GE(first->lastUse(), before);
    AutoCompleteAssetManager::addAsset(QStringLiteral("sertralin"), Type::MedicNames);
    AutoCompleteAssetManager::addAsset(QStringLiteral("Sertralin"), Type::MedicIssuerNames);
    // Three objects: "Sertralin" and "sertralin" as medic names, since case counts, and
    // "Sertralin" again under the issuer kind.
    EXPECT_EQ(stored(), 3);
}

TEST_F(AutoCompleteTest, AKindKeepsItsBestRankedTextsMostUsedFirst)
{
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 31; ++i) {
        AutoCompleteAssetManager::addAsset(QStringLiteral("Ort %1").arg(i), Type::LocationsDrivingLog);
        AutoCompleteTextAsset *a = only(Type::LocationsDrivingLog, QStringLiteral("Ort %1").arg(i));
        // Older texts rank lower; "Ort 5" is old but used often.
        a->setLastUse(now.addSecs(-3600 * qint64(40 - i)));
    }
    AutoCompleteTextAsset *often = only(Type::LocationsDrivingLog, QStringLiteral("Ort 5"));
    often->setNrOfUses(50);
    // Age costs a point per hour and a use earns one: 40 - 5 = 35 hours against 50 uses. "Ort 30"
    // is 25 hours younger but has no uses, so it stays behind.
    EXPECT_EQ(AutoCompleteAssetManager::rankScore(often, now), -35 + 31 + 50);

    // The add ranks and cuts the texts already there, then appends the new one unranked. Of 32
    // texts 31 remain: "Ort 0", the oldest, goes, and "Neu" stands last although it is the
    // youngest.
    AutoCompleteAssetManager::addAsset(QStringLiteral("Neu"), Type::LocationsDrivingLog);
    const QStringList texts = AutoCompleteAssetManager::texts(Type::LocationsDrivingLog);
    ASSERT_EQ(texts.size(), 31);
    EXPECT_EQ(texts.first(), QStringLiteral("Ort 5"));
    EXPECT_EQ(texts.last(), QStringLiteral("Neu"));
    EXPECT_FALSE(texts.contains(QStringLiteral("Ort 0"))) << "the lowest-ranked text goes";
    EXPECT_EQ(texts.at(1), QStringLiteral("Ort 30"));
    EXPECT_EQ(stored(), 31);

    // Now "Neu" is ranked with the rest and moves up behind "Ort 5". Cutting 31 to 30 drops "Ort
    // 1", the oldest left at 39 hours.
    AutoCompleteAssetManager::TrimAssets();
    const QStringList trimmed = AutoCompleteAssetManager::texts(Type::LocationsDrivingLog);
    ASSERT_EQ(trimmed.size(), 30);
    EXPECT_EQ(trimmed.at(1), QStringLiteral("Neu")) << "a new text ranks above old ones";
    EXPECT_FALSE(trimmed.contains(QStringLiteral("Ort 1")));
}

TEST_F(AutoCompleteTest, RecordsFeedTheirKindsAndTheStoreReloads)
{
    Diagnostic *d = Diagnostic::create();
    d->setIcd10Code(QStringLiteral("F32.1"));
    d->setIssuerName(QStringLiteral("Dr. Berg"));
    d->setContact(QStringLiteral(""));
    AutoCompleteAssetManager::addAssets(d);
    Medic *m = Medic::create();
    m->setMedicName(QStringLiteral("Lithium"));
    AutoCompleteAssetManager::addAssets(m);
    auto *spending = context()->insert<AccElement>();
    // The sign of the amount picks the person: a negative one keeps the receiver.
    spending->setCbt_(-50);
    spending->setReceiverName(QStringLiteral("Vermieter"));
    spending->setSourceName(QStringLiteral("Praxis"));
    AutoCompleteAssetManager::addAssets(spending);
    auto *earning = context()->insert<AccElement>();
    // Zero falls on the earning side, so the source is kept and "Praxis" turns up from neither
    // record.
    earning->setCbt_(0);
    earning->setReceiverName(QStringLiteral("Praxis"));
    earning->setSourceName(QStringLiteral("Klientin"));
    AutoCompleteAssetManager::addAssets(earning);

    EXPECT_EQ(AutoCompleteAssetManager::texts(Type::ICD10Codes), QStringList{QStringLiteral("F32.1")});
    EXPECT_EQ(AutoCompleteAssetManager::texts(Type::MedicIssuerNames),
              QStringList({QStringLiteral("Dr. Berg"), QStringLiteral("-")}));
    EXPECT_TRUE(AutoCompleteAssetManager::texts(Type::MedicContracts).isEmpty());
    EXPECT_EQ(AutoCompleteAssetManager::texts(Type::AccElementPersonName),
              QStringList({QStringLiteral("Vermieter"), QStringLiteral("Klientin")}));

    saveAndRestart();
    AutoCompleteAssetManager::ImportAutoCompleteAssets();
    EXPECT_EQ(AutoCompleteAssetManager::texts(Type::MedicNames), QStringList{QStringLiteral("Lithium")});
    // count() asks without creating an entry, which operator[] would do.
    EXPECT_EQ(AutoCompleteAssetManager::assetsByType.count(Type::ReasonDrivingLog), 0u);

    // The import fetches kind by kind, so one failure costs one kind. Medic names lose even the
    // entry from the import before, while the codes still load.
    context()->injectFetchFailures(1);
    AutoCompleteAssetManager::ImportAutoCompleteAssets();
    EXPECT_EQ(AutoCompleteAssetManager::assetsByType.count(Type::MedicNames), 0u);
    EXPECT_EQ(AutoCompleteAssetManager::texts(Type::ICD10Codes), QStringList{QStringLiteral("F32.1")});
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral("ImportAutoCompleteAssets()")));
}

TEST_F(AutoCompleteTest, AStoreSwapLetsGoOfTheTextsAndReadsThemFromTheNewStore)
{
    Medic *m = Medic::create();
    m->setMedicName(QStringLiteral("Lithium"));
    AutoCompleteAssetManager::addAssets(m);
    ASSERT_FALSE(context()->save());

    // A restore closes the store: texts that point into it must go with it.
    CoreDataManager::shared().closeUserDataForSwap();
    EXPECT_TRUE(AutoCompleteAssetManager::assetsByType.empty());

    ASSERT_FALSE(CoreDataManager::shared().reopenUserDataAfterSwap().has_value());
    CoreDataManager::shared().announceUserDataSwapped();
    EXPECT_EQ(AutoCompleteAssetManager::texts(Type::MedicNames), QStringList{QStringLiteral("Lithium")});
    // The right text alone would not tell old objects from new ones; the context shows that this
    // one belongs to the reopened store.
    EXPECT_EQ(AutoCompleteAssetManager::assetsByType[Type::MedicNames].first()->context(), context());
}
