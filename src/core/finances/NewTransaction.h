#pragma once
// The new-transaction form of the finances page without its widgets: what
// the form offers and how it books the buffer transaction ("DummyAccElement").

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class AccElement;
class Client;
class Settings;

namespace NewTransaction {

// Labels of the payer and receiver tabs.
inline const QString clientTab = QStringLiteral("KlientIn");
inline const QString meTab = QStringLiteral("Ich");
inline const QString othersTab = QStringLiteral("Andere");

// Every built-in type but session bills and cancellations, sorted by UTF-16
// code units ("SVA" before "Sonstiger betr. Aufwand"), then the own types in
// the settings' order.
QStringList AllAccountingTypes(const Settings *settings);

// The VAT pop-up's entries; none for index 0 ("ohne MwSt.").
QStringList vatEntries();
std::optional<double> vatRate(int index);

// The form's paid check box: switching it on copies the transaction date
// into the payment date.
bool paidprop(const AccElement &buffer);
void setPaidprop(AccElement &buffer, bool paid);

QString confirmationText(AccElement &buffer);

struct Choices
{
    QString payerTab;
    Client *payerClient = nullptr; // the client chosen for "KlientIn"
    QString receiverTab;
    int paymentSegment = 0; // 0 cash, otherwise bank
    int taxIndex = 0;
};

enum class Outcome { Added, Refused, Cancelled, NumberFailed };

// Fills payer and receiver, checks, asks, numbers and books the buffer; on
// success `buffer` is a fresh one. `tutorialHook` hears "JaEND" when a
// transaction was added during the tutorial.
Outcome add(AccElement *&buffer, const Choices &choices, const std::function<void(const QString &)> &tutorialHook);

}
