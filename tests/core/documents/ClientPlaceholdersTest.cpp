/*
 * Checks how client placeholders in a spreadsheet are replaced, from a template written on the fly
 * to the saved workbook read back. The tests first change the shared client, then call filled(),
 * which puts one placeholder into each column of row 1, runs the export and reopens the result.
 * Assertions address cells by column number, so they depend on the order of the key list. Text,
 * number and empty cells are told apart, since the cell type is part of the expected result.
 */
#include "DocumentsFixture.h"

#include "documents/ExcelExportBaseObj.h"
#include "model/ClientEvent.h"
#include "model/Diagnostic.h"
#include "model/Goal.h"
#include "model/ProtocolItem.h"

namespace {

class ClientPlaceholdersTest : public DocumentsFixture
{
protected:
    void SetUp() override
    {
        DocumentsFixture::SetUp();
        client = makeClient();
        client->setCustomerNumber(4711);
        client->person()->setBirthday(QDateTime(QDate(1980, 2, 1), QTime(0, 0)));
    }
    // Uses the client's state at the time of the call, so a test can alter the client and fill
    // again. The anonymous flag is passed on to the replacement.
    OpenedWorkbook filled(bool anonymous)
    {
        TestWorkbook book;
        // Key i lands in column i + 1: "{Person1Name}" is at(1) and "{Person2Adresse1}" is at(22).
        // Append new keys at the end, because inserting one shifts the columns the tests name.
        const QStringList keys{"{Person1Name}",      "{KlientName}",         "{ProfilName}",        "{Person1Mail}",
                               "{Person2Mail}",      "{Person2Name}",        "{Person1Adresse1}",   "{KlientTelNr}",
                               "Tel.: {KlientTelNr}", "{KlientVersicherungsnummer}", "{Kundennummer}", "{ProfilKostenProX}",
                               "{KlientEinheitdauer}", "{KlientKostenProEinheit}", "{KlientEreignisse}", "{KlientICD10Codes}",
                               "{SessionProtokoll.S5}", "{Anamnese}",       "{KlientZiele}",       "{Person1Adresse2}",
                               "{Person1Geburtsdatum}", "{Person2Adresse1}"};
        for (qsizetype i = 0; i < keys.size(); ++i)
            book.cells.append({xlsx::cellReference(int(i) + 1, 1), keys.at(i)});
        const QString path = book.write(templatePath(QStringLiteral("client.xlsx")));
        ExcelExportBaseObj e(QUrl::fromLocalFile(path), QUrl::fromLocalFile(out), std::nullopt, QStringLiteral("c.xlsx"));
        e.ReplaceClientKeywords(client, anonymous);
        const QString saved = e.Save()->toLocalFile();
        keepTestOutput(saved);
        return OpenedWorkbook(saved);
    }
    // The column of a placeholder in the sheet above.
    static QString at(int column) { return xlsx::cellReference(column, 1); }

    Client *client = nullptr;
};

}

TEST_F(ClientPlaceholdersTest, TheClientReceivesItsOwnDocuments)
{
    const OpenedWorkbook back = filled(false);
    EXPECT_EQ(back.text(at(1)), QStringLiteral("Mag. Max Mustermann"));
    EXPECT_EQ(back.text(at(2)), QStringLiteral("Mag. Max Mustermann"));
    EXPECT_EQ(back.text(at(4)), QStringLiteral("max@example.org"));
    // Without a substitute person there is no second person, and those placeholders leave truly
    // empty cells behind.
    EXPECT_EQ(back.at(at(5)).type, xlsx::CellValue::Type::Empty);
    EXPECT_EQ(back.at(at(6)).type, xlsx::CellValue::Type::Empty);
    // A phone number keeps its leading zero; the insurance number stays text.
    EXPECT_EQ(back.text(at(8)), QStringLiteral("06641234567"));
    // A placeholder inside longer text is replaced in place, and the text around it stays.
    EXPECT_EQ(back.text(at(9)), QStringLiteral("Tel.: 06641234567"));
    EXPECT_EQ(back.at(at(10)).type, xlsx::CellValue::Type::Text);
    EXPECT_EQ(back.text(at(10)), QStringLiteral("1234010180"));
    EXPECT_EQ(back.number(at(11)), 4711);
    EXPECT_EQ(back.text(at(12)), QStringLiteral("60 min zu je 100,00\u00a0€"));
    EXPECT_EQ(back.number(at(13)), 60);
    EXPECT_EQ(back.number(at(14)), 100);
    // A client without diagnoses gets a word here, not an empty cell.
    EXPECT_EQ(back.text(at(16)), QStringLiteral("keine"));
    EXPECT_EQ(back.text(at(20)), QStringLiteral("01067 Dresden"));
    EXPECT_EQ(back.text(at(21)), QStringLiteral("01.02.1980"));
}

