// Every kind of workbook, filled from the program's own templates with the
// records of a small practice: long names with umlauts, amounts with cents,
// sessions and a period across the turn of the year. The files are kept
// (SORVALIN_TEST_OUTPUT) for opening them in a spreadsheet program; the
// checks here are the ones that program would trip over.

#include "DocumentsFixture.h"

#include "model/DrivingLog.h"
#include "clients/Assets.h"
#include "clients/ICD10.h"
#include "documents/ExcelDocumentExporters.h"
#include "documents/ExcelInvoiceExporter.h"
#include "model/Diagnostic.h"

namespace {

// Serves both as the note on an invoice and as the note of a booking. It has no line breaks of its
// own, so a cell has to wrap it; InvoiceWithoutVat expects room for three lines.
const QString longNote = QStringLiteral(
    "Bitte überweisen Sie den Betrag unter Angabe der Rechnungsnummer. Für Rückfragen zu Terminen, Absagen "
    "(spätestens 24 Stunden vorher) oder zur Kostenrückerstattung durch die Österreichische Gesundheitskasse "
    "stehe ich Ihnen gerne zur Verfügung.");

// Gives the tests one therapist, two clients and their seven sessions, with helpers that turn
// these into bookings or an invoice. The expected cells are worked out from these records, so
// changing a price, date or length here shifts sums, durations and rows in several tests.
class PracticeWorkbooksTest : public DocumentsFixture
{
protected:
    void SetUp() override
    {
        // Has to come first, because therapist is written to right after it.
        DocumentsFixture::SetUp();
        therapist->setName(QStringLiteral("Mag.a Dr.in Johanna Schönberger-Wüstenhöfer"));
        therapist->setAdressStreetHouse(QStringLiteral("Währinger Straße 127/3/14"));
        therapist->setAdressVillage(QStringLiteral("1180 Wien"));
        therapist->setProfession(QStringLiteral("Psychotherapeutin"));
        therapist->setPsychotherapyType(QStringLiteral("Systemische Familientherapie (SF)"));
        // Three lines, which InvoiceWithoutVat expects unchanged in C22, with row height enough
        // for all of them.
        therapist->setBankData(QStringLiteral("Erste Bank der österreichischen Sparkassen AG\n"
                                              "IBAN AT61 1904 3002 3457 3201\nBIC GIBAATWWXXX"));
        // The rate behind the trip costs of the finance test: 12.3 km * 0.42 = 5.166, shown as
        // 5.17. The driving costs that invoiceOf enters by hand agree with it: 23.4 km * 0.42 =
        // 9.828, so 9.83.
        therapist->settings()->setCostPerKmTax(0.42);

        // No title is set here although the tests expect "Mag." before his name: it comes with
        // makeClient, and zoe's has to be cleared below.
        guenther = makeClient(QStringLiteral("GüMü01"));
        guenther->person()->setFirstName(QStringLiteral("Günther Maximilian"));
        guenther->person()->setLastName(QStringLiteral("Müller-Lüdenscheidt"));
        guenther->person()->setAddress1(QStringLiteral("Große Neugasse 44/2/17"));
        guenther->person()->setAddress2(QStringLiteral("1040 Wien"));
        guenther->person()->setBirthday(QDateTime(QDate(1979, 2, 28), QTime(0, 0)));
        zoe = makeClient(QStringLiteral("ZöÄr02"));
        // Without a title the name must start right away, with no blank before it;
        // ShortProtocolOfTwoClients checks this in column C.
        zoe->person()->setTitle(QString());
        zoe->person()->setFirstName(QStringLiteral("Zoë"));
        zoe->person()->setLastName(QStringLiteral("Ärmelkanal-Öztürk"));

        // Across the turn of the year, at different prices.
        const struct { int year, month, day, minutes; double cost; const char *service; } plan[] = {
            {2024, 11, 28, 50, 95.5, "Einzelsitzung"},   {2024, 12, 12, 50, 95.5, "Einzelsitzung"},
            {2024, 12, 30, 75, 120.75, "Doppelstunde (verkürzt)"}, {2025, 1, 9, 50, 87.25, "Einzelsitzung"},
            {2025, 1, 16, 45, 87.25, "Krisenintervention"}};
        // The list stays in date order, and the tests pick sessions by index: 0 is 28.11., 2 the
        // long one on 30.12., 4 the last on 16.01. Together they make 270 minutes and 486.25, the
        // figures in the confirmation of attendance.
        for (const auto &p : plan)
            guentherSessions << makeSession(guenther, p.cost, QDate(p.year, p.month, p.day), p.minutes,
                                            QString::fromUtf8(p.service));
        // Names count from 1, indexes from 0, so the session at index 2 is "Sitzung 3" in the long
        // protocol.
        for (int i = 0; i < guentherSessions.size(); ++i)
            guentherSessions.at(i)->setName(QStringLiteral("Sitzung %1 – Müller-Lüdenscheidt").arg(i + 1));
        // Both dates fall between sessions of the other client, so a list of the two clients has
        // to interleave them to be in date order.
        zoeSessions << makeSession(zoe, 110, QDate(2024, 12, 19), 50, QStringLiteral("Paarsitzung"))
                    << makeSession(zoe, 110, QDate(2025, 1, 2), 90, QStringLiteral("Paarsitzung"));
    }

