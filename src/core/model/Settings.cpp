/*
 * Describes the settings record to the store, fills a new one with starting values and gives
 * checked access to the protocol headers, the invoice mail text and two working folders. Headers
 * are stored as plain string lists in which an empty text means "no header"; callers see optionals
 * instead. Reading headers first completes a short list and saves it, so those getters can change
 * the record. The folder getters likewise create a missing folder when asked for it.
 */
#include "model/Settings.h"

#include "model/CustomAccElementType.h"
#include "model/Therapist.h"
#include "model/CoreDataManager.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

std::unique_ptr<store::EntityDescription> Settings::describe()
{
    // An attribute or relation has to be added here as well as declared in Keys, or the built
    // description does not contain it.
    return store::EntityBuilder(entityName())
        .add(Keys::filterByPaidAtDate)
        .add(Keys::firstLogin)
        .add(Keys::sampleClientsCreated)
        .add(Keys::showActiveFirst)
        .add(Keys::savePath)
        .add(Keys::showInactiveClients)
        .add(Keys::showRealNameInsteadCodename)
        .add(Keys::spHeader)
        .add(Keys::lpHeader)
        .add(Keys::clientListSort)
        .add(Keys::showActiveClients)
        .add(Keys::showAddSessionTime)
        .add(Keys::showAddSessionAudiofile)
        .add(Keys::showAddSessionClientgoal)
        .add(Keys::showProfileAvatar)
        .add(Keys::showProfileNameSwapped)
        .add(Keys::financesFilterValue)
        .add(Keys::financesFilterDateStart)
        .add(Keys::financesFilterDateEnd)
        .add(Keys::defaultCostPerHour)
        .add(Keys::defaultUseUnitsAsDuration)
        .add(Keys::defaultUnitDuration)
        .add(Keys::brunnelhavenTestmode)
        .add(Keys::brunnelhavenUseCustomInvoices)
        .add(Keys::useCustomerNumber)
        .add(Keys::showProtocolDiffUI)
        .add(Keys::calendarSourceTitle)
        .add(Keys::calendarNotifyMinutes)
        .add(Keys::calendarNotify)
        .add(Keys::sendInvoiceMailLocally)
        .add(Keys::showVatUi)
        .add(Keys::emailText)
        .add(Keys::useDrivingLog)
        .add(Keys::costPerKmTax)
        .add(Keys::costPerKmCustom)
        .add(Keys::doNotLoadInactiveProfiles)
        .add(Keys::calendarSourceFolder)
        .add(Keys::sTherapist)
        .add(Keys::customAccElementTypes)
        .record<Settings>()
        .build();
}

Therapist *Settings::sTherapist() const
{
    return toOne(Keys::sTherapist);
}

void Settings::setSTherapist(Therapist *v)
{
    set(Keys::sTherapist, v);
}

QList<CustomAccElementType *> Settings::customAccElementTypes() const
{
    return toMany(Keys::customAccElementTypes);
}

void Settings::setCustomAccElementTypes(const QList<CustomAccElementType *> &v)
{
    set(Keys::customAccElementTypes, v);
}

namespace {

// The position is the box number less one, and the empty entries keep the list at ten. That length
// is also what completedHeaders() fills up to, so shortening the list would break the access to
// box 10.
const QStringList defaultShortHeaders = {
    QStringLiteral("Thema der Stunde"), QStringLiteral("Verstehenshypothese"),
    QStringLiteral("Therapeutische Intervention"), QStringLiteral("Therapeutische Ziele"),
    QStringLiteral("Supervision"), QStringLiteral("Sonstiges"), QStringLiteral(""), QStringLiteral(""), QStringLiteral(""), QStringLiteral(""),
};

const QStringList defaultLongHeaders = {
    QStringLiteral("Stimmung vor der Stunde"), QStringLiteral("Hauptthemen"),
    QStringLiteral("Beziehung zw. Kl. & Therapeut"), QStringLiteral("Resonanzen"),
    QStringLiteral("Aktuelle Verstehenshypothese"), QStringLiteral("Hauptintervention und ihr \"Schicksal\""),
    QStringLiteral("Atmosphäre am Ende der Stunde"), QStringLiteral("Sonstiges"), QStringLiteral(""), QStringLiteral(""),
};

// Fewer than ten headers are made up to ten from the defaults; the user's
// own headers stay where they are.
std::optional<QStringList> completedHeaders(const std::optional<QStringList> &stored, const QStringList &defaults)
{
    // A list never stored counts as empty and receives all ten defaults. The result is nullopt
    // when nothing is missing, which lets the caller skip the write.
    QStringList headers = stored.value_or(QStringList());
    if (headers.size() >= defaults.size())
        return std::nullopt;
    // Starts behind the last stored header, so each box gets the default of its own position. With
    // three stored, box 4 becomes "Therapeutische Ziele".
    for (qsizetype i = headers.size(); i < defaults.size(); ++i)
        headers.append(defaults.at(i));
    return headers;
}

QList<std::optional<QString>> headersFrom(const QStringList &stored)
{
    // Empty texts become nullopt but keep their place, since the position identifies the box.
    QList<std::optional<QString>> out;
    for (const QString &h : stored)
        out.append(h.isEmpty() ? std::nullopt : std::optional<QString>(h));
    return out;
}

QStringList headersTo(const QList<std::optional<QString>> &headers)
{
    // Reverse of headersFrom(): nullopt is written as an empty text instead of being dropped,
    // which would move all later headers up by one box.
    QStringList out;
    for (const auto &h : headers)
        out.append(h.value_or(QStringLiteral("")));
    return out;
}

QDateTime startOfDay(int year, int month, int day)
{
    return QDate(year, month, day).startOfDay();
}

QUrl folderInSavePath(const QUrl &savePath, const QString &name)
{
    // Without a save path there is no folder to offer, and the caller gets an empty URL.
    if (savePath.isEmpty())
        return {};
    const QString path = QDir(savePath.toLocalFile()).filePath(name);
    // mkdir() creates just the last level, so the save folder itself has to exist already. The URL
    // is returned even if this fails.
    if (!QFileInfo::exists(path))
        QDir(savePath.toLocalFile()).mkdir(name); // a failure shows when the folder is used
    return QUrl::fromLocalFile(path);
}

}

