/*
 * Stores a client with its related records and works out what views show of it. Plain getters and
 * setters pass through to the store's relations, while the computed ones return sorted copies,
 * names, the avatar picture and the check for missing data. describe() links computed keys to the
 * values they depend on, so a method that starts to read another value needs a link there too. New
 * clients come from create(), whose person, id and avatar the placeholder and import paths then
 * rely on or overwrite. Reading the grade texts can write to the store, because missing ones are
 * added on the way.
 */
#include "model/Client.h"

#include "model/DrivingLog.h"
#include "clients/ClientManager.h"
#include "model/ClientEvent.h"
#include "model/ContingentElement.h"
#include "model/Diagnostic.h"
#include "model/Goal.h"
#include "model/GradeText.h"
#include "model/Medic.h"
#include "model/PIDEntry.h"
#include "model/Person.h"
#include "model/ProtocolItem.h"
#include "model/Session.h"
#include "model/Therapist.h"
#include "model/ClientSerealized.h"
#include "model/ClientSortOrder.h"
#include "model/CoreDataManager.h"
#include "shell/GeneralHelpers.h"
#include "model/Settings.h"
#include "model/TherapistManager.h"
#include "shell/GeneralHelpers.h"
#include "shell/LogManager.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <algorithm>
#include <cmath>
#include <limits>