    void TearDown() override
    {
        // Drops the diagnosis codes that ConfirmationOfAttendance imports, so that they do not
        // stay behind for the next test.
        icd10Entries.clear();
        DocumentsFixture::TearDown();
    }

    // A settled booking: entered on the given day and paid three days later, so one of 12.12.
    // shows 15.12. as its payment date. The sign of gross decides between income and expense, and
    // the payment method follows it.
    AccElement *paid(double gross, const QString &code, const QDate &day, const QString &note = QString())
    {
        AccElement *e = makeTransaction(gross, code);
        e->setDateTime(QDateTime(day, QTime(9, 30)));
        e->setPaid(true);
        e->setPaidAtDate(QDateTime(day.addDays(3), QTime(11, 0)));
        e->setPaymentMethod(gross > 0 ? 0 : 1);
        // Tests for null, not for empty: leaving the argument out keeps whatever note
        // makeTransaction gave, while an empty string would replace it.
        if (!note.isNull())
            e->setNote(note);
        return e;
    }

    // The bookings of the second half of 2024 and January 2025, two open
    // invoices and three trips.
    void bookTheHalfYear()
    {
        // The sum of the two sessions billed below: 95.5 + 95.5 = 191. It has no VAT, so in the
        // VAT columns it must show its full amount as net and 0 as tax.
        AccElement *first = paid(191, QStringLiteral("E2024-117"), QDate(2024, 12, 12));
        first->setReceiverCodeName(QStringLiteral("GüMü01"));
        first->setBilledSessions({guentherSessions.at(0), guentherSessions.at(1)});
        AccElement *vat = paid(132, QStringLiteral("E2024-118"), QDate(2024, 12, 19), longNote);
        vat->setVatEnabledTransaction(true);
        vat->setTaxPercent(20);
        vat->setNet(110);
        // Takes the gross amount, not the tax alone: 110 net at 20 % gives 132, the same figure
        // the booking was made with. The tax of 22 is left for the exporter to show.
        vat->setTaxAmount(132);
        vat->setReceiverCodeName(QStringLiteral("ZöÄr02"));
        vat->setBilledSessions({zoeSessions.at(0)});
        // Expenses are entered with a negative amount. The two here add up to -1284.46; the three
        // incomes, 191, 132 and 0.1, to 323.1.
        paid(-49.9, QStringLiteral("A2024-031"), QDate(2024, 12, 2), QStringLiteral("Fachbücher (Büchereckerl Währing)"));
        paid(-1234.56, QStringLiteral("A2025-001"), QDate(2025, 1, 7), QStringLiteral("Supervision Jänner – März"));
        paid(0.1, QStringLiteral("E2025-002"), QDate(2025, 1, 8), QStringLiteral("Rundungsausgleich"));
        // Made without paid(), so no payment is recorded and the booking belongs in the table of
        // open invoices, outside the income total.
        AccElement *open = makeTransaction(120.75, QStringLiteral("E2025-003"));
        open->setDateTime(QDateTime(QDate(2024, 12, 30), QTime(18, 0)));
        open->setReceiverCodeName(QStringLiteral("GüMü01"));
        open->setBilledSessions({guentherSessions.at(2)});
        AccElement *openToo = makeTransaction(174.5, QStringLiteral("E2025-004"));
        openToo->setDateTime(QDateTime(QDate(2025, 1, 16), QTime(18, 0)));
        // 87.25 + 87.25 = 174.5. The two open invoices and the first paid one thus cover all five
        // of Günther's sessions, none of them twice.
        openToo->setBilledSessions({guentherSessions.at(3), guentherSessions.at(4)});

        QList<DrivingLog *> trips;
        const struct { int year, month, day; double km; const char *from, *to, *reason; } plan[] = {
            {2024, 12, 5, 12.3, "Währinger Straße 127", "Hausbesuch Große Neugasse", "Hausbesuch (Klient gehbehindert)"},
            {2024, 12, 30, 187.45, "Wien", "Sankt Pölten – Landesklinikum", "Fortbildung: Traumafolgestörungen"},
            {2025, 1, 14, 8, "Praxis", "Supervisionsgruppe Döbling", "Supervision"}};
        for (const auto &p : plan) {
            auto *trip = context()->insert<DrivingLog>();
            trip->setDate(QDateTime(QDate(p.year, p.month, p.day), QTime(8, 0)));
            trip->setFrom(QString::fromUtf8(p.from));
            trip->setTo(QString::fromUtf8(p.to));
            trip->setDistance(p.km);
            trip->setReason(QString::fromUtf8(p.reason));
            trips << trip;
        }
        // Handed over as one list after the loop; the finance test expects the trips in this
        // order, which is also their date order.
        therapist->setProp_drivingLog(trips);
    }

