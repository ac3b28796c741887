#pragma once

#include "accounting/BillCodeGenerationData.h"
#include "accounting/BillCodeGenerationValidationResult.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Renders reference numbers from a format text such as
// "{EA_E_A}{KreisJahr2}{Nr}" and checks whether a text may be used as a
// format. Holds no stored data; made fresh for every use.
class BillCodeGenerator
{
public:
    using Validator = std::function<BillCodeGenerationValidationResult(const QString &format)>;
    // (text rendered so far, codeword name, data) -> new text
    using CodewordInsert = std::function<QString(const QString &, const QString &, const BillCodeGenerationData &)>;

    BillCodeGenerator();

    // Text outside codewords and unknown codewords are copied unchanged.
    QString Generate(const QString &format, const BillCodeGenerationData &data) const;
    // One result per failed check, in check order; empty for a valid format.
    QList<BillCodeGenerationValidationResult> Validate(const std::optional<QString> &format) const;

    // Category name shown to the user -> regular-expression fragments.
    static const QMap<QString, QStringList> &allowedCharacters();
    // Each group needs at least one member in a format.
    static const QList<QStringList> &requiredCodewords();

    // The brace rule of the format check, as a linear scan: one or more
    // brace pairs, none nested or unmatched, with any other text around them.
    static bool hasWellFormedBraces(const QString &format);

    const QList<Validator> validators;
    const QMap<QString, CodewordInsert> codewordInserts;

private:
    BillCodeGenerationValidationResult duplicateTest(const QString &format) const;
};
