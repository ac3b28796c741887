#pragma once
#include "brunnelhaven/RequestRecords.h"

// The invoice-list payload of the credential check.
class HelloCashGetInvoicesRequestData : public RequestRecord
{
};
