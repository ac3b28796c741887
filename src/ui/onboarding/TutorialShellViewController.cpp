/*
 * Runs the guided tutorial over the live application pages: a splitter holds the shell and, while
 * the tutorial is active, the message panel, and an overlay leaves one hole for the control to
 * use. step() is a state machine keyed by tutorialStep: a step sets texts, hole and frame and
 * arranges the event that calls step() again. Numbers it does not handle itself go to the two
 * chapter functions. Hole and frame are kept as functions that setHighlightFrame() evaluates, so a
 * changed layout needs just another call. endTutorial() cuts the subscriptions and empties shared.
 */
#include "onboarding/TutorialShellViewController.h"

#include "model/AccElement.h"
#include "accounting/Accounting.h"
#include "clients/ClientListViewController.h"
#include "clients/ManageClientViewController.h"
#include "exports/ExportSubViewController.h"
#include "exports/ExportViewController.h"
#include "finances/CreateBillViewController.h"
#include "finances/FinancesViewController.h"
#include "protocols/AddSessionSubViewController.h"
#include "protocols/AddSessionViewController.h"
#include "protocols/SessionListViewController.h"
#include "shell/MainWindowController.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "onboarding/OnboardingEvents.h"
#include "onboarding/OverlayHole.h"
#include "onboarding/TutorialViewController.h"
#include "shell/AppState.h"
#include "shell/LogManager.h"
#include "shell/NavigationBarViewController.h"
#include "shell/ShellHooks.h"
#include "shell/ShellViewController.h"
#include "shell/Theme.h"

#include <QEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

TutorialShellViewController::TutorialShellViewController(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tutorialShell"));
    // The panel and the overlay's cards lie outside the shell.
    setStyleSheet(Theme::styleSheet());
    overlay = new OverlayHole(this);
    overlay->hide();
    // Before the shell is built: its navigation bar registers through it.
    shared = this;

    m_split = new QSplitter(Qt::Vertical, this);
    m_split->setChildrenCollapsible(false);
    m_split->setHandleWidth(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_split);
    m_shell = new ShellViewController;
    m_split->addWidget(m_shell);
    shellView = m_shell;
    // The panel lives as long as the window, in the lower pane only while
    // the tutorial runs.
    auto *panel = new TutorialViewController(this);
    panel->setMinimumHeight(150);
    panel->setMaximumHeight(220);
    // Its end button stays usable where the overlay covers the panel too.
    overlay->exitControl = panel->endButton;
    panel->endButton->installEventFilter(this);
    // Escape ends a running tutorial like its end button; outside the
    // tutorial the key stays with the pages.
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_escape->setContext(Qt::WindowShortcut);
    connect(m_escape, &QShortcut::activated, this, [this] {
        if (AppState::tutorialActive && shared == this)
            endTutorial();
    });
    // Has to come after m_escape is created, which showPanelPane() uses without a check.
    showPanelPane(AppState::tutorialActive);

    // The first-run wizard hands over to the tutorial when it is done.
    connect(&OnboardingEvents::instance(), &OnboardingEvents::profileWizardFinished, this, [] { startTutorial(); });
    shellHooks().removeTutorialTransactions = [] {
        if (AppState::tutorialActive)
            removeTutorialTransactions();
    };
}

TutorialShellViewController::~TutorialShellViewController()
{
    // Cut by hand because the base class deletes the child widgets when m_subscriptions is already
    // destroyed. A navigation table that changed its row during that teardown would otherwise run
    // a lambda touching the dead map.
    for (auto &[table, connections] : m_subscriptions)
        for (const QMetaObject::Connection &c : connections)
            disconnect(c);
    disconnect(m_takingSubscription);
}

