#pragma once
// Strict decoding of the Windows edition's ".data" records: a required key
// missing or null, a key of another JSON type, an integer that is not whole or
// a value outside what its field holds fails the record; unknown keys are
// ignored. Ranges are checked here, so nothing is stored clamped or wrapped.

#include "accounting/AccElementDecodable.h"
#include "model/ClientSerealized.h"
#include "model/DiagnosticSerealizable.h"
#include "model/MedicSerealizable.h"
#include "model/SessionSerealized.h"
#include "model/TherapistSerializable.h"

#include <QByteArray>
#include <QList>

#include <optional>

class QJsonObject;

namespace WindowsExport {

struct TherapistFile
{
    TherapistSerializable therapist;
    QList<AccElementDecodable> earnings;
    QList<AccElementDecodable> spendings;
};

struct ClientFile
{
    ClientSerealized client;
    QList<SessionSerealized> sessions;
    QList<DiagnosticSerealizable> diagnostics;
    QList<MedicSerealizable> medics;
};

// None, with the reason in `error`, when the record fails. A client's id and
// its recording names become paths: one that is not a plain name fails it,
// and so does an id naming a folder of the document image's own layout.
std::optional<TherapistFile> decodeTherapist(const QByteArray &json, QString *error = nullptr);
std::optional<ClientFile> decodeClient(const QByteArray &json, QString *error = nullptr);

std::optional<AccElementDecodable> decodeTransaction(const QJsonObject &object, QString *error = nullptr);
std::optional<SessionSerealized> decodeSession(const QJsonObject &object, QString *error = nullptr);
std::optional<DiagnosticSerealizable> decodeDiagnostic(const QJsonObject &object, QString *error = nullptr);
std::optional<MedicSerealizable> decodeMedic(const QJsonObject &object, QString *error = nullptr);

// The file name a recording path of the Windows edition names: its last
// component, "\\" read as a separator. None unless it is one plain name.
std::optional<QString> recordingFileName(const QString &path);

// The seconds of a duration text ("1:30:00"); none when they do not fit 32 bits.
std::optional<qint32> durationSeconds(const QString &text);

}
