/*
 * Builds sessions, links them to their client, trip and protocol boxes, and turns their stored
 * values into the texts and units that are shown and edited. Both create() functions and
 * createDummy() insert into the one user data context; the import starts from a normal new session
 * and overwrites its values. Durations are stored as whole 32-bit seconds, so the setters for
 * units, dates and plain seconds check or clamp their input before it reaches setDuration().
 * Setters that turn a value down announce the unchanged key again, which resets what is bound to
 * it.
 */
#include "model/Session.h"

#include "model/DrivingLog.h"
#include "accounting/Money.h"
#include "model/Client.h"
#include "model/ProtocolItem.h"
#include "model/ContingentElement.h"
#include "model/CoreDataManager.h"
#include "model/DatedDiff.h"
#include "model/SessionSerealized.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "protocols/ProtocolItemText.h"
#include "protocols/QUELBSpecific.h"
#include "protocols/SessionTemplateLibrary.h"
#include "protocols/Template.h"
#include "shell/ErrorTextCreator.h"
#include "shell/GeneralHelpers.h"
#include "shell/LogManager.h"
#include "shell/UserNotification.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTimeZone>

#include <cmath>
#include <cstdio>
#include <limits>

std::unique_ptr<store::EntityDescription> Session::describe()
{
    // The affects() entries name the computed keys that depend on stored ones. They build on each
    // other: cost_ leads to cost, and cost leads to nilableCost. A computed value that starts to
    // read another key needs that key added here, or its change is not announced for it.
    return store::EntityBuilder(entityName())
        .add(Keys::id)
        .add(Keys::name)
        .add(Keys::dateTime)
        .add(Keys::dateTimeCreated)
        .add(Keys::duration)
        .add(Keys::cost_)
        .add(Keys::paid)
        .add(Keys::billWritten)
        .add(Keys::billCode)
        .add(Keys::ignoreInFinance)
        .add(Keys::didNotShowUp)
        .add(Keys::iCloudCalendar)
        .add(Keys::typeOfService)
        .add(Keys::grades)
        .add(Keys::note)
        .add(Keys::contingentUsedName)
        .add(Keys::sessionTemplateId)
        .add(Keys::sessionRecording)
        .add(Keys::sessionVoiceProtocoll)
        .add(Keys::shortProtocol1)
        .add(Keys::shortProtocol2)
        .add(Keys::shortProtocol3)
        .add(Keys::shortProtocol4)
        .add(Keys::shortProtocol5)
        .add(Keys::shortProtocol6)
        .add(Keys::shortProtocol7)
        .add(Keys::shortProtocol8)
        .add(Keys::shortProtocol9)
        .add(Keys::shortProtocol10)
        .add(Keys::longProtocol1)
        .add(Keys::longProtocol2)
        .add(Keys::longProtocol3)
        .add(Keys::longProtocol4)
        .add(Keys::longProtocol5)
        .add(Keys::longProtocol6)
        .add(Keys::longProtocol7)
        .add(Keys::longProtocol8)
        .add(Keys::longProtocol9)
        .add(Keys::longProtocol10)
        .add(Keys::client)
        .add(Keys::drivingLog)
        .add(Keys::shortProtocols)
        .add(Keys::longProtocols)
        .affects({Keys::duration}, Keys::prop_durationUnitMode)
        .affects({Keys::sessionRecording}, Keys::prop_sessionRecording)
        .affects({Keys::sessionVoiceProtocoll}, Keys::prop_sessionDocument)
        .affects({Keys::cost_}, Keys::cost)
        .affects({Keys::cost}, Keys::nilableCost)
        .affects({Keys::ignoreInFinance, Keys::ppaid, Keys::paid, Keys::billWritten},
                 Keys::prop_paid)
        .affects({Keys::billWritten, Keys::ignoreInFinance}, Keys::prop_CanNotCreateInvoice)
        .record<Session>()
        .build();
}

