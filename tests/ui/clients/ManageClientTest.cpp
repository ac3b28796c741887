/*
 * Drives the form for a new client by keys and clicks, then checks what the user is told and what
 * is stored. The form edits a placeholder with the id "DummyClient"; a save that passes the checks
 * adds a client and puts a fresh placeholder in the form, while a refused one leaves the input
 * standing. Tests fill the fields, save, then read the shared records: boxes.alerts for questions
 * and refusals, center.posted for notices, and the therapist's clients. Where lasting storage
 * matters, the form is dropped, the application restarted and the clients read again after a
 * login.
 */
#include "ClientPagesFixture.h"
#include "Screenshots.h"
#include "TypedAmounts.h"

#include "clients/ManageClientViewController.h"
#include "clients/PersonPropertyTextboxes.h"
#include "controls/AvatarSelectorView.h"
#include "controls/ErrorTextBox.h"
#include "controls/FieldRefusal.h"
#include "controls/TextualAndVisualDatePickerElement.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace {

// Holds one open form per test, over a therapist whose defaults are known: 80 per hour and a unit
// of 3000 seconds, which is 50 minutes.
class ManageClientTest : public ClientPagesFixture
{
protected:
    void SetUp() override
    {
        ClientPagesFixture::SetUp();
        // The defaults are set before the form is built, because its first placeholder takes them
        // over: the cost field opens with "80,00 €".
        therapist->settings()->setDefaultCostPerHour(80);
        therapist->settings()->setDefaultUnitDuration(3000);
        form = std::make_unique<ManageClientViewController>();
        form->resize(1100, 760);
        form->show();
    }
    void TearDown() override
    {
        // The form works on the therapist's data, so it goes before the fixture takes that down.
        form.reset();
        ClientPagesFixture::TearDown();
    }
    // Replaces the field's text as a user does.
    void type(QLineEdit *field, const QString &text)
    {
        // Backspace removes the selected text on its own, since typing an empty string sends no
        // key and would leave the old text standing. The signal is emitted by hand because neither
        // Return nor a change of focus ends the edit here.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        Q_EMIT field->editingFinished();
    }
    // The names have defaults, so a test of the code name gives just that; fill(QString()) means
    // good names with an empty code name.
    void fill(const QString &codeName, const QString &first = QStringLiteral("Maria"),
              const QString &last = QStringLiteral("Muster"))
    {
        type(form->tut_tbRealName, first);
        type(form->tut_lastName, last);
        type(form->tut_tbName, codeName);
    }
    void save() { QTest::mouseClick(form->btnSaveButton, Qt::LeftButton); }
    // Joins title and explanation of each alert, so that one comparison covers the wording, the
    // number and the order. The list runs on from the last time boxes.alerts was cleared.
    QStringList alertTexts() const
    {
        QStringList out;
        for (const AlertRequest &a : boxes.alerts)
            out << a.messageText + QStringLiteral(" | ") + a.informativeText;
        return out;
    }
    // The placeholder in the form is not counted: with no client saved this is 0, although
    // newClient() exists.
    int clientCount() const { return int(therapist->prop_clients().size()); }

    std::unique_ptr<ManageClientViewController> form;
};

// Both texts are written in the form alertTexts() gives, title and explanation parted by " | ".
const QString kDuplicate = QStringLiteral("Achtung | Zwei Profile haben den selben Namen. Dies könnte zu Verwirrungen "
                                          "führen. Wollen Sie fortfahren?");
const QString kBadCodeName = QStringLiteral("Falsches Eingabeformat | Dieser CodeName ist leider nicht möglich. Er "
                                            "darf weder leer, noch länger als 10 Zeichen sein.");

}

