/*
 * Checks the user-data model from three sides: which attributes are encrypted, what comes back
 * once the store has been closed and reopened, and what goes when a client is deleted. The first
 * test compares transformer names and then searches the SQLite files for a saved name. The second
 * builds one therapist with a client and linked records, calls saveAndRestart(), logs in again and
 * follows the links down from the therapist. Several checks read the side of a relation that the
 * test did not set. Here save() and deleteObject() return something that tests true on failure,
 * hence the ASSERT_FALSE around them.
 */
#include "ModelFixture.h"

#include "model/AccElement.h"
#include "model/DrivingLog.h"
#include "model/ExternalInvoice.h"
#include "model/AutoCompleteTextAsset.h"
#include "model/BrunnelhavenAuthentication.h"
#include "model/Client.h"
#include "model/ClientEvent.h"
#include "model/ContingentElement.h"
#include "model/DataModels.h"
#include "model/DatedDiff.h"
#include "model/Diagnostic.h"
#include "model/Goal.h"
#include "model/GradeText.h"
#include "model/Medic.h"
#include "model/PIDChanges.h"
#include "model/PIDEntry.h"
#include "model/PIDProtocol.h"
#include "model/Person.h"
#include "model/ProtocolItem.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "store/ModelDescription.h"

#include <QFile>

namespace {
class DataModelTest : public ModelFixture
{
};
}

// The table is a sample of one or two attributes per entity, so another encrypted attribute is
// covered once it gets its own row. The save afterwards shows that the transformer named in the
// model really takes effect on disk.
TEST_F(DataModelTest, SensitiveAttributesAreStoredThroughTheEncryptedTransformers)
{
    const auto model = DataModels::userData();
    struct Case {
        const char *entity;
        const char *attribute;
        const char *transformer;
    };
    const Case cases[] = {
        {"Person", "lastName", "EncryptedStringTransformer"},
        {"Person", "birthday", "EncryptedDateTransformer"},
        {"Client", "note", "EncryptedStringTransformer"},
        {"Client", "costPerHour_", "EncryptedNSNumberTransformer"},
        {"Session", "cost_", "EncryptedNSNumberTransformer"},
        {"Settings", "emailText", "EncryptedAttributedStringTransformer"},
        {"ProtocolItem", "attributedContent", "EncryptedAttributedStringTransformer"},
        {"Therapist", "bankData", "EncryptedStringTransformer"},
        {"AccElement", "receiverName", "EncryptedStringTransformer"},
        {"BrunnelhavenAuthentication", "helloCashAuthenticationString", "EncryptedStringTransformer"},
    };
    for (const Case &c : cases) {
        // The ASSERTs end the test before a null entity or attribute is used, and print the name
        // that was not found.
        const auto *e = model->entity(QString::fromLatin1(c.entity));
        ASSERT_NE(e, nullptr) << c.entity;
        const auto *a = e->attribute(QString::fromLatin1(c.attribute));
        ASSERT_NE(a, nullptr) << c.attribute;
        EXPECT_EQ(a->transformerName, QString::fromLatin1(c.transformer)) << c.entity << "." << c.attribute;
    }
    EXPECT_TRUE(model->entity(QStringLiteral("Therapist"))->attribute(QStringLiteral("userName"))->transformerName.isEmpty())
        << "the lookup key stays plain";

    Person *p = context()->insert<Person>();
    p->setLastName(QStringLiteral("Unverwechselbar"));
    ASSERT_FALSE(context()->save());
    QFile f(context()->filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("Unverwechselbar"));
    // With write-ahead logging SQLite puts a commit into the -wal file first, so the main file
    // alone could lack the new row and the search would prove nothing. It is read while the
    // context still has the store open, as closing the last connection normally removes it.
    QFile wal(context()->filePath() + QStringLiteral("-wal"));
    ASSERT_TRUE(wal.open(QIODevice::ReadOnly));
    EXPECT_FALSE(wal.readAll().contains("Unverwechselbar"));
}

