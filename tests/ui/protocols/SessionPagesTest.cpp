// The pages "Session hinzufügen" and "Session bearbeiten" driven as a user
// would, and their screenshots.

#include "SessionPagesFixture.h"

#include "LocalZone.h"
#include "PageInMainWindow.h"
#include "Screenshots.h"
#include "TypedAmounts.h"
#include "clients/ViewClientAddContingentViewController.h"
#include "clients/ViewClientSubViewController.h"
#include "clients/ViewClientViewController.h"
#include "controls/DistanceField.h"
#include "controls/FieldRefusal.h"
#include "controls/HyperlinkTextField.h"
#include "controls/TextualAndVisualDatePickerElement.h"
#include "finances/FinancesNavigation.h"
#include "model/CoreDataManager.h"
#include "model/ContingentElement.h"
#include "protocols/AddSessionSubViewController.h"
#include "protocols/AddSessionViewController.h"
#include "protocols/SessionBoxesItems.h"
#include "protocols/SessionDetailsFields.h"
#include "protocols/SessionListModel.h"
#include "protocols/SessionListViewController.h"
#include "protocols/SessionTrip.h"
#include "protocols/ViewSessionChangeClientViewController.h"
#include "protocols/ViewSessionSubViewController.h"
#include "protocols/ViewSessionViewController.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QToolButton>

#include <functional>

using SessionPages = SessionPagesFixture;

namespace {

// What a choice box offers, in its order.
QStringList offered(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out.append(box->itemText(i));
    return out;
}

// "Kontingent hinzufügen" on the profile's finance tab, filled and confirmed.
void addContingent(ViewClientSubViewController *screen, const QString &name, const QString &units)
{
    screen->setCurrentIndex(3);
    ASSERT_EQ(screen->tabText(3), QStringLiteral("Finanzen"));
    QTest::mouseClick(screen->btnAddContingent, Qt::LeftButton);
    auto *dialog = screen->findChild<ViewClientAddContingentViewController *>();
    ASSERT_TRUE(dialog);
    QTest::keyClicks(dialog->tbName, name);
    QTest::keyClicks(dialog->tbContingent, units);
    QPushButton *add = nullptr;
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("Hinzufügen"))
            add = b;
    ASSERT_TRUE(add);
    QTest::mouseClick(add, Qt::LeftButton);
    delete dialog;
}

// "Session bearbeiten" in the main window at its first size, with the
// session and its client chosen.
ViewSessionViewController *showViewSessionPage(MainWindowController &window, Session *session)
{
    auto *page = new ViewSessionViewController;
    showInMainWindow(window, ShellViewController::navigationTabs::viewSession, page);
    globalSelectedClient().setValue(session->client());
    globalSelectedSession().setValue(session);
    return page;
}

// Where a control is seen in the window, after its scroll area (if any) has
// scrolled to it; empty where the scroll area's viewport cuts it.
QRect seenInWindow(QWidget *control, QWidget *window)
{
    QRect seen(control->mapTo(window, QPoint()), control->size());
    for (QWidget *w = control->parentWidget(); w && w != window; w = w->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(w)) {
            scroll->ensureWidgetVisible(control, 0, 0);
            seen = QRect(control->mapTo(window, QPoint()), control->size());
            if (!QRect(scroll->viewport()->mapTo(window, QPoint()), scroll->viewport()->size()).contains(seen))
                return {};
        }
    }
    return window->rect().contains(seen) ? seen : QRect();
}

}

TEST_F(SessionPages, TypingIntoTheFormAndSavingRecordsTheSession)
{
    anna->setCostPerHour_(90);
    AddSessionViewController page;
    page.resize(1280, 800);
    page.show();
    selectRow(*page.clientList(), 0);
    AddSessionSubViewController *form = page.sessionSection();
    ASSERT_EQ(form->activeClient(), anna);
    EXPECT_EQ(form->labelDurationDesc()->text(), QStringLiteral("Minuten"));
    EXPECT_EQ(form->details()->typeOfService->currentText(), QStringLiteral("Einzeltherapie"));

    QLineEdit *duration = form->durationField();
    duration->selectAll();
    QTest::keyClicks(duration, QStringLiteral("50"));
    QTest::keyClick(duration, Qt::Key_Return);
    QTest::keyClicks(form->details()->note, QStringLiteral("Gut mitgearbeitet"));
    form->tripFrom()->setText(QStringLiteral("Praxis"));
    saveScreenshot(&page, QStringLiteral("add-session-details"));
    QStringList tabs;
    form->tut_tabChanged = [&tabs](std::optional<QString> id) { tabs.append(id.value_or(QString())); };
    form->tut_noteboxes()->setCurrentIndex(1);
    QCoreApplication::processEvents();
    auto *line = box<SessionBoxesTextBox>(*form->shortProtocols(), QStringLiteral("k_line"));
    ASSERT_TRUE(line);
    line->textField()->selectAll();
    QTest::keyClicks(line->textField(), QStringLiteral("Schlafprobleme"));
    saveScreenshot(&page, QStringLiteral("add-session-short-protocol"));
    form->tut_noteboxes()->setCurrentIndex(2);
    EXPECT_EQ(tabs, (QStringList{QStringLiteral("shortprotocol"), QStringLiteral("longprotocol")}));

    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    ASSERT_EQ(anna->prop_sessions().size(), 2);
    Session *saved = anna->prop_sessions().last();
    EXPECT_EQ(saved->name(), QStringLiteral("anna_2_") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
    EXPECT_EQ(saved->duration(), 3000);
    EXPECT_DOUBLE_EQ(saved->cost(), 75.0);
    EXPECT_EQ(saved->note(), QStringLiteral("Gut mitgearbeitet"));
    QStringList texts;
    for (const ProtocolItem *i : saved->prop_shortProtocols())
        if (i->xmlElementId() == QLatin1String("k_line"))
            texts.append(i->content());
    EXPECT_EQ(texts, QStringList{QStringLiteral("Schlafprobleme")});
    // The form is ready for the next one.
    EXPECT_EQ(form->form().newSession->id(), QStringLiteral("DummySession"));
    EXPECT_TRUE(form->details()->note->toPlainText().isEmpty());
    EXPECT_EQ(duration->text(), QStringLiteral("60"));
}

TEST_F(SessionPages, ANewSessionTakesItsTimeWhenStartedNotFromAnEarlierShowing)
{
    // The placeholder as an earlier run of the program left it.
    const QDateTime stale = QDateTime::currentDateTime().addDays(-3);
    Session::createDummy()->setDateTime(stale);
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);

    AddSessionViewController page;
    page.resize(1280, 800);
    page.show();
    selectRow(*page.clientList(), 0);
    AddSessionSubViewController *form = page.sessionSection();
    EXPECT_GE(form->form().newSession->dateTime(), started);
    EXPECT_EQ(form->details()->date->date(), QDate::currentDate());
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    ASSERT_EQ(anna->prop_sessions().size(), 2);
    EXPECT_GE(anna->prop_sessions().last()->dateTime(), started) << "the list is in date order";

    // A date the user set stays while the page is left and shown again.
    const QDateTime chosen(QDate(2024, 3, 5), QTime(10, 15));
    form->details()->date->setFocus();
    form->details()->date->selectAll();
    QTest::keyClicks(form->details()->date, QStringLiteral("05.03.2024"));
    QTest::keyClick(form->details()->date, Qt::Key_Return);
    auto *time = form->findChild<QTimeEdit *>();
    ASSERT_TRUE(time);
    time->setTime(chosen.time());
    page.hide();
    page.show();
    EXPECT_EQ(form->form().newSession->dateTime(), chosen);
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    ASSERT_EQ(anna->prop_sessions().size(), 3);
    EXPECT_EQ(anna->prop_sessions().first()->dateTime(), chosen) << "the list is in date order";

    // As does the start of an appointment a session is made for.
    form->prepareNewSessionAt(chosen.addDays(1));
    page.hide();
    page.show();
    EXPECT_EQ(form->form().newSession->dateTime(), chosen.addDays(1));
}

// Profil ansehen, Finanzen, "Kontingent hinzufügen"; then "Session
// hinzufügen" with the same client still chosen: the new contingent is
// offered, and the session saved on it draws on it. A second one added while
// the form shows the first keeps the form's choice.
TEST_F(SessionPages, AContingentAddedToTheChosenClientIsOfferedAtOnce)
{
    AddSessionViewController sessionPage;
    sessionPage.resize(1280, 800);
    sessionPage.show();
    selectRow(*sessionPage.clientList(), 0);
    AddSessionSubViewController *form = sessionPage.sessionSection();
    ASSERT_EQ(form->activeClient(), anna);
    QComboBox *contingents = form->details()->contingent;
    EXPECT_EQ(offered(contingents), QStringList{QStringLiteral("Kein")});

    ViewClientViewController profile;
    profile.resize(1280, 800);
    profile.show();
    ViewClientSubViewController *screen = profile.viewClientSection;
    ASSERT_EQ(screen->activeClient(), anna);
    ASSERT_NO_FATAL_FAILURE(addContingent(screen, QStringLiteral("Kasse 2026"), QStringLiteral("10")));
    ASSERT_EQ(anna->prop_contingents().size(), 1);
    profile.hide();

    EXPECT_EQ(offered(contingents), (QStringList{QStringLiteral("Kein"), QStringLiteral("Kasse 2026")}));
    EXPECT_EQ(contingents->currentText(), QStringLiteral("Kein"));
    contingents->setFocus();
    QTest::keyClick(contingents, Qt::Key_Down);
    EXPECT_EQ(form->form().newSession->contingentUsedName(), QStringLiteral("Kasse 2026"));
    saveScreenshot(&sessionPage, QStringLiteral("add-session-new-contingent"));

    profile.show();
    ASSERT_NO_FATAL_FAILURE(addContingent(screen, QStringLiteral("Privat"), QStringLiteral("5")));
    profile.hide();
    EXPECT_EQ(offered(contingents), (QStringList{QStringLiteral("Kein"), QStringLiteral("Kasse 2026"), QStringLiteral("Privat")}));
    EXPECT_EQ(contingents->currentText(), QStringLiteral("Kasse 2026"));
    EXPECT_EQ(form->form().newSession->contingentUsedName(), QStringLiteral("Kasse 2026"));

    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    ASSERT_EQ(anna->prop_sessions().size(), 2);
    EXPECT_EQ(anna->prop_sessions().last()->contingentUsedName(), QStringLiteral("Kasse 2026"));
    EXPECT_EQ(anna->prop_contingents().first()->value(), 9) << "one of ten units used";
}