const store::Attr<QString> &Session::legacyProtocolKey(int group, int number)
{
    using K = Keys;
    // Group 0 holds the short protocols and group 1 the long ones. Numbers start at 1 as in the
    // key names, so (1, 3) reads keys[1][2], longProtocol3. The order of the entries is therefore
    // part of the lookup.
    static constexpr const store::Attr<QString> *keys[2][10] = {
        {&K::shortProtocol1, &K::shortProtocol2, &K::shortProtocol3, &K::shortProtocol4, &K::shortProtocol5,
         &K::shortProtocol6, &K::shortProtocol7, &K::shortProtocol8, &K::shortProtocol9, &K::shortProtocol10},
        {&K::longProtocol1, &K::longProtocol2, &K::longProtocol3, &K::longProtocol4, &K::longProtocol5,
         &K::longProtocol6, &K::longProtocol7, &K::longProtocol8, &K::longProtocol9, &K::longProtocol10}};
    Q_ASSERT(group >= 0 && group < 2 && number >= 1 && number <= 10);
    return *keys[group][number - 1];
}

Client *Session::client() const
{
    return toOne(Keys::client);
}

void Session::setClient(Client *v)
{
    set(Keys::client, v);
}

DrivingLog *Session::drivingLog() const
{
    return toOne(Keys::drivingLog);
}

void Session::setDrivingLog(DrivingLog *v)
{
    set(Keys::drivingLog, v);
}

void Session::setBillWritten(bool v)
{
    // The trip first: whoever hears of the session's change reads its trip
    // as booked or freed already.
    if (DrivingLog *trip = drivingLog()) {
        // The flag is copied in both directions: writing the bill marks the trip and its return
        // trip, and taking the bill back frees both again.
        trip->setPaid(v);
        if (DrivingLog *back = trip->retourDrivingLog())
            back->setPaid(v);
    }
    set(Keys::billWritten, v);
}

QList<ProtocolItem *> Session::shortProtocols() const
{
    return toMany(Keys::shortProtocols);
}

void Session::setShortProtocols(const QList<ProtocolItem *> &v)
{
    set(Keys::shortProtocols, v);
}

QList<ProtocolItem *> Session::longProtocols() const
{
    return toMany(Keys::longProtocols);
}

void Session::setLongProtocols(const QList<ProtocolItem *> &v)
{
    set(Keys::longProtocols, v);
}

namespace {

// Serves as both id and name of the dummy; createDummy() finds the existing one by this id.
const QString kDummyId = QStringLiteral("DummySession");

store::Context *userData()
{
    return CoreDataManager::shared().contextUserData();
}

void setLegacyProtocolTexts(Session *s)
{
    // Covers the twenty old text attributes, two groups of ten. Only create() calls this, so a
    // dummy session does not get these texts.
    for (int group = 0; group < 2; ++group)
        for (int number = 1; number <= 10; ++number)
            s->set(Session::legacyProtocolKey(group, number), QString(""));
}

void warn(const QString &text)
{
    UserNotification::NewNotify(QStringLiteral("Fehler"), text, UserNotification::categories::warn);
}

// Rounded to two decimals, halves away from zero.
double roundUnits(double v)
{
    // Works by scaling: 1.3888 becomes 138.88, is rounded to 139 and ends as 1.39.
    return std::round(v * 100.0) / 100.0;
}

QDateTime durationEpoch()
{
    // A fixed midnight in local time. A duration added to it can be shown as a time of day, and
    // prop_durationDate() depends on the clock starting at 00:00.
    return QDateTime(QDate(2018, 1, 1), QTime(0, 0), QTimeZone::systemTimeZone());
}

}

Session *Session::create()
{
    auto *s = userData()->insert<Session>();
    s->setDateTime(QDateTime::currentDateTime());
    s->setContingentUsedName(QStringLiteral("Kein"));
    setLegacyProtocolTexts(s);
    s->setCost(0);
    // With a logged-in therapist this also enters the code in the therapist's list, so every call
    // uses up a code, even when the import replaces the id afterwards.
    s->setId(GetUniqueCode());
    s->setName(QStringLiteral("neue Session"));
    return s;
}

