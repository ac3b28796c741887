/*
 * Exercises the small dialogs that add a medication, a diagnosis, an event or a contingent to a
 * client. The first three make a record and hand it with the typed values to a callback held by
 * the page that opened them; the contingent dialog stores its record itself in the globally
 * selected client. Input is typed or pasted into the real fields and confirmed through the add
 * button. Refusals are then read in two places, the word under the field and the recorded message
 * box. The last test covers completion from texts of earlier records.
 */
#include "ClientPagesFixture.h"
#include "Screenshots.h"

#include "clients/ViewClientAddContingentViewController.h"
#include "clients/ViewClientAddDiagnosticViewController.h"
#include "clients/ViewClientAddEventViewController.h"
#include "clients/ViewClientAddMedicViewController.h"
#include "controls/AutoCompleteTextField.h"
#include "controls/FieldRefusal.h"
#include "controls/TextualAndVisualDatePickerElement.h"
#include "model/AutoCompleteAssetManager.h"
#include "model/ClientEvent.h"
#include "model/ContingentElement.h"
#include "model/Diagnostic.h"
#include "model/Medic.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

class ClientDialogsTest : public ClientPagesFixture
{
protected:
    void TearDown() override
    {
        // The known texts are static and outlive a test. Left in place, those of one test would
        // complete what the next one types and change its field contents.
        AutoCompleteAssetManager::assetsByType.clear();
        ClientPagesFixture::TearDown();
    }
    // What the profile screen's callback received.
    struct Handed
    {
        store::ManagedObject *record = nullptr;
        QVariantList values;
    };
    // The callback keeps a reference to the list, so the list must outlive the page holding the
    // callback; the tests declare it first for that reason.
    SegueEnclosureFunctionType recorder(QList<Handed> &into)
    {
        return [&into](store::ManagedObject *record, const QVariantList &values) { into.append({record, values}); };
    }
    // Finds the button by its object name, which all the dialogs used here share, so one helper
    // serves them without knowing their classes.
    static void add(QDialog &dialog) { QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("btnAdd")), Qt::LeftButton); }
};

}

TEST_F(ClientDialogsTest, TheFamilyHandsRecordAndValuesToTheCallback)
{
    QList<Handed> handed;
    SegueEnclosureSource page;
    page.SegueEnclosureFunction = recorder(handed);

    ViewClientAddMedicViewController medic;
    // The last argument decides how the dialog is opened. show() returns at once, so the test can
    // go on to click; a blocking exec() would stop it here.
    EnclosureEndingSegue::perform(page, medic, &medic, [](QWidget *w) { w->show(); });
    add(medic);
    ASSERT_EQ(handed.size(), 1);
    auto *m = static_cast<Medic *>(handed[0].record);
    EXPECT_EQ(m->medicName(), QStringLiteral("-")) << "the screen fills the record, not the dialog";
    EXPECT_TRUE(m->dateTimeCreated().isValid());
    // Three untouched fields still give three entries, so a callback can rely on the positions
    // whatever was left blank.
    EXPECT_EQ(handed[0].values, (QVariantList{QString(), QString(), QString()})) << "empty texts are handed on";
    EXPECT_FALSE(medic.isVisible());

    // The lower bound lies a second back, so a time cut to whole seconds still passes.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    ViewClientAddDiagnosticViewController diagnostic;
    EnclosureEndingSegue::perform(page, diagnostic, &diagnostic, [](QWidget *w) { w->show(); });
    QTest::keyClicks(diagnostic.tbICD10Code, QStringLiteral("F32.1"));
    QTest::keyClicks(diagnostic.tbIssuer, QStringLiteral("Dr. Huber"));
    QTest::keyClicks(diagnostic.tbContact, QStringLiteral("0660 123"));
    add(diagnostic);
    ASSERT_EQ(handed.size(), 2);
    // The callback gets the base type only, so the cast checks which kind of record the dialog
    // really made.
    EXPECT_TRUE(dynamic_cast<Diagnostic *>(handed[1].record));
    ASSERT_EQ(handed[1].values.size(), 4);
    // The three texts are compared exactly; the fourth value is the current time, which can only
    // be held between a moment before the dialog and one after the click.
    EXPECT_EQ(handed[1].values.mid(0, 3), (QVariantList{"F32.1", "Dr. Huber", "0660 123"}));
    const QDateTime when = handed[1].values[3].toDateTime();
    EXPECT_GE(when, before) << "opened and confirmed at once: now, with the time of day";
    EXPECT_LE(when, QDateTime::currentDateTime());

    ViewClientAddEventViewController event;
    EnclosureEndingSegue::perform(page, event, &event, [](QWidget *w) { w->show(); });
    // A leap day, set on the picker directly. Only the date is compared below, as the test sets no
    // time of day.
    event.date->setDate(QDate(2024, 2, 29));
    QTest::keyClicks(event.text, QStringLiteral("Umzug"));
    add(event);
    ASSERT_EQ(handed.size(), 3);
    EXPECT_TRUE(dynamic_cast<ClientEvent *>(handed[2].record));
    EXPECT_EQ(handed[2].values[0].toDateTime().date(), QDate(2024, 2, 29));
    EXPECT_EQ(handed[2].values[1], QStringLiteral("Umzug"));

    // Without a callback the record stays as made and the dialog closes.
    SegueEnclosureSource silent;
    ViewClientAddEventViewController lonely;
    EnclosureEndingSegue::perform(silent, lonely, &lonely, [](QWidget *w) { w->show(); });
    add(lonely);
    EXPECT_FALSE(lonely.isVisible());
    // The recorder belongs to the other page, so its count stays at 3.
    EXPECT_EQ(handed.size(), 3);
}