// Profil ansehen, Finanzen, "Kontingent hinzufügen" "ÖGK Zuschuss" with 10
// units, a session booked on it; then the contingent renamed in the table:
// its units stay used, and both session pages know it only by its new name.
TEST_F(SessionPages, ARenamedContingentKeepsItsSessionsAndTheFormsFollow)
{
    AddSessionViewController sessionPage;
    sessionPage.resize(1280, 800);
    sessionPage.show();
    selectRow(*sessionPage.clientList(), 0);
    AddSessionSubViewController *form = sessionPage.sessionSection();
    ASSERT_EQ(form->activeClient(), anna);

    ViewClientViewController profile;
    profile.resize(1280, 800);
    profile.show();
    ViewClientSubViewController *screen = profile.viewClientSection;
    ASSERT_NO_FATAL_FAILURE(addContingent(screen, QStringLiteral("ÖGK Zuschuss"), QStringLiteral("10")));
    ASSERT_EQ(anna->prop_contingents().size(), 1);
    ContingentElement *oegk = anna->prop_contingents().first();

    QComboBox *contingents = form->details()->contingent;
    contingents->setCurrentText(QStringLiteral("ÖGK Zuschuss"));
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    ASSERT_EQ(anna->prop_sessions().size(), 2);
    Session *booked = anna->prop_sessions().last();
    ASSERT_EQ(oegk->value(), 9);

    QTableView *table = screen->tableContingents;
    table->edit(table->model()->index(0, 0));
    auto *name = table->viewport()->findChild<QLineEdit *>();
    ASSERT_TRUE(name);
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("ÖGK 2027"));
    QTest::keyClick(name, Qt::Key_Return);
    QCoreApplication::processEvents();
    ASSERT_EQ(oegk->key(), QStringLiteral("ÖGK 2027"));
    EXPECT_EQ(table->model()->index(0, 2).data().toString(), QStringLiteral("9"));
    EXPECT_EQ(booked->contingentUsedName(), QStringLiteral("ÖGK 2027"));
    saveScreenshot(&profile, QStringLiteral("client-contingent-renamed"));
    profile.hide();

    EXPECT_EQ(offered(contingents), (QStringList{QStringLiteral("Kein"), QStringLiteral("ÖGK 2027")}));
    EXPECT_EQ(contingents->currentText(), QStringLiteral("ÖGK 2027"));
    saveScreenshot(&sessionPage, QStringLiteral("add-session-renamed-contingent"));
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    ASSERT_EQ(anna->prop_sessions().size(), 3);
    EXPECT_EQ(anna->prop_sessions().last()->contingentUsedName(), QStringLiteral("ÖGK 2027"));
    EXPECT_EQ(oegk->value(), 8);
    sessionPage.hide();

    ViewSessionViewController editPage;
    editPage.resize(1280, 800);
    editPage.show();
    globalSelectedSession().setValue(booked);
    ASSERT_EQ(editPage.sessionSection()->activeSession(), booked);
    QComboBox *edited = editPage.sessionSection()->details()->contingent;
    EXPECT_EQ(offered(edited), (QStringList{QStringLiteral("Kein"), QStringLiteral("ÖGK 2027")}));
    EXPECT_EQ(edited->currentText(), QStringLiteral("ÖGK 2027"));
}

TEST_F(SessionPages, ANoToATemplateChangeShowsTheBuffersTemplateAgain)
{
    auto other = kinds();
    other->setId(QStringLiteral("other"));
    other->setName(QStringLiteral("Andere"));
    therapist->settings()->templateLibrary().sessionTemplates.append(other);
    AddSessionViewController page;
    page.show();
    QComboBox *popup = page.sessionSection()->templatePopup();
    ASSERT_EQ(popup->count(), 2);
    EXPECT_EQ(popup->currentText(), QStringLiteral("Alle Arten"));
    boxes.answer(AlertResponse::SecondButton);
    popup->setCurrentIndex(1);
    emit popup->activated(1);
    EXPECT_EQ(popup->currentText(), QStringLiteral("Alle Arten"));
    EXPECT_EQ(page.sessionSection()->form().newSession->sessionTemplateId(), QStringLiteral("kinds"));
}

TEST_F(SessionPages, TheSectionFollowsTheOpenSessionAndGuardsBilledOnes)
{
    ViewSessionViewController page;
    page.resize(1280, 800);
    page.show();
    ViewSessionSubViewController *section = page.sessionSection();
    EXPECT_EQ(section->ignoreButton()->text(), QStringLiteral("Von Finanzen ausnehmen"));
    globalSelectedClient().setValue(anna);
    globalSelectedSession().setValue(session);
    ASSERT_EQ(section->activeSession(), session);
    session->setNote(QStringLiteral("Erstgespräch, Anliegen geklärt"));
    saveScreenshot(&page, QStringLiteral("view-session-filled"));

    QTest::mouseClick(section->ignoreButton(), Qt::LeftButton);
    EXPECT_TRUE(session->ignoreInFinance());
    EXPECT_EQ(section->ignoreButton()->text(), QStringLiteral("In Finanzen berücksichtigen"));
    QTest::mouseClick(section->ignoreButton(), Qt::LeftButton);
    session->setPaid(true);
    QTest::mouseClick(section->ignoreButton(), Qt::LeftButton);
    EXPECT_FALSE(session->ignoreInFinance());
    EXPECT_EQ(center.posted.last().title, QStringLiteral("Ungültige Aktion"));

    // The reference-number link asks the finances page for that number's
    // earnings; without a number nothing is asked.
    QStringList asked;
    FinancesNavigation::showBillCode = [&asked](const QString &code) { asked.append(code); };
    session->setBillWritten(true);
    QTest::mouseClick(section->billCodeLink(), Qt::LeftButton);
    session->setBillCode(QStringLiteral("2024-007"));
    EXPECT_EQ(section->billCodeLink()->text(), QStringLiteral("2024-007"));
    QTest::mouseClick(section->billCodeLink(), Qt::LeftButton);
    FinancesNavigation::showBillCode = nullptr;
    EXPECT_EQ(asked, QStringList{QStringLiteral("2024-007")});
    session->setBillCode(QString());

    QTest::mouseClick(section->deleteButton(), Qt::LeftButton);
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral(
                                "Ungültige Aktion / Diese Session wurde bereits verrechnet. Stornieren Sie zuerst die "
                                "Transaktion ? bevor diese Session gelöscht werden kann.")});
    EXPECT_EQ(anna->prop_sessions(), QList<Session *>{session});
}

// What a billed or paid session's invoice prints (cost, length, date, type
// of service) is refused on "Session bearbeiten" as its trip is: the user is
// told (once while the field is in use), the field shows the session's value
// again, nothing is stored and no save is held. Its Storno frees it.
TEST_F(SessionPages, WhatABilledOrPaidSessionsInvoicePrintsIsRefused)
{
    session->setCost(75);
    session->setDuration(50 * 60);
    session->setTypeOfService(QStringLiteral("Einzeltherapie"));
    const QDateTime when = session->dateTime();
    ViewSessionViewController page;
    page.resize(1280, 800);
    page.show();
    QApplication::setActiveWindow(&page);
    globalSelectedClient().setValue(anna);
    globalSelectedSession().setValue(session);
    ViewSessionSubViewController *section = page.sessionSection();
    SessionDetailsFields *fields = section->details();
    auto *cost = section->findChild<QLineEdit *>(QStringLiteral("cost"));
    QLineEdit *service = fields->typeOfService->lineEdit();
    const auto shown = [&] {
        return QStringList{cost->text(), fields->duration->text(), fields->date->text(), service->text()};
    };
    const QStringList before = shown();
    ASSERT_EQ(before, (QStringList{QStringLiteral("75,00 €"), QStringLiteral("50"), QStringLiteral("03.11.2026"),
                                   QStringLiteral("Einzeltherapie")}));
    const auto typeInto = [](QLineEdit *field, const QString &text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    };
    // Another field of the page takes the focus: the field's use ends.
    const auto leaveTheField = [section] { section->tripFrom()->setFocus(); };
    const struct
    {
        const char *edit;
        std::function<void()> act;
    } edits[] = {
        {"Kosten", [&] { typeInto(cost, QStringLiteral("1 234,50")); }},
        {"Dauer", [&] { typeInto(fields->duration, QStringLiteral("90")); }},
        {"Datum getippt",
         [&] {
             typeDate(fields->date, QStringLiteral("01.12.2026"));
             QTest::keyClick(fields->date, Qt::Key_Return);
         }},
        {"Datum im Monat", [&] {
             fields->date->setFocus();
             fields->date->setCurrentSection(QDateTimeEdit::MonthSection);
             QTest::keyClick(fields->date, Qt::Key_Up);
         }},
        {"Leistung getippt", [&] { typeInto(service, QStringLiteral("Paartherapie")); }},
        {"Leistung gewählt", [&] { QTest::keyClick(fields->typeOfService, Qt::Key_Down); }},
    };
    for (const bool billed : {true, false}) {
        session->setBillWritten(billed);
        session->setBillCode(billed ? QStringLiteral("E26003") : QString());
        session->setPaid(!billed);
        for (const auto &e : edits) {
            SCOPED_TRACE(std::string(billed ? "verrechnet, " : "bezahlt, ") + e.edit);
            // Told once while the field is in use, not for each key typed.
            leaveTheField();
            const qsizetype told = center.posted.size();
            e.act();
            ASSERT_EQ(center.posted.size(), told + 1) << "the user is told once";
            for (qsizetype i = told; i < center.posted.size(); ++i) {
                EXPECT_EQ(center.posted.at(i).title, QStringLiteral("Ungültige Aktion"));
                EXPECT_TRUE(center.posted.at(i).body.startsWith(QStringLiteral(
                    "Diese Aktion ist für bereits verrechnete Sessions ungültig. Stornieren Sie bitte die "
                    "Transaktion der Session um diese Aktion durchzuführen.")));
            }
            EXPECT_EQ(session->cost(), 75);
            EXPECT_EQ(session->duration(), 50 * 60);
            EXPECT_EQ(session->dateTime(), when);
            EXPECT_EQ(session->typeOfService(), QStringLiteral("Einzeltherapie"));
            EXPECT_EQ(shown(), before) << "the fields show what the session holds";
            boxes.alerts.clear();
            EXPECT_FALSE(FieldRefusal::holdsSave(section)) << alertTexts().join(QLatin1Char('\n')).toStdString();
        }
    }
    saveScreenshot(&page, QStringLiteral("view-session-billed-cost-refused"));

    // Where the desktop shows no notifications, an alert tells it and takes
    // the focus until its "OK": typing on in the field after it is the same
    // use, told no more; a use after leaving the field is told again.
    {
        center.authorised = false;
        class FocusTakingBox : public RecordingMessageBox
        {
        public:
            AlertResponse run(const AlertRequest &request) override
            {
                QPushButton ok(QStringLiteral("OK"));
                QWidget *before = QApplication::activeWindow();
                ok.show();
                ok.activateWindow();
                QCoreApplication::processEvents();
                const AlertResponse answer = RecordingMessageBox::run(request);
                ok.close();
                before->activateWindow();
                QCoreApplication::processEvents();
                return answer;
            }
        } alerts;
        const auto typeOn = [&](const QString &keys) {
            QTest::keyClicks(cost, keys);
            QCoreApplication::processEvents();
            EXPECT_TRUE(cost->hasFocus()) << "the focus is back in the field after the alert";
        };
        leaveTheField();
        cost->setFocus();
        typeOn(QStringLiteral("1"));
        typeOn(QStringLiteral("23"));
        QTest::keyClick(cost, Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_EQ(alerts.alerts.size(), 1) << "one alert for one use of the field";
        leaveTheField();
        cost->setFocus();
        typeOn(QStringLiteral("4"));
        EXPECT_EQ(alerts.alerts.size(), 2) << "a new use is told again";
        EXPECT_EQ(session->cost(), 75);
        center.authorised = true;
    }
    MessageBoxPresenter::setCurrent(&boxes);

    // The Storno frees the session.
    session->setPaid(false);
    typeInto(cost, QStringLiteral("80"));
    EXPECT_EQ(session->cost(), 80);
    typeInto(service, QStringLiteral("Paartherapie"));
    EXPECT_EQ(session->typeOfService(), QStringLiteral("Paartherapie"));
}

// A field of a session page that refused its text holds the page's save: a
// session's cost holds "Fahrt hinzufügen", a duration that is no number
// holds "Speichern". A duration is read in German digits.
TEST_F(SessionPages, ARefusedCostOrDurationHoldsTheSave)
{
    ViewSessionViewController view;
    view.resize(1280, 800);
    view.show();
    ViewSessionSubViewController *section = view.sessionSection();
    globalSelectedClient().setValue(anna);
    globalSelectedSession().setValue(session);
    section->tripFrom()->setText(QStringLiteral("Praxis"));
    section->tripTo()->setText(QStringLiteral("Hausbesuch"));
    section->tripDistance()->setDistance(8);
    typeARefusedAmountAndSave(section->findChild<QLineEdit *>(QStringLiteral("cost")), QStringLiteral("Kosten"),
                              section->addTripButton(), SaveBy::Click, boxes, [this] { return session->cost(); });
    EXPECT_FALSE(session->drivingLog());
    view.hide();

    AddSessionViewController add;
    add.resize(1280, 800);
    add.show();
    selectRow(*add.clientList(), 0);
    AddSessionSubViewController *form = add.sessionSection();
    QLineEdit *duration = form->durationField();
    duration->selectAll();
    QTest::keyClicks(duration, QStringLiteral("abc"));
    boxes.alerts.clear();
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    EXPECT_EQ(anna->prop_sessions().size(), 1);
    EXPECT_EQ(duration->text(), QStringLiteral("abc"));
    saveScreenshot(&add, QStringLiteral("add-session-duration-refused"));
    EXPECT_EQ(FieldRefusal::of(duration)->text(),
              QStringLiteral("„abc“ ist keine Dauer. Bitte geben Sie die Dauer in Minuten ein, z. B. 50."));
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("Nicht gespeichert / Im Feld „Dauer“ wurde „abc“ nicht "
                                                       "übernommen, darum wurde nichts gespeichert. Bitte geben Sie "
                                                       "dort einen gültigen Wert ein.")});
    duration->selectAll();
    QTest::keyClicks(duration, QStringLiteral("1.500"));
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    ASSERT_EQ(anna->prop_sessions().size(), 2);
    EXPECT_EQ(anna->prop_sessions().last()->duration(), 1500 * 60);
}

