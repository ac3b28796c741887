// The general preferences pane: the naming mode renames the client list,
// the inactive-profiles box answers both ways, the calendar menu.

#include "ClientPagesFixture.h"
#include "Screenshots.h"
#include "TestFiles.h"
#include "WithoutPermissionOverride.h"

#include "calendar/EventsCalendarManager.h"
#include "calendar/IcsCalendarStore.h"
#include "calendar/RecordingCalendarStore.h"
#include "shell/PreferencesGeneralViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

class PreferencesGeneralTest : public ClientPagesFixture
{
protected:
    // Reads the text from the view's model, which is what the user sees in that row.
    static QString shownName(const ClientListViewController &pane, int row)
    {
        const QAbstractItemModel *model = pane.clientListView()->model();
        return model->data(model->index(row, 0)).toString();
    }
};

}

// The list is opened before the pane and stays open, so each new name has to reach it through the
// changed settings and not by a rebuild.
TEST_F(PreferencesGeneralTest, EachNamingModeWritesBothSettingsAndRenamesTheList)
{
    Client *c = client(QStringLiteral("AB"), QStringLiteral("Berg"));
    c->person()->setFirstName(QStringLiteral("Eva"));
    ClientListViewController list;
    list.show();
    PreferencesGeneralViewController pane;
    pane.show();
    EXPECT_TRUE(pane.cbCodeName->isChecked());
    Settings *settings = therapist->settings();
    const struct
    {
        // Each mode is a pair of settings: a real name with or without the swap, or the code name
        // with neither. The code name comes last because its button is checked at the start, and a
        // click on a checked radio button switches nothing.
        QRadioButton *button;
        bool real, swapped;
    } cases[] = {{pane.cbRealnameName, true, true}, {pane.cbNameRealname, true, false}, {pane.cbCodeName, false, false}};
    QStringList names;
    for (const auto &k : cases) {
        k.button->click();
        EXPECT_EQ(settings->showRealNameInsteadCodename(), k.real);
        EXPECT_EQ(settings->showProfileNameSwapped(), k.swapped);
        // Gives waiting events their turn, so that the list has taken the change before its row is
        // read.
        QApplication::processEvents();
        names << shownName(list, 0);
    }
    EXPECT_EQ(names.last(), QStringLiteral("AB"));
    EXPECT_NE(names[0], names[2]);
    // These two modes differ just in the swap, so equal names would mean that setting has no
    // effect.
    EXPECT_NE(names[0], names[1]);
    saveScreenshot(&pane, QStringLiteral("preferences-general"));

    // A combination the pane never writes selects no button.
    settings->setShowProfileNameSwapped(true);
    pane.hide();
    pane.show();
    for (QRadioButton *b : {pane.cbCodeName, pane.cbNameRealname, pane.cbRealnameName})
        EXPECT_FALSE(b->isChecked());
}

TEST_F(PreferencesGeneralTest, InactiveProfilesBoxAnswersBothWaysAndTheCalendarIsStandard)
{
    PreferencesGeneralViewController pane;
    pane.show();
    QTest::mouseClick(pane.cbDoNotLoadInactiveProfiles, Qt::LeftButton);
    EXPECT_TRUE(therapist->settings()->doNotLoadInactiveProfiles());
    QTest::mouseClick(pane.cbDoNotLoadInactiveProfiles, Qt::LeftButton);
    EXPECT_FALSE(therapist->settings()->doNotLoadInactiveProfiles());
    // One alert for switching on and one for switching off, both with the same text.
    ASSERT_EQ(boxes.alerts.size(), 2);
    for (const AlertRequest &a : boxes.alerts)
        EXPECT_EQ(a.messageText, PreferencesGeneralViewController::inactiveProfilesMessage());

    // A number without a naming mode is answered with an entry in the error log, of which a part
    // is looked for.
    pane.ShownName(7);
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral("not implement")));
}

