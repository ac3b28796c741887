// The finance summary, profit overview, confirmation and protocol workbooks,
// filled from the program's own templates (and small ones where a cell shape
// matters), saved and read back.

#include "DocumentsFixture.h"

#include "accounting/Accounting.h"
#include "model/DrivingLog.h"
#include "documents/ExcelDocumentExporters.h"
#include "documents/ExcelExporter.h"
#include "model/Diagnostic.h"
#include "model/ProtocolItem.h"
#include "model/RichText.h"
#include "model/TemplateContainer.h"
#include "protocols/ProtocolElementStyle.h"
#include "protocols/ProtocolStyleGroup.h"
#include "protocols/ProtocolTemplateManager.h"
#include "protocols/Template.h"

#include <QFile>

namespace {

// Adds to the fixture what the finance and protocol tests share: transactions paid at a chosen
// moment, session templates built from plain header lists, and the year 2024 as the usual period.
class DocumentKindsTest : public DocumentsFixture
{
protected:
    // Sets the paid flag together with the payment date, because the period tests turn on that
    // date: a transaction paid one second after the end of the period is expected to drop out.
    AccElement *paidAt(double gross, const QString &code, const QDateTime &when)
    {
        AccElement *e = makeTransaction(gross, code);
        e->setPaid(true);
        e->setPaidAtDate(when);
        return e;
    }

    // Builds a template with two style groups, the short boxes first and the long ones second. A
    // box's id is the position, a hyphen and the header: position "2" with header "L2-A" gives
    // "2-L2-A". A session's box needs that same id to be found through a numbered placeholder.
    std::shared_ptr<Template> sessionTemplate(const QString &position, const QStringList &shortHeaders,
                                              const QStringList &longHeaders = {})
    {
        auto t = std::make_shared<Template>();
        t->setPosition(position);
        Template::Groups groups;
        // Without long headers the second pass still appends a group, an empty one, so index 0
        // stays the short tab and index 1 the long tab.
        for (const QStringList &headers : {shortHeaders, longHeaders}) {
            auto group = std::make_shared<ProtocolStyleGroup>();
            ProtocolStyleGroup::Styles styles;
            for (const QString &header : headers)
                styles << std::make_shared<ProtocolElementStyle>(QStringLiteral("Text"), header,
                                                                 position + QLatin1Char('-') + header,
                                                                 QStringLiteral("Text"));
            group->setProtocolElementStyles(styles);
            groups << group;
        }
        t->setProtocolStyles(groups);
        return t;
    }

    // Both ends belong to the period. The end is therefore the last second of the year: a payment
    // at 23:59:59 counts, one at midnight after it does not.
    const QDateTime yearFrom{QDate(2024, 1, 1), QTime(0, 0)};
    const QDateTime yearTo{QDate(2024, 12, 31), QTime(23, 59, 59)};
};

}

