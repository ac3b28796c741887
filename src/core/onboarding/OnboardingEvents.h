#pragma once
// What the onboarding tells the rest of the program.

#include <QObject>

class OnboardingEvents : public QObject
{
    Q_OBJECT
public:
    static OnboardingEvents &instance();
Q_SIGNALS:
    // The full first-run wizard was closed with "Speichern": the profile is
    // stored and firstLogin cleared. The guided tutorial starts from here.
    void profileWizardFinished();
};
