// The page "Profil ansehen": the client list beside the client profile
// screen with its tabs, driven as a user would.

#include "ClientPagesFixture.h"
#include "DevServerProcess.h"
#include "LocalDayApartFromUtc.h"
#include "PageInMainWindow.h"
#include "Screenshots.h"

#include "account/ServerSettings.h"
#include "model/AccElement.h"
#include "clients/ICD10.h"
#include "clients/PersonPropertyTextboxes.h"
#include "clients/ICD10SearchDropdown.h"
#include "clients/ViewClientAddContingentViewController.h"
#include "clients/ManageClientViewController.h"
#include "clients/ViewClientAddDiagnosticViewController.h"
#include "clients/ViewClientAddEventViewController.h"
#include "clients/ViewClientAddMedicViewController.h"
#include "clients/ViewClientSubViewController.h"
#include "clients/ViewClientViewController.h"
#include "clients/ViewClientViewGradesViewController.h"
#include "controls/AutoCompleteTextField.h"
#include "controls/AvatarSelectorView.h"
#include "controls/ChartBalloonMarker.h"
#include "controls/ErrorTextBox.h"
#include "controls/FieldRefusal.h"
#include "controls/TextualAndVisualDatePickerElement.h"
#include "controls/PointChartView.h"
#include "model/ContingentElement.h"
#include "model/ClientEvent.h"
#include "model/Diagnostic.h"
#include "model/GradeText.h"
#include "model/Medic.h"
#include "model/PIDEntry.h"
#include "model/ProtocolItem.h"
#include "protocols/SessionBoxesView.h"
#include "protocols/Template.h"
#include "shell/DesktopOpener.h"
#include "shell/ShellViewController.h"
#include "WaitUntil.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QScatterSeries>
#include <QSortFilterProxyModel>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace {

// Drives the profile page through its widgets and checks the records, alerts and shared selection
// behind them. A test builds its clients first, calls screen() to create the page with nobody
// chosen, then sets globalSelectedClient(), which is how the page learns whom to show. From there
// clicks and keystrokes go to the widgets, while boxes and messages collect what the page says to
// the user. Refreshes and closing dialogs may finish only in the event loop, so many checks follow
// processEvents() or a flush of deferred deletes. The ICD-10 table is shared state as well, filled
// in SetUp() and emptied in TearDown().
class ViewClientTest : public ClientPagesFixture
{
protected:
    // The base fixture is set up first. The three ICD-10 entries are the whole catalogue here, so
    // the search test can count on 3 rows unfiltered and on one match for "angst", the label of
    // F41.1.
    void SetUp() override
    {
        ClientPagesFixture::SetUp();
        icd10Entries = {entry(QStringLiteral("F32.0"), QStringLiteral("Leichte depressive Episode")),
                        entry(QStringLiteral("F41.1"), QStringLiteral("Generalisierte Angststörung")),
                        entry(QStringLiteral("F43.2"), QStringLiteral("Anpassungsstörungen"))};
    }
    // The page goes first, while the records its widgets refer to are still there; the base
    // fixture tears down last. The ICD-10 table is emptied because the search dropdown reads it
    // without being handed it, so entries left behind would reach the next test.
    void TearDown() override
    {
        page.reset();
        icd10Entries.clear();
        ClientPagesFixture::TearDown();
    }
    // The definition is filler derived from the code, for example "Definition von F32.0", so that
    // no entry has an empty field.
    static ICD10Entry entry(const QString &code, const QString &label)
    {
        ICD10Entry e;
        e.code = code;
        e.label = label;
        e.definition = QStringLiteral("Definition von ") + code;
        return e;
    }
    // Builds the page on the first call and returns the same profile section afterwards. Only that
    // first call resets the shared selection to null, so a client chosen before it is lost: choose
    // the client after calling screen(). The page is really shown, because the tests ask for
    // isVisible() and click at positions inside the widgets.
    ViewClientSubViewController *screen()
    {
        if (!page) {
            page = std::make_unique<ViewClientViewController>();
            page->resize(1280, 800);
            page->show();
            // The pane selects its first row when it appears; start without a client.
            globalSelectedClient().setValue(nullptr);
        }
        return page->viewClientSection;
    }
    // The two avatar names are what the selector is expected to show again once this client is
    // chosen; client() alone leaves them unset.
    Client *sampleClient(const QString &codeName)
    {
        Client *c = client(codeName);
        c->setAvatar1(QStringLiteral("woman_3"));
        c->setAvatar2(QStringLiteral("man_7"));
        return c;
    }
    // Puts a session on the given day of March 2024 at 10:00, so day must lie between 1 and 31.
    // Creation time and session time are the same. For example, day 8 is the one the grade chart
    // labels "08.03.24".
    Session *session(Client *c, int day, QList<qint64> grades = {})
    {
        Session *s = Session::create();
        s->setDateTime(QDateTime(QDate(2024, 3, day), QTime(10, 0)));
        s->setDateTimeCreated(s->dateTime());
        // Without grades the setter is not called at all, so the session stays ungraded; the grade
        // chart test expects such sessions at 0.
        if (!grades.isEmpty())
            s->setGradeValues(grades);
        c->addSession(s);
        return s;
    }
    // The number given is the total, not what is left. value() is the total less the sessions that
    // carry the contingent's name: 10 units and one such session give 9. The caller still has to
    // attach the contingent to a client.
    static ContingentElement *contingent(const QString &name, qint32 units)
    {
        ContingentElement *c = ContingentElement::create();
        c->setKey(name);
        c->setTotalValue(units);
        return c;
    }
    // Typed as the keyboard (or a paste) gives it, invisible characters too.
    static void type(QWidget *field, const QString &text)
    {
        // Goes through the text one UTF-16 unit at a time. The characters typed in these tests,
        // such as U+200B or U+FEFF, fit in one unit; one that needs a surrogate pair would arrive
        // as two separate key events.
        for (const QChar c : text) {
            // QTest::keyClick() takes a plain char, which is enough for ASCII only. Everything
            // above goes out as hand-made events below.
            if (c.unicode() < 128) {
                QTest::keyClick(field, c.toLatin1());
                continue;
            }
            // Key code 0 with the character as the event's text: a line edit inserts the text of
            // the event, so no key has to exist for the character.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &release);
        }
    }
    // A table cell edited as a user would: typed over and confirmed with
    // Return; an empty text confirms the cell as it is.
    static void typeIntoCell(QTableView *table, int row, const QString &text, int column = 0)
    {
        // Opens the delegate's editor in the cell; Qt makes it a child of the viewport, which is
        // where the next line looks for it. For a cell that cannot be edited no editor is found
        // and the assertion fails. That assertion leaves only this helper, not the calling test.
        table->edit(table->model()->index(row, column));
        auto *editor = table->viewport()->findChild<QLineEdit *>();
        ASSERT_TRUE(editor);
        // The test is for null, not for empty. QString() leaves the editor's text alone and just
        // confirms it, while "" goes in here, clears the cell and confirms it blank, which is what
        // the first case of the name table needs.
        if (!text.isNull()) {
            editor->selectAll();
            // Deletes the selected text explicitly, because for "" nothing is typed afterwards
            // that would replace the selection.
            QTest::keyClick(editor, Qt::Key_Backspace);
            type(editor, text);
        }
        QTest::keyClick(editor, Qt::Key_Return);
        // Handles what the commit has queued. It does not deliver deferred deletes posted at this
        // same loop level, hence the separate flush that follows.
        QCoreApplication::processEvents();
        // The closed editor goes, so the next edit finds its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Replaces the current selection, adding whole rows one after the other in the order given.
    // The order matters: the diagnoses test selects {0, 2} and expects the inspector to follow the
    // row selected last.
    static void select(QTableView *table, QList<int> rows)
    {
        table->selectionModel()->clear();
        for (int row : rows)
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Null until screen() is called. It owns the page, and TearDown() resets it by hand so that it
    // does not live on into the base fixture's teardown.
    std::unique_ptr<ViewClientViewController> page;
};

// Walks the shared selection from nobody to Anna, Bert, Anna, Bert and back to nobody, and checks
// after each step that the fields show the client now chosen and that typing reaches that client's
// record and no other.
TEST_F(ViewClientTest, FollowsTheChosenClientAndIsDisabledWithoutOne)
{
    Client *a = sampleClient(QStringLiteral("Anna"));
    Client *b = client(QStringLiteral("Bert"));
    b->setAvatar1(QStringLiteral("man_2"));
    b->setGradeText1(QStringLiteral("Stimmung"));
    ViewClientSubViewController *s = screen();

    // isHidden() reports the label's own state. isVisible() would also depend on whether its
    // parents are on screen.
    EXPECT_FALSE(s->noClientLabel->isHidden());
    EXPECT_EQ(s->noClientLabel->text(), QStringLiteral("Kein Profil ausgewählt"));
    for (QWidget *w : std::initializer_list<QWidget *>{s->tbCodeName, s->btnAddPID, s->btnAddDiagnosticFromInspector,
                                                       s->btnICD10Search, s->btnAddGoal, s->btnAddMedic, s->btnDelete})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();

    // A client chosen in another page's pane is shown here.
    ClientListViewController otherPane;
    // Row 1 is chosen before row 0 so that choosing Anna is a real change of selection, even if
    // row 0 was the current row from the start.
    selectRow(otherPane, 1);
    selectRow(otherPane, 0);
    ASSERT_EQ(globalSelectedClient().value(), a);
    EXPECT_EQ(s->tbCodeName->text(), QStringLiteral("Anna"));
    EXPECT_TRUE(s->noClientLabel->isHidden());
    EXPECT_TRUE(s->btnAddPID->isEnabled());
    EXPECT_EQ(s->avatarSelectorView->selected1Name.value(), QStringLiteral("woman_3"));
    EXPECT_EQ(s->avatarSelectorView->selected2Name.value(), QStringLiteral("man_7"));

    globalSelectedClient().setValue(b);
    EXPECT_EQ(s->tbCodeName->text(), QStringLiteral("Bert"));
    EXPECT_EQ(s->avatarSelectorView->selected1Name.value(), QStringLiteral("man_2"));
    EXPECT_EQ(s->gradesView->gradeCheckbox1->text(), QStringLiteral("Stimmung"));
    // No avatar names: the empty text is stored.
    EXPECT_EQ(b->avatar2(), QStringLiteral(""));

    // Typing edits the record in place.
    s->tbCodeName->selectAll();
    // The old name was selected, so typing replaces it. No Return and no change of focus follows:
    // the record must already hold "Berta" when the last key is released.
    QTest::keyClicks(s->tbCodeName, QStringLiteral("Berta"));
    EXPECT_EQ(b->person()->codeName(), QStringLiteral("Berta"));

    // The address, telephone and e-mail of the person and the substitute person.
    a->person()->setAddress1(QStringLiteral("Hauptstraße 1"));
    // Anna is not the client shown at this point, so the address and e-mail can reach the fields
    // only through the switch back to her on the next line.
    a->person()->setEmail(QStringLiteral("anna@example.at"));
    globalSelectedClient().setValue(a);
    EXPECT_EQ(s->contactFields.address1->text(), QStringLiteral("Hauptstraße 1"));
    EXPECT_EQ(s->contactFields.email->text(), QStringLiteral("anna@example.at"));
    EXPECT_TRUE(s->contactFields.telNr->text().isEmpty());
    QTest::keyClicks(s->contactFields.telNr, QStringLiteral("0660 1234"));
    QTest::keyClicks(s->contactFields.address2, QStringLiteral("1010 Wien"));
    EXPECT_EQ(a->person()->telNr(), QStringLiteral("0660 1234"));
    EXPECT_EQ(a->person()->address2(), QStringLiteral("1010 Wien"));
    // Ticking the box has to give the client a substitute person and show that person's fields.
    // The assertion after it stops the test before a null person is used further down.
    s->cbSubstitutePerson->click();
    ASSERT_TRUE(a->substitutePerson());
    EXPECT_TRUE(s->substituteContactFields.email->isVisible());
    QTest::keyClicks(s->substituteContactFields.email, QStringLiteral("vater@example.at"));
    QTest::keyClicks(s->substituteContactFields.address1, QStringLiteral("Nebengasse 7"));
    EXPECT_EQ(a->substitutePerson()->email(), QStringLiteral("vater@example.at"));
    EXPECT_EQ(a->substitutePerson()->address1(), QStringLiteral("Nebengasse 7"));
    EXPECT_TRUE(a->person()->email() == QStringLiteral("anna@example.at")) << "each person keeps its own";
    globalSelectedClient().setValue(b);
    EXPECT_TRUE(s->contactFields.address1->text().isEmpty()) << "Bert has no address";

    // No client: empty fields, the avatar selector keeps what it showed.
    globalSelectedClient().setValue(nullptr);
    EXPECT_TRUE(s->tbCodeName->text().isEmpty());
    EXPECT_TRUE(s->contactFields.telNr->text().isEmpty());
    EXPECT_EQ(s->clientPersonProperties->person(), nullptr);
    // "man_2" is the avatar of Bert, who was shown last. The text fields are emptied for no
    // client, but the selector is left as it was.
    EXPECT_EQ(s->avatarSelectorView->selected1Name.value(), QStringLiteral("man_2"));
    EXPECT_FALSE(s->tbCodeName->isEnabled());
}

// The second button declines and the first confirms. Declining must leave the shared selection,
// the profile and the therapist's list untouched; confirming must clear all of them, along with
// the grades view and the rows of the client list.
TEST_F(ViewClientTest, DeletingAsksAndEveryPageDropsTheClient)
{
    Client *a = client(QStringLiteral("Anna"));
    ViewClientSubViewController *s = screen();
    globalSelectedClient().setValue(a);

    // The answer has to be set up before the click, since the question is asked and answered while
    // the click is still being handled; the alert is counted directly afterwards.
    boxes.answer(AlertResponse::SecondButton);
    QTest::mouseClick(s->btnDelete, Qt::LeftButton);
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts.first().messageText, ViewClientSubViewController::deleteQuestion());
    EXPECT_EQ(globalSelectedClient().value(), a);
    EXPECT_EQ(s->activeClient(), a);
    EXPECT_TRUE(therapist->prop_clients().contains(a));

    boxes.answer(AlertResponse::FirstButton);
    QTest::mouseClick(s->btnDelete, Qt::LeftButton);
    EXPECT_EQ(globalSelectedClient().value(), nullptr);
    EXPECT_EQ(s->activeClient(), nullptr);
    EXPECT_EQ(s->gradesView->activeClient(), nullptr);
    EXPECT_TRUE(therapist->prop_clients().isEmpty());
    EXPECT_TRUE(rows(*page->clientList).isEmpty());
}

// The choice is stored as text on the client: null stands for "Immer aktive Vorlage" and the token
// "{UseDefaultTemplate}" for "Standardvorlage". The test goes from the first to the second and
// back.
TEST_F(ViewClientTest, InvoiceTemplateChoiceAndActiveHelp)
{
    Client *a = client(QStringLiteral("Anna"));
    ViewClientSubViewController *s = screen();
    globalSelectedClient().setValue(a);
    EXPECT_EQ(s->invoiceTemplateBox->currentText(), QStringLiteral("Immer aktive Vorlage"));
    // QComboBox emits activated() only for a choice made by the user, not for setCurrentIndex(),
    // so the signal is emitted by hand on the next line. Without it the choice would not count as
    // the user's.
    s->invoiceTemplateBox->setCurrentIndex(1);
    Q_EMIT s->invoiceTemplateBox->activated(1);
    EXPECT_EQ(a->defaultInvoiceTemplateFileName(), QStringLiteral("{UseDefaultTemplate}"));
    EXPECT_EQ(s->invoiceTemplateBox->currentText(), QStringLiteral("Standardvorlage"));
    // Going back must store null again, not the shown caption and not an empty text.
    s->setSelectedInvoiceTemplate(QStringLiteral("Immer aktive Vorlage"));
    EXPECT_TRUE(a->defaultInvoiceTemplateFileName().isNull());

    QTest::mouseClick(s->btnActiveHelp, Qt::LeftButton);
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts.first().messageText,
              QStringLiteral("Wenn Sie das Profil als \"inaktiv\" markieren, wird es in der Klientenübersicht als "
                             "inaktiv dargestellt.\n Inaktive Klienten können in den Einstellungen ausgeblendet werden"));
}

