#pragma once
// The main window's central widget: the shell above and, while the guided
// tutorial runs, its message panel below. The tutorial walks a new user
// through the real pages: the overlay darkens everything but the control to
// use next, the panel explains the step, and step() moves on when the user
// presses "Weiter" or a page reports the expected action through the hook
// the step installed on it.
//
// Pages register here in their constructors through `shared` (all of them
// are built with the main window); they do nothing tutorial-related while
// it is empty. The steps live in one file per chapter group:
// TutorialStepsProfileSession.cpp and TutorialStepsFinancesExport.cpp.

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QListView;
class QShortcut;
class QSplitter;
class QTabWidget;
class AddSessionSubViewController;
class AddSessionViewController;
class ClientListViewController;
class CreateBillSubViewController;
class CreateBillViewController;
class ExportSubViewController;
class ExportViewController;
class FinancesViewController;
class MainWindowController;
class ManageClientViewController;
class NavbarDelegate;
class OverlayHole;
class SessionListViewController;
class ShellViewController;
class TutorialViewController;

class TutorialShellViewController : public QWidget
{
    Q_OBJECT
public:
    explicit TutorialShellViewController(QWidget *parent = nullptr);
    ~TutorialShellViewController() override;

    // The one live tutorial shell; empty once the tutorial has ended.
    static inline QPointer<TutorialShellViewController> shared;

    QPointer<QListView> navigationListTop;
    QPointer<QListView> navigationListBottom;
    QPointer<QWidget> navigationAllFrame;
    QPointer<TutorialViewController> tutorialView;
    QPointer<MainWindowController> mainWindow;
    QPointer<ManageClientViewController> manageClientView;
    QPointer<ShellViewController> shellView;
    QPointer<ClientListViewController> manageClientClientListView;
    QPointer<AddSessionSubViewController> addSessionSubView;
    QPointer<AddSessionViewController> addSessionView;
    QPointer<SessionListViewController> createBillSessionList;
    QPointer<CreateBillViewController> createBillView;
    QPointer<CreateBillSubViewController> createBillSubView;
    QPointer<FinancesViewController> financesView;
    QPointer<ExportViewController> exportView;
    QPointer<ClientListViewController> exportViewClientList;
    QPointer<ExportSubViewController> exportSubView;
    int tutorialStep = 0;
    OverlayHole *overlay = nullptr;

    ShellViewController *shell() const { return m_shell; }

    // Starts the tutorial on the live shell (after the first-run wizard):
    // sets the process-wide flag, shows the panel and runs the first step.
    static void startTutorial();
    void step();
    void endTutorial();
    // The skip and end buttons and Escape: before the end panel, when the
    // tutorial's transactions would leave the books, the user is asked first.
    void setBottomViewHidden(bool hidden);
    // The overlay's parent: this widget, once the main window holds it.
    QWidget *mainContentView();
    // The tutorial's transactions ("TutorialElement"), except cancellations
    // and cancelled ones, leave the books. Also run when the main window
    // closes while the tutorial runs: they must never reach an export.
    static void removeTutorialTransactions();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Frame { Content, AbovePanel, NavigationAndClients };

    bool allPagesRegistered() const;
    void showPanelPane(bool shown);
    bool runProfileSessionStep();
    bool runFinancesExportStep();

    // Store and run: the next step at once, while the tutorial still runs.
    void runStep(int next);
    // Guarded changes of the message panel.
    void setProgress(int value);
    void setText(const QString &text);
    void setWarn(const QString &warn);
    void setContinueHidden(bool hidden);
    void setSkipHidden(bool hidden);
    void showPanels(bool intro, bool profile, bool end);
    void setChapterCard(const QString &title, const QString &description);
    // The hole: around `view`, where `rule` says (in this widget's
    // coordinates); outlined for the small tab headers.
    void setHole(QWidget *view, std::function<QRect()> rule, bool outline = false);
    void setHole(QWidget *view);
    void clearHole();
    void setFrame(Frame frame);
    void applyOverlay();
    void focus(QWidget *field);

    QRect rectOf(const QWidget *view) const;
    QRect unionOf(const QList<QWidget *> &views) const;
    QRect navigationRow(QListView *list, int row) const;
    QRect tabHeader(QTabWidget *tabs, int index) const;

    // One-shot subscriptions on a navigation table's selection.
    void subscribeNavigation(NavbarDelegate *table, std::function<void()> body);
    NavbarDelegate *topTable() const;
    NavbarDelegate *bottomTable() const;

    QSplitter *m_split = nullptr;
    ShellViewController *m_shell = nullptr;
    std::map<const NavbarDelegate *, std::vector<QMetaObject::Connection>> m_subscriptions;
    QMetaObject::Connection m_takingSubscription;
    QPointer<QWidget> m_watchedHole;
    QShortcut *m_escape = nullptr;
};