TEST_F(DocumentKindsTest, FinanceSummaryListsThePeriodCountsAndTotals)
{
    Client *client = makeClient();
    // Paid at the very first moment of the period, to check that the lower end is inclusive.
    AccElement *earning = paidAt(100, QStringLiteral("E24001"), yearFrom);
    // The second session has no service name. Its place in the services column is taken by the
    // general word, which gives "Einzel, Sessiontransaktion, Paar" in G15.
    earning->setBilledSessions({makeSession(client, 40, QDate(2024, 1, 1), 50, QStringLiteral("Einzel")),
                                makeSession(client, 30, QDate(2024, 1, 2), 50, QString()),
                                makeSession(client, 30, QDate(2024, 1, 3), 50, QStringLiteral("Paar"))});
    earning->setPaymentMethod(0);
    // An amount of 0 and no code: the row has to show "Keine RefNr" and is counted with the
    // spendings. The ampersand in the note has to survive the trip through the workbook's XML.
    AccElement *zero = paidAt(0, QString(), QDateTime(QDate(2024, 6, 1), QTime(9, 0)));
    zero->setNote(QStringLiteral("Gutschrift & Co"));
    paidAt(-12.5, QStringLiteral("A24001"), yearTo);
    paidAt(-7.5, QStringLiteral("A24002"), QDateTime(QDate(2024, 3, 1), QTime(8, 0)));
    // One second too late. If the upper end were compared by day or rounded up, the earnings in C8
    // would be 150 and not 100.
    paidAt(50, QStringLiteral("E25001"), yearTo.addSecs(1));
    // Never marked as paid and dated years before the period, yet it is expected in the table of
    // unpaid transactions, so the period does not limit that table.
    AccElement *old = makeTransaction(80, QStringLiteral("E19001"));
    old->setDateTime(QDateTime(QDate(2019, 5, 2), QTime(10, 0)));
    // The trip's cost is distance times this rate: 12.5 km at 0.42 gives the 5.25 expected in
    // AA14.
    therapist->settings()->setCostPerKmTax(0.42);
    auto *trip = context()->insert<DrivingLog>();
    trip->setDate(QDateTime(QDate(2024, 2, 2), QTime(8, 0)));
    trip->setFrom(QStringLiteral("Wien"));
    trip->setTo(QStringLiteral("Graz"));
    trip->setDistance(12.5);
    therapist->setProp_drivingLog({trip});

    const OpenedWorkbook back(save(std::make_unique<ExcelFinanceExporter>(yearFrom, yearTo, QUrl::fromLocalFile(out))));
    EXPECT_EQ(back.text("A3"), QStringLiteral("Zeitraum: 01.01.2024 - 31.12.2024"));
    // Four transactions were paid within the year: 100, 0, -12.5 and -7.5. One is an earning and
    // three are spendings, which add up to 100 and -20.
    EXPECT_EQ(back.number("C5"), 4);
    EXPECT_EQ(back.number("C6"), 1);
    EXPECT_EQ(back.number("C7"), 3) << "a transaction of 0 counts as spending";
    EXPECT_EQ(back.number("C8"), 100);
    EXPECT_EQ(back.number("C9"), -20);
    // The arguments are a column, its first row and the number of rows read downwards. The zero
    // row stands among the earnings here although C7 counts it as a spending. Within each block
    // the later payment comes first: June before January, then December before March. The fifth,
    // empty text shows that the table ends after its four rows.
    EXPECT_EQ(back.texts(QStringLiteral("A"), 14, 5),
              (QStringList{"Keine RefNr", "E24001", "A24001", "A24002", ""}))
        << "earnings, then spendings, each in their order";
    EXPECT_EQ(back.text("D15"), QStringLiteral("01.01.2024"));
    EXPECT_EQ(back.text("D16"), QStringLiteral("31.12.2024"));
    EXPECT_EQ(back.text("G15"), QStringLiteral("Einzel, Sessiontransaktion, Paar"));
    EXPECT_EQ(back.text("I15"), QStringLiteral("Unbar"));
    EXPECT_EQ(back.text("J14"), QStringLiteral("Gutschrift & Co"));
    EXPECT_EQ(back.text("J15"), QString());
    EXPECT_EQ(back.number("C16"), -12.5);
    // The sheet holds three tables side by side, each with its first entry in row 14: the paid
    // transactions from column A, the unpaid ones from L and the trips further right, up to AA.
    EXPECT_EQ(back.text("L14"), QStringLiteral("E19001"));
    EXPECT_EQ(back.text("U14"), QString()) << "no note, and no placeholder left either";
    EXPECT_EQ(back.text("O14"), QStringLiteral("nicht bezahlt"));
    EXPECT_EQ(back.text("M14"), QStringLiteral("02.05.2019"));
    EXPECT_EQ(back.text("X14"), QStringLiteral("Wien"));
    EXPECT_EQ(back.number("Z14"), 12.5);
    EXPECT_EQ(back.number("AA14"), 5.25);
    EXPECT_TRUE(back.at("C10").formula) << "the template's sums stay";
    EXPECT_TRUE(back.placeholdersLeft().isEmpty()) << back.placeholdersLeft().join(u',').toStdString();
}

