#pragma once
// The first-run wizard: a sheet over the main window that asks for the
// practitioner's address, name, country, bank data and profession and writes
// them into the logged-in practitioner. Leaving the profession page stores
// the profile and clears firstLogin; "Speichern" on the last page closes the
// sheet. With onlyCountry the sheet shows the country page alone and closes
// once the account server has taken a country.
//
// The pages sit in a stack and are made once, on first show. A move forward
// runs as a page controller's transition would: the new page is made and
// shown, then the page being left is handed to transitionEnded(), which
// reads its fields and checks the name.

#include <QDialog>
#include <QHash>
#include <QStringList>

class QPushButton;
class QStackedWidget;

class CreateTherapsitPageController : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(bool btnSaveHidden READ btnSaveHidden WRITE setBtnSaveHidden NOTIFY btnSaveHiddenChanged)
    Q_PROPERTY(bool btnContinueHidden READ btnContinueHidden WRITE setBtnContinueHidden NOTIFY
                   btnContinueHiddenChanged)
public:
    explicit CreateTherapsitPageController(bool onlyCountry = false, QWidget *parent = nullptr);
    ~CreateTherapsitPageController() override;

    // Opens the wizard window-modally over `window`. Ignored (nullptr) while
    // a wizard is open or nobody is logged in.
    static CreateTherapsitPageController *present(QWidget *window, bool onlyCountry);
    // Makes the wizard what the main window asks for when it comes on screen
    // (shellHooks().showFirstRunWizard): it opens over the shell's window
    // once that window is shown.
    static void install(QWidget *shell);
    // The wizard on screen, if any.
    static CreateTherapsitPageController *current();

    // The page identifiers in order; the country page alone with onlyCountry.
    const QStringList &myViewArray() const { return m_myViewArray; }
    // The name as typed when the name page was last left.
    QString nameStr;
    bool onlySetLocalization() const { return m_onlySetLocalization; }

    bool btnSaveHidden() const { return m_btnSaveHidden; }
    void setBtnSaveHidden(bool hidden);
    bool btnContinueHidden() const { return m_btnContinueHidden; }
    void setBtnContinueHidden(bool hidden);

    int selectedIndex() const { return m_selectedIndex; }
    // Jumps to a page without a transition.
    void setSelectedIndex(int index);
    QWidget *selectedViewController() const;
    // The page of an identifier once it has been made.
    QWidget *page(const QString &identifier) const { return m_pages.value(identifier); }

    void navigateForward();
    void navigateBack();

    QPushButton *btnContinue() const { return m_btnContinue; }
    QPushButton *btnSave() const { return m_btnSave; }

Q_SIGNALS:
    void btnSaveHiddenChanged(bool hidden);
    void btnContinueHiddenChanged(bool hidden);
    // The full wizard was closed with "Speichern" (also announced through
    // OnboardingEvents::profileWizardFinished).
    void profileWizardFinished();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Makes the page of an identifier (once) and sets the buttons for it.
    QWidget *viewControllerForIdentifier(const QString &identifier);
    void showPage(int index);
    void transitionWillStart(QWidget *leaving);
    void transitionEnded(QWidget *leaving);
    // The country page's finished action.
    void countryRegistered();
    void btnSave_Click();

    QStringList m_myViewArray;
    bool m_onlySetLocalization = false;
    bool m_btnSaveHidden = true;
    bool m_btnContinueHidden = false;
    int m_selectedIndex = 0;
    QHash<QString, QWidget *> m_pages;
    QStackedWidget *m_stack;
    QPushButton *m_btnContinue;
    QPushButton *m_btnSave;
};
