/*
 * Checks the DATEV and BMD booking files by running the exporters on a few bookings and reading
 * back the bytes they wrote. Most tests build paid bookings in the fixture, hand them to an
 * exporter with a March 2026 configuration and split the result into lines and fields by position.
 * Amounts, tax keys and account codes are also asked for directly, without a file. The later tests
 * attach invoice files and look at the copies, the links and the lists of what was left out.
 * Localization and the default locale are global state, so both are put back after each test.
 */
#include "../accounting/AccountingFixture.h"

#include "accounting/Accounting.h"
#include "model/ExternalInvoice.h"
#include "exports/BookingCodeTable.h"
#include "exports/BookingExport.h"
#include "exports/ExportBMDFinance.h"
#include "exports/ExportDATEVFinance.h"
#include "exports/GeneralExportConfig.h"
#include "model/CustomAccElementType.h"
#include "shell/CountryLocalization.h"

#include "FileSizeLimit.h"
#include "MountedDocumentImage.h"
#include "TestOutput.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

namespace {

// Noon as the default keeps a date well away from the day borders, so tests that are not about the
// borders cannot hit them by accident.
QDateTime at(int y, int m, int d, int h = 12, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s));
}

// Takes the bytes as they stand, with no conversion. Literals are split after some escapes because
// a hex escape swallows each hex digit that follows: in "N\xE4" "chtigungsgeld" the c would
// otherwise belong to the escape.
QByteArray cp(const char *latin1)
{
    return QByteArray(latin1);
}

// Splits at each semicolon and knows nothing of quotes, so a semicolon left inside a text shows up
// as a shifted column. A line ending in a semicolon yields one more, empty field.
QList<QByteArray> fieldsOf(const QByteArray &line)
{
    return line.split(';');
}

class BookingExportTest : public AccountingFixture
{
protected:
    // The base fixture goes first because the tests need its therapist. German localization is the
    // starting point; tests for other countries switch it themselves.
    void SetUp() override
    {
        AccountingFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        SetLocalization(QStringLiteral("de"));
    }
    // Undone in reverse order, the base fixture last. Without the two resets the country or the
    // number format of one test would reach the next one in the same process.
    void TearDown() override
    {
        SetLocalization(std::nullopt);
        QLocale::setDefault(QLocale::c());
        AccountingFixture::TearDown();
    }

    // Gives a booking three different dates, so a test can tell which one a column uses: paid on 5
    // March means booked on 3 March and created on 1 March. Method 0 leads to the bank account and
    // 1 to the cash account in the code tables below.
    AccElement *paid(double amount, const QString &type, const QDateTime &paidAt, std::optional<qint64> method = 0)
    {
        AccElement *e = book(amount, paidAt.addDays(-2), type);
        e->setPaid(true);
        e->setPaidAtDate(paidAt);
        e->setPaymentMethod(method);
        e->setDateTimeCreated(at(2026, 3, 1, 8));
        return e;
    }
    QUrl base() const { return QUrl::fromLocalFile(dir.path()); }
    // Each call makes a new configuration over the same folder, period and file name, so two
    // exporters made in one test write to the same path.
    std::shared_ptr<GeneralExportDatevConfig> datevConfig() const
    {
        return std::make_shared<GeneralExportDatevConfig>(base(), QStringLiteral("DATEVExport"),
                                                          QStringLiteral("EXTF_DATEVExport.csv"), periodStart,
                                                          periodEnd);
    }
    GeneralExportBMDFinanceConfig bmdConfig() const
    {
        return GeneralExportBMDFinanceConfig(base(), QStringLiteral("BMDExport"), QStringLiteral("BMDExport.csv"),
                                             periodStart, periodEnd);
    }
    QByteArray runDatev(const QList<AccElement *> &elements)
    {
        ExportDATEVFinance exporter(elements, datevConfig());
        return readBack(exporter.Export());
    }
    QByteArray runBmd(const QList<AccElement *> &elements)
    {
        ExportBMDFinance exporter(elements, bmdConfig());
        return readBack(exporter.Export());
    }
    // Uses EXPECT and an explicit return because ASSERT cannot be used in a function that returns
    // a value. A failed export thus gives empty bytes plus a recorded failure, which keeps it
    // apart from an export that is rightly empty.
    static QByteArray readBack(const std::optional<QUrl> &url)
    {
        EXPECT_TRUE(url.has_value());
        if (!url)
            return {};
        QFile f(url->toLocalFile());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(url->toLocalFile());
        keepTestOutput(url->toLocalFile());
        return f.readAll();
    }
    // The lines of a CR LF file; fails on a lone CR or LF or a final break.
    static QList<QByteArray> crlfLines(const QByteArray &bytes)
    {
        EXPECT_FALSE(bytes.endsWith("\r\n")) << "no line break after the last line";
        // Splitting at LF leaves the CR at the end of each line but the last, and it is taken off
        // before the search for stray ones: "a\r\nb" gives "a\r" and "b", then "a" and "b". Empty
        // input gives one empty line, not none.
        QList<QByteArray> lines = bytes.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i + 1 < lines.size()) {
                EXPECT_TRUE(lines[i].endsWith('\r')) << "line " << i << " ends in a bare LF";
                lines[i].chop(1);
            }
            EXPECT_FALSE(lines[i].contains('\r')) << "line " << i << " holds a lone CR";
        }
        return lines;
    }

    // GoogleTest builds a new fixture object for each test, so each starts with an empty folder,
    // which is removed with the object.
    QTemporaryDir dir;
    QDateTime periodStart = at(2026, 3, 1, 0);
    // One second later is midnight on 1 April, which the period test uses as the first moment
    // outside.
    QDateTime periodEnd = QDateTime(QDate(2026, 3, 31), QTime(23, 59, 59));
};

}

