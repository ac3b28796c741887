#include "model/OpenDocuments.h"

#include "diskimage/StorageImage.h"
#include "model/Client.h"
#include "model/Person.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/AppState.h"
#include "shell/MessageBox.h"

namespace {

QString clientName(const QString &id)
{
    const Therapist *therapist = TherapistManager::currentTherapist;
    if (!therapist)
        return {};
    for (const Client *c : therapist->prop_clientsUnfiltered()) {
        if (c->id() != id || !c->person())
            continue;
        return c->person()->minimalName().value_or(c->person()->codeName());
    }
    return {};
}

}

namespace OpenDocuments {

QString describe(const QString &file)
{
    const QString volume = file.section(QLatin1Char('/'), 0, 0);
    QStringList parts = file.section(QLatin1Char('/'), 1).split(QLatin1Char('/'));
    QString client;
    if (volume == StorageImage::documentImageName) {
        // "Clients/SV_<id>/…" and "<id>/SessionRecordings/…", "<id>/VoiceProtocolls/…".
        if (parts.size() > 2 && parts[0] == QLatin1String("Clients") && parts[1].startsWith(QLatin1String("SV_"))) {
            client = clientName(parts[1].mid(3));
            parts = parts.mid(2);
        } else if (parts.size() > 2
                   && (parts[1] == QLatin1String("SessionRecordings") || parts[1] == QLatin1String("VoiceProtocolls"))) {
            client = clientName(parts[0]);
            parts = parts.mid(2);
        }
    } else if (volume.startsWith(QLatin1String("SV_"))) {
        client = clientName(volume.mid(3)); // an old image of one client
    }
    const QString name = QStringLiteral("„") + parts.join(QLatin1Char('/')) + QStringLiteral("“");
    return client.isEmpty() ? name : name + QStringLiteral(" (") + client + QLatin1Char(')');
}

bool askToClose(const QStringList &files)
{
    const bool one = files.size() == 1;
    QStringList names;
    for (const QString &file : files)
        names << describe(file);
    AlertRequest ask;
    ask.messageText = one ? QStringLiteral("Dokument noch geöffnet") : QStringLiteral("Dokumente noch geöffnet");
    ask.informativeText = one ? names.front() + QStringLiteral(" ist noch in einem anderen Programm zum Bearbeiten "
                                                               "geöffnet. Bitte speichern und schließen Sie es dort und "
                                                               "wählen Sie dann „Erneut versuchen“.")
                              : QStringLiteral("Diese Dokumente sind noch in einem anderen Programm zum Bearbeiten "
                                               "geöffnet:\n")
            + names.join(QLatin1Char('\n'))
            + QStringLiteral("\nBitte speichern und schließen Sie sie dort und wählen Sie dann „Erneut versuchen“.");
    // The quit cannot wait: the image stays attached and keeps every save
    // until the next start writes it back.
    const bool quitting = AppState::closeStepsRan;
    ask.informativeText += quitting ? QStringLiteral("\n\nWenn Sie trotzdem beenden, bleibt der Dokumentenordner bis "
                                                     "zum nächsten Start von Sorvalin geöffnet; dann werden Ihre "
                                                     "Änderungen übernommen.")
                                    : QStringLiteral("\n\nBis dahin bleibt der Dokumentenordner geöffnet, damit keine "
                                                     "Änderung verloren geht.");
    ask.buttons = {QStringLiteral("Erneut versuchen"),
                   quitting ? QStringLiteral("Trotzdem beenden") : QStringLiteral("Später")};
    return MessageBoxPresenter::current().run(ask).button == AlertResponse::FirstButton;
}

}
