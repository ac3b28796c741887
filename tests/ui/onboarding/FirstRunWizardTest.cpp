// The first-run wizard against the account server stand-in.

#include "../../core/account/AccountServer.h"

#include "model/Settings.h"
#include "onboarding/CreateTherapistPages.h"
#include "onboarding/CreateTherapsitPageController.h"
#include "onboarding/LocalizationRequest.h"
#include "onboarding/OnboardingEvents.h"
#include "shell/CountryLocalization.h"
#include "shell/MainWindowController.h"
#include "shell/RecordingNotificationCenter.h"
#include "shell/ShellHooks.h"
#include "shell/ShellViewController.h"
#include "shell/UserNotification.h"

#include "ModelFixture.h"
#include "Screenshots.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

namespace {

const QString internetNeeded = QStringLiteral("Für diese Funktion wird Internet benötigt");

class FirstRunWizardTest : public ModelFixture
{
protected:
    // Leaves every test with a logged-in therapist whose first-login flag is set and who already
    // has a name. That old name lets one test see the name page clear it and another see the
    // country-only sheet leave it alone. The login password is the value the country request must
    // send back.
    void SetUp() override
    {
        ModelFixture::SetUp();
        AccountServer::instance().reset();
        UserNotification::resetForTests();
        SetLocalization(std::nullopt);
        LogManager::clearForTests();
        therapist = login(QStringLiteral("probe"));
        AppState::loginPassword = QStringLiteral("Probe2024");
        therapist->settings()->setFirstLogin(true);
        therapist->setName(QStringLiteral("Alter Name"));
        window.resize(1000, 700);
        window.show();
    }
    void TearDown() override
    {
        // The pointer is null when the sheet has already gone, and deleting null does nothing. The
        // wizard goes before the base fixture tears down the model.
        delete wizard.data();
        shellHooks().showFirstRunWizard = {};
        SetLocalization(std::nullopt);
        // The test for a lost connection leaves an unreachable address set; without this line it
        // would carry over into the next test.
        ServerSettings::setAccountBaseUrlForTests({});
        ModelFixture::TearDown();
    }

    // Returns void because GoogleTest's ASSERT macros leave a function with a bare return. The
    // wait for exposure comes before any clicks are sent.
    void open(bool onlyCountry = false)
    {
        wizard = CreateTherapsitPageController::present(&window, onlyCountry);
        ASSERT_TRUE(wizard);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard, kGenerousWaitMs));
    }
    QString pageId() const { return wizard->selectedViewController()->objectName(); }
    void next() { QTest::mouseClick(wizard->btnContinue(), Qt::LeftButton); }
    QLineEdit *field(const char *name) const { return wizard->findChild<QLineEdit *>(QString::fromLatin1(name)); }
    // Clears the field first, so the typed text replaces what is there instead of being appended
    // to it.
    void type(const char *name, const QString &text)
    {
        QLineEdit *f = field(name);
        ASSERT_TRUE(f) << name;
        f->clear();
        QTest::keyClicks(f, text);
    }
    // The cast gives null if the page is missing or has another type.
    CreateTherapistLocalizationSelectorPage *countryPage() const
    {
        return qobject_cast<CreateTherapistLocalizationSelectorPage *>(wizard->page(QStringLiteral("Page06")));
    }
    // Clicks a country button and waits for the stand-in's answer.
    void choose(const char *button)
    {
        // Counted before the click, so that a second call in one test waits for its own request.
        // With one request already received, the wait needs a count of two.
        const qsizetype before = localizationRequests().size();
        QTest::mouseClick(countryPage()->findChild<QPushButton *>(QString::fromLatin1(button)), Qt::LeftButton);
        // A closing sheet is gone once its answer has come.
        ASSERT_TRUE(waitUntil([&] {
            // Receiving the request is not enough: the buttons are disabled while it runs, so an
            // enabled button shows the answer was handled. The null check must come first, because
            // countryPage() dereferences the wizard.
            return localizationRequests().size() > before && (!wizard || countryPage()->btnAustria->isEnabled());
        })) << "no answer to the country request";
        QApplication::processEvents();
    }
    QList<AccountServer::Received> localizationRequests()
    {
        return AccountServer::instance().requests(QStringLiteral("setLocalization.php"));
    }
    // Fills the pages up to the country page.
    void walkToCountry(const QString &name = QStringLiteral("Mag. Anna Beispiel"))
    {
        // Goes from Page01 to Page02 for the address, Page03 for the name, Page05 without any
        // input, and ends on Page06.
        next();
        type("tbStreet", QStringLiteral("Praxisgasse 4"));
        type("tbCity", QStringLiteral("1010 Wien"));
        next();
        type("tbTherapistName", name);
        next();
        next();
        ASSERT_EQ(pageId(), QStringLiteral("Page06"));
    }
    // Only the last page shows "Speichern"; "Weiter" everywhere but there and
    // on the country page.
    void expectButtonsFitPage()
    {
        const QString id = pageId();
        EXPECT_EQ(wizard->btnSave()->isVisible(), id == QStringLiteral("Page10")) << id.toStdString();
        // On the country page both buttons are hidden, since picking a country is what moves the
        // wizard on.
        EXPECT_EQ(wizard->btnContinue()->isVisible(), id != QStringLiteral("Page10") && id != QStringLiteral("Page06"))
            << id.toStdString();
    }

    RecordingNotificationCenter center;
    QMainWindow window;
    // Becomes null by itself when the sheet is deleted, which lets tests detect a sheet that
    // closed on its own.
    QPointer<CreateTherapsitPageController> wizard;
    Therapist *therapist = nullptr;
};

