/*
 * Checks the progress veil that LoadingOverlay lays over a window, through two static calls taking
 * a window, a text and a percentage. Repeated calls reuse one veil, and an empty text with -1
 * removes it. showOverWindow is tested for following the job and the window's size,
 * paintOverWindow for reaching the screen without any event being handled.
 */
#include "shell/LoadingOverlay.h"
#include "shell/Theme.h"
#include "store/IndexMend.h"

#include "Screenshots.h"

#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// Looks at direct children only, since the veil is expected to be parented to the window itself.
QList<LoadingOverlay *> overlaysOf(const QWidget &window)
{
    return window.findChildren<LoadingOverlay *>(Qt::FindDirectChildrenOnly);
}

TEST(LoadingOverlayTest, OneVeilOverTheWindowFollowsTheJobAndGoesAtTheEnd)
{
    QWidget window, other;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Klientenliste")));
    window.resize(900, 600);
    window.show();

    LoadingOverlay::showOverWindow(&window, QStringLiteral("Bisherige Daten werden entfernt …"), 20);
    LoadingOverlay::showOverWindow(&window, QStringLiteral("Klienten werden importiert …"), 60);
    ASSERT_EQ(overlaysOf(window).size(), 1);
    LoadingOverlay *veil = overlaysOf(window).first();
    EXPECT_TRUE(veil->isVisible());
    EXPECT_EQ(veil->geometry(), window.rect());
    EXPECT_EQ(veil->findChild<QProgressBar *>()->value(), 60);
    EXPECT_EQ(veil->findChild<QLabel *>()->text(), QStringLiteral("Klienten werden importiert …"));
    saveScreenshot(&window, QStringLiteral("import-progress"));

    window.resize(1000, 700);
    EXPECT_EQ(veil->geometry(), window.rect()) << "the veil covers the window when it grows";

    // A job over another window takes the veil along, and the end removes it.
    LoadingOverlay::showOverWindow(&other, QStringLiteral("Daten werden gespeichert …"), 85);
    // No events are processed in between, so the old veil must have left the window by the time
    // the call returns.
    EXPECT_TRUE(overlaysOf(window).isEmpty());
    EXPECT_EQ(overlaysOf(other).size(), 1);
    LoadingOverlay::showOverWindow(&other, QString(), -1);
    EXPECT_TRUE(overlaysOf(other).isEmpty());
}

// A page whose paint would read records.
class CountedPage : public QWidget
{
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    // Draws nothing and only counts, so a changed count reveals a repaint of the page.
    void paintEvent(QPaintEvent *) override { ++paints; }
};

// While the store is busy on this thread, its veil is on screen at once,
// opaque: the page beneath (with a paint of its own pending) is not painted,
// no event waiting is handled, and the window shows the veil's colour. The
// end removes it.
TEST(LoadingOverlayTest, AVeilOverABusyStorePaintsItselfAloneAndAtOnce)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *page = new CountedPage(&window);
    layout->addWidget(page);
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Lets the first paints finish, so that the count taken next is settled.
    QCoreApplication::processEvents();
    const int paintsBefore = page->paints;
    ASSERT_GT(paintsBefore, 0);
    bool handled = false;
    // A queued call runs only when events are processed, so `handled` turns true if painting the
    // veil lets the event loop run.
    QMetaObject::invokeMethod(&window, [&] { handled = true; }, Qt::QueuedConnection);
    page->update();

    LoadingOverlay::paintOverWindow(&window, store::IndexMend::progressText(), 40);
    ASSERT_EQ(overlaysOf(window).size(), 1);
    LoadingOverlay *veil = overlaysOf(window).first();
    EXPECT_TRUE(veil->isVisible());
    EXPECT_EQ(veil->geometry(), window.rect());
    EXPECT_EQ(veil->findChild<QProgressBar *>()->value(), 40);
    EXPECT_EQ(veil->findChild<QLabel *>()->text(), store::IndexMend::progressText());
    EXPECT_EQ(page->paints, paintsBefore) << "the page beneath is not painted";
    EXPECT_FALSE(handled) << "no event is handled";
    // Reads the pixels from the screen. QWidget::grab would render the widgets anew and could not
    // show what was already visible.
    const QImage onScreen = window.windowHandle()->screen()->grabWindow(window.winId()).toImage();
    // An exact match also needs an opaque veil, as a translucent one would mix in the colour
    // beneath.
    EXPECT_EQ(onScreen.pixelColor(5, 5), Theme::progressVeil) << "the veil is on screen";
    saveScreenshot(&window, QStringLiteral("store-busy-veil"));

    LoadingOverlay::paintOverWindow(&window, QString(), -1);
    EXPECT_TRUE(overlaysOf(window).isEmpty());
    QCoreApplication::processEvents();
    // The waiting call was only held back, not lost.
    EXPECT_TRUE(handled);
}

}