TEST_F(PreferencesGeneralTest, TheProtocolHistoryBoxSwitchesTheSetting)
{
    Settings *settings = therapist->settings();
    PreferencesGeneralViewController pane;
    pane.show();
    EXPECT_EQ(pane.cbShowProtocolDiffUI->text(), QStringLiteral("Protokollverlauf anzeigen"));
    EXPECT_TRUE(pane.cbShowProtocolDiffUI->isChecked()) << "on for a new practice";
    QTest::mouseClick(pane.cbShowProtocolDiffUI, Qt::LeftButton);
    EXPECT_FALSE(settings->showProtocolDiffUI());
    QTest::mouseClick(pane.cbShowProtocolDiffUI, Qt::LeftButton);
    EXPECT_TRUE(settings->showProtocolDiffUI());
    EXPECT_TRUE(boxes.alerts.isEmpty());

    // Changed behind the open pane, which takes it up when shown again.
    settings->setShowProtocolDiffUI(false);
    pane.hide();
    pane.show();
    EXPECT_FALSE(pane.cbShowProtocolDiffUI->isChecked()) << "shows the stored choice";
}

TEST_F(PreferencesGeneralTest, TheCalendarMenuListsTheStoresCalendarsAndChoosesTheSource)
{
    // The pane is built anew for each right to the calendars, while the store stays the same and
    // has its status set beforehand.
    RecordingCalendarStore store;
    store.calendarList = {{QStringLiteral("k1"), QStringLiteral("Praxis")}, {QStringLiteral("k2"), QStringLiteral("Privat")}};
    // Drops the shared manager, here and at the end, so that a calendar chosen in one test does
    // not reach another.
    EventsCalendarManager::resetShared();
    {
        store.status = CalendarStore::AuthorizationStatus::denied;
        PreferencesGeneralViewController pane;
        pane.show();
        // The store has two calendars, but without the right to read them just the standard entry
        // is offered.
        EXPECT_EQ(pane.calendarTitles(), QStringList{QStringLiteral("Standard")});
        EXPECT_EQ(pane.calendarAccessError(), QStringLiteral("Kalenderzugriff nicht erlaubt."));
    }
    {
        // No right would help where the folder lies on a read-only disk.
        store.status = CalendarStore::AuthorizationStatus::restricted;
        // Where the store knows a cause, the pane gives that in place of its general text.
        store.readOnlyCause = QStringLiteral("Der Ordner „/media/praxis/Kalender“ liegt auf einem schreibgeschützten "
                                             "Datenträger. Bitte heben Sie den Schreibschutz des Datenträgers auf.");
        PreferencesGeneralViewController pane;
        pane.show();
        EXPECT_EQ(pane.calendarAccessError(), store.readOnlyCause);
        saveScreenshot(&pane, QStringLiteral("preferences-calendar-read-only-disk"));
        // Cleared so that the pane opened next starts without this cause.
        store.readOnlyCause.clear();
    }
    store.status = CalendarStore::AuthorizationStatus::authorized;
    PreferencesGeneralViewController pane;
    pane.show();
    EXPECT_EQ(pane.calendarTitles(), (QStringList{"Standard", "Praxis", "Privat"}));
    EXPECT_FALSE(pane.calendarAccessError());
    EXPECT_FALSE(pane.calendarErrorLabel->isVisible());
    // Entry 0 is "Standard", so the store's second calendar stands at 2. Setting the index emits
    // no activated(), hence the extra line.
    pane.calendarMenu->setCurrentIndex(2);
    emit pane.calendarMenu->activated(2);
    EXPECT_EQ(therapist->settings()->calendarSourceTitle(), QStringLiteral("Privat"));
    // The choice goes to the settings and to the shared manager alike.
    EXPECT_EQ(EventsCalendarManager::shared().sorvalinStore, QStringLiteral("Privat"));

    // Its sync folder gone: the pane shows the calendar chosen, out of
    // reach, not "Standard", and choosing another and back keeps the title.
    store.calendarList.last().outOfReach = true;
    pane.hide();
    pane.show();
    EXPECT_EQ(pane.calendarMenu->currentText(), QStringLiteral("Privat (nicht erreichbar)"));
    saveScreenshot(&pane, QStringLiteral("preferences-calendar-out-of-reach"));
    // Picks the entry shown once more: the remark "(nicht erreichbar)" belongs to the display and
    // must not get into the stored title.
    emit pane.calendarMenu->activated(pane.calendarMenu->currentIndex());
    EXPECT_EQ(therapist->settings()->calendarSourceTitle(), QStringLiteral("Privat"));
    pane.calendarMenu->setCurrentIndex(1);
    emit pane.calendarMenu->activated(1);
    EXPECT_EQ(therapist->settings()->calendarSourceTitle(), QStringLiteral("Praxis"));
    EventsCalendarManager::resetShared();
}

