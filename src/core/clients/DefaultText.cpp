/*
 * Maps a grade index to its German title.
 */
#include "clients/DefaultText.h"

QString DefaultText::GetGradeTextTitle(int index)
{
    switch (index) {
    case 0:
        return QStringLiteral("Körperliches Wohlbefinden");
    case 1:
        return QStringLiteral("Mentales Wohlbefinden");
    case 2:
        return QStringLiteral("Soziale Kompetenz");
    default:
        // Widening before the addition avoids int overflow; index 3 gives "Beurteilung 4".
        return QStringLiteral("Beurteilung ") + QString::number(qint64(index) + 1);
    }
}
