#pragma once
// Saves an offscreen picture of a widget or an alert into
// $SORVALIN_SCREENSHOTS (default build/screenshots/), so pages and dialogs can
// be looked at.

#include "shell/QtMessageBoxPresenter.h"
#include "shell/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

inline QString screenshotFolder()
{
    const QString configured = qEnvironmentVariable("SORVALIN_SCREENSHOTS");
    return configured.isEmpty() ? QStringLiteral(SORVALIN_BIN_DIR "/../screenshots") : configured;
}

// Lays the widget out, lets pending events run, and writes <name>.png. A
// page shown on its own gets the program's style sheet, as in the window.
inline void saveScreenshot(QWidget *widget, const QString &name)
{
    if (widget->window()->styleSheet().isEmpty())
        widget->window()->setStyleSheet(Theme::styleSheet());
    QApplication::processEvents();
    const QString folder = screenshotFolder();
    QDir().mkpath(folder);
    EXPECT_TRUE(widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
}

// Draws a recorded alert as the user sees it, saves its picture and closes it.
inline void saveAlertScreenshot(const AlertRequest &request, const QString &name)
{
    QtMessageBoxPresenter presenter;
    QTimer::singleShot(0, [name] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        saveScreenshot(box, name);
        box->buttons().first()->click();
    });
    presenter.run(request);
}