// Each affects() call lists the sources first and the dependent key last: a change of avatar1,
// avatar2 or active announces prop_avatar. Sources may be computed keys or paths through
// relations, such as the person's birthday. The links form no tree: prop_costPerHour and
// UnitDurationMinutes name each other, as do the person's codeName and codeNameWithActiveState.
std::unique_ptr<store::EntityDescription> Client::describe()
{
    store::EntityBuilder b(entityName());
    b
        .add(Keys::id)
        .add(Keys::active)
        .add(Keys::avatar1)
        .add(Keys::avatar2)
        .add(Keys::costPerHour_)
        .add(Keys::unitDuration_)
        .add(Keys::useUnitsAsDuration)
        .add(Keys::roundDurationToUnits)
        .add(Keys::goalNumberOfSessions)
        .add(Keys::nrOfSessionsOffset)
        .add(Keys::note)
        .add(Keys::telnumber)
        .add(Keys::nameUnEdited)
        .add(Keys::realNameUnEdited)
        .add(Keys::version)
        .add(Keys::customerNumber)
        .add(Keys::connectCallId)
        .add(Keys::dateTimeCreated)
        .add(Keys::defaultTypeOfService)
        .add(Keys::defaultContingent)
        .add(Keys::defaultInvoiceTemplateFileName)
        .add(Keys::defaultAskToSaveTemplate)
        .add(Keys::therapist)
        .add(Keys::person)
        .add(Keys::substitutePerson)
        .add(Keys::sessions)
        .add(Keys::diagnostics)
        .add(Keys::medics)
        .add(Keys::goals)
        .add(Keys::eventLogs)
        .add(Keys::contingents)
        .add(Keys::gradeText)
        .add(Keys::pidEntries)
        .add(Keys::anamnesis)
        .add(Keys::defaultDrivingLog)
        .affects({Keys::avatar1, Keys::avatar2, Keys::active},
                 Keys::prop_avatar)
        .affects({Keys::useUnitsAsDuration}, Keys::labelCostInfo)
        .affects({Keys::costPerHour_, Keys::unitDuration_, Keys::useUnitsAsDuration},
                 Keys::prop_costPerHour)
        .affects({Keys::prop_costPerHour}, Keys::costPerHourS)
        .affects({Keys::unitDuration_}, Keys::UnitDurationMinutes)
        .affects({Keys::goalNumberOfSessions}, Keys::prop_goalNumberOfSessions)
        .affects({Keys::sessions, Keys::nrOfSessionsOffset}, Keys::numberOfSessions)
        .affects({Keys::sessions}, Keys::totalDuration)
        .affects({Keys::sessions}, Keys::averageDuration)
        .affects({Keys::sessions}, Keys::lastVisit)
        .affects({Keys::sessions, Keys::goalNumberOfSessions},
                 Keys::goalProgressPercent)
        .affects({Keys::defaultInvoiceTemplateFileName}, Keys::defaultInvoiceTemplateFileNameReal)
        .affects({Keys::nrOfSessionsOffset}, Keys::prop_nrOfSessionsOffset)
        .affects({Keys::prop_costPerHour}, Keys::UnitDurationMinutes)
        .affects({Keys::UnitDurationMinutes}, Keys::prop_costPerHour)
        .affects({Keys::contingents, store::path(Keys::contingents, ContingentElement::Keys::key)}, Keys::contingentsString)
        .affects({Keys::contingents, store::path(Keys::contingents, ContingentElement::Keys::key)}, Keys::contingentNames)
        .affects({Keys::diagnostics}, Keys::ICD10CodeAsString)
        .affects({Keys::minimalNameWithActiveState, store::path(Keys::person, Person::Keys::minimalName),
                  store::path(Keys::therapist, Therapist::Keys::settings, Settings::Keys::showRealNameInsteadCodename),
                  store::path(Keys::therapist, Therapist::Keys::settings, Settings::Keys::showProfileNameSwapped)},
                 store::path(Keys::person, Person::Keys::minimalName))
        .affects({store::path(Keys::person, Person::Keys::codeName), Keys::active},
                 store::path(Keys::person, Person::Keys::codeNameWithActiveState))
        .affects({store::path(Keys::person, Person::Keys::codeNameWithActiveState)}, store::path(Keys::person, Person::Keys::codeName))
        .affects({store::path(Keys::person, Person::Keys::birthday), Keys::minimalNameWithActiveState,
                  store::path(Keys::person, Person::Keys::telNr), store::path(Keys::person, Person::Keys::address1), store::path(Keys::person, Person::Keys::email),
                  store::path(Keys::person, Person::Keys::address2), store::path(Keys::person, Person::Keys::codeNameWithActiveState),
                  store::path(Keys::person, Person::Keys::insuranceNumber), Keys::substitutePersonUsed,
                  store::path(Keys::substitutePerson, Person::Keys::firstName), store::path(Keys::substitutePerson, Person::Keys::lastName),
                  store::path(Keys::substitutePerson, Person::Keys::address1), store::path(Keys::substitutePerson, Person::Keys::address2),
                  store::path(Keys::substitutePerson, Person::Keys::insuranceNumber), store::path(Keys::substitutePerson, Person::Keys::telNr)},
                 Keys::warningLableHidden);
    // The three texts are picked by place from the sorted list, so a change to the relation can
    // alter each of them.
    for (const store::Key &key : {Keys::gradeText1, Keys::gradeText2, Keys::gradeText3})
        b.affects({Keys::prop_gradeText, Keys::gradeText}, key);
    b.affects({store::path(Keys::person, Person::Keys::codeName), Keys::active}, Keys::codeNameWithActiveState);
    // These names can switch between real name and code name, so they depend on both and on the
    // setting; codeNameWithActiveState above needs neither the real name nor the setting.
    for (const store::Key &key : {Keys::minimalNameWithActiveState, Keys::nameToShowWithActiveState, Keys::nameToShow})
        b.affects({store::path(Keys::person, Person::Keys::lastName), store::path(Keys::person, Person::Keys::firstName),
                   store::path(Keys::person, Person::Keys::codeName), Keys::active,
                   store::path(Keys::therapist, Therapist::Keys::settings, Settings::Keys::showRealNameInsteadCodename)},
                  key);
    return b.record<Client>()
        .build();
}

Therapist *Client::therapist() const
{
    return toOne(Keys::therapist);
}

void Client::setTherapist(Therapist *v)
{
    set(Keys::therapist, v);
}

