#pragma once
// The practitioner profile: root of all user data, one record per login user
// name. Its reference-number manager (`billCodePrinter`) comes with the
// reference-number records.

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
class ListedCode;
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

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        static constexpr store::Attr<QString> name{u"name", store::Encrypted::String};
        static constexpr store::Attr<QString> adressStreetHouse{u"adressStreetHouse", store::Encrypted::String};
        static constexpr store::Attr<QString> adressVillage{u"adressVillage", store::Encrypted::String};
        static constexpr store::Attr<QString> profession{u"profession", store::Encrypted::String};
        static constexpr store::Attr<QString> bankData{u"bankData", store::Encrypted::String};
        static constexpr store::Attr<QString> psychotherapyType{u"psychotherapyType", store::Encrypted::String};
        static constexpr store::Attr<QString> note{u"note", store::Encrypted::String};
        static constexpr store::Attr<QString> userName{u"userName"};
        static constexpr store::Attr<qint32> numberOfDaysForPayment{u"numberOfDaysForPayment"};
        static constexpr store::Attr<qint32> numberOfBills{u"numberOfBills"};
        static constexpr store::Attr<std::optional<QStringList>> codes{u"codes"};
        static constexpr store::Attr<std::optional<QStringList>> unique_BillCodes{u"unique_BillCodes"};
        static constexpr store::Attr<std::optional<QStringList>> unique_SpendingCodes{u"unique_SpendingCodes"};
        static constexpr store::Attr<std::optional<qint64>> currentCustomerNumber{u"currentCustomerNumber"};
        static constexpr store::Attr<bool> dm{u"dm"};
        static constexpr store::Attr<bool> excelLeaveOpen{u"excelLeaveOpen"};
        static constexpr store::Attr<qint32> version{u"version"};
        static constexpr store::Attr<QString> savedCoredataVersion{u"savedCoredataVersion"};
        static constexpr store::ToOne<Settings> settings{u"settings", u"sTherapist", store::DeleteRule::Cascade};
        static constexpr store::ToOne<TemplateContainer> templates{u"templates", u"templateTherapist", store::DeleteRule::Cascade};
        static constexpr store::ToOne<BrunnelhavenAuthentication> brunnelhavenAuthentication{u"brunnelhavenAuthentication", u"craTherapist", store::DeleteRule::Cascade};
        static constexpr store::ToOne<BillCodeManager> billCodePrinter{u"billCodePrinter", store::DeleteRule::Cascade};
        static constexpr store::ToMany<Client> clients{u"clients", u"therapist", store::DeleteRule::Nullify};
        static constexpr store::ToMany<AccElement> accElements{u"accElements", u"aTherapist", store::DeleteRule::Nullify, store::LongList{}};
        static constexpr store::ToMany<AccElement> accElementsSpendings{u"accElementsSpendings", store::DeleteRule::Nullify};
        static constexpr store::ToMany<DrivingLog> drivingLogs{u"drivingLogs", u"dlTherapist", store::DeleteRule::Nullify};
        static constexpr store::Key clientFilter{u"clientFilter"};
        static constexpr store::Key clientSearchFilter{u"clientSearchFilter"};
        static constexpr store::Key clientSearchFilterCodeName{u"clientSearchFilterCodeName"};
        static constexpr store::Key dropdownFilter{u"dropdownFilter"};
        static constexpr store::Key helperUpdateVar{u"helperUpdateVar"};
        static constexpr store::Key prop_clients{u"prop_clients"};
        static constexpr store::Key prop_clientsSorted{u"prop_clientsSorted"};
        static constexpr store::Key prop_clientsUnfiltered{u"prop_clientsUnfiltered"};
        static constexpr store::Key webNotifications{u"webNotifications"};
        // The finance totals of the chosen period.
        static constexpr store::Key totalTurnover{u"totalTurnover"};
        static constexpr store::Key totalExpenses{u"totalExpenses"};
        static constexpr store::Key totalProfit{u"totalProfit"};
        static constexpr store::Key paidTurnover{u"paidTurnover"};
        static constexpr store::Key paidExpenses{u"paidExpenses"};
        static constexpr store::Key paidProfit{u"paidProfit"};
        static constexpr store::Key unpaidTurnover{u"unpaidTurnover"};
        static constexpr store::Key unpaidExpenses{u"unpaidExpenses"};
        static constexpr store::Key unpaidProfit{u"unpaidProfit"};
        static constexpr store::Key totalUnpaidTurnover{u"totalUnpaidTurnover"};
        static constexpr store::Key totalTurnoverLeftOut{u"totalTurnoverLeftOut"};
        static constexpr store::Key paidTurnoverCash{u"paidTurnoverCash"};
    };
    Therapist();
    ~Therapist() override;

    QString name() const { return value(Keys::name); }
    void setName(const QString &v) { set(Keys::name, v); }
    QString adressStreetHouse() const { return value(Keys::adressStreetHouse); }
    void setAdressStreetHouse(const QString &v) { set(Keys::adressStreetHouse, v); }
    QString adressVillage() const { return value(Keys::adressVillage); }
    void setAdressVillage(const QString &v) { set(Keys::adressVillage, v); }
    QString profession() const { return value(Keys::profession); }
    void setProfession(const QString &v) { set(Keys::profession, v); }
    QString bankData() const { return value(Keys::bankData); }
    void setBankData(const QString &v) { set(Keys::bankData, v); }
    QString psychotherapyType() const { return value(Keys::psychotherapyType); }
    void setPsychotherapyType(const QString &v) { set(Keys::psychotherapyType, v); }
    QString note() const { return value(Keys::note); }
    void setNote(const QString &v) { set(Keys::note, v); }
    QString userName() const { return value(Keys::userName); }
    void setUserName(const QString &v) { set(Keys::userName, v); }
    qint32 numberOfDaysForPayment() const { return value(Keys::numberOfDaysForPayment); }
    void setNumberOfDaysForPayment(qint32 v) { set(Keys::numberOfDaysForPayment, v); }
    qint32 numberOfBills() const { return value(Keys::numberOfBills); }
    void setNumberOfBills(qint32 v) { set(Keys::numberOfBills, v); }
    // The one list of record codes of stores before IssuedCode; emptied
    // into IssuedCode rows when such a store opens.
    std::optional<QStringList> codes() const { return value(Keys::codes); }
    void setCodes(const std::optional<QStringList> &v) { set(Keys::codes, v); }
    // The number lists of the earnings and the spendings, nothing while
    // unset. The attributes only tell whether a list is set (an empty list
    // then); its numbers are ListedCode rows, read here in their order.
    std::optional<QStringList> unique_BillCodes() const;
    void setUnique_BillCodes(const std::optional<QStringList> &v);
    std::optional<QStringList> unique_SpendingCodes() const;
    void setUnique_SpendingCodes(const std::optional<QStringList> &v);
    std::optional<qint64> currentCustomerNumber() const { return value(Keys::currentCustomerNumber); }
    void setCurrentCustomerNumber(std::optional<qint64> v) { set(Keys::currentCustomerNumber, v); }
    bool dm() const { return value(Keys::dm); }
    void setDm(bool v) { set(Keys::dm, v); }
    bool excelLeaveOpen() const { return value(Keys::excelLeaveOpen); }
    void setExcelLeaveOpen(bool v) { set(Keys::excelLeaveOpen, v); }
    qint32 version() const { return value(Keys::version); }
    void setVersion(qint32 v) { set(Keys::version, v); }
    QString savedCoredataVersion() const { return value(Keys::savedCoredataVersion); }
    void setSavedCoredataVersion(const QString &v) { set(Keys::savedCoredataVersion, v); }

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
    // ~/.Sorvalin, or ~/.SorvalinDemo in demo mode: the save folder of this
    // run. Settings.savePath holds what a run stored, which names another
    // folder once the home has moved.
    static QString saveFolder();
    // Where the documents lie: the document image in saveFolder(), with the
    // current data key. Everything that reads, writes or re-keys the
    // documents takes its place from here. Creates nothing.
    static StorageImage documentImage();
    // Where a document recorded at `stored` inside the document image lies
    // now, wherever the image was mounted when it was recorded.
    static QUrl locateDocument(const QUrl &stored);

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
    // Takes a freed reference number out of the earnings' list (and the
    // spendings' too): a look-up of the number's rows, not a read of the lists.
    void removeFromUniqueCodeLists(const QString &code, bool spendingsToo);
    // Deletes the rows of its codes and number lists, for a profile that is
    // deleted: they name it by its key alone, which a later profile may get.
    void deleteCodeRows();

    // Transactions, sorted by reference number.
    QList<AccElement *> prop_accElements() const;
    void setProp_accElements(const QList<AccElement *> &v) { setAccElements(v); }
    QList<AccElement *> prop_accElementsSpendings() const;
    void setProp_accElementsSpendings(const QList<AccElement *> &v) { setAccElementsSpendings(v); }
    // Files the transaction as an earning or a spending by the sign of its
    // total, remembers its reference number and saves.
    void addAccElement(AccElement *accElement);
    // The same without saving: a caller that changes more with it commits
    // it all in one step.
    void fileAccElement(AccElement *accElement);
    // Files the bills of this practice's clients that a run killed in the
    // middle of a bill left stored but in no list (a program before bills
    // were saved whole); their numbers, in no order. Saves nothing.
    QStringList fileUnfiledBills();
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

    // documentImage(), its file made first when missing (never without a
    // data key).
    StorageImage storageImage() const;

private:
    static std::optional<QString> optionalText(const QString &v)
    {
        return v.isNull() ? std::nullopt : std::optional<QString>(v);
    }

    // The rows of one number list (ListedCode::List), in the list's order.
    QList<ListedCode *> listedRows(qint32 list) const;
    std::optional<QStringList> listedCodes(qint32 list) const;
    void setListedCodes(qint32 list, const std::optional<QStringList> &codes);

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