TEST_F(ClientPlaceholdersTest, AnAnonymousDocumentShowsTheCodeNameAndHidesTheRest)
{
    const OpenedWorkbook back = filled(true);
    EXPECT_EQ(back.text(at(1)), QStringLiteral("MaMu01"));
    EXPECT_EQ(back.text(at(3)), QStringLiteral("MaMu01"));
    EXPECT_EQ(back.text(at(7)), QStringLiteral("-------"));
    EXPECT_EQ(back.text(at(8)), QStringLiteral("-------"));
    EXPECT_EQ(back.text(at(11)), QStringLiteral("-------"));
    // The same client shows "keine" when not anonymous; the dashes here hide even that there are
    // no diagnoses.
    EXPECT_EQ(back.text(at(16)), QStringLiteral("-------"));
    EXPECT_TRUE(back.text(at(12)).startsWith(QStringLiteral("60 min zu je ")));
}

// With a substitute set, the Person1 placeholders describe the substitute and the Person2 ones the
// client. The substitute's title "Dr." is not part of the printed name.
TEST_F(ClientPlaceholdersTest, ASubstitutePersonReceivesTheDocumentForTheClient)
{
    Person *substitute = context()->insert<Person>();
    substitute->setTitle(QStringLiteral("Dr."));
    substitute->setFirstName(QStringLiteral("Maria"));
    substitute->setLastName(QStringLiteral("Huber"));
    substitute->setAddress1(QStringLiteral("Nebengasse 2"));
    client->setSubstitutePerson(substitute);
    OpenedWorkbook back = filled(false);
    EXPECT_EQ(back.text(at(1)), QStringLiteral("Maria Huber"));
    EXPECT_EQ(back.text(at(6)), QStringLiteral("Mag. Max Mustermann"));
    EXPECT_EQ(back.text(at(7)), QStringLiteral("Nebengasse 2"));
    EXPECT_EQ(back.text(at(22)), QStringLiteral("Hauptstraße 1"));
    substitute->setFirstName(QString());
    back = filled(false);
    // An empty first name still leaves the separating space in front of the last name.
    EXPECT_EQ(back.text(at(1)), QStringLiteral(" Huber"));
}

TEST_F(ClientPlaceholdersTest, PricesOfUnitsAndTextsGatheredOverTime)
{
    client->setUseUnitsAsDuration(true);
    // The duration is in seconds: 2700 s are 45 minutes, so at 90 per hour one unit costs 90 *
    // 0.75 = 67.5.
    client->setUnitDuration(2700);
    client->setCostPerHour(90);
    // The later event is added first, so the expected text proves that the output is sorted by
    // date.
    for (const auto &[day, text] : {std::pair{QDate(2024, 5, 10), "zweites"}, std::pair{QDate(2024, 5, 3), "erstes"}}) {
        ClientEvent *e = ClientEvent::create();
        e->setDateTime(QDateTime(day, QTime(9, 0)));
        e->setLog(QString::fromUtf8(text));
        client->setProp_eventLogs(client->eventLogs() << e);
    }
    Goal *goal = Goal::create();
    goal->setExpression(QStringLiteral("Schlafen"));
    goal->setReached(true);
    client->setProp_goals({goal});
    for (const auto &[day, text] : {std::pair{3, "Text eins"}, std::pair{10, ""}, std::pair{17, "Text zwei"}}) {
        Session *s = makeSession(client, 90, QDate(2024, 12, day), 45);
        // The session on the 10th stays without a protocol, and its date must not appear as a
        // heading in the gathered text.
        if (!*text)
            continue;
        auto *item = context()->insert<ProtocolItem>();
        // This id matches the part after the dot in "{SessionProtokoll.S5}", which selects the
        // protocol items to print.
        item->setXmlElementId(QStringLiteral("S5"));
        item->setAttributedContent(RichText::fromPlainText(QString::fromUtf8(text)));
        s->setShortProtocols({item});
    }
    auto *anamnesis = context()->insert<ProtocolItem>();
    anamnesis->setHeader(QStringLiteral("Anlass"));
    anamnesis->setContent(QStringLiteral("Schlafprobleme"));
    client->setProp_anamnese({anamnesis});

    const OpenedWorkbook back = filled(false);
    EXPECT_TRUE(back.text(at(12)).startsWith(QStringLiteral("Eine Einheit 00:45:00 zu je ")));
    EXPECT_EQ(back.number(at(13)), 45);
    EXPECT_EQ(back.number(at(14)), 67.5);
    EXPECT_EQ(back.text(at(15)), QStringLiteral("[03.05.2024] erstes,\n[10.05.2024] zweites,\n"));
    EXPECT_EQ(back.text(at(17)), QStringLiteral("03.12.2024\nText eins\n\n17.12.2024\nText zwei\n\n"));
    EXPECT_EQ(back.text(at(18)), QStringLiteral("Anlass:Schlafprobleme\n"));
    // A reached goal is marked with a check mark, followed by the variation selector that asks for
    // text instead of emoji display.
    EXPECT_EQ(back.text(at(19)), QStringLiteral("Schlafen: \u2714\uFE0E,\n"));

    // With units switched off the price refers to 60 minutes again, although the unit duration is
    // still 2700. A price of zero is printed as "0€", without decimals or a space.
    client->setUseUnitsAsDuration(false);
    client->setCostPerHour(0);
    EXPECT_EQ(filled(false).text(at(12)), QStringLiteral("60 min zu je 0€"));
}