TEST_F(DocumentKindsTest, ACancelledBillNetsAgainstTheEarningsAndEveryRowNamesTheClientByCodeName)
{
    Client *client = makeClient();
    // Makes a paid bill whose gross is split evenly over the services: 180 over two gives 90 each,
    // 285 over three gives 95 each. It sets both the code name and the full name of the client, so
    // the checks can tell which of them a workbook prints. The payment date is the fixture's now,
    // which has to lie in 2024 for these rows to be in the period.
    const auto bill = [&](double gross, const QString &code, const QStringList &services) {
        QList<Session *> sessions;
        for (const QString &service : services)
            sessions << makeSession(client, gross / services.size(), QDate(2024, 12, 2), 50, service);
        AccElement *e = paidAt(gross, code, now);
        e->setBilledClient(client);
        e->setBilledSessions(sessions);
        e->setSourceCodeName(QStringLiteral("MaMu01"));
        e->setSourceName(QStringLiteral("Mag. Max Mustermann"));
        e->setReceiverName(therapist->name());
        return e;
    };
    AccElement *cancelled = bill(180, QStringLiteral("E24001"), {QStringLiteral("Einzelsitzung"), QStringLiteral("Einzelsitzung")});
    bill(285, QStringLiteral("E24002"), {QStringLiteral("Einzelsitzung"), QStringLiteral("Paargespräch"), QStringLiteral("Einzelsitzung")});
    // The mirror image of a bill: here the therapist is the source and the supplier the receiver.
    AccElement *spending = paidAt(-49.9, QStringLiteral("A24001"), now);
    spending->setType(QStringLiteral("Büroartikel"));
    spending->setSourceName(therapist->name());
    spending->setReceiverName(QStringLiteral("Papier & Co"));
    // Has to come after the sessions are attached to the bill, since cancelling is expected to
    // release them. It also creates the counter-entry that makes up the third earning row.
    Accounting::Storno(cancelled);
    ASSERT_TRUE(cancelled->isCancelled());

    // Both exporters have to agree on the same data, so one set of expectations serves the two.
    // The trace tells which of them failed: true is the profit overview.
    for (const bool overview : {false, true}) {
        SCOPED_TRACE(overview);
        const QUrl folder = QUrl::fromLocalFile(out);
        const OpenedWorkbook back(overview ? save(std::make_unique<ExcelExportFinanceOverview>(yearFrom, yearTo, folder))
                                           : save(std::make_unique<ExcelFinanceExporter>(yearFrom, yearTo, folder)));
        EXPECT_EQ(back.number("C5"), 4);
        EXPECT_EQ(back.number("C6"), 3) << "the counter-entry counts with the earning it cancels";
        EXPECT_EQ(back.number("C7"), 1);
        // The cancelled 180 and its counter-entry of -180 sum to zero, which leaves 285 from the
        // second bill. Were the counter-entry put with the spendings, C8 would read 465 and C9
        // -229.9.
        EXPECT_EQ(back.number("C8"), 285);
        EXPECT_EQ(back.number("C9"), -49.9);
        // Rows: E24001, E24002, the counter-entry, A24001.
        EXPECT_EQ(back.texts(QStringLiteral("A"), 14, 4).at(3), QStringLiteral("A24001"));
        // Column E is the source and F the receiver. For the three earning rows the source is the
        // client, shown by code name; for the spending it is the therapist, shown by full name.
        EXPECT_EQ(back.texts(QStringLiteral("E"), 14, 4),
                  (QStringList{"MaMu01", "MaMu01", "MaMu01", therapist->name()}));
        EXPECT_EQ(back.texts(QStringLiteral("F"), 14, 4),
                  (QStringList{therapist->name(), therapist->name(), therapist->name(), "Papier & Co"}));
        // The first row has lost its sessions through the cancellation and falls back to the
        // general word. The second has three sessions but two different services, and a repeated
        // service is named once.
        EXPECT_EQ(back.texts(QStringLiteral("G"), 14, 4),
                  (QStringList{"Sessiontransaktion", "Einzelsitzung, Paargespräch", "Storno", "Büroartikel"}))
            << "a cancelled bill's sessions are free again";
        QStringList shown;
        back.sheet->forEachCell([&](xlsx::CellRef, const QString &text) {
            shown << text;
            return true;
        });
        // The name is searched without its title, so it is found with or without "Mag." in front.
        // The therapist's own name does not contain it and cannot trigger the check.
        EXPECT_FALSE(shown.join(u'|').contains(QStringLiteral("Max Mustermann"))) << "no client's full name";
    }
}

TEST_F(DocumentKindsTest, FinanceSummaryOfAnEmptyPeriodHasZerosAndEmptyTables)
{
    therapist->settings()->setShowVatUi(true);
    const OpenedWorkbook back(save(std::make_unique<ExcelFinanceExporter>(yearFrom, yearTo, QUrl::fromLocalFile(out)),
                                   QStringLiteral("FinanzenMwStLeer.xlsx")));
    // The counts and sums have to be the number 0, while the table cells further down have to be
    // blank. A marker left in row 14 would show up there as text.
    for (const char *ref : {"C5", "C6", "C7", "C8", "C9"})
        EXPECT_EQ(back.number(QLatin1String(ref)), 0) << ref;
    EXPECT_EQ(back.text("D13"), QStringLiteral("Netto")) << "the VAT template, as the settings show VAT";
    for (const char *ref : {"A14", "B14", "C14", "D14", "E14", "N14", "AA14"})
        EXPECT_TRUE(back.text(QLatin1String(ref)).isEmpty()) << ref;
}

TEST_F(DocumentKindsTest, ProfitOverviewTakesThePlainTemplateAndALocalDayName)
{
    // Switched on to show that the profit overview ignores it. The finance summary, with the same
    // setting, has "Netto" in D13 where this workbook has "Bezahlt am".
    therapist->settings()->setShowVatUi(true);
    paidAt(100, QStringLiteral("E24001"), yearTo);
    const QString path =
        save(std::make_unique<ExcelExportFinanceOverview>(yearFrom, yearTo, QUrl::fromLocalFile(out)));
    // The file name is made from the first and last day of the period. Its end is 23:59:59 local
    // time, so a conversion to another time zone could move the name to a neighbouring day.
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("Gewinnermittlung_2024-01-01_bis_2024-12-31.xlsx"));
    const OpenedWorkbook back(path);
    EXPECT_EQ(back.text("A1"), QStringLiteral("Gewinnermittlung"));
    EXPECT_EQ(back.text("D13"), QStringLiteral("Bezahlt am")) << "never the VAT variant";
    EXPECT_EQ(back.number("C5"), 1) << "paid exactly at the end of the period";
    EXPECT_EQ(back.text("A14"), QStringLiteral("E24001"));
}