Session *Session::createDummy()
{
    // A dummy found earlier is returned as it is, without resetting its date or duration. A failed
    // fetch is logged and then treated like an empty result, so the caller gets a session either
    // way.
    auto found = userData()->fetchEqual<Session>(Keys::id, kDummyId);
    if (!found)
        LOG_ERROR_E_IN("createDummy()", found.error().description);
    else if (!found->isEmpty())
        return found->first();
    auto *s = userData()->insert<Session>();
    s->setId(kDummyId);
    s->setDateTime(QDateTime::currentDateTime());
    s->setDuration(3600);
    s->setContingentUsedName(QStringLiteral("Kein"));
    s->setName(kDummyId);
    s->setCost(0);
    return s;
}

Session *Session::create(const SessionSerealized &r)
{
    Session *s = create();
    // A missing and an empty id are handled alike: both get a newly drawn code.
    s->setId(r.id && !r.id->isEmpty() ? *r.id : GetUniqueCode());
    s->setName(r.name.value_or(QStringLiteral("error")));
    // A date that cannot be parsed replaces the current time set by create() with an invalid date,
    // so the session does not pass for one held today.
    s->setDateTime(ParseDate(r.dateTime).value_or(QDateTime()));
    const double seconds = TimeStringToSeconds(r.duration);
    // The import checks the range first; nothing is clamped here.
    const bool fits = std::isfinite(seconds) && seconds >= double(std::numeric_limits<qint32>::min())
        && seconds <= double(std::numeric_limits<qint32>::max());
    // The range is tested before the conversion because C++ leaves casting a double outside the
    // range of qint32 undefined. Values that do not fit, NaN and infinity included, become 0;
    // fractions are cut off, so 3599.9 is stored as 3599.
    s->setDuration(fits ? qint32(seconds) : 0);
    s->setCost(r.cost.value_or(0.0));
    s->setPaid(r.paid);
    s->setBillWritten(r.billWritten);
    // From here on, the optional texts and grades are written only when the record has them;
    // otherwise the new session keeps what create() left.
    if (r.note)
        s->setNote(*r.note);
    if (r.grades)
        s->setGrades(*r.grades);
    if (r.billCode)
        s->setBillCode(*r.billCode);
    if (r.typeOfService)
        s->setTypeOfService(*r.typeOfService);
    s->setContingentUsedName(r.contingentUsedName.value_or(QString("")));
    return s;
}

QList<qint64> Session::gradeValues()
{
    // Reading can write: a missing or short list is filled up and stored, so [2] becomes [2, 0, 0]
    // in the record as well. Lists of three or more are returned unchanged. This is why the grade
    // getters are not const.
    const auto stored = grades();
    if (!stored || stored->size() < 3) {
        // The grades given stay; only the missing ones are 0.
        QList<qint64> repaired = stored.value_or(QList<qint64>());
        while (repaired.size() < 3)
            repaired.append(0);
        setGrades(repaired);
        return repaired;
    }
    return *stored;
}

void Session::setGradeValues(const QList<qint64> &v)
{
    setGrades(v);
}

qint64 Session::gradeAt(int index)
{
    // Indexes 0 to 2 exist for every session because gradeValues() fills the list first; a higher
    // index needs a longer stored list.
    return gradeValues().at(index);
}

void Session::setGradeAt(int index, qint64 value)
{
    // Changes a copy and stores the whole list again, so that the change passes through
    // setGrades() and is not made behind its back.
    QList<qint64> g = gradeValues();
    g[index] = value;
    setGradeValues(g);
}

QString Session::grade1Text()
{
    const qint64 g = prop_grade1();
    // The 0 that gradeValues() fills in for a missing grade is shown as "kA", as is any other
    // value below 1.
    return g < 1 ? QStringLiteral("kA") : QString::number(g);
}

std::optional<QString> Session::prop_typeOfService() const
{
    const QString t = typeOfService();
    // A null string stands for "not set" and becomes nullopt; the setter turns nullopt back into a
    // null string, so the state survives a round trip.
    return t.isNull() ? std::nullopt : std::optional<QString>(t);
}

void Session::setProp_typeOfService(const std::optional<QString> &v)
{
    setTypeOfService(v.value_or(QString()));
}