Settings *Settings::create()
{
    auto *s = CoreDataManager::shared().contextUserData()->insert<Settings>();
    s->setShowInactiveClients(true);
    // The year is read once, when the record is created. The filter then spans that year and does
    // not move on by itself.
    const int year = QDate::currentDate().year();
    s->setFinancesFilterDateStart(startOfDay(year, 1, 1));
    s->setFinancesFilterDateEnd(startOfDay(year, 12, 31));
    s->setCostPerKmTax(0.42);
    s->setCostPerKmCustom(0.42);
    // A new practice sees the protocol history; the general preferences switch it off.
    s->setShowProtocolDiffUI(true);
    return s;
}

QList<std::optional<QString>> Settings::shortProtocolHeaders()
{
    // Saves the completed list, so later calls find ten headers and write nothing.
    if (const auto completed = completedHeaders(spHeader(), defaultShortHeaders))
        setSpHeader(completed);
    return headersFrom(spHeader().value_or(QStringList()));
}

void Settings::setShortProtocolHeaders(const QList<std::optional<QString>> &headers)
{
    // Stores the list as given; one with fewer than ten entries is filled up at the next read.
    setSpHeader(headersTo(headers));
}

QList<std::optional<QString>> Settings::longProtocolHeaders()
{
    if (const auto completed = completedHeaders(lpHeader(), defaultLongHeaders))
        setLpHeader(completed);
    return headersFrom(lpHeader().value_or(QStringList()));
}

void Settings::setLongProtocolHeaders(const QList<std::optional<QString>> &headers)
{
    setLpHeader(headersTo(headers));
}

std::optional<QString> Settings::prop_spHeader(int box)
{
    const auto headers = shortProtocolHeaders();
    // Boxes count from 1: box 3 is index 2. The list has at least ten entries after the call
    // above, so index 9 is valid.
    return box >= 1 && box <= 10 ? headers.at(box - 1) : std::nullopt;
}

void Settings::setProp_spHeader(int box, const std::optional<QString> &header)
{
    // A box outside 1 to 10 is ignored, leaving the stored headers untouched.
    if (box < 1 || box > 10)
        return;
    // The headers are one stored list, so changing one box means reading all, replacing the entry
    // and writing all back.
    auto headers = shortProtocolHeaders();
    headers[box - 1] = header;
    setShortProtocolHeaders(headers);
}

std::optional<QString> Settings::prop_lpHeader(int box)
{
    const auto headers = longProtocolHeaders();
    return box >= 1 && box <= 10 ? headers.at(box - 1) : std::nullopt;
}

void Settings::setProp_lpHeader(int box, const std::optional<QString> &header)
{
    if (box < 1 || box > 10)
        return;
    auto headers = longProtocolHeaders();
    // Passing nullopt blanks the box; the default does not return, because the list keeps its
    // length.
    headers[box - 1] = header;
    setLongProtocolHeaders(headers);
}

std::optional<RichText> Settings::emailText() const
{
    const QVariant v = value(Keys::emailText);
    // Without this check, value<RichText>() would turn a missing or foreign value into a default
    // RichText, and "nothing stored" could not be recognised.
    if (v.metaType() != QMetaType::fromType<RichText>())
        return std::nullopt;
    return v.value<RichText>();
}

void Settings::setEmailText(const std::optional<RichText> &v)
{
    set(Keys::emailText, v ? QVariant::fromValue(*v) : QVariant());
}

QString Settings::prop_emailText() const
{
    // A stored text wins even if it is empty. The default below is only returned, not saved.
    if (const auto stored = emailText())
        return stored->string();
    return QStringLiteral("Hallo,\nim Anhang befindet sich die Rechnung unserer Einheiten.\n\nVielen Dank und beste Grüße,");
}

QUrl Settings::tempBackupsURL() const
{
    // Asking for the URL creates the folder if a save path is set and the folder is missing.
    return folderInSavePath(savePath(), QStringLiteral("TempBackups"));
}

QUrl Settings::sessionTemplateURL() const
{
    return folderInSavePath(savePath(), QStringLiteral("SessionTemplate"));
}
