/*
 * Builds the general preferences pane and keeps it in step with the current therapist's settings.
 * Data flows two ways: fill() copies settings into the controls, at construction and again at each
 * show, and the click handlers write single choices back at once. The handlers listen to signals
 * that only user actions raise, so filling does not write anything back. The calendar menu is
 * rebuilt from the calendar store on each fill, and the error label below it tells why calendars
 * may be absent.
 */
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

#include <algorithm>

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
        // The ids 0, 1 and 2 follow the order of the loop's list, and ShownName() relies on it:
        // reordering the buttons would store the wrong naming mode.
        m_naming->addButton(b, tag++);
        naming->addWidget(b);
    }
    form->addRow(QStringLiteral("Klienten anzeigen als"), naming);
    cbDoNotLoadInactiveProfiles = new QCheckBox(QStringLiteral("Inaktive Profile nicht laden"), this);
    form->addRow(QString(), cbDoNotLoadInactiveProfiles);
    cbShowProtocolDiffUI = new QCheckBox(QStringLiteral("Protokollverlauf anzeigen"), this);
    form->addRow(QString(), cbShowProtocolDiffUI);
    calendarMenu = new QComboBox(this);
    // Its entries change as calendars come and go: the menu shows each whole.
    calendarMenu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    form->addRow(QStringLiteral("Kalender für neue Termine"), calendarMenu);
    calendarErrorLabel = new QLabel(this);
    calendarErrorLabel->setProperty("role", QStringLiteral("error"));
    calendarErrorLabel->setWordWrap(true);
    form->addRow(QString(), calendarErrorLabel);

    // idClicked comes from clicks, not from the setChecked() calls in fill(), so showing the
    // settings does not store them again.
    connect(m_naming, &QButtonGroup::idClicked, this, &PreferencesGeneralViewController::ShownName);
    connect(cbDoNotLoadInactiveProfiles, &QCheckBox::clicked, this, [this](bool on) {
        if (m_therapist && m_therapist->settings())
            m_therapist->settings()->setDoNotLoadInactiveProfiles(on);
        // The explanation appears whether the box was just ticked or unticked, and also without a
        // therapist.
        DoNotLoadInactiveProfiles_Clicked();
    });
    connect(cbShowProtocolDiffUI, &QCheckBox::clicked, this, [this](bool on) {
        if (m_therapist && m_therapist->settings())
            m_therapist->settings()->setShowProtocolDiffUI(on);
    });
    connect(calendarMenu, &QComboBox::activated, this, [this] {
        // By its folder as well: of two calendars of one title, the one picked.
        if (m_therapist && m_therapist->settings()) {
            // Title and folder are both stored before calendarTitleChanged() has the manager
            // update its source. "Standard" carries no folder data, so picking it stores an empty
            // folder and clears that of an earlier choice.
            m_therapist->settings()->setCalendarSourceTitle(calendarMenu->currentData().toString());
            m_therapist->settings()->setCalendarSourceFolder(calendarMenu->currentData(folderRole).toString());
        }
        calendarTitleChanged();
    });
    fill();
}

namespace {

// Without a store or without granted access the list is empty, which leaves "Standard" as the
// menu's one entry.
QList<CalendarInfo> offeredCalendars()
{
    CalendarStore *store = EventsCalendarManager::shared().eventStore;
    if (!store || store->authorizationStatus() != CalendarStore::AuthorizationStatus::authorized)
        return {};
    return store->calendars();
}

// Told apart by their folders where calendars share a title; one out of
// reach (a sync folder not mounted) is offered as such.
QStringList entriesFor(const QList<CalendarInfo> &calendars)
{
    QStringList entries;
    for (const CalendarInfo &calendar : calendars) {
        QStringList notes;
        // The count includes the calendar itself, so more than 1 means that another one has the
        // same title. Two calendars "Praxis" in folders a and b become "Praxis (Ordner „a“)" and
        // "Praxis (Ordner „b“)"; if the first is also out of reach, it reads "Praxis (Ordner „a“,
        // nicht erreichbar)".
        const bool shared = std::count_if(calendars.cbegin(), calendars.cend(), [&](const CalendarInfo &other) {
                                return other.title == calendar.title;
                            }) > 1;
        if (shared)
            notes << QStringLiteral("Ordner „%1“").arg(calendar.identifier);
        if (calendar.outOfReach)
            notes << QStringLiteral("nicht erreichbar");
        entries << (notes.isEmpty() ? calendar.title
                                    : calendar.title + QStringLiteral(" (") + notes.join(QStringLiteral(", "))
                                        + QLatin1Char(')'));
    }
    // One entry per calendar in the same order; fill() pairs the two lists by index.
    return entries;
}

}

