/*
 * Keeps a practitioner's profile in the store and derives client lists, reference number lists,
 * the document image and finance totals from it. loadOrCreate() finds the profile by user name or
 * has create() build one together with its settings, templates and number printer. Number lists
 * live as rows of their own, while an attribute on the profile tells whether a list is set.
 * Transactions are split into earnings and spendings when they are filed, and summed for the
 * chosen period when a total is read. Search filters and the update flag live in memory; their
 * setters announce the change, and describe() names the computed keys that follow.
 */
#include "model/Therapist.h"

#include "model/BillCodeManager.h"
#include "model/AccElement.h"
#include "model/DrivingLog.h"
#include "accounting/Money.h"
#include "model/BillCodeOrder.h"
#include "model/BrunnelhavenAuthentication.h"
#include "model/Client.h"
#include "model/Settings.h"
#include "model/TemplateContainer.h"
#include "model/ClientSortOrder.h"
#include "model/CoreDataManager.h"
#include "model/IssuedCode.h"
#include "model/ListedCode.h"
#include "model/Person.h"
#include "diskimage/DmgStorageManager.h"
#include "diskimage/StorageImage.h"
#include "model/Session.h"
#include "model/TherapistManager.h"
#include "model/TherapistSerializable.h"
#include "shell/AppState.h"
#include "shell/ErrorTextCreator.h"
#include "shell/LogManager.h"
#include "shell/UserNotification.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

#include <QDir>
#include <QHash>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <tuple>
#include <vector>

std::unique_ptr<store::EntityDescription> Therapist::describe()
{
    store::EntityBuilder b(entityName());
    // The totals are computed on reading, so they have no value of their own whose change could be
    // announced. They are tied to the period settings and to helperUpdateVar instead, which lets
    // setHelperUpdateVar() have them read again.
    for (const store::Key &total : {Keys::totalTurnover, Keys::totalExpenses, Keys::totalProfit, Keys::paidTurnover,
                                    Keys::paidExpenses, Keys::paidProfit, Keys::unpaidTurnover, Keys::unpaidExpenses,
                                    Keys::unpaidProfit, Keys::totalUnpaidTurnover, Keys::totalTurnoverLeftOut,
                                    Keys::paidTurnoverCash})
        b.affects({store::path(Keys::settings, Settings::Keys::financesFilterDateStart), store::path(Keys::settings, Settings::Keys::financesFilterDateEnd),
                   store::path(Keys::settings, Settings::Keys::financesFilterValue), Keys::helperUpdateVar},
                  total);
    // Further down, clients, prop_clients and prop_clientsSorted name one another as sources, so a
    // change to one is announced for the other two as well. prop_clientsUnfiltered only follows
    // and is no source itself.
    return b
        .add(Keys::name)
        .add(Keys::adressStreetHouse)
        .add(Keys::adressVillage)
        .add(Keys::profession)
        .add(Keys::bankData)
        .add(Keys::psychotherapyType)
        .add(Keys::note)
        .add(Keys::userName)
        .add(Keys::numberOfDaysForPayment)
        .add(Keys::numberOfBills)
        .add(Keys::codes)
        .add(Keys::unique_BillCodes)
        .add(Keys::unique_SpendingCodes)
        .add(Keys::currentCustomerNumber)
        .add(Keys::dm)
        .add(Keys::excelLeaveOpen)
        .add(Keys::version)
        .add(Keys::savedCoredataVersion)
        .add(Keys::settings)
        .add(Keys::templates)
        .add(Keys::brunnelhavenAuthentication)
        .add(Keys::billCodePrinter)
        .add(Keys::clients)
        .add(Keys::accElements)
        .add(Keys::accElementsSpendings)
        .add(Keys::drivingLogs)
        .affects({store::path(Keys::settings, Settings::Keys::showInactiveClients), store::path(Keys::settings, Settings::Keys::clientListSort),
                  store::path(Keys::settings, Settings::Keys::showActiveClients), store::path(Keys::settings, Settings::Keys::doNotLoadInactiveProfiles),
                  Keys::helperUpdateVar, Keys::prop_clientsSorted, Keys::clients},
                 Keys::prop_clients)
        .affects({store::path(Keys::settings, Settings::Keys::showInactiveClients), store::path(Keys::settings, Settings::Keys::clientListSort),
                  store::path(Keys::settings, Settings::Keys::showActiveClients), store::path(Keys::settings, Settings::Keys::doNotLoadInactiveProfiles),
                  Keys::helperUpdateVar, Keys::prop_clientsSorted, Keys::clients},
                 Keys::prop_clientsUnfiltered)
        .affects({Keys::prop_clients, Keys::clients,
                  store::path(Keys::settings, Settings::Keys::doNotLoadInactiveProfiles)},
                 Keys::prop_clientsSorted)
        .affects({Keys::prop_clients, Keys::prop_clientsSorted}, Keys::clients)
        .affects({Keys::dropdownFilter, Keys::clientSearchFilterCodeName,
                  Keys::clientSearchFilter},
                 Keys::clientFilter)
        .record<Therapist>()
        .build();
}