// --- shared steps ---

TEST_F(BookingExportTest, Windows1252TableAndReplacement)
{
    // The third row covers characters in the range 0x80 to 0x9F, where Windows-1252 differs from
    // Latin-1. The last row has characters without a place in the table: each becomes one question
    // mark, also the emoji, which takes two UTF-16 units, and U+0081, which is a control
    // character.
    struct Case {
        QString text;
        QByteArray bytes;
    } cases[] = {
        {QStringLiteral("BUSchlüssel"), cp("BUSchl\xFC" "ssel")},
        {QStringLiteral("Nächtigungsgeld ß Ä"), cp("N\xE4" "chtigungsgeld \xDF \xC4")},
        {QStringLiteral("€ ‚ Ÿ “x” – —"), cp("\x80 \x82 \x9F \x93x\x94 \x96 \x97")},
        {QStringLiteral("ł ☃ \U0001F600 \u0081"), cp("? ? ? ?")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BookingExport::toWindows1252(c.text), c.bytes) << qPrintable(c.text);
}

TEST_F(BookingExportTest, PeriodIncludesBothEndsAndOnlyPaymentsWithADate)
{
    // The payment date decides, not the booking date: this one was booked on 27 February and still
    // counts, while the one paid a second after the end was booked on 30 March and does not.
    AccElement *first = paid(10, QStringLiteral("Fortbildung"), periodStart);
    AccElement *last = paid(20, QStringLiteral("Fortbildung"), periodEnd);
    paid(30, QStringLiteral("Fortbildung"), periodStart.addSecs(-1));
    paid(40, QStringLiteral("Fortbildung"), periodEnd.addSecs(1));
    book(50, at(2026, 3, 10), QStringLiteral("Fortbildung")); // unpaid
    AccElement *noDate = paid(60, QStringLiteral("Fortbildung"), at(2026, 3, 10));
    // Marked as paid but without a date, so it cannot be placed in the period and is left out.
    noDate->setPaidAtDate({});
    AccElement *zero = paid(0, QStringLiteral("Fortbildung"), at(2026, 3, 11));
    AccElement *spending = paid(-5, QStringLiteral("Miete"), at(2026, 3, 12));

    // Eight bookings go in and four come out: the two at the ends, the zero amount and the
    // spending.
    const QList<AccElement *> all = therapist->accElements() + therapist->accElementsSpendings();
    const auto selected = BookingExport::select(all, *datevConfig());
    QList<AccElement *> picked;
    QStringList indexes;
    for (const auto &s : selected) {
        picked << s.element;
        indexes << s.index;
    }
    EXPECT_EQ(picked.size(), 4);
    EXPECT_TRUE(picked.contains(first) && picked.contains(last) && picked.contains(zero));
    EXPECT_EQ(picked.last(), spending) << "negative amounts after the others";
    // The index is counted separately for the two groups. Zero belongs with the positive amounts,
    // which take 0, 1 and 2, and the spending starts again at 0.
    EXPECT_EQ(indexes, (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("0")}));

    const QList<QByteArray> bmd = crlfLines(runBmd(all));
    EXPECT_EQ(bmd.size(), 5) << "header and the four bookings";
    // DATEV has two lines before the bookings, the header and the column names, hence 2 + 4 where
    // BMD has 1 + 4.
    const QList<QByteArray> datev = crlfLines(runDatev(all));
    EXPECT_EQ(datev.size(), 6);
}

