/*
 * Opens the main window with five pages, starts the tutorial on it and turns widget positions into
 * mouse clicks. SetUp puts the therapist, the localization and a cancelling file picker in place;
 * TearDown destroys the window before it resets them. The accessors and click helpers go through
 * window, so a test calls openWindow or openAndStart first. Positions are mapped into the tutorial
 * shell's coordinates, where clicks, widgets and the overlay's hole can be compared.
 */
#pragma once
// The real main window with the pages the tutorial walks, for a therapist
// on their first login, and the helpers that drive it like a user: clicks
// land on whatever the window shows at that point, overlay included.

#include "../clients/ClientPagesFixture.h"

#include "clients/ManageClientTabViewController.h"
#include "exports/ExportViewController.h"
#include "finances/BrunnelhavenManager.h"
#include "finances/CreateBillViewController.h"
#include "finances/FinancesViewController.h"
#include "onboarding/OverlayHole.h"
#include "onboarding/TutorialShellViewController.h"
#include "onboarding/TutorialViewController.h"
#include "protocols/AddSessionViewController.h"
#include "shell/CountryLocalization.h"
#include "shell/DesktopOpener.h"
#include "shell/FilePicker.h"
#include "shell/MainWindowController.h"
#include "shell/NavigationBarViewController.h"
#include "shell/ShellHooks.h"
#include "shell/ShellViewController.h"

#include <QAbstractItemView>
#include <QListView>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <memory>

// Answers each request as if the user had cancelled the dialog, so no dialog blocks a test; asked
// counts the requests.
class CancellingPicker : public FilePicker
{
public:
    std::optional<QUrl> pickFile(const QString &, bool, const std::optional<QStringList> &) override
    {
        ++asked;
        return std::nullopt;
    }
    int asked = 0;
};

class TutorialFixture : public ClientPagesFixture
{
protected:
    using Tab = ShellViewController::navigationTabs;

    void SetUp() override
    {
        ClientPagesFixture::SetUp();
        therapist->setName(QStringLiteral("Dr. Berta Praxis"));
        BrunnelhavenManager::Setup(therapist);
        SetLocalization(QStringLiteral("at"));
        FilePicker::install(&picker);
    }
    void TearDown() override
    {
        // The window goes first, while the picker, the hooks and the therapist its pages may use
        // are still there. The picker is a member of this fixture, so its pointer must be
        // uninstalled before the fixture dies.
        window.reset();
        FilePicker::install(nullptr);
        shellHooks() = ShellHooks();
        SetLocalization(std::nullopt);
        ClientPagesFixture::TearDown();
    }

    // The main window as main() builds it, with the pages the tutorial uses.
    void openWindow()
    {
        // On a second call in one test the new window is built before the assignment destroys the
        // old one, so both exist for a moment.
        window = std::make_unique<MainWindowController>();
        ShellViewController &shell = *window->shellViewController();
        shell.setPage(Tab::manageProfile, new ManageClientTabViewController);
        shell.setPage(Tab::addSession, new AddSessionViewController);
        shell.setPage(Tab::addTransaction, new CreateBillViewController);
        shell.setPage(Tab::finances, new FinancesViewController);
        shell.setPage(Tab::export_, new ExportViewController);
        window->resize(1280, 800);
        window->show();
        settle();
    }
    void openAndStart()
    {
        openWindow();
        TutorialShellViewController::startTutorial();
        settle();
    }

    // Several passes, because a handler run in one pass can post events or start zero timers for
    // the next. It does not wait for time to go by.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }

    TutorialShellViewController *tutorial() const { return window->tutorialShell(); }
    TutorialViewController *panel() const { return tutorial()->tutorialView; }
    OverlayHole *overlay() const { return tutorial()->overlay; }
    ShellViewController *shell() const { return window->shellViewController(); }
    NavigationBarViewController *navigation() const { return shell()->navigationBar(); }

    // The hole in the central widget's coordinates.
    QRect hole() const
    {
        // The overlay reports the hole in its own coordinates: a hole at (10, 20) in an overlay
        // placed at (0, 40) becomes (10, 60).
        const QRect h = overlay()->hole();
        return h.isEmpty() ? h : h.translated(overlay()->pos());
    }
    QPoint centreIn(const QWidget *w, QPoint local) const { return w->mapTo(tutorial(), local); }
    bool holeShows(const QWidget *w, QRect local) const
    {
        // Tests the centre alone, so a hole that cuts off the edges still counts: for a 100 x 20
        // rectangle at (0, 0) that is the point (49, 9).
        return hole().contains(QRect(w->mapTo(tutorial(), local.topLeft()), local.size()).center());
    }
    bool holeShows(const QWidget *w) const { return holeShows(w, w->rect()); }

    // Presses where the user would: the widget the window has at that
    // point gets the click.
    QWidget *clickAt(const QWidget *w, QPoint local)
    {
        const QPoint p = w->mapTo(tutorial(), local);
        // childAt finds the topmost visible child, so a covered target loses its click to the
        // cover. Callers can compare the returned widget with the one they aimed at.
        QWidget *hit = tutorial()->childAt(p);
        if (!hit)
            return nullptr;
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(tutorial(), p));
        settle();
        return hit;
    }
    QWidget *click(const QWidget *w) { return clickAt(w, w->rect().center()); }
    void clickRow(QAbstractItemView *view, int row)
    {
        // visualRect is relative to the viewport, so the mapping starts there and not at the view.
        // The row must be scrolled into sight, or the press lands elsewhere.
        const QRect cell = view->visualRect(view->model()->index(row, 0));
        clickAt(view->viewport(), cell.center());
    }
    void clickTab(QTabWidget *tabs, int index)
    {
        clickAt(tabs->tabBar(), tabs->tabBar()->tabRect(index).center());
    }
    void next() { click(panel()->continueButton); }

    // Declared before picker and opener, so without the reset in TearDown it would be destroyed
    // after them.
    std::unique_ptr<MainWindowController> window;
    CancellingPicker picker;
    RecordingDesktopOpener opener;
};