// A blank in a duration groups thousands or makes no duration: "4 5"
// minutes are refused under "Dauer" and hold the save, not booked as 45;
// "1 500" with a no-break space, as pasted, is 1500 minutes.
TEST_F(SessionPages, ADurationWithABlankBetweenItsDigitsIsRefused)
{
    AddSessionViewController add;
    add.resize(1280, 800);
    add.show();
    selectRow(*add.clientList(), 0);
    AddSessionSubViewController *form = add.sessionSection();
    QLineEdit *duration = form->durationField();
    const qsizetype sessions = anna->prop_sessions().size();
    const struct
    {
        const char *typed;
        std::optional<qint32> minutes;
    } cases[] = {{"4 5", std::nullopt}, {"1\u00a0500", 1500}};
    for (const auto &c : cases) {
        const QString typed = QString::fromUtf8(c.typed);
        SCOPED_TRACE(typed.toStdString());
        duration->selectAll();
        duration->insert(typed);
        boxes.alerts.clear();
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        const QLabel *word = FieldRefusal::of(duration);
        if (c.minutes) {
            EXPECT_TRUE(alertTexts().isEmpty());
            ASSERT_EQ(anna->prop_sessions().size(), sessions + 1);
            EXPECT_EQ(anna->prop_sessions().last()->duration(), *c.minutes * 60);
            continue;
        }
        EXPECT_EQ(anna->prop_sessions().size(), sessions) << "nothing added";
        EXPECT_EQ(duration->text(), typed);
        EXPECT_TRUE(word->isVisible());
        EXPECT_EQ(word->text(),
                  QStringLiteral("„%1“ ist keine Dauer. Bitte geben Sie die Dauer in Minuten ein, z. B. 50.").arg(typed));
        EXPECT_EQ(alertTexts(), QStringList{notTakenBox(QStringLiteral("Dauer"), typed)});
    }
}

// A length no session has is refused as any text that is no duration: the
// word under "Dauer", the text left to be mended, the save held with a box
// naming the field, and no other notice. Nothing is added, whether the save
// is clicked at once, started by a key on the button (the focus stays in the
// field) or comes after Tab, for a client counting in minutes and one
// counting in units of 50 minutes ("1.500" is 1500 units, not the unit
// from before), and for one whose unit is 0 minutes long, which holds no
// length. Mended, the session is added once.
TEST_F(SessionPages, ADurationOutOfRangeHoldsTheSave)
{
    Client *berta = unitClient(QStringLiteral("berta"), 3000, 90);
    // A unit of 0 minutes would store any length as none.
    Client *carla = unitClient(QStringLiteral("carla"), 0, 90);
    const struct
    {
        Client *client;
        const char *typed;
        const char *why;
    } cases[] = {
        {anna, "-50", "Sessions können minimal 0 Minuten lang sein."},
        {anna, "99999999999", "Sessions können maximal 35.791.394 Minuten lang sein."},
        {carla, "1,5", "Eine Einheit dieses Klienten ist 0 Minuten lang. Bitte geben Sie im Profil unter „Länge einer "
                       "Einheit (Minuten)“ die Länge einer Einheit ein."},
        {berta, "1.500", "Sessions können maximal 1000 Einheiten lang sein."},
        {berta, "-1", "Sessions können minimal 0 Einheiten lang sein."},
    };
    enum class Save { Click, KeyOnTheButton, AfterTab };
    AddSessionViewController add;
    add.resize(1280, 800);
    add.show();
    QApplication::setActiveWindow(&add);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&add, kGenerousWaitMs));
    AddSessionSubViewController *form = add.sessionSection();
    QLineEdit *duration = form->durationField();
    for (const auto &c : cases) {
        for (const Save by : {Save::Click, Save::KeyOnTheButton, Save::AfterTab}) {
            SCOPED_TRACE(std::string(c.typed) + " " + std::to_string(int(by)));
            globalSelectedClient().setValue(c.client);
            const qsizetype sessions = c.client->prop_sessions().size();
            const qint32 seconds = form->form().newSession->duration();
            QTest::mouseClick(duration, Qt::LeftButton);
            duration->selectAll();
            QTest::keyClicks(duration, QString::fromUtf8(c.typed));
            if (by == Save::AfterTab)
                QTest::keyClick(duration, Qt::Key_Tab);
            center.posted.clear();
            boxes.alerts.clear();
            if (by == Save::KeyOnTheButton)
                QTest::keyClick(form->saveButton(), Qt::Key_Space);
            else
                QTest::mouseClick(form->saveButton(), Qt::LeftButton);
            EXPECT_EQ(c.client->prop_sessions().size(), sessions) << "nothing added";
            EXPECT_EQ(form->form().newSession->duration(), seconds);
            EXPECT_EQ(duration->text(), QString::fromUtf8(c.typed));
            const QLabel *word = FieldRefusal::of(duration);
            EXPECT_TRUE(word->isVisible());
            EXPECT_EQ(word->text(), QStringLiteral("„%1“ ist als Dauer nicht möglich: ").arg(QString::fromUtf8(c.typed))
                                        + QString::fromUtf8(c.why));
            EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("Nicht gespeichert / Im Feld „Dauer“ wurde „%1“ nicht "
                                                               "übernommen, darum wurde nichts gespeichert. Bitte "
                                                               "geben Sie dort einen gültigen Wert ein.")
                                                    .arg(QString::fromUtf8(c.typed))});
            EXPECT_TRUE(notifications().isEmpty());
            if (c.client != anna && by == Save::AfterTab)
                saveScreenshot(&add, c.client == berta ? QStringLiteral("add-session-duration-out-of-range")
                                                       : QStringLiteral("add-session-duration-unit-of-no-length"));
        }
    }
    // Mended, the unit client's session is added once, as typed.
    duration->selectAll();
    QTest::keyClicks(duration, QStringLiteral("1,5"));
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    ASSERT_EQ(berta->prop_sessions().size(), 1);
    EXPECT_EQ(berta->prop_sessions().first()->duration(), 4500);
    EXPECT_FALSE(FieldRefusal::of(duration)->isVisible());
}

// A client counted in units of no length shows every length as 0 units:
// chosen on "Session hinzufügen" after a client counted in minutes, its new
// session holds what the field shows, not the length from before priced
// anew.
TEST_F(SessionPages, AUnitOfNoLengthTakesNoLengthFromTheClientBefore)
{
    Client *carla = unitClient(QStringLiteral("carla"), 0, 90);
    carla->addSession(Session::create());
    AddSessionViewController add;
    add.resize(1280, 800);
    add.show();
    AddSessionSubViewController *form = add.sessionSection();
    globalSelectedClient().setValue(anna);
    form->form().newSession->setDuration(50 * 60);
    ASSERT_EQ(form->durationField()->text(), QStringLiteral("50"));
    globalSelectedClient().setValue(carla);
    EXPECT_EQ(form->durationField()->text(), QStringLiteral("0"));
    const Session *saved = form->form().newSession;
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    ASSERT_EQ(saved->client(), carla);
    EXPECT_EQ(saved->duration(), 0);
    EXPECT_EQ(saved->cost(), 0);
}

