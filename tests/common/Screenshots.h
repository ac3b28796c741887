#pragma once
// Saves an offscreen picture of a widget into $SORVALIN_SCREENSHOTS (default
// build/screenshots/), so pages and dialogs can be looked at.

#include "shell/Theme.h"

#include <QApplication>
#include <QDir>
#include <QString>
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
