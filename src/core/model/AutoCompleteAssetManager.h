#pragma once
// The texts the completion fields offer, kept in memory by kind while a
// user is logged in. Each kind keeps its 30 best-ranked texts (31 right
// after an addition); rank: one point per reuse, minus one per hour since
// the last use.

#include <QDateTime>
#include <QList>
#include <QString>

#include <map>
#include <optional>

class AccElement;
class AutoCompleteTextAsset;
class Diagnostic;
class Medic;

class AutoCompleteAssetManager
{
public:
    enum class AutoCompleteAssetType : qint32 {
        MedicNames = 0,
        ICD10Codes = 1,
        MedicIssuerNames = 2,
        MedicContracts = 3,
        ICD10Labels = 4,
        LocationsDrivingLog = 5,
        AccElementPersonName = 6,
        AccElementPersonAdress1 = 7,
        AccElementPersonAdress2 = 8,
        ReasonDrivingLog = 9,
    };
    static const QList<AutoCompleteAssetType> &allCases();
    static std::optional<AutoCompleteAssetType> typeFromRaw(qint32 raw);

    static constexpr int maximumTexts = 30;

    // Kinds without any text have no entry. Main thread only.
    static inline std::map<AutoCompleteAssetType, QList<AutoCompleteTextAsset *>> assetsByType;

    // The texts of one kind in the order the completion fields offer them.
    static QStringList texts(AutoCompleteAssetType type);

    static void ImportAutoCompleteAssets();
    static void addAsset(const std::optional<QString> &text, AutoCompleteAssetType type);
    static void addAssets(const Diagnostic *diagnostic);
    static void addAssets(const Medic *medic);
    static void addAssets(const AccElement *transaction);
    static void TrimAssets();

    // Hours from now to the last use (negative when past) + 31 + reuses,
    // truncated toward zero.
    static qint64 rankScore(const AutoCompleteTextAsset *asset, const QDateTime &now);
};
