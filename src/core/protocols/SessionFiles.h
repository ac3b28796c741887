#pragma once
// Where a session's recording and document live inside the therapist's
// document image, and the copy and removal of them. A session keeps only the
// files' locations; locations outside the image are never opened, removed or
// moved.
//
//   QUrl stored;
//   if (SessionFiles::copyIn(source, client->sessionRecordingsURL(),
//                            SessionFiles::fileName(session->id(), {}, source), stored))
//       session->setSessionRecording(stored);

#include <QString>
#include <QUrl>

#include <optional>

class Session;

namespace SessionFiles {

// The file-name suffixes of a session document.
inline const QString newSessionDocumentSuffix = QStringLiteral("_vp");
inline const QString laterDocumentSuffix = QStringLiteral("_doc");

// sessionId + suffix + "." + the source's extension ("AB123456.m4a",
// "AB123456_vp.pdf", "AB123456." without extension).
QString fileName(const QString &sessionId, const QString &suffix, const QUrl &source);

// Copies `source` into `folder` (inside the image) under `name`; `stored`
// becomes the target. false when there is no folder or the copy failed.
bool copyIn(const QUrl &source, const std::optional<QUrl> &folder, const QString &name, QUrl &stored);

// Removes a stored file from the image; false (and the file kept) when it
// lies outside the image or could not be removed. A file already gone counts
// as removed.
bool remove(const QUrl &file);

// Whether the stored location lies inside the therapist's document image;
// logs the refusal under `function` when not.
bool isInsideImage(const QUrl &file, const char *function);

// The shown texts of a removal.
QString removalQuestion(const QUrl &file);
inline const QString removalFailed = QStringLiteral("Die Datei konnte nicht gelöscht werden.");
inline const QString recordingCopyFailed = QStringLiteral("Fehler beim Kopieren der Audioaufnahme");
inline const QString documentCopyFailed = QStringLiteral("Fehler beim Kopieren des Dokuments");

} // namespace SessionFiles