void TutorialShellViewController::showPanelPane(bool shown)
{
    m_escape->setEnabled(shown);
    if (!tutorialView)
        return;
    if (shown) {
        if (m_split->indexOf(tutorialView) < 0)
            m_split->addWidget(tutorialView);
        // When the window grows, the shell takes the extra height and the panel keeps its own.
        m_split->setStretchFactor(0, 1);
        m_split->setStretchFactor(1, 0);
        tutorialView->show();
    } else {
        // A splitter lets go of a widget that gets another parent, so this empties the lower pane
        // while the panel stays alive under this widget.
        if (m_split->indexOf(tutorialView) >= 0)
            tutorialView->setParent(this);
        tutorialView->hide();
    }
}

// Does nothing while a tutorial runs or once endTutorial() has emptied shared. The flag has to be
// set before step(), which returns at once without it.
void TutorialShellViewController::startTutorial()
{
    TutorialShellViewController *tutorial = shared;
    if (!tutorial || AppState::tutorialActive)
        return;
    AppState::tutorialActive = true;
    tutorial->tutorialStep = 0;
    tutorial->showPanelPane(true);
    tutorial->step();
}

void TutorialShellViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; they must not advance the tutorial.
    if (!event->spontaneous())
        step();
}

void TutorialShellViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The overlay is in no layout, so its frame has to be recomputed by hand after a resize.
    if (overlay->isVisible())
        overlay->setHighlightFrame();
}

bool TutorialShellViewController::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_watchedHole || watched == overlay->exitControl) && overlay->isVisible()) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            overlay->setHighlightFrame();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QWidget *TutorialShellViewController::mainContentView()
{
    return mainWindow ? this : nullptr;
}

void TutorialShellViewController::setBottomViewHidden(bool hidden)
{
    if (tutorialView && tutorialView->tut_bottomView)
        tutorialView->tut_bottomView->setHidden(hidden);
}

// The pages are held in QPointers, which turn null when a page is deleted, so this also fails
// after a page has gone. step() asks it first, which is why the step bodies use the pages without
// checks of their own.
bool TutorialShellViewController::allPagesRegistered() const
{
    return navigationListTop && navigationListBottom && navigationAllFrame && tutorialView && mainWindow
        && manageClientView && shellView && manageClientClientListView && addSessionSubView && addSessionView
        && createBillSessionList && createBillView && createBillSubView && financesView && exportView
        && exportViewClientList && exportSubView;
}

void TutorialShellViewController::step()
{
    if (!AppState::tutorialActive)
        return;
    if (!allPagesRegistered()) {
        LOG_ERROR(QStringLiteral("Tutorial Step failed: Something not initialized"));
        return;
    }
    if (tutorialStep > 155)
        return;

    // tutorialStep names the step to run now. A case can store the next number before it leaves,
    // so that the confirming click or page report just has to call step(): 0 stores 5, 5 stores
    // 10, 150 stores 155.
    switch (tutorialStep) {
    case 0:
        setProgress(1);
        showPanels(true, false, false);
        setText(QString());
        {
            QPointer<TutorialShellViewController> self(this);
            overlay->hanler = [self](int) {
                if (self)
                    self->step();
            };
        }
        setFrame(Frame::Content);
        clearHole();
        if (QWidget *content = mainContentView()) {
            overlay->setParent(content);
            overlay->show();
            overlay->raise();
        }
        setSkipHidden(false);
        setContinueHidden(true);
        setBottomViewHidden(true);
        tutorialStep = 5;
        break;
    case 5:
        setProgress(2);
        showPanels(false, true, false);
        setChapterCard(QStringLiteral("Profil hinzufügen"),
                       QStringLiteral("Wir werden nun ein neues Profil anlegen.\nKlicken Sie dafür auf den Menüpunkt "
                                      "\"Profil hinzufügen\"."));
        setHole(navigationListBottom, [this] { return navigationRow(navigationListBottom, 1); });
        setText(QString());
        subscribeNavigation(bottomTable(), [this] { step(); });
        setContinueHidden(true);
        setSkipHidden(true);
        setBottomViewHidden(true);
        tutorialStep = 10;
        break;
    case 150:
        setProgress(38);
        setWarn(QString());
        setText(QString());
        setBottomViewHidden(true);
        clearHole();
        setFrame(Frame::Content);
        setContinueHidden(true);
        showPanels(false, false, true);
        overlay->img->show();
        tutorialStep = 155;
        break;
    case 155:
        if (m_shell)
            m_shell->SelectTab(ShellViewController::navigationTabs::dashboard);
        endTutorial();
        setProgress(38);
        return;
    default:
        // Each chapter function returns true when it handled the number. If neither does, the
        // overlay stays as it was.
        if (!runProfileSessionStep() && !runFinancesExportStep())
            return;
        break;
    }
    applyOverlay();
}