TEST_F(FirstRunWizardTest, TheNameIsRequiredAndTypedAnew)
{
    open();
    // Page numbers and indexes differ because the list has gaps: Page03 is at index 2 and Page05
    // at index 3.
    EXPECT_EQ(wizard->myViewArray(),
              (QStringList{"Page01", "Page02", "Page03", "Page05", "Page06", "Page08", "Page09", "Page10"}));
    next();
    next();
    ASSERT_EQ(pageId(), QStringLiteral("Page03"));
    EXPECT_EQ(therapist->name(), QString()) << "the name page clears a name of an earlier run";

    auto *error = wizard->findChild<QLabel *>(QStringLiteral("nameErrorText"));
    EXPECT_FALSE(error->isVisible());
    next();
    EXPECT_EQ(pageId(), QStringLiteral("Page03"));
    EXPECT_EQ(wizard->selectedIndex(), 2);
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(wizard->btnContinue()->isVisible()) << "the user can try again";
    saveScreenshot(wizard, QStringLiteral("first-run-wizard-name-error"));

    type("tbTherapistName", QStringLiteral("Mag. Anna Beispiel"));
    QTest::keyClick(field("tbTherapistName"), Qt::Key_Escape);
    EXPECT_TRUE(wizard->isVisible()) << "Escape throws nothing away";
    next();
    EXPECT_EQ(pageId(), QStringLiteral("Page05"));
    EXPECT_EQ(therapist->name(), QStringLiteral("Mag. Anna Beispiel"));
    // The wizard keeps its own copy of the name next to the therapist's, and both must be filled
    // when the name page is left.
    EXPECT_EQ(wizard->nameStr, QStringLiteral("Mag. Anna Beispiel"));
}