// The count is read in German digits; text that is no whole number is
// refused under the field, stays there to be mended and holds the save; a
// name taken is refused with its box. The dialog stays open either way.
TEST_F(ClientDialogsTest, ContingentCountsAndNames)
{
    // The dialog takes its client from the global selection, so that has to be set before the
    // first contingent is added.
    Client *c = client(QStringLiteral("KoNt"));
    globalSelectedClient().setValue(c);
    const QString example = QStringLiteral(". Bitte geben Sie eine ganze Zahl ein, z. B. 10 oder 1.500.");
    struct Case {
        QString name;
        QString count;
        QString refusal; // the box's header or text; empty: accepted
        QString word;    // under the count, when it was not read
    };
    // The rows build on each other and their order matters. "Kasse" is stored by the first, so the
    // fifth is refused as taken, while "kasse" passes because names differ by case. 2147483646 is
    // the highest count allowed. "3 Einheiten" is read as 3 with the unit dropped, and "1.500" as
    // 1500 because the point groups thousands; "3,5" has a decimal comma and is no whole number.
    const Case cases[] = {
        {"Kasse", "0", "", ""},
        {"Privat", "2147483646", "", ""},
        {"", "10", "Ein Kontingent braucht einen Namen", ""},
        {"kasse", "3 Einheiten", "", ""},
        {"Kasse", "4", "Kontingent mit diesem Namen wurde bereits erstellt", ""},
        {"Text", "zehn", "Nicht gespeichert", QStringLiteral("„zehn“ ist keine ganze Zahl") + example},
        {"Gruppe", "1.500", "", ""},
        {"Halb", "3,5", "Nicht gespeichert", QStringLiteral("„3,5“ ist keine ganze Zahl") + example},
        {"Leer", "", "Nicht gespeichert", QStringLiteral("Es wurde keine Zahl eingegeben") + example},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name.toStdString() + " " + k.count.toStdString());
        // Emptied for each row, so that the single box expected below is this row's own.
        boxes.alerts.clear();
        ViewClientAddContingentViewController dialog;
        dialog.show();
        QTest::keyClicks(dialog.tbName, k.name);
        QTest::keyClicks(dialog.tbContingent, k.count);
        add(dialog);
        const QLabel *word = FieldRefusal::of(dialog.tbContingent);
        // Checked ahead of the branch, so accepted counts and refused names also prove that no
        // word shows under the count.
        EXPECT_EQ(word->isVisible(), !k.word.isEmpty());
        if (k.refusal.isEmpty()) {
            EXPECT_TRUE(boxes.alerts.isEmpty());
            EXPECT_FALSE(dialog.isVisible());
            continue;
        }
        ASSERT_EQ(boxes.alerts.size(), 1);
        EXPECT_EQ(boxes.alerts.first().messageText, k.refusal);
        EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
        EXPECT_EQ(dialog.tbContingent->text(), k.count) << "with its input";
        if (!k.word.isEmpty()) {
            EXPECT_EQ(word->text(), k.word);
            if (k.count == QLatin1String("zehn")) {
                // Lets pending layout and paint events run, so that the picture shows the word
                // under the field.
                QCoreApplication::processEvents();
                saveScreenshot(&dialog, QStringLiteral("dialog-contingent-count-refused"));
            }
        }
    }
    QStringList stored;
    for (const ContingentElement *e : c->prop_contingents())
        stored << e->prop_name() + QLatin1Char('=') + QString::number(e->prop_totalValue());
    // Four of the nine rows are stored, in the order they were added; the five refused ones left
    // nothing behind, not even a contingent with a count of 0.
    EXPECT_EQ(stored, (QStringList{"Kasse=0", "Privat=2147483646", "kasse=3", "Gruppe=1500"}));
    EXPECT_FALSE(context()->hasChanges()) << "each contingent is saved at once";

    globalSelectedClient().setValue(nullptr);
    ViewClientAddContingentViewController nobody;
    nobody.show();
    QTest::keyClicks(nobody.tbContingent, QStringLiteral("4"));
    add(nobody);
    EXPECT_TRUE(nobody.isVisible()) << "without a chosen client nothing happens";
}

