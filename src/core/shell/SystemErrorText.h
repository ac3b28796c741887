#pragma once
// The system's reason for a failed call, in plain German: the C library's
// text follows the desktop's language, on most machines English, and would
// stand in the middle of a German sentence.

#include <cerrno>

class QString;

// For the errno values a file operation meets; any other keeps the C
// library's text, which may stay English rather than be wrongly German.
QString systemErrorText(int error);

// The German words alone, nullptr where there are none. Free of Qt: the
// disk-image engine, built without it for its tool, gives the same words.
constexpr const char *germanSystemErrorText(int error)
{
    switch (error) {
    case EACCES: return "Keine Berechtigung";
    case EPERM: return "Vorgang nicht erlaubt";
    case ENOENT: return "Datei oder Ordner nicht vorhanden";
    case ENOTDIR: return "Ist kein Ordner";
    case EISDIR: return "Ist ein Ordner";
    case ELOOP: return "Zu viele Verknüpfungen hintereinander";
    case ENAMETOOLONG: return "Name zu lang";
    case EEXIST: return "Datei oder Ordner besteht bereits";
    case ENOTEMPTY: return "Ordner ist nicht leer";
    case EBUSY: return "Wird gerade verwendet";
    case ETXTBSY: return "Datei wird gerade verwendet";
    case EROFS: return "Datenträger ist schreibgeschützt";
    case ENOSPC: return "Kein Platz auf dem Datenträger";
    case EDQUOT: return "Zugeteilter Speicherplatz aufgebraucht";
    case EIO: return "Lese- oder Schreibfehler des Datenträgers";
    case EXDEV: return "Nicht zwischen verschiedenen Datenträgern möglich";
    case EMFILE: return "Zu viele geöffnete Dateien";
    case ENFILE: return "Zu viele geöffnete Dateien im System";
    case ENOMEM: return "Nicht genug Arbeitsspeicher";
    case EFBIG: return "Datei zu groß";
    case EINVAL: return "Ungültige Angabe";
    case EAGAIN: return "Vorübergehend nicht möglich";
    case EINTR: return "Unterbrochen";
    case ENOTSUP: return "Vom Dateisystem nicht unterstützt";
    case ETIMEDOUT: return "Zeitüberschreitung";
    default: return nullptr;
    }
}