QString Session::prop_paid() const
{
    // The exclusion shows only while the session is neither paid nor billed. An excluded session
    // with a written bill reads "nicht bezahlt" until it is paid.
    if (ignoreInFinance() && !ppaid() && !billWritten())
        return QStringLiteral("Finanz. exludiert");
    return ppaid() ? QStringLiteral("bezahlt") : QStringLiteral("nicht bezahlt");
}

bool Session::refusesModification(const char *function, bool tell) const
{
    // True means the session is locked, which either a payment or a written bill is enough to
    // cause. With `tell` off the caller gets the answer without a message or log entry.
    if (!ppaid() && !billWritten())
        return false;
    if (!tell)
        return true;
    const QStringList text = ErrorTextCreator().GetErrorText(ErrorMessageHandler::ErrorType::SessionLockedForModification);
    UserNotification::NewNotify(text.value(0), text.value(1), UserNotification::categories::info);
    LOG_ERROR_IN(function, text.value(1));
    return true;
}

void Session::setProp_ignoreInFinance(bool v)
{
    if (!refusesModification("prop_ignoreInFinance")) {
        setIgnoreInFinance(v);
        return;
    }
    // Nothing was stored; the key is announced only so that views read the old value again.
    didChange(Keys::ignoreInFinance); // bound check boxes snap back
}

QString Session::billCodeText() const
{
    // Both conditions are needed: a code still stored after the bill flag was cleared is not
    // shown.
    if (billWritten() && !billCode().isEmpty())
        return billCode();
    return QStringLiteral("Keine Rechnung erstellt");
}

bool Session::isToday() const
{
    // Compared in local time, since a session stored as 23:30 UTC already belongs to the next day
    // in a zone one hour ahead.
    return dateTime().isValid() && dateTime().toLocalTime().date() == QDate::currentDate();
}

ContingentElement *Session::usedContingent(Client *selectedClient) const
{
    if (!selectedClient)
        return nullptr;
    // The session stores only the name of its contingent, so the link is found by comparing keys
    // among the given client's contingents. The first match wins; without one the result is null.
    for (ContingentElement *c : selectedClient->prop_contingents())
        if (c->key() == contingentUsedName())
            return c;
    return nullptr;
}

double Session::roundTripDistance() const
{
    // A trip without its return trip was driven all the same: it counts.
    const DrivingLog *trip = drivingLog();
    if (!trip)
        return 0;
    const DrivingLog *back = trip->retourDrivingLog();
    // A missing return trip enters the sum as 0, so a single trip of 12.5 gives 12.5.
    return Money::decimalSum({trip->prop_distance(), back ? back->prop_distance() : 0.0});
}

void Session::setProp_duration2(double seconds)
{
    // NaN and infinity leave the stored duration alone. Other values lose their fraction and are
    // held within the limits of qint32 before the cast: 90.9 gives 90, and 3000000000 gives
    // 2147483647.
    if (!std::isfinite(seconds))
        return;
    setDuration(qint32(qBound(double(std::numeric_limits<qint32>::min()), std::trunc(seconds),
                              double(std::numeric_limits<qint32>::max()))));
}

QDateTime Session::prop_durationDate() const
{
    // 5400 seconds become 01:30 on the fixed day. The setter below is the counterpart.
    return durationEpoch().addSecs(duration());
}

void Session::setProp_durationDate(const QDateTime &v)
{
    // Only the local time of day counts and the date is ignored, so this setter yields 0 to 86399
    // seconds.
    const QTime t = v.toLocalTime().time();
    setProp_duration2(t.hour() * 3600 + t.minute() * 60 + t.second());
}

std::optional<double> Session::prop_durationUnitMode() const
{
    const Client *c = client();
    return units(c ? c->unitDuration() : 60.0);
}

double Session::units(double unitLength) const
{
    // With a unit of 3600 seconds, 5400 seconds are 1.5 units and 5000 seconds are 1.39. The
    // rounding is for reading only; the stored seconds stay exact.
    return roundUnits(prop_duration2() / unitLength);
}

