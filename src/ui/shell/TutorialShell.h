#pragma once
// The running guided tutorial's view of the window: the areas it points at
// register here while it runs. No tutorial runs until one sets it.

#include <QPointer>
#include <QWidget>

struct TutorialShell
{
    QPointer<QWidget> exportSubView;
    QPointer<QWidget> exportView;
};

inline TutorialShell *activeTutorialShell = nullptr;