TEST_F(FirstRunWizardTest, ACountryTheServerTakesMovesOn)
{
    struct Case
    {
        const char *button;
        QString code;
        QByteArray answer; // empty: the stand-in's own
    };
    // The third case wraps the word in markup and a sentence, so acceptance cannot depend on the
    // answer being exactly "success".
    const Case cases[] = {
        {"btnAustria", QStringLiteral("at"), {}},
        {"btnGermany", QStringLiteral("de"), {}},
        {"btnGermany", QStringLiteral("de"), QByteArrayLiteral("<p>Land gespeichert: success</p>")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        AccountServer::instance().reset();
        if (!c.answer.isEmpty())
            AccountServer::instance().script(LocalizationRequest::path, c.answer);
        // Clears the country of the previous pass, so the later check sees only what this request
        // has set.
        SetLocalization(std::nullopt);
        open();
        walkToCountry();
        expectButtonsFitPage();
        choose(c.button);

        const auto requests = localizationRequests();
        ASSERT_EQ(requests.size(), 1);
        const QUrlQuery form(QString::fromUtf8(requests[0].body));
        EXPECT_EQ(form.queryItemValue(QStringLiteral("username")), QStringLiteral("probe"));
        EXPECT_EQ(form.queryItemValue(QStringLiteral("password")), QStringLiteral("Probe2024"));
        EXPECT_EQ(form.queryItemValue(QStringLiteral("country")), c.code);
        ASSERT_TRUE(activeLocalization());
        EXPECT_EQ(activeLocalization()->CountryCode, c.code);
        EXPECT_EQ(pageId(), QStringLiteral("Page08"));
        expectButtonsFitPage();
        EXPECT_TRUE(center.posted.isEmpty());
        // present() returns null while a wizard is open, so the next pass could not open its own
        // without this.
        delete wizard.data();
    }
    EXPECT_EQ(AccountServer::instance().user(QStringLiteral("probe")).value(QStringLiteral("country")).toString(),
              QStringLiteral("de"));
}

TEST_F(FirstRunWizardTest, ARefusedOrLostCountryRequestWarnsAndStays)
{
    struct Case
    {
        const char *what;
        QByteArray answer;
        bool unreachable;
    };
    const Case cases[] = {
        {"refused", QByteArrayLiteral("error"), false},
        {"empty answer", QByteArrayLiteral(""), false},
        {"no connection", {}, true},
    };
    open();
    walkToCountry();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AccountServer::instance().reset();
        center.posted.clear();
        if (c.unreachable)
            ServerSettings::setAccountBaseUrlForTests(AccountServer::unreachableUrl());
        else
            AccountServer::instance().script(LocalizationRequest::path, c.answer);
        // Clicks directly instead of using choose(), which waits for a recorded request; an
        // unreachable server never records one. It also allows the check that the other button is
        // disabled while the request runs.
        QTest::mouseClick(countryPage()->btnAustria, Qt::LeftButton);
        EXPECT_FALSE(countryPage()->btnGermany->isEnabled()) << "one request at a time";
        ASSERT_TRUE(waitUntil([&] { return !center.posted.isEmpty(); }));
        ASSERT_TRUE(waitUntil([&] { return countryPage()->btnAustria->isEnabled(); }));
        EXPECT_EQ(center.posted.size(), 1);
        EXPECT_EQ(center.posted[0].title, QStringLiteral("Fehler"));
        EXPECT_EQ(center.posted[0].body, internetNeeded);
        EXPECT_EQ(center.posted[0].categoryIdentifier, UserNotification::rawValue(UserNotification::categories::warn));
        EXPECT_EQ(pageId(), QStringLiteral("Page06"));
        EXPECT_FALSE(wizard->btnContinue()->isVisible());
        EXPECT_FALSE(wizard->btnSave()->isVisible());
        EXPECT_FALSE(activeLocalization());
    }
    saveScreenshot(wizard, QStringLiteral("first-run-wizard-country"));
}

TEST_F(FirstRunWizardTest, APageAfterTheCountryWithoutANameReturnsToTheNamePage)
{
    open();
    walkToCountry();
    // As if the name had got lost on the way (the wizard checks every page
    // after the country, not only the one after the name).
    wizard->nameStr.clear();
    choose("btnAustria");
    EXPECT_EQ(wizard->selectedIndex(), 2);
    EXPECT_EQ(pageId(), QStringLiteral("Page03"));
    // Being sent back shows no error yet; the message appears once the user tries to continue with
    // an empty name.
    EXPECT_FALSE(wizard->findChild<QLabel *>(QStringLiteral("nameErrorText"))->isVisible());
    EXPECT_TRUE(wizard->btnContinue()->isVisible());
}

TEST_F(FirstRunWizardTest, LeavingTheProfessionPageStoresTheProfile)
{
    QSignalSpy finished(&OnboardingEvents::instance(), &OnboardingEvents::profileWizardFinished);
    open();
    expectButtonsFitPage();
    walkToCountry();
    choose("btnGermany");
    type("tbIban", QStringLiteral("DE02 1203 0000 0000 2020 51"));
    expectButtonsFitPage();
    next();
    type("tbProfession", QStringLiteral("Psychotherapeutin"));
    expectButtonsFitPage();
    EXPECT_TRUE(therapist->settings()->firstLogin()) << "nothing is stored before the profession page is left";
    // Leaving Page09 stores the profile and clears the first-login flag, before "Speichern" is
    // clicked. That button then only has to emit the signal and close the wizard.
    next();
    ASSERT_EQ(pageId(), QStringLiteral("Page10"));
    expectButtonsFitPage();
    EXPECT_FALSE(therapist->settings()->firstLogin());
    saveScreenshot(wizard, QStringLiteral("first-run-wizard-done"));

    QTest::mouseClick(wizard->btnSave(), Qt::LeftButton);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_FALSE(wizard->isVisible());
    QApplication::processEvents();

    // The save on leaving the profession page reached the disk.
    CoreDataManager::resetForTests();
    AppState::resetForTests();
    // The reset also covers the login data, so the user name is set again before loading. From
    // here on the test reads through the reopened record, not the fixture's pointer.
    AppState::loginUserName = QStringLiteral("probe");
    Therapist *reopened = Therapist::loadOrCreate();
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->name(), QStringLiteral("Mag. Anna Beispiel"));
    EXPECT_EQ(reopened->adressStreetHouse(), QStringLiteral("Praxisgasse 4"));
    EXPECT_EQ(reopened->adressVillage(), QStringLiteral("1010 Wien"));
    EXPECT_EQ(reopened->bankData(), QStringLiteral("DE02 1203 0000 0000 2020 51"));
    EXPECT_EQ(reopened->profession(), QStringLiteral("Psychotherapeutin"));
    EXPECT_FALSE(reopened->settings()->firstLogin());
}