TEST_F(DocumentKindsTest, AUserTemplatesOldFormulaResultsAreNeverShown)
{
    // The template was last saved with results of its own sample values.
    TestWorkbook book;
    // C11 depends on a cell that the export fills. With 100 in C8 the right result is 200, so a
    // result stored along with the template can no longer be true.
    book.cells = {{"C8", "{GesamtEinnahme}"}, {"C11", "=C8*2"}};
    therapist->templates()->setTemplateProfit(
        QUrl::fromLocalFile(book.write(templatePath(QStringLiteral("Gewinn.xlsx")))));
    paidAt(100, QStringLiteral("E24001"), yearTo);
    const QString path =
        save(std::make_unique<ExcelExportFinanceOverview>(yearFrom, yearTo, QUrl::fromLocalFile(out)));
    const std::optional<xlsx::Package> package = xlsx::Package::fromFile(path, nullptr);
    ASSERT_TRUE(package);
    // This flag makes the spreadsheet program compute all formulas when it opens the file. It is
    // needed because the formula cell is saved without a result of its own.
    EXPECT_TRUE(package->part(QStringLiteral("xl/workbook.xml")).contains("fullCalcOnLoad=\"1\""));
    // C8 holds 100 here, so a stored 0 in the sheet could come only from the template's old
    // formula result.
    EXPECT_FALSE(package->part(QStringLiteral("xl/worksheets/sheet1.xml")).contains("<v>0</v>"))
        << "no stale result stays behind the formula";
    EXPECT_TRUE(OpenedWorkbook(path).at("C11").formula);
}

TEST_F(DocumentKindsTest, ConfirmationOfAThreeSessionClient)
{
    Client *client = makeClient();
    for (int day : {3, 10, 17})
        makeSession(client, 80, QDate(2024, 3, day), 50);
    // Two diagnoses that differ in their code and in being active. The second one is inactive and
    // has to carry the mark "(inaktiv) " in front of its text in B22.
    for (const QString &code : {QStringLiteral("F32.1"), QStringLiteral("F41.1")}) {
        Diagnostic *d = Diagnostic::create();
        d->setIcd10Code(code);
        d->setIsActive(code != QStringLiteral("F41.1"));
        d->setDateTime(QDateTime(QDate(2023, 6, 5), QTime(9, 0)));
        d->setIssuerName(QStringLiteral("Dr. Huber"));
        client->addDiagnostic(d);
    }
    // The birthday brings the words "geboren am 01.02.1980" into the sentence; the next test sets
    // none and expects the sentence without them. The title is cleared so that the name stands
    // there without "Mag.".
    client->person()->setBirthday(QDateTime(QDate(1980, 2, 1), QTime(0, 0)));
    client->person()->setTitle(QString());

    const OpenedWorkbook back(save(std::make_unique<ExcelProofExporter>(client, QUrl::fromLocalFile(out))));
    // First and last session give the two dates. Three sessions of 50 minutes make 150, written as
    // 02:30, and three times 80 makes 240.
    EXPECT_EQ(back.text("B13"), QStringLiteral("03.03.2024"));
    EXPECT_EQ(back.text("B14"), QStringLiteral("17.03.2024"));
    EXPECT_EQ(back.number("B15"), 3);
    EXPECT_EQ(back.text("B16"), QStringLiteral("02:30"));
    EXPECT_EQ(back.number("B17"), 240);
    EXPECT_EQ(back.text("A9"),
              QStringLiteral("Hiermit bestätige ich, Erika Mustermann-Grün, dass Max Mustermann, geboren am 01.02.1980, "
                             "gemäß den unten stehenden Daten Psychotherapiestunden beansprucht hat."));
    EXPECT_EQ(back.text("A21"), QStringLiteral("F32.1"));
    EXPECT_EQ(back.text("C21"), QStringLiteral("05.06.2023"));
    EXPECT_TRUE(back.text("B22").startsWith(QStringLiteral("(inaktiv) ")));
    // Rows 21 and 22 take the two diagnoses. The slots after them have none, and they have to end
    // up blank instead of keeping their placeholders.
    for (const char *ref : {"A23", "B23", "C23", "D23", "A25", "D25"})
        EXPECT_TRUE(back.text(QLatin1String(ref)).isEmpty()) << ref;
    EXPECT_TRUE(back.placeholdersLeft().isEmpty()) << back.placeholdersLeft().join(u',').toStdString();
}

TEST_F(DocumentKindsTest, ConfirmationSlotsTakeTheirLabelsAlong)
{
    Client *client = makeClient();
    client->person()->setTitle(QString());
    Diagnostic *d = Diagnostic::create();
    d->setIcd10Code(QStringLiteral("F32.1"));
    d->setDateTime(QDateTime(QDate(2023, 6, 5), QTime(9, 0)));
    client->addDiagnostic(d);
    TestWorkbook book;
    // With a single diagnosis, slot 1 is filled and slot 3 is not. A1 has two placeholders within
    // a label, so the text around them has to stay when they are filled.
    book.cells = {{"A1", "Diagnose: {ICD10Code1} ({ICD10Datum1})"},
                  {"A2", "Diagnose 3: {ICD10Code3}"},
                  {"A3", "{Bestaetigungssatz}"},
                  {"A4", "{GesamtDauer} / {AnzahlSessions}"}};
    // The base object is filled directly and read back in memory, without saving a file.
    ExcelExportBaseObj filled(QUrl::fromLocalFile(book.write(templatePath(QStringLiteral("Proof.xlsx")))),
                              QUrl::fromLocalFile(out), std::nullopt, QStringLiteral("Proof.xlsx"));
    filled.ReplaceProofKeywords(client);
    // A cell is given as column, then row, so {1, 2} is A2. That cell loses its whole text:
    // "Diagnose 3: " without a diagnosis would make no sense on the page.
    EXPECT_EQ(filled.CellText({1, 1}), QStringLiteral("Diagnose: F32.1 (05.06.2023)"));
    EXPECT_EQ(filled.CellText({1, 2}), QString());
    EXPECT_EQ(filled.CellText({1, 3}),
              QStringLiteral("Hiermit bestätige ich, Erika Mustermann-Grün, dass Max Mustermann gemäß den unten "
                             "stehenden Daten Psychotherapiestunden beansprucht hat."));
    // The client has no sessions, and both values are written as zeros where an empty slot is
    // cleared.
    EXPECT_EQ(filled.CellText({1, 4}), QStringLiteral("00:00 / 0"));
}