// The chronology holds an element for the client as well as one for the session, so it starts with
// 2. Search text and flag boxes each narrow that list, and a new record has to turn up without
// choosing the client again.
TEST_F(ViewClientTest, ChronologySearchFlagsAndLiveUpdates)
{
    Client *a = client(QStringLiteral("Anna"));
    a->setDateTimeCreated(QDateTime(QDate(2024, 1, 1), QTime(8, 0)));
    session(a, 4);
    ViewClientSubViewController *s = screen();
    globalSelectedClient().setValue(a);
    EXPECT_EQ(s->shownChronElements().size(), 2);

    QTest::keyClicks(s->chronSearchField, QStringLiteral("zzz"));
    EXPECT_TRUE(s->shownChronElements().isEmpty()); // the client's own element too
    s->chronSearchField->clear();
    // The search field was emptied just before, so only the flag is at work here. With sessions
    // off, the client's own element is the one left; the second click on the same box brings the
    // session back.
    QTest::mouseClick(s->chronFlagBoxes[2], Qt::LeftButton); // sessions off
    ASSERT_EQ(s->shownChronElements().size(), 1);
    EXPECT_EQ(s->shownChronElements().first()->record, a);
    QTest::mouseClick(s->chronFlagBoxes[2], Qt::LeftButton);

    // A goal added here is listed at once.
    QTest::mouseClick(s->btnAddGoal, Qt::LeftButton);
    // Gives a refresh that was queued by the click the chance to run. The client, the session and
    // the new goal then make 3.
    QApplication::processEvents();
    EXPECT_EQ(s->chronProfileList().size(), 3);
    EXPECT_EQ(a->prop_goals().size(), 1);
}

// Unbilled counts sessions and unpaid counts bills: two sessions without a written bill give 2,
// and the one bill not yet paid gives 1. Both must follow the records when these change behind the
// page's back.
TEST_F(ViewClientTest, FinanceCountsFollowChangesMadeElsewhere)
{
    Client *a = client(QStringLiteral("Anna"));
    Session *first = session(a, 1);
    session(a, 2);
    auto *bill = context()->insert<AccElement>();
    // The bill knows its client only by this id, so without it the bill could not be counted for
    // Anna.
    bill->setSourceId(a->id());
    bill->setType(QStringLiteral("Sessiontransaktion"));
    therapist->addAccElement(bill);
    ViewClientSubViewController *s = screen();
    globalSelectedClient().setValue(a);
    EXPECT_EQ(s->labelFinanceUnpaid->text(), QStringLiteral("1"));
    EXPECT_EQ(s->labelFinanceUnbilled->text(), QStringLiteral("2"));
    EXPECT_EQ(s->labelFinanceIgnored->text(), QStringLiteral("0"));

    // Billed and paid on another page.
    first->setBillWritten(true);
    bill->setPaid(true);
    QApplication::processEvents();
    // One of the two sessions is billed now, so 2 goes down to 1, and paying the only bill takes
    // the unpaid count from 1 to 0.
    EXPECT_EQ(s->labelFinanceUnbilled->text(), QStringLiteral("1"));
    EXPECT_EQ(s->labelFinanceUnpaid->text(), QStringLiteral("0"));

    // Removing the only contingent leaves an empty list and saves; "Entfernen"
    // needs a contingent to act on.
    ContingentElement *contingent = ContingentElement::create();
    a->setProp_contingents({contingent});
    // The tab with the contingents has to be the current one, or the table would not be laid out
    // and the click on a cell further down would have no valid place.
    s->setCurrentIndex(3);
    QTableView *table = s->tableContingents;
    ASSERT_EQ(table->model()->rowCount(), 1);
    EXPECT_FALSE(s->btnRemoveContingentButton->isEnabled()) << "nothing selected";
    QTest::mouseClick(s->btnRemoveContingentButton, Qt::LeftButton);
    EXPECT_EQ(a->prop_contingents().size(), 1);
    // visualRect() is given in the viewport's coordinates, so the click is sent to the viewport
    // and not to the table. The click selects the row, and that is what enables the button.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 2)).center());
    EXPECT_TRUE(s->btnRemoveContingentButton->isEnabled());
    QTest::mouseClick(s->btnRemoveContingentButton, Qt::LeftButton);
    EXPECT_TRUE(a->prop_contingents().isEmpty());
    // Nobody saved by hand, so no changes pending means that the removal saved them itself.
    EXPECT_FALSE(context()->hasChanges());
    EXPECT_FALSE(s->btnRemoveContingentButton->isEnabled()) << "the removed contingent's selection is gone with it";
}