    // The saved file, checked for what a spreadsheet program shows wrong.
    QString save(std::unique_ptr<ExcelExportBaseObj> exporter, const QString &keepAs)
    {
        // Has to name the base class: this method hides the one of the same name there, and an
        // unqualified call would call itself without end.
        const QString path = DocumentsFixture::save(std::move(exporter), keepAs);
        // Reads the written file back instead of asking the exporter, so a placeholder of the
        // template that was not filled is listed by name in the failure.
        const QStringList left = OpenedWorkbook(path).placeholdersLeft();
        EXPECT_TRUE(left.isEmpty()) << left.join(QStringLiteral(", ")).toStdString();
        // An export that ran into trouble and told the user so in a message box also fails here,
        // even if a file was written.
        EXPECT_TRUE(boxes.alerts.isEmpty());
        return path;
    }

    // The bill for Günther's second to fourth session, 95.5 + 120.75 + 87.25 = 303.5 net. With VAT
    // the booking is 364.2. The 9.83 for driving is not part of either amount and carries no VAT,
    // so the totals due are 313.33 and 374.03.
    InvoiceData invoiceOf(bool vat)
    {
        // Starts at the second session so that the session numbers on the invoice (2, 3, 4) differ
        // from the line numbers.
        const QList<Session *> sessions = guentherSessions.mid(1, 3);
        double net = 0;
        for (const Session *s : sessions)
            net += s->cost();
        // Booked as a bill books: the driving costs beside the amount.
        AccElement *acc = makeTransaction(vat ? net * 1.2 : net, QStringLiteral("E2025-001"));
        acc->setPaymentMethod(0);
        acc->setDriveCost(9.83);
        if (vat) {
            acc->setVatEnabledTransaction(true);
            acc->setTaxPercent(20);
            acc->setNet(net);
            acc->setTaxAmount(net * 1.2);
        }
        InvoiceData bill = billOf(guenther, sessions, acc, QStringLiteral("E2025-001"));
        // The booking and the bill both carry the driving costs, so the 9.83 here must stay equal
        // to the one given to setDriveCost above.
        bill.drivenKm = 23.4;
        bill.drivenKmCost = 9.83;
        bill.note = longNote;
        return bill;
    }

    Client *guenther = nullptr;
    Client *zoe = nullptr;
    QList<Session *> guentherSessions;
    QList<Session *> zoeSessions;
    const QDateTime halfYearFrom{QDate(2024, 7, 1), QTime(0, 0)};
    const QDateTime halfYearTo{QDate(2025, 1, 31), QTime(23, 59, 59)};
};

}