TEST_F(ManageClientTest, CodeNameAndNameRules)
{
    client(QStringLiteral("ElfZeichen1"));
    client(QStringLiteral("anna"));
    // Counts the two clients just made, so later numbers are read as a difference from here.
    const int before = clientCount();

    // 11 characters: first the duplicate question, then the refusal.
    fill(QStringLiteral("ElfZeichen1"));
    // The answer is laid ready before the click, because the question is asked and answered within
    // the save. The first button goes on, which is how the save reaches the check of the length.
    boxes.answer(AlertResponse::FirstButton);
    save();
    EXPECT_EQ(alertTexts(), (QStringList{kDuplicate, kBadCodeName}));
    EXPECT_EQ(clientCount(), before);
    EXPECT_EQ(form->tut_tbName->text(), QStringLiteral("ElfZeichen1")) << "the input stays";

    // "Nein" stops before anything is stored.
    boxes.alerts.clear();
    client(QStringLiteral("Zehn123456"));
    fill(QStringLiteral("Zehn123456"));
    boxes.answer(AlertResponse::SecondButton);
    save();
    EXPECT_EQ(alertTexts(), QStringList{kDuplicate});
    // The one more is the client made directly above by client(), not one added by the form.
    EXPECT_EQ(clientCount(), before + 1);

    // An empty name is refused.
    boxes.alerts.clear();
    // First and last name are both empty here, while the code name "Neu" is a good one, so the
    // refusal can come just from the name.
    fill(QStringLiteral("Neu"), QString(), QString());
    save();
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("Falsches Eingabeformat | Dieser \"Echter Name\" ist leider "
                                                       "nicht möglich. Er darf nicht leer sein")});
    boxes.alerts.clear();
    fill(QString());
    save();
    EXPECT_EQ(alertTexts(), QStringList{kBadCodeName});

    // Ten characters, differing from "anna" only in case: no question.
    boxes.alerts.clear();
    // "Anna567890" has exactly the ten characters allowed, one fewer than the refused
    // "ElfZeichen1".
    fill(QStringLiteral("Anna567890"));
    save();
    EXPECT_TRUE(alertTexts().isEmpty()) << alertTexts().join(QLatin1Char('\n')).toStdString();
    boxes.alerts.clear();
    // The save before emptied the form, so it is filled anew. "Anna" against the stored "anna"
    // tests the comparison of case.
    fill(QStringLiteral("Anna"));
    save();
    EXPECT_TRUE(alertTexts().isEmpty()) << "a difference in case only asks nothing";
    // The three are "Zehn123456" from client(), then "Anna567890" and "Anna" from the form.
    EXPECT_EQ(clientCount(), before + 3);
}

// Without a notification service the notice becomes an alert. Its event
// loop must not run inside the save: the autosave ticking there stored the
// client half-made. It comes afterwards, with the client saved whole.
TEST_F(ManageClientTest, WithoutANotificationServiceTheAlertFollowsTheWholeSave)
{
    // Stands in for the fixture's presenter and calls look at the very moment an alert would open,
    // so the state of the data can be examined then and not afterwards.
    struct AtAlert : MessageBoxPresenter
    {
        AlertResponse run(const AlertRequest &request) override
        {
            alerts << request;
            // An empty std::function would throw when called, so look may be left unset.
            if (look)
                look();
            return {};
        }
        QList<AlertRequest> alerts;
        std::function<void()> look;
    } atAlert;
    MessageBoxPresenter::setCurrent(&atAlert);
    // Without the right to post, the notice about the added client takes the way of an alert.
    center.authorised = false;
    bool savedWhole = false;
    // Whole means three things at once: exactly one client has the code name, its creation time is
    // set, and the context has nothing left to store. The result is kept in a flag, to be tested
    // once the alert is over.
    atAlert.look = [&] {
        const QList<Client *> clients = ManageClientViewController::ClientsWithSameCodeName(QStringLiteral("MaMu"));
        savedWhole = clients.size() == 1 && clients.first()->dateTimeCreated().isValid() && !context()->hasChanges();
    };
    fill(QStringLiteral("MaMu"));
    save();
    EXPECT_TRUE(atAlert.alerts.isEmpty()) << "not inside the save";
    // Runs the alert that the save left waiting in the event loop.
    QApplication::processEvents();
    // The fixture's presenter is put back before the ASSERT below, which can leave the test early;
    // atAlert is a local object and must not stay the current one.
    MessageBoxPresenter::setCurrent(&boxes);
    ASSERT_EQ(atAlert.alerts.size(), 1);
    EXPECT_EQ(atAlert.alerts.first().messageText, QStringLiteral("KlientIn hinzugefügt"));
    EXPECT_EQ(atAlert.alerts.first().style, AlertRequest::Style::Informational);
    EXPECT_TRUE(savedWhole);
}