// A length typed with decimals is stored as the whole seconds it is, where
// the binary product of the decimals lies a hair below them ("0,7" units of
// 45 minutes are 1890 s, not 1889 s), and priced from them: 0,7 units at
// 90 € a unit cost 63,00 €. A real fraction of a second is still cut off.
// The form shows what it stores: a fraction of a minute too.
TEST_F(SessionPages, ALengthTypedWithDecimalsIsStoredAsTheSecondsItIs)
{
    const auto priced = [this](const QString &name, double unitMinutes, double unitPrice) {
        Client *c = unitClient(name, unitMinutes * 60, 0);
        c->setProp_costPerHour(unitPrice);
        return c;
    };
    Client *carla = priced(QStringLiteral("carla"), 45, 90);
    Client *berta = priced(QStringLiteral("berta"), 50, 90);
    Client *dora = priced(QStringLiteral("dora"), 60, 90);
    anna->setCostPerHour_(60);
    const struct
    {
        Client *client;
        const char *typed;
        qint32 seconds;
        double cost;
        const char *shown;
    } cases[] = {
        {carla, "0,7", 1890, 63.00, "0,7"},   {carla, "1,4", 3780, 126.00, "1,4"},
        {carla, "2,3", 6210, 207.00, "2,3"},  {berta, "1,15", 3450, 103.50, "1,15"},
        {dora, "0,333", 1198, 29.95, "0,33"}, {anna, "2,05", 123, 2.05, "2,05"},
        {anna, "12,5", 750, 12.50, "12,5"},
    };
    AddSessionViewController add;
    add.resize(1280, 800);
    add.show();
    QApplication::setActiveWindow(&add);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&add, kGenerousWaitMs));
    AddSessionSubViewController *form = add.sessionSection();
    QLineEdit *duration = form->durationField();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        globalSelectedClient().setValue(c.client);
        QTest::mouseClick(duration, Qt::LeftButton);
        duration->selectAll();
        QTest::keyClicks(duration, QString::fromUtf8(c.typed));
        QTest::keyClick(duration, Qt::Key_Tab);
        EXPECT_EQ(duration->text(), QString::fromUtf8(c.shown));
        if (c.client == anna && c.seconds == 750)
            saveScreenshot(&add, QStringLiteral("add-session-fraction-of-a-minute"));
        const Session *saved = form->form().newSession;
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        ASSERT_EQ(saved->client(), c.client);
        EXPECT_EQ(saved->duration(), c.seconds);
        EXPECT_EQ(Money::euroText(saved->cost()), Money::euroText(c.cost));
    }
}

namespace {

// "Session bearbeiten" shown, with anna's session of 90 minutes and berta's
// of 2 units of 50 minutes; its "Dauer" a text field as on "Session
// hinzufügen", typed as a user types and left with Tab.
class EditPageDuration : public SessionPagesFixture
{
protected:
    void SetUp() override
    {
        SessionPagesFixture::SetUp();
        berta = unitClient(QStringLiteral("berta"), 3000, 90);
        bertas = Session::create();
        bertas->setDateTime(QDateTime(QDate(2026, 11, 4), QTime(9, 0)));
        bertas->setDuration(2 * 3000);
        berta->addSession(bertas);
        session->setDuration(90 * 60);
        page = std::make_unique<ViewSessionViewController>();
        page->resize(1280, 800);
        page->show();
        QApplication::setActiveWindow(page.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get(), kGenerousWaitMs));
        section = page->sessionSection();
        duration = section->findChild<QLineEdit *>(QStringLiteral("duration"));
        ASSERT_TRUE(duration);
        unit = section->findChild<QLabel *>(QStringLiteral("durationUnit"));
        word = FieldRefusal::of(duration);
    }
    void TearDown() override
    {
        page.reset();
        SessionPagesFixture::TearDown();
    }
    void typeAndTab(const QString &text)
    {
        QTest::mouseClick(duration, Qt::LeftButton);
        duration->selectAll();
        typeText(duration, text);
        QTest::keyClick(duration, Qt::Key_Tab);
    }

    Client *berta = nullptr;
    Session *bertas = nullptr;
    std::unique_ptr<ViewSessionViewController> page;
    ViewSessionSubViewController *section = nullptr;
    QLineEdit *duration = nullptr;
    const QLabel *unit = nullptr;
    const QLabel *word = nullptr;
};

}

// "Session bearbeiten" reads a session's length as "Session hinzufügen"
// does: in minutes for a client billed by the minute, in units for one
// billed in units, typed and ended with Tab. A text that is no length stays
// in the field with the word under it; the session keeps its length, nothing
// of it waits to be saved, and the page's save ("Fahrt hinzufügen") is held
// with a box naming "Dauer". A length in German digits is stored.
TEST_F(EditPageDuration, TakenOnlyAsTheAddPageTakesIt)
{
    const QString noMinutes = QStringLiteral("„%1“ ist keine Dauer. Bitte geben Sie die Dauer in Minuten ein, z. B. 50.");
    const QString noUnits =
        QStringLiteral("„%1“ ist keine Dauer. Bitte geben Sie die Dauer in Einheiten ein, z. B. 1 oder 1,5.");
    const QString outOfRange = QStringLiteral("„%1“ ist als Dauer nicht möglich: Sessions können %2 lang sein.");
    const struct
    {
        Session *shown;
        const char *typed;
        QString why;
    } refused[] = {
        {session, "-50", outOfRange.arg("-50", "minimal 0 Minuten")},
        {session, "4 5", noMinutes.arg("4 5")},
        {session, "99999999999", outOfRange.arg("99999999999", "maximal 35.791.394 Minuten")},
        {session, "8€0", noMinutes.arg("8€0")},
        {bertas, "-50", outOfRange.arg("-50", "minimal 0 Einheiten")},
        {bertas, "4 5", noUnits.arg("4 5")},
        {bertas, "99999999999", outOfRange.arg("99999999999", "maximal 1000 Einheiten")},
        {bertas, "1.500", outOfRange.arg("1.500", "maximal 1000 Einheiten")},
    };
    for (const auto &c : refused) {
        const QString typed = QString::fromUtf8(c.typed);
        SCOPED_TRACE(typed.toStdString() + " for " + c.shown->client()->person()->codeName().toStdString());
        globalSelectedClient().setValue(c.shown->client());
        globalSelectedSession().setValue(c.shown);
        CoreDataManager::shared().SaveData();
        const qint32 before = c.shown->duration();
        typeAndTab(typed);
        EXPECT_EQ(c.shown->duration(), before);
        EXPECT_FALSE(c.shown->hasChanges()) << "nothing to be saved";
        EXPECT_EQ(duration->text(), typed);
        EXPECT_TRUE(word->isVisible());
        EXPECT_EQ(word->text(), c.why);

        section->tripFrom()->setText(QStringLiteral("Praxis"));
        section->tripTo()->setText(QStringLiteral("Hausbesuch"));
        section->tripDistance()->setDistance(8);
        boxes.alerts.clear();
        QTest::mouseClick(section->addTripButton(), Qt::LeftButton);
        EXPECT_FALSE(c.shown->drivingLog()) << "no trip booked with the length from before";
        EXPECT_EQ(alertTexts(), QStringList{notTakenBox(QStringLiteral("Dauer"), typed)});
        if (c.shown == bertas && typed == QLatin1String("1.500"))
            saveScreenshot(page.get(), QStringLiteral("view-session-duration-refused"));
    }
    // Nor is the session moved to another client while the word stands.
    boxes.alerts.clear();
    QTest::mouseClick(section->moveButton(), Qt::LeftButton);
    EXPECT_FALSE(section->findChild<ViewSessionChangeClientViewController *>());
    EXPECT_EQ(alertTexts(), QStringList{notTakenBox(QStringLiteral("Dauer"), QStringLiteral("1.500"))});
    typeAndTab(QStringLiteral("2"));
    QTest::mouseClick(section->moveButton(), Qt::LeftButton);
    auto *move = section->findChild<ViewSessionChangeClientViewController *>();
    EXPECT_TRUE(move) << "mended, the move is offered";
    delete move;

    const struct
    {
        Session *shown;
        const char *typed;
        qint32 seconds;
        const char *unit;
        const char *shownAfter;
    } taken[] = {
        {session, "45", 45 * 60, "Minuten", "45"},
        {session, "1 500", 1500 * 60, "Minuten", "1.500"},
        {session, "1\u202f500", 1500 * 60, "Minuten", "1.500"},
        {session, "12,5", 750, "Minuten", "12,5"},
        {bertas, "1,5", 4500, "Einheiten (50 Minuten)", "1,5"},
        {bertas, "1,15", 3450, "Einheiten (50 Minuten)", "1,15"},
        {bertas, "0", 0, "Einheiten (50 Minuten)", "0"},
    };
    for (const auto &c : taken) {
        const QString typed = QString::fromUtf8(c.typed);
        SCOPED_TRACE(typed.toStdString());
        globalSelectedClient().setValue(c.shown->client());
        globalSelectedSession().setValue(c.shown);
        EXPECT_EQ(unit->text(), QString::fromUtf8(c.unit));
        typeAndTab(typed);
        EXPECT_EQ(c.shown->duration(), c.seconds);
        EXPECT_EQ(duration->text(), QString::fromUtf8(c.shownAfter));
        EXPECT_FALSE(word->isVisible());
    }

    // Moved to the client billed in units, the session shown is read in its
    // units: 90 minutes are 1,8 units of 50 minutes.
    globalSelectedSession().setValue(session);
    session->setDuration(90 * 60);
    berta->setProp_sessions(berta->prop_sessions() + QList<Session *>{session});
    ASSERT_EQ(session->client(), berta);
    EXPECT_EQ(duration->text(), QStringLiteral("1,8"));
    EXPECT_EQ(unit->text(), QStringLiteral("Einheiten (50 Minuten)"));
    typeAndTab(QStringLiteral("2"));
    EXPECT_EQ(session->duration(), 2 * 3000);
}

// A word standing under "Dauer" speaks of the session it was typed for: the
// next session picked, of the same client or, after another client was
// picked, of that one, shows its own length without the word, and nothing
// typed reaches it or the session before.
TEST_F(EditPageDuration, ARefusedOneGoesWithItsSession)
{
    Session *later = Session::create();
    later->setDateTime(QDateTime(QDate(2026, 11, 10), QTime(9, 0)));
    later->setDuration(30 * 60);
    anna->addSession(later);
    const auto rowOf = [this](Session *s) { return int(page->sessionList()->arrangedObjects().indexOf(s)); };
    selectRow(*page->clientList(), int(rows(*page->clientList()).indexOf(QStringLiteral("anna"))));
    clickRow(*page->sessionList(), rowOf(session));
    ASSERT_EQ(section->activeSession(), session);

    typeAndTab(QStringLiteral("-50"));
    ASSERT_TRUE(word->isVisible());
    clickRow(*page->sessionList(), rowOf(later));
    ASSERT_EQ(section->activeSession(), later);
    EXPECT_EQ(duration->text(), QStringLiteral("30"));
    EXPECT_FALSE(word->isVisible());
    EXPECT_EQ(later->duration(), 30 * 60);
    EXPECT_EQ(session->duration(), 90 * 60);

    typeAndTab(QStringLiteral("99999999999"));
    ASSERT_TRUE(word->isVisible());
    selectRow(*page->clientList(), int(rows(*page->clientList()).indexOf(QStringLiteral("berta"))));
    EXPECT_EQ(section->activeSession(), later) << "another client's list alone changes no session";
    EXPECT_TRUE(word->isVisible());
    clickRow(*page->sessionList(), rowOf(bertas));
    ASSERT_EQ(section->activeSession(), bertas);
    EXPECT_EQ(duration->text(), QStringLiteral("2"));
    EXPECT_EQ(unit->text(), QStringLiteral("Einheiten (50 Minuten)"));
    EXPECT_FALSE(word->isVisible());
    EXPECT_EQ(bertas->duration(), 2 * 3000);
    EXPECT_EQ(later->duration(), 30 * 60);
}

