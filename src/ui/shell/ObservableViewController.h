#pragma once
// Base of pages that show country-dependent texts and switches; they refresh
// when the country changes.

#include <QWidget>

#include <memory>

class CountryLocalizationProtocol;

class ObservableViewController : public QWidget
{
    Q_OBJECT
public:
    explicit ObservableViewController(QWidget *parent = nullptr);
    std::shared_ptr<const CountryLocalizationProtocol> localization() const;

Q_SIGNALS:
    void localizationChanged();
};
