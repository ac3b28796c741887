/*
 * Hands a session over in two stages: first its files are renamed into the target client's
 * folders, then the clients' session lists and the session's name are changed and saved. Each
 * refusal comes before the second stage, so a call that returns none leaves both lists and the
 * name as they were. The files move one at a time, recording first, and a document that can't
 * follow sends the recording back to a known origin.
 */
#include "protocols/SessionManager.h"

#include "diskimage/DmgStorageManager.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/Person.h"
#include "model/Session.h"
#include "shell/LogManager.h"

#include <QFile>
#include <QFileInfo>

namespace {

constexpr const char *kFunction = "ShiftSessionToNewClient(session:origin:target:)";

// Moves `file` into the client's subfolder as <session id>.<extension>;
// the new location, or none after a logged failure.
std::optional<QUrl> moveInto(const StorageImage &image, const QUrl &file, const QString &clientId,
                             const QString &subfolder, const QString &sessionId)
{
    QString error;
    if (!DmgStorageManager::isInsideImage(image, file)) {
        LOG_ERROR_E_IN(kFunction, QStringLiteral("Session file outside the document image"));
        return std::nullopt;
    }
    const auto folder = DmgStorageManager::clientSessionFolderPath(image, clientId, subfolder);
    if (!folder || !DmgStorageManager::makeFolderInsideImage(image, *folder, error)) {
        LOG_ERROR_E_IN(kFunction, error.isEmpty() ? QStringLiteral("No folder for the client") : error);
        return std::nullopt;
    }
    const QString source = file.toLocalFile();
    const QString target = *folder + QLatin1Char('/') + sessionId + QLatin1Char('.') + QFileInfo(source).suffix();
    // The file already has its place and name, as when the target is the client it belongs to; the
    // exists test below would otherwise refuse it.
    if (source == target)
        return file;
    QFile moving(source);
    // A file already stored under the target name is a failure, not something to overwrite, so the
    // older file is kept.
    if (!moving.exists() || QFileInfo::exists(target) || !moving.rename(target)) {
        LOG_ERROR_E_IN(kFunction, moving.exists() ? moving.errorString() : QStringLiteral("File not found"));
        return std::nullopt;
    }
    return QUrl::fromLocalFile(target);
}

} // namespace

std::optional<QString> SessionManager::ShiftSessionToNewClient(Session *session, Client *origin, Client *target)
{
    // A missing origin is allowed: the session is then taken out of no list.
    if (!session || !target)
        return std::nullopt;
    // A billed session stays on its bill, which names the old client.
    if (session->billWritten()) {
        LOG_ERROR_IN(kFunction, QStringLiteral("Billed session not moved"));
        return std::nullopt;
    }
    const QUrl recording = session->sessionRecording();
    const QUrl document = session->sessionDocument();
    if (!recording.isEmpty() || !document.isEmpty()) {
        const auto image = DmgStorageManager::documentImage();
        if (!image) {
            LOG_ERROR_IN(kFunction, QStringLiteral("No document image"));
            return std::nullopt;
        }
        DmgStorageManager::attach(*image);
        std::optional<QUrl> movedRecording;
        if (!recording.isEmpty()) {
            movedRecording = moveInto(*image, recording, target->id(), QStringLiteral("SessionRecordings"), session->id());
            if (!movedRecording)
                return std::nullopt;
            // Set at once, so the session points at the real place of its recording even if the
            // document fails and the way back fails too.
            session->setSessionRecording(*movedRecording);
        }
        if (!document.isEmpty()) {
            const auto movedDocument =
                moveInto(*image, document, target->id(), QStringLiteral("VoiceProtocolls"), session->id());
            if (!movedDocument) {
                if (movedRecording && origin) {
                    if (const auto back = moveInto(*image, *movedRecording, origin->id(),
                                                   QStringLiteral("SessionRecordings"), session->id()))
                        session->setSessionRecording(*back);
                }
                return std::nullopt;
            }
            session->setSessionDocument(*movedDocument);
        }
    }
    // Done before the target's list is read below, so the session isn't listed twice when origin
    // and target are the same client.
    if (origin) {
        QList<Session *> sessions = origin->prop_sessions();
        if (sessions.removeOne(session))
            origin->setProp_sessions(sessions);
    }
    const Person *person = target->person();
    const QString codeName = person && !person->codeName().isEmpty() ? person->codeName() : QStringLiteral("unkown");
    // The number is read before the session joins the target's list, so + 1 counts the session
    // itself: with numberOfSessions() at 4, code name Falke and 3 May 2024 the name is
    // Falke_5_03.05.2024.
    session->setName(codeName + QLatin1Char('_') + QString::number(target->numberOfSessions() + 1) + QLatin1Char('_')
                     + session->dateTime().toLocalTime().toString(QStringLiteral("dd.MM.yyyy")));
    QList<Session *> targetSessions = target->prop_sessions();
    targetSessions.append(session);
    target->setProp_sessions(targetSessions);
    CoreDataManager::shared().SaveData();
    return session->name();
}