TEST_F(DocumentKindsTest, ShortProtocolRowsByDateWithRunningTotals)
{
    Client *client = makeClient();
    // Created before the earlier session, so that the rows can be in order of date only if the
    // exporter sorts them.
    Session *second = makeSession(client, 80, QDate(2024, 3, 10), 60);
    Session *first = makeSession(client, 80, QDate(2024, 3, 3), 90);
    makeSession(client, 80, QDate(2024, 3, 17), 45);
    // Moved to midnight, the exact start of the range exported below.
    first->setDateTime(QDateTime(QDate(2024, 3, 3), QTime(0, 0)));
    first->setShortProtocols({box(QStringLiteral("a"), QStringLiteral("Anliegen"), QStringLiteral("Schlaf")),
                              box(QStringLiteral("b"), QStringLiteral("Verlauf"), QStringLiteral("gut"))});
    second->setShortProtocols({box(QStringLiteral("a"), QStringLiteral("Anliegen2"), QStringLiteral("Arbeit"))});
    // One day after the range ends, so this session must not appear as a fourth row.
    makeSession(client, 80, QDate(2024, 3, 18), 45);

    auto exporter = std::make_unique<ExcelShortprotocolExporter>(
        QList<Client *>{client}, QDateTime(QDate(2024, 3, 3), QTime(0, 0)), QDateTime(QDate(2024, 3, 17), QTime(10, 0)),
        QUrl::fromLocalFile(out));
    // Read before the save, because save() takes over the exporter. The constructor has already
    // chosen the sessions.
    EXPECT_EQ(exporter->sessions.size(), 3) << "both ends of the range belong to it";
    const OpenedWorkbook back(save(std::move(exporter)));
    EXPECT_EQ(back.texts(QStringLiteral("A"), 6, 4), (QStringList{"03.03.2024", "10.03.2024", "17.03.2024", ""}));
    EXPECT_EQ(back.texts(QStringLiteral("E"), 6, 3), (QStringList{"01:30", "01:00", "00:45"}));
    // Each row adds its own duration from column E to the total above it: 01:30, then plus 01:00
    // is 02:30, then plus 00:45 is 03:15.
    EXPECT_EQ(back.texts(QStringLiteral("F"), 6, 3), (QStringList{"01:30", "02:30", "03:15"}));
    EXPECT_EQ(back.texts(QStringLiteral("C"), 6, 1), (QStringList{"Mag. Max Mustermann"}));
    // Boxes go into the columns by their place in the session, not by title: the first box of the
    // second session is called "Anliegen2" and still lands under "Anliegen".
    EXPECT_EQ(back.texts(QStringLiteral("H"), 6, 3), (QStringList{"Schlaf", "Arbeit", ""}));
    EXPECT_EQ(back.texts(QStringLiteral("I"), 6, 3), (QStringList{"gut", "", ""}));
    EXPECT_EQ(back.text("H5"), QStringLiteral("Anliegen")) << "named by the oldest session";
    EXPECT_EQ(back.text("I5"), QStringLiteral("Verlauf"));
    EXPECT_EQ(back.text("J5"), QString()) << "no session has a third box: the header placeholder is not printed";
}