TEST_F(PracticeWorkbooksTest, InvoiceWithoutVat)
{
    const OpenedWorkbook back(save(std::make_unique<ExcelInvoiceExporter>(invoiceOf(false), QUrl::fromLocalFile(out), false),
                                   QStringLiteral("Rechnung.xlsx")));
    EXPECT_EQ(back.text("A1"), QStringLiteral("Mag.a Dr.in Johanna Schönberger-Wüstenhöfer"));
    EXPECT_EQ(back.text("A7"), QStringLiteral("Mag. Günther Maximilian Müller-Lüdenscheidt"));
    EXPECT_EQ(back.text("D10"), QStringLiteral("1180 Wien, am 25.12.2024"));
    EXPECT_EQ(back.text("A12"), QStringLiteral("Rechnung E2025-001"));
    // Asks for one row more than there are sessions: the empty fourth text proves that the table
    // ends there.
    EXPECT_EQ(back.texts("A", 28, 4), (QStringList{"12.12.2024", "30.12.2024", "09.01.2025", ""}));
    EXPECT_EQ(back.numbers("B", 28, 3), (QList<double>{2, 3, 4}));
    EXPECT_EQ(back.texts("C", 28, 3), (QStringList{"Einzelsitzung", "Doppelstunde (verkürzt)", "Einzelsitzung"}));
    EXPECT_EQ(back.texts("D", 28, 3), (QStringList{"00:50", "01:15", "00:50"}));
    EXPECT_EQ(back.numbers("E", 28, 3), (QList<double>{95.5, 120.75, 87.25}));
    // The running total starts with the driving costs: 9.83 + 95.5 = 105.33, then 226.08 and
    // 313.33. The numbers are compared exactly, so a cell with a floating-point remainder fails.
    EXPECT_EQ(back.numbers("F", 28, 3), (QList<double>{105.33, 226.08, 313.33}));
    // 50 + 75 + 50 minutes are 175, hence 02:55.
    EXPECT_EQ(back.text("C14"), QStringLiteral("02:55"));
    EXPECT_EQ(back.number("C15"), 23.4);
    EXPECT_EQ(back.number("C16"), 9.83);
    EXPECT_EQ(back.number("C17"), 313.33);
    // Fourteen days after the invoice date in D10, which carries it into the new year.
    EXPECT_EQ(back.text("A19"), QStringLiteral("Zahlbar bis 08.01.2025"));
    EXPECT_EQ(back.text("A24"), longNote);
    EXPECT_EQ(back.text("C22"), therapist->bankData());
    // The three lines of bank data and the note's three have room below them.
    const QMap<int, double> heights = rowHeights(back.path);
    // A row missing from the map counts with 13.2. Two neighbouring rows are added up, as the text
    // may spread over both; three lines need at least 13 each.
    EXPECT_GE(heights.value(22, 13.2) + heights.value(23, 13.2), 3 * 13);
    EXPECT_GE(heights.value(24, 13.2) + heights.value(25, 13.2), 3 * 13);
}

TEST_F(PracticeWorkbooksTest, InvoiceWithVat)
{
    const OpenedWorkbook back(save(std::make_unique<ExcelInvoiceExporter>(invoiceOf(true), QUrl::fromLocalFile(out), false),
                                   QStringLiteral("RechnungMwSt.xlsx")));
    EXPECT_EQ(back.texts("A", 28, 4), (QStringList{"12.12.2024", "30.12.2024", "09.01.2025", ""}));
    EXPECT_EQ(back.numbers("E", 28, 3), (QList<double>{95.5, 120.75, 87.25})) << "net";
    EXPECT_EQ(back.texts("F", 28, 3), (QStringList{"20 %", "20 %", "20 %"}));
    // 20 % of each net price: 95.5 gives 19.1, 120.75 gives 24.15, 87.25 gives 17.45. They add up
    // to the 60.7 in C18.
    EXPECT_EQ(back.numbers("G", 28, 3), (QList<double>{19.1, 24.15, 17.45})) << "VAT";
    EXPECT_EQ(back.numbers("H", 28, 3), (QList<double>{114.6, 144.9, 104.7})) << "gross";
    // Runs over the gross prices, again from the driving costs on: 9.83 + 114.6 = 124.43, ending
    // at 374.03, the total in C19.
    EXPECT_EQ(back.numbers("I", 28, 3), (QList<double>{124.43, 269.33, 374.03}));
    EXPECT_EQ(back.number("C19"), 374.03);
    EXPECT_EQ(back.number("C18"), 60.7);
    // The VAT layout has more rows in this block: C17 holds the rate here, but the total on an
    // invoice without VAT.
    EXPECT_EQ(back.text("C17"), QStringLiteral("20 %")) << "MwSt-Anteil";
}