// "Kosten pro Einheit" takes German notation as written and refuses a text
// that is no amount, or whose cents would lose a digit, with a word under
// the field; the cost from before stays.
TEST_F(ManageClientTest, ACostPerUnitIsTakenInGermanNotationOrRefusedWithAWord)
{
    // Ticking the units switches the cost from an hour to a unit; the label is checked first, as
    // the amounts that follow are meant per unit.
    form->cbUseUnits->click();
    ASSERT_EQ(form->labelCostInfo->text(), QStringLiteral("Kosten pro Einheit"));
    // The reader asks for newClient() on each call instead of holding a pointer, and takes a
    // missing cost as 0.
    expectTypedAmounts(form->tut_tbCostPerHour,
                       [this] { return form->newClient()->prop_costPerHour().value_or(0.0); });
    // Leaves a refusal standing for the picture.
    type(form->tut_tbCostPerHour, QStringLiteral("abc"));
    saveScreenshot(form.get(), QStringLiteral("manage-client-cost-refused"));
}

TEST_F(ManageClientTest, ARefusedCostIsNeverSavedWithTheClient)
{
    fill(QStringLiteral("MaMu"));
    // Both ways of saving run on the same form, filled once: as neither may store anything, the
    // second finds the input of the first.
    for (const SaveBy by : {SaveBy::Click, SaveBy::KeyWithoutFocusOut}) {
        SCOPED_TRACE(int(by));
        typeARefusedAmountAndSave(form->tut_tbCostPerHour, QStringLiteral("Kosten pro 60 min"), form->btnSaveButton, by,
                                  boxes, [this] { return form->newClient()->prop_costPerHour().value_or(0.0); });
        EXPECT_EQ(clientCount(), 0);
        // The id shows that the form still edits its placeholder, and the empty list below that no
        // success was announced.
        EXPECT_EQ(form->newClient()->id(), QStringLiteral("DummyClient"));
        EXPECT_TRUE(center.posted.isEmpty());
    }
}

