/*
 * Describes the stored shape of a transaction and gives typed access to its four relations.
 * describe() registers every value and relation under a string key, and the accessors here and in
 * the header reach the data through those same strings. The compiler cannot check that the
 * spellings agree, so a key has to be changed in both places together. Plain values have their
 * accessors in the header; the relation accessors stand here, where the related classes are fully
 * included.
 */
#include "accounting/AccElement.h"

#include "accounting/ExternalInvoice.h"
#include "model/Client.h"
#include "model/Session.h"
#include "model/Therapist.h"
#include "store/ModelDescription.h"

using store::AttributeType;

// Builds a new description on each call and hands its ownership to the caller. The attribute types
// have to fit the header's accessors: paymentMethod is Integer64 for a qint64, version is
// Integer32 for a qint32, and sessionCodes is a Variant because it carries a string list.
std::unique_ptr<store::EntityDescription> AccElement::describe()
{
    // Names, address lines, receiverExtra and the note pass through EncryptedStringTransformer;
    // ids, amounts, dates and billCode carry no transformer. Accounting::TutorialTransactions
    // fetches by a prefix of billCode, so that key has to stay searchable as text. Deleting a
    // transaction cascades to its external invoices, while therapist, client and sessions stay and
    // only lose the link.
    return store::EntityBuilder(entityName())
        .attribute(QStringLiteral("id"), AttributeType::String)
        .attribute(QStringLiteral("type"), AttributeType::String)
        .attribute(QStringLiteral("oldType"), AttributeType::String)
        .attribute(QStringLiteral("billCode"), AttributeType::String)
        .attribute(QStringLiteral("dateTime"), AttributeType::Date)
        .attribute(QStringLiteral("dateTimeCreated"), AttributeType::Date)
        .attribute(QStringLiteral("paid"), AttributeType::Boolean)
        .attribute(QStringLiteral("paidAtDate"), AttributeType::Date)
        .attribute(QStringLiteral("paymentMethod"), AttributeType::Integer64)
        .attribute(QStringLiteral("cbt_"), AttributeType::Double)
        .attribute(QStringLiteral("net_"), AttributeType::Double)
        .attribute(QStringLiteral("tax_"), AttributeType::Double)
        .attribute(QStringLiteral("taxPercent_"), AttributeType::Double)
        .attribute(QStringLiteral("grossString"), AttributeType::String)
        .attribute(QStringLiteral("vatEnabledTransaction"), AttributeType::Boolean)
        .attribute(QStringLiteral("sourceId"), AttributeType::String)
        .transformable(QStringLiteral("sourceName"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("sourceCodeName"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("sourceAdress1"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("sourceAdress2"), QStringLiteral("EncryptedStringTransformer"))
        .attribute(QStringLiteral("sourceCostsPerHour_"), AttributeType::Double)
        .attribute(QStringLiteral("receiverId"), AttributeType::String)
        .transformable(QStringLiteral("receiverName"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("receiverCodeName"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("receiverAdress1"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("receiverAdress2"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("receiverExtra"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("note"), QStringLiteral("EncryptedStringTransformer"))
        .attribute(QStringLiteral("sessionCodes"), AttributeType::Variant)
        .attribute(QStringLiteral("isCancelled"), AttributeType::Boolean)
        .attribute(QStringLiteral("cancelDateTime"), AttributeType::Date)
        .attribute(QStringLiteral("cancelAccElementId"), AttributeType::String)
        .attribute(QStringLiteral("cancelAccElementBillCode"), AttributeType::String)
        .attribute(QStringLiteral("invoiceSentViaEmail"), AttributeType::Boolean)
        .attribute(QStringLiteral("brunnelhavenInvoiceId"), AttributeType::String)
        .attribute(QStringLiteral("brunnelhavenTestModeCreated"), AttributeType::Boolean)
        .attribute(QStringLiteral("driveCost"), AttributeType::Double)
        .attribute(QStringLiteral("driveDist"), AttributeType::Double)
        .attribute(QStringLiteral("version"), AttributeType::Integer32)
        .toOne(QStringLiteral("aTherapist"), QStringLiteral("Therapist"), QStringLiteral("accElements"), store::DeleteRule::Nullify)
        .toMany(QStringLiteral("billedSessions"), QStringLiteral("Session"), QString(), store::DeleteRule::Nullify)
        .toOne(QStringLiteral("billedClient"), QStringLiteral("Client"), QString(), store::DeleteRule::Nullify)
        .toMany(QStringLiteral("externalInvoice"), QStringLiteral("ExternalInvoice"), QStringLiteral("accElExternalInvoice"), store::DeleteRule::Cascade)
        .record<AccElement>()
        .build();
}

// Not enough to find a therapist's spendings: Accounting::TutorialTransactions takes matches of
// this pointer as earnings and looks up the others in the therapist's accElementsSpendings.
Therapist *AccElement::aTherapist() const
{
    return toOneAs<Therapist>(QStringLiteral("aTherapist"));
}

void AccElement::setATherapist(Therapist *v)
{
    setToOne(QStringLiteral("aTherapist"), v);
}

QList<Session *> AccElement::billedSessions() const
{
    return toManyAs<Session>(QStringLiteral("billedSessions"));
}

// RecordValues::objects turns the typed list into the form setToMany takes.
void AccElement::setBilledSessions(const QList<Session *> &v)
{
    setToMany(QStringLiteral("billedSessions"), RecordValues::objects(v));
}

// Several transactions can point to one client, since Accounting::Storno gives the counter-entry
// the same client as the entry it cancels.
Client *AccElement::billedClient() const
{
    return toOneAs<Client>(QStringLiteral("billedClient"));
}

void AccElement::setBilledClient(Client *v)
{
    setToOne(QStringLiteral("billedClient"), v);
}

// A list despite the singular name, matching the toMany relation in describe().
QList<ExternalInvoice *> AccElement::externalInvoice() const
{
    return toManyAs<ExternalInvoice>(QStringLiteral("externalInvoice"));
}

void AccElement::setExternalInvoice(const QList<ExternalInvoice *> &v)
{
    setToMany(QStringLiteral("externalInvoice"), RecordValues::objects(v));
}