// Every name a contingent takes, in "Kontingent hinzufügen" and in the
// table, is checked one way: in one normal form (composed, without invisible
// format characters and outer spaces, every kind of space one blank), and refused with a message that says
// why when it is blank, "Kein" in any case, or taken. A name that sessions of
// a removed contingent still carry is refused as a rename, and brings that
// contingent back when one is added under it.
TEST_F(ViewClientTest, EveryContingentNameIsCheckedOneWay)
{
    const QString blank = QStringLiteral("Ein Kontingent braucht einen Namen");
    const QString none = QStringLiteral("„Kein“ steht für Sessions ohne Kontingent");
    const QString taken = QStringLiteral("Kontingent mit diesem Namen wurde bereits erstellt");
    const QString removed =
        QStringLiteral("Sessions dieses Klienten tragen diesen Namen noch von einem entfernten Kontingent");
    const QString broughtBack = QStringLiteral("Kontingent wiederhergestellt: 3 Sessions dieses Klienten tragen diesen "
                                               "Namen noch und zählen wieder auf dieses Kontingent.");
    // One name, tried twice: as a rename of an existing contingent and as the name of a new one.
    // An empty refusal means both are accepted and stored as given. With bringsBack, the rename is
    // refused but the addition succeeds and reports the sessions that count again.
    struct Case {
        QString name;
        QString refusal; // empty: taken as `stored`
        QString stored;
        bool bringsBack = false; // refused as a rename, added with `broughtBack`
    };
    // "Kein" is refused in any case, but a taken name is compared with its case: "krankenkasse" is
    // accepted beside "Krankenkasse". O followed by U+0308 is composed to one letter, so that
    // spelling of "ÖGK" counts as taken, and "Österreich" is stored composed and without its
    // trailing soft hyphen.
    const Case cases[] = {
        {"", blank, ""},
        {"   ", blank, ""},
        {QStringLiteral("\u200B"), blank, ""},
        {"Kein", none, ""},
        {" Kein", none, ""},
        {"kein", none, ""},
        {"KEIN", none, ""},
        {QStringLiteral("Kein\u200B"), none, ""},
        {QStringLiteral("\uFEFFKein"), none, ""},
        {"Krankenkasse", taken, ""},
        {"Krankenkasse ", taken, ""},
        {QStringLiteral("Kranken\u00ADkasse"), taken, ""},
        {QStringLiteral("O\u0308GK"), taken, ""},
        {"Kasse 2025", removed, "Kasse 2025", true},
        {QStringLiteral(" Kasse\u200B 2025 "), removed, "Kasse 2025", true},
        // Every kind of space, and a run of them, is one blank.
        {QStringLiteral("Kasse\u00A02025"), removed, "Kasse 2025", true},
        {QStringLiteral("Kasse\u202F2025"), removed, "Kasse 2025", true},
        {QStringLiteral("Kasse\u2009\u30002025"), removed, "Kasse 2025", true},
        {"Kasse  2025", removed, "Kasse 2025", true},
        {"  Privat  ", "", "Privat"},
        {"krankenkasse", "", "krankenkasse"},
        {QStringLiteral("O\u0308sterreich\u00AD"), "", QStringLiteral("\u00D6sterreich")},
    };
    Client *a = client(QStringLiteral("Anna"));
    ContingentElement *insurance = contingent(QStringLiteral("Krankenkasse"), 10);
    // This is the contingent each rename is tried on, row 1 of the table. It has one session, so
    // its value is 5 - 1 = 4, and a rename that left the session behind would show as 5.
    ContingentElement *youthOffice = contingent(QStringLiteral("Jugendamt"), 5);
    ContingentElement *ogk = contingent(QStringLiteral("\u00D6GK"), 5);
    a->setProp_contingents({insurance, youthOffice, ogk});
    // The import leaves a session without a contingent with an empty name.
    const QStringList booked = {"Krankenkasse", "Jugendamt", "Kasse 2025", "Kasse 2025", "Kasse 2025", "Kein", ""};
    // The index also gives the day, so the seven sessions fall on 1 to 7 March.
    for (int i = 0; i < booked.size(); ++i)
        session(a, i + 1)->setContingentUsedName(booked.at(i));
    // A snapshot as one string: the contingents with their values, as in "Krankenkasse=9", then
    // the contingent name of each session. Comparing two of them shows at once whether a refused
    // name touched a contingent, its count or a session.
    const auto state = [a] {
        QStringList out;
        for (const ContingentElement *c : a->prop_contingents())
            out << c->key() + QLatin1Char('=') + QString::number(c->value());
        for (const Session *s : a->prop_sessions())
            out << s->contingentUsedName();
        return out.join(QStringLiteral(" | ")).toStdString();
    };
    const std::string before = state();
    ViewClientSubViewController *s = screen();
    globalSelectedClient().setValue(a);
    s->setCurrentIndex(3);
    QTableView *table = s->tableContingents;

    const auto shown = [](const QStringList &texts) { return texts.join(QStringLiteral(" | ")).toStdString(); };
    for (const Case &k : cases) {
        SCOPED_TRACE("\"" + k.name.toStdString() + "\"");
        messages.clear();
        // The rename comes first and leaves three contingents, so the addition below starts from
        // the same state in each case.
        typeIntoCell(table, 1, k.name);
        if (k.refusal.isEmpty()) {
            EXPECT_EQ(shown(messages), "");
            EXPECT_EQ(youthOffice->key().toStdString(), k.stored.toStdString());
            EXPECT_EQ(youthOffice->value(), 4) << "its session went along";
            // Undoes the accepted rename. The sessions have to follow back as well, otherwise the
            // comparison with the first snapshot fails below.
            typeIntoCell(table, 1, QStringLiteral("Jugendamt"));
        } else {
            EXPECT_EQ(shown(messages), shown({k.refusal + QStringLiteral(".\nName konnte nicht gewählt werden.")}));
        }
        EXPECT_EQ(table->model()->index(1, 0).data().toString().toStdString(), "Jugendamt");
        EXPECT_EQ(state(), before);

        boxes.alerts.clear();
        QTest::mouseClick(s->btnAddContingent, Qt::LeftButton);
        // A QPointer, because the dialog may be deleted once it has done its work; it then turns
        // null and can still be tested and passed to delete.
        QPointer dialog = s->findChild<ViewClientAddContingentViewController *>();
        ASSERT_TRUE(dialog);
        type(dialog->tbName, k.name);
        ASSERT_EQ(dialog->tbName->text(), k.name) << "typed as it is";
        QTest::keyClicks(dialog->tbContingent, QStringLiteral("3"));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnAdd")), Qt::LeftButton);
        QStringList alerts;
        // An alert may carry its text in either of two fields. The informative text counts when
        // there is one, the message text otherwise.
        for (const AlertRequest &alert : boxes.alerts)
            alerts << (alert.informativeText.isEmpty() ? alert.messageText : alert.informativeText);
        if (k.bringsBack) {
            EXPECT_EQ(shown(alerts), broughtBack.toStdString());
        } else {
            EXPECT_EQ(shown(alerts), k.refusal.toStdString());
        }
        if (k.refusal.isEmpty() || k.bringsBack) {
            ASSERT_EQ(a->prop_contingents().size(), 4);
            EXPECT_EQ(a->prop_contingents().last()->key().toStdString(), k.stored.toStdString());
            // The new contingent is given 3 units. Under "Kasse 2025" the three old sessions count
            // at once, 3 - 3 = 0; under a fresh name such as "Privat" no session counts and all 3
            // are left.
            EXPECT_EQ(a->prop_contingents().last()->value(), k.bringsBack ? 0 : 3);
        } else {
            // The pointer is tested before it is used: had the dialog closed and been deleted by
            // mistake, this gives a failed expectation and no crash, and the screenshot is
            // skipped.
            const bool open = dialog && dialog->isVisible();
            EXPECT_TRUE(open) << "the dialog stays open with its input";
            EXPECT_EQ(state(), before);
            // The position of the case in the table numbers the picture, which works because k is
            // a reference into the array: "Kein" is case 3.
            if (open)
                saveScreenshot(dialog, QStringLiteral("contingent-add-refused-%1").arg(&k - cases));
        }
        // Drops a contingent added by this case, so the next one starts with three again. The
        // dialog is deleted too, or the next findChild() could return this old one.
        a->setProp_contingents({insurance, youthOffice, ogk});
        delete dialog;
    }

    // The name cell confirmed as it is, with spaces or invisible characters
    // around it, is no rename.
    messages.clear();
    // A null text: the editor is opened and confirmed without a key typed into it.
    typeIntoCell(table, 0, QString());
    typeIntoCell(table, 0, QStringLiteral(" Krankenkasse "));
    typeIntoCell(table, 0, QStringLiteral("Krankenkasse\u200B"));
    EXPECT_EQ(shown(messages), "");
    EXPECT_EQ(state(), before);
}