TEST_F(BookingExportTest, NoBookingsGiveEmptyFiles)
{
    book(50, at(2026, 3, 10), QStringLiteral("Fortbildung")); // unpaid
    // Nothing to book is still a successful export: a URL comes back and the file exists, but it
    // has no bytes, not even the header lines.
    EXPECT_TRUE(runDatev(therapist->accElements()).isEmpty());
    EXPECT_TRUE(runBmd(therapist->accElements()).isEmpty());
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("DATEVExport/EXTF_DATEVExport.csv"))));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("BMDExport/BMDExport.csv"))));
}

TEST_F(BookingExportTest, AFileThatCannotBeWrittenIsNoExportAndLeavesNothingHalfWritten)
{
    const QList<AccElement *> rows = {paid(1234.5, QStringLiteral("Sessiontransaktion"), at(2026, 3, 10)),
                                      paid(-80, QStringLiteral("Miete"), at(2026, 3, 12))};
    struct Case
    {
        const char *name;
        // Runs after the exporters are constructed, since constructing them already sets up their
        // folders; removing a folder earlier would have no effect.
        std::function<void(const QString &folder)> spoil;
        bool fullDisk;
    };
    const QList<Case> cases = {
        {"folder gone", [](const QString &folder) { QDir(folder).removeRecursively(); }, false},
        {"disk full", [](const QString &) {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the folder itself along with its contents, so it has to be made again before the
        // next exporters are constructed.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        ExportDATEVFinance datev(rows, datevConfig());
        ExportBMDFinance bmd(rows, bmdConfig());
        c.spoil(dir.filePath(QStringLiteral("DATEVExport")));
        c.spoil(dir.filePath(QStringLiteral("BMDExport")));
        {
            // The limit lives in this block so that it is lifted before the folders are inspected
            // and before the next case begins. It is optional because the other case must run
            // without one.
            std::optional<FileSizeLimit> limit;
            if (c.fullDisk)
                limit.emplace(40);
            EXPECT_FALSE(datev.Export().has_value());
            EXPECT_FALSE(bmd.Export().has_value());
        }
        // Hidden files are listed too, so that a temporary file left behind would be noticed. A
        // folder that is gone gives an empty list and passes as well.
        for (const char *folder : {"DATEVExport", "BMDExport"})
            EXPECT_TRUE(QDir(dir.filePath(QString::fromLatin1(folder)))
                            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)
                            .isEmpty())
                << folder;
    }
}

// --- DATEV ---

TEST_F(BookingExportTest, DatevOneRowIsThreeLinesInWindows1252)
{
    // Semicolon and line break are dropped from the name without a substitute, as the expected
    // "Praxis Dr. BertaMuster" shows. In the note they are replaced instead: a comma for the
    // semicolon and one bar for CR LF.
    therapist->setName(QStringLiteral("Praxis; Dr. Berta\r\nMuster"));
    AccElement *e = paid(-80, QStringLiteral("Allg. Ausgabe"), at(2026, 3, 5, 9));
    e->setNote(QStringLiteral("Büro; Miete\r\nJänner"));

    const QList<QByteArray> lines = crlfLines(runDatev({e}));
    ASSERT_EQ(lines.size(), 3);

    const QList<QByteArray> header = fieldsOf(lines[0]);
    EXPECT_TRUE(lines[0].startsWith("\"EXTF\";700;21;\"Buchungsstapel\";12;")) << lines[0].constData();
    ASSERT_EQ(header.size(), 31);
    // 10 March, 09:00 is none of the booking's own dates, which are 1, 3 and 5 March.
    EXPECT_EQ(header[5], QByteArray("20260310090000000"));
    EXPECT_EQ(header[8], QByteArray("Praxis Dr. BertaMuster")) << "no ';' or break shifts the header";
    EXPECT_EQ(header[14], QByteArray("20260301"));
    EXPECT_EQ(header[15], QByteArray("20260331"));
    EXPECT_EQ(header[16], QByteArray("\"Sorvalin Buchungsstapel\""));
    EXPECT_EQ(header[18], QByteArray("1"));
    EXPECT_EQ(header[21], QByteArray("EUR"));

    const QList<QByteArray> names = fieldsOf(lines[1]);
    // The line of names ends in a semicolon, which makes an empty field 124 after the 124 real
    // ones. The booking row has no such ending, so its positions 0 to 123 match those of the
    // names.
    ASSERT_EQ(names.size(), 125);
    EXPECT_EQ(names[8], cp("BUSchl\xFC" "ssel"));
    EXPECT_EQ(names[16], cp("Gesch\xE4" "ftspartnerbank"));
    EXPECT_EQ(names[21], QByteArray("BeleginfoInhalt"));
    EXPECT_EQ(names[113], QByteArray("Festschreibung"));
    EXPECT_EQ(names[114], QByteArray("Leistungsdatum"));
    EXPECT_TRUE(names[124].isEmpty());

    const QList<QByteArray> row = fieldsOf(lines[2]);
    ASSERT_EQ(row.size(), 124);
    // The amount is written without its sign; the next field carries the direction, H for a
    // negative amount and S otherwise.
    EXPECT_EQ(row[0], QByteArray("80,00"));
    EXPECT_EQ(row[1], QByteArray("H"));
    EXPECT_EQ(row[6], QByteArray("1200"));
    EXPECT_EQ(row[7], QByteArray("4900"));
    // Day and month of the payment, 5 March, without a year. Field 114 further down holds the
    // creation date, 1 March, in full.
    EXPECT_EQ(row[9], QByteArray("0503"));
    EXPECT_EQ(row[10], e->billCode().toLatin1());
    EXPECT_EQ(row[20], QByteArray("Beschreibung"));
    EXPECT_EQ(row[21], cp("Allg. Ausgabe - B\xFCro, Miete|J\xE4nner"));
    EXPECT_EQ(row[113], QByteArray("0"));
    EXPECT_EQ(row[114], QByteArray("01032026"));
}

TEST_F(BookingExportTest, DatevAmountsDescriptionsAndTaxKeys)
{
    // Drive costs are added to the amount here, 100 + 20.5 = 120,50, and thousands get no
    // separator. A cancelled booking gets the mark "(Storniert)" unless its note already says so
    // in any case of letters. A lone CR or LF becomes a bar just as a pair does. The tax key needs
    // both a known rate, 19 or 20 for 9 and 10 for 8, and an attached invoice; 13 gives none.
    struct Case {
        const char *what;
        double cbt;
        std::optional<double> driveCost;
        QString note;
        bool cancelled;
        double taxPercent;
        bool invoiceAttached;
        QString umsatz, sollHaben, description, taxKey;
    } cases[] = {
        {"grouping", 1234.5, {}, {}, false, 0, false, "1234,50", "S", "Fortbildung", ""},
        {"drive cost", 100, 20.5, {}, false, 0, false, "120,50", "S", "Fortbildung", ""},
        {"spending", -80, {}, {}, false, 0, false, "80,00", "H", "Fortbildung", ""},
        {"cancelled", 50, {}, {}, true, 0, false, "50,00", "S", "Fortbildung|(Storniert)", ""},
        {"says so", 50, {}, "Bereits STORNIERT", true, 0, false, "50,00", "S", "Fortbildung - Bereits STORNIERT", ""},
        {"lone CR", 50, {}, "a\rb\nc", false, 0, false, "50,00", "S", "Fortbildung - a|b|c", ""},
        {"19 with file", 50, {}, {}, false, 19, true, "50,00", "S", "Fortbildung", "9"},
        {"20 with file", 50, {}, {}, false, 20, true, "50,00", "S", "Fortbildung", "9"},
        {"10 with file", 50, {}, {}, false, 10, true, "50,00", "S", "Fortbildung", "8"},
        {"19 without file", 50, {}, {}, false, 19, false, "50,00", "S", "Fortbildung", ""},
        {"13 with file", 50, {}, {}, false, 13, true, "50,00", "S", "Fortbildung", ""},
    };
    // Rows are made directly, without a file, so texts are compared before they are turned into
    // Windows-1252.
    for (const Case &c : cases) {
        AccElement *e = paid(c.cbt, QStringLiteral("Fortbildung"), at(2026, 3, 5));
        e->setDriveCost(c.driveCost);
        e->setNote(c.note);
        e->setIsCancelled(c.cancelled);
        e->setTaxPercent(c.taxPercent);
        // An invoice record without any file in it is enough for the tax key.
        if (c.invoiceAttached)
            e->GetOrCreateExternalInvoice(AccElement::Anonymity::anonym);
        const auto row = DATEVExportElement::make(*e, QStringLiteral("0"), QString());
        ASSERT_TRUE(row) << c.what;
        EXPECT_EQ(row->Umsatz, c.umsatz) << c.what;
        EXPECT_EQ(row->SollHaben, c.sollHaben) << c.what;
        EXPECT_EQ(row->BeleginfoInhalt, c.description) << c.what;
        EXPECT_EQ(row->BUSchluessel, c.taxKey) << c.what;
    }

    // An unpaid booking yields no row and leaves an entry in the error log. The log text is
    // compared as spelled, so a change of its wording has to be made here too.
    AccElement *unpaid = book(10, at(2026, 3, 5));
    EXPECT_FALSE(DATEVExportElement::make(*unpaid, QStringLiteral("0"), QString()));
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral("DATEV AccElment is not paid")));
}