// A date the date field refuses holds "Speichern" as a refused duration
// does: typed and saved by a key on the button (the date still being typed)
// or by a click; the word stands under the date and the box names it.
TEST_F(SessionPages, ARefusedDateHoldsTheSave)
{
    AddSessionViewController add;
    add.resize(1280, 800);
    add.show();
    QApplication::setActiveWindow(&add);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&add, kGenerousWaitMs));
    selectRow(*add.clientList(), 0);
    AddSessionSubViewController *form = add.sessionSection();
    QDateEdit *date = form->details()->date;
    const qsizetype sessions = anna->prop_sessions().size();
    for (const bool click : {false, true}) {
        SCOPED_TRACE(click);
        const QDate shown = date->date();
        date->setFocus();
        date->selectAll();
        QTest::keyClicks(date, QStringLiteral("31.02.2026"));
        boxes.alerts.clear();
        if (click)
            QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        else
            QTest::keyClick(form->saveButton(), Qt::Key_Space);
        EXPECT_EQ(anna->prop_sessions().size(), sessions) << "nothing added";
        EXPECT_EQ(date->date(), shown);
        const QLabel *word = FieldRefusal::of(date->findChild<QLineEdit *>());
        EXPECT_TRUE(word->isVisible());
        EXPECT_EQ(word->text(), QStringLiteral("„31.02.2026“ ist kein gültiges Datum. Bitte als TT.MM.JJJJ eingeben."));
        EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("Nicht gespeichert / Im Feld „Datum“ wurde „31.02.2026“ "
                                                           "nicht übernommen, darum wurde nichts gespeichert. Bitte "
                                                           "geben Sie dort einen gültigen Wert ein.")});
    }
    saveScreenshot(&add, QStringLiteral("add-session-date-refused"));
    date->setFocus();
    date->selectAll();
    QTest::keyClicks(date, QStringLiteral("28.02.2026"));
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    ASSERT_EQ(anna->prop_sessions().size(), sessions + 1);
    QList<QDate> dates;
    for (const Session *s : anna->prop_sessions())
        dates << s->dateTime().date();
    EXPECT_TRUE(dates.contains(QDate(2026, 2, 28)));
}

// On "Session ansehen" a date the date field refuses holds what the page
// does with the session's date: its long protocol is not exported and its
// trip not booked with the date from before; the word stays under the date
// and a box names the field. A valid date then acts once. The word speaks of
// the session it was typed for: the next one shown, of the same day, is
// shown without it.
TEST_F(SessionPages, ARefusedDateOfASessionShownActsOnNothing)
{
    session->setName(QStringLiteral("anna_1_03.11.2026"));
    ViewSessionViewController page;
    page.resize(1280, 800);
    page.show();
    QApplication::setActiveWindow(&page);
    globalSelectedSession().setValue(session);
    ViewSessionSubViewController *section = page.sessionSection();
    QDateEdit *date = section->details()->date;
    const QLabel *word = FieldRefusal::of(date->findChild<QLineEdit *>());
    QTest::keyClicks(section->tripFrom(), QStringLiteral("Praxis"));
    QTest::keyClicks(section->tripTo(), QStringLiteral("Nebelweg 9"));
    QTest::keyClicks(section->tripDistance(), QStringLiteral("12"));
    QTest::keyClicks(section->tripReason(), QStringLiteral("Hausbesuch"));
    const struct
    {
        const char *act;
        QPushButton *button;
        const char *notDone;
        std::function<QList<QDate>()> done;
    } acts[] = {
        {"Langprotokoll exportieren", section->exportButton(), "exportiert",
         [this] {
             QList<QDate> out;
             for (qsizetype i = 0; i < opener.opened.size(); ++i)
                 out << session->dateTime().date();
             return out;
         }},
        {"Fahrt hinzufügen", section->addTripButton(), "gespeichert",
         [this] {
             return session->drivingLog() ? QList<QDate>{session->drivingLog()->date().date()} : QList<QDate>{};
         }},
    };
    QDate valid(2026, 11, 4);
    for (const auto &c : acts) {
        SCOPED_TRACE(c.act);
        typeDate(date, QStringLiteral("31.11.2026"));
        boxes.alerts.clear();
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_TRUE(c.done().isEmpty()) << "nothing done with the date from before";
        EXPECT_TRUE(word->isVisible());
        EXPECT_EQ(word->text(), notADate(QStringLiteral("31.11.2026")));
        const QString notDone = QString::fromUtf8(c.notDone);
        EXPECT_EQ(alertTexts(), QStringList{notTakenBox(QStringLiteral("Datum"), QStringLiteral("31.11.2026"), notDone)});
        if (notDone == QLatin1String("exportiert"))
            saveScreenshot(&page, QStringLiteral("view-session-date-refused"));

        typeDate(date, valid.toString(QStringLiteral("dd.MM.yyyy")));
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_EQ(c.done(), QList<QDate>{valid}) << "done once, with the date typed";
        EXPECT_FALSE(word->isVisible());
        valid = valid.addDays(1);
    }

    Session *sameDay = Session::create();
    sameDay->setDateTime(session->dateTime());
    anna->addSession(sameDay);
    typeDate(date, QStringLiteral("31.11.2026"));
    QTest::keyClick(date, Qt::Key_Tab);
    ASSERT_TRUE(word->isVisible());
    globalSelectedSession().setValue(sameDay);
    EXPECT_FALSE(word->isVisible()) << "the word went with the session it spoke of";
    boxes.alerts.clear();
    QTest::mouseClick(section->exportButton(), Qt::LeftButton);
    EXPECT_TRUE(alertTexts().isEmpty()) << alertTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(opener.opened.size(), 2);
}

// In Vienna the clock skips 02:00 to 03:00 on 29 March 2026. A session at
// 02:30 the day before, moved to that day on "Session bearbeiten" by typing
// or by the arrow key, keeps the day, at the first time after the skipped
// hour: in the field, in the list and after a new start.
TEST_F(SessionPages, ASessionMovedToTheDaySummerTimeBeginsKeepsTheDay)
{
    const LocalZone vienna("Europe/Vienna");
    const QDate spring(2026, 3, 29);
    ASSERT_EQ(QDateTime(spring, QTime(4, 0)).offsetFromUtc(), 7200) << "Vienna's summer time";
    const struct
    {
        const char *how;
        std::function<void(QDateEdit *)> move;
    } ways[] = {
        {"typed",
         [](QDateEdit *date) {
             typeDate(date, QStringLiteral("29.03.2026"));
             QTest::keyClick(date, Qt::Key_Return);
         }},
        {"arrow key",
         [](QDateEdit *date) {
             date->setFocus();
             date->setCurrentSection(QDateTimeEdit::DaySection);
             QTest::keyClick(date, Qt::Key_Up);
         }},
    };
    {
        MainWindowController window;
        ViewSessionViewController *page = showViewSessionPage(window, session);
        ASSERT_FALSE(HasFatalFailure());
        QDateEdit *date = page->sessionSection()->details()->date;
        const QAbstractItemModel *list = page->sessionList()->sessionListTable()->model();
        for (const auto &way : ways) {
            SCOPED_TRACE(way.how);
            session->setDateTime(QDateTime(spring.addDays(-1), QTime(2, 30)));
            ASSERT_EQ(date->date(), spring.addDays(-1));
            way.move(date);

            ASSERT_TRUE(session->dateTime().isValid());
            EXPECT_EQ(session->dateTime().date(), spring);
            EXPECT_EQ(session->dateTime().time(), QTime(3, 0));
            EXPECT_EQ(date->date(), spring);
            EXPECT_FALSE(FieldRefusal::refusal(date->findChild<QLineEdit *>()));
            ASSERT_EQ(list->rowCount(), 1);
            EXPECT_EQ(list->index(0, SessionListModel::DateColumn).data().toString(), QStringLiteral("29.03.2026 03:00"));
        }
        saveScreenshot(&window, QStringLiteral("view-session-moved-to-summer-time-day"));
    }
    saveAndRestart();
    therapist = login();
    ASSERT_EQ(therapist->clients().size(), 1);
    ASSERT_EQ(therapist->clients().first()->prop_sessions().size(), 1);
    EXPECT_EQ(therapist->clients().first()->prop_sessions().first()->dateTime(), QDateTime(spring, QTime(3, 0)));
}

// On "Session hinzufügen" a start set in the hour the clock skips keeps the
// day chosen, at the first time after that hour.
TEST_F(SessionPages, ANewSessionStartingInTheSkippedHourKeepsItsDay)
{
    const LocalZone vienna("Europe/Vienna");
    therapist->settings()->setShowAddSessionTime(true);
    AddSessionViewController page;
    page.resize(1280, 800);
    page.show();
    selectRow(*page.clientList(), 0);
    AddSessionSubViewController *form = page.sessionSection();
    typeDate(form->details()->date, QStringLiteral("29.03.2026"));
    QTest::keyClick(form->details()->date, Qt::Key_Return);
    auto *time = form->findChild<QTimeEdit *>();
    ASSERT_TRUE(time);
    QApplication::setActiveWindow(&page);
    time->setFocus();
    time->setSelectedSection(QDateTimeEdit::HourSection);
    QTest::keyClicks(time, QStringLiteral("0230"));
    QTest::keyClick(time, Qt::Key_Return);
    EXPECT_EQ(time->time(), QTime(3, 0)) << "the field shows the time stored once it is left";
    saveScreenshot(&page, QStringLiteral("add-session-time-after-skipped-hour"));
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);

    ASSERT_EQ(anna->prop_sessions().size(), 2);
    const Session *added = anna->prop_sessions().first() == session ? anna->prop_sessions().last()
                                                                     : anna->prop_sessions().first();
    EXPECT_EQ(added->dateTime(), QDateTime(QDate(2026, 3, 29), QTime(3, 0)));
}

// In the main window at its first size the page's three panes are at their
// narrowest: the session list shows a session's date and cost whole.
TEST_F(SessionPages, TheListShowsDateAndCostWholeInTheWindowAt1280)
{
    session->setCost(1250.5);
    session->setTypeOfService(QStringLiteral("Einzeltherapie"));
    MainWindowController window;
    ViewSessionViewController *page = showViewSessionPage(window, session);
    ASSERT_FALSE(HasFatalFailure());
    QCoreApplication::processEvents();

    QTableView *table = page->sessionList()->sessionListTable();
    ASSERT_EQ(table->model()->rowCount(), 1);
    const QHeaderView *header = table->horizontalHeader();
    for (int column : {int(SessionListModel::DateColumn), int(SessionListModel::CostColumn)}) {
        SCOPED_TRACE(table->model()->headerData(column, Qt::Horizontal).toString().toStdString());
        EXPECT_GE(header->sectionViewportPosition(column), 0);
        EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column), table->viewport()->width());
        const QString text = table->model()->index(0, column).data().toString();
        EXPECT_GE(header->sectionSize(column), table->fontMetrics().horizontalAdvance(text));
    }
    saveScreenshot(&window, QStringLiteral("view-session-window-1280"));
}