// The unit length and the planned sessions read German digits; what is no
// count there is refused under the field and stays to be mended, the value
// from before kept, and holds the save like a refused amount.
TEST_F(ManageClientTest, CountsAreReadAsGermanDigitsOrRefusedWithAWord)
{
    // Begins with a full stop and ends without one, because it is set between the refusal and the
    // words "Es gilt weiter".
    const QString example = QStringLiteral(". Bitte geben Sie eine ganze Zahl ein, z. B. 10 oder 1.500");
    const struct
    {
        QLineEdit *field;
        const char *typed;
        // Without a value the text is refused and the record must keep what it had.
        std::optional<qint64> taken;
        QString said; // when not taken
    } cases[] = {
        {form->cbUnitModeLength, "45", 45, {}},
        {form->cbUnitModeLength, "1.500", 1500, {}},
        {form->cbUnitModeLength, "45 Minuten", 45, {}},
        {form->cbUnitModeLength, "abc", std::nullopt, QStringLiteral("„abc“ ist keine ganze Zahl") + example},
        {form->cbUnitModeLength, "4,5", std::nullopt, QStringLiteral("„4,5“ ist keine ganze Zahl") + example},
        {form->cbUnitModeLength, "-5", std::nullopt,
         QStringLiteral("„-5“ ist hier nicht möglich. Bitte geben Sie eine ganze Zahl von 0 bis 35.791.394 ein")},
        {form->cbUnitModeLength, "35.791.395", std::nullopt,
         QStringLiteral("„35.791.395“ ist hier nicht möglich. Bitte geben Sie eine ganze Zahl von 0 bis 35.791.394 ein")},
        {form->cbUnitModeLength, "", std::nullopt, QStringLiteral("Es wurde keine Zahl eingegeben") + example},
        {form->tbGoalNumber, "1.500", 1500, {}},
        {form->tbGoalNumber, "", 0, {}},
        {form->tbGoalNumber, "12 Sessions", 12, {}},
        {form->tbGoalNumber, "zwanzig", std::nullopt, QStringLiteral("„zwanzig“ ist keine ganze Zahl") + example},
        {form->tbGoalNumber, "-3", std::nullopt,
         QStringLiteral("„-3“ ist hier nicht möglich. Bitte geben Sie eine ganze Zahl von 0 bis 2.147.483.647 ein")},
    };
    // The pointer holds through the loop because nothing is saved in it, and so no fresh
    // placeholder comes.
    Client *c = form->newClient();
    for (const auto &k : cases) {
        SCOPED_TRACE(k.typed);
        const bool minutes = k.field == form->cbUnitModeLength;
        // Reads the record and not the field, brought to one type for both counts.
        const auto value = [&] { return minutes ? c->UnitDurationMinutes() : qint64(c->goalNumberOfSessions()); };
        const qint64 before = value();
        // No planned sessions are told as "keine Angabe"; a unit length is named as a number even
        // at 0.
        const QString shownBefore = before == 0 && !minutes ? QStringLiteral("keine Angabe") : QString::number(before);
        type(k.field, QString::fromUtf8(k.typed));
        const QLabel *word = FieldRefusal::of(k.field);
        EXPECT_EQ(value(), k.taken.value_or(before));
        EXPECT_EQ(word->isVisible(), !k.taken);
        if (k.taken) {
            // An accepted text is written back as the plain number: "1.500" becomes "1500" and "45
            // Minuten" becomes "45". Sessions of 0 leave the field empty.
            EXPECT_EQ(k.field->text(), *k.taken == 0 && !minutes ? QString() : QString::number(*k.taken));
            continue;
        }
        EXPECT_EQ(k.field->text(), QString::fromUtf8(k.typed));
        EXPECT_EQ(word->text(), k.said + QStringLiteral(". Es gilt weiter ") + shownBefore + QLatin1Char('.'));
    }
    saveScreenshot(form.get(), QStringLiteral("manage-client-counts-refused"));
    // A refused count holds the save as a refused amount does.
    fill(QStringLiteral("MaMu"));
    // The last unit length in the table was refused, so a good one is typed to end its word. The
    // refused sessions are then the one thing holding the save.
    type(form->cbUnitModeLength, QStringLiteral("50"));
    type(form->tbGoalNumber, QStringLiteral("zehn"));
    boxes.alerts.clear();
    save();
    EXPECT_EQ(clientCount(), 0);
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts[0].messageText, QStringLiteral("Nicht gespeichert"));
    EXPECT_TRUE(boxes.alerts[0].informativeText.contains(QStringLiteral("„Geplante Sessions“")));
}

