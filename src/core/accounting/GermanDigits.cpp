#include "accounting/GermanDigits.h"

namespace GermanDigits {

bool isGroupBlank(QChar c)
{
    return c == QChar(0x20) || c == QChar(0xA0) || c == QChar(0x202F);
}

std::optional<QString> ungrouped(QStringView text)
{
    QString digits;
    qsizetype group = 0; // digits since the last separator
    std::optional<bool> byPoints; // once a separator was seen
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9') {
            digits.append(c);
            ++group;
            continue;
        }
        const bool point = c == u'.';
        if (!point && !isGroupBlank(c))
            return std::nullopt;
        if (!byPoints) {
            // One to three leading digits, not a lone or leading 0.
            if (group < 1 || group > 3 || text.front() == u'0')
                return std::nullopt;
            byPoints = point;
        } else if (group != 3 || *byPoints != point) {
            return std::nullopt;
        }
        group = 0;
    }
    if (digits.isEmpty() || (byPoints && group != 3))
        return std::nullopt;
    return digits;
}

}
