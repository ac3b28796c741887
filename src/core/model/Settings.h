/*
 * Maps preferences onto a store record through typed keys. A plain setting goes through a pair of
 * inline accessors that pass its key to value() or set(), so the key settles both the type and the
 * name used with the store. The e-mail text, the relations and the protocol headers have accessors
 * defined out of line, because they work with richer types than a single stored value. The
 * template library stands apart: it is an ordinary member without a key, so value() and set()
 * never touch it.
 */
#pragma once
// The preferences of one therapist, made together with the therapist.

#include "model/RichText.h"
#include "protocols/SessionTemplateLibrary.h"
#include "store/ManagedObject.h"

#include <QDateTime>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace store { class EntityDescription; }
// Forward declarations are enough here, since the relations and accessors only name these types or
// hold pointers to them. Code that uses their members has to include their own headers.
class CustomAccElementType;
class Therapist;

// A new preference takes a key in Keys and a pair of accessors over it. The three must agree on
// the type, because value() and set() work with the type named in the key.
class Settings : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("Settings"); }
    static std::unique_ptr<store::EntityDescription> describe();

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        // The quoted text, not the C++ identifier, is what the key hands to the store. Both are
        // spelled alike for every key here; renaming only the identifier leaves the stored name as
        // it was.
        static constexpr store::Attr<bool> filterByPaidAtDate{u"filterByPaidAtDate"};
        // The explicit true makes a record on which nobody has set this key count as one whose
        // first login is still to come.
        static constexpr store::Attr<bool> firstLogin{u"firstLogin", true};
        static constexpr store::Attr<bool> sampleClientsCreated{u"sampleClientsCreated", false};
        static constexpr store::Attr<bool> showActiveFirst{u"showActiveFirst"};
        static constexpr store::Attr<QUrl> savePath{u"savePath"};
        static constexpr store::Attr<bool> showInactiveClients{u"showInactiveClients"};
        static constexpr store::Attr<bool> showRealNameInsteadCodename{u"showRealNameInsteadCodename"};
        // Optional, so that no list at all can be told from a list that is present but empty. The
        // same holds for lpHeader.
        static constexpr store::Attr<std::optional<QStringList>> spHeader{u"spHeader"};
        static constexpr store::Attr<std::optional<QStringList>> lpHeader{u"lpHeader"};
        static constexpr store::Attr<qint32> clientListSort{u"clientListSort"};
        // Given as true, unlike showInactiveClients, so untouched settings show the active
        // clients.
        static constexpr store::Attr<bool> showActiveClients{u"showActiveClients", true};
        static constexpr store::Attr<bool> showAddSessionTime{u"showAddSessionTime"};
        static constexpr store::Attr<bool> showAddSessionAudiofile{u"showAddSessionAudiofile"};
        static constexpr store::Attr<bool> showAddSessionClientgoal{u"showAddSessionClientgoal"};
        static constexpr store::Attr<bool> showProfileAvatar{u"showProfileAvatar"};
        static constexpr store::Attr<bool> showProfileNameSwapped{u"showProfileNameSwapped"};
        static constexpr store::Attr<qint32> financesFilterValue{u"financesFilterValue"};
        // QDateTime has a null state of its own, so a missing bound needs no optional around it;
        // isValid() tells the two apart.
        static constexpr store::Attr<QDateTime> financesFilterDateStart{u"financesFilterDateStart"};
        static constexpr store::Attr<QDateTime> financesFilterDateEnd{u"financesFilterDateEnd"};
        static constexpr store::Attr<double> defaultCostPerHour{u"defaultCostPerHour"};
        static constexpr store::Attr<bool> defaultUseUnitsAsDuration{u"defaultUseUnitsAsDuration"};
        static constexpr store::Attr<double> defaultUnitDuration{u"defaultUnitDuration"};
        static constexpr store::Attr<bool> brunnelhavenTestmode{u"brunnelhavenTestmode"};
        static constexpr store::Attr<bool> brunnelhavenUseCustomInvoices{u"brunnelhavenUseCustomInvoices"};
        static constexpr store::Attr<bool> useCustomerNumber{u"useCustomerNumber"};
        static constexpr store::Attr<bool> showProtocolDiffUI{u"showProtocolDiffUI"};
        static constexpr store::Attr<QString> calendarSourceTitle{u"calendarSourceTitle"};
        static constexpr store::Attr<QString> calendarSourceFolder{u"calendarSourceFolder"};
        static constexpr store::Attr<qint32> calendarNotifyMinutes{u"calendarNotifyMinutes"};
        static constexpr store::Attr<bool> calendarNotify{u"calendarNotify"};
        static constexpr store::Attr<bool> sendInvoiceMailLocally{u"sendInvoiceMailLocally"};
        static constexpr store::Attr<bool> showVatUi{u"showVatUi"};
        // The key holds a QVariant and marks the value as an encrypted attributed string, whereas
        // callers deal in RichText. Go through emailText() and setEmailText(), which have the
        // types callers need, rather than using this key directly.
        static constexpr store::Attr<QVariant> emailText{u"emailText", store::Encrypted::AttributedString};
        static constexpr store::Attr<bool> useDrivingLog{u"useDrivingLog"};
        // Optional, so that no rate and a rate of 0.0 stay different answers. defaultCostPerHour
        // is a plain double and cannot make that distinction.
        static constexpr store::Attr<std::optional<double>> costPerKmTax{u"costPerKmTax"};
        static constexpr store::Attr<std::optional<double>> costPerKmCustom{u"costPerKmCustom"};
        static constexpr store::Attr<bool> doNotLoadInactiveProfiles{u"doNotLoadInactiveProfiles"};
        // Nullify: deleting the settings leaves the therapist in place and only clears the
        // therapist's "settings" end of the relation.
        static constexpr store::ToOne<Therapist> sTherapist{u"sTherapist", u"settings", store::DeleteRule::Nullify};
        // Cascade: the element types belong to these settings and are deleted with them. An
        // element type that should survive has to be taken out of the relation first.
        // "customAccSettings" is the name of the opposite end.
        static constexpr store::ToMany<CustomAccElementType> customAccElementTypes{u"customAccElementTypes", u"customAccSettings", store::DeleteRule::Cascade, true};
    };

    // The accessors from here on keep no copy of their own: each read asks the record and each
    // write goes to it, so two callers holding the same object see the same value.
    bool filterByPaidAtDate() const { return value(Keys::filterByPaidAtDate); }
    void setFilterByPaidAtDate(bool v) { set(Keys::filterByPaidAtDate, v); }
    bool firstLogin() const { return value(Keys::firstLogin); }
    // Changes this key alone; sampleClientsCreated is a separate flag and has to be set by its own
    // setter.
    void setFirstLogin(bool v) { set(Keys::firstLogin, v); }
    // Set once the first login has looked after the sample clients, so that a
    // profile whose first-run wizard is still due does not get them again.
    bool sampleClientsCreated() const { return value(Keys::sampleClientsCreated); }
    void setSampleClientsCreated(bool v) { set(Keys::sampleClientsCreated, v); }
    bool showActiveFirst() const { return value(Keys::showActiveFirst); }
    void setShowActiveFirst(bool v) { set(Keys::showActiveFirst, v); }
    QUrl savePath() const { return value(Keys::savePath); }
    // A change made through a setter reaches the record in memory; writing it to disk takes a
    // later save of the context.
    void setSavePath(const QUrl &v) { set(Keys::savePath, v); }
    bool showInactiveClients() const { return value(Keys::showInactiveClients); }
    void setShowInactiveClients(bool v) { set(Keys::showInactiveClients, v); }
    bool showRealNameInsteadCodename() const { return value(Keys::showRealNameInsteadCodename); }
    void setShowRealNameInsteadCodename(bool v) { set(Keys::showRealNameInsteadCodename, v); }
    std::optional<QStringList> spHeader() const { return value(Keys::spHeader); }
    // Passing std::nullopt says that there is no list, while an empty QStringList is a value. Code
    // that edits the headers box by box is better served by the header methods below, which work
    // on the ten boxes.
    void setSpHeader(const std::optional<QStringList> &v) { set(Keys::spHeader, v); }
    std::optional<QStringList> lpHeader() const { return value(Keys::lpHeader); }
    void setLpHeader(const std::optional<QStringList> &v) { set(Keys::lpHeader, v); }
    qint32 clientListSort() const { return value(Keys::clientListSort); }
    // Stored as a bare number: neither this setter nor the getter checks a range, so the caller
    // must pass a value that the reader of the sort order knows.
    void setClientListSort(qint32 v) { set(Keys::clientListSort, v); }
    bool showActiveClients() const { return value(Keys::showActiveClients); }
    void setShowActiveClients(bool v) { set(Keys::showActiveClients, v); }
    bool showAddSessionTime() const { return value(Keys::showAddSessionTime); }
    void setShowAddSessionTime(bool v) { set(Keys::showAddSessionTime, v); }
    bool showAddSessionAudiofile() const { return value(Keys::showAddSessionAudiofile); }
    void setShowAddSessionAudiofile(bool v) { set(Keys::showAddSessionAudiofile, v); }
    bool showAddSessionClientgoal() const { return value(Keys::showAddSessionClientgoal); }
    void setShowAddSessionClientgoal(bool v) { set(Keys::showAddSessionClientgoal, v); }
    bool showProfileAvatar() const { return value(Keys::showProfileAvatar); }
    void setShowProfileAvatar(bool v) { set(Keys::showProfileAvatar, v); }
    bool showProfileNameSwapped() const { return value(Keys::showProfileNameSwapped); }
    void setShowProfileNameSwapped(bool v) { set(Keys::showProfileNameSwapped, v); }
    qint32 financesFilterValue() const { return value(Keys::financesFilterValue); }
    // Not checked here either. The filter number and the two dates are three separate keys, and
    // setting one leaves the other two as they were.
    void setFinancesFilterValue(qint32 v) { set(Keys::financesFilterValue, v); }
    QDateTime financesFilterDateStart() const { return value(Keys::financesFilterDateStart); }
    // The start and the end are written independently and are not compared with each other, so a
    // caller that moves the range sets both and keeps them in order.
    void setFinancesFilterDateStart(const QDateTime &v) { set(Keys::financesFilterDateStart, v); }
    QDateTime financesFilterDateEnd() const { return value(Keys::financesFilterDateEnd); }
    void setFinancesFilterDateEnd(const QDateTime &v) { set(Keys::financesFilterDateEnd, v); }
    double defaultCostPerHour() const { return value(Keys::defaultCostPerHour); }
    void setDefaultCostPerHour(double v) { set(Keys::defaultCostPerHour, v); }
    bool defaultUseUnitsAsDuration() const { return value(Keys::defaultUseUnitsAsDuration); }
    void setDefaultUseUnitsAsDuration(bool v) { set(Keys::defaultUseUnitsAsDuration, v); }
    double defaultUnitDuration() const { return value(Keys::defaultUnitDuration); }
    void setDefaultUnitDuration(double v) { set(Keys::defaultUnitDuration, v); }
    bool brunnelhavenTestmode() const { return value(Keys::brunnelhavenTestmode); }
    void setBrunnelhavenTestmode(bool v) { set(Keys::brunnelhavenTestmode, v); }
    bool brunnelhavenUseCustomInvoices() const { return value(Keys::brunnelhavenUseCustomInvoices); }
    void setBrunnelhavenUseCustomInvoices(bool v) { set(Keys::brunnelhavenUseCustomInvoices, v); }
    bool useCustomerNumber() const { return value(Keys::useCustomerNumber); }
    void setUseCustomerNumber(bool v) { set(Keys::useCustomerNumber, v); }
    bool showProtocolDiffUI() const { return value(Keys::showProtocolDiffUI); }
    void setShowProtocolDiffUI(bool v) { set(Keys::showProtocolDiffUI, v); }
    QString calendarSourceTitle() const { return value(Keys::calendarSourceTitle); }
    // When another calendar is chosen, set the folder as well: it picks among the calendars of
    // this title, and an old folder would go on describing the previous choice.
    void setCalendarSourceTitle(const QString &v) { set(Keys::calendarSourceTitle, v); }
    // Which of the calendars of that title was chosen, by its folder; empty:
    // the first of that title (as settings of earlier versions hold it).
    QString calendarSourceFolder() const { return value(Keys::calendarSourceFolder); }
    // Pass an empty string when the title alone is to decide.
    void setCalendarSourceFolder(const QString &v) { set(Keys::calendarSourceFolder, v); }
    qint32 calendarNotifyMinutes() const { return value(Keys::calendarNotifyMinutes); }
    void setCalendarNotifyMinutes(qint32 v) { set(Keys::calendarNotifyMinutes, v); }
    bool calendarNotify() const { return value(Keys::calendarNotify); }
    // The switch and the minutes are separate keys. Turning the notice off therefore keeps the
    // lead time, and turning it on again brings back the same minutes.
    void setCalendarNotify(bool v) { set(Keys::calendarNotify, v); }
    bool sendInvoiceMailLocally() const { return value(Keys::sendInvoiceMailLocally); }
    void setSendInvoiceMailLocally(bool v) { set(Keys::sendInvoiceMailLocally, v); }
    bool showVatUi() const { return value(Keys::showVatUi); }
    void setShowVatUi(bool v) { set(Keys::showVatUi, v); }
    std::optional<RichText> emailText() const;
    // std::nullopt stands for no text of one's own, which differs from a RichText without
    // characters.
    void setEmailText(const std::optional<RichText> &v);
    bool useDrivingLog() const { return value(Keys::useDrivingLog); }
    void setUseDrivingLog(bool v) { set(Keys::useDrivingLog, v); }
    std::optional<double> costPerKmTax() const { return value(Keys::costPerKmTax); }
    // Taken by value, as an optional double is small. Pass std::nullopt to go back to no rate; 0.0
    // would be a rate of zero.
    void setCostPerKmTax(std::optional<double> v) { set(Keys::costPerKmTax, v); }
    std::optional<double> costPerKmCustom() const { return value(Keys::costPerKmCustom); }
    void setCostPerKmCustom(std::optional<double> v) { set(Keys::costPerKmCustom, v); }
    bool doNotLoadInactiveProfiles() const { return value(Keys::doNotLoadInactiveProfiles); }
    void setDoNotLoadInactiveProfiles(bool v) { set(Keys::doNotLoadInactiveProfiles, v); }

    Therapist *sTherapist() const;
    // This is the settings' end of the relation whose other end is the therapist's "settings", as
    // the key declares.
    void setSTherapist(Therapist *v);
    QList<CustomAccElementType *> customAccElementTypes() const;
    void setCustomAccElementTypes(const QList<CustomAccElementType *> &v);

    // A new record for a new therapist; not saved.
    static Settings *create();

    // Headers of the ten short and long protocol boxes; a stored list of
    // fewer than ten is replaced by the defaults on reading. An empty header
    // reads as none.
    QList<std::optional<QString>> shortProtocolHeaders();
    // Takes the headers as optionals in box order, while the key below holds plain strings; an
    // entry of std::nullopt is a box without a header.
    void setShortProtocolHeaders(const QList<std::optional<QString>> &headers);
    QList<std::optional<QString>> longProtocolHeaders();
    void setLongProtocolHeaders(const QList<std::optional<QString>> &headers);
    // Header of box 1 to 10 (prop_spHeader1 ... prop_spHeader10).
    std::optional<QString> prop_spHeader(int box);
    // Boxes count from 1, whereas the QList of headers counts from 0: box 1 belongs to index 0 and
    // box 10 to index 9.
    void setProp_spHeader(int box, const std::optional<QString> &header);
    // Not const, like the other header getters, so a const Settings cannot be asked for headers.
    std::optional<QString> prop_lpHeader(int box);
    void setProp_lpHeader(int box, const std::optional<QString> &header);

    // The invoice e-mail body; the default text is not stored.
    QString prop_emailText() const;
    // The text is wrapped as plain text, so it carries no formatting from an earlier rich body.
    // Even an empty string arrives as a RichText and not as std::nullopt; to have no text at all,
    // call setEmailText(std::nullopt).
    void setProp_emailText(const QString &text) { setEmailText(RichText::fromPlainText(text)); }

    // The list is returned by value, but its entries point to the records themselves. Adding to or
    // removing from the returned list leaves the relation alone; editing an entry changes the
    // record.
    QList<CustomAccElementType *> prop_customAccElementTypes() const { return customAccElementTypes(); }
    void setProp_customAccElementTypes(const QList<CustomAccElementType *> &types)
    {
        setCustomAccElementTypes(types);
    }

    // "TempBackups" and "SessionTemplate" in the save folder, made when
    // missing; empty without a save folder.
    QUrl tempBackupsURL() const;
    QUrl sessionTemplateURL() const;

    // The session templates read from the save folder; in memory only.
    SessionTemplateLibrary &templateLibrary() { return m_templates; }
    // Lets code that holds const settings look at the templates without being able to change them.
    const SessionTemplateLibrary &templateLibrary() const { return m_templates; }

private:
    // Held by value, so the library goes when this object goes; a reference from templateLibrary()
    // must not be kept longer than the settings.
    SessionTemplateLibrary m_templates;
};