// The scroll area of the section's details tab.
QScrollArea *detailsOf(ViewSessionViewController *page)
{
    QWidget *w = page->sessionSection()->details()->duration;
    while (w && !qobject_cast<QScrollArea *>(w))
        w = w->parentWidget();
    return qobject_cast<QScrollArea *>(w);
}

// Answers what a change of the page posts to be laid out, and what those
// answers post in turn, as the event loop does before the user sees the
// window again: a count of turns, not of time.
void layOut()
{
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
}

// The section's buttons under the tabs are whole in the window, and its
// details fit their tab (they scroll up and down only: what is wider is
// cut), at the window's first size and 1100 pixels wide, also beside the
// long unit of a client billed in units.
TEST_F(SessionPages, TheSectionsButtonsAreWholeInNarrowWindows)
{
    Session *inUnits = Session::create();
    inUnits->setDuration(90 * 60);
    unitClient(QStringLiteral("bruno"), 50 * 60, 90)->addSession(inUnits);
    MainWindowController window;
    ViewSessionViewController *page = showViewSessionPage(window, session);
    ASSERT_FALSE(HasFatalFailure());
    for (int width : {1280, 1100}) {
        window.resize(width, 800);
        for (Session *shown : {session, inUnits, session}) {
            const bool units = shown == inUnits;
            globalSelectedClient().setValue(shown->client());
            globalSelectedSession().setValue(shown);
            layOut();
            saveScreenshot(&window,
                           QStringLiteral("view-session-section-%1%2").arg(width).arg(units ? "-units" : ""));
            EXPECT_EQ(detailsOf(page)->horizontalScrollBar()->maximum(), 0)
                << "the details fit their tab at " << width << (units ? " in units" : " in minutes");
            for (QPushButton *button : page->sessionSection()->findChildren<QPushButton *>()) {
                if (!button->isVisibleTo(page))
                    continue;
                const QRect inWindow = seenInWindow(button, &window);
                EXPECT_TRUE(!inWindow.isEmpty() && button->width() >= button->sizeHint().width())
                    << button->text().toStdString() << " at " << width << (units ? " in units" : " in minutes")
                    << ": " << inWindow.x() << "+" << inWindow.width() << " of " << button->sizeHint().width();
            }
        }
    }
}

// Details that grow while they are shown (the client is now billed in
// units, and "Einheiten (50 Minuten)" stands beside "Dauer") are laid out
// anew, though the tab keeps its size: stacked where side by side they no
// longer fit.
TEST_F(SessionPages, DetailsThatGrowWhileShownStillFitTheirTab)
{
    MainWindowController window;
    ViewSessionViewController *page = showViewSessionPage(window, session);
    ASSERT_FALSE(HasFatalFailure());
    layOut();
    ASSERT_EQ(detailsOf(page)->horizontalScrollBar()->maximum(), 0);
    const int tabWidth = detailsOf(page)->viewport()->width();

    anna->setUseUnitsAsDuration(true);
    anna->setUnitDuration_(50 * 60);
    layOut();
    ASSERT_EQ(page->sessionSection()->details()->durationUnit->text(), QStringLiteral("Einheiten (50 Minuten)"));
    EXPECT_EQ(detailsOf(page)->viewport()->width(), tabWidth);
    EXPECT_EQ(detailsOf(page)->horizontalScrollBar()->maximum(), 0);
    saveScreenshot(&window, QStringLiteral("view-session-section-grown"));

    // Stacked, a refused length's word opens its room under "Dauer" only.
    QLineEdit *duration = page->sessionSection()->details()->duration;
    duration->setFocus();
    duration->selectAll();
    typeText(duration, QStringLiteral("-50"));
    QTest::keyClick(duration, Qt::Key_Tab);
    layOut();
    EXPECT_TRUE(FieldRefusal::refusal(duration));
    EXPECT_EQ(detailsOf(page)->horizontalScrollBar()->maximum(), 0);
    saveScreenshot(&window, QStringLiteral("view-session-section-grown-refused"));
}

// With no session chosen the section shows nothing of the one before and
// offers no action on it; choosing it again shows it whole.
TEST_F(SessionPages, WithoutASessionTheSectionIsEmptyAndOffersNoAction)
{
    session->setDuration(50 * 60);
    session->setCost(80);
    session->setProp_grade1(4);
    session->setTypeOfService(QStringLiteral("Paartherapie"));
    session->setNote(QStringLiteral("Erstgespräch, Anliegen geklärt"));
    ViewSessionViewController page;
    page.resize(1280, 800);
    page.show();
    ViewSessionSubViewController *section = page.sessionSection();
    auto *cost = section->findChild<QLineEdit *>(QStringLiteral("cost"));
    SessionDetailsFields *details = section->details();
    const auto shown = [&] {
        return QStringList{details->date->text(), details->duration->text(), details->durationUnit->text(),
                           cost->text(), details->typeOfService->currentText(), details->grades[0]->text(),
                           details->note->toPlainText()};
    };
    globalSelectedClient().setValue(anna);
    globalSelectedSession().setValue(session);
    const QStringList filled = shown();
    EXPECT_EQ(filled.mid(1, 2), (QStringList{"50", "Minuten"}));
    EXPECT_EQ(filled.at(6), QStringLiteral("Erstgespräch, Anliegen geklärt"));

    globalSelectedSession().setValue(nullptr);
    ASSERT_EQ(section->activeSession(), nullptr);
    EXPECT_EQ(shown(), (QStringList{"–", "", "", "", "", "", ""}));
    for (QPushButton *action : {section->ignoreButton(), section->exportButton(), section->moveButton(),
                                section->deleteButton(), section->recordingButton(), section->documentButton()})
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    saveScreenshot(&page, QStringLiteral("view-session-none"));
    EXPECT_EQ(session->note(), QStringLiteral("Erstgespräch, Anliegen geklärt")) << "emptying writes nothing";
    EXPECT_EQ(session->duration(), 50 * 60);

    globalSelectedSession().setValue(session);
    EXPECT_EQ(shown(), filled);
    EXPECT_TRUE(section->ignoreButton()->isEnabled());
    EXPECT_TRUE(details->duration->isEnabled());
}

TEST_F(SessionPages, FilesGoToTheSessionsOwnClientAndStayWhenNotRemoved)
{
    Client *other = client(QStringLiteral("berta"));
    session->setId(QStringLiteral("AB123456"));
    ViewSessionViewController page;
    page.show();
    globalSelectedSession().setValue(session);
    globalSelectedClient().setValue(other); // the section keeps anna's session
    ViewSessionSubViewController *section = page.sessionSection();
    ASSERT_EQ(section->activeSession(), session);

    picker.answers = {sourceFile(QStringLiteral("aufnahme.m4a")), sourceFile(QStringLiteral("bericht.pdf"))};
    QTest::mouseClick(section->recordingButton(), Qt::LeftButton);
    QTest::mouseClick(section->documentButton(), Qt::LeftButton);
    EXPECT_EQ(filesInImage(), (QStringList{anna->id() + QStringLiteral("/SessionRecordings/AB123456.m4a"),
                                           anna->id() + QStringLiteral("/VoiceProtocolls/AB123456_doc.pdf")}));
    EXPECT_EQ(section->recordingButton()->text(), QStringLiteral("Sessionaufnahme öffnen"));
    QTest::mouseClick(section->recordingButton(), Qt::LeftButton);
    EXPECT_EQ(opener.opened, QList<QUrl>{session->sessionRecording()});

    // Declined: file and link stay.
    boxes.answer(AlertResponse::SecondButton);
    EXPECT_FALSE(section->DeleteRecording());
    EXPECT_FALSE(session->sessionRecording().isEmpty());
    EXPECT_EQ(boxes.alerts.last().messageText,
              QStringLiteral("Soll die Datei AB123456.m4a wirklich unwiderruflich gelöscht werden?"));

    // A link outside the image is never removed: the link stays, the user is told.
    const QUrl outside = sourceFile(QStringLiteral("fremd.pdf"));
    session->setSessionDocument(outside);
    boxes.answer(AlertResponse::FirstButton);
    EXPECT_FALSE(section->DeleteDocument());
    EXPECT_EQ(session->sessionDocument(), outside);
    EXPECT_TRUE(QFileInfo::exists(outside.toLocalFile()));
    EXPECT_EQ(boxes.alerts.last().messageText, QStringLiteral("Die Datei konnte nicht gelöscht werden."));

    // A file already gone counts as removed.
    const QUrl gone = QUrl::fromLocalFile(mount + QLatin1Char('/') + anna->id() + QStringLiteral("/VoiceProtocolls/weg.pdf"));
    session->setSessionDocument(gone);
    boxes.answer(AlertResponse::FirstButton);
    EXPECT_TRUE(section->DeleteDocument());
    EXPECT_TRUE(session->sessionDocument().isEmpty());
    session->setSessionDocument(outside);

    // Deleting the session, the document removal failing: the session stays.
    globalSelectedClient().setValue(anna);
    boxes.answer(AlertResponse::FirstButton);
    boxes.answer(AlertResponse::FirstButton);
    QTest::mouseClick(section->deleteButton(), Qt::LeftButton);
    EXPECT_EQ(anna->prop_sessions(), QList<Session *>{session});

    // With the document gone and the recording question declined, the
    // session goes and the recording stays in the image.
    session->setSessionDocument(QUrl());
    boxes.answer(AlertResponse::FirstButton);
    boxes.answer(AlertResponse::SecondButton);
    QTest::mouseClick(section->deleteButton(), Qt::LeftButton);
    EXPECT_TRUE(anna->prop_sessions().isEmpty());
    EXPECT_EQ(section->activeSession(), nullptr);
    EXPECT_EQ(globalSelectedSession().value(), nullptr);
    EXPECT_FALSE(page.sessionList()->selectedSessions.value().contains(session));
    EXPECT_TRUE(filesInImage().contains(anna->id() + QStringLiteral("/SessionRecordings/AB123456.m4a")));
}

TEST_F(SessionPages, TripsAndSectionsOfTheForm)
{
    // Two trips booked in a row are two records; the form starts empty again.
    Session *second = Session::create();
    second->setDateTime(QDateTime(QDate(2026, 11, 10), QTime(9, 0)));
    anna->addSession(second);
    ViewSessionViewController page;
    page.show();
    ViewSessionSubViewController *section = page.sessionSection();
    for (Session *s : {session, second}) {
        globalSelectedSession().setValue(s);
        EXPECT_TRUE(section->tripFrom()->text().isEmpty()) << "a session without trip shows none";
        section->tripFrom()->setText(QStringLiteral("Praxis"));
        section->tripTo()->setText(QStringLiteral("Hausbesuch"));
        section->tripDistance()->setDistance(8);
        section->AddDrivingLog();
        ASSERT_TRUE(s->drivingLog());
    }
    EXPECT_NE(session->drivingLog(), second->drivingLog());
    EXPECT_EQ(therapist->prop_drivingLog().size(), 2);
    EXPECT_TRUE(DrivingLog::createDummyNewSession()->from().isEmpty()) << "the new-session form's trip is its own";

    // The settings show the time of day, the recording and the goal.
    therapist->settings()->setShowAddSessionAudiofile(true);
    AddSessionViewController add;
    add.show();
    EXPECT_TRUE(add.sessionSection()->recordingLabel()->isVisibleTo(&add));
    therapist->settings()->setShowAddSessionAudiofile(false);
    add.hide();
    add.show();
    EXPECT_FALSE(add.sessionSection()->recordingLabel()->isVisibleTo(&add));
}