TEST_F(FirstRunWizardTest, TheCountrySheetClosesAfterSuccessOnly)
{
    therapist->settings()->setFirstLogin(false);
    open(true);
    EXPECT_EQ(wizard->myViewArray(), QStringList{QStringLiteral("Page06")});
    EXPECT_EQ(pageId(), QStringLiteral("Page06"));
    EXPECT_FALSE(wizard->btnContinue()->isVisible());
    EXPECT_FALSE(wizard->btnSave()->isVisible());
    EXPECT_EQ(CreateTherapsitPageController::present(&window, false), nullptr) << "one wizard at a time";

    // The scripted refusal serves the first click only, so the second one succeeds without any
    // further setup.
    AccountServer::instance().script(LocalizationRequest::path, "error", 0, 1);
    choose("btnAustria");
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_EQ(center.posted.size(), 1);

    QSignalSpy finished(&OnboardingEvents::instance(), &OnboardingEvents::profileWizardFinished);
    choose("btnAustria");
    ASSERT_TRUE(waitUntil([&] { return !wizard; }));
    EXPECT_EQ(activeLocalization()->CountryCode, QStringLiteral("at"));
    EXPECT_EQ(finished.size(), 0) << "the tutorial follows the full wizard only";
    EXPECT_EQ(therapist->name(), QStringLiteral("Alter Name"));
    EXPECT_TRUE(CreateTherapsitPageController::present(&window, true)) << "a closed wizard can open again";
}

TEST_F(FirstRunWizardTest, TheMainWindowOpensTheFittingSheetOnce)
{
    struct Case
    {
        bool firstLogin;
        std::optional<QString> country;
        std::optional<bool> onlyCountry; // none: no sheet
    };
    // A first login gets the full wizard even when a country is known. Otherwise a missing country
    // brings the country-only sheet, and a known one brings nothing.
    const Case cases[] = {
        {true, QStringLiteral("at"), false},
        {false, std::nullopt, true},
        {false, QStringLiteral("de"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.country.value_or(QStringLiteral("-")).toStdString());
        therapist->settings()->setFirstLogin(c.firstLogin);
        SetLocalization(c.country);
        // Created anew in each pass after the flag and country are set, since they decide which
        // sheet opens. The sheet is its child and is destroyed with it, so current() is null again
        // for the next case.
        MainWindowController main;
        CreateTherapsitPageController::install(main.shellViewController());
        main.show();
        // Tests whether a value is present, not whether it is true: the first case holds false and
        // still expects a sheet.
        if (!c.onlyCountry) {
            // There is no event to wait for when nothing should happen, so a fixed pause gives an
            // unwanted sheet time to appear.
            QTest::qWait(50);
            EXPECT_FALSE(CreateTherapsitPageController::current());
            continue;
        }
        ASSERT_TRUE(waitUntil([] { return CreateTherapsitPageController::current() != nullptr; }));
        CreateTherapsitPageController *sheet = CreateTherapsitPageController::current();
        EXPECT_EQ(sheet->onlySetLocalization(), *c.onlyCountry);
        EXPECT_EQ(sheet->parentWidget(), &main);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);

        // The hook's argument is the reverse of onlyCountry: the full wizard passes true, the
        // country sheet false. Asking again must keep the same sheet and add no second one.
        shellHooks().showFirstRunWizard(!*c.onlyCountry);
        QTest::qWait(50);
        EXPECT_EQ(CreateTherapsitPageController::current(), sheet);
        EXPECT_EQ(main.findChildren<CreateTherapsitPageController *>().size(), 1);
    }
}

TEST_F(FirstRunWizardTest, NobodyLoggedInOpensNothing)
{
    // Only the global pointer is cleared; present() must then return null instead of opening a
    // wizard without a profile to fill.
    TherapistManager::currentTherapist = nullptr;
    EXPECT_EQ(CreateTherapsitPageController::present(&window, false), nullptr);
}

}