Person *Client::person() const
{
    return toOne(Keys::person);
}

void Client::setPerson(Person *v)
{
    set(Keys::person, v);
}

Person *Client::substitutePerson() const
{
    return toOne(Keys::substitutePerson);
}

void Client::setSubstitutePerson(Person *v)
{
    set(Keys::substitutePerson, v);
}

// No order is imposed here; prop_sessions() gives the same records sorted by date.
QList<Session *> Client::sessions() const
{
    return toMany(Keys::sessions);
}

void Client::setSessions(const QList<Session *> &v)
{
    set(Keys::sessions, v);
}

QList<Diagnostic *> Client::diagnostics() const
{
    return toMany(Keys::diagnostics);
}

void Client::setDiagnostics(const QList<Diagnostic *> &v)
{
    set(Keys::diagnostics, v);
}

QList<Medic *> Client::medics() const
{
    return toMany(Keys::medics);
}

void Client::setMedics(const QList<Medic *> &v)
{
    set(Keys::medics, v);
}

QList<Goal *> Client::goals() const
{
    return toMany(Keys::goals);
}

void Client::setGoals(const QList<Goal *> &v)
{
    set(Keys::goals, v);
}

QList<ClientEvent *> Client::eventLogs() const
{
    return toMany(Keys::eventLogs);
}

void Client::setEventLogs(const QList<ClientEvent *> &v)
{
    set(Keys::eventLogs, v);
}

QList<ContingentElement *> Client::contingents() const
{
    return toMany(Keys::contingents);
}

void Client::setContingents(const QList<ContingentElement *> &v)
{
    set(Keys::contingents, v);
}

// May hold fewer than three records; prop_gradeText() fills the gaps and sorts.
QList<GradeText *> Client::gradeText() const
{
    return toMany(Keys::gradeText);
}

void Client::setGradeText(const QList<GradeText *> &v)
{
    set(Keys::gradeText, v);
}

QList<PIDEntry *> Client::pidEntries() const
{
    return toMany(Keys::pidEntries);
}

void Client::setPidEntries(const QList<PIDEntry *> &v)
{
    set(Keys::pidEntries, v);
}

QList<ProtocolItem *> Client::anamnesis() const
{
    return toMany(Keys::anamnesis);
}

void Client::setAnamnesis(const QList<ProtocolItem *> &v)
{
    set(Keys::anamnesis, v);
}

DrivingLog *Client::defaultDrivingLog() const
{
    return toOne(Keys::defaultDrivingLog);
}

void Client::setDefaultDrivingLog(DrivingLog *v)
{
    set(Keys::defaultDrivingLog, v);
}

namespace {

// The clients and persons made in this file are inserted into this one context, and createDummy()
// searches it as well.
store::Context *userData()
{
    return CoreDataManager::shared().contextUserData();
}

QImage loadFromResources(const QString &name)
{
    // The pictures ship as vector images; a bitmap of the same name is taken
    // first where one exists.
    const QString base = QStringLiteral(":/images/avatars/") + name;
    // A missing file leaves the image null, which leads on to the vector picture. Reading that
    // needs Qt's SVG image plugin; without it the result is null as well.
    QImage image(base + QStringLiteral(".png"));
    if (image.isNull())
        image = QImage(base + QStringLiteral(".svg"));
    return image;
}

// Returns a reference to the one loader shared by all clients, so that setImageLoader() can
// replace it. It is set up on first use.
Client::ImageLoader &imageLoader()
{
    static Client::ImageLoader loader = loadFromResources;
    return loader;
}

// A text of blanks counts as filled, since nothing is trimmed.
bool filled(const QString &text)
{
    return !text.isEmpty();
}

// The placeholders' defaults come from the logged-in therapist's settings.
void applyPlaceholderDefaults(Client *c)
{
    // With nobody logged in, or no settings, the fixed values apply: 60 per hour, units of 3600
    // seconds, and durations not counted in units.
    const Therapist *t = TherapistManager::currentTherapist;
    const Settings *s = t ? t->settings() : nullptr;
    c->setCostPerHour(s ? s->defaultCostPerHour() : 60.0);
    c->setNote(QStringLiteral(""));
    c->setUnitDuration(s ? s->defaultUnitDuration() : 3600.0);
    c->setUseUnitsAsDuration(s ? s->defaultUseUnitsAsDuration() : false);
    c->setAvatar1(QStringLiteral("man_default"));
    // The person is used without a check, so the client has to come from create(), which attaches
    // one.
    c->person()->setBirthday(QDate(1980, 1, 1).startOfDay());
}

// Sorts its own copy, so the stored relation keeps its order. The sort is stable: records with the
// same date stay as they were to each other.
template<class T, class Key>
QList<T *> sortedByDate(QList<T *> list, Key key)
{
    std::stable_sort(list.begin(), list.end(),
                     [&](const T *a, const T *b) { return ClientSortOrder::earlierDate(key(a), key(b)); });
    return list;
}

}

