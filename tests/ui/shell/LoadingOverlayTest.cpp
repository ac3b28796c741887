#include "shell/LoadingOverlay.h"

#include "Screenshots.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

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
    EXPECT_TRUE(overlaysOf(window).isEmpty());
    EXPECT_EQ(overlaysOf(other).size(), 1);
    LoadingOverlay::showOverWindow(&other, QString(), -1);
    EXPECT_TRUE(overlaysOf(other).isEmpty());
}

}