// A word speaks of the text typed: when the field shows the record's value
// anew, the word goes and no longer holds the save. "abc", Tab, then
// "Einheiten" ticked: the cost shows per unit and the client is added.
TEST_F(ManageClientTest, AWordEndsWhenTheFieldShowsTheRecordsValueAnew)
{
    fill(QStringLiteral("MaMu"));
    // Keys go to the field directly, but Tab moves the focus, and with it ends the edit, reliably
    // only in an active window. That is why type() is not used here.
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), kGenerousWaitMs));
    QLineEdit *cost = form->tut_tbCostPerHour;
    cost->setFocus();
    cost->selectAll();
    QTest::keyClicks(cost, QStringLiteral("abc"));
    QTest::keyClick(cost, Qt::Key_Tab);
    const QLabel *word = FieldRefusal::of(cost);
    ASSERT_TRUE(word->isVisible());
    EXPECT_EQ(cost->text(), QStringLiteral("abc")) << "the refused text stays to be mended";
    form->cbUseUnits->click();
    // 80 per hour for a unit of 50 minutes is 80 × 50 / 60, shown rounded as 66,67.
    EXPECT_EQ(cost->text(), QStringLiteral("66,67 €"));
    EXPECT_FALSE(word->isVisible());
    boxes.alerts.clear();
    save();
    const QString told = alertTexts().join(QLatin1Char('\n'));
    EXPECT_FALSE(told.contains(QStringLiteral("abc"))) << told.toStdString();
    ASSERT_EQ(clientCount(), 1);
    // The stored cost is not worked back from the rounded display, which would give 66,67 × 60 /
    // 50 = 80,004.
    EXPECT_DOUBLE_EQ(therapist->prop_clients().first()->costPerHour(), 80);
}

// Saves three clients in a row from one form, then restarts, so that the fresh placeholder, the
// running numbers and the pictures are each seen across several saves.
TEST_F(ManageClientTest, SavingMakesAClientAndAFreshPlaceholder)
{
    // Kept to compare addresses after the save; it is not read through again then.
    Client *placeholder = form->newClient();
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->id(), QStringLiteral("DummyClient"));
    EXPECT_EQ(form->tut_tbCostPerHour->text(), QStringLiteral("80,00 €"));

    fill(QStringLiteral("MaMu"));
    form->cbUseUnits->click();
    type(form->cbUnitModeLength, QStringLiteral("45"));
    // Typed after the units are ticked, so the 95 is meant for a unit of 45 minutes.
    type(form->tut_tbCostPerHour, QStringLiteral("95"));
    EXPECT_EQ(form->labelCostInfo->text(), QStringLiteral("Kosten pro Einheit"));
    type(form->tbGoalNumber, QString());
    save();
    // The streamed text is evaluated just when the check fails, so first() is not called on an
    // empty list.
    ASSERT_TRUE(boxes.alerts.isEmpty()) << boxes.alerts.first().informativeText.toStdString();

    ASSERT_EQ(center.posted.size(), 1);
    EXPECT_EQ(center.posted.first().title, QStringLiteral("KlientIn hinzugefügt"));
    EXPECT_EQ(center.posted.first().body, QStringLiteral("KlientIn MaMu wurde erfolgreich hinzugefügt!"));
    EXPECT_NE(form->newClient(), placeholder) << "a fresh placeholder takes the old one's place";
    EXPECT_TRUE(form->tut_tbName->text().isEmpty());
    EXPECT_TRUE(form->newClient()->useUnitsAsDuration()) << "the next placeholder starts with the defaults just used";
    EXPECT_EQ(form->newClient()->UnitDurationMinutes(), 45);
    EXPECT_EQ(form->tut_tbCostPerHour->text(), QStringLiteral("95,00 €"));

    // A second one, on the women's tab without a picture chosen.
    form->avatarSelector->tabView()->setCurrentIndex(1);
    fill(QStringLiteral("KlBe"));
    type(form->tbGoalNumber, QStringLiteral("12"));
    save();
    // A third with a picture.
    fill(QStringLiteral("ErCh"));
    // The signal is emitted for the item directly. Items count from 0 and picture names from 1, so
    // item 6 must be stored as "woman_7".
    form->avatarSelector->AvatarSelectorWoman()->itemClicked(form->avatarSelector->AvatarSelectorWoman()->item(6));
    save();
    form.reset();

    saveAndRestart();
    // The restart replaces the objects in memory, so the therapist and the clients are fetched
    // anew; the form was dropped before it for the same reason.
    therapist = login();
    QHash<QString, Client *> byCode;
    for (Client *c : therapist->prop_clients())
        byCode.insert(c->person()->codeName(), c);
    // Three distinct code names must be there before the lookups below, since value() gives a null
    // pointer for a missing key.
    ASSERT_EQ(byCode.size(), 3);
    Client *mamu = byCode.value(QStringLiteral("MaMu"));
    EXPECT_NE(mamu->id(), QStringLiteral("DummyClient"));
    // A stored client has an id of its own with eight characters in place of the placeholder's.
    EXPECT_EQ(mamu->id().size(), 8) << mamu->id().toStdString();
    EXPECT_EQ(mamu->connectCallId(), QStringLiteral("MaMu"));
    EXPECT_EQ(mamu->customerNumber(), 1);
    EXPECT_EQ(byCode.value(QStringLiteral("KlBe"))->customerNumber(), 2) << "numbers advance without their use";
    EXPECT_FALSE(therapist->settings()->useCustomerNumber());
    EXPECT_EQ(mamu->goalNumberOfSessions(), 0);
    EXPECT_EQ(byCode.value(QStringLiteral("KlBe"))->goalNumberOfSessions(), 12);
    // The amount per unit comes back as typed and is not turned into one per hour, which would be
    // 95 × 60 / 45, about 126,67.
    EXPECT_DOUBLE_EQ(mamu->prop_costPerHour().value_or(0), 95);
    // 45 minutes × 60 = 2700 seconds.
    EXPECT_EQ(mamu->unitDuration(), 2700);
    EXPECT_TRUE(mamu->dateTimeCreated().isValid());
    EXPECT_TRUE(mamu->sessions().isEmpty());
    EXPECT_EQ(mamu->avatar1(), QStringLiteral("man_default")) << "the men's tab without a picture";
    EXPECT_EQ(byCode.value(QStringLiteral("KlBe"))->avatar1(), QStringLiteral("woman_default"));
    EXPECT_EQ(byCode.value(QStringLiteral("ErCh"))->avatar1(), QStringLiteral("woman_7"));
    EXPECT_TRUE(byCode.value(QStringLiteral("ErCh"))->avatar2().isEmpty());
}

