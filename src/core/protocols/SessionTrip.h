#pragma once
// A session's trip as the session pages edit it: booked with the session,
// changed in place with its return trip, never changed once the session is
// billed.

#include <QString>

#include <optional>

class Client;
class DrivingLog;
class Session;

// What a trip form shows and takes.
struct TripInput
{
    QString from;
    QString to;
    std::optional<double> distance;
    QString reason;
    bool retour = false;

    // Nothing typed: no place, purpose or distance.
    bool isEmpty() const { return from.isEmpty() && to.isEmpty() && reason.isEmpty() && !distance; }
};

// The session's trip as its form shows it; empty without a trip.
TripInput tripInputOf(const Session *session);
TripInput tripInputOf(const DrivingLog *trip);

// Why the trip typed would not be booked, in German, naming what is missing
// or the distance that is too short; none for a trip that would be.
std::optional<QString> TripRefusal(const TripInput &typed);
// "Ungültiger Eintrag": `why` (a refusal above or the distance field's),
// then the driving log's own word for an invalid entry.
void TellTripRefused(const QString &why);

// Books a valid trip for the session (dated like it), links it, gives it a
// record code so it stops being the placeholder, keeps it as the client's
// default trip and remembers its places. false for an invalid trip, and for
// a billed session (told).
bool BookTripForSession(DrivingLog *trip, Session *session, Client *client);

// Gives the session the trip typed into its form. A session without a trip
// books a new one (an empty form books none, an invalid trip is refused and
// told); the session's trip and its return trip are changed in place.
// Refused and told for a billed session, a booked trip and a change into no
// trip. false when nothing changed.
bool SetSessionTrip(Session *session, Client *client, const TripInput &input);
