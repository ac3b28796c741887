#pragma once
// The cash-register side that the accounting rules hand work to. The finances
// layer installs the real operations after login; while nothing is installed
// there is no cash register to talk to.

#include <brunnelhaven/ResponseType.h>

#include <functional>

class AccElement;

namespace CashRegisterBridge {

// Cancels the receipt of a cash-paid transaction; `finished` may run on
// another thread.
inline std::function<void(AccElement *, std::function<void(ResponseType)> finished)> cancelReceipt;

// Fetches and opens the receipt of a transaction with a cash-register id;
// `finished` receives the outcome.
inline std::function<void(AccElement *, std::function<void(ResponseType)> finished)> getReceipt;

// Tells the user what went wrong with a cash-register call.
inline std::function<void(ResponseType)> showResponseError;

// The installed error display, or the generic "Fehler" notification.
void ShowResponseError(ResponseType response);

}
