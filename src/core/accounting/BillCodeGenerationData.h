#pragma once

#include "accounting/AccountingEnums.h"

#include <QDateTime>

// The input of one rendering of a reference number.
struct BillCodeGenerationData
{
    QDateTime dateOfCreation;   // feeds {Datum}
    QDateTime dateOfAccElement; // decides the numbering year
    qint64 consecutiveNumber = 0;
    AccElementDirection direction = AccElementDirection::Earning;
};