// The "Sessions" of a contingent typed into its cell are read as "Kontingent
// hinzufügen" reads its count: German digits, grouped by points or by blanks
// of any kind, from 0 to 2.147.483.646. Anything else is refused with the
// dialog's word, and the contingent keeps its count.
TEST_F(ViewClientTest, AContingentsCountTypedIntoItsCellIsReadAsTheDialogReadsIt)
{
    const QString noWholeNumber =
        QStringLiteral("„%1“ ist keine ganze Zahl. Bitte geben Sie eine ganze Zahl ein, z. B. 10 oder 1.500.");
    const QString outOfRange =
        QStringLiteral("„%1“ ist hier nicht möglich. Bitte geben Sie eine ganze Zahl von 0 bis 2.147.483.646 ein.");
    // Either taken holds the count expected in the record, or it is empty and refusal holds the
    // first part of the message.
    const struct
    {
        QString typed;
        std::optional<qint32> taken;
        QString refusal;
    } cases[] = {
        {QStringLiteral("4 5"), {}, noWholeNumber.arg("4 5")},
        {QStringLiteral("4x5"), {}, noWholeNumber.arg("4x5")},
        {QStringLiteral("4,5"), {}, noWholeNumber.arg("4,5")},
        {QStringLiteral("-5"), {}, outOfRange.arg("-5")},
        {QStringLiteral("2147483647"), {}, outOfRange.arg("2147483647")},
        {QStringLiteral("1 500"), 1500, {}},
        {QStringLiteral("1\u00A0500"), 1500, {}},
        {QStringLiteral("1\u202F500"), 1500, {}},
        {QStringLiteral("2.147.483.646"), 2147483646, {}},
        {QStringLiteral("0"), 0, {}},
        {QStringLiteral("12"), 12, {}},
    };
    Client *a = client(QStringLiteral("Anna"));
    ContingentElement *insurance = contingent(QStringLiteral("Krankenkasse"), 10);
    a->setProp_contingents({insurance});
    ViewClientSubViewController *s = screen();
    globalSelectedClient().setValue(a);
    s->setCurrentIndex(3);
    QTableView *table = s->tableContingents;
    // The edits below address column 1 by number, so the test first makes sure that this is the
    // "Sessions" column.
    ASSERT_EQ(table->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Sessions"));
    for (const auto &k : cases) {
        SCOPED_TRACE(k.typed.toStdString());
        // Read anew for each case, because an accepted count stays for the cases after it. The
        // refused ones come first, so their message says that the count stays at 10.
        const qint32 before = insurance->totalValue();
        boxes.alerts.clear();
        typeIntoCell(table, 0, k.typed, 1);
        if (k.taken) {
            EXPECT_EQ(insurance->totalValue(), *k.taken);
            EXPECT_TRUE(alertTexts().isEmpty());
        } else {
            EXPECT_EQ(insurance->totalValue(), before) << "the contingent keeps its count";
            // The old count in the message is written with German grouping, as the user would type
            // it.
            EXPECT_EQ(alertTexts(), QStringList{k.refusal + QStringLiteral("\nDie Anzahl bleibt bei %1.")
                                                                .arg(QLocale(QLocale::German).toString(before))});
        }
        EXPECT_EQ(table->model()->index(0, 1).data().toLongLong(), insurance->totalValue());
    }
    // Typing into the count's cell must not have renamed the contingent.
    EXPECT_EQ(insurance->key(), QStringLiteral("Krankenkasse"));
    saveScreenshot(s, QStringLiteral("view-client-contingent-count"));
}

// Last year's contingent removed by mistake, its sessions keep its name.
// This year's renamed to last year's name and back leaves both as they were;
// last year's added again under its name counts its sessions again.
TEST_F(ViewClientTest, ARemovedContingentComesBackUnderItsNameButTakesNoRename)
{
    Client *a = client(QStringLiteral("Anna"));
    a->setProp_contingents({contingent(QStringLiteral("Kasse 2025"), 10)});
    for (int day = 1; day <= 3; ++day)
        session(a, day)->setContingentUsedName(QStringLiteral("Kasse 2025"));
    // Carried over from an earlier version with an invisible character.
    session(a, 5)->setContingentUsedName(QStringLiteral("Kasse 2025\u200B"));
    ViewClientSubViewController *s = screen();
    globalSelectedClient().setValue(a);
    s->setCurrentIndex(3);
    QTableView *table = s->tableContingents;
    select(table, {0});
    QTest::mouseClick(s->btnRemoveContingentButton, Qt::LeftButton);
    ASSERT_TRUE(a->prop_contingents().isEmpty());

    ContingentElement *thisYear = contingent(QStringLiteral("Kasse 2026"), 10);
    a->setProp_contingents({thisYear});
    // One session counts on this year's contingent, so its value is 10 - 1 = 9. That number must
    // survive the attempted rename and the return of last year's contingent.
    session(a, 4)->setContingentUsedName(QStringLiteral("Kasse 2026"));
    const auto names = [a] {
        QStringList out;
        for (const Session *s : a->prop_sessions())
            out << s->contingentUsedName();
        return out.join(QStringLiteral(" | ")).toStdString();
    };
    const std::string before = names();
    ASSERT_EQ(thisYear->value(), 9);

    typeIntoCell(table, 0, QStringLiteral("Kasse 2025"));
    // The first rename was refused, so the contingent still has this name and confirming it is no
    // rename. That is why a single message is expected for the two edits. Had the first one gone
    // through, this second one would have taken last year's sessions along.
    typeIntoCell(table, 0, QStringLiteral("Kasse 2026"));
    EXPECT_EQ(thisYear->key(), QStringLiteral("Kasse 2026"));
    EXPECT_EQ(thisYear->value(), 9);
    EXPECT_EQ(table->model()->index(0, 2).data().toString().toStdString(), "9");
    EXPECT_EQ(names(), before);
    EXPECT_EQ(messages.size(), 1) << "the name of the removed contingent is refused";

    QTest::mouseClick(s->btnAddContingent, Qt::LeftButton);
    QPointer dialog = s->findChild<ViewClientAddContingentViewController *>();
    ASSERT_TRUE(dialog);
    QTest::keyClicks(dialog->tbName, QStringLiteral("Kasse 2025"));
    QTest::keyClicks(dialog->tbContingent, QStringLiteral("10"));
    saveScreenshot(dialog, QStringLiteral("contingent-add-brought-back"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnAdd")), Qt::LeftButton);
    // The brought-back contingent is a second one at the end of the list; this year's keeps its
    // place in row 0.
    ASSERT_EQ(a->prop_contingents().size(), 2);
    ContingentElement *lastYear = a->prop_contingents().last();
    EXPECT_EQ(lastYear->key(), QStringLiteral("Kasse 2025"));
    // 10 units less four sessions: the three with the plain name and the one whose name ends in
    // U+200B, which counts as the same name.
    EXPECT_EQ(lastYear->value(), 6) << "its four sessions count on it again";
    EXPECT_EQ(thisYear->value(), 9);
    EXPECT_EQ(table->model()->index(1, 2).data().toString().toStdString(), "6");
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts[0].informativeText.isEmpty() ? boxes.alerts[0].messageText : boxes.alerts[0].informativeText,
              QStringLiteral("Kontingent wiederhergestellt: 4 Sessions dieses Klienten tragen diesen Namen noch und "
                             "zählen wieder auf dieses Kontingent."));
    EXPECT_FALSE(dialog && dialog->isVisible()) << "the dialog closed";
    // The dialog saved the addition itself; the test has saved nothing.
    EXPECT_FALSE(context()->hasChanges()) << "saved";
    saveScreenshot(s, QStringLiteral("contingent-brought-back"));
}

TEST_F(ViewClientTest, PidEntriesAndCharts)
{
    Client *a = client(QStringLiteral("Anna"));
    ViewClientSubViewController *s = screen();
    // No client: adding changes nothing.
    QTest::mouseClick(s->btnAddPID, Qt::LeftButton);
    globalSelectedClient().setValue(a);

    // Each of the four parts has a box and a text. A ticked box with text stores the text, a
    // ticked box without text stores the empty text, and an unticked box stores no value at all.
    // The first entry covers all three.
    QTest::mouseClick(s->pidValueBoxes[0], Qt::LeftButton);
    QTest::keyClicks(s->pidValueFields[0], QStringLiteral("ruhig"));
    QTest::mouseClick(s->pidValueBoxes[2], Qt::LeftButton);
    QTest::mouseClick(s->btnAddPID, Qt::LeftButton);
    ASSERT_EQ(a->PIDEntries().size(), 1);
    PIDEntry *firstEntry = a->PIDEntries().first();
    // Entries are numbered from 0, and the newest stands first in the client's list, so the next
    // one is found at first() with number 1.
    EXPECT_EQ(firstEntry->nr(), 0);
    EXPECT_EQ(firstEntry->protocol1(), QStringLiteral("ruhig"));
    EXPECT_EQ(firstEntry->protocol3(), QStringLiteral(""));
    EXPECT_FALSE(firstEntry->protocol2());
    // The form shows a fresh entry, and the added one is listed at once.
    EXPECT_NE(s->dummyPIDEntry(), firstEntry);
    EXPECT_FALSE(s->pidValueBoxes[0]->isChecked());
    // Reads one table row as text: the date, then a column for each of the four parts, where a
    // tick stands for a stored value and its text follows if there is any.
    const auto listed = [s](int row) {
        QStringList cells;
        for (int column = 0; column < s->tablePIDEntries->model()->columnCount(); ++column)
            cells << s->tablePIDEntries->model()->index(row, column).data().toString();
        return cells;
    };
    ASSERT_EQ(s->tablePIDEntries->model()->rowCount(), 1);
    const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    EXPECT_EQ(listed(0), (QStringList{today, QStringLiteral("✓ ruhig"), QString(), QStringLiteral("✓"), QString()}));

    QTest::mouseClick(s->pidValueBoxes[3], Qt::LeftButton);
    QTest::mouseClick(s->btnAddPID, Qt::LeftButton);
    EXPECT_EQ(a->PIDEntries().first()->nr(), 1);
    ASSERT_EQ(s->tablePIDEntries->model()->rowCount(), 2);
    EXPECT_EQ(listed(0), (QStringList{today, QString(), QString(), QString(), QStringLiteral("✓")})) << "newest first";
    // The form was emptied by the last addition, so this ticks the box afresh for the third entry,
    // which is added only after the charts have been found empty with two.
    QTest::mouseClick(s->pidValueBoxes[3], Qt::LeftButton);
    for (PointChartView *chart : {s->singlePIDCharts[0], s->singlePIDCharts[3], s->sumPIDChart}) {
        EXPECT_FALSE(chart->hasData());
        EXPECT_EQ(chart->noDataText, QStringLiteral("Nicht genügend PID Einträge vorhanden"));
    }
    // The third entry is the one that makes the charts appear; two were not enough.
    QTest::mouseClick(s->btnAddPID, Qt::LeftButton);
    for (int c = 0; c < 4; ++c)
        EXPECT_TRUE(s->singlePIDCharts[c]->hasData());
    // Returns the points of the first scatter series, or an empty list when the chart has none, in
    // which case the comparison below fails.
    const auto dots = [](PointChartView *chart) {
        for (QAbstractSeries *series : chart->chart()->series())
            if (auto *scatter = qobject_cast<QScatterSeries *>(series))
                return scatter->points();
        return QList<QPointF>();
    };
    // The charts run from the oldest entry to the newest, the reverse of the table. The first part
    // was ticked in the first entry only, which gives 1, 0, 0.
    EXPECT_EQ(dots(s->singlePIDCharts[0]), (QList<QPointF>{{0, 1}, {1, 0}, {2, 0}}));
    EXPECT_EQ(dots(s->singlePIDCharts[2]), (QList<QPointF>{{0, 1}, {1, 0}, {2, 0}}));
    EXPECT_EQ(dots(s->singlePIDCharts[1]), (QList<QPointF>{{0, 0}, {1, 0}, {2, 0}}));
    // The sum counts the ticked boxes of an entry: two in the first entry, one in the second and
    // one in the third. The text beside a tick makes no difference.
    EXPECT_EQ(dots(s->sumPIDChart), (QList<QPointF>{{0, 2}, {1, 1}, {2, 1}}));
    EXPECT_EQ(s->tablePIDEntries->model()->rowCount(), 3);
    // Another client shows its own entries.
    globalSelectedClient().setValue(client(QStringLiteral("Bert")));
    EXPECT_EQ(s->tablePIDEntries->model()->rowCount(), 0);
}

// Follows a diagnosis from the table into the inspector and back as a new record, then through the
// dialog, and finally adds and removes a medication.
TEST_F(ViewClientTest, DiagnosesInspectorAndMedications)
{
    Client *a = client(QStringLiteral("Anna"));
    QList<Diagnostic *> diagnostics;
    for (const QString &code : {QStringLiteral("F32.0"), QStringLiteral("F41.1"), QStringLiteral("F43.2")}) {
        Diagnostic *d = Diagnostic::create();
        d->setIcd10Code(code);
        diagnostics.append(d);
    }
    a->setProp_diagnostics(diagnostics);
    ViewClientSubViewController *s = screen();
    globalSelectedClient().setValue(a);

    // Two rows are selected, and the inspector shows the later one, row 2.
    select(s->tableDiagnostics, {0, 2});
    EXPECT_EQ(s->inspectedDiagnostic()->icd10Code(), QStringLiteral("F43.2"));
    EXPECT_EQ(s->inspectorCode->text(), QStringLiteral("F43.2"));
    EXPECT_EQ(s->inspectorLabel->text(), QStringLiteral("Anpassungsstörungen"));

    // Two adds from the inspector: two codes, the inspector empty after each.
    QTest::mouseClick(s->btnAddDiagnosticFromInspector, Qt::LeftButton);
    EXPECT_TRUE(s->inspectorCode->text().isEmpty());
    s->inspectorCode->clear();
    QTest::keyClicks(s->inspectorCode, QStringLiteral("F41.1"));
    QTest::mouseClick(s->btnAddDiagnosticFromInspector, Qt::LeftButton);
    // Three diagnoses from the start and two added from the inspector make 5. The ids must differ:
    // if the inspector went on using the record it had just added, both additions would be one and
    // the same record.
    const QList<Diagnostic *> after = a->prop_diagnostics();
    ASSERT_EQ(after.size(), 5);
    EXPECT_EQ(after.at(3)->icd10Code(), QStringLiteral("F43.2"));
    EXPECT_EQ(after.at(4)->icd10Code(), QStringLiteral("F41.1"));
    EXPECT_NE(after.at(3)->id(), after.at(4)->id());
    EXPECT_TRUE(s->inspectedDiagnostic()->icd10Code().isEmpty());

    // The dialog's texts land in their fields.
    s->openDiagnosticDialog([](QDialog *dialog) {
        // The callback is handed a plain QDialog, so the cast relies on openDiagnosticDialog()
        // opening just this type. The callback plays the user and also deletes the dialog when it
        // is done.
        auto *d = static_cast<ViewClientAddDiagnosticViewController *>(dialog);
        d->tbICD10Code->setText(QStringLiteral("F32.0"));
        d->tbIssuer->setText(QStringLiteral("Dr. Huber"));
        d->tbContact->setText(QStringLiteral("0664 1234"));
        d->btnAdd_Click();
        delete dialog;
    });
    Diagnostic *fromDialog = a->prop_diagnostics().last();
    EXPECT_EQ(fromDialog->issuerName(), QStringLiteral("Dr. Huber"));
    EXPECT_EQ(fromDialog->contact(), QStringLiteral("0664 1234"));
    EXPECT_FALSE(context()->hasChanges());

    // A medication without a note stores the empty text; removing it saves.
    auto *medic = context()->insert<Medic>();
    // Only two texts are handed over, and no third one for the note; the note must then be the
    // empty text.
    s->ApplyDialogResult(medic, {QStringLiteral("Sertralin"), QStringLiteral("Dr. Huber")});
    EXPECT_EQ(medic->note(), QStringLiteral(""));
    ASSERT_EQ(a->prop_medics(), QList<Medic *>{medic});
    select(s->tableMedics, {0});
    QTest::mouseClick(s->btnRemoveMedicButton, Qt::LeftButton);
    EXPECT_TRUE(a->prop_medics().isEmpty());
    // Removing takes the medication out of the client's list and deletes the record itself as
    // well.
    EXPECT_TRUE(medic->isDeleted());
    EXPECT_FALSE(context()->hasChanges());
}

// A date the date field refuses adds nothing where the profile adds a dated
// record (an event, a diagnosis, a PID entry) or a client with a birthday:
// clicked or with Return in a dialog's date, nothing is added with the date
// shown from before, the word stays under the date and a box names the
// field. A valid date then adds once, on that date.
TEST_F(ViewClientTest, ARefusedDateAddsNothing)
{
    Client *a = client(QStringLiteral("Anna"));
    ViewClientSubViewController *s = screen();
    globalSelectedClient().setValue(a);
    // New profiles are entered on a page of their own, so it is built here beside the profile page
    // and both are driven by the same loop.
    ManageClientViewController newClient;
    newClient.resize(1100, 760);
    newClient.show();
    // The dates of what was added, in order.
    const auto datesOf = [](const auto &records) {
        QList<QDate> out;
        for (const auto *r : records)
            out << r->dateTime().date();
        return out;
    };
    // Looks only at clients with the code name the test types, so that Anna is left out of the
    // count.
    const auto birthdays = [this] {
        QList<QDate> out;
        for (const Client *c : therapist->prop_clients())
            if (c->person()->codeName() == QStringLiteral("MaMu"))
                out << c->person()->birthday().date();
        return out;
    };
    // Where the date is typed; opens the dialog first, where there is one.
    const auto dialogDate = [s]<class Dialog>(QPushButton *open, auto date) {
        return [s, open, date]() -> QDateEdit * {
            QTest::mouseClick(open, Qt::LeftButton);
            auto *dialog = s->findChild<Dialog *>();
            return dialog ? dialog->*date : nullptr;
        };
    };
    // Takes the first dialog found under the profile, so an earlier dialog must be gone before the
    // next one opens.
    const auto dialogsAdd = [s] { return s->findChild<QDialog *>()->findChild<QPushButton *>(QStringLiteral("btnAdd")); };
    // One row for each place where a dated record is added. label is the field's name as the alert
    // gives it; date leads to the field, add to the button and added to the dates stored so far.
    // dialog says whether Return is tried too and whether the buttons' places are compared.
    const struct
    {
        const char *what;
        const char *label;
        std::function<QDateEdit *()> date;
        std::function<QPushButton *()> add;
        std::function<QList<QDate>()> added;
        bool dialog;
    } rows[] = {
        {"Ereignis", "Datum",
         dialogDate.operator()<ViewClientAddEventViewController>(s->btnAddEvent, &ViewClientAddEventViewController::date),
         dialogsAdd, [=] { return datesOf(a->prop_eventLogs()); }, true},
        {"Diagnose", "Datum",
         dialogDate.operator()<ViewClientAddDiagnosticViewController>(s->btnAddDiagnostic,
                                                                      &ViewClientAddDiagnosticViewController::datePicker),
         dialogsAdd, [=] { return datesOf(a->prop_diagnostics()); }, true},
        {"PID", "Datum",
         [s] {
             // The tab is looked up by its caption and not by a number, so this does not depend on
             // the order of the tabs.
             QTabWidget *tabs = s->mainTabView();
             for (int i = 0; i < tabs->count(); ++i)
                 if (tabs->tabText(i) == QStringLiteral("PID"))
                     tabs->setCurrentIndex(i);
             return s->pidDate;
         },
         [s] { return s->btnAddPID; }, [=] { return datesOf(a->PIDEntries()); }, false},
        {"Neues Profil", "Geburtsdatum",
         [&newClient] {
             QTest::keyClicks(newClient.tut_tbRealName, QStringLiteral("Maria"));
             QTest::keyClicks(newClient.tut_lastName, QStringLiteral("Muster"));
             // Selected first, so that the name typed next replaces whatever the field holds;
             // birthdays finds the new client by exactly this name.
             newClient.tut_tbName->selectAll();
             QTest::keyClicks(newClient.tut_tbName, QStringLiteral("MaMu"));
             return static_cast<QDateEdit *>(newClient.personPropertyClientPerson->rowInput(0));
         },
         [&newClient] { return newClient.btnSaveButton; }, birthdays, false},
    };
    for (const auto &row : rows) {
        // The two dialogs are tried with Return and with a click, the two pages with a click only,
        // which makes six runs in all.
        for (const bool byReturn : {true, false}) {
            if (byReturn && !row.dialog)
                continue; // Return in a page's field presses no button
            SCOPED_TRACE(std::string(row.what) + (byReturn ? " Return" : " click"));
            QDateEdit *date = row.date();
            ASSERT_TRUE(date);
            QApplication::setActiveWindow(date->window());
            // The same action is used for the refused date and for the valid one, so the date is
            // the only difference between them.
            const auto act = [&] {
                if (byReturn)
                    QTest::keyClick(date, Qt::Key_Return);
                else
                    QTest::mouseClick(row.add(), Qt::LeftButton);
            };
            const QList<QDate> before = row.added();
            typeDate(date, QStringLiteral("31.02.2024"));
            boxes.alerts.clear();
            // If the dialog closed by mistake, date would point to a deleted field. The QPointer
            // turns null in that case and is tested before the field is used.
            const QPointer<QDateEdit> open(date);
            const QList<QRect> buttons = buttonsIn(date->window());
            act();
            // Lets a dialog that has closed really go, so that the check for an open one is not
            // misled by a dialog still waiting for its deletion.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_EQ(row.added(), before) << "nothing added with the date shown from before";
            ASSERT_TRUE(open && date->isVisible()) << "the dialog stays open";
            EXPECT_EQ(date->text(), QStringLiteral("31.02.2024")) << "the date refused stays as typed";
            if (row.dialog)
                EXPECT_EQ(buttonsIn(date->window()), buttons) << "the word moves no button from under the pointer";
            const QLabel *word = FieldRefusal::of(date->findChild<QLineEdit *>());
            EXPECT_TRUE(word->isVisible());
            EXPECT_EQ(word->text(), notADate(QStringLiteral("31.02.2024")));
            EXPECT_EQ(alertTexts(), QStringList{notTakenBox(QString::fromUtf8(row.label), QStringLiteral("31.02.2024"))});
            // One picture for each row: the dialogs on the run with Return, the pages on their
            // only run, the one with a click.
            if (row.dialog == byReturn)
                saveScreenshot(date->window(), QStringLiteral("client-date-refused-") + QString::fromUtf8(row.what));

            typeDate(date, QStringLiteral("29.02.2024"));
            boxes.alerts.clear();
            act();
            EXPECT_TRUE(alertTexts().isEmpty()) << alertTexts().join(QLatin1Char('\n')).toStdString();
            // 2024 is a leap year, so 29 February exists. Comparing with the whole list before
            // catches a second addition as well: the second run for an event starts with one such
            // date and must end with two.
            EXPECT_EQ(row.added(), before + QList<QDate>{QDate(2024, 2, 29)}) << "added once, on the date typed";
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

// Where the local day is not UTC's, the event and diagnosis dialogs propose
// the local day; taken as proposed, the record is dated now, on that day,
// and a day typed is kept as that day, in the list and in the store alike.
TEST_F(ViewClientTest, TheDateProposedAndStoredIsTheLocalDay)
{
    // Kept in a variable for the whole test, so that the changed zone holds until the last check.
    // Where local day and UTC day are the same, a mix-up of the two could not show, hence the
    // assertion on the next line.
    const LocalDayApartFromUtc zone;
    ASSERT_TRUE(LocalDayApartFromUtc::apart());
    const QDate today = LocalDayApartFromUtc::today();
    Client *a = client(QStringLiteral("Anna"));
    ViewClientSubViewController *s = screen();
    globalSelectedClient().setValue(a);
    const auto datesOf = [](const auto &records) {
        QList<QDateTime> out;
        for (const auto *r : records)
            out << r->dateTime();
        return out;
    };
    // Finds the open dialog of the given type and returns its date field through the member
    // pointer; null if no such dialog is open.
    const auto dateOf = []<class Dialog>(QWidget *screen, auto field) -> QDateEdit * {
        auto *dialog = screen->findChild<Dialog *>();
        return dialog ? dialog->*field : nullptr;
    };
    const struct
    {
        const char *what;
        QPushButton *open;
        std::function<QDateEdit *()> date;
        std::function<QList<QDateTime>()> dates;
    } rows[] = {
        {"Ereignis", s->btnAddEvent,
         [&] {
             return dateOf.operator()<ViewClientAddEventViewController>(s, &ViewClientAddEventViewController::date);
         },
         [=] { return datesOf(a->prop_eventLogs()); }},
        {"Diagnose", s->btnAddDiagnostic,
         [&] {
             return dateOf.operator()<ViewClientAddDiagnosticViewController>(
                 s, &ViewClientAddDiagnosticViewController::datePicker);
         },
         [=] { return datesOf(a->prop_diagnostics()); }},
    };
    for (const auto &row : rows) {
        // A null text means the proposed date is accepted untouched; the other text is typed over
        // it.
        for (const QString &typed : {QString(), QStringLiteral("15.03.2024")}) {
            SCOPED_TRACE(std::string(row.what) + " " + typed.toStdString());
            // The lower limit for a record that is dated now. The upper limit is taken when the
            // stored time is checked.
            const QDateTime before = QDateTime::currentDateTime();
            QList<QDateTime> added = row.dates();
            QTest::mouseClick(row.open, Qt::LeftButton);
            QDateEdit *date = row.date();
            ASSERT_TRUE(date);
            EXPECT_EQ(date->date(), today);
            EXPECT_EQ(date->text(), today.toString(QStringLiteral("dd.MM.yyyy")));
            if (typed.isNull())
                saveScreenshot(date->window(), QStringLiteral("client-date-proposed-") + QString::fromUtf8(row.what));
            else
                typeDate(date, typed);
            QTest::mouseClick(date->window()->findChild<QPushButton *>(QStringLiteral("btnAdd")), Qt::LeftButton);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const QDate day = typed.isNull() ? today : QDate(2024, 3, 15);
            // The loop runs over the old times while added already holds the new list. Taking out
            // each old one once leaves the new record's time, wherever the list has put it, and
            // equal times are not removed together.
            for (const QDateTime &was : std::exchange(added, row.dates()))
                added.removeOne(was);
            ASSERT_EQ(added.size(), 1);
            const QDateTime stored = added.first();
            EXPECT_EQ(stored.date(), day) << "the day as the profile shows it";
            // The stored time is also converted to local time, so a value kept in UTC whose day
            // matches only in UTC would be found out.
            EXPECT_EQ(stored.toLocalTime().date(), day) << "the day as the store keeps it";
            if (typed.isNull()) {
                EXPECT_TRUE(stored >= before && stored <= QDateTime::currentDateTime()) << "dated now";
            }
        }
    }
}

// A word under a birthday speaks of the client it was typed for: the next
// client shown, with the same birthday, is shown without it.
TEST_F(ViewClientTest, TheWordOfARefusedBirthdayGoesWithItsClient)
{
    Client *a = client(QStringLiteral("Anna"));
    Client *b = client(QStringLiteral("Bert"));
    // Both birthdays are the same on purpose: the date in the field does not change with the
    // client, so the word must go because the client changed and for no other reason.
    for (Client *c : {a, b})
        c->person()->setBirthday(QDateTime(QDate(1980, 1, 1), QTime(0, 0)));
    ViewClientSubViewController *s = screen();
    globalSelectedClient().setValue(a);
    auto *birthday = qobject_cast<TextualAndVisualDatePickerElement *>(s->clientPersonProperties->rowInput(0));
    ASSERT_TRUE(birthday);
    typeDate(birthday, QStringLiteral("31.02.1975"));
    // Return confirms the typed date; 31 February does not exist, so it is refused and the word
    // appears.
    QTest::keyClick(birthday, Qt::Key_Return);
    const QLabel *word = FieldRefusal::of(birthday->findChild<QLineEdit *>());
    ASSERT_TRUE(word->isVisible());
    globalSelectedClient().setValue(b);
    EXPECT_FALSE(word->isVisible());
    // The refused text has to go with the word, or the field would still hold input meant for the
    // other client.
    EXPECT_TRUE(birthday->refusedText().isEmpty());
    EXPECT_EQ(birthday->date(), QDate(1980, 1, 1));
}

// Without diagnoses the table still gives the label the room and the date
// only what it needs.
// In the main window at its first size, beside the client list, every tab of
// the profile is whole, none behind the scroll arrows.
TEST_F(ViewClientTest, EveryTabIsWholeInTheWindowAt1280)
{
    Client *anna = sampleClient(QStringLiteral("Anna"));
    // Builds a real main window instead of using screen(), because the room left for the tabs
    // depends on what stands beside the profile.
    MainWindowController window;
    auto *shown = new ViewClientViewController;
    showInMainWindow(window, ShellViewController::navigationTabs::viewProfile, shown);
    // An assertion that fails inside the helper ends only the helper, so the test has to stop here
    // by itself.
    ASSERT_FALSE(HasFatalFailure());
    globalSelectedClient().setValue(anna);
    QCoreApplication::processEvents();

    QTabBar *bar = shown->viewClientSection->tabBar();
    ASSERT_EQ(bar->count(), 9);
    // QTabBar keeps its scroll arrows as tool button children and shows them when the tabs do not
    // fit.
    for (QToolButton *scroll : bar->findChildren<QToolButton *>())
        EXPECT_FALSE(scroll->isVisible());
    for (int tab = 0; tab < bar->count(); ++tab) {
        SCOPED_TRACE(bar->tabText(tab).toStdString());
        // A tab can be cut in two ways: it may reach beyond the bar, or be narrower than its
        // caption. Both are checked.
        EXPECT_TRUE(bar->rect().contains(bar->tabRect(tab)));
        EXPECT_GE(bar->tabRect(tab).width(), bar->fontMetrics().horizontalAdvance(bar->tabText(tab)));
    }
    saveScreenshot(&window, QStringLiteral("ViewClient-window-1280"));
}

TEST_F(ViewClientTest, TheEmptyDiagnosesTableGivesTheLabelTheRoom)
{
    Client *a = client(QStringLiteral("Anna"));
    ViewClientSubViewController *s = screen();
    globalSelectedClient().setValue(a);
    s->setCurrentIndex(4);
    // Lets the layout of the newly shown tab run; the column widths are read below.
    QApplication::processEvents();
    ASSERT_TRUE(s->tableDiagnostics->isVisible());
    QHeaderView *header = s->tableDiagnostics->horizontalHeader();
    const int label = header->sectionSize(1);
    for (int column : {0, 2, 3, 4})
        EXPECT_GT(label, header->sectionSize(column)) << column;
    // Column 4 holds the date. It may be wider than its header asks for by two average characters
    // at most.
    EXPECT_LE(header->sectionSize(4), header->sectionSizeHint(4) + 2 * header->fontMetrics().averageCharWidth())
        << "the date keeps to its header's width";
}

// The chosen code goes straight into the inspected diagnosis. Choosing again replaces it, while
// closing the search and opening a new one must leave it alone.
TEST_F(ViewClientTest, Icd10SearchWritesTheChosenCodeAndClosingKeepsIt)
{
    Client *a = client(QStringLiteral("Anna"));
    ViewClientSubViewController *s = screen();
    globalSelectedClient().setValue(a);
    QTest::mouseClick(s->btnICD10Search, Qt::LeftButton);
    ICD10SearchDropdown *search = s->icd10Search();
    ASSERT_TRUE(search);
    EXPECT_EQ(search->table()->model()->rowCount(), 3);
    // Typed in small letters, it finds "Angststörung" inside a label; "f43" further down finds a
    // code in the same way.
    QTest::keyClicks(search->searchField(), QStringLiteral("angst"));
    ASSERT_EQ(search->table()->model()->rowCount(), 1);
    // Row 0 is meant as shown, after filtering. In the unfiltered list that row would be F32.0, so
    // the check also shows that the row is mapped back to the right entry.
    search->chooseRow(0);
    EXPECT_EQ(s->inspectedDiagnostic()->icd10Code(), QStringLiteral("F41.1"));
    search->searchField()->clear();
    QTest::keyClicks(search->searchField(), QStringLiteral("f43"));
    search->chooseRow(0);
    EXPECT_EQ(s->inspectedDiagnostic()->icd10Code(), QStringLiteral("F43.2"));
    search->window()->close();
    s->openICD10Search(); // a new search replaces the old one
    EXPECT_EQ(s->inspectedDiagnostic()->icd10Code(), QStringLiteral("F43.2"));

    icd10Entries.clear();
    // Built after the table was emptied, it must come up without rows.
    ICD10SearchDropdown empty;
    EXPECT_EQ(empty.table()->model()->rowCount(), 0);
}

TEST_F(ViewClientTest, OnlineSessionLinkAndStart)
{
    Client *a = client(QStringLiteral("Anna"));
    a->setConnectCallId(QStringLiteral("annaZugang1"));
    AppState::callId = QStringLiteral("call-1");
    // Nothing is expected to listen on port 1 of the local machine, so the first start fails
    // without any server.
    ServerSettings::setAccountBaseUrlForTests(QStringLiteral("http://127.0.0.1:1/account/"));
    ViewClientSubViewController *s = screen();

    // No client is chosen yet, so the link carries an empty clientId beside the therapist's
    // callId.
    s->ConnectShareSelected(QStringLiteral("Link kopieren"));
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("http://127.0.0.1:1/account/connect/index.php?clientId=&callId=call-1"));
    // A marker text: an unknown menu entry must leave the clipboard alone, and this shows whether
    // it was written.
    QApplication::clipboard()->setText(QStringLiteral("unverändert"));
    s->ConnectShareSelected(QStringLiteral("Anderes"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("unverändert"));

    RecordingDesktopOpener opener;
    // The start is answered later, through the event loop. The counts passed in are those from
    // before the click, and a change in either ends the wait, so an alert where a link was
    // expected fails quickly instead of using up the whole time.
    const auto waitForAnswer = [&](qsizetype alerts, qsizetype opened) {
        EXPECT_TRUE(waitUntil([&] { return boxes.alerts.size() != alerts || opener.opened.size() != opened; }));
    };
    // No server: the unknown-error message with "-".
    globalSelectedClient().setValue(a);
    QTest::mouseClick(s->btnConnectStart, Qt::LeftButton);
    waitForAnswer(0, 0);
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts.last().messageText, QStringLiteral("Fehler"));
    EXPECT_EQ(boxes.alerts.last().informativeText, QStringLiteral("Es ist ein unbekannter Fehler aufgetreten (-)"));

    QProcess server;
    QUrl origin;
    // origin is filled in by the call, so the base address can be set only afterwards.
    startDevServer(server, {}, origin);
    ServerSettings::setAccountBaseUrlForTests(origin.toString() + QStringLiteral("/account/"));
    // Tells the development server what to answer to the next request for a session, once. It
    // waits for the reply in a local event loop, so the answer is in place before the button is
    // clicked; the timer ends the wait if no reply comes. The reply is declared after the manager
    // and therefore destroyed before it.
    const auto script = [&](const QString &result) {
        QNetworkAccessManager manager;
        QNetworkRequest request(origin.resolved(QUrl(QStringLiteral("/__control/script"))));
        request.setRawHeader("Content-Type", "application/json");
        const QJsonObject command{{QStringLiteral("path"), QStringLiteral("/account/connect/sessionCreator.php")},
                                  {QStringLiteral("body"), QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("result"), result}}).toJson())},
                                  {QStringLiteral("times"), 1}};
        std::unique_ptr<QNetworkReply> reply(manager.post(request, QJsonDocument(command).toJson()));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(kGenerousWaitMs, &loop, &QEventLoop::quit);
        loop.exec();
    };
    script(QStringLiteral("clientID too short"));
    QTest::mouseClick(s->btnConnectStart, Qt::LeftButton);
    waitForAnswer(1, 0);
    ASSERT_EQ(boxes.alerts.size(), 2);
    EXPECT_EQ(boxes.alerts.last().informativeText, QStringLiteral("Der Zugangscode ist zu kurz"));
    EXPECT_TRUE(opener.opened.isEmpty());

    script(QStringLiteral("success"));
    QTest::mouseClick(s->btnConnectStart, Qt::LeftButton);
    // Two alerts are already there, so the link opened now is the change waited for. It carries
    // the client's own access code.
    waitForAnswer(2, 0);
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened.first().toString(),
              origin.toString() + QStringLiteral("/account/connect/index.php?clientId=annaZugang1&login=2"));
    server.kill();
    server.waitForFinished(5000);
}