TEST_F(BookingExportTest, DatevAccountCodes)
{
    // One custom type has a code and the other has none: the first is used for both countries and
    // both signs, the second leaves the counter account empty.
    auto *custom = CustomAccElementType::create();
    custom->setName(QStringLiteral("Coaching"));
    custom->setCode(4711);
    auto *noCode = CustomAccElementType::create();
    noCode->setName(QStringLiteral("Ohne"));
    therapist->settings()->setProp_customAccElementTypes({custom, noCode});

    // Without a country the Austrian codes apply, and without a payment method the bank account
    // does. The type is looked up according to the sign of the amount, so an income type with -100
    // finds no counter account, as the last row shows.
    struct Case {
        std::optional<QString> country;
        double cbt;
        QString type;
        std::optional<qint64> method;
        QString konto, gegenkonto;
    } cases[] = {
        {"de", 100, "Sessiontransaktion", 0, "1200", "8100"},
        {"de", 100, "Sessiontransaktion", 1, "1000", "8100"},
        {"de", 100, "Sessiontransaktion", std::nullopt, "1200", "8100"},
        {"at", 100, "Sessiontransaktion", 0, "2800", "4800"},
        {"at", 100, "Sessiontransaktion", 1, "2700", "4800"},
        {std::nullopt, 100, "Sessiontransaktion", 0, "2800", "4800"},
        {"de", -100, "Miete", 0, "1200", "4210"},
        {"at", -100, "Miete", 0, "2800", "7400"},
        {"de", -100, "Coaching", 0, "1200", "4711"},
        {"at", 100, "Coaching", 0, "2800", "4711"},
        {"de", 100, "Ohne", 0, "1200", ""},
        {"de", -100, "Sessiontransaktion", 0, "1200", ""},
    };
    for (const Case &c : cases) {
        SetLocalization(c.country);
        AccElement *e = paid(c.cbt, c.type, at(2026, 3, 5), c.method);
        const auto codes = DATEVCodeTable().GetCodes(*e);
        EXPECT_EQ(codes.first, c.konto) << qPrintable(c.type) << " " << c.cbt;
        EXPECT_EQ(codes.second, c.gegenkonto) << qPrintable(c.type) << " " << c.cbt;
    }

    // Set again so that the checks below do not depend on which country the last row of the table
    // happens to use.
    SetLocalization(QStringLiteral("de"));
    // A Storno is looked up by its old type and with the sign turned round: -100 with
    // "Sessiontransaktion" finds 8100, though the same amount booked under that type itself found
    // nothing. Likewise +100 with "Miete" finds the spending's 4210.
    AccElement *counter = paid(-100, QStringLiteral("Storno"), at(2026, 3, 6), 1);
    counter->setOldType(QStringLiteral("Sessiontransaktion"));
    EXPECT_EQ(DATEVCodeTable().GetCodes(*counter), std::make_pair(QStringLiteral("1000"), QStringLiteral("8100")));
    counter->setCbt(100);
    counter->setOldType(QStringLiteral("Miete"));
    EXPECT_EQ(DATEVCodeTable().GetCodes(*counter).second, QStringLiteral("4210"));
}

