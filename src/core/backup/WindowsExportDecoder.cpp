/*
 * Turns the JSON of a Windows export into records and refuses a file as a whole on its first
 * fault. decodeTherapist and decodeClient parse the bytes and read the top-level keys; lists of
 * transactions, sessions, diagnoses and medications go through Reader::records to the decoder of
 * one item. A Reader remembers the first fault, so the decoders read straight on without checking
 * each key, and finish decides at the end between the filled record and none with a message.
 */
#include "backup/WindowsExportDecoder.h"

#include "diskimage/DmgStorageManager.h"
#include "shell/GeneralHelpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cfloat>
#include <cmath>
#include <limits>

namespace WindowsExport {

namespace {

// Reads keys of one JSON object; the first fault is kept and every later
// read returns none.
class Reader
{
public:
    explicit Reader(const QJsonObject &object)
        : m_object(object)
    {
    }

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    // Keeps the first fault only, so a check made after a failed read can't hide its cause.
    void fail(const QString &key, const QString &why)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("\"") + key + QStringLiteral("\": ") + why;
    }

    // None alone doesn't tell an absent key from a wrong type; ok() does. An absent or null key is
    // a fault only if required, while a value of another type is a fault even for an optional key.
    // The other typed reads follow the same pattern.
    std::optional<QString> text(const QString &key, bool required = false)
    {
        const QJsonValue v = present(key, required);
        if (v.isUndefined())
            return std::nullopt;
        if (!v.isString()) {
            fail(key, QStringLiteral("kein Text"));
            return std::nullopt;
        }
        return v.toString();
    }
    std::optional<double> number(const QString &key, bool required = false)
    {
        const QJsonValue v = present(key, required);
        if (v.isUndefined())
            return std::nullopt;
        if (!v.isDouble() || !std::isfinite(v.toDouble())) {
            fail(key, QStringLiteral("keine Zahl"));
            return std::nullopt;
        }
        return v.toDouble();
    }
    // 3.0 passes as 3, while 3.5 and values outside min to max are faults. The check comes before
    // the cast, as converting a double that doesn't fit a qint64 is undefined.
    std::optional<qint64> integer(const QString &key, qint64 min = std::numeric_limits<qint64>::min(),
                                  qint64 max = std::numeric_limits<qint64>::max(), bool required = false)
    {
        const std::optional<double> d = number(key, required);
        if (!d)
            return std::nullopt;
        if (!wholeInRange(*d, min, max)) {
            fail(key, QStringLiteral("keine ganze Zahl im erlaubten Bereich"));
            return std::nullopt;
        }
        return qint64(*d);
    }
    std::optional<qint64> int32(const QString &key, bool required = false)
    {
        return integer(key, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), required);
    }
    std::optional<bool> boolean(const QString &key, bool required = false)
    {
        const QJsonValue v = present(key, required);
        if (v.isUndefined())
            return std::nullopt;
        if (!v.isBool()) {
            fail(key, QStringLiteral("kein Wahrheitswert"));
            return std::nullopt;
        }
        return v.toBool();
    }
    std::optional<QJsonArray> array(const QString &key, bool required = false)
    {
        const QJsonValue v = present(key, required);
        if (v.isUndefined())
            return std::nullopt;
        if (!v.isArray()) {
            fail(key, QStringLiteral("keine Liste"));
            return std::nullopt;
        }
        return v.toArray();
    }
    std::optional<QJsonObject> object(const QString &key, bool required = false)
    {
        const QJsonValue v = present(key, required);
        if (v.isUndefined())
            return std::nullopt;
        if (!v.isObject()) {
            fail(key, QStringLiteral("kein Objekt"));
            return std::nullopt;
        }
        return v.toObject();
    }
    std::optional<QStringList> texts(const QString &key, bool required = false)
    {
        const std::optional<QJsonArray> a = array(key, required);
        if (!a)
            return std::nullopt;
        QStringList out;
        // One item that isn't a string fails the whole list instead of being left out.
        for (const QJsonValue &v : *a) {
            if (!v.isString()) {
                fail(key, QStringLiteral("Liste mit anderem Inhalt als Text"));
                return std::nullopt;
            }
            out << v.toString();
        }
        return out;
    }
    std::optional<QList<qint64>> integers(const QString &key, bool required = false)
    {
        const std::optional<QJsonArray> a = array(key, required);
        if (!a)
            return std::nullopt;
        QList<qint64> out;
        for (const QJsonValue &v : *a) {
            if (!v.isDouble()
                || !wholeInRange(v.toDouble(), std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max())) {
                fail(key, QStringLiteral("Liste mit anderem Inhalt als ganzen Zahlen"));
                return std::nullopt;
            }
            out << qint64(v.toDouble());
        }
        return out;
    }
    // Each item decoded by `decode`; the first that fails fails the list.
    template<class T, class Decode>
    QList<T> records(const QString &key, Decode decode, bool required = false)
    {
        QList<T> out;
        const std::optional<QJsonArray> a = array(key, required);
        if (!a)
            return out;
        for (qsizetype i = 0; i < a->size() && ok(); ++i) {
            const QJsonValue v = a->at(i);
            QString why;
            // An item that is no object never reaches decode and leaves why empty, which selects
            // the fixed text below; a decoder's own message is passed on. Positions count from 1:
            // a third transaction without paid gives "_accElements": Eintrag 3: "paid": fehlt.
            std::optional<T> item = v.isObject() ? decode(v.toObject(), &why) : std::nullopt;
            if (!item)
                fail(key, QStringLiteral("Eintrag %1: ").arg(i + 1) + (why.isEmpty() ? QStringLiteral("kein Objekt") : why));
            else
                out << *item;
        }
        // May hold the items before a bad one; finish drops them with the rest of the record. A
        // missing optional list comes back empty, without a fault.
        return out;
    }

private:
    // double(max) rounds the largest qint64 up to 2^63, so the comparison with max alone would let
    // 2^63 through; the strict one with ldexp stops it.
    static bool wholeInRange(double d, qint64 min, qint64 max)
    {
        // 2^63 itself is not a qint64; the comparison is done in doubles.
        return std::isfinite(d) && std::floor(d) == d && d >= double(min) && d < std::ldexp(1.0, 63)
            && d <= double(max);
    }
    // The typed reads get their value here. Once a fault is kept it answers Undefined, so the
    // reads that follow return none and add nothing. Null counts as missing: a required key set to
    // null fails with "fehlt".
    QJsonValue present(const QString &key, bool required)
    {
        if (!ok())
            return QJsonValue(QJsonValue::Undefined);
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined() || v.isNull()) {
            if (required)
                fail(key, QStringLiteral("fehlt"));
            return QJsonValue(QJsonValue::Undefined);
        }
        return v;
    }

    QJsonObject m_object;
    QString m_error;
};

