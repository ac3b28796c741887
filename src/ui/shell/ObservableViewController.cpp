/*
 * Forwards the shared localization change signal as the widget's own, so that pages connect to
 * their base and read the active localization afresh.
 */
#include "shell/ObservableViewController.h"

#include "shell/CountryLocalization.h"

ObservableViewController::ObservableViewController(QWidget *parent) : QWidget(parent)
{
    connect(&LocalizationEvents::instance(), &LocalizationEvents::changed, this,
            &ObservableViewController::localizationChanged);
}

std::shared_ptr<const CountryLocalizationProtocol> ObservableViewController::localization() const
{
    return activeLocalization();
}