// "Fahrt ändern" after a change of the purpose alone writes the trip's
// distance back as it was, to the digit, with three decimals and past
// 100.000 km alike: the next bill charges what was driven.
TEST_F(SessionPages, ChangingOnlyThePurposeKeepsTheTripsDistanceToTheDigit)
{
    const struct
    {
        double km;
        const char *shown;
    } trips[] = {{12.345, "12,345"}, {150000, "150.000"}};
    ViewSessionViewController page;
    page.resize(1280, 800);
    page.show();
    globalSelectedClient().setValue(anna);
    ViewSessionSubViewController *section = page.sessionSection();
    for (const auto &trip : trips) {
        SCOPED_TRACE(trip.shown);
        Session *s = Session::create();
        s->setDateTime(QDateTime(QDate(2026, 11, 10), QTime(9, 0)));
        anna->addSession(s);
        ASSERT_TRUE(SetSessionTrip(s, anna, {QStringLiteral("Praxis"), QStringLiteral("Klinik"), trip.km,
                                             QStringLiteral("Hausbesuch"), true}));
        globalSelectedSession().setValue(s);
        EXPECT_EQ(section->tripDistance()->text().toStdString(), trip.shown);

        section->tripReason()->selectAll();
        QTest::keyClicks(section->tripReason(), QStringLiteral("Supervision"));
        QTest::mouseClick(section->addTripButton(), Qt::LeftButton);
        DrivingLog *stored = s->drivingLog();
        ASSERT_TRUE(stored && stored->retourDrivingLog());
        EXPECT_EQ(stored->reason(), QStringLiteral("Supervision"));
        EXPECT_EQ(stored->distance(), trip.km);
        EXPECT_EQ(stored->retourDrivingLog()->distance(), trip.km);
        EXPECT_EQ(section->tripDistance()->text().toStdString(), trip.shown);
    }
}

// "Rückfahrt" books the return trip with the session, the reason goes with
// the trip, and the client's default trip keeps the return trip. "Session
// bearbeiten" shows each session's own trip: a trip booked on one page is
// never booked again for another session.
TEST_F(SessionPages, ATripWithItsReturnTripTypedOnOnePageStaysWithItsSession)
{
    AddSessionViewController add;
    ViewSessionViewController view;
    add.resize(1280, 800);
    add.show();
    selectRow(*add.clientList(), 0);
    AddSessionSubViewController *form = add.sessionSection();
    QTest::keyClicks(form->tripFrom(), QStringLiteral("Praxis"));
    QTest::keyClicks(form->tripTo(), QStringLiteral("Hausbesuch"));
    form->tripDistance()->selectAll();
    QTest::keyClicks(form->tripDistance(), QStringLiteral("15"));
    QTest::keyClicks(form->tripReason(), QStringLiteral("Hausbesuch Frau A."));
    QTest::mouseClick(form->tripRetour(), Qt::LeftButton, {}, QPoint(8, form->tripRetour()->height() / 2));
    saveScreenshot(&add, QStringLiteral("add-session-trip-retour"));
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    ASSERT_EQ(anna->prop_sessions().size(), 2);
    Session *saved = anna->prop_sessions().last();
    DrivingLog *there = saved->drivingLog();
    ASSERT_TRUE(there);
    DrivingLog *back = there->retourDrivingLog();
    ASSERT_TRUE(back);
    EXPECT_EQ(QStringList({there->from(), there->to(), there->reason(), back->from(), back->to()}),
              QStringList({"Praxis", "Hausbesuch", "Hausbesuch Frau A.", "Hausbesuch", "Praxis"}));
    EXPECT_DOUBLE_EQ(back->prop_distance(), 15);
    EXPECT_DOUBLE_EQ(saved->roundTripDistance(), 30);
    EXPECT_EQ(therapist->prop_drivingLog(), (QList<DrivingLog *>{there, back})) << "the outward trip first";
    ASSERT_TRUE(anna->defaultDrivingLog());
    ASSERT_TRUE(anna->defaultDrivingLog()->retourDrivingLog()) << "the default trip brings its return trip";
    EXPECT_DOUBLE_EQ(anna->defaultDrivingLog()->retourDrivingLog()->prop_distance(), 15);
    EXPECT_TRUE(AutoCompleteAssetManager::texts(AutoCompleteAssetManager::AutoCompleteAssetType::ReasonDrivingLog)
                    .contains(QStringLiteral("Hausbesuch Frau A.")));
    EXPECT_TRUE(form->tripFrom()->text().isEmpty() && form->tripReason()->text().isEmpty());
    EXPECT_FALSE(form->tripRetour()->isChecked());
    add.hide();

    // "Session bearbeiten", made before the save, shows the other session
    // without trip and books its own: the session above keeps its trip.
    view.resize(1280, 800);
    view.show();
    globalSelectedSession().setValue(session);
    ViewSessionSubViewController *section = view.sessionSection();
    EXPECT_TRUE(section->tripFrom()->text().isEmpty()) << section->tripFrom()->text().toStdString();
    EXPECT_FALSE(section->tripRetour()->isChecked());
    QTest::keyClicks(section->tripFrom(), QStringLiteral("Praxis"));
    QTest::keyClicks(section->tripTo(), QStringLiteral("Klinik"));
    section->tripDistance()->selectAll();
    QTest::keyClicks(section->tripDistance(), QStringLiteral("8"));
    QTest::mouseClick(section->addTripButton(), Qt::LeftButton);
    ASSERT_TRUE(session->drivingLog());
    EXPECT_EQ(session->drivingLog()->to(), QStringLiteral("Klinik"));
    EXPECT_FALSE(session->drivingLog()->retourDrivingLog());
    EXPECT_EQ(saved->drivingLog(), there);
    EXPECT_DOUBLE_EQ(saved->roundTripDistance(), 30);
    EXPECT_EQ(therapist->prop_drivingLog().size(), 3);
}

// "Session hinzufügen" with a trip begun (Von, Nach and Zweck typed): a
// distance that is no distance or one beyond any trip is refused under the
// field and holds the save with a box naming the field, as any refused
// text; none, or one under the trip's kilometre, refuses the save with
// "Ungültiger Eintrag" naming it. No session and no trip are booked, and the
// text stays to be mended. Mended, the session is saved with its trip.
// "Session bearbeiten"'s "Fahrt hinzufügen" refuses such a distance alike.
TEST_F(SessionPages, ATripTypedIsBookedOrTheSaveIsRefusedWithAWord)
{
    const QString invalid = QStringLiteral("\nFahrtenbucheintrag ist ungültig. Aktion kann nicht ausgeführt werden.\nFehler:2");
    const struct
    {
        const char *typed;
        const char *said;
        bool inField; // the word stands under the field, a box holds the save
    } refused[] = {
        {"1,2,3", "Die Distanz „1,2,3“ ist keine Angabe in Kilometern, z. B. 12,5 oder 150.", true},
        {"12,,5", "Die Distanz „12,,5“ ist keine Angabe in Kilometern, z. B. 12,5 oder 150.", true},
        {"", "Für die Fahrt fehlt die Distanz.", false},
        {"0,05", "Die Distanz „0,05 km“ ist kürzer als 1 km: eine Fahrt wird ab 1 km ins Fahrtenbuch eingetragen.", false},
        {"9.200.000.000.000", "Die Distanz „9.200.000.000.000 km“ ist größer als 1.000.000 km.", true},
    };
    // How the page told it: the word and the box, or the notice.
    const auto expectTold = [&](const auto &c, QLineEdit *field) {
        const QLabel *word = FieldRefusal::of(field);
        EXPECT_EQ(word->isVisible(), c.inField);
        if (!c.inField) {
            EXPECT_EQ(notifications(),
                      QStringList{QStringLiteral("Ungültiger Eintrag / ") + QString::fromUtf8(c.said) + invalid});
            EXPECT_TRUE(boxes.alerts.isEmpty());
            return;
        }
        EXPECT_EQ(word->text(), QString::fromUtf8(c.said));
        EXPECT_TRUE(notifications().isEmpty());
        EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("Nicht gespeichert / Im Feld „Distanz“ wurde „%1“ nicht "
                                                           "übernommen, darum wurde nichts gespeichert. Bitte geben "
                                                           "Sie dort einen gültigen Wert ein.")
                                                .arg(QString::fromUtf8(c.typed))});
    };
    const auto type = [](QLineEdit *field, const char *text) {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, QString::fromUtf8(text));
    };
    AddSessionViewController add;
    add.resize(1280, 800);
    add.show();
    selectRow(*add.clientList(), 0);
    AddSessionSubViewController *form = add.sessionSection();
    QTest::keyClicks(form->tripFrom(), QStringLiteral("Praxis"));
    QTest::keyClicks(form->tripTo(), QStringLiteral("Nebelweg 9"));
    QTest::keyClicks(form->tripReason(), QStringLiteral("Hausbesuch"));
    const qsizetype sessions = anna->prop_sessions().size();
    for (const auto &c : refused) {
        SCOPED_TRACE(c.typed);
        center.posted.clear();
        boxes.alerts.clear();
        type(form->tripDistance(), c.typed);
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        expectTold(c, form->tripDistance());
        if (QString::fromUtf8(c.typed) == QLatin1String("1,2,3"))
            saveScreenshot(&add, QStringLiteral("add-session-distance-refused"));
        EXPECT_EQ(anna->prop_sessions().size(), sessions);
        EXPECT_TRUE(therapist->prop_drivingLog().isEmpty());
        EXPECT_EQ(form->tripDistance()->text(), QString::fromUtf8(c.typed));
    }
    type(form->tripDistance(), "12,5");
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    ASSERT_EQ(anna->prop_sessions().size(), sessions + 1);
    const DrivingLog *booked = anna->prop_sessions().last()->drivingLog();
    ASSERT_TRUE(booked);
    EXPECT_EQ(booked->distance(), 12.5);
    EXPECT_EQ(booked->to(), QStringLiteral("Nebelweg 9"));
    EXPECT_EQ(anna->defaultDrivingLog()->to(), QStringLiteral("Nebelweg 9"));
    add.hide();

    ViewSessionViewController view;
    view.resize(1280, 800);
    view.show();
    globalSelectedSession().setValue(session);
    ViewSessionSubViewController *section = view.sessionSection();
    QTest::keyClicks(section->tripFrom(), QStringLiteral("Praxis"));
    QTest::keyClicks(section->tripTo(), QStringLiteral("Nebelweg 9"));
    for (const auto &c : {refused[1], refused[3]}) {
        SCOPED_TRACE(c.typed);
        center.posted.clear();
        boxes.alerts.clear();
        type(section->tripDistance(), c.typed);
        QTest::mouseClick(section->addTripButton(), Qt::LeftButton);
        expectTold(c, section->tripDistance());
        if (c.inField)
            saveScreenshot(&view, QStringLiteral("view-session-distance-refused"));
        EXPECT_FALSE(session->drivingLog());
        EXPECT_EQ(section->tripDistance()->text(), QString::fromUtf8(c.typed));
    }
    EXPECT_EQ(therapist->prop_drivingLog().size(), 1);
}

