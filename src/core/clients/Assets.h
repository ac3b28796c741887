#pragma once
// Loading of the data files that ship with the program.

#include <QString>

class Assets
{
public:
    // Replaces the ICD-10 catalogue with the catalogue file. A full licensed
    // catalogue converted to the same layout, placed as catalogueOverridePath(),
    // takes the place of the shipped one (chapter F only). A file that cannot
    // be read or decoded is logged and the catalogue stays as it was.
    static void ImportICD10EntriesAsset();

    // <data folder>/icd10.json
    static QString catalogueOverridePath();
    static QString shippedCataloguePath() { return QStringLiteral(":/icd10/icd10.json"); }
};
