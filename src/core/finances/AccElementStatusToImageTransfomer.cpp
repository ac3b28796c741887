/*
 * Maps a state number to an icon from the program's resources, and gives no value for other input
 * or a missing icon file.
 */
#include "finances/AccElementStatusToImageTransfomer.h"

#include <QFile>
#include <QIcon>

namespace {

std::optional<QVariant> namedImage(const QString &name)
{
    // Checked first, since a QIcon made from a missing path would be returned as an empty icon
    // instead of no value.
    const QString path = QStringLiteral(":/images/") + name + QStringLiteral(".svg");
    if (!QFile::exists(path))
        return std::nullopt;
    return QVariant::fromValue(QIcon(path));
}

bool isInteger(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

}

std::optional<QVariant> AccElementStatusToImageTransfomer::transformedValue(const QVariant &value) const
{
    // Without the type check, toLongLong() would turn a text such as "abc" into 0 and show it as
    // paid.
    if (!value.isValid() || !isInteger(value))
        return std::nullopt;
    switch (value.toLongLong()) {
    case 0:
        return namedImage(QStringLiteral("check"));
    case 2:
        return namedImage(QStringLiteral("Attention"));
    default:
        return std::nullopt;
    }
}
