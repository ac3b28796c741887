#pragma once
// Record codes and customer numbers handed out by the logged-in therapist.

#include <QString>

// A new record code: two capital letters A to Y and six digits, never one
// the therapist has handed out before; recorded in the therapist's codes.
// Without a logged-in therapist the code is new but not recorded.
QString GetUniqueCode();

// The therapist's last customer number plus one (1 for the first), stored as
// the new last number. Without a logged-in therapist: 1, nothing stored.
qint64 GetNextCustomerNumber();
