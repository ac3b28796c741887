#pragma once
// The finance preferences' work on the records, without widgets: own
// transaction types, connecting and disconnecting the cash register, its
// test mode and own receipt layouts.

#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

class Settings;
class Therapist;
namespace store { class ManagedObject; }

namespace FinancePreferences {

// Reads a number as typed into a field: leading blanks skipped, the digits
// up to the first other character, 0 without digits, clamped to 32 bits.
qint32 leadingInteger(const QString &text);

// The code handed on with a new type: the number, or "-" for an empty field.
QVariant codeValue(const QString &codeField);

// Fills and appends a new type from the add sheet; a name taken already
// (letter case counts) is refused with a message and the record deleted.
bool addCustomType(Settings *settings, store::ManagedObject *record, const QVariantList &values);
// The type in row `row` of the list, as stored; nothing for -1.
bool removeCustomType(Settings *settings, int row);

// "Es wurde bereits eine andere Registrierkasse aktiviert" when one is connected.
bool refuseSecondRegister(const Therapist *therapist);

// Checks the token at the service; `loading` follows the check. On success
// the credential is stored (encrypted) and the provider becomes active.
void connectHelloCash(Therapist *therapist, const QString &token, std::function<void(bool)> loading = {});

// The register number names a folder: letters, digits, "-" and "_" only.
bool isValidCbirdNumber(const QString &number);
bool connectCbird(Therapist *therapist, const std::optional<QString> &number);

void disconnectRegister(Therapist *therapist);

// After the test-mode switch wrote its new value: switching it off offers
// to undo the payments receipted in test mode.
void testModeChanged(Therapist *therapist);
void customInvoicesChanged(const Therapist *therapist);

// The web domain named in the account question, and the help pages
// (Sorvalin.conf: [help] transactionTypes, cashRegister, vat; [server]
// helloCashWebDomain). Empty when unset.
QString helloCashWebDomain();
QString helpAddress(const QString &key);
QString accountQuestion();

}
