/*
 * Runs the setup wizard as a dialog: an ordered list of page identifiers, a stack of pages made on
 * demand, and two buttons whose visibility follows the page. navigateForward() shows the next
 * page, then hands the one being left to transitionEnded(), which copies its fields into
 * TherapistManager::currentTherapist and sends the user back when the name is empty. The country
 * page moves on through a callback instead of a button. Data is saved once the profession page is
 * left, before the closing button is reached. One shared QPointer tracks the open wizard, so
 * present() does not open a second.
 */
#include "onboarding/CreateTherapsitPageController.h"

#include "model/CoreDataManager.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "onboarding/CreateTherapistPages.h"
#include "onboarding/OnboardingEvents.h"
#include "shell/ShellHooks.h"
#include "shell/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The QPointer turns null when the wizard is deleted, so closing needs no clean-up here. It is
// returned by reference so that present() can assign it.
QPointer<CreateTherapsitPageController> &openWizard()
{
    static QPointer<CreateTherapsitPageController> wizard;
    return wizard;
}

const QString lastPage = QStringLiteral("Page10");
const QString countryPage = QStringLiteral("Page06");
// Where the name page stands in the full wizard.
constexpr int nameIndex = 2;

}

CreateTherapsitPageController::CreateTherapsitPageController(bool onlyCountry, QWidget *parent)
    : QDialog(parent), m_stack(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("CreateTherapist"));
    setWindowTitle(QStringLiteral("Praxisprofil einrichten"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(600, 400);
    // The main window keeps the theme on its shell only; a sheet over it
    // brings its own.
    if (!parent || parent->window()->styleSheet().isEmpty())
        setStyleSheet(Theme::styleSheet());

    m_btnContinue = new QPushButton(QStringLiteral("Weiter"), this);
    m_btnContinue->setObjectName(QStringLiteral("btnContinue"));
    // Return in a text field clicks this button as long as it is visible and enabled.
    m_btnContinue->setDefault(true);
    m_btnSave = new QPushButton(QStringLiteral("Speichern"), this);
    m_btnSave->setObjectName(QStringLiteral("btnSave"));
    for (QPushButton *button : {m_btnContinue, m_btnSave})
        button->setProperty("role", QStringLiteral("primary"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Theme::pageMargin, Theme::pageMargin, Theme::pageMargin, Theme::spacingLarge);
    layout->setSpacing(Theme::spacingLarge);
    layout->addWidget(m_stack, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnContinue);
    buttons->addWidget(m_btnSave);
    layout->addLayout(buttons);

    connect(m_btnContinue, &QPushButton::clicked, this, &CreateTherapsitPageController::navigateForward);
    connect(m_btnSave, &QPushButton::clicked, this, &CreateTherapsitPageController::btnSave_Click);
    connect(this, &CreateTherapsitPageController::btnSaveHiddenChanged, m_btnSave, &QWidget::setHidden);
    connect(this, &CreateTherapsitPageController::btnContinueHiddenChanged, m_btnContinue, &QWidget::setHidden);
    // The setters signal changes only, so the starting values of both flags are applied by hand
    // once.
    m_btnSave->setHidden(m_btnSaveHidden);
    m_btnContinue->setHidden(m_btnContinueHidden);

    if (onlyCountry) {
        m_myViewArray = {countryPage};
        // Has to be set before showPage(0) below, because viewControllerForIdentifier() reads it
        // to choose the buttons.
        m_onlySetLocalization = true;
        setBtnSaveHidden(false);
        setBtnContinueHidden(true);
    } else {
        // Identifiers are not positions: there is no Page04 or Page07, so Page05 stands at index 3
        // and Page10 at index 7. nameIndex must match the place of Page03, so a page inserted
        // before it means changing that constant too.
        m_myViewArray = {QStringLiteral("Page01"), QStringLiteral("Page02"), QStringLiteral("Page03"),
                         QStringLiteral("Page05"), countryPage,              QStringLiteral("Page08"),
                         QStringLiteral("Page09"), lastPage};
    }
    showPage(0);
}

CreateTherapsitPageController::~CreateTherapsitPageController() = default;

// Settings are required as well as a practitioner, because leaving the profession page clears a
// flag in them. open() does not block, so the caller gets a wizard that is still on screen; the
// pointer dies when the sheet is closed.
CreateTherapsitPageController *CreateTherapsitPageController::present(QWidget *window, bool onlyCountry)
{
    const Therapist *therapist = TherapistManager::currentTherapist;
    if (openWizard() || !therapist || !therapist->settings())
        return nullptr;
    auto *wizard = new CreateTherapsitPageController(onlyCountry, window);
    // Deleting on close is also what empties openWizard() and lets a later present() succeed.
    wizard->setAttribute(Qt::WA_DeleteOnClose);
    openWizard() = wizard;
    wizard->open();
    return wizard;
}

void CreateTherapsitPageController::install(QWidget *shell)
{
    shellHooks().showFirstRunWizard = [shell = QPointer(shell)](bool onlyCountry) {
        if (!shell)
            return;
        // The zero timer opens the wizard from the event loop, after the code that called the hook
        // has returned. With the shell as context object the call is dropped if the shell is
        // destroyed first, so the inner lambda needs no check of its own.
        QTimer::singleShot(0, shell.data(), [shell, onlyCountry] { present(shell->window(), onlyCountry); });
    };
}

CreateTherapsitPageController *CreateTherapsitPageController::current()
{
    return openWizard();
}

void CreateTherapsitPageController::setBtnSaveHidden(bool hidden)
{
    if (m_btnSaveHidden == hidden)
        return;
    m_btnSaveHidden = hidden;
    Q_EMIT btnSaveHiddenChanged(hidden);
}

void CreateTherapsitPageController::setBtnContinueHidden(bool hidden)
{
    if (m_btnContinueHidden == hidden)
        return;
    m_btnContinueHidden = hidden;
    Q_EMIT btnContinueHiddenChanged(hidden);
}

QWidget *CreateTherapsitPageController::selectedViewController() const
{
    return m_stack->currentWidget();
}

// The buttons are set even for a page that exists already, so every way of showing a page has to
// pass through here. Page10 gets "Speichern" alone; with onlyCountry, Page06 gets neither button.
QWidget *CreateTherapsitPageController::viewControllerForIdentifier(const QString &identifier)
{
    setBtnSaveHidden(identifier != lastPage);
    // The lone country page has nowhere to continue to; it is left through a
    // country choice only.
    setBtnContinueHidden(identifier == lastPage || m_onlySetLocalization);

    // A kept page still holds what was typed, and side effects of its constructor, such as
    // clearing the name, happen once per wizard.
    if (QWidget *existing = m_pages.value(identifier))
        return existing;
    QWidget *page = nullptr;
    if (identifier == QLatin1String("Page02")) {
        page = new CreateTherapistAdress1and2;
    } else if (identifier == QLatin1String("Page03")) {
        page = new CreateTherapistSaveName;
    } else if (identifier == QLatin1String("Page05")) {
        page = new CreateTherapistPreLocalization;
    } else if (identifier == countryPage) {
        auto *selector = new CreateTherapistLocalizationSelectorPage;
        // The stack owns the page and the wizard owns the stack, so the captured this outlives the
        // page.
        selector->finishedDelegate = [this] { countryRegistered(); };
        page = selector;
    } else if (identifier == QLatin1String("Page08")) {
        page = new CreateTherapistIban;
    } else if (identifier == QLatin1String("Page09")) {
        page = new CreateTherapistProfession;
    } else if (identifier == lastPage) {
        page = new CreateTherapistTextPage(
            QStringLiteral("Geschafft!"),
            QStringLiteral("Ihr Praxisprofil ist gespeichert. Sie können alle Angaben später in den Einstellungen "
                           "ändern.\n\nMit „Speichern“ schließen Sie diesen Assistenten und beginnen mit der Arbeit."),
            QStringLiteral(":/images/check.svg"));
    } else {
        // Page01 ends up here, and so would an identifier not handled above; page is therefore
        // never null below.
        page = new CreateTherapistTextPage(
            QStringLiteral("Willkommen bei Sorvalin"),
            QStringLiteral("Bevor es losgeht, richten wir in wenigen Schritten Ihr Praxisprofil ein: Adresse, Name, "
                           "Land, Bankverbindung und Beruf. Diese Angaben erscheinen auf Ihren Rechnungen und "
                           "Dokumenten."),
            QStringLiteral(":/desktop/sorvalin.svg"));
    }
    page->setObjectName(identifier);
    m_pages.insert(identifier, page);
    // The page was made without a parent; addWidget() passes its ownership to the stack.
    m_stack->addWidget(page);
    return page;
}

// An index outside the list is ignored and the current page stays. transitionEnded() is not
// called, so a page left this way does not have its fields read.
void CreateTherapsitPageController::showPage(int index)
{
    if (index < 0 || index >= m_myViewArray.size())
        return;
    QWidget *page = viewControllerForIdentifier(m_myViewArray.at(index));
    m_selectedIndex = index;
    m_stack->setCurrentWidget(page);
    if (auto *field = page->findChild<QLineEdit *>())
        field->setFocus();
}

void CreateTherapsitPageController::setSelectedIndex(int index)
{
    showPage(index);
}

// The order matters. Fetching the arriving page sets the buttons, and only then may
// transitionWillStart() hide "Weiter" again. The index must already name the arriving page when
// transitionEnded() compares it with nameIndex. On Page10 next is 8, the length of the list, and
// nothing happens.
void CreateTherapsitPageController::navigateForward()
{
    const int next = m_selectedIndex + 1;
    if (next >= m_myViewArray.size())
        return;
    QWidget *leaving = selectedViewController();
    QWidget *arriving = viewControllerForIdentifier(m_myViewArray.at(next));
    transitionWillStart(leaving);
    m_selectedIndex = next;
    m_stack->setCurrentWidget(arriving);
    if (auto *field = arriving->findChild<QLineEdit *>())
        field->setFocus();
    transitionEnded(leaving);
}

void CreateTherapsitPageController::navigateBack()
{
    if (m_selectedIndex == 0)
        return;
    QWidget *leaving = selectedViewController();
    showPage(m_selectedIndex - 1);
    transitionEnded(leaving);
}

// The page after this one is the country page, which is to be left by an accepted country and not
// by "Weiter".
void CreateTherapsitPageController::transitionWillStart(QWidget *leaving)
{
    if (qobject_cast<CreateTherapistPreLocalization *>(leaving))
        setBtnContinueHidden(true);
}

// Picks its work by the type of the page left. It may change the page itself, so the selected
// index can differ after the call.
void CreateTherapsitPageController::transitionEnded(QWidget *leaving)
{
    Therapist *therapist = TherapistManager::currentTherapist;
    auto *namePage = qobject_cast<CreateTherapistSaveName *>(leaving);
    if (namePage) {
        nameStr = namePage->tbTherapistName->text();
        if (therapist)
            therapist->setName(nameStr);
    }

    // Leaving Page03 empty arrives at index 3: the error is shown and navigateBack() returns to 2.
    // That calls this method again for Page05, but at index 2 neither branch applies, so the
    // recursion ends. A jump to index 5 followed by a step to 6 without a name goes straight to 2.
    if (nameStr.isEmpty()) {
        if (m_selectedIndex == nameIndex + 1) {
            if (namePage)
                namePage->nameErrorText->show();
            navigateBack();
        } else if (m_selectedIndex > nameIndex + 1) {
            setSelectedIndex(nameIndex);
        }
    }

    if (qobject_cast<CreateTherapistLocalizationSelectorPage *>(leaving))
        setBtnContinueHidden(false);
    // The name check above works on nameStr and so holds without a practitioner; only the writing
    // is skipped.
    if (!therapist)
        return;
    if (auto *address = qobject_cast<CreateTherapistAdress1and2 *>(leaving)) {
        therapist->setAdressStreetHouse(address->tbStreet->text());
        therapist->setAdressVillage(address->tbCity->text());
    }
    if (auto *bank = qobject_cast<CreateTherapistIban *>(leaving))
        therapist->setBankData(bank->tbIban->text());
    // The earlier pages only set values on the practitioner. firstLogin is cleared before
    // SaveData() so that it goes into the same save.
    if (auto *profession = qobject_cast<CreateTherapistProfession *>(leaving)) {
        therapist->setProfession(profession->tbProfession->text());
        if (Settings *settings = therapist->settings())
            settings->setFirstLogin(false);
        CoreDataManager::shared().SaveData();
    }
}

// With onlyCountry there is no next page and navigateForward() would do nothing, so the sheet is
// closed instead.
void CreateTherapsitPageController::countryRegistered()
{
    if (m_onlySetLocalization)
        accept();
    else
        navigateForward();
}

// accept() closes the sheet, but WA_DeleteOnClose deletes it later from the event loop, so it can
// still emit here. Listeners hear of the end after the sheet has gone from the screen.
void CreateTherapsitPageController::btnSave_Click()
{
    const bool profileDone = !m_onlySetLocalization;
    accept();
    if (profileDone) {
        Q_EMIT profileWizardFinished();
        Q_EMIT OnboardingEvents::instance().profileWizardFinished();
    }
}

void CreateTherapsitPageController::keyPressEvent(QKeyEvent *event)
{
    // Escape would throw away what has been typed so far; the sheet is left
    // through its buttons (or the window's close button).
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    // Other keys go to QDialog, which lets Return click the default button.
    QDialog::keyPressEvent(event);
}