// --- BMD ---

TEST_F(BookingExportTest, BmdFileLinesAndFields)
{
    // A locale with a decimal point, so that a comma in the file can only come from the exporter
    // itself.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    SetLocalization(QStringLiteral("at"));
    AccElement *bank = paid(150, QStringLiteral("Sessiontransaktion"), at(2026, 3, 5));
    AccElement *cash = paid(150, QStringLiteral("Sessiontransaktion"), at(2026, 3, 6), 1);
    AccElement *deko = paid(-35.5, QStringLiteral("Deko"), at(2026, 3, 7));
    deko->setNote(QStringLiteral("Blumen; Vase\r\nJänner"));
    AccElement *drive = paid(100, QStringLiteral("Sessiontransaktion"), at(2026, 3, 8));
    drive->setDriveCost(20);

    const QList<QByteArray> lines = crlfLines(runBmd({bank, cash, deko, drive}));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QByteArray("satzart;konto;gkonto;buchsymbol;belegnr;buchdatum;belegdatum;buchcode;steuercode;"
                                   "betrag;prozent;steuer;text;zziel;skontopz;skontotage;extbelegnr;dokument"));
    const QByteArray code = bank->billCode().toLatin1();
    // The document date is the day of payment. The accounts come from a table of BMD's own: the
    // counter account is 4050 where DATEV has 4800 for the same type and country.
    EXPECT_EQ(lines[1], "0;2800;4050;BK;0;10.03.2026;05.03.2026;2;;150;0;0;Sessiontransaktion;;;;" + code + ";");
    EXPECT_EQ(fieldsOf(lines[2]).mid(1, 4), (QList<QByteArray>{"9500", "4050", "HK", "1"}));
    EXPECT_EQ(fieldsOf(lines[3]).at(9), QByteArray("100")) << "drive costs are not part of the amount";
    const QList<QByteArray> dekoRow = fieldsOf(lines[4]);
    ASSERT_EQ(dekoRow.size(), 18);
    EXPECT_EQ(dekoRow[2], QByteArray("7656"));
    EXPECT_EQ(dekoRow[4], QByteArray("0")) << "spendings count from 0 of their own";
    EXPECT_EQ(dekoRow[7], QByteArray("1"));
    // Unlike DATEV, BMD keeps the minus sign in the amount, and it adds no zeros to fill up the
    // decimals.
    EXPECT_EQ(dekoRow[9], QByteArray("-35,5")) << "decimal comma under any locale";
    EXPECT_EQ(dekoRow[12], cp("Deko - Blumen, Vase|J\xE4nner"));

    // At most two decimals are kept and trailing zeros dropped. A tiny negative amount must come
    // out as "0", not as "-0".
    for (const auto &[amount, text] : {std::pair{1234.5, "1234,5"}, {0.004, "0"}, {-0.001, "0"}, {12.345, "12,35"}})
        EXPECT_EQ(BMDExportElement::amountText(amount), QString::fromLatin1(text)) << amount;
    EXPECT_EQ(BMDExportElement::make(*bank, QStringLiteral("0"), QString())->value(QStringLiteral("gkonto")),
              QStringLiteral("4050"));
}