Settings *Therapist::settings() const
{
    return toOne(Keys::settings);
}

void Therapist::setSettings(Settings *v)
{
    set(Keys::settings, v);
}

TemplateContainer *Therapist::templates() const
{
    return toOne(Keys::templates);
}

void Therapist::setTemplates(TemplateContainer *v)
{
    set(Keys::templates, v);
}

BrunnelhavenAuthentication *Therapist::brunnelhavenAuthentication() const
{
    return toOne(Keys::brunnelhavenAuthentication);
}

void Therapist::setBrunnelhavenAuthentication(BrunnelhavenAuthentication *v)
{
    set(Keys::brunnelhavenAuthentication, v);
}

QList<Client *> Therapist::clients() const
{
    return toMany(Keys::clients);
}

void Therapist::setClients(const QList<Client *> &v)
{
    set(Keys::clients, v);
}

QList<AccElement *> Therapist::accElements() const
{
    return toMany(Keys::accElements);
}

void Therapist::setAccElements(const QList<AccElement *> &v)
{
    set(Keys::accElements, v);
}

QList<AccElement *> Therapist::accElementsSpendings() const
{
    return toMany(Keys::accElementsSpendings);
}

void Therapist::setAccElementsSpendings(const QList<AccElement *> &v)
{
    set(Keys::accElementsSpendings, v);
}

QList<DrivingLog *> Therapist::drivingLogs() const
{
    return toMany(Keys::drivingLogs);
}

void Therapist::setDrivingLogs(const QList<DrivingLog *> &v)
{
    set(Keys::drivingLogs, v);
}