// Fills the client's and the substitute's details with different values, so that fields swapped
// between the two persons would show after the restart.
TEST_F(ManageClientTest, AddressPhoneEmailAndATypedBirthdayAreStoredForBothPersons)
{
    fill(QStringLiteral("MaMu"));
    type(form->contactFields.address1, QStringLiteral("Hauptstraße 1"));
    type(form->contactFields.address2, QStringLiteral("1010 Wien"));
    type(form->contactFields.telNr, QStringLiteral("+43 660 1234567"));
    type(form->contactFields.email, QStringLiteral("maria@example.at"));
    // The birthday is typed over the placeholder's 01.01.1980, as a new user does.
    PersonPropertyTextboxes *properties = form->personPropertyClientPerson;
    // Row 0 is the birthday. The cast gives null for any other kind of input, which the next check
    // catches.
    auto *birthday = qobject_cast<TextualAndVisualDatePickerElement *>(properties->rowInput(0));
    ASSERT_TRUE(birthday);
    ASSERT_TRUE(properties->row(0)->isVisible());
    EXPECT_EQ(birthday->text(), QStringLiteral("01.01.1980"));
    birthday->setFocus();
    birthday->selectAll();
    QTest::keyClicks(birthday, QStringLiteral("14.03.1975"));
    // Return ends the edit here as it does for a user, so the picker has to read the date from the
    // text.
    QTest::keyClick(birthday, Qt::Key_Return);

    // The substitute's fields are shown once this is ticked, so it comes before any typing into
    // them.
    form->cbSubstitutePerson->click();
    ASSERT_FALSE(form->substituteContactFields.address1->isHidden());
    type(form->tbSubstituteFirstName, QStringLiteral("Paul"));
    type(form->tbSubstituteLastName, QStringLiteral("Muster"));
    type(form->substituteContactFields.address1, QStringLiteral("Nebengasse 7"));
    type(form->substituteContactFields.address2, QStringLiteral("8010 Graz"));
    type(form->substituteContactFields.telNr, QStringLiteral("0316 987654"));
    type(form->substituteContactFields.email, QStringLiteral("paul@example.at"));
    save();
    ASSERT_TRUE(boxes.alerts.isEmpty()) << boxes.alerts.first().informativeText.toStdString();
    for (QLineEdit *field : form->contactFields.all())
        EXPECT_TRUE(field->text().isEmpty()) << "the next client starts empty";
    form.reset();

    saveAndRestart();
    therapist = login();
    ASSERT_EQ(therapist->prop_clients().size(), 1);
    const Client *c = therapist->prop_clients().first();
    const Person *p = c->person();
    EXPECT_EQ(p->address1(), QStringLiteral("Hauptstraße 1"));
    EXPECT_EQ(p->address2(), QStringLiteral("1010 Wien"));
    EXPECT_EQ(p->telNr(), QStringLiteral("+43 660 1234567"));
    EXPECT_EQ(p->email(), QStringLiteral("maria@example.at"));
    EXPECT_EQ(p->birthday().date(), QDate(1975, 3, 14));
    const Person *substitute = c->substitutePerson();
    ASSERT_TRUE(substitute);
    EXPECT_EQ(substitute->address1(), QStringLiteral("Nebengasse 7"));
    EXPECT_EQ(substitute->address2(), QStringLiteral("8010 Graz"));
    EXPECT_EQ(substitute->telNr(), QStringLiteral("0316 987654"));
    EXPECT_EQ(substitute->email(), QStringLiteral("paul@example.at"));
}

