#pragma once
// One client profile of the logged-in therapist.

#include "store/ManagedObject.h"

#include <QDateTime>

#include <QStringList>

#include <functional>
#include <optional>

class QImage;
class QUrl;
class StorageImage;
struct ClientSerealized;

namespace store { class EntityDescription; }
class ClientEvent;
class ContingentElement;
class Diagnostic;
class DrivingLog;
class Goal;
class GradeText;
class Medic;
class PIDEntry;
class Person;
class ProtocolItem;
class Session;
class Therapist;

class Client : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("Client"); }
    static std::unique_ptr<store::EntityDescription> describe();

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        static constexpr store::Attr<QString> id{u"id", store::Indexed};
        static constexpr store::Attr<bool> active{u"active", true};
        static constexpr store::Attr<QString> avatar1{u"avatar1"};
        static constexpr store::Attr<QString> avatar2{u"avatar2"};
        static constexpr store::Attr<std::optional<double>> costPerHour_{u"costPerHour_", store::Encrypted::Number};
        static constexpr store::Attr<std::optional<double>> unitDuration_{u"unitDuration_"};
        static constexpr store::Attr<bool> useUnitsAsDuration{u"useUnitsAsDuration"};
        static constexpr store::Attr<bool> roundDurationToUnits{u"roundDurationToUnits"};
        static constexpr store::Attr<qint32> goalNumberOfSessions{u"goalNumberOfSessions"};
        static constexpr store::Attr<std::optional<qint64>> nrOfSessionsOffset{u"nrOfSessionsOffset"};
        static constexpr store::Attr<QString> note{u"note", store::Encrypted::String};
        static constexpr store::Attr<QString> telnumber{u"telnumber", store::Encrypted::String};
        static constexpr store::Attr<QString> nameUnEdited{u"nameUnEdited", store::Encrypted::String};
        static constexpr store::Attr<QString> realNameUnEdited{u"realNameUnEdited", store::Encrypted::String};
        static constexpr store::Attr<qint32> version{u"version"};
        static constexpr store::Attr<std::optional<qint64>> customerNumber{u"customerNumber"};
        static constexpr store::Attr<QString> connectCallId{u"connectCallId"};
        static constexpr store::Attr<QDateTime> dateTimeCreated{u"dateTimeCreated"};
        static constexpr store::Attr<QString> defaultTypeOfService{u"defaultTypeOfService"};
        static constexpr store::Attr<QString> defaultContingent{u"defaultContingent"};
        static constexpr store::Attr<QString> defaultInvoiceTemplateFileName{u"defaultInvoiceTemplateFileName"};
        static constexpr store::Attr<bool> defaultAskToSaveTemplate{u"defaultAskToSaveTemplate"};
        static constexpr store::ToOne<Therapist> therapist{u"therapist", u"clients", store::DeleteRule::Nullify};
        static constexpr store::ToOne<Person> person{u"person", u"personClient", store::DeleteRule::Cascade};
        static constexpr store::ToOne<Person> substitutePerson{u"substitutePerson", u"person2Client", store::DeleteRule::Cascade};
        static constexpr store::ToMany<Session> sessions{u"sessions", u"client", store::DeleteRule::Cascade};
        static constexpr store::ToMany<Diagnostic> diagnostics{u"diagnostics", store::DeleteRule::Cascade};
        static constexpr store::ToMany<Medic> medics{u"medics", store::DeleteRule::Cascade};
        static constexpr store::ToMany<Goal> goals{u"goals", u"goalClient", store::DeleteRule::Cascade};
        static constexpr store::ToMany<ClientEvent> eventLogs{u"eventLogs", u"clientEventClient", store::DeleteRule::Cascade};
        static constexpr store::ToMany<ContingentElement> contingents{u"contingents", u"contClient", store::DeleteRule::Cascade};
        static constexpr store::ToMany<GradeText> gradeText{u"gradeText", u"gtClient", store::DeleteRule::Cascade};
        static constexpr store::ToMany<PIDEntry> pidEntries{u"pidEntries", u"pidClient", store::DeleteRule::Cascade};
        static constexpr store::ToMany<ProtocolItem> anamnesis{u"anamnesis", u"clientProtocolItems", store::DeleteRule::Cascade, true};
        static constexpr store::ToOne<DrivingLog> defaultDrivingLog{u"defaultDrivingLog", u"dlDefaultClient", store::DeleteRule::Cascade};
        static constexpr store::Key ICD10CodeAsString{u"ICD10CodeAsString"};
        static constexpr store::Key UnitDurationMinutes{u"UnitDurationMinutes"};
        static constexpr store::Key averageDuration{u"averageDuration"};
        static constexpr store::Key codeNameWithActiveState{u"codeNameWithActiveState"};
        static constexpr store::Key contingentNames{u"contingentNames"};
        static constexpr store::Key contingentsString{u"contingentsString"};
        static constexpr store::Key costPerHourS{u"costPerHourS"};
        static constexpr store::Key defaultInvoiceTemplateFileNameReal{u"defaultInvoiceTemplateFileNameReal"};
        static constexpr store::Key goalProgressPercent{u"goalProgressPercent"};
        static constexpr store::Key gradeText1{u"gradeText1"};
        static constexpr store::Key gradeText2{u"gradeText2"};
        static constexpr store::Key gradeText3{u"gradeText3"};
        static constexpr store::Key labelCostInfo{u"labelCostInfo"};
        static constexpr store::Key lastVisit{u"lastVisit"};
        static constexpr store::Key legalPersonUsed{u"legalPersonUsed"};
        static constexpr store::Key minimalNameWithActiveState{u"minimalNameWithActiveState"};
        static constexpr store::Key nameToShow{u"nameToShow"};
        static constexpr store::Key nameToShowWithActiveState{u"nameToShowWithActiveState"};
        static constexpr store::Key numberOfSessions{u"numberOfSessions"};
        static constexpr store::Key prop_avatar{u"prop_avatar"};
        static constexpr store::Key prop_costPerHour{u"prop_costPerHour"};
        static constexpr store::Key prop_goalNumberOfSessions{u"prop_goalNumberOfSessions"};
        static constexpr store::Key prop_gradeText{u"prop_gradeText"};
        static constexpr store::Key prop_nrOfSessionsOffset{u"prop_nrOfSessionsOffset"};
        static constexpr store::Key substitutePersonUsed{u"substitutePersonUsed"};
        static constexpr store::Key totalDuration{u"totalDuration"};
        static constexpr store::Key warningLableHidden{u"warningLableHidden"};
    };

    QString id() const { return value(Keys::id); }
    void setId(const QString &v) { set(Keys::id, v); }
    bool active() const { return value(Keys::active); }
    void setActive(bool v) { set(Keys::active, v); }
    QString avatar1() const { return value(Keys::avatar1); }
    void setAvatar1(const QString &v) { set(Keys::avatar1, v); }
    QString avatar2() const { return value(Keys::avatar2); }
    void setAvatar2(const QString &v) { set(Keys::avatar2, v); }
    std::optional<double> costPerHour_() const { return value(Keys::costPerHour_); }
    void setCostPerHour_(std::optional<double> v) { set(Keys::costPerHour_, v); }
    std::optional<double> unitDuration_() const { return value(Keys::unitDuration_); }
    void setUnitDuration_(std::optional<double> v) { set(Keys::unitDuration_, v); }
    bool useUnitsAsDuration() const { return value(Keys::useUnitsAsDuration); }
    void setUseUnitsAsDuration(bool v) { set(Keys::useUnitsAsDuration, v); }
    bool roundDurationToUnits() const { return value(Keys::roundDurationToUnits); }
    void setRoundDurationToUnits(bool v) { set(Keys::roundDurationToUnits, v); }
    qint32 goalNumberOfSessions() const { return value(Keys::goalNumberOfSessions); }
    void setGoalNumberOfSessions(qint32 v) { set(Keys::goalNumberOfSessions, v); }
    std::optional<qint64> nrOfSessionsOffset() const { return value(Keys::nrOfSessionsOffset); }
    void setNrOfSessionsOffset(std::optional<qint64> v) { set(Keys::nrOfSessionsOffset, v); }
    QString note() const { return value(Keys::note); }
    void setNote(const QString &v) { set(Keys::note, v); }
    QString telnumber() const { return value(Keys::telnumber); }
    void setTelnumber(const QString &v) { set(Keys::telnumber, v); }
    QString nameUnEdited() const { return value(Keys::nameUnEdited); }
    void setNameUnEdited(const QString &v) { set(Keys::nameUnEdited, v); }
    QString realNameUnEdited() const { return value(Keys::realNameUnEdited); }
    void setRealNameUnEdited(const QString &v) { set(Keys::realNameUnEdited, v); }
    qint32 version() const { return value(Keys::version); }
    void setVersion(qint32 v) { set(Keys::version, v); }
    std::optional<qint64> customerNumber() const { return value(Keys::customerNumber); }
    void setCustomerNumber(std::optional<qint64> v) { set(Keys::customerNumber, v); }
    QString connectCallId() const { return value(Keys::connectCallId); }
    void setConnectCallId(const QString &v) { set(Keys::connectCallId, v); }
    QDateTime dateTimeCreated() const { return value(Keys::dateTimeCreated); }
    void setDateTimeCreated(const QDateTime &v) { set(Keys::dateTimeCreated, v); }
    QString defaultTypeOfService() const { return value(Keys::defaultTypeOfService); }
    void setDefaultTypeOfService(const QString &v) { set(Keys::defaultTypeOfService, v); }
    QString defaultContingent() const { return value(Keys::defaultContingent); }
    void setDefaultContingent(const QString &v) { set(Keys::defaultContingent, v); }
    QString defaultInvoiceTemplateFileName() const { return value(Keys::defaultInvoiceTemplateFileName); }
    void setDefaultInvoiceTemplateFileName(const QString &v) { set(Keys::defaultInvoiceTemplateFileName, v); }
    bool defaultAskToSaveTemplate() const { return value(Keys::defaultAskToSaveTemplate); }
    void setDefaultAskToSaveTemplate(bool v) { set(Keys::defaultAskToSaveTemplate, v); }

    Therapist *therapist() const;
    void setTherapist(Therapist *v);
    Person *person() const;
    void setPerson(Person *v);
    Person *substitutePerson() const;
    void setSubstitutePerson(Person *v);
    QList<Session *> sessions() const;
    void setSessions(const QList<Session *> &v);
    QList<Diagnostic *> diagnostics() const;
    void setDiagnostics(const QList<Diagnostic *> &v);
    QList<Medic *> medics() const;
    void setMedics(const QList<Medic *> &v);
    QList<Goal *> goals() const;
    void setGoals(const QList<Goal *> &v);
    QList<ClientEvent *> eventLogs() const;
    void setEventLogs(const QList<ClientEvent *> &v);
    QList<ContingentElement *> contingents() const;
    void setContingents(const QList<ContingentElement *> &v);
    QList<GradeText *> gradeText() const;
    void setGradeText(const QList<GradeText *> &v);
    QList<PIDEntry *> pidEntries() const;
    void setPidEntries(const QList<PIDEntry *> &v);
    QList<ProtocolItem *> anamnesis() const;
    void setAnamnesis(const QList<ProtocolItem *> &v);
    DrivingLog *defaultDrivingLog() const;
    void setDefaultDrivingLog(DrivingLog *v);

    // Creation; nothing is saved and no client is attached to a therapist.
    static constexpr qint32 currentVersion = 15;
    static Client *create();
    // The one editing-buffer placeholder "DummyClient", found or made.
    static Client *createDummy();
    // A new throw-away payer "BillDummyClient" on every call.
    static Client *createBillDummy();
    static Client *create(const ClientSerealized &serialized);

    // Cost of 60 minutes and unit length in seconds; unset reads as 0.
    double costPerHour() const { return costPerHour_().value_or(0.0); }
    void setCostPerHour(double v) { setCostPerHour_(v); }
    double unitDuration() const { return unitDuration_().value_or(0.0); }
    void setUnitDuration(double v) { setUnitDuration_(v); }

    // The related records as lists; sorted lists keep records with equal
    // keys in their order and put records without a date last.
    QList<Medic *> prop_medics() const { return medics(); }
    void setProp_medics(const QList<Medic *> &v) { setMedics(v); }
    QList<ContingentElement *> prop_contingents() const { return contingents(); }
    void setProp_contingents(const QList<ContingentElement *> &v) { setContingents(v); }
    QList<Diagnostic *> prop_diagnostics() const { return diagnostics(); }
    void setProp_diagnostics(const QList<Diagnostic *> &v) { setDiagnostics(v); }
    QList<PIDEntry *> PIDEntries() const; // highest number first
    void setPIDEntries(const QList<PIDEntry *> &v) { setPidEntries(v); }
    QList<Session *> prop_sessions() const; // oldest first
    void setProp_sessions(const QList<Session *> &v) { setSessions(v); }
    QList<Goal *> prop_goals() const;
    void setProp_goals(const QList<Goal *> &v) { setGoals(v); }
    QList<ClientEvent *> prop_eventLogs() const;
    void setProp_eventLogs(const QList<ClientEvent *> &v) { setEventLogs(v); }
    // At least the three scales, by position; fewer are replaced by defaults.
    QList<GradeText *> prop_gradeText();
    void setProp_gradeText(const QList<GradeText *> &v) { setGradeText(v); }
    QList<ProtocolItem *> prop_anamnese() const { return anamnesis(); }
    // Records the change history of every protocol box of the client.
    void RecordProtocolChanges();
    void setProp_anamnese(const QList<ProtocolItem *> &v) { setAnamnesis(v); }
    void addPIDEntry(PIDEntry *entry);
    void addDiagnostic(Diagnostic *diagnostic);

    // The avatar: both halves when two images are chosen, grey when inactive.
    QImage prop_avatar() const;
    // Loads an avatar image by name; null when there is none. Tests replace it.
    using ImageLoader = std::function<QImage(const QString &name)>;
    static void setImageLoader(ImageLoader loader);
    // The name the caution image is loaded under.
    static QString cautionImageName() { return QStringLiteral("caution"); }

    QString prop_note() const { return note(); }
    void setProp_note(const QString &v) { setNote(v); }
    // The note as rich text; writing keeps only its plain text.
    QString noteAttr() const { return note(); }
    void setNoteAttr(const QString &richText);

    // Names for lists and headers; a missing name reads as empty, and an
    // inactive client gets " (inaktiv)".
    QString codeNameWithActiveState() const;
    QString minimalNameWithActiveState() const;
    // The name or the code name, as the therapist's settings ask.
    std::optional<QString> nameToShow() const;
    QString nameToShowWithActiveState() const;

    bool legalPersonUsed() const { return substitutePerson() != nullptr; }
    void setLegalPersonUsed(bool used);
    bool substitutePersonUsed() const { return legalPersonUsed(); }
    void setSubstitutePersonUsed(bool used) { setLegalPersonUsed(used); }
    bool isInsuranceNumberValid() const;
    // Whole years since the birthday; none without one.
    std::optional<qint64> age() const;
    // true when the data needed for billing are complete.
    bool warningLableHidden() const;
    // None when the code name is usable, else the message.
    std::optional<QString> validateCodeName() const;

    std::optional<QString> gradeText1() { return gradeTextAt(0); }
    void setGradeText1(const std::optional<QString> &v) { setGradeTextAt(0, v); }
    std::optional<QString> gradeText2() { return gradeTextAt(1); }
    void setGradeText2(const std::optional<QString> &v) { setGradeTextAt(1, v); }
    std::optional<QString> gradeText3() { return gradeTextAt(2); }
    void setGradeText3(const std::optional<QString> &v) { setGradeTextAt(2, v); }

    // Chronicle entry of the profile itself.
    int chronProfileEventType = 6;
    QString informationPrim() const;
    std::optional<QString> informationSec() const { return std::nullopt; }
    void action1() {}
    void action2() {}
    std::optional<QString> actionText1() const { return std::nullopt; }
    std::optional<QString> actionText2() const { return std::nullopt; }
    QDateTime dateCreation() const { return dateTimeCreated(); }
    QStringList search() const;

    // --- Costs, durations and statistics ---
    // The shown price: per unit in unit mode, else per 60 minutes, rounded
    // to cents on reading. A unit length that is not a positive number is
    // treated as missing: the price is then the hour price.
    std::optional<double> prop_costPerHour() const;
    void setProp_costPerHour(const std::optional<double> &v);
    // The shown price as a currency text of the user's locale; none for 0.
    std::optional<QString> costPerHourS() const;
    // Blanks and the euro sign are ignored, a point counts as a comma; a
    // text that is no number stores 0.
    void setCostPerHourS(const std::optional<QString> &text);
    QString labelCostInfo() const;
    qint64 UnitDurationMinutes() const;
    // Keeps the shown price of one unit; the hour price follows.
    void setUnitDurationMinutes(qint64 minutes);
    std::optional<qint64> prop_goalNumberOfSessions() const { return goalNumberOfSessions(); }
    void setProp_goalNumberOfSessions(const std::optional<qint64> &v);
    qint64 prop_nrOfSessionsOffset() const { return nrOfSessionsOffset().value_or(0); }
    qint64 numberOfSessions() const;
    bool hasNoSessions() const { return numberOfSessions() == 0; }
    qint64 totalDuration() const; // seconds
    qint64 totalDurationMinutes() const { return totalDuration() / 60; }
    qint64 averageDuration() const; // whole minutes
    std::optional<QDateTime> lastSessionDate() const;
    std::optional<QDateTime> firstSessionDate() const;
    // "dd.MM.yy" of the last session, or "Keine".
    QString lastVisit() const;
    // Sessions against the goal, 0 to 100; the session offset is not counted.
    int goalProgressPercent() const;
    // Share of sessions that are paid or left out of the finances.
    int settledSessionsPercent() const;
    // "Kein" (no contingent) followed by the contingents' names.
    QStringList contingentNames() const;
    QString contingentsString() const;
    // Adds the session; warns when its contingent has fewer than 3 units left.
    void addSession(Session *session);

    // --- Document folders and deletion ---
    // Inside the mounted document image; none without a save folder or for
    // an id that is not one plain name. Nothing is mounted or created.
    std::optional<QUrl> folderURL() const;
    std::optional<QUrl> sessionRecordingsURL() const;
    std::optional<QUrl> voiceProtocolsURL() const;
    // The client's own image of older data versions.
    std::optional<StorageImage> storageImage() const;
    // `delete()`; the word is taken in C++. Removes the client's folders from
    // the document image (none for an id that is not one plain name), the
    // client and its sessions, and saves.
    void deleteClient();

    // --- Texts for documents and the invoice template ---
    static inline const QString defaultTemplateMarker = QStringLiteral("{UseDefaultTemplate}");
    // What the document area offers about invoice templates; set by it.
    struct InvoiceTemplates
    {
        std::function<bool()> hasTemplates;
        // The therapist's active invoice template.
        std::function<std::optional<QUrl>(bool vat)> activeTemplate;
        // The invoice template folder.
        std::function<QString(bool vat)> templateFolder;
        // The base name of the program's own invoice template.
        QString defaultTemplateName = QStringLiteral("TemplateInvoice");
    };
    static InvoiceTemplates &invoiceTemplates();

    // "keine" without diagnoses, else the codes of the active ones.
    QString ICD10CodeAsString() const;
    // The interventions noted in the sessions' "QUELBv2_S6" boxes.
    QString interventions() const;
    // The text of one protocol box over all sessions, each under its date.
    QString allSessionsStringWithId(const QString &elementId) const;
    void storeDefaultDrivingLog(const DrivingLog *trip);
    void setDefaultInvoiceTemplate(const QString &fileName, bool ask);
    std::optional<QUrl> invoiceTemplateURL(bool vat) const;
    std::optional<QString> defaultInvoiceTemplateFileNameReal() const;

private:
    double shownPrice() const;
    void setShownPrice(double price);
    std::optional<QString> gradeTextAt(int index);
    void setGradeTextAt(int index, const std::optional<QString> &v);
};