// A blank in a count groups thousands, as a German number format writes
// them (a plain, no-break or narrow no-break space, pasted from a
// document), or it parts two numbers and the count is refused. A count the
// contingent cannot hold is refused with the counts it can. A refused count
// stays in the field with its word, and the box names it.
TEST_F(ClientDialogsTest, ContingentCountsAreReadAsWrittenOrRefusedWithTheirRange)
{
    Client *c = client(QStringLiteral("KoNt"));
    globalSelectedClient().setValue(c);
    // Both texts begin with the closing quote, because the check below puts the opening quote and
    // the count in front: "4 5" gives „4 5“ ist keine ganze Zahl and so on.
    const QString noCount = QStringLiteral("“ ist keine ganze Zahl. Bitte geben Sie eine ganze Zahl ein, z. B. 10 oder 1.500.");
    const QString outOfRange = QStringLiteral("“ ist hier nicht möglich. Bitte geben Sie eine ganze Zahl von 0 bis 2.147.483.646 ein.");
    // An empty taken means refused. A blank groups only when exactly three digits follow: "1 500"
    // is 1500, but "12 3456" has four digits after it and "1 50", with its no-break space, two.
    // "1.500 000" mixes two kinds of separator. "-1" and 2147483647 are whole numbers just outside
    // 0 to 2147483646, so they get the range text; so does the row of twenty nines, although it
    // would not fit into 64 bits.
    const struct
    {
        QString count;
        std::optional<qint32> taken;
        QString said; // after the count in quotes, when not taken
    } cases[] = {
        {QStringLiteral("1 500"), 1500, {}},
        {QStringLiteral("1\u00A0500"), 1500, {}},
        {QStringLiteral("1\u202F500 Einheiten"), 1500, {}},
        {QStringLiteral("2 147 483 646"), 2147483646, {}},
        {QStringLiteral("4 5"), std::nullopt, noCount},
        {QStringLiteral("1 2 3 4"), std::nullopt, noCount},
        {QStringLiteral("12 3456"), std::nullopt, noCount},
        {QStringLiteral("1\u00A050"), std::nullopt, noCount},
        {QStringLiteral("1.500 000"), std::nullopt, noCount},
        {QStringLiteral("-1"), std::nullopt, outOfRange},
        {QStringLiteral("2147483647"), std::nullopt, outOfRange},
        {QStringLiteral("99999999999999999999"), std::nullopt, outOfRange},
    };
    // Counts the accepted rows and also names the contingents. A refused row does not raise it, so
    // the next row uses the same name again, which is still free: the four accepted rows take K0
    // to K3 and all the refused ones try K4.
    int added = 0;
    for (const auto &k : cases) {
        SCOPED_TRACE(k.count.toStdString());
        boxes.alerts.clear();
        ViewClientAddContingentViewController dialog;
        dialog.show();
        QTest::keyClicks(dialog.tbName, QStringLiteral("K%1").arg(added));
        // Pasted, as a count from a document or another program comes.
        QGuiApplication::clipboard()->setText(k.count);
        dialog.tbContingent->setFocus();
        QTest::keyClick(dialog.tbContingent, Qt::Key_V, Qt::ControlModifier);
        // Makes sure the paste arrived unchanged, no-break spaces included; otherwise the row
        // would test another text than it names.
        ASSERT_EQ(dialog.tbContingent->text(), k.count);
        add(dialog);
        const QLabel *word = FieldRefusal::of(dialog.tbContingent);
        if (k.taken) {
            EXPECT_TRUE(boxes.alerts.isEmpty());
            EXPECT_FALSE(dialog.isVisible());
            // Raised within the comparison, so the size is held against the count including this
            // row.
            ASSERT_EQ(c->prop_contingents().size(), ++added);
            EXPECT_EQ(c->prop_contingents().last()->prop_totalValue(), *k.taken);
            continue;
        }
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(c->prop_contingents().size(), added) << "nothing added";
        EXPECT_EQ(dialog.tbContingent->text(), k.count) << "the count stays to be mended";
        EXPECT_TRUE(word->isVisible());
        // The word under the field gives the reason for the refusal, while the box checked next
        // names the field and the count and says that nothing was saved.
        EXPECT_EQ(word->text(), QStringLiteral("„") + k.count + k.said);
        ASSERT_EQ(boxes.alerts.size(), 1);
        EXPECT_EQ(boxes.alerts[0].informativeText,
                  QStringLiteral("Im Feld „Einheiten“ wurde „%1“ nicht übernommen, darum wurde nichts gespeichert. "
                                 "Bitte geben Sie dort einen gültigen Wert ein.")
                      .arg(k.count));
        if (k.count == QLatin1String("4 5")) {
            QCoreApplication::processEvents();
            saveScreenshot(&dialog, QStringLiteral("dialog-contingent-count-with-a-blank-refused"));
        }
    }
}