TEST_F(PracticeWorkbooksTest, ShortProtocolOfTwoClients)
{
    // Three boxes here, two at index 2 and one for Zoë. The longest set decides how many header
    // columns the sheet needs, H to J.
    guentherSessions.at(1)->setShortProtocols(
        {box(QStringLiteral("k1"), QStringLiteral("Anliegen / Thema"),
             QStringLiteral("Schlafstörungen seit der Übersiedlung; Grübeln über die Kündigung, "
                            "Angst vor Überforderung im neuen Team.")),
         box(QStringLiteral("k2"), QStringLiteral("Intervention"), QStringLiteral("Genogramm begonnen")),
         box(QStringLiteral("k3"), QStringLiteral("Vereinbarungen"), QStringLiteral("Schlaftagebuch führen"))});
    guentherSessions.at(2)->setShortProtocols(
        {box(QStringLiteral("k1"), QStringLiteral("Anliegen / Thema"), QStringLiteral("Weihnachten bei den Schwiegereltern")),
         box(QStringLiteral("k2"), QStringLiteral("Intervention"), QStringLiteral("Zirkuläre Fragen, Skulptur"))});
    zoeSessions.at(0)->setShortProtocols(
        {box(QStringLiteral("k1"), QStringLiteral("Anliegen / Thema"), QStringLiteral("Streit über Finanzen – „Ärger“"))});

    // The period leaves out Günther's first session (28.11.) and his last (16.01.), so five of the
    // seven remain. Two of those have no protocol boxes and must still get a row.
    const OpenedWorkbook back(save(std::make_unique<ExcelShortprotocolExporter>(
                                       QList<Client *>{guenther, zoe}, QDateTime(QDate(2024, 12, 1), QTime(0, 0)),
                                       QDateTime(QDate(2025, 1, 10), QTime(23, 59)), QUrl::fromLocalFile(out)),
                                   QStringLiteral("Kurzprotokoll.xlsx")));
    EXPECT_EQ(back.texts("A", 6, 6),
              (QStringList{"12.12.2024", "19.12.2024", "30.12.2024", "02.01.2025", "09.01.2025", ""}));
    EXPECT_EQ(back.texts("B", 6, 2), (QStringList{"GüMü01", "ZöÄr02"}));
    EXPECT_EQ(back.texts("C", 6, 2),
              (QStringList{"Mag. Günther Maximilian Müller-Lüdenscheidt", "Zoë Ärmelkanal-Öztürk"}));
    // A running sum over both clients: 50 minutes, then 50, 75, 90 and 50 more, ending at 315
    // minutes or 05:15.
    EXPECT_EQ(back.texts("F", 6, 5), (QStringList{"00:50", "01:40", "02:55", "04:25", "05:15"}));
    EXPECT_EQ(back.text("H5"), QStringLiteral("Anliegen / Thema"));
    EXPECT_EQ(back.text("J5"), QStringLiteral("Vereinbarungen"));
    EXPECT_EQ(back.text("H7"), QStringLiteral("Streit über Finanzen – „Ärger“"));
    EXPECT_TRUE(back.text("H6").startsWith(QStringLiteral("Schlafstörungen seit der Übersiedlung")));
    EXPECT_EQ(back.text("K5"), QString()) << "a header no session names is left empty";
    EXPECT_GE(rowHeights(back.path).value(6), 5 * 13) << "five lines of the first box";
}

