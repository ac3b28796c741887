/*
 * A raw number becomes a kind through the range-checked conversion, and the transformers turn that
 * kind into a name or colour by way of the shared tables.
 */
#pragma once
// The kinds of entry of a client's chronological profile, with their display
// names and colours, and the display transformers of the data model.

#include "store/ValueTransformer.h"

#include <QColor>
#include <QHash>
#include <QString>

#include <optional>

// The values run from 0 to 6 without a gap, and the conversion from raw relies on that: it checks
// just the two ends before casting.
enum class ChronProfileEventTypeEnum : int {
    session = 0,
    accElement = 1,
    clientEvent = 2,
    goal = 3,
    diagnostic = 4,
    medic = 5,
    client = 6,
};

std::optional<ChronProfileEventTypeEnum> chronProfileEventTypeFromRaw(qint64 raw);

class ChronEventTypeDictionaries
{
public:
    static const QHash<ChronProfileEventTypeEnum, QString> &eventTypeNames();
    static const QHash<ChronProfileEventTypeEnum, QColor> &eventTypeColors();
};

// One way only, as is the colour transformer; a value that is no known kind yields no result.
class ChronProfileEventTypeToStringTransformer : public store::ValueTransformer
{
public:
    bool allowsReverseTransformation() const override { return false; }
    std::optional<QVariant> transformedValue(const QVariant &value) const override;
};

class ChronProfileEventTypeToColorTransformer : public store::ValueTransformer
{
public:
    bool allowsReverseTransformation() const override { return false; }
    std::optional<QVariant> transformedValue(const QVariant &value) const override;
};

// Moves a date to 23:59:59 of its local day; the reverse direction hands the date back unchanged.
class DateToDayEndTransformer : public store::ValueTransformer
{
public:
    std::optional<QVariant> transformedValue(const QVariant &value) const override;
    std::optional<QVariant> reverseTransformedValue(const QVariant &value) const override;
};