// The first click on a point shows the balloon, the second opens the session. The rest of the test
// checks when a choice must lapse: with another client shown, and with its session deleted.
TEST_F(ViewClientTest, GradeChartOpensTheSessionOfASecondClick)
{
    Client *a = client(QStringLiteral("Anna"));
    Session *first = session(a, 1);
    Session *second = session(a, 8);
    ViewClientSubViewController *s = screen();
    globalSelectedClient().setValue(a);
    ViewClientViewGradesViewController *grades = s->gradesView;

    // Two ungraded sessions: three flat lines at 0.
    QList<QScatterSeries *> dots;
    for (QAbstractSeries *series : grades->successGraph->chart()->series())
        if (auto *scatter = qobject_cast<QScatterSeries *>(series))
            dots.append(scatter);
    // One series of points for each of the three grades.
    ASSERT_EQ(dots.size(), 3);
    for (QScatterSeries *d : dots)
        EXPECT_EQ(d->points(), (QList<QPointF>{{0, 0}, {1, 0}}));

    // A click on a dot shows the balloon; a second click on it opens the
    // session and its client, once the chart has finished the click.
    PointChartView *chart = grades->successGraph;
    // The signal is emitted directly, so no position on the chart has to be worked out. The point
    // at x = 1 is the second session, the one of 8 March.
    Q_EMIT dots.last()->clicked(QPointF(1, 0));
    EXPECT_TRUE(chart->marker()->isVisible());
    EXPECT_EQ(chart->marker()->label, QStringLiteral("08.03.24"));
    // Runs whatever is queued before checking that no session was opened, so an opening that was
    // merely delayed would be caught too.
    QApplication::processEvents();
    EXPECT_EQ(globalSelectedSession().value(), nullptr);
    ShellViewController shell;
    // Opening a session switches the page in the shell that this global pointer names. It points
    // to a local object and is set back to null below, before that object goes.
    shellView = &shell;
    Q_EMIT dots.last()->clicked(QPointF(1, 0));
    EXPECT_FALSE(chart->marker()->isVisible());
    // Still null directly after the click and set only once the event loop has run: the opening
    // must not happen inside the chart's own signal.
    EXPECT_EQ(globalSelectedSession().value(), nullptr);
    QApplication::processEvents();
    EXPECT_EQ(globalSelectedSession().value(), second);
    EXPECT_EQ(globalSelectedClient().value(), a);
    EXPECT_EQ(shell.activeView(), ShellViewController::navigationTabs::viewSession);
    shellView = nullptr;
    // Once another client is chosen, the choice made in A's chart is gone:
    // a click on empty space opens nothing, least of all A's session.
    ASSERT_EQ(grades->selectedSession(), second);
    Client *b = client(QStringLiteral("Bert"));
    globalSelectedClient().setValue(b);
    // Cleared so that the check after the click on empty space can tell an opened session from the
    // one left over.
    globalSelectedSession().setValue(nullptr);
    EXPECT_EQ(grades->selectedSession(), nullptr);
    grades->successGraph->clickEmpty();
    QApplication::processEvents();
    EXPECT_EQ(globalSelectedSession().value(), nullptr);
    EXPECT_EQ(globalSelectedClient().value(), b);

    // A deleted session opens nothing.
    globalSelectedClient().setValue(a);
    QScatterSeries *dot = nullptr;
    // The series are looked up again, since other clients have been shown in the meantime and the
    // pointers gathered above may no longer belong to the chart.
    for (QAbstractSeries *series : grades->successGraph->chart()->series())
        if (auto *scatter = qobject_cast<QScatterSeries *>(series))
            dot = scatter;
    ASSERT_TRUE(dot);
    Q_EMIT dot->clicked(QPointF(0, 0));
    EXPECT_EQ(grades->selectedSession(), first);
    // Any session other than the deleted one would do as a marker: if the call below opened
    // something, this value would change.
    globalSelectedSession().setValue(second);
    context()->deleteObject(first);
    grades->OpenSelectedSession();
    EXPECT_EQ(globalSelectedSession().value(), second);

    // Clearing the three check boxes leaves no line.
    for (QCheckBox *box : {grades->gradeCheckbox1, grades->gradeCheckbox2, grades->gradeCheckbox3})
        QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(grades->successGraph->hasData());
}