TEST_F(ClientDialogsTest, FieldsCompleteKnownTexts)
{
    Diagnostic *known = Diagnostic::create();
    known->setIcd10Code(QStringLiteral("F43.1"));
    known->setIssuerName(QStringLiteral("Dr. Hannelore Berger"));
    known->setContact(QStringLiteral("Ambulanz Süd"));
    // Takes the record's texts into the shared store of known texts, from which the fields of
    // dialogs opened later complete.
    AutoCompleteAssetManager::addAssets(known);
    Medic *medication = Medic::create();
    medication->setMedicName(QStringLiteral("Sertralin 50 mg"));
    medication->setIssuerName(QStringLiteral("Dr. Hannelore Berger"));
    AutoCompleteAssetManager::addAssets(medication);

    ViewClientAddDiagnosticViewController diagnostic;
    diagnostic.show();
    QTest::keyClicks(diagnostic.tbICD10Code, QStringLiteral("F4"));
    EXPECT_EQ(diagnostic.tbICD10Code->text(), QStringLiteral("F43.1"));
    QTest::keyClicks(diagnostic.tbIssuer, QStringLiteral("Dr. H"));
    EXPECT_EQ(diagnostic.tbIssuer->text(), QStringLiteral("Dr. Hannelore Berger"));
    // The five typed characters stay unselected and the completed rest is selected, so typing on
    // replaces the suggestion instead of adding to it.
    EXPECT_EQ(diagnostic.tbIssuer->selectedText(), QStringLiteral("annelore Berger"));
    diagnostic.tbIssuer->setFocus();
    saveScreenshot(&diagnostic, QStringLiteral("dialog-diagnosis-completing"));

    ViewClientAddMedicViewController medic;
    medic.show();
    // The field completes from the medication's name added above; the diagnosis texts do not get
    // in its way.
    QTest::keyClicks(medic.tbMedic, QStringLiteral("Ser"));
    EXPECT_EQ(medic.tbMedic->text(), QStringLiteral("Sertralin 50 mg"));
    medic.tbMedic->setFocus();
    saveScreenshot(&medic, QStringLiteral("dialog-medication-completing"));
}
