#pragma once

#include <QString>

// What format validation and start-number setting report; callers handle
// every kind of result through this interface only.
class BillCodeProcessingResult
{
public:
    virtual ~BillCodeProcessingResult() = default;
    virtual bool isError() const = 0;
    virtual QString errorDescriptionUserFriendly() const = 0;
};