Client *Client::create()
{
    auto *c = userData()->insert<Client>();
    c->setAvatar1(QStringLiteral("man_default"));
    c->setId(GetUniqueCode());
    c->setVersion(currentVersion);
    // The placeholder and import paths below write to this person straight away and depend on it
    // being set here.
    c->setPerson(userData()->insert<Person>());
    c->setProp_gradeText(GradeText::createDefaults());
    return c;
}

// Looks for the placeholder by its fixed id and creates it when none is found, so later calls can
// return the same record.
Client *Client::createDummy()
{
    auto found = userData()->fetchEqual<Client>(Keys::id, QStringLiteral("DummyClient"));
    if (!found)
        LOG_ERROR_E_IN("createDummy()", found.error().description);
    else if (!found->isEmpty())
        return found->first();
    // Also reached when the search failed: the error is logged and the caller still gets a client
    // rather than null.
    Client *c = create();
    // Replaces the generated id; without this the search above would not find the record next
    // time.
    c->setId(QStringLiteral("DummyClient"));
    applyPlaceholderDefaults(c);
    c->setCustomerNumber(0);
    c->setVersion(currentVersion);
    return c;
}

// Unlike createDummy() this searches for nothing: every call inserts another client, all with the
// same id.
Client *Client::createBillDummy()
{
    Client *c = create();
    c->setId(QStringLiteral("BillDummyClient"));
    applyPlaceholderDefaults(c);
    return c;
}

// Builds a client from its serialised form. It starts from create(), so the person and grade texts
// exist, and then overwrites the defaults. Missing texts are written as null strings, and fields
// with a rule of their own are handled one by one.
Client *Client::create(const ClientSerealized &r)
{
    Client *c = create();
    c->setId(r._id);
    Person *p = c->person();
    p->setCodeName(r._name.value_or(QString()));
    p->setFirstName(r._realName.value_or(QString()));
    p->setAddress1(r._adressStreetHouse.value_or(QString()));
    p->setAddress2(r._adressVillage.value_or(QString()));
    p->setTelNr(r._telnumber.value_or(QString()));
    p->setEmail(r._emailAdress.value_or(QString()));
    p->setInsuranceNumber(r._insuranceNumber.value_or(QString()));
    // A missing rate becomes 0; the therapist's default rate is used for the placeholders but not
    // here.
    c->setCostPerHour(r._costPerHour.value_or(0.0));
    c->setNote(r._note.value_or(QString()));
    // A goal beyond the 32-bit attribute is clamped rather than wrapped.
    c->setGoalNumberOfSessions(qint32(std::clamp<qint64>(r._goalNumberOfSessions.value_or(0),
                                                         std::numeric_limits<qint32>::min(),
                                                         std::numeric_limits<qint32>::max())));
    // A missing name also replaces the default picture that create() had set.
    c->setAvatar1(r._avatar1.value_or(QString()));
    c->setAvatar2(r._avatar2.value_or(QString()));
    c->setVersion(currentVersion);
    if (r._birthDate) {
        // Just this form is read: "1990-02-30" or "1.2.1990" gives an invalid date, and the
        // birthday then stays unset.
        const QDate born = QDate::fromString(*r._birthDate, QStringLiteral("yyyy-MM-dd"));
        if (born.isValid())
            p->setBirthday(born.startOfDay());
    }
    // A record that does not say whether it is active counts as active.
    c->setActive(r._active.value_or(true));
    c->setUseUnitsAsDuration(r._useUnitsAsDuration.value_or(false));
    // A length that is no finite number ("inf") counts as missing.
    if (r._unitDuration && std::isfinite(TimeStringToSeconds(*r._unitDuration)))
        c->setUnitDuration(TimeStringToSeconds(*r._unitDuration));
    return c;
}