// Gives the value only if no read failed, so the placeholders that value_or puts into a
// half-filled record never get out. error may be null and is written only on failure.
template<class T>
std::optional<T> finish(const Reader &reader, T value, QString *error)
{
    if (reader.ok())
        return value;
    if (error)
        *error = reader.error();
    return std::nullopt;
}

std::optional<QJsonObject> parseObject(const QByteArray &json, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // Broken JSON and valid JSON with another top level, such as an array, are refused with the
    // same message.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        if (error)
            *error = QStringLiteral("kein JSON-Objekt");
        return std::nullopt;
    }
    return document.object();
}

}

// Reduces a recording path to its last part: C:\Data\Rec\a.wav becomes a.wav. Backslashes are
// turned first so that both kinds of separator split. A path ending in a separator leaves an empty
// name; whatever the split yields has to pass isPlainFileName, or the result is none.
std::optional<QString> recordingFileName(const QString &path)
{
    QString name = path;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.section(QLatin1Char('/'), -1);
    if (!DmgStorageManager::isPlainFileName(name))
        return std::nullopt;
    return name;
}

// A fraction is cut toward zero, so 90.7 seconds become 90. Finiteness and range are checked
// before the cast, since converting NaN or a value beyond 32 bits would be undefined.
std::optional<qint32> durationSeconds(const QString &text)
{
    const double seconds = TimeStringToSeconds(text);
    if (!std::isfinite(seconds) || seconds < double(std::numeric_limits<qint32>::min())
        || seconds > double(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    return qint32(seconds);
}

// Decodes one entry of the earnings or the spendings. dateTime, paid, isCancelled, isVatEnabled
// and pTypeT must be present; the other keys may be absent but not of another type.
std::optional<AccElementDecodable> decodeTransaction(const QJsonObject &object, QString *error)
{
    Reader r(object);
    AccElementDecodable d;
    d.taxAmount = [&]() -> std::optional<float> {
        const std::optional<double> v = r.number(QStringLiteral("taxAmount"));
        // The field is a float: 1e39 is a valid double but above FLT_MAX, about 3.4e38, so it is
        // refused before the narrowing.
        if (v && std::fabs(*v) > double(FLT_MAX)) {
            r.fail(QStringLiteral("taxAmount"), QStringLiteral("außerhalb des Bereichs"));
            return std::nullopt;
        }
        return v ? std::optional<float>(float(*v)) : std::nullopt;
    }();
    d.taxPercent = r.number(QStringLiteral("taxPercent"));
    d.cbt = r.number(QStringLiteral("cbt"));
    d.dateTime = r.text(QStringLiteral("dateTime"), true);
    d.paidAtDate = r.text(QStringLiteral("paidAtDate"));
    d.receiverName = r.text(QStringLiteral("receiverName"));
    d.receiverAdress1 = r.text(QStringLiteral("receiverAdress1"));
    d.receiverAdress2 = r.text(QStringLiteral("receiverAdress2"));
    d.receiverExtra = r.text(QStringLiteral("receiverExtra"));
    d.sourceId = r.text(QStringLiteral("sourceId"));
    d.sourceName = r.text(QStringLiteral("sourceName"));
    d.sourceCodeName = r.text(QStringLiteral("sourceCodeName"));
    d.sourceAdress1 = r.text(QStringLiteral("sourceAdress1"));
    d.sourceAdress2 = r.text(QStringLiteral("sourceAdress2"));
    d.sourceCostsPerHour = r.number(QStringLiteral("sourceCostsPerHour"));
    d.note = r.text(QStringLiteral("note"));
    d.paid = r.boolean(QStringLiteral("paid"), true).value_or(false);
    d.billCode = r.text(QStringLiteral("billCode"));
    d.sessionCodes = r.texts(QStringLiteral("sessionCodes"));
    d.isCancelled = r.boolean(QStringLiteral("isCancelled"), true).value_or(false);
    d.isVatEnabled = r.boolean(QStringLiteral("isVatEnabled"), true).value_or(false);
    d.netValue = r.number(QStringLiteral("netValue"));
    d.cancelAccElementId = r.text(QStringLiteral("cancelAccElementId"));
    d.cancelAccElementBillCode = r.text(QStringLiteral("cancelAccElementBillCode"));
    d.cancelDateTime = r.text(QStringLiteral("cancelDateTime"));
    r.text(QStringLiteral("eType")); // type-checked only; the index decides the category
    // Only 0 to 24 pass; 25 or a missing key refuses the transaction, so code that uses the index
    // can rely on that range.
    d.pTypeT = r.integer(QStringLiteral("pTypeT"), 0, 24, true).value_or(0);
    d.id = r.text(QStringLiteral("id"));
    return finish(r, d, error);
}

// The two protocol lists and grades must be there but may be empty. Recording paths are taken as
// they are; decodeClient checks them once all sessions are read.
std::optional<SessionSerealized> decodeSession(const QJsonObject &object, QString *error)
{
    Reader r(object);
    SessionSerealized s;
    s.id = r.text(QStringLiteral("id"));
    s.name = r.text(QStringLiteral("name"));
    s.dateTime = r.text(QStringLiteral("dateTime"), true).value_or(QString());
    s.duration = r.text(QStringLiteral("duration"), true).value_or(QString());
    // Skipped after an earlier fault, because duration may then be the empty placeholder and not
    // text from the file. The text is what gets stored; the call only tests that it converts.
    if (r.ok() && !durationSeconds(s.duration))
        r.fail(QStringLiteral("duration"), QStringLiteral("außerhalb des Bereichs"));
    s.cost = r.number(QStringLiteral("cost"));
    s.paid = r.boolean(QStringLiteral("paid"), true).value_or(false);
    s.billWritten = r.boolean(QStringLiteral("billWritten"), true).value_or(false);
    s.note = r.text(QStringLiteral("note"));
    s.sessionRecording = r.text(QStringLiteral("sessionRecording"));
    s.sessionVoiceProtocoll = r.text(QStringLiteral("sessionVoiceProtocoll"));
    s.shortProtocoll = r.texts(QStringLiteral("shortProtocoll"), true).value_or(QStringList());
    s.longProtocoll = r.texts(QStringLiteral("longProtocoll"), true).value_or(QStringList());
    s.grades = r.integers(QStringLiteral("grades"), true);
    s.billCode = r.text(QStringLiteral("billCode"));
    s.strversion = r.text(QStringLiteral("strversion"), true).value_or(QString());
    s.typeOfService = r.text(QStringLiteral("typeOfService"));
    s.contingentUsedName = r.text(QStringLiteral("contingentUsedName"));
    return finish(r, s, error);
}

// No key is required: {} gives a diagnosis with none of these fields set, and only a value of
// another type is refused.
std::optional<DiagnosticSerealizable> decodeDiagnostic(const QJsonObject &object, QString *error)
{
    Reader r(object);
    DiagnosticSerealizable d;
    d.id = r.text(QStringLiteral("id"));
    d.dateTime = r.text(QStringLiteral("dateTime"));
    d.issueName = r.text(QStringLiteral("issueName"));
    d.icd10Code = r.text(QStringLiteral("icd10Code"));
    d.contact = r.text(QStringLiteral("contact"));
    return finish(r, d, error);
}

// The keys begin with capitals, unlike those of the other records, and the lookup is
// case-sensitive: medicName would count as absent, which is no fault here as nothing is required.
std::optional<MedicSerealizable> decodeMedic(const QJsonObject &object, QString *error)
{
    Reader r(object);
    MedicSerealizable m;
    m.MedicName = r.text(QStringLiteral("MedicName"));
    m.IssuerName = r.text(QStringLiteral("IssuerName"));
    m.Note = r.text(QStringLiteral("Note"));
    return finish(r, m, error);
}

// Of the top-level keys only _acc is required, and inside it both transaction lists, though they
// may be empty. One bad transaction refuses the whole profile.
std::optional<TherapistFile> decodeTherapist(const QByteArray &json, QString *error)
{
    const std::optional<QJsonObject> object = parseObject(json, error);
    if (!object)
        return std::nullopt;
    Reader r(*object);
    TherapistFile f;
    TherapistSerializable &t = f.therapist;
    t.lectureDuration = r.integer(QStringLiteral("lectureDuration"));
    t.numberOfDaysForPayment = r.int32(QStringLiteral("numberOfDaysForPayment"));
    t.name = r.text(QStringLiteral("name"));
    t.adressStreetHouse = r.text(QStringLiteral("adressStreetHouse"));
    t.adressVillage = r.text(QStringLiteral("adressVillage"));
    t.profession = r.text(QStringLiteral("profession"));
    t.bankData = r.text(QStringLiteral("bankData"));
    t.note = r.text(QStringLiteral("note"));
    t.numberOfBills = r.int32(QStringLiteral("numberOfBills"));
    t.codes = r.texts(QStringLiteral("codes"));
    t.unique_BillCodes = r.texts(QStringLiteral("unique_BillCodes"));
    t.unique_SpendingCodes = r.texts(QStringLiteral("unique_SpendingCodes"));
    if (const std::optional<QJsonObject> account = r.object(QStringLiteral("_acc"), true)) {
        Reader a(*account);
        f.earnings = a.records<AccElementDecodable>(QStringLiteral("_accElements"), decodeTransaction, true);
        f.spendings = a.records<AccElementDecodable>(QStringLiteral("_accElementsSpendings"), decodeTransaction, true);
        // The nested object has a Reader of its own, whose fault r doesn't see. Without handing it
        // on, finish would return a file with incomplete lists. The message then reads "_acc":
        // "_accElements": Eintrag 3: and so on.
        if (!a.ok())
            r.fail(QStringLiteral("_acc"), a.error());
    }
    return finish(r, f, error);
}

// At this level only _id is required. Missing lists of sessions, diagnoses or medications come
// back empty, while one bad entry in them refuses the client.
std::optional<ClientFile> decodeClient(const QByteArray &json, QString *error)
{
    const std::optional<QJsonObject> object = parseObject(json, error);
    if (!object)
        return std::nullopt;
    Reader r(*object);
    ClientFile f;
    ClientSerealized &c = f.client;
    c._id = r.text(QStringLiteral("_id"), true).value_or(QString());
    c._name = r.text(QStringLiteral("_name"));
    c._realName = r.text(QStringLiteral("_realName"));
    // Read for their type alone, the values are dropped: a number in _gender still refuses the
    // client, a missing _gender doesn't. _numberOfSessions below is treated the same way, as a
    // whole number.
    for (const char *unused : {"_path", "_pathSessionRecordings", "_pathVoiceProcoll", "_pathRecordingsFile",
                               "_pathBills", "_pathDocs", "_totalDuration", "_gender", "_strVersion"})
        r.text(QString::fromLatin1(unused));
    r.integer(QStringLiteral("_numberOfSessions"));
    c._costPerHour = r.number(QStringLiteral("_costPerHour"));
    c._note = r.text(QStringLiteral("_note"));
    c._goalNumberOfSessions = r.int32(QStringLiteral("_goalNumberOfSessions"));
    f.sessions = r.records<SessionSerealized>(QStringLiteral("_sessions"), decodeSession);
    c._avatar1 = r.text(QStringLiteral("_avatar1"));
    c._avatar2 = r.text(QStringLiteral("_avatar2"));
    c._adressStreetHouse = r.text(QStringLiteral("_adressStreetHouse"));
    c._adressVillage = r.text(QStringLiteral("_adressVillage"));
    c._telnumber = r.text(QStringLiteral("_telnumber"));
    c._emailAdress = r.text(QStringLiteral("_emailAdress"));
    c._birthDate = r.text(QStringLiteral("_birthDate"));
    c._insuranceNumber = r.text(QStringLiteral("_insuranceNumber"));
    c._active = r.boolean(QStringLiteral("_active"));
    c._useUnitsAsDuration = r.boolean(QStringLiteral("_useUnitsAsDuration"));
    c._unitDuration = r.text(QStringLiteral("_unitDuration"));
    if (r.ok() && c._unitDuration && !durationSeconds(*c._unitDuration))
        r.fail(QStringLiteral("_unitDuration"), QStringLiteral("außerhalb des Bereichs"));
    f.diagnostics = r.records<DiagnosticSerealizable>(QStringLiteral("_diagnostics"), decodeDiagnostic);
    f.medics = r.records<MedicSerealizable>(QStringLiteral("_medics"), decodeMedic);
    // ok() keeps the empty placeholder of a missing _id out of the check.
    if (r.ok() && !DmgStorageManager::isValidClientId(c._id))
        r.fail(QStringLiteral("_id"), QStringLiteral("kein eigener Ordnername"));
    // One recording path without an acceptable file name refuses the client, not just the session.
    // The name is only tested: the sessions keep the path as read, so code that needs the bare
    // name has to call recordingFileName again.
    for (const SessionSerealized &s : std::as_const(f.sessions)) {
        if ((s.sessionRecording && !recordingFileName(*s.sessionRecording))
            || (s.sessionVoiceProtocoll && !recordingFileName(*s.sessionVoiceProtocoll)))
            r.fail(QStringLiteral("_sessions"), QStringLiteral("Aufnahme ohne einfachen Dateinamen"));
    }
    return finish(r, f, error);
}

}