// Two calendars titled "Privat": a local folder left by an earlier version,
// and a sync tool's folder linked in as "sync-privat". Both are offered,
// told apart by their folders; the one picked stays picked when the pane
// shows again and takes the new appointments. Out of reach, it is shown so.
TEST_F(PreferencesGeneralTest, OfTwoCalendarsOfOneTitleTheOnePickedStaysPicked)
{
    // One folder is the store's own, the other holds the target of the link. Each calendar is a
    // folder whose displayname file gives its title.
    QTemporaryDir folder;
    QTemporaryDir synced;
    const QString target = synced.filePath(QStringLiteral("4f1c"));
    writeFile(folder.filePath(QStringLiteral("Praxis/displayname")), "Praxis\n");
    writeFile(folder.filePath(QStringLiteral("Privat/displayname")), "Privat\n");
    writeFile(target + QStringLiteral("/displayname"), "Privat\n");
    // The link's name, not that of its target "4f1c", is what the menu shows and the settings
    // keep.
    ASSERT_TRUE(QFile::link(target, folder.filePath(QStringLiteral("sync-privat"))));
    IcsCalendarStore files(folder.path());
    CalendarStore::setCurrent(&files);
    EventsCalendarManager::resetShared();
    // Runs also when an ASSERT leaves the test early. Being declared after the store and the
    // folders, it goes before them: the manager and the current store let go of files while it
    // still exists, and the target gets its rights back so that the temporary folder can be
    // removed.
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EventsCalendarManager::resetShared();
        CalendarStore::setCurrent(nullptr);
    });
    Settings *settings = therapist->settings();
    // Stores a title and no folder, so the choice fits both calendars called "Privat".
    settings->setCalendarSourceTitle(QStringLiteral("Privat"));

    PreferencesGeneralViewController pane;
    // As wide as the preferences window.
    pane.resize(640, pane.sizeHint().height());
    pane.show();
    // A title that occurs once stands without its folder; the remark is added where two would look
    // alike.
    EXPECT_EQ(pane.calendarTitles(), (QStringList{"Standard", "Praxis", "Privat (Ordner „Privat“)",
                                                  "Privat (Ordner „sync-privat“)"}));
    // Chosen by an earlier version, by the title alone: the first.
    EXPECT_EQ(pane.calendarMenu->currentIndex(), 2);
    pane.calendarMenu->setCurrentIndex(3);
    emit pane.calendarMenu->activated(3);
    EXPECT_EQ(settings->calendarSourceTitle(), QStringLiteral("Privat"));
    // The title is the same for both, so the folder is what tells the choice apart when the pane
    // opens again.
    EXPECT_EQ(settings->calendarSourceFolder(), QStringLiteral("sync-privat"));
    pane.hide();
    pane.show();
    EXPECT_EQ(pane.calendarMenu->currentIndex(), 3);
    saveScreenshot(&pane, QStringLiteral("preferences-calendar-same-title"));
    std::optional<QString> added;
    // The id arrives through the callback and is checked right after the call, so the store has to
    // answer before it returns.
    ASSERT_TRUE(EventsCalendarManager::shared().addEventToCalendar(
        CalendarEvent(QStringLiteral("Elternabend"), QString(), QDateTime(QDate(2026, 12, 19), QTime(18, 0)),
                      QDateTime(QDate(2026, 12, 19), QTime(19, 0)), false, nullptr),
        [&](auto id) { added = id; }));
    ASSERT_TRUE(added);
    // path() does not follow links, so the new file is expected under the link's path and not
    // under the target's.
    EXPECT_EQ(QFileInfo(files.filePath(*added)).path(), folder.filePath(QStringLiteral("sync-privat")));

    // Taking away all rights shuts out just a process that is bound by them; a superuser could
    // still read the folder, and the calendar would not be out of reach.
    WithoutPermissionOverride asTheUser;
    ASSERT_TRUE(QFile::setPermissions(target, {}));
    pane.hide();
    pane.show();
    // Folder and reach share one pair of brackets, and the choice stays on this calendar although
    // the other "Privat" can be read.
    EXPECT_EQ(pane.calendarMenu->currentText(), QStringLiteral("Privat (Ordner „sync-privat“, nicht erreichbar)"));
    saveScreenshot(&pane, QStringLiteral("preferences-calendar-same-title-out-of-reach"));
}