QStringList PreferencesGeneralViewController::calendarTitles() const
{
    return QStringList{QStringLiteral("Standard")} + entriesFor(offeredCalendars());
}

std::optional<QString> PreferencesGeneralViewController::calendarAccessError() const
{
    using Status = CalendarStore::AuthorizationStatus;
    const CalendarStore *store = EventsCalendarManager::shared().eventStore;
    // A missing store counts as denied, so the pane shows an error rather than an empty menu
    // without a reason.
    switch (store ? store->authorizationStatus() : Status::denied) {
    case Status::authorized:
        return std::nullopt;
    case Status::notDetermined:
    case Status::restricted:
    case Status::denied:
        // A read-only disk is no right to give: the pane says what it is.
        if (const QString cause = store ? store->accessCause() : QString(); !cause.isEmpty())
            return cause;
        // The general text stands in when the store names no cause of its own.
        return QStringLiteral("Kalenderzugriff nicht erlaubt.");
    default:
        return QStringLiteral("Unbekannter Fehler");
    }
}

void PreferencesGeneralViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The current therapist may have changed since construction or the last show; the handlers use
    // this pointer for every write.
    m_therapist = TherapistManager::currentTherapist;
    fill();
}

void PreferencesGeneralViewController::fill()
{
    Settings *settings = m_therapist ? m_therapist->settings() : nullptr;
    {
        // Clearing and refilling moves the current index several times; the block keeps these
        // steps from whoever listens to the menu.
        const QSignalBlocker block(calendarMenu);
        calendarMenu->clear();
        // "Standard" must stay at index 0: both fallbacks below select that index.
        calendarMenu->addItem(QStringLiteral("Standard"), QStringLiteral("Standard"));
        const QList<CalendarInfo> calendars = offeredCalendars();
        const QStringList entries = entriesFor(calendars);
        for (qsizetype i = 0; i < calendars.size(); ++i) {
            // The plain title goes into the item data, because the visible entry may carry notes
            // in brackets that must not reach the settings.
            calendarMenu->addItem(entries.at(i), calendars.at(i).title);
            calendarMenu->setItemData(calendarMenu->count() - 1, calendars.at(i).identifier, folderRole);
        }
        if (settings) {
            // The calendar new appointments go to, as the calendar chooses
            // it: one out of reach stays chosen (its new appointments are
            // refused, not sent to "Standard"), and shows so.
            const auto chosen = EventsCalendarManager::chosenCalendar(calendars, settings->calendarSourceTitle(),
                                                                      settings->calendarSourceFolder());
            // The search goes by folder, since titles may repeat. findData() gives -1 when no
            // entry matches, and the next line turns that into 0, "Standard".
            const int index = chosen ? calendarMenu->findData(chosen->identifier, folderRole) : 0;
            calendarMenu->setCurrentIndex(std::max(index, 0));
        }
    }
    const std::optional<QString> error = calendarAccessError();
    calendarErrorLabel->setText(error.value_or(QString()));
    calendarErrorLabel->setVisible(error.has_value());
    // The menu and the error text are up to date by now even without a therapist; the controls
    // below have nothing to read from.
    if (!settings)
        return;
    cbDoNotLoadInactiveProfiles->setChecked(settings->doNotLoadInactiveProfiles());
    cbShowProtocolDiffUI->setChecked(settings->showProtocolDiffUI());
    const bool real = settings->showRealNameInsteadCodename();
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // while all three are cleared.
    const bool swapped = settings->showProfileNameSwapped();
    // false/true is no mode of this pane: then no button is chosen.
    m_naming->setExclusive(false);
    for (QAbstractButton *b : m_naming->buttons())
        b->setChecked(false);
    // Exclusive again before the choice is made. Of the stored pairs real/swapped, false/false
    // selects the code name, true/false "Vorname Nachname" and true/true "Nachname Vorname".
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
    // Checked before the settings, so a wrong tag is logged even when no therapist is there.
    if (tag < 0 || tag > 2) {
        LOG_ERROR_IN("ShownName(_:)", QStringLiteral("not implement"));
        return;
    }
    if (!settings)
        return;
    // The reverse of the mapping in fill(): tag 0 stores false/false, tag 1 true/false, tag 2
    // true/true. Both flags are written each time, so no old half of a pair remains.
    settings->setShowRealNameInsteadCodename(tag >= 1);
    settings->setShowProfileNameSwapped(tag == 2);
}

void PreferencesGeneralViewController::DoNotLoadInactiveProfiles_Clicked()
{
    MessageBox::Show(inactiveProfilesMessage());
}

void PreferencesGeneralViewController::calendarTitleChanged()
{
    // Makes the shared manager pick up the title and folder just stored; called earlier, it would
    // still find the old choice in the settings.
    EventsCalendarManager::shared().updateCalendarSource();
}
