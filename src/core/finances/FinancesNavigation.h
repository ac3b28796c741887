#pragma once
// How other pages reach the finances page (transactions themselves go
// through AccElement::showInFinances).

#include <QString>

#include <functional>

namespace FinancesNavigation {

// Shows the earnings of a reference number on the finances page; installed
// by the page. The session page's link to its bill uses it.
inline std::function<void(const QString &billCode)> showBillCode;

}
