/*
 * Turns stored values into what a profile view displays. The name and colour transformers share
 * one path: kindOf() accepts a numeric variant, chronProfileEventTypeFromRaw() checks its range,
 * and the kind is then looked up in a static table. A value that fails on the way gives no result
 * rather than a default. The day-end transformer stands apart and works on dates.
 */
#include "model/ChronProfileEventType.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>

std::optional<ChronProfileEventTypeEnum> chronProfileEventTypeFromRaw(qint64 raw)
{
    // The bound is the last enumerator, client = 6. A new kind needs a higher bound here and an
    // entry in both tables below.
    if (raw < 0 || raw > 6)
        return std::nullopt;
    return static_cast<ChronProfileEventTypeEnum>(raw);
}

const QHash<ChronProfileEventTypeEnum, QString> &ChronEventTypeDictionaries::eventTypeNames()
{
    // Built on the first call and shared afterwards. The transformer looks names up without a
    // fallback, so a kind left out here would show as an empty text.
    static const QHash<ChronProfileEventTypeEnum, QString> names = {
        {ChronProfileEventTypeEnum::session, QStringLiteral("Session")},
        {ChronProfileEventTypeEnum::accElement, QStringLiteral("Transaktion")},
        {ChronProfileEventTypeEnum::clientEvent, QStringLiteral("Event")},
        {ChronProfileEventTypeEnum::goal, QStringLiteral("Ziel")},
        {ChronProfileEventTypeEnum::diagnostic, QStringLiteral("ICD10 Diagnose")},
        {ChronProfileEventTypeEnum::medic, QStringLiteral("Medikament")},
        {ChronProfileEventTypeEnum::client, QStringLiteral("Profil")},
    };
    return names;
}

const QHash<ChronProfileEventTypeEnum, QColor> &ChronEventTypeDictionaries::eventTypeColors()
{
    // Events and goals share gray, so a colour does not identify its kind.
    static const QHash<ChronProfileEventTypeEnum, QColor> colors = {
        {ChronProfileEventTypeEnum::session, QColor(QStringLiteral("blue"))},
        {ChronProfileEventTypeEnum::accElement, QColor(QStringLiteral("green"))},
        {ChronProfileEventTypeEnum::clientEvent, QColor(QStringLiteral("gray"))},
        {ChronProfileEventTypeEnum::goal, QColor(QStringLiteral("gray"))},
        {ChronProfileEventTypeEnum::diagnostic, QColor(QStringLiteral("purple"))},
        {ChronProfileEventTypeEnum::medic, QColor(QStringLiteral("red"))},
        {ChronProfileEventTypeEnum::client, QColor(QStringLiteral("orange"))},
    };
    return colors;
}

namespace {
// An integer raw value, also from a number that holds an integer exactly.
std::optional<ChronProfileEventTypeEnum> kindOf(const QVariant &value)
{
    // The type is checked instead of calling toLongLong() at once, which would also accept a text
    // such as "3".
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
        return chronProfileEventTypeFromRaw(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // 2.0 passes as goal and 2.5 is refused. Infinity equals its own floor, so it needs the
        // separate isfinite() test.
        if (!std::isfinite(d) || std::floor(d) != d)
            return std::nullopt;
        return chronProfileEventTypeFromRaw(qint64(d));
    }
    default:
        return std::nullopt;
    }
}
}

std::optional<QVariant> ChronProfileEventTypeToStringTransformer::transformedValue(const QVariant &value) const
{
    const auto kind = kindOf(value);
    if (!kind)
        return std::nullopt;
    return QVariant(ChronEventTypeDictionaries::eventTypeNames().value(*kind));
}

std::optional<QVariant> ChronProfileEventTypeToColorTransformer::transformedValue(const QVariant &value) const
{
    const auto kind = kindOf(value);
    if (!kind)
        return std::nullopt;
    return QVariant(ChronEventTypeDictionaries::eventTypeColors().value(*kind));
}

std::optional<QVariant> DateToDayEndTransformer::transformedValue(const QVariant &value) const
{
    if (value.typeId() != QMetaType::QDateTime || !value.toDateTime().isValid())
        return std::nullopt;
    // The day is the local one: 23:30 UTC on 1 March is 00:30 on 2 March in Vienna, so the result
    // is 23:59:59 on 2 March.
    const QDateTime local = value.toDateTime().toLocalTime();
    // Qt moves a local time that a clock change skips to the next one that exists.
    const QDateTime end(local.date(), QTime(23, 59, 59), Qt::LocalTime);
    return QVariant(end.isValid() ? end : value.toDateTime());
}

std::optional<QVariant> DateToDayEndTransformer::reverseTransformedValue(const QVariant &value) const
{
    if (value.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    // The time of day lost in the forward direction cannot be recovered, so the date comes back as
    // it is. An invalid date passes here, while the forward direction refuses it.
    return value;
}