TEST_F(ManageClientTest, FilledFormLooksRight)
{
    fill(QStringLiteral("MaMu"), QStringLiteral("Maria"), QStringLiteral("Muster"));
    // Picking "Krankenkasse" brings up row 8, which the next line types into.
    form->personPropertyClientPerson->setPickerSelectedItem(QStringLiteral("Krankenkasse"));
    type(qobject_cast<QLineEdit *>(form->personPropertyClientPerson->rowInput(8)), QStringLiteral("ÖGK Wien"));
    form->cbSubstitutePerson->click();
    type(form->tbSubstituteFirstName, QStringLiteral("Paul"));
    type(form->tbSubstituteLastName, QStringLiteral("Muster"));
    type(form->contactFields.address1, QStringLiteral("Hauptstraße 1"));
    type(form->contactFields.address2, QStringLiteral("1010 Wien"));
    type(form->contactFields.telNr, QStringLiteral("+43 660 1234567"));
    type(form->contactFields.email, QStringLiteral("maria@example.at"));
    type(form->substituteContactFields.address1, QStringLiteral("Hauptstraße 1"));
    // The substitute's name reaches the placeholder while typing, without a save.
    EXPECT_EQ(form->newClient()->substitutePerson()->firstName(), QStringLiteral("Paul"));
    form->avatarSelector->tabView()->setCurrentIndex(1);
    form->avatarSelector->AvatarSelectorWoman()->itemClicked(form->avatarSelector->AvatarSelectorWoman()->item(2));
    type(form->tbGoalNumber, QStringLiteral("20"));
    EXPECT_TRUE(form->tut_tbName->errorImage()->isHidden());
    saveScreenshot(form.get(), QStringLiteral("new-client-form"));

    // The unit help.
    QTest::mouseClick(form->findChild<QWidget *>(QStringLiteral("unitModeHelp")), Qt::LeftButton);
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_TRUE(boxes.alerts.first().messageText.startsWith(QStringLiteral("Im Einheitenmodus wird")));
}
