#pragma once
// A session's length as the session pages show it and take it typed: in the
// units of a client billed in units, in minutes otherwise, both to two
// decimals, in German digits ("1,5", "1.500", "1 500"), from 0 up to 1000
// units or to the longest length a session holds in minutes. Adding a session
// and editing one ask this one rule.
//
//   field->setText(SessionDuration::text(session->duration(), client));
//   const SessionDuration::Reading typed = SessionDuration::read(field->text(), client);
//   if (typed.refusal) … say it under the field, the session keeps its length
//   else SessionDuration::write(session, typed.value, client);

#include <QString>

#include <optional>

class Client;
class Session;

namespace SessionDuration {

// Whether the client's sessions are counted in units; minutes without client.
bool inUnits(const Client *client);
// The length in units (0 for a unit length that is not positive) or in
// minutes, to two decimals, halves away from zero: 750 s are 12,5 minutes.
double amount(qint32 seconds, const Client *client);
// The amount in German digits.
QString text(qint32 seconds, const Client *client);
// What the amount counts: "Einheiten (45 Minuten)" or "Minuten".
QString label(const Client *client);
// Why `value` units or minutes are no length of a session: more than 1000
// units or than the longest length in minutes, or less than 0.
std::optional<QString> refusal(double value, const Client *client);

struct Reading
{
    // Units or minutes; none for an empty text, which is a length of 0.
    std::optional<double> value;
    // Why the text is not taken, in whole sentences; the value is none then.
    std::optional<QString> refusal;
};
// A typed text: a number in German digits within the range, or the word why
// it is none. A length in units needs a unit that has a length.
Reading read(const QString &typed, const Client *client);

// Stores `value` units or minutes (none: 0) as the session's length; units
// go through the session's guarded SetUnitDuration. `value` is in range.
void write(Session *session, std::optional<double> value, const Client *client);

}