TEST_F(DocumentKindsTest, ShortProtocolNumberedBoxesFollowTheTemplatesNaturalOrder)
{
    Settings *settings = therapist->settings();
    // The library lists "10" before "2", and a comparison as text would do the same. Counted in
    // natural order, the short boxes T2-A to T2-D are numbers 1 to 4 and T10-A to T10-C are 5 to
    // 7.
    settings->templateLibrary().sessionTemplates = {
        sessionTemplate(QStringLiteral("10"), {"T10-A", "T10-B", "T10-C"}, {"L10-A"}),
        sessionTemplate(QStringLiteral("2"), {"T2-A", "T2-B", "T2-C", "T2-D"}, {"L2-A"})};
    Client *client = makeClient();
    Session *withBox = makeSession(client, 80, QDate(2024, 3, 3), 50);
    // The id is what position "2" and the long header "L2-A" make, so this is long box number 1.
    // Its title "L" differs from the header on purpose of the lookup: the id decides.
    withBox->setLongProtocols({box(QStringLiteral("2-L2-A"), QStringLiteral("L"), QStringLiteral("Langtext"))});
    Session *without = makeSession(client, 80, QDate(2024, 3, 10), 50);
    Q_UNUSED(without);
    TestWorkbook book;
    // Protokoll1 stands for the short boxes and Protokoll2 for the long ones. The cells try a
    // number within a template, one that runs over into the next, then 0, a letter and 8, which is
    // past the seven short boxes.
    book.cells = {{"A1", "{Protokoll1Titel.Nr2}"}, {"B1", "{Protokoll1Titel.Nr5}"}, {"C1", "{Protokoll1Titel.Nr0}"},
                  {"D1", "{Protokoll1Titel.Nrx}"}, {"E1", "{Protokoll1Titel.Nr8}"}, {"F1", "{Protokoll2.Nr1} und {x}"},
                  {"G1", "{Protokoll2.Nr1}"},      {"H1", "{SessionName}"}};
    therapist->templates()->setTemplateShortprotocol(
        QUrl::fromLocalFile(book.write(templatePath(QStringLiteral("Kurz.xlsx")))));

    const OpenedWorkbook back(save(std::make_unique<ExcelShortprotocolExporter>(
        QList<Client *>{client}, yearFrom, yearTo, QUrl::fromLocalFile(out))));
    EXPECT_EQ(back.text("A1"), QStringLiteral("T2-B"));
    EXPECT_EQ(back.text("B1"), QStringLiteral("T10-A"));
    // A number that names no box leaves the placeholder as it was written, and so does a numbered
    // placeholder that shares its cell with other text, as in F1.
    EXPECT_EQ(back.text("C1"), QStringLiteral("{Protokoll1Titel.Nr0}"));
    EXPECT_EQ(back.text("D1"), QStringLiteral("{Protokoll1Titel.Nrx}"));
    EXPECT_EQ(back.text("E1"), QStringLiteral("{Protokoll1Titel.Nr8}"));
    EXPECT_EQ(back.text("F1"), QStringLiteral("{Protokoll2.Nr1} und {x}"));
    EXPECT_EQ(back.text("F2"), QString());
    // Row 1 belongs to the first session and row 2 to the second. The second has no such box, so
    // neither the text nor the placeholder may be repeated in G2.
    EXPECT_EQ(back.text("G1"), QStringLiteral("Langtext"));
    EXPECT_EQ(back.text("G2"), QString()) << "a session without the box leaves its row alone";
}

// Every box a session can have (the settings hold ten short and ten long
// headers, the shipped session templates no more) has its place in each
// shipped protocol workbook: a session with all of them loses none.
TEST_F(DocumentKindsTest, TheShippedProtocolWorkbooksHoldEveryBoxASessionCanHave)
{
    // Ten is the least for each tab, from the settings' headers; a template with more boxes in a
    // tab raises the number below.
    qsizetype most[2] = {10, 10};
    for (const char *name : {"DefaultSession", "QUELBv5"}) {
        QFile file(ProtocolTemplateManager::ResourceFolder + QLatin1String(name) + ".xml");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const std::shared_ptr<Template> shipped = Template::ReadXml(file.readAll());
        ASSERT_TRUE(shipped) << name;
        for (int tab = 0; tab < 2; ++tab)
            most[tab] = std::max(most[tab], shipped->protocolStyles().at(tab)->protocolElementStyles().size());
    }
    Client *client = makeClient();
    Session *session = makeSession(client, 80, QDate(2024, 3, 3), 50);
    QList<ProtocolItem *> tabs[2];
    const QString kinds[2] = {QStringLiteral("Kurz"), QStringLiteral("Lang")};
    for (int tab = 0; tab < 2; ++tab)
        for (qsizetype n = 1; n <= most[tab]; ++n)
            tabs[tab] << box(kinds[tab] + QString::number(n), kinds[tab] + QStringLiteral("feld ") + QString::number(n),
                             kinds[tab] + QStringLiteral("text ") + QString::number(n) + QLatin1Char('.'));
    session->setShortProtocols(tabs[0]);
    session->setLongProtocols(tabs[1]);
    const auto textsOf = [](const QString &path) {
        QString all;
        // The temporary workbook lives until the end of this statement, long enough for the walk.
        // The line break after each text keeps two neighbouring cells from forming a match
        // together.
        OpenedWorkbook(path).sheet->forEachCell([&](xlsx::CellRef, const QString &text) {
            all += text + QLatin1Char('\n');
            return true;
        });
        return all;
    };

    auto table = std::make_unique<ExcelShortprotocolExporter>(QList<Client *>{client}, yearFrom, yearTo,
                                                              QUrl::fromLocalFile(out));
    // Asked before the save, which takes the exporter away.
    EXPECT_TRUE(table->leftOutBoxes.isEmpty());
    const QString tableTexts = textsOf(save(std::move(table)));
    auto protocol = std::make_unique<ExcelLongprotocolExporter>(client, session, QUrl::fromLocalFile(out));
    EXPECT_TRUE(protocol->leftOutBoxes.isEmpty());
    const QString protocolTexts = textsOf(save(std::move(protocol)));
    for (int tab = 0; tab < 2; ++tab)
        for (const ProtocolItem *item : std::as_const(tabs[tab])) {
            const QString text = item->attributedContent()->string();
            // The table is checked for the short boxes, while the long protocol has to hold the
            // boxes of both tabs.
            if (tab == 0) {
                EXPECT_TRUE(tableTexts.contains(text)) << text.toStdString();
            }
            EXPECT_TRUE(protocolTexts.contains(text)) << text.toStdString();
        }
}