TEST_F(SessionPages, ExportsTheLongProtocolUnderTheSessionsOwnClient)
{
    Client *other = client(QStringLiteral("berta"));
    session->setName(QStringLiteral("anna_1_03.11.2026"));
    ViewSessionViewController page;
    page.show();
    globalSelectedSession().setValue(session);
    globalSelectedClient().setValue(other);
    QTest::mouseClick(page.sessionSection()->exportButton(), Qt::LeftButton);
    ASSERT_EQ(opener.opened.size(), 1) << alertTexts().join(QLatin1Char('\n')).toStdString();
    const QString written = opener.opened.first().toLocalFile();
    EXPECT_TRUE(written.endsWith(QStringLiteral("/anna/Langprotokolle/anna_1_03.11.2026.xlsx"))) << written.toStdString();
    EXPECT_TRUE(QFileInfo::exists(written));
}

namespace {

// The whole text of a header is on screen: each word within the label's
// width, every line within its height, the label within its box.
bool showsWholly(const QLabel *label)
{
    const QFontMetrics metrics(label->font());
    const int width = label->contentsRect().width();
    for (const QString &word : label->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (metrics.horizontalAdvance(word) > width)
            return false;
    const int needed = label->wordWrap() ? label->heightForWidth(label->width())
                                         : (metrics.horizontalAdvance(label->text()) <= width ? 0 : INT_MAX);
    return needed <= label->height() && label->parentWidget()->rect().contains(label->geometry());
}

// The program's default session template: boxes a third of the page wide,
// with their usual headers.
const QStringList shortHeaders = {QStringLiteral("Thema der Stunde"), QStringLiteral("Verstehenshypothese"),
                                  QStringLiteral("Therapeutische Intervention"), QStringLiteral("Therapeutische Ziele"),
                                  QStringLiteral("Supervision"), QStringLiteral("Sonstiges")};
const QStringList longHeaders = {QStringLiteral("Stimmung vor der Stunde"), QStringLiteral("Hauptthemen"),
                                 QStringLiteral("Beziehung zw. Kl. & Therapeut"), QStringLiteral("Resonanzen"),
                                 QStringLiteral("Aktuelle Verstehenshypothese"),
                                 QStringLiteral("Hauptintervention und ihr \"Schicksal\""),
                                 QStringLiteral("Atmosphäre am Ende der Stunde")};

std::shared_ptr<Template> defaultBoxesTemplate()
{
    const auto boxes = [](const QStringList &headers, const QString &prefix) {
        QString xml;
        for (int i = 0; i < headers.size(); ++i)
            xml += QStringLiteral("<ProtocolElementStyle id=\"%1%2\" type=\"MultilineTextBox\" "
                                  "widthPercentage=\"0.3333333333333333\" height=\"200\" header=\"%3\"/>")
                       .arg(prefix)
                       .arg(i)
                       .arg(headers.at(i).toHtmlEscaped());
        return xml;
    };
    return Template::ReadXml(
        (QStringLiteral("<SessionTemplate name=\"Standardsession\" id=\"std\"><ProtocolStyles>"
                        "<ProtocolStyleGroup name=\"Kurzprotokoll\">")
         + boxes(shortHeaders, QStringLiteral("s")) + QStringLiteral("</ProtocolStyleGroup><ProtocolStyleGroup name=\"Langprotokoll\">")
         + boxes(longHeaders, QStringLiteral("l")) + QStringLiteral("</ProtocolStyleGroup></ProtocolStyles></SessionTemplate>"))
            .toUtf8());
}

// Every header of the shown boxes whole, and every button of a box at its
// size within the box.
void expectBoxesWhole(const SessionBoxesView *view, qsizetype count, const QString &where)
{
    ASSERT_EQ(view->shownBoxes().size(), count) << where.toStdString();
    for (SessionBoxesBaseItem *box : view->shownBoxes()) {
        auto *header = box->findChild<QLabel *>(QStringLiteral("boxHeader"));
        ASSERT_TRUE(header);
        EXPECT_TRUE(showsWholly(header)) << header->text().toStdString() << " in " << header->width() << "x"
                                         << header->height() << " at " << where.toStdString();
        for (auto *button : box->findChildren<QToolButton *>()) {
            if (!button->isVisibleTo(box))
                continue;
            const QRect inBox(button->mapTo(box, QPoint()), button->size());
            const bool fits = QFontMetrics(button->font()).horizontalAdvance(button->text())
                <= button->contentsRect().width();
            EXPECT_TRUE(box->rect().contains(inBox) && button->width() >= button->sizeHint().width() && fits)
                << button->text().toStdString() << " of " << header->text().toStdString() << " " << button->width()
                << " of " << button->sizeHint().width() << " at " << where.toStdString();
        }
    }
}

}

// The program's default boxes, three in a row, with the history button
// shown: no header or button is cut ("Therapeutische Interven"), also on a
// narrow page.
TEST_F(SessionPages, ProtocolBoxHeadersAndButtonsAreWholeOnWideAndNarrowPages)
{
    therapist->settings()->templateLibrary().sessionTemplates = {defaultBoxesTemplate()};
    therapist->settings()->setShowProtocolDiffUI(true);
    // 1280 wide, and as narrow as the page gets beside the navigation in a
    // 1400 pixel window (boxes of about 170 pixels).
    for (int pageWidth : {1280, 760}) {
        AddSessionViewController page;
        page.resize(pageWidth, 800);
        page.show();
        selectRow(*page.clientList(), 0);
        AddSessionSubViewController *form = page.sessionSection();
        for (int tab : {1, 2}) {
            form->tut_noteboxes()->setCurrentIndex(tab);
            QCoreApplication::processEvents();
            saveScreenshot(&page, QStringLiteral("add-session-default-boxes-%1-%2").arg(tab).arg(pageWidth));
            expectBoxesWhole(tab == 1 ? form->shortProtocols() : form->longProtocols(),
                             tab == 1 ? shortHeaders.size() : longHeaders.size(), QString::number(pageWidth));
        }
    }
}

// Both session pages in the main window, 1280 and 1100 pixels wide: the
// protocol tabs' box titles and buttons ("Vergrößern") are whole.
TEST_F(SessionPages, ProtocolTabsAreWholeInTheWindowAt1280And1100)
{
    therapist->settings()->templateLibrary().sessionTemplates = {defaultBoxesTemplate()};
    therapist->settings()->setShowProtocolDiffUI(true);
    session->setSessionTemplateId(QStringLiteral("std"));
    for (const bool viewing : {false, true}) {
        MainWindowController window;
        SessionBoxesView *shortView = nullptr;
        SessionBoxesView *longView = nullptr;
        QTabWidget *tabs = nullptr;
        if (viewing) {
            ViewSessionViewController *page = showViewSessionPage(window, session);
            ASSERT_FALSE(HasFatalFailure());
            shortView = page->sessionSection()->shortProtocolsView();
            longView = page->sessionSection()->longProtocolsView();
            tabs = page->sessionSection()->tabs();
        } else {
            auto *page = new AddSessionViewController;
            showInMainWindow(window, ShellViewController::navigationTabs::addSession, page);
            ASSERT_FALSE(HasFatalFailure());
            globalSelectedClient().setValue(anna);
            shortView = page->sessionSection()->shortProtocols();
            longView = page->sessionSection()->longProtocols();
            tabs = page->sessionSection()->tut_noteboxes();
        }
        const QString name = viewing ? QStringLiteral("view-session") : QStringLiteral("add-session");
        for (int width : {1280, 1100}) {
            window.resize(width, 800);
            for (int tab : {1, 2}) {
                tabs->setCurrentIndex(tab);
                QCoreApplication::processEvents();
                saveScreenshot(&window, QStringLiteral("%1-protocols-%2-%3").arg(name).arg(tab).arg(width));
                expectBoxesWhole(tab == 1 ? shortView : longView, tab == 1 ? shortHeaders.size() : longHeaders.size(),
                                 QStringLiteral("%1 %2 tab %3").arg(name).arg(width).arg(tab));
            }
        }
    }
}

// The trip form, grown by "Zweck" and "Rückfahrt", is whole on the Details
// tab of both pages in the window at 1400, 1280 and 1100 pixels: every field
// and button as wide and as high as it needs.
TEST_F(SessionPages, TheTripFormIsWholeInTheWindowAt1400And1280And1100)
{
    for (const bool viewing : {false, true}) {
        MainWindowController window;
        QList<QWidget *> controls;
        if (viewing) {
            ViewSessionSubViewController *section = showViewSessionPage(window, session)->sessionSection();
            ASSERT_FALSE(HasFatalFailure());
            section->tabs()->setCurrentIndex(0);
            controls = {section->tripFrom(), section->tripTo(),   section->tripDistance(),
                        section->tripReason(), section->tripRetour(), section->addTripButton()};
        } else {
            auto *page = new AddSessionViewController;
            showInMainWindow(window, ShellViewController::navigationTabs::addSession, page);
            ASSERT_FALSE(HasFatalFailure());
            globalSelectedClient().setValue(anna);
            AddSessionSubViewController *form = page->sessionSection();
            controls = {form->tripFrom(), form->tripTo(), form->tripDistance(), form->tripReason(), form->tripRetour()};
        }
        const QString name = viewing ? QStringLiteral("view-session") : QStringLiteral("add-session");
        for (int width : {1400, 1280, 1100}) {
            window.resize(width, 800);
            QCoreApplication::processEvents();
            saveScreenshot(&window, QStringLiteral("%1-details-trip-%2").arg(name).arg(width));
            for (QWidget *control : std::as_const(controls)) {
                const QRect inWindow = seenInWindow(control, &window);
                const QSize needed = qobject_cast<QAbstractButton *>(control) ? control->sizeHint()
                                                                               : control->minimumSizeHint();
                EXPECT_TRUE(control->isVisibleTo(&window) && !inWindow.isEmpty()
                            && control->width() >= needed.width() && control->height() >= needed.height())
                    << control->metaObject()->className() << " on " << name.toStdString() << " at " << width << ": "
                    << control->width() << "x" << control->height() << " of " << needed.width() << "x"
                    << needed.height();
            }
        }
    }
}
