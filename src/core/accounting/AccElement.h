/*
 * Gives typed access to one transaction record whose values live in the store::ManagedObject base
 * under string keys. A getter reads its key and converts the value; a setter writes it back,
 * passing types that can be unset through RecordValues::nullable. Numbers that may be missing, and
 * the session codes, come as std::optional, so that absent stays distinct from 0 or an empty list,
 * while the flags and version have no absent state for the reader. Setters touch their own key
 * only, so values that belong together, such as paid and paidAtDate, have to be set together by
 * the caller, as Accounting::Storno does.
 */
#pragma once
// One financial transaction of the therapist: earning, spending, bill or cancellation.

#include "model/RecordValues.h"
#include "store/ManagedObject.h"

#include <QDateTime>
#include <QStringList>

#include <optional>

namespace store { class EntityDescription; }
// Forward declarations are enough for the pointers and pointer lists below; the .cpp includes the
// full classes.
class Client;
class ExternalInvoice;
class Session;
class Therapist;

// Has no data members of its own. A new stored value needs an attribute in describe() and an
// accessor pair using the identical key.
class AccElement : public store::ManagedObject
{
public:
    // Also the name by which the cash register's completion finds the record again, together with
    // its primary key.
    static QString entityName() { return QStringLiteral("AccElement"); }
    static std::unique_ptr<store::EntityDescription> describe();

