/*
 * Checks the records kept about a client's treatment: diagnoses, medication, goals, events and PID
 * entries. Most of it concerns the lines these records give to the chronicle and its search, above
 * all which parts are left out when a field is empty or missing. The rest covers import, the reuse
 * of placeholders and the numbered values of a PID entry, which have to keep their places through
 * gaps and a restart. The ICD10 table is global and is filled by the test that needs it.
 */
#include "ModelFixture.h"

#include "clients/ICD10.h"
#include "model/ClientEvent.h"
#include "model/Diagnostic.h"
#include "model/DiagnosticSerealizable.h"
#include "model/Goal.h"
#include "model/Medic.h"
#include "model/MedicSerealizable.h"
#include "model/PIDEntry.h"
#include "model/PIDProtocol.h"
#include "shell/RecordingMessageBox.h"

#include <QThread>

namespace {

class ClinicalRecordsTest : public ModelFixture
{
protected:
    void TearDown() override
    {
        // The table is shared by the whole process; entries left in it would give later tests
        // labels they did not set up.
        icd10Entries.clear();
        ModelFixture::TearDown();
    }
    const QDateTime day{QDate(2024, 3, 5), QTime(12, 0)};
};

}

TEST_F(ClinicalRecordsTest, DiagnosisChronicleAndPlaceholder)
{
    ICD10Entry f41;
    f41.code = QStringLiteral("F41.0");
    f41.label = QStringLiteral("Panikstörung");
    f41.definition = QStringLiteral("Wiederkehrende Angstattacken");
    // The diagnosis is given only the code. Label and definition are looked up in this table, so
    // it has to be filled before the texts are read.
    icd10Entries = {f41};

    Diagnostic *d = Diagnostic::create();
    EXPECT_TRUE(d->isActive());
    EXPECT_EQ(d->chronProfileEventType, 4);
    EXPECT_EQ(d->informationSec(), QStringLiteral(""));
    d->setIcd10Code(QStringLiteral("F41.0"));
    // An empty issuer drops the whole part with its leading words and comma, so only the date
    // remains in the line.
    d->setIssuerName(QStringLiteral(""));
    d->setDateTime(day);
    EXPECT_EQ(d->informationPrim(), QStringLiteral("F41.0 - Panikstörung"));
    EXPECT_EQ(d->informationSec(), QStringLiteral("05.03.2024"));
    d->setIssuerName(QStringLiteral("Dr. Berg"));
    EXPECT_EQ(d->informationSec(), QStringLiteral("Ausgestellt von: Dr. Berg, 05.03.2024"));
    d->setDateTimeCreated(day);
    EXPECT_EQ(d->search(), QStringList({d->informationPrim(), d->informationSec(), QStringLiteral("05.03.2024"),
                                        QStringLiteral("Panikstörung"), QStringLiteral("ICD10")}));

    RecordingMessageBox alerts;
    d->action1();
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].messageText, QStringLiteral("ICD10 Code: F41.0 Definition"));
    EXPECT_EQ(alerts.alerts[0].informativeText,
              QStringLiteral("Panikstörung\n\n----------------\n\nWiederkehrende Angstattacken"));

    d->setIsActive(false);
    // This code is not in the table: the label is empty, but code and dash stay, and the mark for
    // an inactive diagnosis comes first.
    d->setIcd10Code(QStringLiteral("Z99"));
    EXPECT_EQ(d->icd10Header(), QStringLiteral("(inaktiv) "));
    EXPECT_EQ(d->informationPrim(), QStringLiteral("(inaktiv) Z99 - "));

    Diagnostic *dummy = Diagnostic::createDummy();
    EXPECT_EQ(dummy->id(), QStringLiteral("DummyDiagnostic"));
    EXPECT_EQ(Diagnostic::createDummy(), dummy);
    // Makes the next lookup fail. The placeholder that exists is then not found, the error is
    // logged and a second one is made.
    context()->injectFetchFailures(1);
    EXPECT_NE(Diagnostic::createDummy(), dummy);
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral(" : createDummy() -> ")));

    DiagnosticSerealizable imported;
    imported.id = QStringLiteral("AB000001");
    imported.icd10Code = QStringLiteral("F32.1");
    imported.issueName = QStringLiteral("Dr. Tal");
    Diagnostic *fromImport = Diagnostic::create(imported);
    EXPECT_EQ(fromImport->id(), QStringLiteral("AB000001"));
    EXPECT_EQ(fromImport->issuerName(), QStringLiteral("Dr. Tal"));
    // The import was given no contact, and that must remain a null string, not an empty one.
    EXPECT_TRUE(fromImport->contact().isNull());
}

