#pragma once
// One financial transaction of the therapist: earning, spending, bill or cancellation.

#include "accounting/AccountingEnums.h"
#include "model/RecordValues.h"
#include "store/ManagedObject.h"

#include <QDateTime>
#include <QStringList>

#include <functional>
#include <optional>

namespace store { class EntityDescription; }
enum class AccountingType : int;
enum class ChronProfileEventTypeEnum : int;
struct AccElementDecodable;
class QIcon;
class Client;
class ExternalInvoice;
class Session;
class Therapist;

class AccElement : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("AccElement"); }
    static std::unique_ptr<store::EntityDescription> describe();

    QString id() const { return stringValue(QStringLiteral("id")); }
    void setId(const QString &v) { setValue(QStringLiteral("id"), RecordValues::nullable(v)); }
    QString type() const { return stringValue(QStringLiteral("type")); }
    void setType(const QString &v) { setValue(QStringLiteral("type"), RecordValues::nullable(v)); }
    QString oldType() const { return stringValue(QStringLiteral("oldType")); }
    void setOldType(const QString &v) { setValue(QStringLiteral("oldType"), RecordValues::nullable(v)); }
    QString billCode() const { return stringValue(QStringLiteral("billCode")); }
    void setBillCode(const QString &v) { setValue(QStringLiteral("billCode"), RecordValues::nullable(v)); }
    QDateTime dateTime() const { return dateValue(QStringLiteral("dateTime")); }
    void setDateTime(const QDateTime &v) { setValue(QStringLiteral("dateTime"), RecordValues::nullable(v)); }
    QDateTime dateTimeCreated() const { return dateValue(QStringLiteral("dateTimeCreated")); }
    void setDateTimeCreated(const QDateTime &v) { setValue(QStringLiteral("dateTimeCreated"), RecordValues::nullable(v)); }
    bool paid() const { return boolValue(QStringLiteral("paid")); }
    void setPaid(bool v) { setValue(QStringLiteral("paid"), v); }
    QDateTime paidAtDate() const { return dateValue(QStringLiteral("paidAtDate")); }
    void setPaidAtDate(const QDateTime &v) { setValue(QStringLiteral("paidAtDate"), RecordValues::nullable(v)); }
    std::optional<qint64> paymentMethod() const { return RecordValues::optionalInteger(value(QStringLiteral("paymentMethod"))); }
    void setPaymentMethod(std::optional<qint64> v) { setValue(QStringLiteral("paymentMethod"), RecordValues::nullable(v)); }
    std::optional<double> cbt_() const { return RecordValues::optionalDouble(value(QStringLiteral("cbt_"))); }
    void setCbt_(std::optional<double> v) { setValue(QStringLiteral("cbt_"), RecordValues::nullable(v)); }
    std::optional<double> net_() const { return RecordValues::optionalDouble(value(QStringLiteral("net_"))); }
    void setNet_(std::optional<double> v) { setValue(QStringLiteral("net_"), RecordValues::nullable(v)); }
    std::optional<double> tax_() const { return RecordValues::optionalDouble(value(QStringLiteral("tax_"))); }
    void setTax_(std::optional<double> v) { setValue(QStringLiteral("tax_"), RecordValues::nullable(v)); }
    std::optional<double> taxPercent_() const { return RecordValues::optionalDouble(value(QStringLiteral("taxPercent_"))); }
    void setTaxPercent_(std::optional<double> v) { setValue(QStringLiteral("taxPercent_"), RecordValues::nullable(v)); }
    QString grossString() const { return stringValue(QStringLiteral("grossString")); }
    void setGrossString(const QString &v) { setValue(QStringLiteral("grossString"), RecordValues::nullable(v)); }
    bool vatEnabledTransaction() const { return boolValue(QStringLiteral("vatEnabledTransaction")); }
    void setVatEnabledTransaction(bool v) { setValue(QStringLiteral("vatEnabledTransaction"), v); }
    QString sourceId() const { return stringValue(QStringLiteral("sourceId")); }
    void setSourceId(const QString &v) { setValue(QStringLiteral("sourceId"), RecordValues::nullable(v)); }
    QString sourceName() const { return stringValue(QStringLiteral("sourceName")); }
    void setSourceName(const QString &v) { setValue(QStringLiteral("sourceName"), RecordValues::nullable(v)); }
    QString sourceCodeName() const { return stringValue(QStringLiteral("sourceCodeName")); }
    void setSourceCodeName(const QString &v) { setValue(QStringLiteral("sourceCodeName"), RecordValues::nullable(v)); }
    QString sourceAdress1() const { return stringValue(QStringLiteral("sourceAdress1")); }
    void setSourceAdress1(const QString &v) { setValue(QStringLiteral("sourceAdress1"), RecordValues::nullable(v)); }
    QString sourceAdress2() const { return stringValue(QStringLiteral("sourceAdress2")); }
    void setSourceAdress2(const QString &v) { setValue(QStringLiteral("sourceAdress2"), RecordValues::nullable(v)); }
    std::optional<double> sourceCostsPerHour_() const { return RecordValues::optionalDouble(value(QStringLiteral("sourceCostsPerHour_"))); }
    void setSourceCostsPerHour_(std::optional<double> v) { setValue(QStringLiteral("sourceCostsPerHour_"), RecordValues::nullable(v)); }
    QString receiverId() const { return stringValue(QStringLiteral("receiverId")); }
    void setReceiverId(const QString &v) { setValue(QStringLiteral("receiverId"), RecordValues::nullable(v)); }
    QString receiverName() const { return stringValue(QStringLiteral("receiverName")); }
    void setReceiverName(const QString &v) { setValue(QStringLiteral("receiverName"), RecordValues::nullable(v)); }
    QString receiverCodeName() const { return stringValue(QStringLiteral("receiverCodeName")); }
    void setReceiverCodeName(const QString &v) { setValue(QStringLiteral("receiverCodeName"), RecordValues::nullable(v)); }
    QString receiverAdress1() const { return stringValue(QStringLiteral("receiverAdress1")); }
    void setReceiverAdress1(const QString &v) { setValue(QStringLiteral("receiverAdress1"), RecordValues::nullable(v)); }
    QString receiverAdress2() const { return stringValue(QStringLiteral("receiverAdress2")); }
    void setReceiverAdress2(const QString &v) { setValue(QStringLiteral("receiverAdress2"), RecordValues::nullable(v)); }
    QString receiverExtra() const { return stringValue(QStringLiteral("receiverExtra")); }
    void setReceiverExtra(const QString &v) { setValue(QStringLiteral("receiverExtra"), RecordValues::nullable(v)); }
    QString note() const { return stringValue(QStringLiteral("note")); }
    void setNote(const QString &v) { setValue(QStringLiteral("note"), RecordValues::nullable(v)); }
    std::optional<QStringList> sessionCodes() const { return RecordValues::optionalStringList(value(QStringLiteral("sessionCodes"))); }
    void setSessionCodes(const std::optional<QStringList> &v) { setValue(QStringLiteral("sessionCodes"), RecordValues::nullable(v)); }
    bool isCancelled() const { return boolValue(QStringLiteral("isCancelled")); }
    void setIsCancelled(bool v) { setValue(QStringLiteral("isCancelled"), v); }
    QDateTime cancelDateTime() const { return dateValue(QStringLiteral("cancelDateTime")); }
    void setCancelDateTime(const QDateTime &v) { setValue(QStringLiteral("cancelDateTime"), RecordValues::nullable(v)); }
    QString cancelAccElementId() const { return stringValue(QStringLiteral("cancelAccElementId")); }
    void setCancelAccElementId(const QString &v) { setValue(QStringLiteral("cancelAccElementId"), RecordValues::nullable(v)); }
    QString cancelAccElementBillCode() const { return stringValue(QStringLiteral("cancelAccElementBillCode")); }
    void setCancelAccElementBillCode(const QString &v) { setValue(QStringLiteral("cancelAccElementBillCode"), RecordValues::nullable(v)); }
    bool invoiceSentViaEmail() const { return boolValue(QStringLiteral("invoiceSentViaEmail")); }
    void setInvoiceSentViaEmail(bool v) { setValue(QStringLiteral("invoiceSentViaEmail"), v); }
    QString brunnelhavenInvoiceId() const { return stringValue(QStringLiteral("brunnelhavenInvoiceId")); }
    void setBrunnelhavenInvoiceId(const QString &v) { setValue(QStringLiteral("brunnelhavenInvoiceId"), RecordValues::nullable(v)); }
    bool brunnelhavenTestModeCreated() const { return boolValue(QStringLiteral("brunnelhavenTestModeCreated")); }
    void setBrunnelhavenTestModeCreated(bool v) { setValue(QStringLiteral("brunnelhavenTestModeCreated"), v); }
    std::optional<double> driveCost() const { return RecordValues::optionalDouble(value(QStringLiteral("driveCost"))); }
    void setDriveCost(std::optional<double> v) { setValue(QStringLiteral("driveCost"), RecordValues::nullable(v)); }
    std::optional<double> driveDist() const { return RecordValues::optionalDouble(value(QStringLiteral("driveDist"))); }
    void setDriveDist(std::optional<double> v) { setValue(QStringLiteral("driveDist"), RecordValues::nullable(v)); }
    qint32 version() const { return RecordValues::int32(value(QStringLiteral("version"))); }
    void setVersion(qint32 v) { setValue(QStringLiteral("version"), v); }

    Therapist *aTherapist() const;
    void setATherapist(Therapist *v);
    QList<Session *> billedSessions() const;
    void setBilledSessions(const QList<Session *> &v);
    Client *billedClient() const;
    void setBilledClient(Client *v);
    QList<ExternalInvoice *> externalInvoice() const;
    void setExternalInvoice(const QList<ExternalInvoice *> &v);
    using Anonymity = AccElementAnonymity;
    // Written into `version` of every new transaction.
    static inline qint32 currentVersion = 10;

    // The editing buffer of the new-transaction form ("DummyAccElement").
    static AccElement *createDummy();
    // A transaction of the Windows edition's export; the caller attaches it.
    static AccElement *CreateFromDecodable(const AccElementDecodable &record);

    // Amounts; a missing number reads as 0.
    double cbt() const { return cbt_().value_or(0.0); }
    void setCbt(double v) { setCbt_(v); }
    double net() const { return net_().value_or(0.0); }
    void setNet(double v) { setNet_(v); }
    double taxAmount() const { return tax_().value_or(0.0); }
    void setTaxAmount(double v) { setTax_(v); }
    double taxPercent() const { return taxPercent_().value_or(0.0); }
    void setTaxPercent(double v) { setTaxPercent_(v); }
    double sourceCostsPerHour() const { return sourceCostsPerHour_().value_or(0.0); }
    void setSourceCostsPerHour(double v) { setSourceCostsPerHour_(v); }

    // What the pages bind to.
    std::optional<double> prop_cbt() const { return cbt_(); }
    void setProp_cbt(std::optional<double> v) { setCbt_(v.value_or(0.0)); }
    double pcbtd() const { return cbt(); }
    void setPcbtd(double v) { setCbt(v); }
    // Gross amount plus driving costs, in cents.
    double totalCost() const;
    QDateTime prop_dateTime() const { return dateTime(); }
    void setProp_dateTime(const QDateTime &v) { setDateTime(v); }
    QString prop_id() const { return emptyForNull(id()); }
    void setProp_id(const std::optional<QString> &v) { setId(v.value_or(QStringLiteral(""))); }
    QDateTime ppaidAtDate() const { return paidAtDate(); }
    void setPpaidAtDate(const QDateTime &v) { setPaidAtDate(v); }
    QString pbillCode() const { return billCode().isEmpty() ? QStringLiteral("-") : billCode(); }
    void setPbillCode(const std::optional<QString> &v) { setBillCode(v.value_or(QStringLiteral(""))); }
    QString preceiverName() const { return emptyForNull(receiverName()); }
    void setPreceiverName(const std::optional<QString> &v) { setReceiverName(v.value_or(QStringLiteral(""))); }
    QString preceiverExtra() const { return emptyForNull(receiverExtra()); }
    void setPreceiverExtra(const std::optional<QString> &v) { setReceiverExtra(v.value_or(QStringLiteral(""))); }
    QString psourceName() const { return emptyForNull(sourceName()); }
    void setPsourceName(const std::optional<QString> &v) { setSourceName(v.value_or(QStringLiteral(""))); }
    QString psourceCodeName() const { return emptyForNull(sourceCodeName()); }
    void setPsourceCodeName(const std::optional<QString> &v) { setSourceCodeName(v.value_or(QStringLiteral(""))); }
    QString preceiverAdress1() const { return receiverAdress1(); }
    void setPreceiverAdress1(const QString &v) { setReceiverAdress1(v); }
    QString preceiverAdress2() const { return receiverAdress2(); }
    void setPreceiverAdress2(const QString &v) { setReceiverAdress2(v); }
    QString psourceAdress1() const { return sourceAdress1(); }
    void setPsourceAdress1(const QString &v) { setSourceAdress1(v); }
    QString psourceAdress2() const { return sourceAdress2(); }
    void setPsourceAdress2(const QString &v) { setSourceAdress2(v); }
    bool ppaid() const { return paid(); }
    // Sets the payment date when none is set; a bill passes the flag on to
    // its sessions.
    void setPpaid(bool v);
    QList<Session *> prop_billedSessions() const { return billedSessions(); }
    void setProp_billedSessions(const QList<Session *> &v) { setBilledSessions(v); }
    // Reading an unset list stores an empty one first.
    QStringList sessionCodeList();
    void setSessionCodeList(const QStringList &v) { setSessionCodes(v); }
    std::optional<AccountingType> accountingType() const;
    // "dd.MM.yyyy"; a null text without a date.
    QString dateTimeString() const;
    std::optional<double> driveDistance() const { return driveDist(); }
    // Stores the distance and prices it with the settings' rate per km.
    void setDriveDistance(std::optional<double> distance);

    QString pstatus() const;
    // Accounting::AccElementState as its number.
    int AccElementState() const;
    bool changeAccountingTypeAllowed() const;
    bool GenerateInvoiceIsForbidden() const;
    bool cashPaid() const { return paymentMethod() == qint64(1); }
    bool allowedChangePayment() const { return paid() && !paymentMethod(); }
    bool paymentMethodChangeable() const;
    QString paymentMethodAsText() const;
    QString invoiceSentViaEmailString() const
    {
        return invoiceSentViaEmail() ? QStringLiteral("Ja") : QStringLiteral("Nein");
    }

    // Entry of the client's chronological profile.
    QString informationPrim();
    QString informationSec() const;
    QString actionText1();
    QString actionText2() const { return QStringLiteral("Ansehen"); }
    void action1();
    void action2();
    // The finances page installs how a transaction is shown there.
    static inline std::function<void(AccElement *)> showInFinances;
    QDateTime dateCreation() const { return dateTimeCreated(); }
    QStringList search();

    // Counts for a period by its date (both ends included) or by a payment
    // inside [from, to).
    bool IsInTimeRange(const QDateTime &from, const QDateTime &to) const;

    // Rules. Validate: none when the transaction may be saved, else the
    // message and its header.
    std::optional<QStringList> Validate() const;
    void SetPaid(const QDateTime &date, PaymentMethod paymentMethod, const std::optional<QString> &brunnelhavenInvoiceId);
    bool deletePaymentMethod();
    bool canBeCancelled() const;
    // Totals count a transaction by the sign of its amount (0 among the
    // spendings), but a cancellation counter-entry with the kind it cancels,
    // so that it nets against that kind's total instead of inflating the
    // other one.
    bool countsAsSpending() const;
    // The category it is summed under: its type, a counter-entry's the type
    // it cancelled.
    QString categoryForTotals() const;
    QString GetCannotBeCanceledMessage() const;
    bool MarkCancelled(AccElement *by);
    void CancelBtnClick();
    bool removeAccountElement();
    void GetReceipt();

    // Invoice files.
    QList<ExternalInvoice *> ExternalInvoices();
    ExternalInvoice *GetExternalInvoice(Anonymity anonymity);
    ExternalInvoice *GetOrCreateExternalInvoice(Anonymity anonymity);
    void AddExternalInvoice();
    void RemoveExternalInvoice();
    void OpenAnonymExternalInvoice();
    void OpenNonAnonymExternalInvoice();
    std::optional<QString> ExternalInvoiceFileName();
    // Stores nothing: the bound lists read the name again.
    void setExternalInvoiceFileName(const std::optional<QString> &);
    QIcon ExternalInvoiceFileIcon();
    bool ExternalInvoiceCreated();
    bool AnonymExternalInvoiceExisting();
    bool NonAnonymExternalInvoiceExisting();

    // In-memory fields.
    bool useCostPerKmTax = false;
    const std::optional<QDateTime> &paymentMethodChangementTime() const { return m_paymentMethodChangementTime; }
    void setPaymentMethodChangementTime(const std::optional<QDateTime> &v);
    // The transaction kind (1) of the chronological profile.
    ChronProfileEventTypeEnum chronProfileEventType = static_cast<ChronProfileEventTypeEnum>(1);

private:
    static QString emptyForNull(const QString &v) { return v.isNull() ? QStringLiteral("") : v; }
    ExternalInvoice *shownExternalInvoice();

    std::optional<QDateTime> m_paymentMethodChangementTime;
};