QList<PIDEntry *> Client::PIDEntries() const
{
    QList<PIDEntry *> list = pidEntries();
    // Highest number first, whereas the lists below are sorted by ClientSortOrder::earlierDate.
    std::stable_sort(list.begin(), list.end(), [](const PIDEntry *a, const PIDEntry *b) { return a->nr() > b->nr(); });
    return list;
}

QList<Session *> Client::prop_sessions() const
{
    return sortedByDate(sessions(), [](const Session *s) { return s->dateTime(); });
}

QList<Goal *> Client::prop_goals() const
{
    return sortedByDate(goals(), [](const Goal *g) { return g->addedDate(); });
}

QList<ClientEvent *> Client::prop_eventLogs() const
{
    return sortedByDate(eventLogs(), [](const ClientEvent *e) { return e->dateTime(); });
}

// Gives the grade texts by position and makes sure there are at least three, which gradeTextAt()
// and setGradeTextAt() rely on when they index the list. Not const, because filling the gaps adds
// records to the store.
QList<GradeText *> Client::prop_gradeText()
{
    QList<GradeText *> list = gradeText();
    if (list.size() < 3) {
        // Only the missing scales are made: the client's own titles stay,
        // and no record is left in the store without its client.
        for (int position = 0; position < 3; ++position) {
            // With positions 0 and 2 present, just position 1 is made.
            if (std::none_of(list.cbegin(), list.cend(), [position](const GradeText *g) { return g->position() == position; }))
                addToMany(Keys::gradeText, GradeText::createDefault(position));
        }
        // The additions went into the relation and not into this copy, so it is read again.
        list = gradeText();
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const GradeText *a, const GradeText *b) { return a->position() < b->position(); });
    return list;
}

void Client::addPIDEntry(PIDEntry *entry)
{
    addToMany(Keys::pidEntries, entry);
}

void Client::addDiagnostic(Diagnostic *diagnostic)
{
    addToMany(Keys::diagnostics, diagnostic);
}

// An empty loader restores the built-in pictures, so prop_avatar() never calls an empty
// std::function, which would throw. The change applies to all clients, and no key is announced for
// it.
void Client::setImageLoader(ImageLoader loader)
{
    imageLoader() = loader ? std::move(loader) : ImageLoader(loadFromResources);
}