void TutorialShellViewController::removeTutorialTransactions()
{
    Accounting::RemoveTutorialTransactions();
}

void TutorialShellViewController::endTutorial()
{
    // removeAccountElement lifts its last-element rule only while the flag
    // is still set.
    removeTutorialTransactions();
    AppState::tutorialActive = false;
    showPanelPane(false);
    overlay->hide();
    overlay->setParent(this);
    clearHole();
    for (auto &[table, connections] : m_subscriptions)
        for (const QMetaObject::Connection &c : connections)
            disconnect(c);
    m_subscriptions.clear();
    disconnect(m_takingSubscription);
    if (shared == this)
        shared = nullptr;
    // By now the flag is off and the subscriptions are cut, so a row change caused by this cannot
    // start another step.
    if (m_shell)
        m_shell->SelectTab(ShellViewController::navigationTabs::dashboard);
}

// Calls can nest: a step that uses this runs the next one inside itself, and code after the call
// sees the state the later step left behind.
void TutorialShellViewController::runStep(int next)
{
    tutorialStep = next;
    if (AppState::tutorialActive)
        step();
}

void TutorialShellViewController::setProgress(int value)
{
    if (tutorialView)
        tutorialView->setProgress(value);
}

void TutorialShellViewController::setText(const QString &text)
{
    if (tutorialView)
        tutorialView->setTutorialText(text);
}

void TutorialShellViewController::setWarn(const QString &warn)
{
    if (tutorialView)
        tutorialView->setTutorialWarn(warn);
}

void TutorialShellViewController::setContinueHidden(bool hidden)
{
    if (tutorialView)
        tutorialView->setContinueIsHidden(hidden);
}

void TutorialShellViewController::setSkipHidden(bool hidden)
{
    if (tutorialView)
        tutorialView->setSkipIsHidden(hidden);
}

void TutorialShellViewController::showPanels(bool intro, bool profile, bool end)
{
    overlay->introView->setVisible(intro);
    overlay->profileView->setVisible(profile);
    overlay->endTutView->setVisible(end);
    overlay->img->setVisible(end);
}

void TutorialShellViewController::setChapterCard(const QString &title, const QString &description)
{
    overlay->proTitle->setText(title);
    overlay->proDes->setText(description);
}

void TutorialShellViewController::setHole(QWidget *view, std::function<QRect()> rule, bool outline)
{
    // The old control loses the filter before the new one gets it, so passing the same control
    // again leaves it watched once. The rule is stored here, not evaluated; a caller outside
    // step() has to call applyOverlay() itself.
    if (m_watchedHole)
        m_watchedHole->removeEventFilter(this);
    m_watchedHole = view;
    if (view)
        view->installEventFilter(this);
    overlay->holeView = view;
    overlay->coordConvfunc = std::move(rule);
    overlay->outlined = outline;
}

void TutorialShellViewController::setHole(QWidget *view)
{
    // The rule may be evaluated after the control was deleted; the QPointer is null then and
    // rectOf() answers with an empty rectangle.
    QPointer<QWidget> target(view);
    setHole(view, [this, target] { return rectOf(target); });
}

void TutorialShellViewController::clearHole()
{
    setHole(nullptr, [] { return QRect(); });
}