TEST_F(PracticeWorkbooksTest, LongProtocolOfASession)
{
    // The configured headings and the boxes of the session differ: "Hypothesen" has no box, and
    // "Verlauf" is no configured heading. The checks below expect "Verlauf" to be written all the
    // same, right after "Auftrag".
    therapist->settings()->setLpHeader(QStringList{QStringLiteral("Auftrag"), QStringLiteral("Hypothesen")});
    Session *session = guentherSessions.at(2);
    session->setShortProtocols({box(QStringLiteral("k1"), QStringLiteral("Anliegen / Thema"),
                                    QStringLiteral("Weihnachten bei den Schwiegereltern"))});
    // Longer than the highest row a spreadsheet program shows.
    QStringList story;
    // Numbered paragraphs, so that a lost, doubled or swapped one shows up when the rows are
    // joined again.
    for (int i = 1; i <= 30; ++i)
        story << QStringLiteral("Absatz %1: Herr Müller-Lüdenscheidt schildert die Feiertage als „äußerst "
                                "belastend“; Rückzug, Gereiztheit, Schuldgefühle gegenüber den Kindern.")
                     .arg(i);
    session->setLongProtocols({box(QStringLiteral("l1"), QStringLiteral("Auftrag"), QStringLiteral("Entlastung")),
                               box(QStringLiteral("l2"), QStringLiteral("Verlauf"), story.join(u'\n'))});

    const QString path = save(std::make_unique<ExcelLongprotocolExporter>(guenther, session, QUrl::fromLocalFile(out)),
                              QStringLiteral("Langprotokoll.xlsx"));
    const OpenedWorkbook back(path);
    EXPECT_EQ(back.text("B4"), QStringLiteral("Mag. Günther Maximilian Müller-Lüdenscheidt"));
    EXPECT_EQ(back.text("B5"), QStringLiteral("28.02.1979"));
    EXPECT_EQ(back.text("B6"), QStringLiteral("Sitzung 3 – Müller-Lüdenscheidt"));
    EXPECT_EQ(back.text("B7"), QStringLiteral("30.12.2024"));
    EXPECT_EQ(back.text("B8"), QStringLiteral("01:15"));
    EXPECT_EQ(back.text("B9"), QStringLiteral("Doppelstunde (verkürzt)"));

    EXPECT_EQ(back.text("A12"), QStringLiteral("Weihnachten bei den Schwiegereltern"));
    EXPECT_EQ(back.text("D12"), QStringLiteral("Entlastung"));
    const QMap<int, double> heights = rowHeights(path);
    QStringList continued;
    int row = 13;
    // Collects the rows the story was split into, from D13 down to the first empty cell; row ends
    // one past the last of them.
    for (; !back.text("D" + QString::number(row)).isEmpty(); ++row) {
        continued << back.text("D" + QString::number(row));
        // Taller than a single line, and within the 409 points that Excel allows for a row. A row
        // without a height of its own reads as 0 here and fails.
        EXPECT_GT(heights.value(row), 13.2) << row;
        EXPECT_LE(heights.value(row), 409) << row;
    }
    // One row alone would leave the counter at 14.
    EXPECT_GT(row, 14) << "the story takes more than one row";
    // Joining with a line break gives the story back only if the rows were split between
    // paragraphs, not inside one.
    EXPECT_EQ(continued.join(u'\n'), story.join(u'\n')) << "and every paragraph of it, in order";
}

TEST_F(PracticeWorkbooksTest, ConfirmationOfAttendance)
{
    // The names of the diagnoses in column B come from this catalogue; the records below hold just
    // the code.
    Assets::ImportICD10EntriesAsset();
    const struct { const char *code; int year, month, day; bool active; } diagnoses[] = {
        {"F43.2", 2024, 11, 28, true}, {"F51.0", 2024, 12, 12, true}, {"F32.1", 2023, 3, 1, false}};
    for (const auto &d : diagnoses) {
        Diagnostic *diagnostic = Diagnostic::create();
        diagnostic->setIcd10Code(QString::fromUtf8(d.code));
        diagnostic->setIsActive(d.active);
        diagnostic->setDateTime(QDateTime(QDate(d.year, d.month, d.day), QTime(10, 0)));
        diagnostic->setIssuerName(QStringLiteral("Dr.in Ö. Grünwald-Süßmayr, FÄ für Psychiatrie"));
        guenther->addDiagnostic(diagnostic);
    }
    const OpenedWorkbook back(save(std::make_unique<ExcelProofExporter>(guenther, QUrl::fromLocalFile(out)),
                                   QStringLiteral("Bestaetigung.xlsx")));
    // First and last session, then their number, total time and total cost: 5 sessions, 270
    // minutes, 486.25. No period is passed, so the whole list counts.
    EXPECT_EQ(back.text("B13"), QStringLiteral("28.11.2024"));
    EXPECT_EQ(back.text("B14"), QStringLiteral("16.01.2025"));
    EXPECT_EQ(back.number("B15"), 5);
    EXPECT_EQ(back.text("B16"), QStringLiteral("04:30"));
    EXPECT_EQ(back.number("B17"), 486.25);
    EXPECT_EQ(back.text("A9"),
              QStringLiteral("Hiermit bestätige ich, Mag.a Dr.in Johanna Schönberger-Wüstenhöfer, dass Mag. Günther "
                             "Maximilian Müller-Lüdenscheidt, geboren am 28.02.1979, gemäß den unten stehenden Daten "
                             "Psychotherapiestunden beansprucht hat."));
    // The inactive diagnosis is the oldest but stands last, marked "(inaktiv)" in column B.
    EXPECT_EQ(back.texts("A", 21, 4), (QStringList{"F43.2", "F51.0", "F32.1", ""}));
    EXPECT_EQ(back.text("C22"), QStringLiteral("12.12.2024"));
    EXPECT_EQ(back.text("B21"),
              QStringLiteral("Reaktionen auf schwere Belastungen und Anpassungsstörungen: Anpassungsstörungen"));
    EXPECT_EQ(back.text("B23"), QStringLiteral("(inaktiv) Depressive Episode: mittelgradige Episode"));
}