    // Must be filled before a counter-entry can be traced: Accounting::CancelledTransaction turns
    // away an empty id, which would otherwise equal the unset cancelAccElementId of a transaction
    // nobody cancelled.
    QString id() const { return stringValue(QStringLiteral("id")); }
    void setId(const QString &v) { setValue(QStringLiteral("id"), RecordValues::nullable(v)); }
    // Holds the category's stored text, not its number. AccountingTypes::fromRawValue compares it
    // exactly, so "Miete" is found and "miete" gives no category.
    QString type() const { return stringValue(QStringLiteral("type")); }
    void setType(const QString &v) { setValue(QStringLiteral("type"), RecordValues::nullable(v)); }
    // Keeps the cancelled entry's category on a counter-entry, whose own type is "Storno".
    // Cancelling a "Miete" entry gives type "Storno" and oldType "Miete".
    QString oldType() const { return stringValue(QStringLiteral("oldType")); }
    void setOldType(const QString &v) { setValue(QStringLiteral("oldType"), RecordValues::nullable(v)); }
    // The reference number. A counter-entry gets a new one and quotes the cancelled entry's number
    // in its note.
    QString billCode() const { return stringValue(QStringLiteral("billCode")); }
    void setBillCode(const QString &v) { setValue(QStringLiteral("billCode"), RecordValues::nullable(v)); }
    QDateTime dateTime() const { return dateValue(QStringLiteral("dateTime")); }
    void setDateTime(const QDateTime &v) { setValue(QStringLiteral("dateTime"), RecordValues::nullable(v)); }
    // Kept apart from dateTime; on a counter-entry both, and paidAtDate too, receive the same
    // moment.
    QDateTime dateTimeCreated() const { return dateValue(QStringLiteral("dateTimeCreated")); }
    void setDateTimeCreated(const QDateTime &v) { setValue(QStringLiteral("dateTimeCreated"), RecordValues::nullable(v)); }
    bool paid() const { return boolValue(QStringLiteral("paid")); }
    void setPaid(bool v) { setValue(QStringLiteral("paid"), v); }
    QDateTime paidAtDate() const { return dateValue(QStringLiteral("paidAtDate")); }
    void setPaidAtDate(const QDateTime &v) { setValue(QStringLiteral("paidAtDate"), RecordValues::nullable(v)); }
    std::optional<qint64> paymentMethod() const { return RecordValues::optionalInteger(value(QStringLiteral("paymentMethod"))); }
    void setPaymentMethod(std::optional<qint64> v) { setValue(QStringLiteral("paymentMethod"), RecordValues::nullable(v)); }
    // Signed: a counter-entry carries the opposite sign, so 120 is answered by -120 and the pair
    // sums to 0. The sign also goes into the choice of the counter-entry's reference number.
    std::optional<double> cbt_() const { return RecordValues::optionalDouble(value(QStringLiteral("cbt_"))); }
    void setCbt_(std::optional<double> v) { setValue(QStringLiteral("cbt_"), RecordValues::nullable(v)); }
    // Negated on a counter-entry only when present; an absent value stays absent instead of
    // becoming 0.
    std::optional<double> net_() const { return RecordValues::optionalDouble(value(QStringLiteral("net_"))); }
    void setNet_(std::optional<double> v) { setValue(QStringLiteral("net_"), RecordValues::nullable(v)); }
    std::optional<double> tax_() const { return RecordValues::optionalDouble(value(QStringLiteral("tax_"))); }
    void setTax_(std::optional<double> v) { setValue(QStringLiteral("tax_"), RecordValues::nullable(v)); }
    // Copied to a counter-entry without a change of sign, because the amounts already carry it:
    // net 100, tax 20 at 20 percent becomes net -100, tax -20, still at 20 percent.
    std::optional<double> taxPercent_() const { return RecordValues::optionalDouble(value(QStringLiteral("taxPercent_"))); }
    void setTaxPercent_(std::optional<double> v) { setValue(QStringLiteral("taxPercent_"), RecordValues::nullable(v)); }
    QString grossString() const { return stringValue(QStringLiteral("grossString")); }
    void setGrossString(const QString &v) { setValue(QStringLiteral("grossString"), RecordValues::nullable(v)); }
    bool vatEnabledTransaction() const { return boolValue(QStringLiteral("vatEnabledTransaction")); }
    void setVatEnabledTransaction(bool v) { setValue(QStringLiteral("vatEnabledTransaction"), v); }
    QString sourceId() const { return stringValue(QStringLiteral("sourceId")); }
    void setSourceId(const QString &v) { setValue(QStringLiteral("sourceId"), RecordValues::nullable(v)); }
    // On a counter-entry the source and receiver names and address lines trade places, as the
    // money goes the other way.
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
    // Session ids as text, which Accounting::SessionsOfTransaction matches against Session::id();
    // without a list it finds no sessions. Accounting::ResetSessionFinances empties the billed
    // sessions relation but leaves these codes alone.
    std::optional<QStringList> sessionCodes() const { return RecordValues::optionalStringList(value(QStringLiteral("sessionCodes"))); }
    void setSessionCodes(const std::optional<QStringList> &v) { setValue(QStringLiteral("sessionCodes"), RecordValues::nullable(v)); }
    // Only the flag: the date, id and reference number of the cancellation are separate values.
    bool isCancelled() const { return boolValue(QStringLiteral("isCancelled")); }
    void setIsCancelled(bool v) { setValue(QStringLiteral("isCancelled"), v); }
    QDateTime cancelDateTime() const { return dateValue(QStringLiteral("cancelDateTime")); }
    void setCancelDateTime(const QDateTime &v) { setValue(QStringLiteral("cancelDateTime"), RecordValues::nullable(v)); }
    // Set on the cancelled transaction and holds the id of its counter-entry, not the reverse.
    // Accounting::CancelledTransaction searches the therapist's earnings and spendings for this
    // match.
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
    // Stays positive on a counter-entry while driveCost is negated: cost 8.4 for distance 20
    // becomes -8.4 for 20.
    std::optional<double> driveDist() const { return RecordValues::optionalDouble(value(QStringLiteral("driveDist"))); }
    void setDriveDist(std::optional<double> v) { setValue(QStringLiteral("driveDist"), RecordValues::nullable(v)); }
    // A plain integer; Accounting::Storno stamps new counter-entries with currentVersion.
    qint32 version() const { return RecordValues::int32(value(QStringLiteral("version"))); }
    void setVersion(qint32 v) { setValue(QStringLiteral("version"), v); }

    Therapist *aTherapist() const;
    void setATherapist(Therapist *v);
    // Emptied when a session bill is cancelled, after each session's billing state was reset, so
    // the sessions can be billed again.
    QList<Session *> billedSessions() const;
    void setBilledSessions(const QList<Session *> &v);
    Client *billedClient() const;
    void setBilledClient(Client *v);
    QList<ExternalInvoice *> externalInvoice() const;
    void setExternalInvoice(const QList<ExternalInvoice *> &v);
};
