/*
 * Models one money transaction as a store object: its values and relations are held under typed
 * keys, and thin accessors read and write them through value() and set(). On top of these sit
 * forms for the pages, which replace missing values with defaults, and then the rules for paying,
 * cancelling, totals and invoice files. Computed values have keys too, but no stored value behind
 * them. A few fields live in memory only. showInFinances is shared by the whole class and is empty
 * until a page installs it, so code must test it before calling; calling an empty std::function
 * throws.
 */
#pragma once
// One financial transaction of the therapist: earning, spending, bill or cancellation.

#include "accounting/AccountingEnums.h"
#include "store/ManagedObject.h"

#include <QDateTime>
#include <QStringList>

#include <functional>
#include <optional>

namespace store { class EntityDescription; }
// Giving the underlying type makes these enums complete without their enumerators. That is enough
// to return an optional AccountingType and to hold a ChronProfileEventTypeEnum by value below, but
// the initial value there has to be cast from a number. The real definitions must keep int as
// their type, or files that include both will not compile.
enum class AccountingType : int;
enum class ChronProfileEventTypeEnum : int;
struct AccElementDecodable;
class QIcon;
class Client;
class ExternalInvoice;
class Session;
class Therapist;

// Names follow a pattern. An accessor called like its key passes the stored value on unchanged. A
// number with a trailing underscore is the stored optional, and the same name without it is a
// plain double. Names starting with p or prop_ are the forms for binding, and several of them
// change null or missing values on the way.
class AccElement : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("AccElement"); }
    // EntityDescription is only declared in this header, so code that lets the returned unique_ptr
    // go out of scope needs the full type to destroy it.
    static std::unique_ptr<store::EntityDescription> describe();

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        static constexpr store::Attr<QString> id{u"id", store::Indexed};
        static constexpr store::Attr<QString> type{u"type"};
        static constexpr store::Attr<QString> oldType{u"oldType"};
        static constexpr store::Attr<QString> billCode{u"billCode", store::IndexedFolded};
        // Dates and texts are not wrapped in an optional, because QDateTime and QString have a
        // null state of their own. The numbers further down have none and therefore use
        // std::optional.
        static constexpr store::Attr<QDateTime> dateTime{u"dateTime"};
        static constexpr store::Attr<QDateTime> dateTimeCreated{u"dateTimeCreated"};
        // A plain bool has no third state, so an unpaid transaction and one whose flag was never
        // written cannot be told apart here.
        static constexpr store::Attr<bool> paid{u"paid"};
        static constexpr store::Attr<QDateTime> paidAtDate{u"paidAtDate"};
        // Holds the payment method as a number, and none while no method is recorded. Of the
        // numbers only 1 is interpreted in this header: cashPaid() takes it as cash.
        static constexpr store::Attr<std::optional<qint64>> paymentMethod{u"paymentMethod"};
        // The underscore keeps the stored number apart from the computed key cbt further down, as
        // both are members of the same struct. As an optional it can tell an amount that was never
        // entered from an amount of 0.
        static constexpr store::Attr<std::optional<double>> cbt_{u"cbt_"};
        static constexpr store::Attr<std::optional<double>> net_{u"net_"};
        static constexpr store::Attr<std::optional<double>> tax_{u"tax_"};
        static constexpr store::Attr<std::optional<double>> taxPercent_{u"taxPercent_"};
        static constexpr store::Attr<QString> grossString{u"grossString"};
        static constexpr store::Attr<bool> vatEnabledTransaction{u"vatEnabledTransaction"};
        // The source id is indexed while receiverId is not, so a lookup by receiver has no index
        // of its own to rely on.
        static constexpr store::Attr<QString> sourceId{u"sourceId", store::Indexed};
        // Names, addresses, the receiver's extra text and the note carry the encrypted type. The
        // ids, bill codes, session codes and amounts do not, so personal text must not be put into
        // those fields.
        static constexpr store::Attr<QString> sourceName{u"sourceName", store::Encrypted::String};
        static constexpr store::Attr<QString> sourceCodeName{u"sourceCodeName", store::Encrypted::String};
        static constexpr store::Attr<QString> sourceAdress1{u"sourceAdress1", store::Encrypted::String};
        static constexpr store::Attr<QString> sourceAdress2{u"sourceAdress2", store::Encrypted::String};
        static constexpr store::Attr<std::optional<double>> sourceCostsPerHour_{u"sourceCostsPerHour_"};
        static constexpr store::Attr<QString> receiverId{u"receiverId"};
        static constexpr store::Attr<QString> receiverName{u"receiverName", store::Encrypted::String};
        static constexpr store::Attr<QString> receiverCodeName{u"receiverCodeName", store::Encrypted::String};
        static constexpr store::Attr<QString> receiverAdress1{u"receiverAdress1", store::Encrypted::String};
        static constexpr store::Attr<QString> receiverAdress2{u"receiverAdress2", store::Encrypted::String};
        static constexpr store::Attr<QString> receiverExtra{u"receiverExtra", store::Encrypted::String};
        static constexpr store::Attr<QString> note{u"note", store::Encrypted::String};
        // None means that no list was ever stored, which is different from a stored empty list.
        // Code that needs this difference must read sessionCodes() and not sessionCodeList().
        static constexpr store::Attr<std::optional<QStringList>> sessionCodes{u"sessionCodes"};
        static constexpr store::Attr<bool> isCancelled{u"isCancelled"};
        static constexpr store::Attr<QDateTime> cancelDateTime{u"cancelDateTime"};
        static constexpr store::Attr<QString> cancelAccElementId{u"cancelAccElementId"};
        static constexpr store::Attr<QString> cancelAccElementBillCode{u"cancelAccElementBillCode"};
        static constexpr store::Attr<bool> invoiceSentViaEmail{u"invoiceSentViaEmail"};
        static constexpr store::Attr<QString> brunnelhavenInvoiceId{u"brunnelhavenInvoiceId"};
        static constexpr store::Attr<bool> brunnelhavenTestModeCreated{u"brunnelhavenTestModeCreated"};
        static constexpr store::Attr<std::optional<double>> driveCost{u"driveCost"};
        static constexpr store::Attr<std::optional<double>> driveDist{u"driveDist"};
        static constexpr store::Attr<qint32> version{u"version"};
        // What a bill run still owes the bill (PendingBillStep flags), stored
        // with the bill's first commit and cleared with its completion, and a
        // cancellation at the register until its answer is handled: a start
        // after a kill finds what went missing.
        static constexpr store::Attr<qint32> pendingBillSteps{u"pendingBillSteps", store::Indexed};
        // The second name is the relation on the therapist's side that mirrors this one, so both
        // have to be renamed together. With Nullify, deleting the transaction leaves the therapist
        // in place and only clears the link.
        static constexpr store::ToOne<Therapist> aTherapist{u"aTherapist", u"accElements", store::DeleteRule::Nullify};
        // Sessions and client are linked without naming an inverse relation here. They outlive the
        // transaction: its deletion drops the link and not the records.
        static constexpr store::ToMany<Session> billedSessions{u"billedSessions", store::DeleteRule::Nullify};
        static constexpr store::ToOne<Client> billedClient{u"billedClient", store::DeleteRule::Nullify};
        // The one relation here with Cascade: invoice files belong to their transaction, so
        // deleting it deletes their objects as well.
        static constexpr store::ToMany<ExternalInvoice> externalInvoice{u"externalInvoice", u"accElExternalInvoice", store::DeleteRule::Cascade};
        // From here on the keys carry no value type, as they only name results worked out by
        // methods. One result can hang on several stored values: allowedChangePayment, for
        // example, changes with paid as well as with paymentMethod, so both have to announce it
        // for a bound page to stay current.
        static constexpr store::Key AccElementState{u"AccElementState"};
        static constexpr store::Key AnonymExternalInvoiceExisting{u"AnonymExternalInvoiceExisting"};
        static constexpr store::Key ExternalInvoiceCreated{u"ExternalInvoiceCreated"};
        static constexpr store::Key ExternalInvoiceFileName{u"ExternalInvoiceFileName"};
        static constexpr store::Key GenerateInvoiceIsForbidden{u"GenerateInvoiceIsForbidden"};
        static constexpr store::Key NonAnonymExternalInvoiceExisting{u"NonAnonymExternalInvoiceExisting"};
        static constexpr store::Key allowedChangePayment{u"allowedChangePayment"};
        static constexpr store::Key cashPaid{u"cashPaid"};
        static constexpr store::Key cbt{u"cbt"};
        static constexpr store::Key invoiceSentViaEmailString{u"invoiceSentViaEmailString"};
        static constexpr store::Key paymentMethodAsText{u"paymentMethodAsText"};
        static constexpr store::Key paymentMethodChangeable{u"paymentMethodChangeable"};
        static constexpr store::Key paymentMethodChangementTime{u"paymentMethodChangementTime"};
        static constexpr store::Key ppaid{u"ppaid"};
        static constexpr store::Key ppaidAtDate{u"ppaidAtDate"};
        static constexpr store::Key pstatus{u"pstatus"};
        static constexpr store::Key totalCost{u"totalCost"};
    };

    QString id() const { return value(Keys::id); }
    void setId(const QString &v) { set(Keys::id, v); }
    QString type() const { return value(Keys::type); }
    void setType(const QString &v) { set(Keys::type, v); }
    QString oldType() const { return value(Keys::oldType); }
    void setOldType(const QString &v) { set(Keys::oldType, v); }
    QString billCode() const { return value(Keys::billCode); }
    // The tutorial's stand-in reference number, no part of the consecutive ones.
    static constexpr QLatin1String tutorialBillCode{"TutorialElement"};
    // Booked while the tutorial ran, under its stand-in number.
    bool isTutorialElement() const { return billCode().startsWith(tutorialBillCode); }
    void setBillCode(const QString &v) { set(Keys::billCode, v); }
    QDateTime dateTime() const { return value(Keys::dateTime); }
    void setDateTime(const QDateTime &v) { set(Keys::dateTime, v); }
    QDateTime dateTimeCreated() const { return value(Keys::dateTimeCreated); }
    void setDateTimeCreated(const QDateTime &v) { set(Keys::dateTimeCreated, v); }
    bool paid() const { return value(Keys::paid); }
    // Stores the flag alone. The payment date and the sessions of a bill stay as they are;
    // setPpaid() is the way to change them along with it.
    void setPaid(bool v) { set(Keys::paid, v); }
    QDateTime paidAtDate() const { return value(Keys::paidAtDate); }
    void setPaidAtDate(const QDateTime &v) { set(Keys::paidAtDate, v); }
    std::optional<qint64> paymentMethod() const { return value(Keys::paymentMethod); }
    // Takes the bare number and checks nothing, and paid and paidAtDate are not touched. Passing
    // none removes the method, after which cashPaid() is false.
    void setPaymentMethod(std::optional<qint64> v) { set(Keys::paymentMethod, v); }
    std::optional<double> cbt_() const { return value(Keys::cbt_); }
    void setCbt_(std::optional<double> v) { set(Keys::cbt_, v); }
    std::optional<double> net_() const { return value(Keys::net_); }
    void setNet_(std::optional<double> v) { set(Keys::net_, v); }
    std::optional<double> tax_() const { return value(Keys::tax_); }
    void setTax_(std::optional<double> v) { set(Keys::tax_, v); }
    std::optional<double> taxPercent_() const { return value(Keys::taxPercent_); }
    void setTaxPercent_(std::optional<double> v) { set(Keys::taxPercent_, v); }
    QString grossString() const { return value(Keys::grossString); }
    void setGrossString(const QString &v) { set(Keys::grossString, v); }
    bool vatEnabledTransaction() const { return value(Keys::vatEnabledTransaction); }
    void setVatEnabledTransaction(bool v) { set(Keys::vatEnabledTransaction, v); }
    QString sourceId() const { return value(Keys::sourceId); }
    void setSourceId(const QString &v) { set(Keys::sourceId, v); }
    QString sourceName() const { return value(Keys::sourceName); }
    void setSourceName(const QString &v) { set(Keys::sourceName, v); }
    QString sourceCodeName() const { return value(Keys::sourceCodeName); }
    void setSourceCodeName(const QString &v) { set(Keys::sourceCodeName, v); }
    QString sourceAdress1() const { return value(Keys::sourceAdress1); }
    void setSourceAdress1(const QString &v) { set(Keys::sourceAdress1, v); }
    QString sourceAdress2() const { return value(Keys::sourceAdress2); }
    void setSourceAdress2(const QString &v) { set(Keys::sourceAdress2, v); }
    std::optional<double> sourceCostsPerHour_() const { return value(Keys::sourceCostsPerHour_); }
    void setSourceCostsPerHour_(std::optional<double> v) { set(Keys::sourceCostsPerHour_, v); }
    QString receiverId() const { return value(Keys::receiverId); }
    void setReceiverId(const QString &v) { set(Keys::receiverId, v); }
    QString receiverName() const { return value(Keys::receiverName); }
    void setReceiverName(const QString &v) { set(Keys::receiverName, v); }
    QString receiverCodeName() const { return value(Keys::receiverCodeName); }
    void setReceiverCodeName(const QString &v) { set(Keys::receiverCodeName, v); }
    QString receiverAdress1() const { return value(Keys::receiverAdress1); }
    void setReceiverAdress1(const QString &v) { set(Keys::receiverAdress1, v); }
    QString receiverAdress2() const { return value(Keys::receiverAdress2); }
    void setReceiverAdress2(const QString &v) { set(Keys::receiverAdress2, v); }
    QString receiverExtra() const { return value(Keys::receiverExtra); }
    void setReceiverExtra(const QString &v) { set(Keys::receiverExtra, v); }
    QString note() const { return value(Keys::note); }
    void setNote(const QString &v) { set(Keys::note, v); }
    std::optional<QStringList> sessionCodes() const { return value(Keys::sessionCodes); }
    // Passing none makes the list unset again, which setSessionCodeList() cannot do.
    void setSessionCodes(const std::optional<QStringList> &v) { set(Keys::sessionCodes, v); }
    bool isCancelled() const { return value(Keys::isCancelled); }
    void setIsCancelled(bool v) { set(Keys::isCancelled, v); }
    QDateTime cancelDateTime() const { return value(Keys::cancelDateTime); }
    void setCancelDateTime(const QDateTime &v) { set(Keys::cancelDateTime, v); }
    QString cancelAccElementId() const { return value(Keys::cancelAccElementId); }
    void setCancelAccElementId(const QString &v) { set(Keys::cancelAccElementId, v); }
    QString cancelAccElementBillCode() const { return value(Keys::cancelAccElementBillCode); }
    void setCancelAccElementBillCode(const QString &v) { set(Keys::cancelAccElementBillCode, v); }
    bool invoiceSentViaEmail() const { return value(Keys::invoiceSentViaEmail); }
    void setInvoiceSentViaEmail(bool v) { set(Keys::invoiceSentViaEmail, v); }
    QString brunnelhavenInvoiceId() const { return value(Keys::brunnelhavenInvoiceId); }
    void setBrunnelhavenInvoiceId(const QString &v) { set(Keys::brunnelhavenInvoiceId, v); }
    bool brunnelhavenTestModeCreated() const { return value(Keys::brunnelhavenTestModeCreated); }
    void setBrunnelhavenTestModeCreated(bool v) { set(Keys::brunnelhavenTestModeCreated, v); }
    std::optional<double> driveCost() const { return value(Keys::driveCost); }
    void setDriveCost(std::optional<double> v) { set(Keys::driveCost, v); }
    std::optional<double> driveDist() const { return value(Keys::driveDist); }
    // Changes the distance only. driveCost keeps its former amount, and so does the total built
    // from it; setDriveDistance() updates the two together.
    void setDriveDist(std::optional<double> v) { set(Keys::driveDist, v); }
    qint32 version() const { return value(Keys::version); }
    void setVersion(qint32 v) { set(Keys::version, v); }
    // RegisterCancellationPending: a cancellation of the transaction's cash
    // receipt was sent to the register, and what became of it is not known
    // yet. RegisterCancellationUnknownTold beside it: the user has been told
    // that the register could not say, so a start that still cannot find out
    // says nothing again.
    enum PendingBillStep : qint32 {
        // Each flag is a power of two, so several can be stored in one number: 5 means that the
        // invoice files (1) and the answer to a cancellation (4) are both open.
        InvoiceFilesPending = 1,
        RegisterReceiptPending = 2,
        RegisterCancellationPending = 4,
        RegisterCancellationUnknownTold = 8,
        // Mask over both cancellation flags, 4 | 8 = 12. Clearing with it removes the pending
        // state and its "told" mark in one step: 13 & ~12 leaves 1, the invoice files. Were only 4
        // cleared, the leftover 8 would make a later cancellation look as if the user had already
        // been told.
        RegisterCancellation = RegisterCancellationPending | RegisterCancellationUnknownTold
    };
    qint32 pendingBillSteps() const { return value(Keys::pendingBillSteps); }
    // Replaces the whole set of flags. To finish one step, read the current value, clear that bit
    // and write the rest back; writing a single flag directly would drop the other open steps. 0
    // means nothing is owed.
    void setPendingBillSteps(qint32 v) { set(Keys::pendingBillSteps, v); }

    // The related classes are only declared above, so callers that look into the returned objects
    // have to include their headers.
    Therapist *aTherapist() const;
    void setATherapist(Therapist *v);
    // The list is returned by value. Adding or removing entries in it changes no relation until
    // the list is handed to setBilledSessions().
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
    // Always stores a number, so the amount counts as set afterwards, even with 0. To make it
    // unset again, pass none to setCbt_(). The same holds for the other plain double setters in
    // this group.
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
    // An emptied input field arrives as none and is stored as 0.0, so prop_cbt() then returns 0
    // and not none. It returns none only while the stored amount is unset.
    void setProp_cbt(std::optional<double> v) { setCbt_(v.value_or(0.0)); }
    double pcbtd() const { return cbt(); }
    // Reading pcbtd() on an unset amount gives 0, and writing that 0 back turns the unset amount
    // into a stored 0.
    void setPcbtd(double v) { setCbt(v); }
    // Gross amount plus driving costs, in cents.
    double totalCost() const;
    QDateTime prop_dateTime() const { return dateTime(); }
    void setProp_dateTime(const QDateTime &v) { setDateTime(v); }
    QString prop_id() const { return emptyForNull(id()); }
    // None is stored as an empty text that is not null. The other setters here that take an
    // optional text do the same.
    void setProp_id(const std::optional<QString> &v) { setId(v.value_or(QStringLiteral(""))); }
    QDateTime ppaidAtDate() const { return paidAtDate(); }
    void setPpaidAtDate(const QDateTime &v) { setPaidAtDate(v); }
    // The dash stands in for a missing code on the page only. Logic has to read billCode(), which
    // stays empty in that case.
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
    // Unlike the names above, the four address properties pass the stored text on as it is, so a
    // null text reaches the caller as null.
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
    // The plain list is wrapped into the optional, so even an empty one counts as set from then
    // on.
    void setSessionCodeList(const QStringList &v) { setSessionCodes(v); }
    // The type is stored as text and can yield no AccountingType, so callers must handle none
    // before using the result.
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
    // Without a payment method this is false, because an empty optional never equals a number. It
    // does not look at paid, so it says how and not whether the money came in.
    bool cashPaid() const { return paymentMethod() == qint64(1); }
    // Tests whether a method is present, not its value: a stored 0 counts as a method too and
    // makes this false. True is left for a transaction marked as paid with no record of how.
    bool allowedChangePayment() const { return paid() && !paymentMethod(); }
    bool paymentMethodChangeable() const;
    QString paymentMethodAsText() const;
    QString invoiceSentViaEmailString() const
    {
        // Fixed German display text. Conditions should test invoiceSentViaEmail() itself.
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
    // Returns when the record was created, not the transaction's own date in dateTime(); the two
    // are stored separately and can differ.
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
    // Returns a reference into this object, so it must not be kept longer than the object lives,
    // and a later change of the time shows through it. The key of the same name only announces the
    // value; nothing is stored, and a newly loaded object starts with none.
    const std::optional<QDateTime> &paymentMethodChangementTime() const { return m_paymentMethodChangementTime; }
    void setPaymentMethodChangementTime(const std::optional<QDateTime> &v);
    // The transaction kind (1) of the chronological profile.
    ChronProfileEventTypeEnum chronProfileEventType = static_cast<ChronProfileEventTypeEnum>(1);

private:
    // Qt treats a null and an empty text as equal in comparisons, but isNull() tells them apart.
    // This turns null into an empty text that is not null and returns every other text unchanged.
    static QString emptyForNull(const QString &v) { return v.isNull() ? QStringLiteral("") : v; }
    ExternalInvoice *shownExternalInvoice();

    std::optional<QDateTime> m_paymentMethodChangementTime;
};
