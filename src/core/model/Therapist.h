#pragma once
// The practitioner profile: root of all user data, one record per login user
// name. Its reference-number manager (`billCodePrinter`) comes with the
// reference-number records.

#include "model/RecordValues.h"
#include "diskimage/StorageImage.h"
#include "store/ManagedObject.h"

#include <QSet>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

#include <optional>

struct TherapistSerializable;

namespace store { class EntityDescription; }
class AccElement;
class BrunnelhavenAuthentication;
class Client;
class DrivingLog;
class Session;
class Settings;
class TemplateContainer;
class WebNotifications;
class BillCodeManager;
class BillCodeOrder;

class Therapist : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("Therapist"); }
    static std::unique_ptr<store::EntityDescription> describe();
    Therapist();
    ~Therapist() override;

    QString name() const { return stringValue(QStringLiteral("name")); }
    void setName(const QString &v) { setValue(QStringLiteral("name"), RecordValues::nullable(v)); }
    QString adressStreetHouse() const { return stringValue(QStringLiteral("adressStreetHouse")); }
    void setAdressStreetHouse(const QString &v) { setValue(QStringLiteral("adressStreetHouse"), RecordValues::nullable(v)); }
    QString adressVillage() const { return stringValue(QStringLiteral("adressVillage")); }
    void setAdressVillage(const QString &v) { setValue(QStringLiteral("adressVillage"), RecordValues::nullable(v)); }
    QString profession() const { return stringValue(QStringLiteral("profession")); }
    void setProfession(const QString &v) { setValue(QStringLiteral("profession"), RecordValues::nullable(v)); }
    QString bankData() const { return stringValue(QStringLiteral("bankData")); }
    void setBankData(const QString &v) { setValue(QStringLiteral("bankData"), RecordValues::nullable(v)); }
    QString psychotherapyType() const { return stringValue(QStringLiteral("psychotherapyType")); }
    void setPsychotherapyType(const QString &v) { setValue(QStringLiteral("psychotherapyType"), RecordValues::nullable(v)); }
    QString note() const { return stringValue(QStringLiteral("note")); }
    void setNote(const QString &v) { setValue(QStringLiteral("note"), RecordValues::nullable(v)); }
    QString userName() const { return stringValue(QStringLiteral("userName")); }
    void setUserName(const QString &v) { setValue(QStringLiteral("userName"), RecordValues::nullable(v)); }
    qint32 numberOfDaysForPayment() const { return RecordValues::int32(value(QStringLiteral("numberOfDaysForPayment"))); }
    void setNumberOfDaysForPayment(qint32 v) { setValue(QStringLiteral("numberOfDaysForPayment"), v); }
    qint32 numberOfBills() const { return RecordValues::int32(value(QStringLiteral("numberOfBills"))); }
    void setNumberOfBills(qint32 v) { setValue(QStringLiteral("numberOfBills"), v); }
    // The one list of record codes of stores before IssuedCode; emptied
    // into IssuedCode rows when such a store opens.
    std::optional<QStringList> codes() const { return RecordValues::optionalStringList(value(QStringLiteral("codes"))); }
    void setCodes(const std::optional<QStringList> &v) { setValue(QStringLiteral("codes"), RecordValues::nullable(v)); }
    std::optional<QStringList> unique_BillCodes() const { return RecordValues::optionalStringList(value(QStringLiteral("unique_BillCodes"))); }
    void setUnique_BillCodes(const std::optional<QStringList> &v) { setValue(QStringLiteral("unique_BillCodes"), RecordValues::nullable(v)); }
    std::optional<QStringList> unique_SpendingCodes() const { return RecordValues::optionalStringList(value(QStringLiteral("unique_SpendingCodes"))); }
    void setUnique_SpendingCodes(const std::optional<QStringList> &v) { setValue(QStringLiteral("unique_SpendingCodes"), RecordValues::nullable(v)); }
    std::optional<qint64> currentCustomerNumber() const { return RecordValues::optionalInteger(value(QStringLiteral("currentCustomerNumber"))); }
    void setCurrentCustomerNumber(std::optional<qint64> v) { setValue(QStringLiteral("currentCustomerNumber"), RecordValues::nullable(v)); }
    bool dm() const { return boolValue(QStringLiteral("dm")); }
    void setDm(bool v) { setValue(QStringLiteral("dm"), v); }
    bool excelLeaveOpen() const { return boolValue(QStringLiteral("excelLeaveOpen")); }
    void setExcelLeaveOpen(bool v) { setValue(QStringLiteral("excelLeaveOpen"), v); }
    qint32 version() const { return RecordValues::int32(value(QStringLiteral("version"))); }
    void setVersion(qint32 v) { setValue(QStringLiteral("version"), v); }
    QString savedCoredataVersion() const { return stringValue(QStringLiteral("savedCoredataVersion")); }
    void setSavedCoredataVersion(const QString &v) { setValue(QStringLiteral("savedCoredataVersion"), RecordValues::nullable(v)); }

    Settings *settings() const;
    void setSettings(Settings *v);
    TemplateContainer *templates() const;
    void setTemplates(TemplateContainer *v);
    BillCodeManager *billCodePrinter() const;
    void setBillCodePrinter(BillCodeManager *manager);
    BrunnelhavenAuthentication *brunnelhavenAuthentication() const;
    void setBrunnelhavenAuthentication(BrunnelhavenAuthentication *v);
    QList<Client *> clients() const;
    void setClients(const QList<Client *> &v);
    QList<AccElement *> accElements() const;
    void setAccElements(const QList<AccElement *> &v);
    QList<AccElement *> accElementsSpendings() const;
    void setAccElementsSpendings(const QList<AccElement *> &v);
    QList<DrivingLog *> drivingLogs() const;
    void setDrivingLogs(const QList<DrivingLog *> &v);

    // Creation and lookup
    static Therapist *create();
    static Therapist *create(const TherapistSerializable &serialized);
    // The therapist of the profile user name, fetched or made; nullptr when
    // the lookup failed (logged), so no empty second profile is made.
    static Therapist *loadOrCreate();
    // The login user name, with "$demo" in demo mode.
    static QString profileUserName();
    // ~/.Sorvalin, or ~/.SorvalinDemo in demo mode.
    static QString saveFolder();

    // Profile accessors; an unset text reads as none where the type allows it.
    QString prop_name() const { return name().isNull() ? QStringLiteral("") : name(); }
    void setProp_name(const std::optional<QString> &v) { setName(v.value_or(QStringLiteral(""))); }
    std::optional<QString> prop_adressStreetHouse() const { return optionalText(adressStreetHouse()); }
    void setProp_adressStreetHouse(const std::optional<QString> &v) { setAdressStreetHouse(v.value_or(QString())); }
    std::optional<QString> prop_adressVillage() const { return optionalText(adressVillage()); }
    void setProp_adressVillage(const std::optional<QString> &v) { setAdressVillage(v.value_or(QString())); }
    std::optional<QString> prop_bankData() const { return optionalText(bankData()); }
    void setProp_bankData(const std::optional<QString> &v) { setBankData(v.value_or(QString())); }
    QString prop_profession() const { return profession().isNull() ? QStringLiteral("") : profession(); }
    void setProp_profession(const std::optional<QString> &v) { setProfession(v.value_or(QStringLiteral(""))); }
    qint32 prop_numberOfDaysForPayment() const { return numberOfDaysForPayment(); }
    void setProp_numberOfDaysForPayment(qint32 v) { setNumberOfDaysForPayment(v); }
    // The payment term in seconds, wide enough for any stored term.
    qint64 paymentPeriodSeconds() const { return qint64(numberOfDaysForPayment()) * 86400; }

    // The record codes issued so far, one IssuedCode row each; a code is
    // looked up by itself, never by reading them all.
    QStringList codeList() const;
    bool hasIssuedCode(const QString &code) const;
    void addIssuedCode(const QString &code);
    // The code lists; reading an unset list stores an empty one first.
    QStringList uniqueBillCodeList();
    void setUniqueBillCodeList(const QStringList &v) { setUnique_BillCodes(v); }
    QStringList uniqueSpendingCodeList();
    void setUniqueSpendingCodeList(const QStringList &v) { setUnique_SpendingCodes(v); }

    // Transactions, sorted by reference number.
    QList<AccElement *> prop_accElements() const;
    void setProp_accElements(const QList<AccElement *> &v) { setAccElements(v); }
    QList<AccElement *> prop_accElementsSpendings() const;
    void setProp_accElementsSpendings(const QList<AccElement *> &v) { setAccElementsSpendings(v); }
    // Files the transaction as an earning or a spending by the sign of its
    // total, remembers its reference number and saves.
    void addAccElement(AccElement *accElement);
    // Takes the transaction out of the earnings and the spendings; saves nothing.
    void removeAccElement(AccElement *accElement);

    // Finance totals of the period chosen in the settings; every sum is
    // taken in cents.
    bool isInFinancePeriod(const AccElement *accElement) const;
    bool isInFinancePeriod(const Session *session) const;
    QList<AccElement *> filterPaidInPeriod(const QList<AccElement *> &list) const;
    QList<AccElement *> filterUnpaidInPeriod(const QList<AccElement *> &list) const;
    double totalTurnover() const;
    double totalExpenses() const;
    double totalProfit() const;
    double paidTurnover() const;
    double paidExpenses() const;
    double paidProfit() const;
    double unpaidTurnover() const;
    double unpaidExpenses() const;
    double unpaidProfit() const;
    double totalUnpaidTurnover() const;
    double paidTurnoverCash() const;
    double totalTurnoverLeftOut() const;

    // The driving log, oldest trip first; reading an unset relation stores
    // an empty one first.
    QList<DrivingLog *> prop_drivingLog();
    void setProp_drivingLog(const QList<DrivingLog *> &v) { setDrivingLogs(v); }
    // Leaves a booked trip in place and says why; deletes nothing.
    void removeDrivingLog(DrivingLog *trip);

    // Clients
    QList<Client *> prop_clientsUnfiltered() const { return clients(); }
    QList<Client *> prop_clients() const;
    void setProp_clients(const QList<Client *> &) {}
    QList<Client *> prop_clientsSorted() const;
    void addClient(Client *client);
    void removeClient(Client *client);
    void deleteAllClients();

    // Filters over clients; an empty function is no filter.
    using ClientPredicate = std::function<bool(const Client *)>;
    const ClientPredicate &clientSearchFilter() const { return m_clientSearchFilter; }
    void setClientSearchFilter(ClientPredicate p);
    const ClientPredicate &clientSearchFilterCodeName() const { return m_clientSearchFilterCodeName; }
    void setClientSearchFilterCodeName(ClientPredicate p);
    ClientPredicate dropdownFilter() const;
    // Stores nothing: it makes the observers of clientFilter read it again.
    void setDropdownFilter(const ClientPredicate &);
    ClientPredicate clientFilter() const;
    void setClientFilter(const ClientPredicate &) {}

    // In-memory fields
    std::optional<QString> lastAddedBillCodeEarning;
    std::optional<QString> lastAddedBillCodeSpending;
    // The account server's messages of this login; none until the download
    // has arrived. Held in memory only; a new list replaces the old whole.
    std::shared_ptr<WebNotifications> webNotifications() const { return m_webNotifications; }
    void setWebNotifications(std::shared_ptr<WebNotifications> list);
    bool helperUpdateVar() const { return m_helperUpdateVar; }
    void setHelperUpdateVar(bool v);

    // The descriptor of the document disk image in the save folder. The image
    // itself is made by the disk-image tool when it is first mounted.
    StorageImage storageImage() const;

private:
    static std::optional<QString> optionalText(const QString &v)
    {
        return v.isNull() ? std::nullopt : std::optional<QString>(v);
    }

    ClientPredicate m_clientSearchFilter;
    ClientPredicate m_clientSearchFilterCodeName;
    std::shared_ptr<WebNotifications> m_webNotifications;
    bool m_helperUpdateVar = false;
    mutable std::unique_ptr<BillCodeOrder> m_earningsOrder;
    mutable std::unique_ptr<BillCodeOrder> m_spendingsOrder;
    // Codes issued in this run, saved or not: a new code is checked here
    // first, the stored ones by an indexed look-up.
    QSet<QString> m_codesIssuedHere;
};