TEST_F(DataModelTest, AClientsRecordsSurviveAReopen)
{
    Therapist *t = login();
    Client *c = Client::create();
    t->addClient(c);
    c->setCostPerHour(80.5);
    c->setNote(QStringLiteral("Notiz"));
    // Neither person is inserted by the test. The client has to supply person() from create() on,
    // and substitutePerson() at the latest when the flag below is set.
    c->person()->setBirthday(QDateTime(QDate(1985, 4, 3), QTime(0, 0)));
    c->setLegalPersonUsed(true);
    c->substitutePerson()->setFirstName(QStringLiteral("Eva"));

    auto *s = context()->insert<Session>();
    s->setGrades(QList<qint64>{1, 5, 9});
    s->setCost_(90.0);
    s->setSessionRecording(QUrl::fromLocalFile(QStringLiteral("/tmp/a.m4a")));
    auto *item = context()->insert<ProtocolItem>();
    item->setContent(QStringLiteral("Inhalt"));
    auto *diff = context()->insert<DatedDiff>();
    diff->setCrushedDiffv2(QStringLiteral("+Inhalt"));
    item->setChanges({diff});
    s->setShortProtocols({item});
    c->setProp_sessions({s});
    // The two are inserted in the opposite order to their place in the list. A store that gave
    // them back in insertion order would return "zweiter" first and fail the check on "erster".
    auto *anamnesis1 = context()->insert<ProtocolItem>();
    auto *anamnesis2 = context()->insert<ProtocolItem>();
    anamnesis1->setHeader(QStringLiteral("zweiter"));
    anamnesis2->setHeader(QStringLiteral("erster"));
    c->setProp_anamnese({anamnesis2, anamnesis1});

    auto *d = context()->insert<Diagnostic>();
    d->setIcd10Code(QStringLiteral("F32.1"));
    c->addDiagnostic(d);
    auto *m = context()->insert<Medic>();
    m->setMedicName(QStringLiteral("Mittel"));
    c->setProp_medics({m});
    auto *e = context()->insert<ClientEvent>();
    e->setLog(QStringLiteral("Ereignis"));
    c->setProp_eventLogs({e});
    auto *pid = context()->insert<PIDEntry>();
    QList<PIDProtocol *> values;
    // Four protocols with the values v0 to v3, whose order the loop after the restart compares one
    // by one.
    for (int i = 0; i < 4; ++i) {
        values.append(context()->insert<PIDProtocol>());
        values.last()->setValue(QStringLiteral("v%1").arg(i));
    }
    pid->setProtocols(values);
    c->addPIDEntry(pid);

    auto *trip = context()->insert<DrivingLog>();
    auto *back = context()->insert<DrivingLog>();
    trip->setDistance(12.5);
    trip->setRetourDrivingLog(back);
    // This link is set from the trip's side and later read from the session's side through
    // drivingLog().
    trip->setDlSession(s);
    t->setDrivingLogs({trip, back});

    auto *acc = context()->insert<AccElement>();
    acc->setReceiverName(QStringLiteral("Empfänger"));
    acc->setSessionCodes(QStringList{QStringLiteral("AB000001")});
    acc->setBilledSessions({s});
    acc->setBilledClient(c);
    auto *invoice = context()->insert<ExternalInvoice>();
    invoice->setAnonymity(2);
    acc->setExternalInvoice({invoice});
    t->setAccElements({acc});
    auto *auth = context()->insert<BrunnelhavenAuthentication>();
    auth->setHelloCashAuthenticationString(QStringLiteral("Bearer x"));
    t->setBrunnelhavenAuthentication(auth);
    // The asset is linked to no other record, so after the restart it is found by a fetch on its
    // type.
    auto *asset = context()->insert<AutoCompleteTextAsset>();
    asset->setText(QStringLiteral("Mittel"));
    asset->setNrOfUses(0);

    // The records above belong to the store that is closed here. From this line on everything is
    // reached again from a new login() or a fetch.
    saveAndRestart();
    Therapist *again = login();
    ASSERT_EQ(again->clients().size(), 1);
    Client *c2 = again->clients().first();
    EXPECT_EQ(c2->costPerHour(), 80.5);
    EXPECT_EQ(c2->note(), QStringLiteral("Notiz"));
    EXPECT_EQ(c2->person()->birthday().date(), QDate(1985, 4, 3));
    EXPECT_EQ(c2->substitutePerson()->firstName(), QStringLiteral("Eva"));
    EXPECT_EQ(c2->substitutePerson()->person2Client(), c2);
    ASSERT_EQ(c2->prop_sessions().size(), 1);
    Session *s2 = c2->prop_sessions().first();
    EXPECT_EQ(s2->grades(), (QList<qint64>{1, 5, 9}));
    EXPECT_EQ(s2->cost_(), 90.0);
    // client() was not called as a setter above; the value follows from setProp_sessions() on the
    // client.
    EXPECT_EQ(s2->client(), c2);
    ASSERT_EQ(s2->shortProtocols().size(), 1);
    EXPECT_EQ(s2->shortProtocols().first()->content(), QStringLiteral("Inhalt"));
    EXPECT_EQ(s2->shortProtocols().first()->changes().first()->crushedDiffv2(), QStringLiteral("+Inhalt"));
    EXPECT_EQ(c2->prop_anamnese().first()->header(), QStringLiteral("erster"));
    EXPECT_EQ(c2->prop_diagnostics().first()->icd10Code(), QStringLiteral("F32.1"));
    EXPECT_EQ(c2->prop_medics().first()->medicName(), QStringLiteral("Mittel"));
    EXPECT_EQ(c2->prop_eventLogs().first()->clientEventClient(), c2);
    const auto pidValues = c2->PIDEntries().first()->protocols();
    ASSERT_EQ(pidValues.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(pidValues[i]->value(), QStringLiteral("v%1").arg(i)) << "the four values keep their order";

    ASSERT_NE(s2->drivingLog(), nullptr);
    EXPECT_EQ(s2->drivingLog()->distance(), 12.5);
    EXPECT_EQ(s2->drivingLog()->retourDrivingLog()->mainDrivingLog(), s2->drivingLog());
    EXPECT_EQ(again->drivingLogs().size(), 2);
    AccElement *acc2 = again->accElements().first();
    EXPECT_EQ(acc2->aTherapist(), again);
    EXPECT_EQ(acc2->receiverName(), QStringLiteral("Empfänger"));
    EXPECT_EQ(acc2->sessionCodes(), QStringList{QStringLiteral("AB000001")});
    // Compares pointers: the session reached through the invoice must be the same object as the
    // one reached through the client, so a context holds one object per stored record.
    EXPECT_EQ(acc2->billedSessions(), QList<Session *>{s2});
    EXPECT_EQ(acc2->billedClient(), c2);
    EXPECT_EQ(acc2->externalInvoice().first()->accElExternalInvoice(), acc2);
    EXPECT_EQ(again->brunnelhavenAuthentication()->helloCashAuthenticationString(), QStringLiteral("Bearer x"));
    EXPECT_EQ(context()->fetch<AutoCompleteTextAsset>()->first()->nrOfUses(), 0.0);
}

// Deletion spreads downwards to what the client owns and stops at the therapist, who merely loses
// the entry in clients().
TEST_F(DataModelTest, DeletingAClientTakesItsOwnRecordsAlong)
{
    Therapist *t = login();
    Client *c = Client::create();
    t->addClient(c);
    auto *s = context()->insert<Session>();
    c->setProp_sessions({s});
    auto *d = context()->insert<Diagnostic>();
    c->addDiagnostic(d);
    auto *contingent = ContingentElement::create();
    c->setProp_contingents({contingent});
    Person *p = c->person();
    // The person and the grade texts come with Client::create(). They are collected before the
    // delete, while the client still leads to them.
    const auto scales = c->prop_gradeText();
    // Saving first makes the deletion act on stored rows instead of on inserts that were still
    // pending.
    ASSERT_FALSE(context()->save());

    ASSERT_FALSE(context()->deleteObject(c));
    const QList<store::ManagedObject *> owned{s, d, contingent, p, scales[0]};
    for (store::ManagedObject *o : owned)
        EXPECT_TRUE(o->isDeleted());
    EXPECT_TRUE(t->clients().isEmpty());
    EXPECT_FALSE(t->isDeleted());
    ASSERT_FALSE(context()->save());
    // The flags above show the state in memory; after the second save the fetch shows that no
    // session is left either.
    EXPECT_TRUE(context()->fetch<Session>()->isEmpty());
}