// Two avatars are joined into one picture, with the left half of the second beside the right half
// of the first; a single one is shown whole. Inactive clients get the picture in grey. A second
// avatar without a first is ignored.
QImage Client::prop_avatar() const
{
    const QString first = avatar1();
    const QString second = avatar2();
    const ImageLoader &load = imageLoader();
    if (!first.isEmpty() && !second.isEmpty()) {
        const QImage a = load(first);
        const QImage b = load(second);
        // When either half cannot be loaded the result is a null image; the caution picture stands
        // in just for a single avatar.
        if (a.isNull() || b.isNull())
            return {};
        // The result has the size of the first picture, so the half taken from the second is
        // scaled to fit.
        QImage combined(a.size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, which would show through the transparent parts of
        // the avatars.
        combined.fill(Qt::transparent);
        {
            // The inner block ends the painter before the picture is returned or turned grey.
            QPainter painter(&combined);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            // An odd width gives the extra column to the right half: 201 pixels split into 100 and
            // 101. The source rectangle of the first picture is cut the same way, so that half is
            // not scaled.
            const int half = combined.width() / 2;
            painter.drawImage(QRect(0, 0, half, combined.height()), b, QRect(0, 0, b.width() / 2, b.height()));
            painter.drawImage(QRect(half, 0, combined.width() - half, combined.height()), a,
                              QRect(a.width() / 2, 0, a.width() - a.width() / 2, a.height()));
        }
        return active() ? combined : ClientManager::GrayScale(combined);
    }
    // With no avatar set, the caution picture comes back in colour even for an inactive client;
    // one that stands in for an unloadable avatar goes through the grey step below.
    if (first.isNull())
        return load(cautionImageName());
    QImage image = load(first);
    if (image.isNull())
        image = load(cautionImageName());
    // The null test covers a caution picture that could not be loaded either, which is returned as
    // it is and not passed to GrayScale().
    return active() || image.isNull() ? image : ClientManager::GrayScale(image);
}

namespace {

// A missing name counts as empty, so an inactive client without one shows just the suffix.
QString withActiveState(const Client *c, const std::optional<QString> &name)
{
    const QString text = name.value_or(QString());
    return c->active() ? text : text + QStringLiteral(" (inaktiv)");
}

}

QString Client::codeNameWithActiveState() const
{
    const Person *p = person();
    return withActiveState(this, p ? std::optional<QString>(p->codeName()) : std::nullopt);
}

QString Client::minimalNameWithActiveState() const
{
    const Person *p = person();
    return withActiveState(this, p ? p->minimalName() : std::nullopt);
}

// The choice between real name and code name follows the settings of the logged-in therapist, not
// of the client's own one. With nobody logged in the code name is used.
std::optional<QString> Client::nameToShow() const
{
    const Person *p = person();
    if (!p)
        return std::nullopt;
    const Therapist *t = TherapistManager::currentTherapist;
    const Settings *s = t ? t->settings() : nullptr;
    if (s && s->showRealNameInsteadCodename())
        return p->minimalName();
    const QString code = p->codeName();
    // A null code name means there is no name; an empty one that is not null is returned as it is.
    return code.isNull() ? std::nullopt : std::optional<QString>(code);
}

QString Client::nameToShowWithActiveState() const
{
    return withActiveState(this, nameToShow());
}

void Client::setNoteAttr(const QString &richText)
{
    if (richText.isNull()) {
        setNote(QString());
        return;
    }
    // The note is kept as plain text: "<b>Hallo</b>" becomes "Hallo". Text without markup bypasses
    // fromHtml(), which would fold its line breaks into spaces.
    setNote(Qt::mightBeRichText(richText) ? QTextDocumentFragment::fromHtml(richText).toPlainText() : richText);
}

// Switching on creates an empty substitute person, and switching off deletes the present one with
// its data. Asking for the state that already holds leaves the records alone but still announces
// both keys.
void Client::setLegalPersonUsed(bool used)
{
    Person *existing = substitutePerson();
    if (used && !existing) {
        setSubstitutePerson(userData()->insert<Person>());
    } else if (!used && existing) {
        // A failed deletion is logged, and the client is still unlinked from the person below.
        if (auto error = userData()->deleteObject(existing))
            LOG_ERROR_E(error->description);
        setSubstitutePerson(nullptr);
    }
    didChange(Keys::substitutePersonUsed);
    didChange(Keys::legalPersonUsed);
}

bool Client::isInsuranceNumberValid() const
{
    const Person *p = person();
    // A null number is passed on as missing rather than as an empty text.
    return p && IsValidSocialSecurityNumber(p->insuranceNumber().isNull() ? std::nullopt
                                                                           : std::optional<QString>(p->insuranceNumber()));
}

// Completed years on today's date, or none without a valid birthday. A birthday in a later year
// gives a negative number, which warningLableHidden() allows for.
std::optional<qint64> Client::age() const
{
    const Person *p = person();
    const QDateTime born = p ? p->birthday() : QDateTime();
    if (!born.isValid())
        return std::nullopt;
    const QDate from = born.date();
    const QDate to = QDate::currentDate();
    qint64 years = to.year() - from.year();
    // The year difference is one too many until this year's birthday: someone born on 15 June 2010
    // is 13 on 14 June 2024 and 14 a day later. A birthday on 29 February counts from 1 March in
    // other years.
    if (to.month() < from.month() || (to.month() == from.month() && to.day() < from.day()))
        --years;
    return years;
}

// True when no required detail is missing, so the warning can stay hidden. A substitute's details
// are required as well when one is in use or the client is 0 to 14 years old.
bool Client::warningLableHidden() const
{
    const Person *p = person();
    const bool base = p && p->birthday().isValid() && isInsuranceNumberValid() && filled(p->minimalName().value_or(QString()))
        && filled(p->address1()) && filled(p->address2()) && filled(p->codeName());
    const auto years = age();
    // The 14th year of age is included: at 14 a substitute is still required, at 15 no longer. An
    // unknown age returns false here, as base already demands a valid birthday.
    if (!substitutePersonUsed() && (!years || *years > 14 || *years < 0))
        return base;
    const Person *s = substitutePerson();
    // Reached by a child without a substitute person: the warning shows even if the child's own
    // details are complete.
    if (!s)
        return false;
    // The substitute's insurance number just has to be filled in, while the client's own must pass
    // the validity check.
    return base && filled(s->firstName()) && filled(s->lastName()) && filled(s->address1()) && filled(s->address2())
        && filled(s->insuranceNumber());
}

// Returns none when the name is acceptable and the message to show otherwise; a client without a
// person is refused like an empty name.
std::optional<QString> Client::validateCodeName() const
{
    const Person *p = person();
    const QString code = p ? p->codeName() : QString();
    // Ten characters pass and eleven do not. The count comes from Person, as QString::size()
    // counts UTF-16 units and would charge two for many emoji.
    if (!code.isEmpty() && Person::characterCount(code) <= 10)
        return std::nullopt;
    return QStringLiteral("Der Code-Name darf nicht leer oder länger als 10 Zeichen sein!");
}

// The index must be 0 to 2. Even this read can add missing grade texts to the store, through
// prop_gradeText().
std::optional<QString> Client::gradeTextAt(int index)
{
    const QString text = prop_gradeText().at(index)->text();
    return text.isNull() ? std::nullopt : std::optional<QString>(text);
}

void Client::setGradeTextAt(int index, const std::optional<QString> &v)
{
    prop_gradeText().at(index)->setText(v.value_or(QString()));
    static constexpr store::Key keys[] = {Keys::gradeText1, Keys::gradeText2, Keys::gradeText3};
    // The text belongs to the GradeText record, so the client's own key for that place is
    // announced by hand.
    didChange(keys[index]);
}

QString Client::informationPrim() const
{
    const Person *p = person();
    return (p ? p->fullName() : QString()) + QStringLiteral(" erstellt");
}

// The texts a search can match: the creation line and, when known, the creation date in a fixed
// German form, so 5 March 2024 is found as "05.03.24" whatever the system's locale.
QStringList Client::search() const
{
    QStringList out{informationPrim()};
    if (dateTimeCreated().isValid())
        out.append(QLocale(QStringLiteral("de_DE")).toString(dateTimeCreated(), QStringLiteral("dd.MM.yy")));
    return out;
}
