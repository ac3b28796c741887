/*
 * Declares the stored record of one session and the computed properties laid over it. Stored
 * values are read with value() and written with set(), each through its entry in Keys. The
 * computed properties hold no data of their own and pass through the stored accessors, so two
 * names can lead to the same field. The plain setters write without looking at the billing state,
 * so code that edits a session for the user asks refusesModification() first. Anything needing the
 * full type of a related class is only declared here, because those classes are forward declared.
 */
#pragma once
// One therapy session of a client.

#include "store/ManagedObject.h"

#include <QDateTime>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

#include <optional>

namespace store { class EntityDescription; }
class Client;
class ContingentElement;
class DrivingLog;
class ProtocolItem;
class Template;
struct SessionSerealized;

// Three kinds of accessor sit side by side: plain ones such as paid(), which touch one stored
// attribute; aliases such as ppaid(), which forward to them; and converting ones such as
// setProp_paid(), which take another type. Follow a call down to the attribute before changing
// one, since several names may depend on it.
class Session : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("Session"); }
    // The caller owns the returned description. EntityDescription is only forward declared here,
    // so code that lets the pointer go out of scope has to include its full definition.
    static std::unique_ptr<store::EntityDescription> describe();

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        // The text in a key is what identifies the attribute to the store, independent of the C++
        // name next to it. This one is marked Indexed, unlike the other attributes of the record.
        static constexpr store::Attr<QString> id{u"id", store::Indexed};
        static constexpr store::Attr<QString> name{u"name"};
        static constexpr store::Attr<QDateTime> dateTime{u"dateTime"};
        static constexpr store::Attr<QDateTime> dateTimeCreated{u"dateTimeCreated"};
        static constexpr store::Attr<qint32> duration{u"duration"};
        // Optional, so a session without a price can be told from one that costs 0. That
        // difference is visible through cost_() only; cost() and the accessors built on it merge
        // the two cases.
        static constexpr store::Attr<std::optional<double>> cost_{u"cost_", store::Encrypted::Number};
        static constexpr store::Attr<bool> paid{u"paid"};
        static constexpr store::Attr<bool> billWritten{u"billWritten"};
        static constexpr store::Attr<QString> billCode{u"billCode"};
        static constexpr store::Attr<bool> ignoreInFinance{u"ignoreInFinance"};
        static constexpr store::Attr<bool> didNotShowUp{u"didNotShowUp"};
        static constexpr store::Attr<bool> iCloudCalendar{u"iCloudCalendar"};
        static constexpr store::Attr<QString> typeOfService{u"typeOfService"};
        // The list may be missing altogether or hold fewer than three entries. Go through
        // gradeValues() or the prop_grade accessors to get three usable numbers.
        static constexpr store::Attr<std::optional<QList<qint64>>> grades{u"grades"};
        static constexpr store::Attr<QString> note{u"note", store::Encrypted::String};
        static constexpr store::Attr<QString> contingentUsedName{u"contingentUsedName"};
        static constexpr store::Attr<QString> sessionTemplateId{u"sessionTemplateId"};
        static constexpr store::Attr<QUrl> sessionRecording{u"sessionRecording"};
        static constexpr store::Attr<QUrl> sessionVoiceProtocoll{u"sessionVoiceProtocoll"};
        // The ten short and ten long fields are separate attributes, not a list.
        // legacyProtocolKey() picks one by group and number, so a loop need not spell out twenty
        // names. They are distinct from the shortProtocols and longProtocols relations further
        // down.
        static constexpr store::Attr<QString> shortProtocol1{u"shortProtocol1", store::Encrypted::String};
        static constexpr store::Attr<QString> shortProtocol2{u"shortProtocol2", store::Encrypted::String};
        static constexpr store::Attr<QString> shortProtocol3{u"shortProtocol3", store::Encrypted::String};
        static constexpr store::Attr<QString> shortProtocol4{u"shortProtocol4", store::Encrypted::String};
        static constexpr store::Attr<QString> shortProtocol5{u"shortProtocol5", store::Encrypted::String};
        static constexpr store::Attr<QString> shortProtocol6{u"shortProtocol6", store::Encrypted::String};
        static constexpr store::Attr<QString> shortProtocol7{u"shortProtocol7", store::Encrypted::String};
        static constexpr store::Attr<QString> shortProtocol8{u"shortProtocol8", store::Encrypted::String};
        static constexpr store::Attr<QString> shortProtocol9{u"shortProtocol9", store::Encrypted::String};
        static constexpr store::Attr<QString> shortProtocol10{u"shortProtocol10", store::Encrypted::String};
        static constexpr store::Attr<QString> longProtocol1{u"longProtocol1", store::Encrypted::String};
        static constexpr store::Attr<QString> longProtocol2{u"longProtocol2", store::Encrypted::String};
        static constexpr store::Attr<QString> longProtocol3{u"longProtocol3", store::Encrypted::String};
        static constexpr store::Attr<QString> longProtocol4{u"longProtocol4", store::Encrypted::String};
        static constexpr store::Attr<QString> longProtocol5{u"longProtocol5", store::Encrypted::String};
        static constexpr store::Attr<QString> longProtocol6{u"longProtocol6", store::Encrypted::String};
        static constexpr store::Attr<QString> longProtocol7{u"longProtocol7", store::Encrypted::String};
        static constexpr store::Attr<QString> longProtocol8{u"longProtocol8", store::Encrypted::String};
        static constexpr store::Attr<QString> longProtocol9{u"longProtocol9", store::Encrypted::String};
        static constexpr store::Attr<QString> longProtocol10{u"longProtocol10", store::Encrypted::String};
        // The second name is the opposite side of the relation: client here pairs with sessions on
        // Client. The delete rule is Nullify, so removing a session unlinks the client instead of
        // removing it as well.
        static constexpr store::ToOne<Client> client{u"client", u"sessions", store::DeleteRule::Nullify};
        static constexpr store::ToOne<DrivingLog> drivingLog{u"drivingLog", u"dlSession", store::DeleteRule::Nullify};
        // Protocol items belong to their session: the rule is Cascade, so they go when it is
        // deleted, unlike the client and the driving log above. The short and long lists have
        // different inverse names, so an item can tell which of the two it is in.
        static constexpr store::ToMany<ProtocolItem> shortProtocols{u"shortProtocols", u"shortProtocolSession", store::DeleteRule::Cascade, true};
        static constexpr store::ToMany<ProtocolItem> longProtocols{u"longProtocols", u"longProtocolSession", store::DeleteRule::Cascade, true};
        // From here on the keys are plain store::Key without a value type. They name computed
        // properties, so there is nothing to read or write under them; cost, for example, is
        // worked out from the stored cost_.
        static constexpr store::Key cost{u"cost"};
        static constexpr store::Key nilableCost{u"nilableCost"};
        static constexpr store::Key ppaid{u"ppaid"};
        static constexpr store::Key prop_CanNotCreateInvoice{u"prop_CanNotCreateInvoice"};
        static constexpr store::Key prop_durationUnitMode{u"prop_durationUnitMode"};
        static constexpr store::Key prop_paid{u"prop_paid"};
        static constexpr store::Key prop_sessionDocument{u"prop_sessionDocument"};
        static constexpr store::Key prop_sessionRecording{u"prop_sessionRecording"};
    };

    QString id() const { return value(Keys::id); }
    void setId(const QString &v) { set(Keys::id, v); }
    QString name() const { return value(Keys::name); }
    void setName(const QString &v) { set(Keys::name, v); }
    QDateTime dateTime() const { return value(Keys::dateTime); }
    void setDateTime(const QDateTime &v) { set(Keys::dateTime, v); }
    QDateTime dateTimeCreated() const { return value(Keys::dateTimeCreated); }
    void setDateTimeCreated(const QDateTime &v) { set(Keys::dateTimeCreated, v); }
    qint32 duration() const { return value(Keys::duration); }
    void setDuration(qint32 v) { set(Keys::duration, v); }
    // The raw optional price. Use it where "no price entered" matters; cost() gives 0.0 for that
    // case.
    std::optional<double> cost_() const { return value(Keys::cost_); }
    void setCost_(std::optional<double> v) { set(Keys::cost_, v); }
    // Paid and billed are independent flags. A session can be either, both or neither, and the
    // checks below combine them differently, so look at which ones a check really asks.
    bool paid() const { return value(Keys::paid); }
    void setPaid(bool v) { set(Keys::paid, v); }
    // The getter is plain, but its setter is not inline like the neighbouring ones, because it
    // also has to deal with the trips. Writing Keys::billWritten directly would leave those out.
    bool billWritten() const { return value(Keys::billWritten); }
    // The session's trip and its return trip are booked with the bill and
    // freed again with it.
    void setBillWritten(bool v);
    QString billCode() const { return value(Keys::billCode); }
    void setBillCode(const QString &v) { set(Keys::billCode, v); }
    // This pair is the unchecked access to the flag. The route that refuses a paid or billed
    // session is setProp_ignoreInFinance().
    bool ignoreInFinance() const { return value(Keys::ignoreInFinance); }
    void setIgnoreInFinance(bool v) { set(Keys::ignoreInFinance, v); }
    bool didNotShowUp() const { return value(Keys::didNotShowUp); }
    void setDidNotShowUp(bool v) { set(Keys::didNotShowUp, v); }
    bool iCloudCalendar() const { return value(Keys::iCloudCalendar); }
    void setICloudCalendar(bool v) { set(Keys::iCloudCalendar, v); }
    QString typeOfService() const { return value(Keys::typeOfService); }
    void setTypeOfService(const QString &v) { set(Keys::typeOfService, v); }
    std::optional<QList<qint64>> grades() const { return value(Keys::grades); }
    void setGrades(const std::optional<QList<qint64>> &v) { set(Keys::grades, v); }
    QString note() const { return value(Keys::note); }
    void setNote(const QString &v) { set(Keys::note, v); }
    QString contingentUsedName() const { return value(Keys::contingentUsedName); }
    void setContingentUsedName(const QString &v) { set(Keys::contingentUsedName, v); }
    QString sessionTemplateId() const { return value(Keys::sessionTemplateId); }
    void setSessionTemplateId(const QString &v) { set(Keys::sessionTemplateId, v); }
    // The session's files in the document image, below today's mount folder.
    QUrl sessionRecording() const;
    // Stores the URL as given, while the getter is worked out for the current mount folder. The
    // URL read back can therefore differ from the one written, so do not compare the two to detect
    // a change.
    void setSessionRecording(const QUrl &v) { set(Keys::sessionRecording, v); }
    QUrl sessionVoiceProtocoll() const;
    void setSessionVoiceProtocoll(const QUrl &v) { set(Keys::sessionVoiceProtocoll, v); }
    // The fixed protocol fields of older versions: group 0 the short ones,
    // 1 the long ones; number 1 to 10.
    static const store::Attr<QString> &legacyProtocolKey(int group, int number);
    // Accessors for the numbered fields, one pair per key. For number 3 of group 0,
    // legacyProtocolKey() stands for the same attribute as shortProtocol3() here.
    QString shortProtocol1() const { return value(Keys::shortProtocol1); }
    void setShortProtocol1(const QString &v) { set(Keys::shortProtocol1, v); }
    QString shortProtocol2() const { return value(Keys::shortProtocol2); }
    void setShortProtocol2(const QString &v) { set(Keys::shortProtocol2, v); }
    QString shortProtocol3() const { return value(Keys::shortProtocol3); }
    void setShortProtocol3(const QString &v) { set(Keys::shortProtocol3, v); }
    QString shortProtocol4() const { return value(Keys::shortProtocol4); }
    void setShortProtocol4(const QString &v) { set(Keys::shortProtocol4, v); }
    QString shortProtocol5() const { return value(Keys::shortProtocol5); }
    void setShortProtocol5(const QString &v) { set(Keys::shortProtocol5, v); }
    QString shortProtocol6() const { return value(Keys::shortProtocol6); }
    void setShortProtocol6(const QString &v) { set(Keys::shortProtocol6, v); }
    QString shortProtocol7() const { return value(Keys::shortProtocol7); }
    void setShortProtocol7(const QString &v) { set(Keys::shortProtocol7, v); }
    QString shortProtocol8() const { return value(Keys::shortProtocol8); }
    void setShortProtocol8(const QString &v) { set(Keys::shortProtocol8, v); }
    QString shortProtocol9() const { return value(Keys::shortProtocol9); }
    void setShortProtocol9(const QString &v) { set(Keys::shortProtocol9, v); }
    QString shortProtocol10() const { return value(Keys::shortProtocol10); }
    void setShortProtocol10(const QString &v) { set(Keys::shortProtocol10, v); }
    QString longProtocol1() const { return value(Keys::longProtocol1); }
    void setLongProtocol1(const QString &v) { set(Keys::longProtocol1, v); }
    QString longProtocol2() const { return value(Keys::longProtocol2); }
    void setLongProtocol2(const QString &v) { set(Keys::longProtocol2, v); }
    QString longProtocol3() const { return value(Keys::longProtocol3); }
    void setLongProtocol3(const QString &v) { set(Keys::longProtocol3, v); }
    QString longProtocol4() const { return value(Keys::longProtocol4); }
    void setLongProtocol4(const QString &v) { set(Keys::longProtocol4, v); }
    QString longProtocol5() const { return value(Keys::longProtocol5); }
    void setLongProtocol5(const QString &v) { set(Keys::longProtocol5, v); }
    QString longProtocol6() const { return value(Keys::longProtocol6); }
    void setLongProtocol6(const QString &v) { set(Keys::longProtocol6, v); }
    QString longProtocol7() const { return value(Keys::longProtocol7); }
    void setLongProtocol7(const QString &v) { set(Keys::longProtocol7, v); }
    QString longProtocol8() const { return value(Keys::longProtocol8); }
    void setLongProtocol8(const QString &v) { set(Keys::longProtocol8, v); }
    QString longProtocol9() const { return value(Keys::longProtocol9); }
    void setLongProtocol9(const QString &v) { set(Keys::longProtocol9, v); }
    QString longProtocol10() const { return value(Keys::longProtocol10); }
    void setLongProtocol10(const QString &v) { set(Keys::longProtocol10, v); }

    // The relation accessors are defined outside the header since Client, DrivingLog and
    // ProtocolItem are incomplete types here. Pulling them inline would force every user of this
    // header to include those classes.
    Client *client() const;
    void setClient(Client *v);
    DrivingLog *drivingLog() const;
    void setDrivingLog(DrivingLog *v);
    QList<ProtocolItem *> shortProtocols() const;
    void setShortProtocols(const QList<ProtocolItem *> &v);
    QList<ProtocolItem *> longProtocols() const;
    void setLongProtocols(const QList<ProtocolItem *> &v);

    // Making sessions.
    static Session *create();
    static Session *createDummy();
    // id and name are optional in the struct while setId() and setName() take plain strings, so
    // this overload has to settle what happens to an absent one.
    static Session *create(const SessionSerealized &serialized);

    // The three grades; fewer than three stored are replaced by [0, 0, 0].
    QList<qint64> gradeValues();
    // Takes the whole list at once; the numbered setters below change one entry by position.
    void setGradeValues(const QList<qint64> &grades);
    // Grade numbers count from 1 and list positions from 0, so grade 1 is gradeAt(0) and grade 3
    // is gradeAt(2). The getters are not const, like gradeValues(), which may have to replace a
    // short list; a const Session cannot be asked for them.
    qint64 prop_grade1() { return gradeAt(0); }
    void setProp_grade1(qint64 v) { setGradeAt(0, v); }
    qint64 prop_grade2() { return gradeAt(1); }
    void setProp_grade2(qint64 v) { setGradeAt(1, v); }
    qint64 prop_grade3() { return gradeAt(2); }
    void setProp_grade3(qint64 v) { setGradeAt(2, v); }
    QString grade1Text();
    // Ten times the first grade: a grade of 7 gives 70. The stored grade stays as it is.
    qint64 grade1Scaled() { return prop_grade1() * 10; }

    // Offers the plain typeOfService string as an optional, for callers that work with "no value"
    // instead of an empty text.
    std::optional<QString> prop_typeOfService() const;
    void setProp_typeOfService(const std::optional<QString> &v);
    QDateTime prop_dateTime() const { return dateTime(); }
    void setProp_dateTime(const QDateTime &v) { setDateTime(v); }
    QString prop_paid() const;
    // Only the exact text "false" means unpaid. Everything else counts as paid, including "true",
    // an empty string and "False", because the comparison is case sensitive.
    void setProp_paid(const QString &v) { setPpaid(v != QLatin1String("false")); }
    // An alias of paid(): both names read and write the same attribute, so there is no second flag
    // to keep in step.
    bool ppaid() const { return paid(); }
    void setPpaid(bool v) { setPaid(v); }
    QString prop_contingentUsedName() const { return contingentUsedName(); }
    void setProp_contingentUsedName(const QString &v) { setContingentUsedName(v); }
    // Being paid plays no part here: a session that is paid but neither billed nor ignored returns
    // false and can still go on an invoice.
    bool prop_CanNotCreateInvoice() const { return billWritten() || ignoreInFinance(); }
    bool prop_ignoreInFinance() const { return ignoreInFinance(); }
    // Refused with a notification while the session is paid or billed.
    void setProp_ignoreInFinance(bool v);
    // A paid or billed session keeps what its bill was made from until the
    // bill's Storno frees it: true, after telling the user so ("Ungültige
    // Aktion"), while it is; the caller then changes nothing. `tell`: false
    // where the user was told already (a field refusing every key typed).
    bool refusesModification(const char *function, bool tell = true) const;
    // Leaves out the billed flag: a billed session that is neither paid nor ignored returns false.
    // Use refusesModification() to ask whether a session may be changed.
    bool paidOrIgnored() const { return ppaid() || ignoreInFinance(); }
    QString billCodeText() const;
    void setBillCodeText(const QString &v) { setBillCode(v); }
    // The flag as a number, 1.0 for billed and 0.0 otherwise.
    double billWrittenValue() const { return billWritten() ? 1.0 : 0.0; }
    bool isToday() const;
    // The contingent of `selectedClient` (the client list's selection) the session is booked on.
    ContingentElement *usedContingent(Client *selectedClient) const;
    // Kilometres of the session's trip and of its return trip, if any.
    double roundTripDistance() const;

    // Length and price.
    double prop_duration2() const { return double(duration()); }
    // Lengths are in seconds. The stored duration is a qint32, so a fraction of a second cannot be
    // kept; pass a computed length through exactSeconds() first, or 1889.9999999999998 would be
    // cut to 1889 instead of 1890.
    void setProp_duration2(double seconds);
    QDateTime prop_durationDate() const;
    void setProp_durationDate(const QDateTime &v);
    // The length expressed as a number of units instead of seconds. It has its own key,
    // prop_durationUnitMode, but no attribute of its own; what is stored is the duration in
    // seconds.
    std::optional<double> prop_durationUnitMode() const;
    void setProp_durationUnitMode(std::optional<double> units);
    // UnitCount() calls this only for a unit length above zero and answers 0 itself otherwise,
    // which keeps a division by zero out. With units of 2700 s, a session of 3000 s comes to 1.11.
    double units(double unitLength) const;
    // Units billed for the session: its length over the unit length, to two
    // decimals; 0 for a unit length that is not positive.
    double UnitCount(double unitDuration) const { return unitDuration > 0 ? units(unitDuration) : 0.0; }
    // The way back from units to a length: 1.5 units of 2700 s make 4050 s.
    void SetUnitDuration(double units, double unitLength);
    // A length in seconds worked out from a typed amount (units times their
    // length, minutes times 60) without the rounding error of the binary
    // product: "0,7" units of 2700 s come out as 1889.9999999999998 and are
    // 1890 s. A real fraction of a second stays, to be cut off.
    static double exactSeconds(double length);
    // A missing price reads as 0.0, so sums need no special case for it.
    double cost() const { return cost_().value_or(0.0); }
    // Leaves a value in the attribute in every case: after setCost(0.0), cost_() holds 0.0 and is
    // no longer empty. Use setCost_() with nullopt to clear the price.
    void setCost(double v) { setCost_(v); }
    double costValue() const { return cost(); }
    // The optional returned here is always filled, because cost() has already turned a missing
    // price into 0.0. In the same way its setter writes 0.0 when given nullopt.
    std::optional<double> nilableCost() const { return cost(); }
    void setNilableCost(std::optional<double> v) { setCost(v.value_or(0.0)); }
    QString prop_cost() const;
    // Takes the price as typed text, where setCost() wants a number.
    void setProp_cost(const QString &text);

    // Protocols, template, recording and document.
    QList<ProtocolItem *> prop_shortProtocols() const { return shortProtocols(); }
    void setProp_shortProtocols(const QList<ProtocolItem *> &v) { setShortProtocols(v); }
    QList<ProtocolItem *> prop_longProtocols() const { return longProtocols(); }
    void setProp_longProtocols(const QList<ProtocolItem *> &v) { setLongProtocols(v); }
    // The record keeps only a string for the template, sessionTemplateId. The Template itself is
    // shared through a shared_ptr, unlike related records such as the client, which are passed as
    // raw pointers.
    std::shared_ptr<Template> sessionTemplate() const;
    void setSessionTemplate(const std::shared_ptr<Template> &t);
    // The document has no attribute of its own: it is the URL stored as sessionVoiceProtocoll.
    // Setting one replaces the other, and the getter follows the same mount folder rule.
    QUrl sessionDocument() const { return sessionVoiceProtocoll(); }
    void setSessionDocument(const QUrl &v) { setSessionVoiceProtocoll(v); }
    QString prop_sessionRecording() const;
    QString prop_sessionDocument() const;
    void RecordProtocolChanges();
    QStringList protocolHeaderValuePairs() const;

    // Chronicle entry.
    int chronProfileEventType = 0;
    QString informationPrim() const;
    std::optional<QString> informationSec() const;
    void action1();
    void action2();
    // Fixed button labels, always present whatever state the session is in. They belong to
    // action1() and action2() by number, so a label and its action have to be changed together.
    std::optional<QString> actionText1() const { return QStringLiteral("Protokolle zeigen"); }
    std::optional<QString> actionText2() const { return QStringLiteral("Session bearbeiten"); }
    // The moment the record was created, not the appointment itself, which is dateTime().
    QDateTime dateCreation() const { return dateTimeCreated(); }
    QStringList search() const;
    // The session pages install what the two chronicle buttons do.
    static inline std::function<void(Session *)> openProtocolsWindow;
    // Both hooks are static, so one function serves all sessions and a later assignment replaces
    // the earlier one. They start empty, and calling an empty std::function throws
    // std::bad_function_call, so they must be installed or tested before use.
    static inline std::function<void(Session *)> showInViewSessionPage;

private:
    // The index runs from 0 to 2, as the numbered grade accessors pass it.
    qint64 gradeAt(int index);
    void setGradeAt(int index, qint64 value);
};