// A user's own template with fewer places than the sessions have boxes:
// the boxes left out are named, by the short-protocol table (its markers and
// the pattern cells of numbered boxes count) and by the long protocol.
TEST_F(DocumentKindsTest, BoxesAUsersTemplateHasNoPlaceForAreNamed)
{
    // Four short headers at position "1" let a numbered placeholder be matched to the session's
    // boxes, whose ids are built in the same way.
    therapist->settings()->templateLibrary().sessionTemplates = {
        sessionTemplate(QStringLiteral("1"), {"Anliegen", "Verlauf", "Sonstiges", "Ziele"})};
    Client *client = makeClient();
    Session *session = makeSession(client, 80, QDate(2024, 3, 3), 50);
    session->setShortProtocols({box(QStringLiteral("1-Anliegen"), QStringLiteral("Anliegen"), QStringLiteral("a")),
                                box(QStringLiteral("1-Verlauf"), QStringLiteral("Verlauf"), QStringLiteral("b")),
                                box(QStringLiteral("1-Sonstiges"), QStringLiteral("Sonstiges"), QStringLiteral("c")),
                                box(QStringLiteral("1-Ziele"), QString(), QStringLiteral("d"))});
    session->setLongProtocols({box(QStringLiteral("l1"), QStringLiteral("Auftrag"), QStringLiteral("e")),
                               box(QStringLiteral("l2"), QStringLiteral("Plan"), QStringLiteral("f"))});
    TestWorkbook shortBook;
    // A1 gives a place to box 1 by its marker and B1 to box 3 by its number, which leaves 2 and 4
    // without one.
    shortBook.cells = {{"A1", "{Kurzprotokoll1}"}, {"B1", "{Protokoll1.Nr3}"}};
    therapist->templates()->setTemplateShortprotocol(
        QUrl::fromLocalFile(shortBook.write(templatePath(QStringLiteral("Kurz.xlsx")))));
    const ExcelShortprotocolExporter table(QList<Client *>{client}, yearFrom, yearTo, QUrl::fromLocalFile(out));
    // The keys are box numbers counted from 1 and the values are titles. Box 4 has no title, so
    // the message calls it just "Feld 4", while box 2 is given by title and number. The list is
    // ready after construction; no save is needed.
    EXPECT_EQ(table.leftOutBoxes, (QMap<int, QString>{{2, QStringLiteral("Verlauf")}, {4, QString()}}));
    EXPECT_EQ(ExcelExportBaseObj::LeftOutBoxesText(false, table.leftOutBoxes),
              QStringLiteral("Die Vorlage des Kurzprotokolls hat keinen Platz für diese Felder; sie fehlen im "
                             "Kurzprotokoll: „Verlauf“ (Feld 2), Feld 4. Mit den Platzhaltern {Kurzprotokoll2}, "
                             "{Kurzprotokoll4} in der Vorlage werden sie mit exportiert."));

    // One marker for the first box leaves the second without a place. The list placeholder
    // {SessionProtokolleStart2} counts as a place for both, so nothing is left out.
    for (const auto &[cell, leftOut] : {std::pair{"{Langprotokoll1}", QMap<int, QString>{{2, QStringLiteral("Plan")}}},
                                        std::pair{"{SessionProtokolleStart2}", QMap<int, QString>{}}}) {
        TestWorkbook longBook;
        longBook.cells = {{"A1", cell}};
        // Has to be set before the exporter is made, since the exporter works out the left-out
        // boxes from the template in its constructor. Each pass replaces the template of the one
        // before.
        therapist->templates()->setTemplateLongprotocol(
            QUrl::fromLocalFile(longBook.write(templatePath(QStringLiteral("Lang.xlsx")))));
        const ExcelLongprotocolExporter protocol(client, session, QUrl::fromLocalFile(out));
        EXPECT_EQ(protocol.leftOutBoxes, leftOut) << cell;
    }
}

TEST_F(DocumentKindsTest, ShortProtocolWithoutSessionsKeepsItsRows)
{
    const OpenedWorkbook back(save(std::make_unique<ExcelShortprotocolExporter>(
        QList<Client *>{makeClient()}, yearFrom, yearTo, QUrl::fromLocalFile(out))));
    // With no session the markers in the table row stay as they are, unlike the finance tables,
    // whose first row is cleared when there is nothing to list.
    EXPECT_EQ(back.text("A6"), QStringLiteral("{SessionDatum}"));
    EXPECT_EQ(back.text("H6"), QStringLiteral("{Kurzprotokoll1}"));
}