void Session::setProp_durationUnitMode(std::optional<double> units)
{
    const double value = units.value_or(0.0);
    if (const Client *c = client()) {
        // NaN fails this comparison and negative values pass it too; SetUnitDuration() deals with
        // both and warns the user.
        if (value > 1000) {
            UserNotification::NewNotify(QStringLiteral("Ungültiger Wert"),
                                        QStringLiteral("Sessions können maximal 1000 Einheiten lang sein."),
                                        UserNotification::categories::info);
            didChange(Keys::prop_durationUnitMode);
            return;
        }
        SetUnitDuration(value, c->unitDuration());
        return;
    }
    std::fprintf(stdout, "client of session not found\n");
    SetUnitDuration(3600, value);
}

void Session::SetUnitDuration(double units, double unitLength)
{
    // The checks below run in a fixed order: NaN arguments first, each with its own message and a
    // length of 0, then both limits, then whatever is still not finite. The cast at the end relies
    // on all of them. A NaN argument does not return early, so 0 is stored for it.
    double length = exactSeconds(units * unitLength);
    bool checkRange = true;
    if (std::isnan(units)) {
        warn(QStringLiteral("Die Einheiten war keine Zahl"));
        length = 0;
    }
    if (std::isnan(unitLength)) {
        warn(QStringLiteral("Die gespeicherte Einheiten war keine Zahl"));
        length = 0;
        checkRange = false;
    }
    // Positive infinity is caught here as well, and negative infinity by the check for lengths
    // below 0.
    if (checkRange && length >= 2147483647.0) {
        setDuration(2147483646);
        LOG_ERROR_IN("SetUnitDuration(units:unitLength:)", QStringLiteral("Int out of bounds(too large)"));
        warn(QStringLiteral("Die maximale Sessionlänge wurde überschritten"));
        return;
    }
    if (checkRange && length < 0) {
        setDuration(0);
        LOG_ERROR_IN("SetUnitDuration(units:unitLength:)", QStringLiteral("Int out of bounds(too small)"));
        warn(QStringLiteral("Die minimale Sessionlänge wurde unterschritten"));
        return;
    }
    // Only a length that is no number can be left here out of range; C++
    // has no exception to catch when storing, so that case is the guard.
    if (!std::isfinite(length)) {
        // Reached when neither argument is NaN but their product is, as with 0 units of infinite
        // length. Every comparison with NaN is false, so both range checks let it through.
        LOG_ERROR_IN("SetUnitDuration(units:unitLength:)", QStringLiteral("unkown error: ") + QString::number(length));
        warn(QStringLiteral("Die Sessionlänge konnte nicht korrekt gespeiceht werden"));
        setDuration(0);
        return;
    }
    setDuration(qint32(std::trunc(length)));
}

double Session::exactSeconds(double length)
{
    // Reading a decimal amount and multiplying each err by at most half a
    // unit in the last place; a length that close to the whole second is it.
    const double whole = std::round(length);
    // Needed because SetUnitDuration() cuts off fractions: 0.29 * 100 comes out as
    // 28.999999999999996 and would be stored as 28, while here it becomes 29. The tolerance grows
    // with the length and stays tiny, so 28.5 is returned unchanged.
    return std::abs(length - whole) <= std::abs(length) * 4 * std::numeric_limits<double>::epsilon() ? whole : length;
}

QString Session::prop_cost() const
{
    return Money::amountText(cost()) + QStringLiteral(" €");
}

void Session::setProp_cost(const QString &input)
{
    // Undoes the form of prop_cost(): "1 234,50 €" loses its spaces and the sign, then becomes
    // "1234.50". Input with nothing left counts as 0.
    QString text = input;
    text.remove(QRegularExpression(QStringLiteral("\\s+")));
    text.remove(QRegularExpression(QStringLiteral("€")));
    if (text.isEmpty()) {
        setCost(0);
        return;
    }
    // A comma and a point both mark decimals; a run of them counts as one.
    text.replace(QRegularExpression(QStringLiteral("[.,]{2,}")), QStringLiteral("."));
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    // The C locale expects a decimal point whatever the system's language is, which is why commas
    // were replaced first. Text that is no finite number leaves the cost as it was.
    const double v = QLocale::c().toDouble(text, &ok);
    if (ok && std::isfinite(v))
        setCost(v);
}

