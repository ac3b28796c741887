#pragma once
#include "brunnelhaven/ResponseRecords.h"

// Reached through the named access of a cancellation answer only.
class CancellationDetails : public TextRecord
{
public:
    CancellationDetails();
};
