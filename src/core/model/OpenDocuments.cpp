/*
 * Tells the user which documents another program still holds open and turns the answer into what
 * the detach does next. Paths from a mounted image go through describe, which finds the client
 * behind the folder names, and stillOpenText joins the results into the sentence that askToClose
 * and refusal both use. The file-wide `deletion` state links DeletingAllData to askToClose: while
 * such an object lives, the question is worded for a deletion, and one refusal to wait silences it
 * until the object is gone. detachAllOrRefuse is the entry for operations that need every image
 * closed; it runs the detach and shows the refusal when that fails.
 */
#include "model/OpenDocuments.h"

#include "diskimage/StorageImage.h"
#include "model/Client.h"
#include "model/Person.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/AppState.h"
#include "shell/MessageBox.h"

namespace {

// Empty when no therapist is current or no client with a person has this id; describe then shows
// the document name alone.
QString clientName(const QString &id)
{
    const Therapist *therapist = TherapistManager::currentTherapist;
    if (!therapist)
        return {};
    for (const Client *c : therapist->prop_clientsUnfiltered()) {
        // Clients without a person are passed over, so person() can be used below without a
        // further check.
        if (c->id() != id || !c->person())
            continue;
        // The code name steps in only when neither first nor last name is set.
        return c->person()->minimalName().value_or(c->person()->codeName());
    }
    return {};
}

}

