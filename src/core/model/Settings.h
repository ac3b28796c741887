#pragma once
// The preferences of one therapist, made together with the therapist.

#include "model/RecordValues.h"
#include "model/RichText.h"
#include "protocols/SessionTemplateLibrary.h"
#include "store/ManagedObject.h"

#include <QDateTime>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace store { class EntityDescription; }
class CustomAccElementType;
class Therapist;

class Settings : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("Settings"); }
    static std::unique_ptr<store::EntityDescription> describe();

    bool filterByPaidAtDate() const { return boolValue(QStringLiteral("filterByPaidAtDate")); }
    void setFilterByPaidAtDate(bool v) { setValue(QStringLiteral("filterByPaidAtDate"), v); }
    bool firstLogin() const { return boolValue(QStringLiteral("firstLogin")); }
    void setFirstLogin(bool v) { setValue(QStringLiteral("firstLogin"), v); }
    // Set once the first login has looked after the sample clients, so that a
    // profile whose first-run wizard is still due does not get them again.
    bool sampleClientsCreated() const { return boolValue(QStringLiteral("sampleClientsCreated")); }
    void setSampleClientsCreated(bool v) { setValue(QStringLiteral("sampleClientsCreated"), v); }
    bool showActiveFirst() const { return boolValue(QStringLiteral("showActiveFirst")); }
    void setShowActiveFirst(bool v) { setValue(QStringLiteral("showActiveFirst"), v); }
    QUrl savePath() const { return urlValue(QStringLiteral("savePath")); }
    void setSavePath(const QUrl &v) { setValue(QStringLiteral("savePath"), RecordValues::nullable(v)); }
    bool showInactiveClients() const { return boolValue(QStringLiteral("showInactiveClients")); }
    void setShowInactiveClients(bool v) { setValue(QStringLiteral("showInactiveClients"), v); }
    bool showRealNameInsteadCodename() const { return boolValue(QStringLiteral("showRealNameInsteadCodename")); }
    void setShowRealNameInsteadCodename(bool v) { setValue(QStringLiteral("showRealNameInsteadCodename"), v); }
    std::optional<QStringList> spHeader() const { return RecordValues::optionalStringList(value(QStringLiteral("spHeader"))); }
    void setSpHeader(const std::optional<QStringList> &v) { setValue(QStringLiteral("spHeader"), RecordValues::nullable(v)); }
    std::optional<QStringList> lpHeader() const { return RecordValues::optionalStringList(value(QStringLiteral("lpHeader"))); }
    void setLpHeader(const std::optional<QStringList> &v) { setValue(QStringLiteral("lpHeader"), RecordValues::nullable(v)); }
    qint32 clientListSort() const { return RecordValues::int32(value(QStringLiteral("clientListSort"))); }
    void setClientListSort(qint32 v) { setValue(QStringLiteral("clientListSort"), v); }
    bool showActiveClients() const { return boolValue(QStringLiteral("showActiveClients")); }
    void setShowActiveClients(bool v) { setValue(QStringLiteral("showActiveClients"), v); }
    bool showAddSessionTime() const { return boolValue(QStringLiteral("showAddSessionTime")); }
    void setShowAddSessionTime(bool v) { setValue(QStringLiteral("showAddSessionTime"), v); }
    bool showAddSessionAudiofile() const { return boolValue(QStringLiteral("showAddSessionAudiofile")); }
    void setShowAddSessionAudiofile(bool v) { setValue(QStringLiteral("showAddSessionAudiofile"), v); }
    bool showAddSessionClientgoal() const { return boolValue(QStringLiteral("showAddSessionClientgoal")); }
    void setShowAddSessionClientgoal(bool v) { setValue(QStringLiteral("showAddSessionClientgoal"), v); }
    bool showProfileAvatar() const { return boolValue(QStringLiteral("showProfileAvatar")); }
    void setShowProfileAvatar(bool v) { setValue(QStringLiteral("showProfileAvatar"), v); }
    bool showProfileNameSwapped() const { return boolValue(QStringLiteral("showProfileNameSwapped")); }
    void setShowProfileNameSwapped(bool v) { setValue(QStringLiteral("showProfileNameSwapped"), v); }
    qint32 financesFilterValue() const { return RecordValues::int32(value(QStringLiteral("financesFilterValue"))); }
    void setFinancesFilterValue(qint32 v) { setValue(QStringLiteral("financesFilterValue"), v); }
    QDateTime financesFilterDateStart() const { return dateValue(QStringLiteral("financesFilterDateStart")); }
    void setFinancesFilterDateStart(const QDateTime &v) { setValue(QStringLiteral("financesFilterDateStart"), RecordValues::nullable(v)); }
    QDateTime financesFilterDateEnd() const { return dateValue(QStringLiteral("financesFilterDateEnd")); }
    void setFinancesFilterDateEnd(const QDateTime &v) { setValue(QStringLiteral("financesFilterDateEnd"), RecordValues::nullable(v)); }
    double defaultCostPerHour() const { return doubleValue(QStringLiteral("defaultCostPerHour")); }
    void setDefaultCostPerHour(double v) { setValue(QStringLiteral("defaultCostPerHour"), v); }
    bool defaultUseUnitsAsDuration() const { return boolValue(QStringLiteral("defaultUseUnitsAsDuration")); }
    void setDefaultUseUnitsAsDuration(bool v) { setValue(QStringLiteral("defaultUseUnitsAsDuration"), v); }
    double defaultUnitDuration() const { return doubleValue(QStringLiteral("defaultUnitDuration")); }
    void setDefaultUnitDuration(double v) { setValue(QStringLiteral("defaultUnitDuration"), v); }
    bool brunnelhavenTestmode() const { return boolValue(QStringLiteral("brunnelhavenTestmode")); }
    void setBrunnelhavenTestmode(bool v) { setValue(QStringLiteral("brunnelhavenTestmode"), v); }
    bool brunnelhavenUseCustomInvoices() const { return boolValue(QStringLiteral("brunnelhavenUseCustomInvoices")); }
    void setBrunnelhavenUseCustomInvoices(bool v) { setValue(QStringLiteral("brunnelhavenUseCustomInvoices"), v); }
    bool useCustomerNumber() const { return boolValue(QStringLiteral("useCustomerNumber")); }
    void setUseCustomerNumber(bool v) { setValue(QStringLiteral("useCustomerNumber"), v); }
    bool showProtocolDiffUI() const { return boolValue(QStringLiteral("showProtocolDiffUI")); }
    void setShowProtocolDiffUI(bool v) { setValue(QStringLiteral("showProtocolDiffUI"), v); }
    QString calendarSourceTitle() const { return stringValue(QStringLiteral("calendarSourceTitle")); }
    void setCalendarSourceTitle(const QString &v) { setValue(QStringLiteral("calendarSourceTitle"), RecordValues::nullable(v)); }
    qint32 calendarNotifyMinutes() const { return RecordValues::int32(value(QStringLiteral("calendarNotifyMinutes"))); }
    void setCalendarNotifyMinutes(qint32 v) { setValue(QStringLiteral("calendarNotifyMinutes"), v); }
    bool calendarNotify() const { return boolValue(QStringLiteral("calendarNotify")); }
    void setCalendarNotify(bool v) { setValue(QStringLiteral("calendarNotify"), v); }
    bool sendInvoiceMailLocally() const { return boolValue(QStringLiteral("sendInvoiceMailLocally")); }
    void setSendInvoiceMailLocally(bool v) { setValue(QStringLiteral("sendInvoiceMailLocally"), v); }
    bool showVatUi() const { return boolValue(QStringLiteral("showVatUi")); }
    void setShowVatUi(bool v) { setValue(QStringLiteral("showVatUi"), v); }
    std::optional<RichText> emailText() const;
    void setEmailText(const std::optional<RichText> &v);
    bool useDrivingLog() const { return boolValue(QStringLiteral("useDrivingLog")); }
    void setUseDrivingLog(bool v) { setValue(QStringLiteral("useDrivingLog"), v); }
    std::optional<double> costPerKmTax() const { return RecordValues::optionalDouble(value(QStringLiteral("costPerKmTax"))); }
    void setCostPerKmTax(std::optional<double> v) { setValue(QStringLiteral("costPerKmTax"), RecordValues::nullable(v)); }
    std::optional<double> costPerKmCustom() const { return RecordValues::optionalDouble(value(QStringLiteral("costPerKmCustom"))); }
    void setCostPerKmCustom(std::optional<double> v) { setValue(QStringLiteral("costPerKmCustom"), RecordValues::nullable(v)); }
    bool doNotLoadInactiveProfiles() const { return boolValue(QStringLiteral("doNotLoadInactiveProfiles")); }
    void setDoNotLoadInactiveProfiles(bool v) { setValue(QStringLiteral("doNotLoadInactiveProfiles"), v); }

    Therapist *sTherapist() const;
    void setSTherapist(Therapist *v);
    QList<CustomAccElementType *> customAccElementTypes() const;
    void setCustomAccElementTypes(const QList<CustomAccElementType *> &v);

    // A new record for a new therapist; not saved.
    static Settings *create();

    // Headers of the ten short and long protocol boxes; a stored list of
    // fewer than ten is replaced by the defaults on reading. An empty header
    // reads as none.
    QList<std::optional<QString>> shortProtocolHeaders();
    void setShortProtocolHeaders(const QList<std::optional<QString>> &headers);
    QList<std::optional<QString>> longProtocolHeaders();
    void setLongProtocolHeaders(const QList<std::optional<QString>> &headers);
    // Header of box 1 to 10 (prop_spHeader1 ... prop_spHeader10).
    std::optional<QString> prop_spHeader(int box);
    void setProp_spHeader(int box, const std::optional<QString> &header);
    std::optional<QString> prop_lpHeader(int box);
    void setProp_lpHeader(int box, const std::optional<QString> &header);

    // The invoice e-mail body; the default text is not stored.
    QString prop_emailText() const;
    void setProp_emailText(const QString &text) { setEmailText(RichText::fromPlainText(text)); }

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
    const SessionTemplateLibrary &templateLibrary() const { return m_templates; }

private:
    SessionTemplateLibrary m_templates;
};