TEST_F(DocumentKindsTest, LongProtocolOfASessionWithThreeBoxes)
{
    // Two headers against three boxes in the session: this difference is what the heading
    // placeholders are tested with below.
    therapist->settings()->setLpHeader(QStringList{QStringLiteral("Auftrag"), QStringLiteral("Hypothesen")});
    Client *client = makeClient();
    Session *session = makeSession(client, 80, QDate(2024, 3, 3), 50);
    session->setName(QStringLiteral("Erstgespräch"));
    session->setLongProtocols({box(QStringLiteral("l1"), QStringLiteral("Auftrag"), QStringLiteral("Eins")),
                               box(QStringLiteral("l2"), QStringLiteral("Hypothesen"), QStringLiteral("Zwei")),
                               box(QStringLiteral("l3"), QStringLiteral("Plan"), QStringLiteral("Drei"))});
    session->setShortProtocols({box(QStringLiteral("s1"), QStringLiteral("Anliegen"), QStringLiteral("Schlaf"))});

    const QString path = save(std::make_unique<ExcelLongprotocolExporter>(client, session, QUrl::fromLocalFile(out)));
    // The folder is the client's code name and the file is named after the session.
    EXPECT_TRUE(path.endsWith(QStringLiteral("/MaMu01/Langprotokolle/Erstgespräch.xlsx"))) << path.toStdString();
    const OpenedWorkbook back(path);
    EXPECT_EQ(back.text("B4"), QStringLiteral("Mag. Max Mustermann"));
    EXPECT_EQ(back.text("B6"), QStringLiteral("Erstgespräch"));
    EXPECT_EQ(back.text("B7"), QStringLiteral("03.03.2024"));
    EXPECT_EQ(back.text("B8"), QStringLiteral("00:50"));
    EXPECT_FALSE(back.text("A12").isEmpty());
    EXPECT_FALSE(back.text("D12").isEmpty());
    EXPECT_TRUE(back.placeholdersLeft().isEmpty()) << back.placeholdersLeft().join(u',').toStdString();

    TestWorkbook book;
    // The numbers probe the limits: 1 and 3 have boxes, 4 and 100 have none but are still cleared,
    // and 101 is no longer taken for a placeholder and stays in the text.
    book.cells = {{"A1", "{Langprotokoll1}|{Langprotokoll3}|{Langprotokoll4}|{Langprotokoll100}"},
                  {"A2", "{Langprotokoll101}"},
                  {"A3", "{LUeberschrift2}/{LUeberschrift3}"},
                  {"A4", "{SessionProtokolle}"}};
    ExcelExportBaseObj small(QUrl::fromLocalFile(book.write(templatePath(QStringLiteral("Lang.xlsx")))),
                             QUrl::fromLocalFile(out), std::nullopt, QStringLiteral("Lang.xlsx"));
    small.ReplaceLongprotocolKeywords(session);
    EXPECT_EQ(small.CellText({1, 1}), QStringLiteral("Eins|Drei||"));
    EXPECT_EQ(small.CellText({1, 2}), QStringLiteral("{Langprotokoll101}"));
    // Headings come from the settings, not from the boxes. The third box is titled "Plan", but the
    // settings have no third header, so that placeholder stays.
    EXPECT_EQ(small.CellText({1, 3}), QStringLiteral("Hypothesen/{LUeberschrift3}"));
    // The list begins in the placeholder's own cell with the title of the first short box and puts
    // its text in the row below, which the template had left empty.
    EXPECT_EQ(small.CellText({1, 4}), QStringLiteral("Anliegen"));
    EXPECT_EQ(small.CellText({1, 5}), QStringLiteral("Schlaf"));
}

TEST_F(DocumentKindsTest, LongProtocolOfASessionWithoutBoxesOrName)
{
    Client *client = makeClient();
    Session *session = makeSession(client, 80, QDate(2024, 3, 3), 50);
    session->setName(QString());
    // An invalid date has to give an empty text. The brackets in A3 make that visible, as they
    // stay with nothing between them.
    session->setDateTime(QDateTime());
    TestWorkbook book;
    book.cells = {{"A1", "{SessionProtokolle}"}, {"A2", "{SessionProtokolleStart1}"}, {"A3", "[{SessionDatum}]"}};
    therapist->templates()->setTemplateLongprotocol(
        QUrl::fromLocalFile(book.write(templatePath(QStringLiteral("Lang.xlsx")))));
    const QString path = save(std::make_unique<ExcelLongprotocolExporter>(client, session, QUrl::fromLocalFile(out)));
    // A session without a name still needs a file name, so a fixed one takes its place.
    EXPECT_TRUE(path.endsWith(QStringLiteral("/MaMu01/Langprotokolle/unknownName.xlsx"))) << path.toStdString();
    const OpenedWorkbook back(path);
    // Without boxes the two list placeholders behave differently: this one stays as text, while
    // the one with "Start1" is cleared.
    EXPECT_EQ(back.text("A1"), QStringLiteral("{SessionProtokolle}"));
    EXPECT_EQ(back.text("A2"), QString());
    EXPECT_EQ(back.text("A3"), QStringLiteral("[]"));
}
