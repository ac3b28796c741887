/*
 * Tests the diagnosis catalogue from import to use. The import fills the global list icd10Entries
 * from the shipped asset or from an override file, the title search reads that list, and a
 * Diagnostic turns codes into labels and titles into codes through it. Tests of the search and of
 * Diagnostic assign the list directly, so they depend on neither file. Entry order matters there,
 * because a partial title takes the first entry that contains it.
 */
#include "ModelFixture.h"

#include "clients/Assets.h"
#include "clients/ICD10.h"
#include "model/Diagnostic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace {

ICD10Entry entry(const QString &code, const QString &label, QStringList incl = {}, QStringList excl = {})
{
    ICD10Entry e;
    e.code = code;
    e.label = label;
    e.incl = std::move(incl);
    e.excl = std::move(excl);
    return e;
}

class ICD10CatalogueTest : public ModelFixture
{
protected:
    // The list is global and outlives the fixture, so it is emptied here; otherwise the next test
    // in the same process would start with these entries.
    void TearDown() override
    {
        icd10Entries.clear();
        ModelFixture::TearDown();
    }
    // Replaces the whole override file, since WriteOnly truncates. The folder is made first
    // because QFile::open creates no directories. The QFile closes when the helper returns, so the
    // content is on disk before the caller imports it. A failed ASSERT leaves only this helper,
    // not the calling test.
    void writeOverride(const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(Assets::catalogueOverridePath()).path());
        QFile f(Assets::catalogueOverridePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
};

}

TEST_F(ICD10CatalogueTest, ShippedCatalogueHoldsChapterFAtThreeAndFourCharacters)
{
    Assets::ImportICD10EntriesAsset();
    ASSERT_GT(icd10Entries.size(), 300);
    QSet<QString> codes;
    QSet<QString> labels;
    static const QRegularExpression layout(QStringLiteral("^F\\d\\d(\\.\\d)?$"));
    for (const ICD10Entry &e : std::as_const(icd10Entries)) {
        ASSERT_TRUE(e.code && e.label);
        EXPECT_TRUE(layout.match(*e.code).hasMatch()) << e.code->toStdString();
        codes.insert(*e.code);
        labels.insert(*e.label);
    }
    // A set drops duplicates, so equal sizes prove that no code, and below no title, occurs twice.
    EXPECT_EQ(codes.size(), icd10Entries.size());
    EXPECT_EQ(labels.size(), icd10Entries.size()) << "a title chosen in the search names one code";
    for (const char *code : {"F32", "F32.1", "F32.9", "F41.0", "F43.1", "F60.3", "F84.5", "F99"})
        EXPECT_TRUE(codes.contains(QString::fromLatin1(code))) << code;
}

TEST_F(ICD10CatalogueTest, OverrideInTheDataFolderReplacesItAndAFailedImportKeepsTheList)
{
    // Both entries are valid: the first omits "id" and "definition", the second has a null code
    // and an unknown key "extra".
    writeOverride(R"([{"code":"F32.9","label":"Depressive Episode","excl":[],"incl":[]},
                      {"id":"x","code":null,"definition":"d","label":"Ohne Code","excl":["a"],"incl":[],"extra":1}])");
    Assets::ImportICD10EntriesAsset();
    ASSERT_EQ(icd10Entries.size(), 2);
    EXPECT_FALSE(icd10Entries[0].id);
    EXPECT_FALSE(icd10Entries[0].definition);
    EXPECT_FALSE(icd10Entries[1].code);
    EXPECT_EQ(icd10Entries[1].excl, QStringList{QStringLiteral("a")});

    const QList<QByteArray> broken = {
        R"([{"code":"F32","label":"x","excl":[]}])",           // no "incl"
        R"([{"code":3,"label":"x","excl":[],"incl":[]}])",      // wrong type
        R"({"code":"F32","label":"x","excl":[],"incl":[]})",     // not an array
        R"([{"code":"F32","label":"x","excl":[1],"incl":[]}])", // not texts
        "not json",
    };
    // Each broken array holds one entry, so a size of 2 shows that the earlier list was neither
    // replaced nor emptied.
    for (const QByteArray &document : broken) {
        // Without this, the message logged for the first document would satisfy the check for the
        // later ones.
        LogManager::clearForTests();
        writeOverride(document);
        Assets::ImportICD10EntriesAsset();
        EXPECT_EQ(icd10Entries.size(), 2) << document.toStdString();
        EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral("ImportICD10EntriesAsset()")));
    }
}