// Reuses the practice and its save() for a test with a parameter. Tests written with TEST_F for
// the base class are not run again for this one.
class PracticeFinanceWorkbooksTest : public PracticeWorkbooksTest, public ::testing::WithParamInterface<int>
{
};

// 0: the finance summary, 1: the same with VAT columns, 2: the profit overview.
TEST_P(PracticeFinanceWorkbooksTest, HalfYearOverTheTurnOfTheYear)
{
    const int kind = GetParam();
    // Set before the exporter is built. The bookings are the same for all kinds, so the VAT
    // booking also appears, by its gross amount, in the sheets without VAT columns.
    therapist->settings()->setShowVatUi(kind == 1);
    bookTheHalfYear();
    std::unique_ptr<ExcelExportBaseObj> exporter;
    if (kind == 2)
        exporter = std::make_unique<ExcelExportFinanceOverview>(halfYearFrom, halfYearTo, QUrl::fromLocalFile(out));
    else
        exporter = std::make_unique<ExcelFinanceExporter>(halfYearFrom, halfYearTo, QUrl::fromLocalFile(out));
    // Indexed by the parameter, so the names must stay in the order of the kinds and grow with the
    // values given to the suite.
    const QString keepAs = QStringList{"Finanzen.xlsx", "FinanzenMwSt.xlsx", "Gewinnermittlung.xlsx"}.at(kind);
    const OpenedWorkbook back(save(std::move(exporter), keepAs));

    EXPECT_EQ(back.text("A3"), QStringLiteral("Zeitraum: 01.07.2024 - 31.01.2025"));
    // Five paid bookings, three incomes and two expenses; the open invoices do not count.
    EXPECT_EQ(back.number("C5"), 5);
    EXPECT_EQ(back.number("C6"), 3);
    EXPECT_EQ(back.number("C7"), 2);
    EXPECT_EQ(back.number("C8"), 323.1);
    EXPECT_EQ(back.number("C9"), -1284.46);
    // Incomes come first, then expenses, each group by date. That is why A2024-031 of 2 December
    // follows a booking of January.
    EXPECT_EQ(back.texts("A", 14, 6),
              (QStringList{"E2024-117", "E2024-118", "E2025-002", "A2024-031", "A2025-001", ""}));
    EXPECT_EQ(back.texts("B", 14, 5),
              (QStringList{"12.12.2024", "19.12.2024", "08.01.2025", "02.12.2024", "07.01.2025"}));
    EXPECT_EQ(back.numbers("C", 14, 5), (QList<double>{191, 132, 0.1, -49.9, -1234.56}));
    // Column numbers count from 1: the payment date is in D, or in F when net and VAT take up D
    // and E.
    const int paidAt = kind == 1 ? 6 : 4;
    EXPECT_EQ(back.texts(xlsx::columnName(paidAt), 14, 2), (QStringList{"15.12.2024", "22.12.2024"}));
    if (kind == 1) {
        EXPECT_EQ(back.numbers("D", 14, 2), (QList<double>{191, 110}));
        EXPECT_EQ(back.numbers("E", 14, 2), (QList<double>{0, 22}));
    }
    // The open invoices and the trips follow, their columns shifted by the VAT ones.
    const int open = kind == 1 ? 14 : 12;
    EXPECT_EQ(back.texts(xlsx::columnName(open), 14, 3), (QStringList{"E2025-003", "E2025-004", ""}));
    EXPECT_EQ(back.numbers(xlsx::columnName(open + 2), 14, 2), (QList<double>{120.75, 174.5}));
    // Shifted by four, not two: the paid and the open table before it each gain two columns.
    const int trips = kind == 1 ? 27 : 23;
    EXPECT_EQ(back.texts(xlsx::columnName(trips), 14, 4), (QStringList{"05.12.2024", "30.12.2024", "14.01.2025", ""}));
    EXPECT_EQ(back.numbers(xlsx::columnName(trips + 3), 14, 3), (QList<double>{12.3, 187.45, 8}));
    // Kilometres times 0.42, rounded to cents: 187.45 * 0.42 = 78.729 becomes 78.73.
    EXPECT_EQ(back.numbers(xlsx::columnName(trips + 4), 14, 3), (QList<double>{5.17, 78.73, 3.36}));
    EXPECT_EQ(back.text(xlsx::columnName(trips + 5) + QStringLiteral("15")),
              QStringLiteral("Fortbildung: Traumafolgestörungen"));
}