TEST_F(ViewClientTest, AnamnesisTitleAndNewBoxesAppendedToTheShownClient)
{
    Client *a = client(QStringLiteral("Anna"));
    auto *existing = context()->insert<ProtocolItem>();
    existing->setXmlElementId(QStringLiteral("a_2"));
    a->setProp_anamnese({existing});
    ViewClientSubViewController *s = screen();
    // Without a template the tab has its plain title; with one it takes the name of the style
    // group, as checked further down.
    EXPECT_EQ(s->tabText(s->indexOf(s->anamneseTab)), QStringLiteral("Anamnese"));

    therapist->settings()->templateLibrary().anamneseTemplate =
        Template::ReadXml(R"(<SessionTemplate name="Anamnese" id="Anamnese"><ProtocolStyles>
            <ProtocolStyleGroup name="Erstgespräch">
              <ProtocolElementStyle id="a_1" type="MultilineTextBox" header="Vorgeschichte"/>
              <ProtocolElementStyle id="a_2" type="MultilineTextBox" header="Familie"/>
            </ProtocolStyleGroup></ProtocolStyles></SessionTemplate>)");
    // No client: the boxes belong to nobody and the editor is disabled.
    s->ShowClient(nullptr);
    // ShowClient(nullptr) was called directly because the shared selection is already null, and it
    // lets the page take up the template set just above while still showing nobody.
    EXPECT_FALSE(s->anamneseProtocol->isEnabled());
    globalSelectedClient().setValue(a);
    EXPECT_EQ(s->tabText(s->indexOf(s->anamneseTab)), QStringLiteral("Erstgespräch"));
    EXPECT_TRUE(s->anamneseProtocol->isEnabled());
    QStringList ids;
    for (const ProtocolItem *item : a->prop_anamnese())
        ids.append(item->xmlElementId());
    // The template lists a_1 before a_2, but Anna already has a_2. Her existing box keeps its
    // place and the missing one is appended to her record.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("a_2"), QStringLiteral("a_1")})); // the new box last
}