TEST_F(ICD10CatalogueTest, SearchByTitleIsCaseSensitiveAndMatchesComposedForms)
{
    icd10Entries = {entry(QStringLiteral("F30"), QStringLiteral("Manische Episode")),
                    entry(QStringLiteral("F32"), QStringLiteral("Depressive Episode")),
                    entry(QStringLiteral("F51"), QStringLiteral("Albträume"))};
    EXPECT_FALSE(ICD10::GetEntry(QString()));
    EXPECT_FALSE(ICD10::GetEntry(QStringLiteral("")));
    // Both F30 and F32 contain "Episode"; the earlier entry wins.
    EXPECT_EQ(ICD10::GetEntry(QStringLiteral("Episode"))->code, QStringLiteral("F30"));
    EXPECT_FALSE(ICD10::GetEntry(QStringLiteral("episode")));
    EXPECT_FALSE(ICD10::GetEntry(QStringLiteral("Albtraume"))) << "diacritics count";
    // The umlaut is spelled here as "a" plus U+0308, two code units that a plain comparison would
    // not match with "ä".
    EXPECT_EQ(ICD10::GetEntry(QStringLiteral("Albtra\u0308ume"))->code, QStringLiteral("F51"));
}

TEST_F(ICD10CatalogueTest, DiagnosisFallsBackToTheLongestCodeButNeverPastTheDot)
{
    icd10Entries = {entry(QStringLiteral("F32"), QStringLiteral("Depressive Episode")),
                    entry(QStringLiteral("F32.9"), QStringLiteral("Depressive Episode: nicht näher bezeichnet"),
                          {QStringLiteral(""), QStringLiteral("a"), QStringLiteral(""), QStringLiteral("b")})};
    Diagnostic *d = Diagnostic::create();
    // "F32.91" loses its last digit and finds F32.9. "F32.X" would have to drop the dot as well to
    // reach F32, so it gets no label.
    const QList<std::pair<const char *, std::optional<QString>>> cases = {
        {"F32.91", QStringLiteral("Depressive Episode: nicht näher bezeichnet")},
        {"F32.9", QStringLiteral("Depressive Episode: nicht näher bezeichnet")},
        {"F32", QStringLiteral("Depressive Episode")},
        {"F32.X", std::nullopt},
        {"F32.", std::nullopt},
        {"G", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[code, label] : cases) {
        d->setIcd10Code(QString::fromLatin1(code));
        EXPECT_EQ(d->icd10Label(), label) << code;
    }
    d->setIcd10Code(QStringLiteral("F32.91"));
    // The leading empty text adds no line, while the one between "a" and "b" stays as a blank
    // line; a plain join would start with a newline.
    EXPECT_EQ(d->icd10Inkl(), QStringLiteral("a\n\nb"));
    // A known entry without exclusions gives an empty text, whereas a code without an entry gives
    // nullopt, as checked below for "X".
    EXPECT_EQ(d->icd10Excl(), QStringLiteral(""));
    d->setIcd10Code(QStringLiteral("X"));
    EXPECT_EQ(d->icd10Inkl(), std::nullopt);
}

TEST_F(ICD10CatalogueTest, ChoosingATitleStoresItsOwnCodeEvenWhenAnEarlierTitleContainsIt)
{
    // F32.0 comes first and contains the whole title of F32, so taking the first partial match
    // would store F32.0 for "Depressive Episode".
    icd10Entries = {entry(QStringLiteral("F32.0"), QStringLiteral("Depressive Episode: leichte Episode")),
                    entry(QStringLiteral("F32"), QStringLiteral("Depressive Episode"))};
    Diagnostic *d = Diagnostic::create();
    d->setIcd10Label(QStringLiteral("Depressive Episode"));
    EXPECT_EQ(d->icd10Code(), QStringLiteral("F32"));
    // No title equals "leichte", so the entry containing it is taken.
    d->setIcd10Label(QStringLiteral("leichte"));
    EXPECT_EQ(d->icd10Code(), QStringLiteral("F32.0"));
    // An unmatched title clears the F32.0 stored just before.
    d->setIcd10Label(QStringLiteral("Zwang"));
    EXPECT_TRUE(d->icd10Code().isNull());
}
