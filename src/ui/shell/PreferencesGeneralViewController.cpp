#include "shell/PreferencesGeneralViewController.h"

#include "calendar/EventsCalendarManager.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/Theme.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

PreferencesGeneralViewController::PreferencesGeneralViewController(QWidget *parent)
    : QWidget(parent)
    , m_therapist(TherapistManager::currentTherapist)
{
    auto *form = new QFormLayout(this);
    form->setContentsMargins(Theme::spacingLarge, Theme::spacingLarge, Theme::spacingLarge, Theme::spacingLarge);
    m_naming = new QButtonGroup(this);
    auto *naming = new QVBoxLayout;
    cbCodeName = new QRadioButton(QStringLiteral("Codename"), this);
    cbNameRealname = new QRadioButton(QStringLiteral("Vorname Nachname"), this);
    cbRealnameName = new QRadioButton(QStringLiteral("Nachname Vorname"), this);
    int tag = 0;
    for (QRadioButton *b : {cbCodeName, cbNameRealname, cbRealnameName}) {
        m_naming->addButton(b, tag++);
        naming->addWidget(b);
    }
    form->addRow(QStringLiteral("Klienten anzeigen als"), naming);
    cbDoNotLoadInactiveProfiles = new QCheckBox(QStringLiteral("Inaktive Profile nicht laden"), this);
    form->addRow(QString(), cbDoNotLoadInactiveProfiles);
    cbShowProtocolDiffUI = new QCheckBox(QStringLiteral("Protokollverlauf anzeigen"), this);
    form->addRow(QString(), cbShowProtocolDiffUI);
    calendarMenu = new QComboBox(this);
    form->addRow(QStringLiteral("Kalender für neue Termine"), calendarMenu);
    calendarErrorLabel = new QLabel(this);
    calendarErrorLabel->setProperty("role", QStringLiteral("error"));
    calendarErrorLabel->setWordWrap(true);
    form->addRow(QString(), calendarErrorLabel);

    connect(m_naming, &QButtonGroup::idClicked, this, &PreferencesGeneralViewController::ShownName);
    connect(cbDoNotLoadInactiveProfiles, &QCheckBox::clicked, this, [this](bool on) {
        if (m_therapist && m_therapist->settings())
            m_therapist->settings()->setDoNotLoadInactiveProfiles(on);
        DoNotLoadInactiveProfiles_Clicked();
    });
    connect(cbShowProtocolDiffUI, &QCheckBox::clicked, this, [this](bool on) {
        if (m_therapist && m_therapist->settings())
            m_therapist->settings()->setShowProtocolDiffUI(on);
    });
    connect(calendarMenu, &QComboBox::activated, this, [this] {
        if (m_therapist && m_therapist->settings())
            m_therapist->settings()->setCalendarSourceTitle(calendarMenu->currentData().toString());
        calendarTitleChanged();
    });
    fill();
}

QStringList PreferencesGeneralViewController::calendarTitles() const
{
    QStringList titles = {QStringLiteral("Standard")};
    CalendarStore *store = EventsCalendarManager::shared().eventStore;
    if (store && store->authorizationStatus() == CalendarStore::AuthorizationStatus::authorized) {
        for (const CalendarInfo &calendar : store->calendars())
            titles.append(calendar.title);
    }
    return titles;
}

std::optional<QString> PreferencesGeneralViewController::calendarAccessError() const
{
    using Status = CalendarStore::AuthorizationStatus;
    const CalendarStore *store = EventsCalendarManager::shared().eventStore;
    switch (store ? store->authorizationStatus() : Status::denied) {
    case Status::authorized:
        return std::nullopt;
    case Status::notDetermined:
    case Status::restricted:
    case Status::denied:
        // A read-only disk is no right to give: the pane says what it is.
        if (const QString cause = store ? store->accessCause() : QString(); !cause.isEmpty())
            return cause;
        return QStringLiteral("Kalenderzugriff nicht erlaubt.");
    default:
        return QStringLiteral("Unbekannter Fehler");
    }
}

void PreferencesGeneralViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_therapist = TherapistManager::currentTherapist;
    fill();
}

void PreferencesGeneralViewController::fill()
{
    Settings *settings = m_therapist ? m_therapist->settings() : nullptr;
    {
        const QSignalBlocker block(calendarMenu);
        calendarMenu->clear();
        for (const QString &title : calendarTitles())
            calendarMenu->addItem(title, title);
        if (settings) {
            const QString chosen = settings->calendarSourceTitle();
            // The calendar chosen stays chosen while out of reach (a sync
            // folder not mounted): new appointments are refused, not sent to
            // "Standard", and the pane says so instead of showing "Standard".
            CalendarStore *store = EventsCalendarManager::shared().eventStore;
            if (calendarMenu->findData(chosen) < 0 && store && store->calendarOutOfReach(chosen))
                calendarMenu->addItem(chosen + QStringLiteral(" (nicht erreichbar)"), chosen);
            const int index = calendarMenu->findData(chosen);
            calendarMenu->setCurrentIndex(index >= 0 ? index : 0);
        }
    }
    const std::optional<QString> error = calendarAccessError();
    calendarErrorLabel->setText(error.value_or(QString()));
    calendarErrorLabel->setVisible(error.has_value());
    if (!settings)
        return;
    cbDoNotLoadInactiveProfiles->setChecked(settings->doNotLoadInactiveProfiles());
    cbShowProtocolDiffUI->setChecked(settings->showProtocolDiffUI());
    const bool real = settings->showRealNameInsteadCodename();
    const bool swapped = settings->showProfileNameSwapped();
    // false/true is no mode of this pane: then no button is chosen.
    m_naming->setExclusive(false);
    for (QAbstractButton *b : m_naming->buttons())
        b->setChecked(false);
    m_naming->setExclusive(true);
    if (!real && !swapped)
        cbCodeName->setChecked(true);
    else if (real && !swapped)
        cbNameRealname->setChecked(true);
    else if (real && swapped)
        cbRealnameName->setChecked(true);
}

void PreferencesGeneralViewController::ShownName(int tag)
{
    Settings *settings = m_therapist ? m_therapist->settings() : nullptr;
    if (tag < 0 || tag > 2) {
        LOG_ERROR_IN("ShownName(_:)", QStringLiteral("not implement"));
        return;
    }
    if (!settings)
        return;
    settings->setShowRealNameInsteadCodename(tag >= 1);
    settings->setShowProfileNameSwapped(tag == 2);
}

void PreferencesGeneralViewController::DoNotLoadInactiveProfiles_Clicked()
{
    MessageBox::Show(inactiveProfilesMessage());
}

void PreferencesGeneralViewController::calendarTitleChanged()
{
    EventsCalendarManager::shared().updateCalendarSource();
}