TEST_F(BookingExportTest, InvoiceFilesBesideTheBookingFile)
{
    MountedDocumentImage image(therapist);
    // An ASSERT inside the lambda leaves the lambda but not the test, and it requires a return
    // type of void. The source files lie beside the export folders, so they do not disturb the
    // count of copies below.
    const auto attach = [this](AccElement *e, AccElement::Anonymity kind, const QString &name) {
        const QString source = dir.filePath(name);
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF");
        f.close();
        ASSERT_TRUE(e->GetOrCreateExternalInvoice(kind)->AddFile(QUrl::fromLocalFile(source)));
    };
    AccElement *both = paid(100, QStringLiteral("Fortbildung"), at(2026, 3, 5));
    both->setTaxPercent(20);
    attach(both, AccElement::Anonymity::any, QStringLiteral("Beleg.pdf"));
    attach(both, AccElement::Anonymity::anonym, QStringLiteral("Anonym.pdf"));
    AccElement *named = paid(50, QStringLiteral("Fortbildung"), at(2026, 3, 6));
    attach(named, AccElement::Anonymity::notAnonym, QStringLiteral("Name.pdf"));

    const QList<QByteArray> lines = crlfLines(runDatev({both, named}));
    ASSERT_EQ(lines.size(), 4);
    // The copy is named after the bill code rather than the source file, and the link is relative
    // to the booking file, so the folder can be moved as a whole.
    const QByteArray link = "Rechnungen/Rechnung_" + both->billCode().toLatin1() + "_Anonym.pdf";
    EXPECT_EQ(fieldsOf(lines[2]).at(19), link) << "the anonymised file goes to the tax adviser";
    EXPECT_EQ(fieldsOf(lines[2]).at(8), QByteArray("9"));
    EXPECT_TRUE(fieldsOf(lines[3]).at(19).isEmpty()) << "a file with the client's name is never copied";
    // Exactly one copy: neither the file attached as any kind nor the one with the name was taken
    // along.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("DATEVExport/Rechnungen"))).entryList(QDir::Files).size(), 1);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("DATEVExport/")) + QString::fromLatin1(link)));
}