INSTANTIATE_TEST_SUITE_P(EveryKind, PracticeFinanceWorkbooksTest, ::testing::Values(0, 1, 2));

// Runs the one test below without and with VAT, on the same practice records, though it bills none
// of the sessions.
class PracticeSingleLineInvoiceTest : public PracticeWorkbooksTest, public ::testing::WithParamInterface<bool>
{
};

// A transaction that bills no sessions: a workshop held for a counselling centre.
TEST_P(PracticeSingleLineInvoiceTest, OneLineForATransactionWithoutSessions)
{
    const bool vat = GetParam();
    // 180.5 net at 20 % gives 36.1 tax and 216.6 gross.
    AccElement *acc = makeTransaction(vat ? 216.6 : 180.5, QStringLiteral("E2025-005"), QStringLiteral("Fortbildung"));
    acc->setDateTime(QDateTime(QDate(2024, 12, 31), QTime(16, 0)));
    acc->setSourceName(QStringLiteral("Beratungsstelle Familienhilfe Döbling"));
    acc->setSourceAdress1(QStringLiteral("Grinzinger Allee 12"));
    acc->setSourceAdress2(QStringLiteral("1190 Wien"));
    acc->setPaymentMethod(0);
    if (vat) {
        acc->setVatEnabledTransaction(true);
        acc->setTaxPercent(20);
        acc->setNet(180.5);
        acc->setTaxAmount(216.6);
    }
    const InvoiceData bill(acc, AccElementAnonymity::notAnonym, {});
    // The empty session list must turn the bill into the single-line form; the cells checked below
    // make sense only then, so the test stops here otherwise.
    ASSERT_TRUE(bill.dummyBill);
    const OpenedWorkbook back(save(std::make_unique<ExcelInvoiceExporter>(bill, QUrl::fromLocalFile(out), true),
                                   vat ? QStringLiteral("RechnungEinzeiligMwSt.xlsx") : QStringLiteral("RechnungEinzeilig.xlsx")));
    EXPECT_EQ(back.text("A7"), QStringLiteral("Beratungsstelle Familienhilfe Döbling"));
    EXPECT_EQ(back.text("A28"), QStringLiteral("31.12.2024"));
    EXPECT_EQ(back.text("C28"), QStringLiteral("Fortbildung"));
    EXPECT_EQ(back.text("B28"), QString()) << "no session number";
    if (vat) {
        EXPECT_EQ(back.number("E28"), 180.5);
        EXPECT_EQ(back.number("G28"), 36.1) << "the VAT of the line";
        EXPECT_EQ(back.number("H28"), 216.6);
        // With one line and no driving costs, the running total equals the gross price of the
        // line.
        EXPECT_EQ(back.number("I28"), 216.6);
        EXPECT_EQ(back.number("C18"), 36.1);
        EXPECT_EQ(back.number("C19"), 216.6);
    } else {
        EXPECT_EQ(back.number("E28"), 180.5);
        EXPECT_EQ(back.number("F28"), 180.5);
        EXPECT_EQ(back.number("C17"), 180.5);
    }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutVat, PracticeSingleLineInvoiceTest, ::testing::Bool());