// Fills one client with enough data for each tab to show something, then takes a picture of every
// tab, of two balloons and of the ICD-10 search.
TEST_F(ViewClientTest, Screenshots)
{
    Client *a = sampleClient(QStringLiteral("Anna"));
    a->person()->setFirstName(QStringLiteral("Anna"));
    a->person()->setLastName(QStringLiteral("Berger"));
    a->person()->setAddress1(QStringLiteral("Hauptstraße 1"));
    a->person()->setAddress2(QStringLiteral("1010 Wien"));
    a->person()->setTelNr(QStringLiteral("+43 660 1234567"));
    a->person()->setEmail(QStringLiteral("anna.berger@example.at"));
    a->person()->setBirthday(QDateTime(QDate(1975, 3, 14), QTime(0, 0)));
    a->setDateTimeCreated(QDateTime(QDate(2024, 2, 20), QTime(9, 0)));
    a->setConnectCallId(QStringLiteral("annaZugang1"));
    a->setGradeText1(QStringLiteral("Stimmung"));
    a->setGradeText2(QStringLiteral("Antrieb"));
    a->setGradeText3(QStringLiteral("Schlaf"));
    // Six sessions with three grades each, five days apart: 1, 6, 11, 16, 21 and 26 March.
    const QList<QList<qint64>> grades = {{3, 5, 2}, {4, 5, 3}, {6, 4, 5}, {5, 6, 6}, {7, 7, 6}, {8, 6, 7}};
    for (int i = 0; i < grades.size(); ++i)
        session(a, 1 + i * 5, grades.at(i));
    ContingentElement *contingent = ContingentElement::create();
    contingent->setKey(QStringLiteral("Kasse 2024"));
    contingent->setTotalValue(10);
    a->setProp_contingents({contingent});
    QList<Diagnostic *> diagnostics;
    for (const QString &code : {QStringLiteral("F32.0"), QStringLiteral("F41.1")}) {
        Diagnostic *d = Diagnostic::create();
        d->setIcd10Code(code);
        d->setIssuerName(QStringLiteral("Dr. Huber"));
        d->setDateTime(QDateTime(QDate(2024, 2, 28), QTime(9, 0)));
        d->setDateTimeCreated(d->dateTime());
        diagnostics.append(d);
    }
    a->setProp_diagnostics(diagnostics);
    QList<PIDEntry *> entries;
    for (int i = 0; i < 5; ++i) {
        PIDEntry *e = PIDEntry::create();
        e->setNr(i);
        e->setDateTime(QDateTime(QDate(2024, 3, 1 + i * 3), QTime(9, 0)));
        // The conditions vary which parts are set, so the charts are not flat. The numbers of
        // parts set are 3, 2, 4, 2 and 4 for the entries 0 to 4.
        e->setProtocol1(i % 2 ? std::optional<QString>() : QStringLiteral("x"));
        e->setProtocol2(i > 1 ? std::optional<QString>(QStringLiteral("y")) : std::nullopt);
        e->setProtocol3(QStringLiteral("z"));
        e->setProtocol4(i == 3 ? std::optional<QString>() : QStringLiteral("w"));
        // Prepended, because the client's list has its newest entry first, as when entries are
        // added on the page.
        entries.prepend(e);
    }
    a->setPIDEntries(entries);
    client(QStringLiteral("Bert"));

    therapist->settings()->templateLibrary().anamneseTemplate =
        Template::ReadXml(R"(<SessionTemplate name="Anamnese" id="Anamnese"><ProtocolStyles>
            <ProtocolStyleGroup name="Anamnese">
              <ProtocolElementStyle id="a_1" type="MultilineTextBox" header="Vorgeschichte"/>
              <ProtocolElementStyle id="a_2" type="MultilineTextBox" header="Familie"/>
              <ProtocolElementStyle id="a_3" type="MultilineTextBox" header="Beruf und Alltag"/>
            </ProtocolStyleGroup></ProtocolStyles></SessionTemplate>)");
    ViewClientSubViewController *s = screen();
    // Taken before a client is chosen, so it shows the empty state of the page.
    saveScreenshot(page.get(), QStringLiteral("ViewClient-0-no-client"));
    globalSelectedClient().setValue(a);
    ASSERT_EQ(s->activeClient(), a);
    const QStringList names = {QStringLiteral("stammdaten"), QStringLiteral("anamnese"), QStringLiteral("chronologie"),
                               QStringLiteral("finanzen"),   QStringLiteral("diagnosen"), QStringLiteral("medikation"),
                               QStringLiteral("pid"),        QStringLiteral("verlauf")};
    for (int tab = 0; tab < s->count(); ++tab) {
        s->setCurrentIndex(tab);
        // value() gives an empty name for a tab beyond the end of the list, where at() would be
        // out of range.
        saveScreenshot(page.get(), QStringLiteral("ViewClient-%1-%2").arg(tab + 1).arg(names.value(tab)));
    }
    // A balloon over a grade point and over a PID point.
    s->setCurrentIndex(s->count() - 1);
    QApplication::processEvents();
    for (QAbstractSeries *series : s->gradesView->successGraph->chart()->series())
        if (auto *scatter = qobject_cast<QScatterSeries *>(series)) {
            // Index 3 is the fourth session, the one of 16 March. The loop stops after the first
            // series, so a single balloon is shown.
            s->gradesView->successGraph->clickPoint(scatter, scatter->at(3));
            break;
        }
    saveScreenshot(page.get(), QStringLiteral("ViewClient-8-verlauf-balloon"));
    // indexOf() knows only the widget that was added as the tab's page. The item kept by the
    // section lies two levels inside it, hence the two steps up.
    s->setCurrentIndex(s->indexOf(s->pidTabViewItem->parentWidget()->parentWidget()));
    QApplication::processEvents();
    for (QAbstractSeries *series : s->sumPIDChart->chart()->series())
        if (auto *scatter = qobject_cast<QScatterSeries *>(series)) {
            // Index 2 is the third entry from the oldest, with all four parts set.
            s->sumPIDChart->clickPoint(scatter, scatter->at(2));
            break;
        }
    saveScreenshot(page.get(), QStringLiteral("ViewClient-7-pid-balloon"));
    // The ICD-10 search open over the diagnoses tab.
    s->setCurrentIndex(4);
    QApplication::processEvents();
    s->openICD10Search();
    // "F4" leaves F41.1 and F43.2 of the three entries, so the picture shows a filtered list.
    QTest::keyClicks(s->icd10Search()->searchField(), QStringLiteral("F4"));
    saveScreenshot(s->icd10Search()->window(), QStringLiteral("ViewClient-5-icd10-search"));
}

}