// A Storno of a spending takes its bill's tax key as any Storno does, but its
// invoice can never be made: no package names it as missing.
TEST_F(BookingExportTest, AStornoOfASpendingTakesItsBillsKeyAndIsNotNamedAsMissing)
{
    MountedDocumentImage image(therapist);
    AccElement *spending = paid(-80, QStringLiteral("Büromaterial"), at(2026, 3, 5));
    spending->setVatEnabledTransaction(true);
    spending->setTaxPercent(20);
    const QString source = dir.filePath(QStringLiteral("Beleg.pdf"));
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF");
    f.close();
    ASSERT_TRUE(spending->GetOrCreateExternalInvoice(AccElement::Anonymity::any)->AddFile(QUrl::fromLocalFile(source)));
    Accounting::Storno(spending);
    ASSERT_TRUE(spending->isCancelled());
    AccElement *storno = nullptr;
    // Both lists are searched, so the test does not rely on which of them receives the counter
    // booking.
    for (AccElement *e : therapist->accElements() + therapist->accElementsSpendings())
        if (e->accountingType() == AccountingType::Storno)
            storno = e;
    ASSERT_TRUE(storno);

    // The exporter is kept in a variable, unlike in runDatev, because its list of unwritten files
    // is read after the export.
    ExportDATEVFinance datev({spending, storno}, datevConfig());
    const QList<QByteArray> lines = crlfLines(readBack(datev.Export()));
    ASSERT_EQ(lines.size(), 4);
    for (const QByteArray &line : lines.mid(2))
        EXPECT_EQ(fieldsOf(line).value(8), QByteArray("9")) << line.left(60).constData();
    EXPECT_TRUE(datev.notWritten.isEmpty()) << datev.notWritten.join(QLatin1Char('\n')).toStdString();
}