std::shared_ptr<Template> Session::sessionTemplate() const
{
    const Therapist *t = TherapistManager::currentTherapist;
    const Settings *settings = t ? t->settings() : nullptr;
    if (!settings)
        return nullptr;
    // The session keeps only the template's id, so the template is looked up anew in the current
    // therapist's library on each call. A template without an id matches a session without one.
    // The result is null when no therapist is logged in, there are no settings, or nothing
    // matches.
    const QString wanted = sessionTemplateId();
    for (const auto &tpl : settings->templateLibrary().sessionTemplates) {
        const QString id = tpl->id().value_or(QString());
        if (id == wanted || (id.isEmpty() && wanted.isEmpty()))
            return tpl;
    }
    return nullptr;
}

void Session::setSessionTemplate(const std::shared_ptr<Template> &t)
{
    // A null template, or one without an id, clears the link.
    setSessionTemplateId(t && t->id() ? *t->id() : QString());
}

QUrl Session::sessionRecording() const
{
    return Therapist::locateDocument(value(Keys::sessionRecording));
}

QUrl Session::sessionVoiceProtocoll() const
{
    return Therapist::locateDocument(value(Keys::sessionVoiceProtocoll));
}

QString Session::prop_sessionRecording() const
{
    // describe() ties this text to the sessionRecording key, so the label switches when a
    // recording is added or removed.
    return sessionRecording().isEmpty() ? QStringLiteral("Sessionaufnahme hinzufügen")
                                        : QStringLiteral("Sessionaufnahme öffnen");
}

QString Session::prop_sessionDocument() const
{
    return sessionDocument().isEmpty() ? QStringLiteral("Session-Dokument hinzufügen")
                                       : QStringLiteral("Session-Dokument öffnen");
}

void Session::RecordProtocolChanges()
{
    // Each box keeps its own last recorded text, so the order of the boxes does not matter to the
    // history.
    for (ProtocolItem *item : prop_shortProtocols())
        item->RecordChange();
    for (ProtocolItem *item : prop_longProtocols())
        item->RecordChange();
}

QStringList Session::protocolHeaderValuePairs() const
{
    // A flat list in which header and text alternate. A box without a text is skipped together
    // with its header, which keeps the length even and the pairs aligned.
    QStringList out;
    const QList<ProtocolItem *> items = prop_shortProtocols() + prop_longProtocols();
    for (ProtocolItem *item : items) {
        const auto text = item->cleanText();
        if (!text)
            continue;
        out << item->header() << *text;
    }
    return out;
}

QString Session::informationPrim() const
{
    return name() + QStringLiteral(" hinzugefügt");
}

std::optional<QString> Session::informationSec() const
{
    QString state;
    // The order decides: exclusion hides any bill, and payment is looked at only once a bill is
    // written. A paid session without a bill therefore reads "Unverrechnet".
    if (ignoreInFinance())
        state = QStringLiteral("Ausgenommen v. Finanzen");
    else if (billWritten())
        state = ppaid() ? QStringLiteral("Bezahlt") : QStringLiteral("Unbezahlt");
    else
        state = QStringLiteral("Unverrechnet");
    return QStringLiteral("Kosten: ") + Money::euroText(cost()) + QStringLiteral(", Status: ") + state;
}

void Session::action1()
{
    // The window is opened through a callback set from outside; as long as none is set, the action
    // does nothing. action2() works the same way.
    if (openProtocolsWindow)
        openProtocolsWindow(this);
}

void Session::action2()
{
    if (showInViewSessionPage)
        showInViewSessionPage(this);
}

QStringList Session::search() const
{
    QStringList out{informationPrim()};
    if (const auto sec = informationSec())
        out << *sec;
    // Invalid dates are left out, and valid ones are turned into the local day first, so a search
    // matches the date as the user knows it.
    if (dateTimeCreated().isValid())
        out << dateTimeCreated().toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
    if (prop_dateTime().isValid())
        out << prop_dateTime().toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
    out << QStringLiteral("Session");
    return out;
}