void TutorialShellViewController::setFrame(Frame frame)
{
    switch (frame) {
    case Frame::Content:
        overlay->frameViewFunc = [this] { return rect(); };
        break;
    case Frame::AbovePanel:
        // The shell's rectangle leaves the panel below it uncovered, so the panel's buttons can be
        // clicked. Frame::Content covers both.
        overlay->frameViewFunc = [this] { return m_shell ? rectOf(m_shell) : rect(); };
        break;
    case Frame::NavigationAndClients:
        overlay->frameViewFunc = [this] {
            return unionOf({m_shell ? m_shell->navigationBar() : nullptr, manageClientClientListView.data()});
        };
        break;
    }
}

void TutorialShellViewController::applyOverlay()
{
    overlay->setHighlightFrame();
    // Pages just switched to settle their layout in the next round.
    QPointer<OverlayHole> target(overlay);
    // The tutorial may have ended before the timer fires, hence the second look at the overlay's
    // visibility.
    QTimer::singleShot(0, this, [target] {
        if (target && target->isVisible())
            target->setHighlightFrame();
    });
}

void TutorialShellViewController::focus(QWidget *field)
{
    if (field)
        field->setFocus(Qt::OtherFocusReason);
}

QRect TutorialShellViewController::rectOf(const QWidget *view) const
{
    // Hidden controls give an empty rectangle, so a page that is not in front gets no hole.
    // mapTo() needs this widget to be an ancestor of the view.
    if (!view || !view->isVisible())
        return QRect();
    return QRect(view->mapTo(this, QPoint(0, 0)), view->size());
}

QRect TutorialShellViewController::unionOf(const QList<QWidget *> &views) const
{
    // A null rectangle adds nothing to a union, so null and hidden views drop out. Example:
    // (10,20) sized 100x30 and (10,60) sized 80x40 give (10,20) sized 100x80; with the second one
    // hidden the first remains alone.
    QRect all;
    for (const QWidget *view : views)
        all |= rectOf(view);
    return all;
}

QRect TutorialShellViewController::navigationRow(QListView *list, int row) const
{
    if (!list || !list->isVisible() || !list->model() || row >= list->model()->rowCount())
        return QRect();
    // visualRect() is relative to the viewport, so the mapping starts there and not at the list
    // itself. A cell at (0,40) in a viewport at (0,500) becomes (0,540).
    const QRect cell = list->visualRect(list->model()->index(row, 0));
    return QRect(list->viewport()->mapTo(this, cell.topLeft()), cell.size());
}

QRect TutorialShellViewController::tabHeader(QTabWidget *tabs, int index) const
{
    if (!tabs || !tabs->isVisible())
        return QRect();
    QTabBar *bar = tabs->tabBar();
    const QRect header = bar->tabRect(index);
    return QRect(bar->mapTo(this, header.topLeft()), header.size());
}

NavbarDelegate *TutorialShellViewController::topTable() const
{
    return m_shell ? m_shell->navigationBar()->navbarDelegateTop() : nullptr;
}

NavbarDelegate *TutorialShellViewController::bottomTable() const
{
    return m_shell ? m_shell->navigationBar()->navbarDelegateBottom() : nullptr;
}

void TutorialShellViewController::subscribeNavigation(NavbarDelegate *table, std::function<void()> body)
{
    if (!table)
        return;
    m_subscriptions[table].push_back(
        connect(table, &NavbarDelegate::selectedRowChanged, this, [this, table, body = std::move(body)] {
            // The body may run later steps that subscribe again: it goes
            // first, then this table's subscriptions of before it.
            const std::vector<QMetaObject::Connection> before = m_subscriptions[table];
            // The first report from a table cuts all its subscriptions. The entry is emptied
            // before body() runs, so that a subscription made by a step inside body() is kept, and
            // the old ones are disconnected first, so that a further row change in body() cannot
            // run them again.
            m_subscriptions[table].clear();
            for (const QMetaObject::Connection &c : before)
                disconnect(c);
            body();
        }));
}
