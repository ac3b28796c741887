/*
 * Draws random record codes and counts customer numbers up, storing both with the current
 * therapist so that the next call sees what was already handed out.
 */
#include "model/RecordCodes.h"

#include "model/Therapist.h"
#include "model/TherapistManager.h"

#include <QRandomGenerator>
#include <QSet>

namespace {
QString drawCode()
{
    // bounded() leaves out its upper limit: 0 to 24 gives A to Y, and the number ends at 999998. A
    // drawn 42 is padded to 000042.
    auto *random = QRandomGenerator::global();
    const QChar first(char16_t(u'A' + random->bounded(25)));
    const QChar second(char16_t(u'A' + random->bounded(25)));
    return QString(first) + second + QStringLiteral("%1").arg(random->bounded(999999), 6, 10, QLatin1Char('0'));
}
}

QString GetUniqueCode()
{
    Therapist *t = TherapistManager::currentTherapist;
    if (!t)
        return drawCode();
    QStringList codes = t->codeList();
    const QSet<QString> used(codes.cbegin(), codes.cend());
    QString code = drawCode();
    while (used.contains(code))
        code = drawCode();
    codes.append(code);
    t->setCodeList(codes);
    return code;
}

qint64 GetNextCustomerNumber()
{
    Therapist *t = TherapistManager::currentTherapist;
    if (!t)
        return 1;
    const auto last = t->currentCustomerNumber();
    const qint64 next = last ? *last + 1 : 1;
    t->setCurrentCustomerNumber(next);
    return next;
}