namespace {

const QString defaultNote = QStringLiteral(
    "Beurteilung 1: Gemüt der Klientin/des Klienten\nBeurteilung 2: Allg. Stimmung\nBeurteilung 3: ...");

// The shared context, for the static functions, which have no object whose context() they could
// use; deleteAllClients() goes through it too.
store::Context *userData()
{
    return CoreDataManager::shared().contextUserData();
}

// Makes the folder when nothing is there; a failure is logged under `function`.
void ensureFolder(const QString &path, const char *function)
{
    if (path.isEmpty() || QFileInfo::exists(path))
        return;
    const QFileInfo info(path);
    // mkdir() makes the last level only, so it fails when the parent folder is missing.
    if (!QDir(info.absolutePath()).mkdir(info.fileName()))
        LOG_ERROR_IN(function, QStringLiteral("Ordner konnte nicht erstellt werden: ") + logName(path));
}

// An imported count that does not fit the 32-bit attribute is clamped.
qint32 clamped(qint64 v)
{
    // A plain cast would wrap round: 3000000000 would become -1294967296, while here it becomes
    // 2147483647.
    return qint32(std::clamp<qint64>(v, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

}

Therapist::Therapist() = default;
Therapist::~Therapist() = default;

// The demo profile has a user name of its own, so "anna" and "anna$demo" are two profiles in the
// store. Without a login name the result is empty, or "$demo" in demo mode.
QString Therapist::profileUserName()
{
    const QString user = AppState::loginUserName.value_or(QString());
    return AppState::demoModeActive ? user + QStringLiteral("$demo") : user;
}

// Follows the demo mode at the time of the call, so the result must not be kept across a change of
// mode.
QString Therapist::saveFolder()
{
    return QDir::home().filePath(AppState::demoModeActive ? QStringLiteral(".SorvalinDemo")
                                                          : QStringLiteral(".Sorvalin"));
}

Therapist *Therapist::create()
{
    auto *t = userData()->insert<Therapist>();
    t->setClients({});
    // The settings have to be in place before the save path is stored in them further down.
    t->setSettings(Settings::create());
    t->setUserName(profileUserName());
    t->setNumberOfDaysForPayment(21);
    t->setTemplates(userData()->insert<TemplateContainer>());
    t->setNote(defaultNote);
    t->setBillCodePrinter(BillCodeManager::CreateBillCodeManager(userData()));
    const QString folder = saveFolder();
    t->settings()->setSavePath(QUrl::fromLocalFile(folder));
    ensureFolder(folder, "create()");
    ensureFolder(QDir(QDir::home().filePath(QStringLiteral(".Sorvalin"))).filePath(QStringLiteral("AutoBackups")),
                 "create()");
    return t;
}

Therapist *Therapist::create(const TherapistSerializable &serialized)
{
    // Starts from a complete new profile, so the related objects exist, and then replaces its
    // defaults. A missing payment term becomes 0 and not the 21 days of create(), and a missing
    // note becomes empty; a missing name or profession is left as it is.
    Therapist *t = create();
    t->setNumberOfDaysForPayment(clamped(serialized.numberOfDaysForPayment.value_or(0)));
    if (serialized.name)
        t->setName(*serialized.name);
    t->setAdressStreetHouse(serialized.adressStreetHouse.value_or(QString()));
    t->setAdressVillage(serialized.adressVillage.value_or(QString()));
    if (serialized.profession)
        t->setProfession(*serialized.profession);
    t->setBankData(serialized.bankData.value_or(QString()));
    t->setNote(serialized.note.value_or(QString()));
    t->setNumberOfBills(clamped(serialized.numberOfBills.value_or(0)));
    // Goes through addIssuedCode(), so a number that occurs twice in the import gets one row.
    for (const QString &code : serialized.codes.value_or(QStringList()))
        t->addIssuedCode(code);
    // Handed on as optionals: a missing list stays unset, which is not the same as an empty one.
    t->setUnique_BillCodes(serialized.unique_BillCodes);
    t->setUnique_SpendingCodes(serialized.unique_SpendingCodes);
    t->setUserName(AppState::loginUserName.value_or(QString()));
    return t;
}

Therapist *Therapist::loadOrCreate()
{
    const QString user = profileUserName();
    // Case is ignored, so a login as "Anna" finds the profile stored as "anna".
    auto found = userData()->fetch<Therapist>(
        [&](const Therapist *t) { return t->userName().compare(user, Qt::CaseInsensitive) == 0; });
    if (!found) {
        // Making a new profile here would hide the stored one behind an empty
        // profile that autosave then stores; the login's setup stops instead.
        LOG_ERROR_E_IN("loadOrCreate()", found.error().description);
        return nullptr;
    }
    // Only a search that succeeded and found nothing leads to a new profile.
    if (found->isEmpty())
        return create();
    Therapist *t = found->first();
    // Overwrites the stored path, so a profile opened under another home folder points to the
    // current one.
    if (Settings *s = t->settings())
        s->setSavePath(QUrl::fromLocalFile(saveFolder()));
    return t;
}

QStringList Therapist::codeList() const
{
    // Joins three sources: the numbers issued in this run, the stored rows and the list kept in
    // the `codes` attribute. The set drops numbers found in more than one. If the rows cannot be
    // read, the other two sources are still returned.
    QSet<QString> all(m_codesIssuedHere);
    if (auto rows = context()->fetch<IssuedCode>([this](const IssuedCode *c) { return c->therapist() == this; }))
        for (const IssuedCode *c : std::as_const(*rows))
            all.insert(c->code());
    else
        LOG_ERROR(rows.error().description);
    for (const QString &code : codes().value_or(QStringList()))
        all.insert(code);
    QStringList out(all.cbegin(), all.cend());
    // A QSet has no fixed order. The sort compares text, so "10" comes before "9".
    out.sort();
    return out;
}

bool Therapist::hasIssuedCode(const QString &code) const
{
    if (m_codesIssuedHere.contains(code) || codes().value_or(QStringList()).contains(code))
        return true;
    // Only stored rows are left to look at: every code issued in this run,
    // saved or not, is in the set above.
    store::Context *ctx = context();
    const QList<qint64> rows = ctx->storedKeysEqual(IssuedCode::entityName(), IssuedCode::Keys::code, code);
    // A match on the number alone is not enough: the row may belong to another practice, or be
    // deleted in this context while it is still in the store.
    return std::any_of(rows.cbegin(), rows.cend(), [&](qint64 key) {
        const auto *row = static_cast<IssuedCode *>(ctx->objectWithID(IssuedCode::entityName(), key));
        return row && !row->isDeleted() && row->therapist() == this;
    });
}

void Therapist::addIssuedCode(const QString &code)
{
    if (hasIssuedCode(code))
        return;
    // hasIssuedCode() looks up stored rows only, so until the new row is saved this entry is what
    // keeps a second call from making a duplicate.
    m_codesIssuedHere.insert(code);
    auto *row = context()->insert<IssuedCode>();
    row->setCode(code);
    row->setTherapist(this);
}

namespace {
// The attribute serves as a mark: null means the list is not set, an empty list means it is set
// and its numbers are in ListedCode rows. A value other than Earnings selects the spendings.
const store::Attr<std::optional<QStringList>> &listMarker(qint32 list)
{
    return list == ListedCode::Earnings ? Therapist::Keys::unique_BillCodes : Therapist::Keys::unique_SpendingCodes;
}
}

QList<ListedCode *> Therapist::listedRows(qint32 list) const
{
    // Fetches the list's rows of whichever practice and narrows them down below. A failed fetch is
    // logged and looks like an empty list to the caller.
    auto rows = context()->fetchEqual<ListedCode>(ListedCode::Keys::list, list);
    if (!rows) {
        LOG_ERROR(rows.error().description);
        return {};
    }
    QList<ListedCode *> mine = *rows;
    mine.removeIf([this](const ListedCode *row) { return row->therapist() != this; });
    std::stable_sort(mine.begin(), mine.end(),
                     [](const ListedCode *a, const ListedCode *b) { return a->position() < b->position(); });
    return mine;
}

std::optional<QStringList> Therapist::listedCodes(qint32 list) const
{
    // The mark decides between "not set" and "empty"; without it the rows are not even looked at.
    if (!value(listMarker(list)))
        return std::nullopt;
    QStringList codes;
    for (const ListedCode *row : listedRows(list))
        codes.append(row->code());
    return codes;
}

void Therapist::setListedCodes(qint32 list, const std::optional<QStringList> &codes)
{
    store::Context *ctx = context();
    // Replaces the list as a whole: the old rows go first, or the new ones would be added to them.
    for (ListedCode *row : listedRows(list))
        if (auto error = ctx->deleteObject(row))
            LOG_ERROR(error->description);
    set(listMarker(list), codes ? std::optional<QStringList>(QStringList()) : std::nullopt);
    // Positions count from 0, so the codes "B", "A" become rows 0 and 1 and are read back in that
    // order. A repeated code gets a row each time. For null the loop does not run, which leaves
    // the list unset and without new rows.
    for (qsizetype position = 0; codes && position < codes->size(); ++position) {
        auto *row = ctx->insert<ListedCode>();
        row->setCode(codes->at(position));
        row->setList(list);
        row->setPosition(qint32(position));
        row->setTherapist(this);
    }
}

std::optional<QStringList> Therapist::unique_BillCodes() const
{
    return listedCodes(ListedCode::Earnings);
}

void Therapist::setUnique_BillCodes(const std::optional<QStringList> &v)
{
    setListedCodes(ListedCode::Earnings, v);
}

std::optional<QStringList> Therapist::unique_SpendingCodes() const
{
    return listedCodes(ListedCode::Spendings);
}

void Therapist::setUnique_SpendingCodes(const std::optional<QStringList> &v)
{
    setListedCodes(ListedCode::Spendings, v);
}

QStringList Therapist::uniqueBillCodeList()
{
    // Reading an unset list sets it to an empty one, which changes the profile; that is why this
    // method is not const, unlike unique_BillCodes().
    if (!value(Keys::unique_BillCodes))
        setUnique_BillCodes(QStringList());
    return unique_BillCodes().value_or(QStringList());
}

QStringList Therapist::uniqueSpendingCodeList()
{
    if (!value(Keys::unique_SpendingCodes))
        setUnique_SpendingCodes(QStringList());
    return unique_SpendingCodes().value_or(QStringList());
}

void Therapist::removeFromUniqueCodeLists(const QString &code, bool spendingsToo)
{
    // As reading them would: an unset list is stored empty first.
    if (!value(Keys::unique_BillCodes))
        set(Keys::unique_BillCodes, QStringList());
    if (spendingsToo && !value(Keys::unique_SpendingCodes))
        set(Keys::unique_SpendingCodes, QStringList());
    // The number's rows, found through the index on it (unsaved ones too).
    store::Context *ctx = context();
    auto rows = ctx->fetchEqual<ListedCode>(ListedCode::Keys::code, code);
    if (!rows) {
        LOG_ERROR(rows.error().description);
        return;
    }
    // Rows of other practices with the same number stay, and so do spendings unless `spendingsToo`
    // is set. The remaining positions are not renumbered: after removing 1 from 0, 1, 2 the rows 0
    // and 2 still sort correctly.
    for (ListedCode *row : std::as_const(*rows))
        if (row->therapist() == this && (row->list() == ListedCode::Earnings || spendingsToo))
            if (auto error = ctx->deleteObject(row))
                LOG_ERROR(error->description);
}

void Therapist::deleteCodeRows()
{
    // Null deletes the rows and clears the mark, so the lists read as not set afterwards.
    setUnique_BillCodes(std::nullopt);
    setUnique_SpendingCodes(std::nullopt);
    store::Context *ctx = context();
    if (auto rows = ctx->fetch<IssuedCode>([this](const IssuedCode *c) { return c->therapist() == this; })) {
        for (IssuedCode *row : std::as_const(*rows))
            if (auto error = ctx->deleteObject(row))
                LOG_ERROR(error->description);
    } else {
        LOG_ERROR(rows.error().description);
    }
    // Otherwise hasIssuedCode() would still report these numbers, and addIssuedCode() would make
    // no rows for them.
    m_codesIssuedHere.clear();
}

QList<AccElement *> Therapist::prop_accElements() const
{
    // Made at the first reading and kept for later ones. Earnings and spendings have an order
    // object each.
    if (!m_earningsOrder)
        m_earningsOrder = std::make_unique<BillCodeOrder>(context());
    return m_earningsOrder->sorted(accElements());
}

QList<AccElement *> Therapist::prop_accElementsSpendings() const
{
    if (!m_spendingsOrder)
        m_spendingsOrder = std::make_unique<BillCodeOrder>(context());
    return m_spendingsOrder->sorted(accElementsSpendings());
}

// Files the transaction and asks for a save at once; a caller that files several uses
// fileAccElement() and saves afterwards.
void Therapist::addAccElement(AccElement *accElement)
{
    fileAccElement(accElement);
    CoreDataManager::shared().SaveData();
}

void Therapist::fileAccElement(AccElement *accElement)
{
    // The total is the gross amount plus the driving costs; "Storno" is the
    // cancellation type's raw value.
    const double total = Money::add(accElement->cbt_().value_or(0.0), accElement->driveCost().value_or(0.0));
    const bool cancellation = accElement->type() == QStringLiteral("Storno");
    // A cancellation carries the opposite sign of what it cancels, so the test is turned round to
    // keep both in the same list. A total of -50 is a spending, but as a cancellation it goes to
    // the earnings; +50 is the reverse. Zero is filed among the earnings in both cases.
    const bool spending = cancellation ? Money::isPositive(total) : Money::isNegative(total);
    const QString code = accElement->billCode().isNull() ? QStringLiteral("") : accElement->billCode();
    // Appended, not the whole list set again: the save then writes the new
    // transaction's row alone; the lists are sorted when they are read.
    if (spending) {
        addToMany(Keys::accElementsSpendings, accElement);
        lastAddedBillCodeSpending = code;
    } else {
        addToMany(Keys::accElements, accElement);
        lastAddedBillCodeEarning = code;
    }
}

QStringList Therapist::fileUnfiledBills()
{
    // Found by a query for what no practice holds, so a login reads none of
    // the practice's transactions for it.
    const auto found = context()->fetchEqualUnrelated<AccElement>(
        AccElement::Keys::type.name(), QStringLiteral("Sessiontransaktion"), AccElement::Keys::aTherapist.name());
    // To the caller a failed query looks the same as nothing to file; the log tells them apart.
    if (!found) {
        LOG_ERROR(found.error().description);
        return {};
    }
    QList<AccElement *> unfiled;
    for (AccElement *bill : *found) {
        // An unfiled bill has no link to a practice, so its owner is found through the client.
        // Bills without a client, or with a client of another practice, are left alone.
        const Client *client = bill->billedClient();
        if (client && client->therapist() == this)
            unfiled.append(bill);
    }
    if (unfiled.isEmpty())
        return {};
    // A bill of a negative total is filed among the spendings, which keep no
    // link back.
    const QList<AccElement *> spendings = accElementsSpendings();
    unfiled.removeIf([&](const AccElement *bill) { return spendings.contains(bill); });
    QStringList codes;
    for (AccElement *bill : std::as_const(unfiled)) {
        // fileAccElement() notes an earning as the last one added. The earlier value is put back,
        // so filing old bills late does not pass them off as the newest.
        const std::optional<QString> before = lastAddedBillCodeEarning;
        fileAccElement(bill);
        lastAddedBillCodeEarning = before;
        // The numbers tell the caller what was filed; this method does not ask for a save.
        codes.append(bill->billCode());
    }
    return codes;
}

void Therapist::removeAccElement(AccElement *accElement)
{
    // Both lists are tried instead of working out the side again, as the amount may have changed
    // since filing.
    removeFromMany(Keys::accElements, accElement);
    removeFromMany(Keys::accElementsSpendings, accElement);
}

QList<Client *> Therapist::prop_clients() const
{
    QList<Client *> all = clients();
    const Settings *s = settings();
    if (!s || !s->doNotLoadInactiveProfiles())
        return all;
    // Shortens the returned copy; the relation itself keeps its inactive clients.
    all.removeIf([](const Client *c) { return !c->active(); });
    return all;
}

QList<Client *> Therapist::prop_clientsSorted() const
{
    // The order comes from the settings of the therapist logged in, not from those of this object,
    // and is 0 when there are none.
    int mode = 0;
    if (const Therapist *current = TherapistManager::currentTherapist)
        if (const Settings *s = current->settings())
            mode = s->clientListSort();
    return ClientSortOrder::sorted(prop_clients(), mode);
}

void Therapist::addClient(Client *client)
{
    addToMany(Keys::clients, client);
}

void Therapist::removeClient(Client *client)
{
    removeFromMany(Keys::clients, client);
}

void Therapist::deleteAllClients()
{
    // prop_clients() returns a list of its own, so the deletions do not disturb the loop.
    for (Client *c : prop_clients()) {
        if (auto error = userData()->deleteObject(c))
            LOG_ERROR_E_IN("deleteAllClients()", error->description);
        // Its folders in the document image and its sessions go as well.
        c->deleteClient();
    }
}

void Therapist::setClientSearchFilter(ClientPredicate p)
{
    // An empty predicate switches this search off, since clientFilter() leaves it out.
    m_clientSearchFilter = std::move(p);
    didChange(Keys::clientSearchFilter);
}

void Therapist::setClientSearchFilterCodeName(ClientPredicate p)
{
    m_clientSearchFilterCodeName = std::move(p);
    didChange(Keys::clientSearchFilterCodeName);
}

Therapist::ClientPredicate Therapist::dropdownFilter() const
{
    const Therapist *current = TherapistManager::currentTherapist;
    const Settings *s = current ? current->settings() : nullptr;
    if (!s)
        return [](const Client *) { return true; };
    // The two flags are copied into the predicate, so it does not follow later changes of the
    // settings and has to be fetched again. With both off, no client passes.
    const bool showActive = s->showActiveClients();
    const bool showInactive = s->showInactiveClients();
    return [showActive, showInactive](const Client *c) { return c->active() ? showActive : showInactive; };
}

void Therapist::setDropdownFilter(const ClientPredicate &)
{
    // The argument is not used, because dropdownFilter() is worked out from the settings. The call
    // only announces the change, which has clientFilter read again.
    didChange(Keys::dropdownFilter);
}

Therapist::ClientPredicate Therapist::clientFilter() const
{
    // With no one logged in the result is an empty predicate, not one that lets everybody through,
    // so it has to be tested before it is called.
    if (!TherapistManager::currentTherapist)
        return {};
    QList<ClientPredicate> parts;
    if (m_clientSearchFilter)
        parts.append(m_clientSearchFilter);
    if (m_clientSearchFilterCodeName)
        parts.append(m_clientSearchFilterCodeName);
    parts.append(dropdownFilter());
    // The parts are copied, so the result keeps working after a search filter is replaced. A
    // client has to pass each part.
    return [parts](const Client *c) {
        return std::all_of(parts.cbegin(), parts.cend(), [c](const ClientPredicate &p) { return p(c); });
    };
}

void Therapist::setWebNotifications(std::shared_ptr<WebNotifications> list)
{
    m_webNotifications = std::move(list);
    didChange(Keys::webNotifications);
}

void Therapist::setHelperUpdateVar(bool v)
{
    // The announcement matters more than the value: it is made even if `v` is the present one, and
    // reaches the totals and client lists tied to this key in describe().
    m_helperUpdateVar = v;
    didChange(Keys::helperUpdateVar);
}

StorageImage Therapist::documentImage()
{
    return StorageImage::documentImage(saveFolder(), AppState::dataKey);
}

QUrl Therapist::locateDocument(const QUrl &stored)
{
    // An empty URL is returned as it is, without setting up the image.
    return stored.isEmpty() ? stored : documentImage().locate(stored);
}

StorageImage Therapist::storageImage() const
{
    const StorageImage image = documentImage();
    // Without a data password the image is not made (documents are never kept unencrypted).
    if (!image.fileExists())
        DmgStorageManager::create(image);
    // Returned whether or not there is a file now; who needs one has to ask fileExists().
    return image;
}

// --- reference numbers ---
BillCodeManager *Therapist::billCodePrinter() const
{
    return toOne(Keys::billCodePrinter);
}

void Therapist::setBillCodePrinter(BillCodeManager *manager)
{
    set(Keys::billCodePrinter, manager);
}
// --- end reference numbers ---

// --- finance totals ---
namespace {

using AccCondition = std::function<bool(const AccElement *)>;

double sumOf(const QList<AccElement *> &list, const AccCondition &condition)
{
    // Summed in whole cents, since doubles drift: 0.1 + 0.2 gives 0.30000000000000004, while 10 +
    // 20 cents give exactly 30.
    qint64 cents = 0;
    for (const AccElement *e : list) {
        if (condition(e))
            cents += Money::toCents(e->cbt());
    }
    return Money::fromCents(cents);
}

bool isCash(const AccElement *e)
{
    return e->paymentMethod() == qint64(1);
}

}

bool Therapist::isInFinancePeriod(const AccElement *e) const
{
    const QDateTime date = e->dateTime();
    if (!date.isValid())
        return false;
    const Settings *s = settings();
    // Mode 1 tests the transaction's own date and mode 0 the day it was paid, both with the limits
    // included. Another mode, or -1 for missing settings, lets each transaction with a valid date
    // count.
    const qint32 mode = s ? s->financesFilterValue() : -1;
    if (mode == 1)
        return s->financesFilterDateStart() <= date && date <= s->financesFilterDateEnd();
    // An unpaid transaction is outside the period in this mode, so the unpaid totals are 0.
    if (mode == 0) {
        const QDateTime paidAt = e->ppaidAtDate();
        return e->paid() && paidAt.isValid() && s->financesFilterDateStart() <= paidAt
            && paidAt <= s->financesFilterDateEnd();
    }
    return true;
}

bool Therapist::isInFinancePeriod(const Session *session) const
{
    const QDateTime date = session->dateTime();
    const Settings *s = settings();
    // Without settings there is no period to be inside of.
    if (!date.isValid() || !s)
        return false;
    // Sessions are tested by their own date whatever the filter mode is, unlike transactions.
    return s->financesFilterDateStart() <= date && date <= s->financesFilterDateEnd();
}

QList<AccElement *> Therapist::filterPaidInPeriod(const QList<AccElement *> &list) const
{
    QList<AccElement *> out;
    for (AccElement *e : list) {
        // Only amounts above zero pass, so cancellations with a negative amount are left out.
        if (e->paid() && Money::isPositive(e->cbt()) && isInFinancePeriod(e))
            out.append(e);
    }
    return out;
}

QList<AccElement *> Therapist::filterUnpaidInPeriod(const QList<AccElement *> &list) const
{
    QList<AccElement *> out;
    for (AccElement *e : list) {
        if (!e->paid() && Money::isPositive(e->cbt()) && isInFinancePeriod(e))
            out.append(e);
    }
    return out;
}

double Therapist::totalTurnover() const
{
    return sumOf(prop_accElements(), [this](const AccElement *e) { return isInFinancePeriod(e); });
}

double Therapist::totalExpenses() const
{
    return sumOf(prop_accElementsSpendings(), [this](const AccElement *e) { return isInFinancePeriod(e); });
}

double Therapist::totalProfit() const
{
    // Spendings carry a minus sign, so the profit is a sum: 500 and -120 give 380.
    return Money::add(totalTurnover(), totalExpenses());
}

double Therapist::paidTurnover() const
{
    return sumOf(prop_accElements(), [this](const AccElement *e) { return isInFinancePeriod(e) && e->paid(); });
}

double Therapist::paidExpenses() const
{
    return sumOf(prop_accElementsSpendings(),
                 [this](const AccElement *e) { return isInFinancePeriod(e) && e->paid(); });
}

double Therapist::paidProfit() const
{
    return Money::add(paidTurnover(), paidExpenses());
}

double Therapist::unpaidTurnover() const
{
    return sumOf(prop_accElements(), [this](const AccElement *e) { return isInFinancePeriod(e) && !e->paid(); });
}

double Therapist::unpaidExpenses() const
{
    return sumOf(prop_accElementsSpendings(),
                 [this](const AccElement *e) { return isInFinancePeriod(e) && !e->paid(); });
}

double Therapist::unpaidProfit() const
{
    return Money::add(unpaidTurnover(), unpaidExpenses());
}

double Therapist::totalUnpaidTurnover() const
{
    // Differs from unpaidTurnover() by leaving out negative amounts: with an open bill of 100 and
    // an open cancellation of -30 this gives 100, the other 70.
    return sumOf(filterUnpaidInPeriod(prop_accElements()), [](const AccElement *) { return true; });
}

double Therapist::paidTurnoverCash() const
{
    return sumOf(prop_accElements(),
                 [this](const AccElement *e) { return isInFinancePeriod(e) && e->paid() && isCash(e); });
}

double Therapist::totalTurnoverLeftOut() const
{
    qint64 cents = 0;
    // Adds up sessions that have no bill yet and are not excluded from the finances. Going through
    // prop_clients() means that inactive clients do not count while the settings hide them.
    for (const Client *c : prop_clients()) {
        for (const Session *s : c->prop_sessions()) {
            if (!s->billWritten() && !s->ignoreInFinance() && isInFinancePeriod(s))
                cents += Money::toCents(s->cost_().value_or(0.0));
        }
    }
    return Money::fromCents(cents);
}

// --- driving log ---
QList<DrivingLog *> Therapist::prop_drivingLog()
{
    const QList<DrivingLog *> stored = drivingLogs();
    // By date; on one date each outward trip (in the relation's order) is
    // followed by its return trip.
    struct Keyed
    {
        QDateTime date;
        // Index of the outward trip in the relation; a return trip carries its partner's index,
        // which brings the two together.
        qsizetype outward;
        bool isReturn;
        DrivingLog *trip;
    };
    QHash<const DrivingLog *, qsizetype> position;
    for (qsizetype i = 0; i < stored.size(); ++i)
        position.insert(stored.at(i), i);
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(stored.size()));
    for (qsizetype i = 0; i < stored.size(); ++i) {
        DrivingLog *trip = stored.at(i);
        // Gives -1 for a trip without an outward trip, or with one that is not in this list; such
        // a trip is placed by its own index, as an outward one.
        const qsizetype outward = position.value(trip->mainDrivingLog(), -1);
        keyed.push_back({trip->date(), outward >= 0 ? outward : i, outward >= 0, trip});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        // On one date, let trips 0 and 1 be outward and trip 2 the return of 0. Their keys are (0,
        // false), (1, false) and (0, true), which gives the order 0, 2, 1. A return on another
        // date is sorted by that date.
        return std::tie(a.date, a.outward, a.isReturn) < std::tie(b.date, b.outward, b.isReturn);
    });
    QList<DrivingLog *> trips;
    trips.reserve(stored.size());
    for (const Keyed &k : keyed)
        trips.append(k.trip);
    return trips;
}

void Therapist::removeDrivingLog(DrivingLog *trip)
{
    // A paid trip is refused with a notice before anything has been changed.
    if (trip->paid()) {
        const QStringList text = ErrorTextCreator().GetErrorText(ErrorMessageHandler::ErrorType::DrivingLogCannotBeChanged);
        UserNotification::NewNotify(text.value(0), text.value(1), UserNotification::categories::info);
        return;
    }
    QList<DrivingLog *> trips = prop_drivingLog();
    // Takes out the given trip alone and sets the rest as the new list; its return trip stays in
    // that list.
    trips.removeAll(trip);
    setProp_drivingLog(trips);
}