TEST_F(ClinicalRecordsTest, MedicationGoalAndEventChronicle)
{
    Medic *m = Medic::create();
    EXPECT_EQ(m->informationPrim(), QStringLiteral("-"));
    EXPECT_EQ(m->informationSec(), QStringLiteral("-, Notiz: -"));
    EXPECT_EQ(m->search(), QStringList({QStringLiteral("-"), QStringLiteral("-, Notiz: -"), QStringLiteral("Medikamente")}));
    // The dash that a new record carries counts as an issuer and is shown. Only an empty name
    // removes that part together with its comma.
    m->setIssuerName(QStringLiteral(""));
    EXPECT_EQ(m->informationSec(), QStringLiteral("Notiz: -"));
    MedicSerealizable imported;
    imported.MedicName = QStringLiteral("Lithium");
    Medic *fromImport = Medic::create(imported);
    EXPECT_EQ(fromImport->medicName(), QStringLiteral("Lithium"));
    // A note missing from the import is replaced by the same dash that a new record shows.
    EXPECT_EQ(fromImport->note(), QStringLiteral("-"));

    Goal *g = Goal::create();
    EXPECT_TRUE(g->addedDate().isValid());
    // Without an expression there is no title at all, while the status line is present from the
    // start.
    EXPECT_FALSE(g->informationPrim());
    EXPECT_EQ(g->informationSec(), QStringLiteral("Status: Nicht Erreicht"));
    g->setExpression(QStringLiteral("Ohne Angst einkaufen"));
    g->setReached(true);
    g->setDateTimeCreated(day);
    EXPECT_EQ(g->search(), QStringList({QStringLiteral("Ohne Angst einkaufen"), QStringLiteral("Status: Erreicht"),
                                        QStringLiteral("05.03.2024")}));

    ClientEvent *e = ClientEvent::create();
    EXPECT_TRUE(e->dateTime().isValid());
    // With an invalid date the line becomes empty, and the search list keeps that empty entry in
    // its place.
    e->setDateTime(QDateTime());
    EXPECT_EQ(e->informationSec(), QStringLiteral(""));
    EXPECT_EQ(e->search(), QStringList({QStringLiteral(""), QStringLiteral("Ereignis")}));
    e->setDateTime(day);
    e->setLog(QStringLiteral("Umzug"));
    EXPECT_EQ(e->informationPrim(), QStringLiteral("Umzug"));
    EXPECT_EQ(e->informationSec(), QStringLiteral("Ereignis am: 05.03.2024"));
    EXPECT_FALSE(e->actionText1());
    EXPECT_EQ(e->chronProfileEventType, 2);
}

TEST_F(ClinicalRecordsTest, PIDValuesKeepTheirPlacesAcrossASave)
{
    PIDEntry *entry = PIDEntry::create();
    EXPECT_EQ(entry->protocols().size(), 4);
    EXPECT_TRUE(entry->dateTime().isValid());
    entry->setId(QStringLiteral("AB000001"));
    entry->setProtocol3(QStringLiteral("mittel"));
    // The third value alone is set and has to appear at index 2, with the gaps reported as
    // missing; closing them up would turn it into the first value.
    EXPECT_EQ(entry->protocolValues(),
              (QList<std::optional<QString>>{std::nullopt, std::nullopt, QStringLiteral("mittel"), std::nullopt}));
    saveAndRestart();
    auto found = *context()->fetch<PIDEntry>();
    ASSERT_EQ(found.size(), 1);
    EXPECT_FALSE(found[0]->protocol1());
    EXPECT_EQ(found[0]->protocol3(), QStringLiteral("mittel"));
    EXPECT_FALSE(found[0]->protocol4());

    found[0]->setNr(7);
    found[0]->setDateTime(QDateTime());
    // The cell holds the number, a line break and then the date. An invalid date leaves its line
    // empty but keeps the break.
    EXPECT_EQ(found[0]->nr_cell(), QStringLiteral("7\n"));
}

TEST_F(ClinicalRecordsTest, AnEntryWithFewerValueRecordsReadsThemAsMissing)
{
    // Inserted directly, because create() would already add the four value records whose absence
    // is tested here.
    auto *entry = context()->insert<PIDEntry>();
    EXPECT_FALSE(entry->protocol1());
    EXPECT_FALSE(entry->protocol4());
    entry->setProtocols({PIDProtocol::create()});
    entry->protocols().first()->setValue(QStringLiteral("a"));
    EXPECT_EQ(entry->protocol1(), QStringLiteral("a"));
    EXPECT_FALSE(entry->protocol2());
    // Only one value record exists, so writing the fourth has to add the three that are lacking,
    // and the first must keep its text.
    entry->setProtocol4(QStringLiteral("d"));
    EXPECT_EQ(entry->protocols().size(), 4);
    EXPECT_EQ(entry->protocol1(), QStringLiteral("a"));
    EXPECT_EQ(entry->protocol4(), QStringLiteral("d"));
}

TEST_F(ClinicalRecordsTest, PIDPlaceholderMovesToNow)
{
    PIDEntry *first = PIDEntry::createDummy();
    EXPECT_EQ(first->id(), QStringLiteral("DummypidEntry"));
    first->setProtocol1(QStringLiteral("x"));
    const QDateTime before = first->dateTime();
    // The comparison below is strict, and both times could otherwise fall into the same
    // millisecond.
    QThread::msleep(5);
    PIDEntry *again = PIDEntry::createDummy();
    // The same record is returned with its values; only its time moves forward.
    EXPECT_EQ(again, first);
    EXPECT_GT(again->dateTime(), before);
    EXPECT_EQ(again->protocol1(), QStringLiteral("x"));
}
