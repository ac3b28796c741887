#pragma once
// Moves a session recorded under the wrong client to the right one, with its
// recording and document, which change folders inside the document image.

#include <QString>

#include <optional>

class Client;
class Session;

class SessionManager
{
public:
    // The session's new name ("<code name>_<n>_<dd.MM.yyyy>"), or none when a
    // file could not be moved (then the session stays with `origin`, its
    // recording back in the origin's folder) or the session is billed.
    static std::optional<QString> ShiftSessionToNewClient(Session *session, Client *origin, Client *target);
};