// A bill kept without its invoice files (made as a transaction only, or its
// files not written when it was made) has no document for the adviser yet:
// both packages name it as a booking without its document, not among what
// they could not write. A booking that never has an invoice is named by
// neither.
TEST_F(BookingExportTest, ABillWithoutItsInvoiceIsNamedAsGoingWithoutADocument)
{
    MountedDocumentImage image(therapist);
    AccElement *bill = paid(90, QStringLiteral("Sessiontransaktion"), at(2026, 3, 5));
    AccElement *course = paid(40, QStringLiteral("Fortbildung"), at(2026, 3, 6));
    ExportDATEVFinance datev({bill, course}, datevConfig());
    ExportBMDFinance bmd({bill, course}, bmdConfig());
    // The casts give both pointers one type, which the list in braces needs. Two bookings make 2 +
    // 2 lines for DATEV and 1 + 2 for BMD.
    for (GeneralExportBaseObject *object : {static_cast<GeneralExportBaseObject *>(&datev),
                                            static_cast<GeneralExportBaseObject *>(&bmd)}) {
        EXPECT_EQ(crlfLines(readBack(object->Export())).size(), object == &datev ? 4 : 3);
        EXPECT_EQ(object->withoutInvoice, QStringList{bill->billCode()});
        EXPECT_EQ(object->notWritten, QStringList()) << "nothing failed to be written";
    }
}

// The run attaches the invoices it makes (a Storno's, say) after the booking
// files were set up and before they are written: those are copied and
// linked as well, and a copy that cannot be made is named.
TEST_F(BookingExportTest, AnInvoiceAttachedBeforeTheFileIsWrittenIsCopiedAndLinked)
{
    MountedDocumentImage image(therapist);
    AccElement *storno = paid(-120, QStringLiteral("Storno"), at(2026, 3, 9));
    storno->setOldType(QStringLiteral("Sessiontransaktion"));
    const QString invoice = QStringLiteral("Rechnung_") + storno->billCode() + QStringLiteral("_Anonym.xlsx");
    struct Case
    {
        const char *name;
        bool blocked; // a file where the invoices' folder belongs
    };
    for (const Case &c : {Case{"copied", false}, Case{"folder blocked", true}}) {
        SCOPED_TRACE(c.name);
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        // In the first round the exporters exist before the invoice does, so they have to look for
        // it when writing rather than when constructed.
        ExportDATEVFinance datev({storno}, datevConfig());
        ExportBMDFinance bmd({storno}, bmdConfig());
        // Both rounds share the same booking, so in the second the invoice is already attached and
        // must not be added again.
        if (!storno->ExternalInvoiceCreated()) {
            const QString made = dir.path() + QLatin1Char('/') + invoice;
            QFile f(made);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("PK");
            f.close();
            ASSERT_TRUE(storno->GetOrCreateExternalInvoice(AccElement::Anonymity::anonym)->AddFile(QUrl::fromLocalFile(made)));
        }
        struct Written
        {
            // A reference, so that the list read after the export belongs to the exporter that
            // ran.
            GeneralExportBaseObject &object;
            int linkColumn;
        };
        for (const Written &w : {Written{datev, 19}, Written{bmd, 17}}) {
            const QString folder = w.object.directory.toLocalFile();
            if (c.blocked) {
                // An empty file with the folder's name keeps the folder from being created. The
                // booking file itself can still be written, with an empty link, and the list names
                // the full path the copy would have had.
                QFile block(folder + QStringLiteral("/Rechnungen"));
                ASSERT_TRUE(block.open(QIODevice::WriteOnly));
            }
            const QList<QByteArray> lines = crlfLines(readBack(w.object.Export()));
            const QByteArray link = fieldsOf(lines.last()).value(w.linkColumn);
            if (c.blocked) {
                EXPECT_TRUE(link.isEmpty()) << link.toStdString();
                EXPECT_EQ(w.object.notWritten, QStringList{folder + QStringLiteral("/Rechnungen/") + invoice});
            } else {
                EXPECT_EQ(link, ("Rechnungen/" + invoice).toLatin1());
                EXPECT_TRUE(QFile::exists(folder + QLatin1Char('/') + QString::fromLatin1(link)));
                EXPECT_TRUE(w.object.notWritten.isEmpty());
            }
        }
    }
}