namespace OpenDocuments {

namespace {

// While all data are deleted: whether the user has said to go on over the
// open documents, which holds for every detach until the deletion ends.
struct Deletion
{
    // True for the lifetime of a DeletingAllData object; it selects the deletion wording and
    // answers in askToClose.
    bool running = false;
    // Set only while `running` is, once the user has declined to wait; askToClose then answers
    // KeepAttached without a question.
    bool goingOn = false;
} deletion;

// Which documents another program holds open, and what the user does about
// them: close them there, then `then`.
QString stillOpenText(const QStringList &files, const QString &then)
{
    // `then` is placed right before the closing full stop, so callers pass a clause without end
    // punctuation.
    QStringList names;
    for (const QString &file : files)
        names << describe(file);
    if (names.size() == 1)
        return names.front()
            + QStringLiteral(" ist noch in einem anderen Programm zum Bearbeiten geöffnet. Bitte speichern und "
                             "schließen Sie es dort und ")
            + then + QLatin1Char('.');
    return QStringLiteral("Diese Dokumente sind noch in einem anderen Programm zum Bearbeiten geöffnet:\n")
        + names.join(QLatin1Char('\n')) + QStringLiteral("\nBitte speichern und schließen Sie sie dort und ") + then
        + QLatin1Char('.');
}

}

QString describe(const QString &file)
{
    // The part before the first slash names the volume, the rest is the path inside it:
    // "SV_42/Briefe/a.odt" gives the volume "SV_42" and the parts "Briefe" and "a.odt".
    const QString volume = file.section(QLatin1Char('/'), 0, 0);
    QStringList parts = file.section(QLatin1Char('/'), 1).split(QLatin1Char('/'));
    QString client;
    if (volume == StorageImage::documentImageName) {
        // "Clients/SV_<id>/…" and "<id>/SessionRecordings/…", "<id>/VoiceProtocolls/…".
        if (parts.size() > 2 && parts[0] == QLatin1String("Clients") && parts[1].startsWith(QLatin1String("SV_"))) {
            // "Clients/SV_42/Briefe/a.odt" gives the id "42" once the three characters of "SV_"
            // are cut, and leaves "Briefe/a.odt". The test for more than two parts ensures that
            // something remains to be shown.
            client = clientName(parts[1].mid(3));
            parts = parts.mid(2);
        } else if (parts.size() > 2
                   && (parts[1] == QLatin1String("SessionRecordings") || parts[1] == QLatin1String("VoiceProtocolls"))) {
            // Here the id is the folder itself, without a prefix: "42/SessionRecordings/b.wav" is
            // shown as "b.wav" with the name of client 42.
            client = clientName(parts[0]);
            parts = parts.mid(2);
        }
    } else if (volume.startsWith(QLatin1String("SV_"))) {
        client = clientName(volume.mid(3)); // an old image of one client
    }
    const QString name = QStringLiteral("„") + parts.join(QLatin1Char('/')) + QStringLiteral("“");
    return client.isEmpty() ? name : name + QStringLiteral(" (") + client + QLatin1Char(')');
}

DmgStorageManager::OpenFilesAnswer askToClose(const QStringList &files)
{
    // The user has already chosen to delete regardless, so later detaches of the same deletion get
    // the same answer without a new dialog.
    if (deletion.goingOn)
        return DmgStorageManager::OpenFilesAnswer::KeepAttached;
    AlertRequest ask;
    const bool one = files.size() == 1;
    ask.messageText = one ? QStringLiteral("Dokument noch geöffnet") : QStringLiteral("Dokumente noch geöffnet");
    ask.informativeText = stillOpenText(files, QStringLiteral("wählen Sie dann „Erneut versuchen“"));
    // The quit cannot wait, and a folder left open would not outlive the
    // next logout: what is saved now goes into the image. Deleting all data
    // does not wait either: the folder goes with everything else.
    const bool quitting = AppState::closeStepsRan;
    QString goOn = QStringLiteral("Später");
    // Deletion is tested before the quit, here and after the dialog, so when both apply the text
    // and the answer are those of the deletion.
    if (deletion.running) {
        goOn = QStringLiteral("Trotzdem löschen");
        ask.informativeText += one ? QStringLiteral("\n\nWenn Sie trotzdem löschen, wird das Dokument mit allen anderen "
                                                    "Daten gelöscht.")
                                   : QStringLiteral("\n\nWenn Sie trotzdem löschen, werden die Dokumente mit allen "
                                                    "anderen Daten gelöscht.");
    } else if (quitting) {
        goOn = QStringLiteral("Trotzdem beenden");
        ask.informativeText += one ? QStringLiteral("\n\nWenn Sie trotzdem beenden, übernimmt Sorvalin das Dokument so, "
                                                    "wie es jetzt gespeichert ist. Was Sie danach darin speichern, geht "
                                                    "verloren.")
                                   : QStringLiteral("\n\nWenn Sie trotzdem beenden, übernimmt Sorvalin die Dokumente "
                                                    "so, wie sie jetzt gespeichert sind. Was Sie danach darin speichern, "
                                                    "geht verloren.");
    } else {
        ask.informativeText += QStringLiteral("\n\nBis dahin bleibt der Dokumentenordner geöffnet, damit keine "
                                              "Änderung verloren geht.");
    }
    // The order matters: the answer is compared with FirstButton, which must stay "Erneut
    // versuchen".
    ask.buttons = {QStringLiteral("Erneut versuchen"), goOn};
    if (MessageBoxPresenter::current().run(ask).button == AlertResponse::FirstButton)
        return DmgStorageManager::OpenFilesAnswer::TryAgain;
    // The quit goes on however the question was closed, and so does the
    // deletion, which removes the attached folder itself.
    if (deletion.running) {
        // Remembered until the DeletingAllData object is destroyed.
        deletion.goingOn = true;
        return DmgStorageManager::OpenFilesAnswer::KeepAttached;
    }
    // DetachAnyway is given only at the quit; otherwise "Später" leaves the image attached.
    return quitting ? DmgStorageManager::OpenFilesAnswer::DetachAnyway
                    : DmgStorageManager::OpenFilesAnswer::KeepAttached;
}

DeletingAllData::DeletingAllData()
{
    // Starts with `goingOn` false, so each deletion asks at least once if documents are open.
    deletion = {true, false};
}

DeletingAllData::~DeletingAllData()
{
    // Clears both flags for the whole program. Two such objects must therefore not overlap, as the
    // end of one would also end the state of the other.
    deletion = {};
}

QString refusal(const QString &notDone, const QStringList &stillOpen, const QString &refused)
{
    // A known reason is used only when no open documents are listed; with a list, naming the
    // documents to close takes precedence.
    if (stillOpen.isEmpty() && !refused.isEmpty())
        return notDone + QLatin1Char(' ') + refused;
    if (stillOpen.isEmpty())
        return notDone + QStringLiteral(" Der Dokumentenordner ließ sich nicht schließen. Bitte versuchen Sie es "
                                        "später erneut.");
    return notDone + QLatin1Char(' ') + stillOpenText(stillOpen, QStringLiteral("versuchen Sie es dann erneut"));
}

bool detachAllOrRefuse(const QString &notDone)
{
    QStringList stillOpen;
    QString refused;
    // Both lists are filled by the detach and decide the text and the title of the message below.
    if (DmgStorageManager::detachAllMountedDevices(&stillOpen, &refused))
        return true;
    MessageBox::Warning(refusal(notDone, stillOpen, refused),
                     stillOpen.isEmpty()          ? QStringLiteral("Dokumentenordner nicht geschlossen")
                     : stillOpen.size() == 1 ? QStringLiteral("Dokument noch geöffnet")
                                             : QStringLiteral("Dokumente noch geöffnet"));
    return false;
}

}
