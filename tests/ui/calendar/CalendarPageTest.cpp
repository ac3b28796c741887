#include "CalendarFixture.h"
#include "LocalZone.h"
#include "PageInMainWindow.h"
#include "PracticeExport.h"
#include "Screenshots.h"
#include "TestFiles.h"
#include "WaitUntil.h"
#include "WithoutPermissionOverride.h"

#include "backup/FileOperations.h"
#include "calendar/AddAppointmentPopover.h"
#include "calendar/CalendarViewController.h"
#include "calendar/DayView.h"
#include "calendar/EventElement.h"
#include "calendar/IcsCalendarStore.h"
#include "calendar/MonthView.h"
#include "calendar/ViewAppointmentPopover.h"
#include "controls/SelectionList.h"
#include "protocols/AddSessionSubViewController.h"
#include "protocols/AddSessionViewController.h"
#include "protocols/NewSessionForm.h"
#include "shell/QtMessageBoxPresenter.h"
#include "model/Session.h"
#include "controls/TextView.h"
#include "shell/ShellViewController.h"
#include "shell/SystemErrorText.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>

#include <cerrno>
#include <functional>
#include <optional>
#include <cstdio>

namespace {

class CalendarPageTest : public CalendarFixture
{
protected:
    void SetUp() override
    {
        CalendarFixture::SetUp();
        settings()->setCalendarNotify(true);
        settings()->setCalendarNotifyMinutes(15);
    }
    void TearDown() override
    {
        page.reset();
        CalendarFixture::TearDown();
    }
    Settings *settings() { return therapist->settings(); }

    // The page on the month of `date`, shown at a size a practice would use.
    MonthView *showMonth(const QDate &date)
    {
        page = std::make_unique<CalendarViewController>();
        page->resize(1100, 760);
        page->monthView()->setDays(DayManager::getDays(QDateTime(date, QTime(12, 0))));
        page->show();
        return page->monthView();
    }
    DayView *cell(const QDate &date)
    {
        for (int i = 0; i < 42; ++i) {
            DayView *view = page->monthView()->dayView(i);
            if (view->day()->date.date() == date)
                return view;
        }
        ADD_FAILURE() << "no cell for " << date.toString().toStdString();
        return nullptr;
    }
    // Clicks a cell beside its appointments and waits for the add popover.
    AddAppointmentPopover *openAdd(DayView *view)
    {
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(view->width() - 5, view->height() - 5));
        EXPECT_TRUE(waitUntil([&] { return view->addAppointmentPopover() != nullptr; }));
        return view->addAppointmentPopover();
    }
    ViewAppointmentPopover *openView(EventElement *element)
    {
        QTest::mouseClick(element, Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return element->popover() != nullptr; }));
        return element->popover();
    }
    static QStringList lines(DayView *view)
    {
        QStringList out;
        for (EventElement *e : view->eventElements())
            out.append((e->hourLabel()->isVisible() ? e->hourLabel()->text() + QLatin1Char(' ') : QString())
                       + e->titleLabel()->text());
        return out;
    }
    // What a click left behind is done, changes being saved included: the
    // page queues a change with the click that makes it (a popover's close,
    // "Löschen"), so once what the click posted is handled, the manager says
    // whether anything waits to be written, and the wait ends when nothing
    // does.
    static void settle()
    {
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(waitUntil([] { return !EventsCalendarManager::shared().isSaving(); }));
    }
    // A calendar file of one appointment an hour long, as another program writes it.
    static QByteArray calendarFile(const QByteArray &uid, const QByteArray &start, const QByteArray &summary)
    {
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTART:" + start
            + "\r\nDURATION:PT1H\r\nSUMMARY:" + summary + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    }
    // A file of the calendar "Sync" in `folder`; its path.
    static QString writeSynced(const QTemporaryDir &folder, const QString &name, const QByteArray &data)
    {
        const QString sync = folder.filePath(QStringLiteral("Sync"));
        QDir().mkpath(sync);
        QFile f(sync + QLatin1Char('/') + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return f.fileName();
    }
    // The next or the previous month, read whole.
    static void showAgain(MonthView *month, bool next)
    {
        next ? month->showNextMonth() : month->showPreviousMonth();
        EXPECT_TRUE(waitUntil([&] { return !month->isReading(); }));
    }
    // Types as the keyboard would, umlauts too.
    static void type(QWidget *w, const QString &text)
    {
        for (const QChar c : text) {
            if (c.unicode() < 128) {
                QTest::keyClick(w, c.toLatin1());
            } else {
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                QApplication::sendEvent(w, &press);
            }
        }
    }

    // Clicks "Speichern" where the desktop shows no notification: an alert
    // tells what went wrong, pictured as `screenshot`, and is closed with its
    // button. What it said.
    QString saveThroughAlert(AddAppointmentPopover *add, const QString &screenshot)
    {
        notifications.authorised = false;
        QtMessageBoxPresenter presenter;
        MessageBoxPresenter::setCurrent(&presenter);
        QString told;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !told.isEmpty())
                return;
            told = box->informativeText();
            saveScreenshot(box, screenshot);
            box->buttons().first()->click();
        });
        closer.start(10);
        QTest::mouseClick(add->saveButton(), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return !told.isEmpty() && !QApplication::activeModalWidget(); }));
        closer.stop();
        MessageBoxPresenter::setCurrent(nullptr);
        notifications.authorised = true;
        return told;
    }

    std::unique_ptr<CalendarViewController> page;
};

}

TEST_F(CalendarPageTest, AnAppointmentWithClientAlarmAndNoteIsSavedAndListed)
{
    client(QStringLiteral("AB02"));
    client(QStringLiteral("KL01"));
    showMonth(QDate(2026, 12, 1));
    DayView *day = cell(QDate(2026, 12, 15));
    AddAppointmentPopover *add = openAdd(day);
    ASSERT_TRUE(add);
    EXPECT_TRUE(add->isVisible());

    type(add->titleField(), QStringLiteral("Erstgespräch"));
    add->startEdit()->setTime(QTime(15, 0));
    add->stopEdit()->setTime(QTime(16, 0));
    QTest::mouseClick(add->profileButton(), Qt::LeftButton);
    SelectionList *picker = add->clientPicker();
    ASSERT_TRUE(picker);
    type(picker->searchField(), QStringLiteral("kl"));
    ASSERT_EQ(picker->shownIndexes().size(), 1);
    QListWidget *rows = picker->list();
    QListWidgetItem *row = nullptr;
    for (int i = 0; i < rows->count(); ++i) {
        if (!rows->item(i)->isHidden())
            row = rows->item(i);
    }
    ASSERT_TRUE(row);
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualItemRect(row).center());
    EXPECT_EQ(add->client()->person()->codeName(), QStringLiteral("KL01"));
    EXPECT_EQ(add->clientLabel()->text(), QStringLiteral("mit KL01"));
    EXPECT_TRUE(add->removeClientButton()->isVisible());
    EXPECT_EQ(add->removeClientButton()->text(), QStringLiteral("KL01 aus Termin löschen"));
    EXPECT_FALSE(add->profileButton()->isVisible());

    EXPECT_FALSE(add->noteLabel()->isVisible()) << "no label without its field";
    QTest::mouseClick(add->detailsButton(), Qt::LeftButton);
    EXPECT_FALSE(add->detailsButton()->isVisible());
    EXPECT_TRUE(add->noteLabel()->isVisible());
    EXPECT_TRUE(add->noteEditor()->isVisible());
    type(add->noteEditor(), QStringLiteral("Überweisung"));
    QPointer<AddAppointmentPopover> guard(add);
    QTest::mouseClick(add->saveButton(), Qt::LeftButton);
    settle();

    EXPECT_FALSE(guard && guard->isVisible());
    ASSERT_EQ(store.added.size(), 1);
    const CalendarStoreEvent saved = store.added.first();
    EXPECT_EQ(saved.title, QStringLiteral("Erstgespräch mit KL01"));
    EXPECT_EQ(saved.notes, QStringLiteral("Überweisung"));
    EXPECT_EQ(saved.start, QDateTime(QDate(2026, 12, 15), QTime(15, 0)));
    EXPECT_EQ(saved.end, QDateTime(QDate(2026, 12, 15), QTime(16, 0)));
    EXPECT_EQ(saved.alarmOffsets, QList<qint64>{-15 * 60});
    EXPECT_EQ(lines(day), QStringList{QStringLiteral("15 Erstgespräch mit KL01")});
    EXPECT_EQ(*day->day()->events.first()->eventIdentifier, saved.identifier);
    EXPECT_TRUE(notices().isEmpty());
}

// On 29 March 2026 Vienna's clock goes from 02:00 to 03:00: an appointment
// set to start in that hour starts on that day at 03:00.
TEST_F(CalendarPageTest, AnAppointmentStartingInTheSkippedHourStartsAfterIt)
{
    showMonth(QDate(2026, 3, 1));
    AddAppointmentPopover *add = openAdd(cell(QDate(2026, 3, 29)));
    ASSERT_TRUE(add);
    type(add->titleField(), QStringLiteral("Supervision"));
    add->startEdit()->setTime(QTime(2, 30));
    add->stopEdit()->setTime(QTime(4, 0));
    QTest::mouseClick(add->saveButton(), Qt::LeftButton);
    settle();

    ASSERT_EQ(store.added.size(), 1);
    EXPECT_EQ(store.added.first().start, QDateTime(QDate(2026, 3, 29), QTime(3, 0)));
    EXPECT_EQ(store.added.first().end, QDateTime(QDate(2026, 3, 29), QTime(4, 0)));
    EXPECT_TRUE(notices().isEmpty()) << notices().join(QLatin1Char('\n')).toStdString();
}

TEST_F(CalendarPageTest, AnEmptyTitleOrRefusedAccessKeepsTheFormOpenAndAddsNothing)
{
    showMonth(QDate(2026, 12, 1));
    DayView *day = cell(QDate(2026, 12, 15));
    AddAppointmentPopover *add = openAdd(day);
    ASSERT_TRUE(add);
    add->startEdit()->setTime(QTime(9, 0));
    add->stopEdit()->setTime(QTime(10, 0));
    QTest::mouseClick(add->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(add->isVisible());
    EXPECT_EQ(notices(), QStringList{QStringLiteral("Fehler: Der Titel darf nicht leer sein")});

    store.status = CalendarStore::AuthorizationStatus::denied;
    type(add->titleField(), QStringLiteral("Supervision"));
    QTest::mouseClick(add->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(add->isVisible());
    EXPECT_EQ(add->titleField()->text(), QStringLiteral("Supervision"));
    EXPECT_EQ(notices().last(), QStringLiteral("Fehler: ") + EventsCalendarManager::shared().accessErrorText());
    EXPECT_TRUE(store.added.isEmpty());
    EXPECT_TRUE(day->day()->events.isEmpty());
    add->close();
}

TEST_F(CalendarPageTest, AnEditInTheViewPopoverIsWrittenOnceWhenItCloses)
{
    Client *kl01 = client(QStringLiteral("KL01"));
    const QString id = store.put(stored(QStringLiteral("Sitzung mit KL01"), at(2026, 12, 15, 10, 15), at(2026, 12, 15, 11, 5)));
    showMonth(QDate(2026, 12, 1));
    DayView *day = cell(QDate(2026, 12, 15));
    ASSERT_EQ(lines(day), QStringList{QStringLiteral("10 Sitzung mit KL01")});

    ViewAppointmentPopover *view = openView(day->eventElements().first());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->titleField()->text(), QStringLiteral("Sitzung"));
    EXPECT_EQ(view->clientLabel()->text(), QStringLiteral(" mit KL01"));
    EXPECT_TRUE(view->sessionButton()->isVisible());
    EXPECT_EQ(view->startEdit()->time(), QTime(10, 15));
    type(view->titleField(), QStringLiteral(" 2"));
    view->stopEdit()->setTime(QTime(11, 30));
    type(view->noteEditor(), QStringLiteral("gut"));
    EXPECT_TRUE(store.updated.isEmpty());
    view->close();
    settle();

    ASSERT_EQ(store.updated.size(), 1);
    const CalendarStoreEvent saved = store.stored.value(id);
    EXPECT_EQ(saved.title, QStringLiteral("Sitzung 2 mit KL01"));
    EXPECT_EQ(saved.end, at(2026, 12, 15, 11, 30));
    EXPECT_EQ(saved.notes, QStringLiteral("gut"));
    EXPECT_EQ(lines(day), QStringList{QStringLiteral("10 Sitzung 2 mit KL01")});
    EXPECT_EQ(day->day()->events.first()->client(), kl01);

    // Looked at without a change, it is not written again.
    openView(day->eventElements().first())->close();
    settle();
    EXPECT_EQ(store.updated.size(), 1);
}

// The appointment clicked again while its first change is being written:
// its popover opens once that is written, showing it as saved, and a
// second change made there is written too, not undone by the first save's
// end.
TEST_F(CalendarPageTest, AnAppointmentBeingSavedOpensOnceSavedAndItsNextChangeIsKept)
{
    QTemporaryDir folder;
    const QString path = writeSynced(folder, QStringLiteral("termin.ics"),
                                     "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:s1\r\n"
                                     "DTSTART:20261215T091500Z\r\nDTEND:20261215T100500Z\r\nSUMMARY:Sitzung\r\n"
                                     "END:VEVENT\r\nEND:VCALENDAR\r\n");
    IcsCalendarStore files(folder.path());
    CalendarStore::setCurrent(&files);
    EventsCalendarManager::resetShared();
    showMonth(QDate(2026, 12, 1));
    DayView *day = cell(QDate(2026, 12, 15));
    ASSERT_EQ(day->eventElements().size(), 1);
    EventElement *line = day->eventElements().first();
    const QDateTime end = line->event()->eventDateTimeEnd.addSecs(600);
    // While the first change's file is written, the user clicks the
    // appointment again.
    bool openedWhileWritten = true;
    const auto restore = qScopeGuard([] { FileOperations::HeldFile::setWindowHook({}); });
    FileOperations::HeldFile::setWindowHook([&](const QString &) {
        if (QThread::currentThread() == line->thread())
            return 0;
        QSemaphore answered;
        QMetaObject::invokeMethod(
            line,
            [&] {
                line->openPopover();
                openedWhileWritten = line->popover() != nullptr;
                answered.release();
            },
            Qt::QueuedConnection);
        answered.tryAcquire(1, kGenerousWaitMs);
        return 0;
    });
    ViewAppointmentPopover *first = openView(line);
    ASSERT_TRUE(first);
    first->stopEdit()->setTime(end.time());
    first->close();
    settle();
    FileOperations::HeldFile::setWindowHook({});
    EXPECT_FALSE(openedWhileWritten);
    ASSERT_TRUE(waitUntil([&] { return line->popover() != nullptr; }));
    QPointer<ViewAppointmentPopover> second = line->popover();
    EXPECT_EQ(second->stopEdit()->time(), end.time());
    type(second->titleField(), QStringLiteral(" 2"));
    second->close();
    settle();
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray now = written.readAll();
    EXPECT_TRUE(now.contains("SUMMARY:Sitzung 2\r\n")) << now.toStdString();
    EXPECT_TRUE(now.contains("DTEND:20261215T101500Z\r\n")) << now.toStdString();
    EXPECT_EQ(lines(cell(QDate(2026, 12, 15))), QStringList{QStringLiteral("10 Sitzung 2")});
    EXPECT_TRUE(notices().isEmpty()) << notices().join(QLatin1Char('\n')).toStdString();
    page.reset();
    CalendarStore::setCurrent(&store);
}

TEST_F(CalendarPageTest, OpeningAnAppointmentNeverRenamesIt)
{
    // "mit Anna" names nobody of the practice; "mit KL02" a client deleted since.
    Client *kl02 = client(QStringLiteral("KL02"));
    const QString dinner = store.put(stored(QStringLiteral("Essen mit Anna"), at(2026, 12, 15, 19), at(2026, 12, 15, 21)));
    const QString session = store.put(stored(QStringLiteral("Sitzung mit KL02"), at(2026, 12, 15, 9), at(2026, 12, 15, 10)));
    showMonth(QDate(2026, 12, 1));
    context()->deleteObject(kl02);
    DayView *day = cell(QDate(2026, 12, 15));
    ASSERT_EQ(day->eventElements().size(), 2);

    for (EventElement *line : day->eventElements()) {
        openView(line)->close();
        settle();
    }
    EXPECT_TRUE(store.updated.isEmpty());
    EXPECT_EQ(store.stored.value(dinner).title, QStringLiteral("Essen mit Anna"));

    // A changed time is written with the title as it was.
    for (EventElement *line : day->eventElements()) {
        ViewAppointmentPopover *view = openView(line);
        view->stopEdit()->setTime(view->stopEdit()->time().addSecs(15 * 60));
        view->close();
        settle();
    }
    ASSERT_EQ(store.updated.size(), 2);
    EXPECT_EQ(store.stored.value(dinner).title, QStringLiteral("Essen mit Anna"));
    EXPECT_EQ(store.stored.value(dinner).end, at(2026, 12, 15, 21, 15));
    EXPECT_EQ(store.stored.value(session).title, QStringLiteral("Sitzung mit KL02"));

    // A title whose " mit " names nobody is shown whole and, edited, keeps
    // every word.
    EXPECT_EQ(lines(day).last(), QStringLiteral("19 Essen mit Anna"));
    ViewAppointmentPopover *view = openView(day->eventElements().last());
    ASSERT_EQ(view->titleField()->text(), QStringLiteral("Essen mit Anna"));
    EXPECT_FALSE(view->clientLabel()->isVisible());
    type(view->titleField(), QStringLiteral(" und Kino"));
    saveScreenshot(view, QStringLiteral("calendar-view-popover-title-naming-nobody"));
    view->close();
    settle();
    EXPECT_EQ(store.stored.value(dinner).title, QStringLiteral("Essen mit Anna und Kino"));
    EXPECT_EQ(lines(day).last(), QStringLiteral("19 Essen mit Anna und Kino"));}

// A client deleted while the month is shown: a title of its appointment
// edited before the month is read again keeps the client's code name the
// calendar gave it.
TEST_F(CalendarPageTest, ATitleEditedAfterItsClientWasDeletedKeepsTheCodeName)
{
    Client *kl02 = client(QStringLiteral("KL02"));
    const QString session = store.put(stored(QStringLiteral("Sitzung mit KL02"), at(2026, 12, 15, 9), at(2026, 12, 15, 10)));
    showMonth(QDate(2026, 12, 1));
    context()->deleteObject(kl02);
    ViewAppointmentPopover *view = openView(cell(QDate(2026, 12, 15))->eventElements().first());
    ASSERT_EQ(view->titleField()->text(), QStringLiteral("Sitzung"));
    type(view->titleField(), QStringLiteral(" Nachtrag"));
    view->close();
    settle();
    EXPECT_EQ(store.stored.value(session).title, QStringLiteral("Sitzung Nachtrag mit KL02"));
}

TEST_F(CalendarPageTest, DeletingRemovesTheLineAndTheCalendarEntry)
{
    const QString id = store.put(stored(QStringLiteral("Intervision"), at(2026, 12, 15, 18), at(2026, 12, 15, 19)));
    store.put(stored(QStringLiteral("Urlaub"), at(2026, 12, 15), at(2026, 12, 16), true));
    showMonth(QDate(2026, 12, 1));
    DayView *day = cell(QDate(2026, 12, 15));
    ASSERT_EQ(lines(day), (QStringList{QStringLiteral("Urlaub"), QStringLiteral("18 Intervision")}));

    // An all-day appointment does not open.
    QTest::mouseClick(day->eventElements().first(), Qt::LeftButton);
    QTest::qWait(200);
    EXPECT_FALSE(day->eventElements().first()->isPopoverActive());

    // An edit typed before "Löschen" goes with the appointment: the popover
    // closes with it and writes nothing back.
    QPointer<ViewAppointmentPopover> view = openView(day->eventElements().last());
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->sessionButton()->isVisible());
    EXPECT_FALSE(view->clientLabel()->isVisible());
    type(view->titleField(), QStringLiteral(" verschoben"));
    QTest::mouseClick(view->deleteButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(!view || !view->isVisible());
    EXPECT_EQ(store.removed, QStringList{id});
    EXPECT_EQ(lines(day), QStringList{QStringLiteral("Urlaub")});
    EXPECT_TRUE(store.updated.isEmpty());
    EXPECT_TRUE(notices().isEmpty()) << notices().join(QLatin1Char('\n')).toStdString();
}

TEST_F(CalendarPageTest, SessionErstellenOpensTheNewSessionPageForTheClient)
{
    Client *kl01 = client(QStringLiteral("KL01"));
    store.put(stored(QStringLiteral("Sitzung mit KL01"), at(2026, 12, 15, 10, 15), at(2026, 12, 15, 11)));
    ShellViewController shell;
    auto *addSession = new AddSessionViewController;
    shell.setPage(ShellViewController::navigationTabs::addSession, addSession);
    shellView = &shell;
    showMonth(QDate(2026, 12, 1));
    ViewAppointmentPopover *view = openView(cell(QDate(2026, 12, 15))->eventElements().first());
    ASSERT_TRUE(view);
    QTest::mouseClick(view->sessionButton(), Qt::LeftButton);
    EXPECT_EQ(shell.activeView(), ShellViewController::navigationTabs::addSession);
    EXPECT_EQ(globalSelectedClient().value(), kl01);
    // The new session starts when the appointment does.
    EXPECT_EQ(addSession->sessionSection()->activeClient(), kl01);
    EXPECT_EQ(addSession->sessionSection()->form().newSession->dateTime(), at(2026, 12, 15, 10, 15));
    // The popover closes over the new-session page; the appointment was not changed, so nothing is written back.
    EXPECT_FALSE(view->isVisible());
    settle();
    EXPECT_TRUE(store.updated.isEmpty());
    shellView = nullptr;
}

TEST_F(CalendarPageTest, TheMonthMovesAndMarksItsDays)
{
    MonthView *month = showMonth(QDate(2026, 12, 10));
    EXPECT_EQ(month->titleLabel()->text(), QStringLiteral("Dezember 2026"));
    EXPECT_FALSE(month->warningLabel()->isVisible());
    EXPECT_EQ(month->dayView(0)->dayLabel()->text(), QStringLiteral("30"));
    EXPECT_FALSE(month->dayView(0)->isInTargetMonth());
    EXPECT_EQ(month->dayView(1)->dayLabel()->text(), QStringLiteral("01.Dez."));
    EXPECT_TRUE(month->dayView(1)->isInTargetMonth());
    QTest::mouseClick(month->nextButton(), Qt::LeftButton);
    EXPECT_EQ(month->titleLabel()->text(), QStringLiteral("Januar 2027"));
    QTest::mouseClick(month->previousButton(), Qt::LeftButton);
    QTest::mouseClick(month->previousButton(), Qt::LeftButton);
    EXPECT_EQ(month->titleLabel()->text(), QStringLiteral("November 2026"));
    QTest::mouseClick(month->todayButton(), Qt::LeftButton);
    EXPECT_EQ(month->referenceDay()->date.date().month(), QDate::currentDate().month());
    DayView *today = cell(QDate::currentDate());
    EXPECT_TRUE(today->dayLabel()->font().bold());
}

TEST_F(CalendarPageTest, Screenshots)
{
    Client *kl01 = client(QStringLiteral("KL01"));
    client(QStringLiteral("MR07"));
    const QDate today = QDate::currentDate();
    const QDate first(today.year(), today.month(), 1);
    const auto when = [](const QDate &d, int h, int m = 0) { return QDateTime(d, QTime(h, m)); };
    store.put(stored(QStringLiteral("Erstgespräch mit KL01"), when(first.addDays(3), 9), when(first.addDays(3), 10)));
    store.put(stored(QStringLiteral("Supervision"), when(first.addDays(3), 14), when(first.addDays(3), 15, 30)));
    store.put(stored(QStringLiteral("Sitzung mit MR07"), when(today, 16), when(today, 17)));
    store.put(stored(QStringLiteral("Fortbildung"), when(first.addDays(9), 0), when(first.addDays(10), 0), true));
    for (int h = 8; h < 16; ++h)
        store.put(stored(QStringLiteral("Sitzung mit KL01"), when(first.addDays(11), h), when(first.addDays(11), h, 50)));
    // In the neighbouring month, shown in the last row.
    store.put(stored(QStringLiteral("Intervision"), when(first.addMonths(1).addDays(1), 18),
                     when(first.addMonths(1).addDays(1), 19)));
    MonthView *month = showMonth(today);
    saveScreenshot(page.get(), QStringLiteral("calendar-month"));

    AddAppointmentPopover *add = openAdd(cell(first.addDays(3)));
    ASSERT_TRUE(add);
    type(add->titleField(), QStringLiteral("Erstgespräch"));
    QTest::mouseClick(add->profileButton(), Qt::LeftButton);
    ASSERT_TRUE(add->clientPicker());
    saveScreenshot(add->clientPicker()->window(), QStringLiteral("calendar-add-picker"));
    add->clientPicker()->window()->close();
    QTest::mouseClick(add->detailsButton(), Qt::LeftButton);
    type(add->noteEditor(), QStringLiteral("Überweisung von Dr. Berger"));
    saveScreenshot(add, QStringLiteral("calendar-add-popover"));
    add->close();

    EventElement *line = cell(first.addDays(3))->eventElements().first();
    ASSERT_EQ(line->event()->client(), kl01);
    ViewAppointmentPopover *view = openView(line);
    ASSERT_TRUE(view);
    saveScreenshot(page.get(), QStringLiteral("calendar-month-line-open"));
    saveScreenshot(view, QStringLiteral("calendar-view-popover"));
    view->close();
    settle();

    store.status = CalendarStore::AuthorizationStatus::denied;
    month->showToday();
    EXPECT_TRUE(month->warningLabel()->isVisible());
    saveScreenshot(page.get(), QStringLiteral("calendar-no-access"));

    store.status = CalendarStore::AuthorizationStatus::restricted;
    store.readOnlyCause = QStringLiteral("Der Ordner „/media/praxis/Kalender“ liegt auf einem schreibgeschützten "
                                         "Datenträger. Bitte heben Sie den Schreibschutz des Datenträgers auf.");
    month->showToday();
    EXPECT_EQ(month->warningLabel()->text(), store.readOnlyCause);
    saveScreenshot(page.get(), QStringLiteral("calendar-read-only-disk"));
}

// The calendar folder may not be written (as a full disk would refuse it):
// a changed title and a deletion are each told with their cause, the file
// stays as it was, and the day right after shows the appointment as the
// file holds it, not as if the change had been made.
TEST_F(CalendarPageTest, AChangeOrDeletionThatCannotBeWrittenIsToldWithItsCauseAndNotShownAsDone)
{
    QTemporaryDir folder;
    const QString calendar = folder.filePath(QStringLiteral("privat"));
    const QString path = calendar + QStringLiteral("/supervision.ics");
    QDir().mkpath(calendar);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray written = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Telefon//DE\r\nBEGIN:VEVENT\r\nUID:sv\r\n"
                               "DTSTART;TZID=Europe/Vienna:20261218T100000\r\nDTEND;TZID=Europe/Vienna:20261218T110000\r\n"
                               "SUMMARY:Supervision\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    file.write(written);
    file.close();
    IcsCalendarStore files(folder.path());
    CalendarStore::setCurrent(&files);
    EventsCalendarManager::resetShared();
    showMonth(QDate(2026, 12, 1));
    DayView *day = cell(QDate(2026, 12, 18));
    ASSERT_EQ(lines(day), QStringList{QStringLiteral("10 Supervision")});

    ASSERT_TRUE(QFile::setPermissions(calendar, QFile::ReadOwner | QFile::ExeOwner));
    const QString cause = QStringLiteral("Sorvalin darf im Ordner „%1“ nicht schreiben (%2). Bitte geben Sie Ihrem "
                                         "Benutzerkonto im Dateimanager (unter „Eigenschaften“ › „Berechtigungen“) das "
                                         "Recht, in diesem Ordner zu schreiben.")
                              .arg(calendar, systemErrorText(EACCES));
    ViewAppointmentPopover *view = openView(day->eventElements().first());
    ASSERT_TRUE(view);
    type(view->titleField(), QStringLiteral(" Raum 3"));
    {
        WithoutPermissionOverride asTheUser;
        view->close();
        settle();
    }
    EXPECT_EQ(notices(), QStringList{QStringLiteral("Fehler: Der Termin konnte nicht gespeichert werden. ") + cause});
    ASSERT_EQ(day->day()->events.size(), 1);
    EXPECT_EQ(day->day()->events.first()->title, QStringLiteral("Supervision"));
    settle();
    EXPECT_EQ(lines(day), QStringList{QStringLiteral("10 Supervision")});

    view = openView(day->eventElements().first());
    ASSERT_TRUE(view);
    {
        WithoutPermissionOverride asTheUser;
        QTest::mouseClick(view->deleteButton(), Qt::LeftButton);
        settle();
    }
    EXPECT_EQ(notices().last(), QStringLiteral("Fehler: Der Termin konnte nicht gelöscht werden. ") + cause);
    ASSERT_EQ(day->day()->events.size(), 1);
    EXPECT_EQ(day->day()->events.first()->title, QStringLiteral("Supervision"));
    view->close();
    settle();
    EXPECT_EQ(lines(day), QStringList{QStringLiteral("10 Supervision")});
    EXPECT_EQ(notices().size(), 2);

    QFile::setPermissions(calendar, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), written);
    page.reset();
    CalendarStore::setCurrent(&store);
}

// Beside a file it shows, the calendar folder holds one past the size bound,
// one that is no calendar and one the user may not read. The month says on
// the page which files it does not show and why, each once, however often
// the month is read again; a file no longer there is no longer named.
TEST_F(CalendarPageTest, AFileTheMonthDoesNotShowIsToldOnThePageWithWhy)
{
    QTemporaryDir folder;
    const auto write = [&](const QString &name, const QByteArray &data) { return writeSynced(folder, name, data); };
    write(QStringLiteral("termin.ics"),
          "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:t\r\nDTSTART:20261218T090000Z\r\n"
          "DTEND:20261218T100000Z\r\nSUMMARY:Supervision\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const QString large = write(QStringLiteral("export.ics"), "BEGIN:VCALENDAR\r\n");
    ASSERT_TRUE(QFile(large).resize(IcsCalendarStore::kMaxFileSize + (1 << 20)));
    const QString list = write(QStringLiteral("einkauf.ics"), "Milch\nBrot\n");
    const QString locked = write(QStringLiteral("gesperrt.ics"), "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
    IcsCalendarStore files(folder.path());
    CalendarStore::setCurrent(&files);
    EventsCalendarManager::resetShared();

    WithoutPermissionOverride asTheUser;
    MonthView *month = showMonth(QDate(2026, 11, 1));
    const auto shownAgain = [&](bool next) { showAgain(month, next); };
    shownAgain(true);
    const auto &shown = cell(QDate(2026, 12, 18))->day()->events;
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first()->title, QStringLiteral("Supervision"));
    const QString tooLarge = QStringLiteral("„%1“ wird nicht angezeigt: Die Kalenderdatei ist zu groß (26,2 MB; "
                                            "angezeigt werden Kalenderdateien bis 25,2 MB).")
                                 .arg(large);
    const QString noCalendar =
        QStringLiteral("„%1“ wird nicht angezeigt: Die Datei ist keine Kalenderdatei (iCalendar).").arg(list);
    const QString unreadable = QStringLiteral("„%1“ wird nicht angezeigt: Die Kalenderdatei kann nicht gelesen werden: %2.")
                                   .arg(locked, systemErrorText(EACCES));
    const QString all = QStringList{noCalendar, tooLarge, unreadable}.join(QLatin1Char('\n'));
    EXPECT_TRUE(month->noticeLabel()->isVisible());
    EXPECT_EQ(month->noticeLabel()->text().toStdString(), all.toStdString());
    saveScreenshot(page.get(), QStringLiteral("calendar-files-not-shown"));

    shownAgain(false);
    shownAgain(true);
    EXPECT_EQ(month->noticeLabel()->text().toStdString(), all.toStdString());

    ASSERT_TRUE(QFile::remove(large));
    ASSERT_TRUE(QFile::remove(list));
    shownAgain(false);
    EXPECT_EQ(month->noticeLabel()->text().toStdString(), unreadable.toStdString());
    ASSERT_TRUE(QFile::remove(locked));
    shownAgain(true);
    EXPECT_FALSE(month->noticeLabel()->isVisible());
    page.reset();
    CalendarStore::setCurrent(&store);
}

// A sync tool has written the practice's export anew, every appointment's
// stamp new. The user then moves the end of one appointment and deletes
// another of the same day. Each lands on the file as the sync wrote it,
// while the window answers: the file's appointments are read again in
// slices with events handled between them, the file is written on another
// thread, and the page meanwhile says what is being saved and shows the
// line in italics.
TEST_F(CalendarPageTest, AChangeAfterASyncRewroteTheFileIsSavedWhileTheWindowAnswers)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Sync/praxis.ics"));
    QDir().mkpath(QFileInfo(path).path());
    const auto syncWrites = [&](const QByteArray &data) {
        QFile out(path + QStringLiteral(".sync"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(data);
        out.close();
        ASSERT_EQ(std::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(path).constData()), 0);
    };
    const QByteArray exported = practiceExport(600);
    syncWrites(exported);
    IcsCalendarStore files(folder.path());
    CalendarStore::setCurrent(&files);
    EventsCalendarManager::resetShared();
    MonthView *month = showMonth(QDate(2022, 1, 1));
    DayView *day = cell(QDate(2022, 1, 10));
    ASSERT_EQ(day->eventElements().size(), 6);
    const QStringList before = lines(day);

    QByteArray synced = exported;
    synced.replace("DTSTAMP:20240101T120000Z", "DTSTAMP:20260301T080000Z");
    syncWrites(synced);
    const qint64 parsed = files.eventsParsed();

    const int sliceBefore = EventsCalendarManager::sliceMilliseconds;
    const auto restore = qScopeGuard([sliceBefore] {
        EventsCalendarManager::sliceMilliseconds = sliceBefore;
        FileOperations::HeldFile::setWindowHook({});
    });
    // What the page shows while the file is written.
    bool onInterfaceThread = false;
    QStringList shown;
    FileOperations::HeldFile::setWindowHook([&](const QString &) {
        if (QThread::currentThread() == month->thread()) {
            onInterfaceThread = true;
            return 0;
        }
        QSemaphore answered;
        QMetaObject::invokeMethod(
            month,
            [&] {
                shown.append(month->savingLabel()->isVisible() ? month->savingLabel()->text() : QString());
                if (shown.size() == 1)
                    saveScreenshot(page.get(), QStringLiteral("calendar-change-being-saved"));
                answered.release();
            },
            Qt::QueuedConnection);
        answered.tryAcquire(1, kGenerousWaitMs);
        return 0;
    });
    // Events are handled while the file is read again for the change, an
    // appointment a slice.
    EventsCalendarManager::sliceMilliseconds = 0;
    bool amidTheRead = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 read = files.eventsParsed() - parsed;
        amidTheRead = amidTheRead || (read > 0 && read < 600);
    });
    tick.start(0);
    EventElement *moved = day->eventElements().at(1);
    ViewAppointmentPopover *view = openView(moved);
    ASSERT_TRUE(view);
    const QString change = QStringLiteral("Ihre Änderung an „%1“ wird gespeichert …").arg(moved->event()->fullTitle());
    const QDateTime end = moved->event()->eventDateTimeEnd.addSecs(600);
    view->stopEdit()->setTime(end.time());
    view->close();
    EXPECT_TRUE(moved->titleLabel()->font().italic());
    settle();
    EXPECT_FALSE(moved->titleLabel()->font().italic());
    // The day's lines are made anew when one goes.
    const QString deleted =
        QStringLiteral("„%1“ wird gelöscht …").arg(day->eventElements().at(3)->event()->fullTitle());
    QPointer<ViewAppointmentPopover> open = openView(day->eventElements().at(3));
    ASSERT_TRUE(open);
    QTest::mouseClick(open->deleteButton(), Qt::LeftButton);
    settle();
    if (open)
        open->close();
    settle();
    tick.stop();

    EXPECT_FALSE(onInterfaceThread);
    EXPECT_EQ(shown, (QStringList{change, deleted}));
    EXPECT_FALSE(month->savingLabel()->isVisible());
    EXPECT_TRUE(amidTheRead);
    EXPECT_TRUE(notices().isEmpty()) << notices().join(QLatin1Char('\n')).toStdString();

    // On the file as the sync wrote it, read whole again in slices.
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray now = written.readAll();
    EXPECT_EQ(now.count("DTSTAMP:20260301T080000Z"), 598) << "the sync's stamps, one changed and one deleted";
    EXPECT_EQ(now.count("BEGIN:VEVENT"), 599);
    showAgain(month, true);
    showAgain(month, false);
    settle();
    day = cell(QDate(2022, 1, 10));
    QStringList expected = before;
    expected.removeAt(3);
    EXPECT_EQ(lines(day).join(QLatin1Char('|')).toStdString(), expected.join(QLatin1Char('|')).toStdString());
    ASSERT_EQ(day->day()->events.size(), 5);
    EXPECT_EQ(day->day()->events.at(1)->eventDateTimeEnd, end);
    page.reset();
    CalendarStore::setCurrent(&store);
}

// In the main window at its first size, the line that tells of a change
// being saved shortens a long title to the room it has and keeps its
// sentence whole.
TEST_F(CalendarPageTest, TheSavingLineShortensALongTitleAndKeepsItsSentence)
{
    // A change that stays in its reading while the line is looked at.
    struct HeldStore : RecordingCalendarStore
    {
        bool held = true;
        bool readForWrite(const QString &, int) override { return !held; }
    } held;
    const QString title = QStringLiteral("Erstgespräch zur Klärung der Kostenübernahme durch die Krankenkasse und zur "
                                         "Planung der weiteren Sitzungen gemeinsam mit den Angehörigen");
    held.put(stored(title, at(2026, 12, 18, 10), at(2026, 12, 18, 11)));
    EventsCalendarManager::resetShared();
    const auto restore = qScopeGuard([&] {
        held.held = false;
        EventsCalendarManager::resetShared();
        CalendarStore::setCurrent(&store);
    });
    MainWindowController window;
    auto *calendar = new CalendarViewController;
    showInMainWindow(window, ShellViewController::navigationTabs::calendar, calendar);
    ASSERT_FALSE(HasFatalFailure());
    MonthView *month = calendar->monthView();
    month->setDays(DayManager::getDays(QDateTime(QDate(2026, 12, 1), QTime(12, 0))));
    QApplication::processEvents();
    const auto shown = EventsCalendarManager::shared().getEvents(at(2026, 12, 18));
    ASSERT_EQ(shown.size(), 1);
    shown.first()->desc = QStringLiteral("Befund mitbringen");
    EventsCalendarManager::shared().updateEventInSteps(shown.first(), {});

    QLabel *line = month->savingLabel();
    ASSERT_TRUE(line->isVisible());
    const QString text = line->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Ihre Änderung an „Erstgespräch zur Klärung"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("…“ wird gespeichert …"))) << text.toStdString();
    EXPECT_LE(QFontMetrics(line->font()).horizontalAdvance(text), line->contentsRect().width()) << text.toStdString();
    saveScreenshot(&window, QStringLiteral("calendar-long-title-being-saved"));
}

// The line of files the month does not show follows the folder: a file
// named as no calendar that another program then writes as one is shown
// and no longer named, as is a link into a sync folder not there yet once
// it is; a file just past the size bound is told with sizes that differ; of
// many such files a few are named and the others counted.
TEST_F(CalendarPageTest, TheLineOfFilesNotShownFollowsTheFolder)
{
    QTemporaryDir folder;
    const auto write = [&](const QString &name, const QByteArray &data) { return writeSynced(folder, name, data); };
    const QString large = write(QStringLiteral("export.ics"), "BEGIN:VCALENDAR\r\n");
    ASSERT_TRUE(QFile(large).resize(IcsCalendarStore::kMaxFileSize + 4096));
    const QString list = write(QStringLiteral("einkauf.ics"), "Milch\nBrot\n");
    const QString notMounted = folder.filePath(QStringLiteral("Nextcloud/Kalender/praxis.ics"));
    const QString link = folder.filePath(QStringLiteral("Sync/praxis.ics"));
    ASSERT_TRUE(QFile::link(notMounted, link));
    IcsCalendarStore files(folder.path());
    CalendarStore::setCurrent(&files);
    EventsCalendarManager::resetShared();

    MonthView *month = showMonth(QDate(2026, 11, 1));
    const auto shownAgain = [&](bool next) { showAgain(month, next); };
    shownAgain(true);
    const QString tooLarge = QStringLiteral("„%1“ wird nicht angezeigt: Die Kalenderdatei ist zu groß (25,170 MB; "
                                            "angezeigt werden Kalenderdateien bis 25,166 MB).")
                                 .arg(large);
    EXPECT_EQ(month->noticeLabel()->text().toStdString(),
              (QStringLiteral("„%1“ wird nicht angezeigt: Die Datei ist keine Kalenderdatei (iCalendar).\n")
                   .arg(list)
               + tooLarge
               + QStringLiteral("\n„%1“ wird nicht angezeigt: Sie ist eine Verknüpfung auf „%2“, die ins Leere führt "
                                "(vielleicht ist der Ordner dort nicht eingebunden oder wurde entfernt).")
                     .arg(link, notMounted))
                  .toStdString());
    saveScreenshot(page.get(), QStringLiteral("calendar-link-leading-nowhere"));

    write(QStringLiteral("einkauf.ics"),
          "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:e\r\nDTSTART:20261218T090000Z\r\n"
          "DTEND:20261218T100000Z\r\nSUMMARY:Einkauf\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    QDir().mkpath(QFileInfo(notMounted).path());
    QFile mounted(notMounted);
    ASSERT_TRUE(mounted.open(QIODevice::WriteOnly));
    mounted.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:p\r\nDTSTART:20261218T140000Z\r\n"
                  "DTEND:20261218T150000Z\r\nSUMMARY:Praxis\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    mounted.close();
    shownAgain(false);
    shownAgain(true);
    const auto &shown = cell(QDate(2026, 12, 18))->day()->events;
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.first()->title, QStringLiteral("Einkauf"));
    EXPECT_EQ(shown.last()->title, QStringLiteral("Praxis"));
    EXPECT_EQ(month->noticeLabel()->text().toStdString(), tooLarge.toStdString());

    for (int i = 1; i <= 8; ++i)
        write(QStringLiteral("liste-%1.ics").arg(i), "Milch\n");
    shownAgain(false);
    const QStringList notice = month->noticeLabel()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(notice.size(), EventsCalendarManager::kFilesNotShownNamed);
    EXPECT_EQ(notice.first(), tooLarge);
    EXPECT_EQ(notice.last(), QStringLiteral("Weitere 5 Dateien im Kalenderordner werden ebenfalls nicht angezeigt."));
    saveScreenshot(page.get(), QStringLiteral("calendar-many-files-not-shown"));
    page.reset();
    CalendarStore::setCurrent(&store);
}

// Beside the calendar "Praxis", the calendar "Privat" is a link to a folder
// a sync tool keeps. The sync folder renamed, the month shows Praxis and
// names Privat with where its link leads; made unreadable, it names the
// right to give. Nothing of it is written or removed meanwhile, and an
// appointment meant for it is not saved elsewhere. Once the folder is back,
// its appointment is shown again and the line goes.
TEST_F(CalendarPageTest, ACalendarFolderLinkOutOfReachIsNamedAboveTheMonth)
{
    QTemporaryDir folder;
    QTemporaryDir synced;
    writeFile(folder.filePath(QStringLiteral("Praxis/sv.ics")), calendarFile("sv", "20261218T090000Z", "Supervision"));
    const QString target = synced.filePath(QStringLiteral("Kalender/Privat"));
    const QString privat = target + QStringLiteral("/zahnarzt.ics");
    const QByteArray held = calendarFile("za", "20261218T140000Z", "Zahnarzt");
    writeFile(privat, held);
    writeFile(target + QStringLiteral("/displayname"), "Privat\n");
    const QString link = folder.filePath(QStringLiteral("Privat"));
    ASSERT_TRUE(QFile::link(target, link));
    IcsCalendarStore files(folder.path());
    CalendarStore::setCurrent(&files);
    settings()->setCalendarSourceTitle(QStringLiteral("Privat"));
    EventsCalendarManager::resetShared();
    const auto restore = qScopeGuard([&] {
        page.reset();
        CalendarStore::setCurrent(&store);
    });
    // What the day of both appointments shows.
    const auto entries = [](const QString &path) {
        return QDir(path)
            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)
            .join(QLatin1Char('|'))
            .toStdString();
    };
    const auto shown = [&] {
        QStringList titles;
        for (EventElement *e : cell(QDate(2026, 12, 18))->eventElements())
            titles << e->titleLabel()->text();
        return titles.join(QLatin1Char('|')).toStdString();
    };

    MonthView *month = showMonth(QDate(2026, 12, 1));
    ASSERT_EQ(shown(), "Supervision|Zahnarzt");
    EXPECT_FALSE(month->noticeLabel()->isVisible());

    const QString renamed = synced.filePath(QStringLiteral("Kalender/Privat (alt)"));
    const QString leadsNowhere =
        QStringLiteral("„%1“ wird nicht angezeigt: Der Kalenderordner ist eine Verknüpfung auf „%2“, die ins Leere "
                       "führt (vielleicht ist der Ordner dort nicht eingebunden, wurde umbenannt oder entfernt).")
            .arg(link, target);
    const QString mayNotRead =
        QStringLiteral("„%1“ wird nicht angezeigt: Der Kalenderordner ist eine Verknüpfung auf den Ordner „%2“, den "
                       "Sorvalin nicht lesen und nicht öffnen darf (%3). Bitte geben Sie Ihrem Benutzerkonto im "
                       "Dateimanager (unter „Eigenschaften“ › „Berechtigungen“) die Rechte, diesen Ordner zu lesen und "
                       "zu öffnen.")
            .arg(link, target, systemErrorText(EACCES));
    const QString notSaved = QStringLiteral("Fehler: Der Termin konnte nicht gespeichert werden.");
    const struct
    {
        const char *what;
        std::function<void()> away;
        std::function<void()> back;
        QString told;
        bool asUser;
        // Why the appointment for it is not saved.
        QString notSavedBecause;
        const char *screenshot;
    } cases[] = {
        {"the sync folder renamed", [&] { ASSERT_TRUE(QDir().rename(target, renamed)); },
         [&] { ASSERT_TRUE(QDir().rename(renamed, target)); }, leadsNowhere, false,
         QStringLiteral(" Der Kalender „Privat“ kann nicht gelesen werden: Der Kalenderordner ist eine Verknüpfung auf "
                        "„%1“, die ins Leere führt (vielleicht ist der Ordner dort nicht eingebunden, wurde umbenannt "
                        "oder entfernt).")
             .arg(target),
         "calendar-folder-link-leading-nowhere"},
        {"the sync folder unreadable", [&] { ASSERT_TRUE(QFile::setPermissions(target, {})); },
         [&] { ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)); },
         mayNotRead, true, QString(), "calendar-folder-link-unreadable"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // As root, the rights of the folder hold only without the override.
        std::optional<WithoutPermissionOverride> asUser;
        if (c.asUser)
            asUser.emplace();
        c.away();
        showAgain(month, true);
        showAgain(month, false);
        EXPECT_EQ(shown(), "Supervision");
        EXPECT_TRUE(month->noticeLabel()->isVisible());
        EXPECT_EQ(month->noticeLabel()->text().toStdString(), c.told.toStdString());
        saveScreenshot(page.get(), QString::fromLatin1(c.screenshot));

        // An appointment for the calendar out of reach is not saved, there
        // or elsewhere.
        const CalendarEvent added(QStringLiteral("Elternabend"), QString(), at(2026, 12, 19, 18), at(2026, 12, 19, 19),
                                  false, nullptr);
        bool failed = false;
        EXPECT_FALSE(EventsCalendarManager::shared().addEvent(added, &failed));
        EXPECT_TRUE(failed);
        ASSERT_FALSE(notices().isEmpty());
        if (c.notSavedBecause.isEmpty())
            EXPECT_TRUE(notices().last().startsWith(notSaved)) << notices().last().toStdString();
        else
            EXPECT_EQ(notices().last().toStdString(), (notSaved + c.notSavedBecause).toStdString());
        asUser.reset();
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
        EXPECT_EQ(entries(folder.path()), "Praxis|Privat");

        c.back();
        EXPECT_EQ(readAll(privat), held);
        EXPECT_EQ(entries(target), "displayname|zahnarzt.ics");
        showAgain(month, true);
        showAgain(month, false);
        EXPECT_EQ(shown(), "Supervision|Zahnarzt");
        EXPECT_FALSE(month->noticeLabel()->isVisible()) << month->noticeLabel()->text().toStdString();
    }
}

// "Privat" is a calendar a sync tool keeps in a folder named by an id, its
// title in "displayname": linked in as "sync-privat", or lying in the
// calendar folder as "4f1c". It is the calendar chosen for new appointments
// and the month has shown it; then it goes out of reach (the sync folder
// renamed, the folder left to be written but not read) and the program
// starts again. A new appointment typed into the popover is refused with
// why, in an alert; once the alert is closed the popover is back with what
// was typed, so the user can try again. Nothing is written anywhere: no
// folder beside the link, nothing into the default calendar, nothing into
// the folder. Where the desktop's notification tells it instead, the
// popover stays as well.
TEST_F(CalendarPageTest, ANewAppointmentForACalendarOutOfReachIsRefusedAndTheFormKeepsItsEntries)
{
    QTemporaryDir folder;
    QTemporaryDir synced;
    const QString target = synced.filePath(QStringLiteral("4f1c"));
    const QString renamed = synced.filePath(QStringLiteral("4f1c (alt)"));
    const QByteArray held = calendarFile("za", "20261218T140000Z", "Zahnarzt");
    const QString inRoot = folder.filePath(QStringLiteral("4f1c"));
    const QString why = QStringLiteral("Der Termin konnte nicht gespeichert werden. Der Kalender „Privat“ kann nicht gelesen "
                                       "werden: ");
    const struct
    {
        const char *what;
        QString calendar;
        QString link;
        std::function<void()> away;
        std::function<void()> back;
        QString told;
        const char *screenshot;
    } cases[] = {
        {"its sync folder renamed", target, QStringLiteral("sync-privat"),
         [&] { ASSERT_TRUE(QDir().rename(target, renamed)); }, [&] { ASSERT_TRUE(QDir().rename(renamed, target)); },
         why + QStringLiteral("Der Kalenderordner ist eine Verknüpfung auf „%1“, die ins Leere führt (vielleicht ist der "
                              "Ordner dort nicht eingebunden, wurde umbenannt oder entfernt).")
                   .arg(target),
         "calendar-add-refused-link-leading-nowhere"},
        {"its folder writable but not readable", inRoot, QString(),
         [&] { ASSERT_TRUE(QFile::setPermissions(inRoot, QFile::WriteOwner | QFile::ExeOwner)); },
         [&] { ASSERT_TRUE(QFile::setPermissions(inRoot, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)); },
         why + QStringLiteral("Sorvalin darf den Kalenderordner nicht lesen (%1). Bitte geben Sie Ihrem Benutzerkonto im "
                              "Dateimanager (unter „Eigenschaften“ › „Berechtigungen“) das Recht, diesen Ordner zu lesen.")
                   .arg(systemErrorText(EACCES)),
         "calendar-add-refused-folder-not-readable"},
    };
    const auto entries = [](const QString &path) {
        return QDir(path)
            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)
            .join(QLatin1Char('|'))
            .toStdString();
    };
    settings()->setCalendarSourceTitle(QStringLiteral("Privat"));
    std::unique_ptr<IcsCalendarStore> files;
    const auto restore = qScopeGuard([&] {
        page.reset();
        CalendarStore::setCurrent(&store);
    });
    // A new start of the program over the calendar folder.
    const auto start = [&] {
        page.reset();
        files = std::make_unique<IcsCalendarStore>(folder.path());
        CalendarStore::setCurrent(files.get());
        EventsCalendarManager::resetShared();
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(c.calendar + QStringLiteral("/zahnarzt.ics"), held);
        writeFile(c.calendar + QStringLiteral("/displayname"), "Privat\n");
        if (!c.link.isEmpty())
            ASSERT_TRUE(QFile::link(c.calendar, folder.filePath(c.link)));
        start();
        showMonth(QDate(2026, 12, 1));
        ASSERT_EQ(lines(cell(QDate(2026, 12, 18))), QStringList{QStringLiteral("15 Zahnarzt")});
        const std::string before = entries(folder.path());

        c.away();
        start();
        {
            WithoutPermissionOverride asTheUser;
            showMonth(QDate(2026, 12, 1));
            DayView *day = cell(QDate(2026, 12, 19));
            AddAppointmentPopover *add = openAdd(day);
            ASSERT_TRUE(add);
            type(add->titleField(), QStringLiteral("Elternabend"));
            add->startEdit()->setTime(QTime(18, 0));
            add->stopEdit()->setTime(QTime(19, 30));
            QTest::mouseClick(add->detailsButton(), Qt::LeftButton);
            type(add->noteEditor(), QStringLiteral("Turnsaal"));
            EXPECT_EQ(saveThroughAlert(add, QString::fromLatin1(c.screenshot)).toStdString(), c.told.toStdString());
            ASSERT_TRUE(waitUntil([&] { return add->isVisible(); })) << "the popover is back once the alert is closed";
            EXPECT_EQ(day->addAppointmentPopover(), add);
            EXPECT_EQ(add->titleField()->text(), QStringLiteral("Elternabend"));
            EXPECT_EQ(add->startEdit()->time(), QTime(18, 0));
            EXPECT_EQ(add->stopEdit()->time(), QTime(19, 30));
            EXPECT_EQ(add->noteEditor()->toPlainText(), QStringLiteral("Turnsaal"));
            saveScreenshot(add, QString::fromLatin1(c.screenshot) + QStringLiteral("-form-kept"));
            EXPECT_TRUE(day->day()->events.isEmpty());

            // Told by the desktop instead, the form stays as well.
            QTest::mouseClick(add->saveButton(), Qt::LeftButton);
            EXPECT_EQ(notices().last().toStdString(), (QStringLiteral("Fehler: ") + c.told).toStdString());
            EXPECT_TRUE(add->isVisible());
            EXPECT_EQ(add->titleField()->text(), QStringLiteral("Elternabend"));
            add->close();
        }
        EXPECT_EQ(entries(folder.path()), before);
        c.back();
        EXPECT_EQ(entries(c.calendar), "displayname|zahnarzt.ics");
        page.reset();
        CalendarStore::setCurrent(&store);
        files.reset();
        if (!c.link.isEmpty())
            ASSERT_TRUE(QFile::remove(folder.filePath(c.link)));
        ASSERT_TRUE(QDir(c.calendar).removeRecursively());
    }
}

// A folder of the practice's team calendar left readable but not enterable
// ("chmod -R 600" does so) beside the calendar "Praxis": the month shows
// Praxis and names Team with the right to give, as a folder that may not be
// read at all is named; nothing in it is written or removed. Once it may be
// entered again, the next read of the month shows its appointment.
TEST_F(CalendarPageTest, ACalendarFolderWhoseFilesCannotBeOpenedIsNamedAboveTheMonth)
{
    QTemporaryDir folder;
    writeFile(folder.filePath(QStringLiteral("Praxis/sv.ics")), calendarFile("sv", "20261218T080000Z", "Supervision"));
    const QString team = folder.filePath(QStringLiteral("Team"));
    const QByteArray teamFile = calendarFile("tb", "20261218T130000Z", "Teambesprechung");
    writeFile(team + QStringLiteral("/tb.ics"), teamFile);
    writeFile(team + QStringLiteral("/displayname"), "Team\n");
    IcsCalendarStore files(folder.path());
    CalendarStore::setCurrent(&files);
    EventsCalendarManager::resetShared();
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(team, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        page.reset();
        CalendarStore::setCurrent(&store);
    });
    ASSERT_TRUE(QFile::setPermissions(team, QFile::ReadOwner | QFile::WriteOwner));

    MonthView *month = nullptr;
    {
        WithoutPermissionOverride asTheUser;
        month = showMonth(QDate(2026, 12, 1));
        EXPECT_TRUE(waitUntil([&] { return !month->isReading(); }));
        EXPECT_EQ(lines(cell(QDate(2026, 12, 18))), QStringList{QStringLiteral("09 Supervision")});
        EXPECT_TRUE(month->noticeLabel()->isVisible());
        // The system's reason in German too, whatever language the C library speaks.
        EXPECT_EQ(month->noticeLabel()->text().toStdString(),
                  QStringLiteral("„%1“ wird nicht angezeigt: Sorvalin darf den Kalenderordner nicht öffnen (Keine "
                                 "Berechtigung). Bitte geben Sie Ihrem Benutzerkonto im Dateimanager (unter "
                                 "„Eigenschaften“ › „Berechtigungen“) das Recht, diesen Ordner zu öffnen.")
                      .arg(team)
                      .toStdString());
        saveScreenshot(page.get(), QStringLiteral("calendar-folder-not-enterable"));
    }
    ASSERT_TRUE(QFile::setPermissions(team, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_EQ(QDir(team).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{QStringLiteral("displayname"), QStringLiteral("tb.ics")}));
    EXPECT_EQ(readAll(team + QStringLiteral("/tb.ics")), teamFile);

    WithoutPermissionOverride asTheUser;
    showAgain(month, true);
    showAgain(month, false);
    QStringList titles;
    for (EventElement *e : cell(QDate(2026, 12, 18))->eventElements())
        titles << e->titleLabel()->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Supervision"), QStringLiteral("Teambesprechung")}));
    EXPECT_FALSE(month->noticeLabel()->isVisible()) << month->noticeLabel()->text().toStdString();
}

// On 29 March 2026 Vienna's clock goes from 02:00 to 03:00. A start typed
// as 02:30 into either popover is saved as 03:00, and shows so once the
// field is left; while typing, the field keeps what is typed.
TEST_F(CalendarPageTest, ATimeInTheSkippedHourShowsAsSavedOnceItsFieldIsLeft)
{
    const LocalZone vienna("Europe/Vienna");
    store.put(stored(QStringLiteral("Supervision"), at(2026, 3, 29, 10), at(2026, 3, 29, 11)));
    showMonth(QDate(2026, 3, 1));
    DayView *day = cell(QDate(2026, 3, 29));
    // Types 02:30 into the field and leaves it; what it shows meanwhile.
    const auto typeSkippedTime = [](QTimeEdit *edit) {
        edit->setFocus();
        edit->setSelectedSection(QDateTimeEdit::HourSection);
        QTest::keyClicks(edit, QStringLiteral("0230"));
        const QTime typed = edit->time();
        QTest::keyClick(edit, Qt::Key_Tab);
        return typed;
    };

    AddAppointmentPopover *add = openAdd(day);
    ASSERT_TRUE(add);
    EXPECT_EQ(typeSkippedTime(add->startEdit()), QTime(2, 30));
    EXPECT_EQ(add->startEdit()->time(), QTime(3, 0)) << "the add popover shows the time saved";
    saveScreenshot(add, QStringLiteral("calendar-add-skipped-hour"));
    add->close();

    ASSERT_EQ(day->eventElements().size(), 1);
    ViewAppointmentPopover *view = openView(day->eventElements().first());
    ASSERT_TRUE(view);
    auto *start = view->findChildren<QTimeEdit *>().value(0);
    ASSERT_TRUE(start);
    EXPECT_EQ(typeSkippedTime(start), QTime(2, 30));
    EXPECT_EQ(start->time(), QTime(3, 0)) << "the view popover shows the time saved";
    EXPECT_EQ(day->eventElements().first()->event()->eventDateTimeStart, at(2026, 3, 29, 3));
    saveScreenshot(view, QStringLiteral("calendar-view-skipped-hour"));
    view->close();
    settle();
    ASSERT_EQ(store.updated.size(), 1);
    EXPECT_EQ(store.updated.first().start, at(2026, 3, 29, 3));
}

// "Supervision" on 18 December at 10:00, without a UID, which another
// program then moves to 12:00. "Löschen" of it as the page shows it deletes
// nothing; the user is told it was changed or deleted elsewhere, and the
// month is read again: the day shows it at 12:00. Moved once more to 14:00,
// a rename of it is not written either, and the day shows it at 14:00.
TEST_F(CalendarPageTest, AnAppointmentAnotherProgramMovedIsToldAndShownWhereItNowIs)
{
    QTemporaryDir folder;
    const auto movedTo = [](const QByteArray &hour) -> QByteArray {
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Telefon//DE\r\nBEGIN:VEVENT\r\n"
               "DTSTART;TZID=Europe/Vienna:20261218T"
            + hour + "0000\r\nDURATION:PT1H\r\nSUMMARY:Supervision\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    const QString path = writeSynced(folder, QStringLiteral("sv.ics"), movedTo("10"));
    IcsCalendarStore files(folder.path());
    CalendarStore::setCurrent(&files);
    EventsCalendarManager::resetShared();
    MonthView *month = showMonth(QDate(2026, 12, 1));
    DayView *day = cell(QDate(2026, 12, 18));
    ASSERT_EQ(lines(day), QStringList{QStringLiteral("10 Supervision")});
    const auto fileText = [&] {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    };
    const QString told = QStringLiteral(
        "Fehler: Der Termin „Supervision“ steht nicht mehr so im Kalender, wie er angezeigt wurde: ein anderes "
        "Programm hat ihn inzwischen geändert oder gelöscht, oder seine Datei kann nicht mehr gelesen werden. %1 Der "
        "Monat zeigt nun, was der Kalender enthält.");

    writeSynced(folder, QStringLiteral("sv.ics"), movedTo("12"));
    QPointer<ViewAppointmentPopover> view = openView(day->eventElements().first());
    ASSERT_TRUE(view);
    QTest::mouseClick(view->deleteButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(notices(), QStringList{told.arg(QStringLiteral("Es wurde daher nichts gelöscht."))});
    EXPECT_EQ(fileText(), movedTo("12"));
    EXPECT_TRUE(waitUntil([&] { return !month->isReading() && !lines(day).isEmpty(); }));
    EXPECT_EQ(lines(day), QStringList{QStringLiteral("12 Supervision")});
    saveScreenshot(page.get(), QStringLiteral("calendar-moved-elsewhere-shown-again"));

    writeSynced(folder, QStringLiteral("sv.ics"), movedTo("14"));
    view = openView(day->eventElements().first());
    ASSERT_TRUE(view);
    type(view->titleField(), QStringLiteral(" Raum 3"));
    view->close();
    settle();
    EXPECT_EQ(notices().last(), told.arg(QStringLiteral("Ihre Änderung wurde daher nicht gespeichert.")));
    EXPECT_EQ(fileText(), movedTo("14"));
    EXPECT_TRUE(waitUntil([&] { return !month->isReading() && lines(day) == QStringList{QStringLiteral("14 Supervision")}; }))
        << lines(day).join(QLatin1Char('|')).toStdString();
    page.reset();
    CalendarStore::setCurrent(&store);
}

// Two "Supervision" on 18 December at 10:00 without a UID, in "Raum 1" and
// "Raum 2". Another program removes room 1's; the user deletes room 2's:
// the file goes, and the month, read again, shows the day empty rather
// than room 1's as if it were still there. The same for a change: room 1's
// removed elsewhere, room 2's renamed, the day shows the renamed one alone.
TEST_F(CalendarPageTest, AWriteThatMetAnotherProgramsChangeShowsTheMonthAsTheCalendarHoldsIt)
{
    QTemporaryDir folder;
    const auto room = [](const QByteArray &name) -> QByteArray {
        return "BEGIN:VEVENT\r\nDTSTART;TZID=Europe/Vienna:20261218T100000\r\nDURATION:PT1H\r\nSUMMARY:Supervision\r\n"
               "LOCATION:"
            + name + "\r\nEND:VEVENT\r\n";
    };
    const auto calendar = [](const QByteArray &events) {
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Telefon//DE\r\n" + events + "END:VCALENDAR\r\n";
    };
    const QString path = writeSynced(folder, QStringLiteral("sv.ics"), calendar(room("Raum 1") + room("Raum 2")));
    IcsCalendarStore files(folder.path());
    CalendarStore::setCurrent(&files);
    EventsCalendarManager::resetShared();
    MonthView *month = showMonth(QDate(2026, 12, 1));
    DayView *day = cell(QDate(2026, 12, 18));
    const QStringList both{QStringLiteral("10 Supervision"), QStringLiteral("10 Supervision")};
    ASSERT_EQ(lines(day), both);
    // What the write's end asked of the page is done: the month read again.
    const auto shownAgain = [&] {
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(waitUntil([&] { return !month->isReading(); }));
        QCoreApplication::sendPostedEvents();
        return lines(day).join(QLatin1Char('|')).toStdString();
    };

    writeSynced(folder, QStringLiteral("sv.ics"), calendar(room("Raum 2")));
    QPointer<ViewAppointmentPopover> view = openView(day->eventElements().last());
    ASSERT_TRUE(view);
    QTest::mouseClick(view->deleteButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(shownAgain(), "");
    EXPECT_FALSE(QFileInfo::exists(path));

    writeSynced(folder, QStringLiteral("sv.ics"), calendar(room("Raum 1") + room("Raum 2")));
    showAgain(month, true);
    showAgain(month, false);
    settle();
    ASSERT_EQ(lines(day), both);
    writeSynced(folder, QStringLiteral("sv.ics"), calendar(room("Raum 2")));
    view = openView(day->eventElements().last());
    ASSERT_TRUE(view);
    type(view->titleField(), QStringLiteral(" Team"));
    view->close();
    settle();
    EXPECT_EQ(shownAgain(), "10 Supervision Team");
    saveScreenshot(page.get(), QStringLiteral("calendar-month-read-again-after-a-write"));
    EXPECT_TRUE(notices().isEmpty()) << notices().join(QLatin1Char('\n')).toStdString();
    page.reset();
    CalendarStore::setCurrent(&store);
}

// The sync tool's folder of "Privat", linked in as "sync-privat", found
// empty (not mounted): the line above the month names the calendar by its
// title and says it may not be mounted; filled again, the next page turn
// shows its appointment and the line goes.
TEST_F(CalendarPageTest, ACalendarFolderFoundEmptyIsNamedByItsTitleAboveTheMonth)
{
    QTemporaryDir folder;
    QTemporaryDir synced;
    writeFile(folder.filePath(QStringLiteral("Praxis/sv.ics")), calendarFile("sv", "20261218T080000Z", "Supervision"));
    const QString target = synced.filePath(QStringLiteral("4f1c"));
    const auto fill = [&] {
        writeFile(target + QStringLiteral("/displayname"), "Privat\n");
        writeFile(target + QStringLiteral("/za.ics"), calendarFile("za", "20261218T130000Z", "Zahnarzt"));
    };
    fill();
    const QString link = folder.filePath(QStringLiteral("sync-privat"));
    ASSERT_TRUE(QFile::link(target, link));
    IcsCalendarStore files(folder.path());
    CalendarStore::setCurrent(&files);
    EventsCalendarManager::resetShared();
    const auto restore = qScopeGuard([&] {
        page.reset();
        CalendarStore::setCurrent(&store);
    });
    const auto shown = [&] {
        QStringList titles;
        for (EventElement *e : cell(QDate(2026, 12, 18))->eventElements())
            titles << e->titleLabel()->text();
        return titles;
    };
    MonthView *month = showMonth(QDate(2026, 12, 1));
    ASSERT_TRUE(waitUntil([&] { return !month->isReading(); }));
    EXPECT_EQ(shown(), (QStringList{"Supervision", "Zahnarzt"}));

    ASSERT_TRUE(QDir(target).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(target));
    showAgain(month, true);
    showAgain(month, false);
    EXPECT_EQ(shown(), QStringList{"Supervision"});
    EXPECT_TRUE(month->noticeLabel()->isVisible());
    EXPECT_EQ(month->noticeLabel()->text().toStdString(),
              QStringLiteral("Der Kalender „Privat“ („%1“) wird nicht angezeigt: Der Kalenderordner ist eine Verknüpfung "
                             "auf den Ordner „%2“, der leer ist (vielleicht ist er gerade nicht eingebunden, oder das "
                             "Programm, das ihn abgleicht, legt ihn neu an). Sobald er wieder eingebunden ist, wird der "
                             "Kalender wieder angezeigt.")
                  .arg(link, target)
                  .toStdString());
    saveScreenshot(page.get(), QStringLiteral("calendar-folder-found-empty"));
    EXPECT_TRUE(QDir(target).isEmpty(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot));

    fill();
    showAgain(month, true);
    showAgain(month, false);
    EXPECT_EQ(shown(), (QStringList{"Supervision", "Zahnarzt"}));
    EXPECT_FALSE(month->noticeLabel()->isVisible()) << month->noticeLabel()->text().toStdString();
}

// "chmod -R 600" over the calendar folder: the page names the right to
// open it, with the step that gives it.
TEST_F(CalendarPageTest, ACalendarFolderThatMayNotBeOpenedIsToldWithTheRightToGive)
{
    QTemporaryDir folder;
    const QString root = folder.filePath(QStringLiteral("Kalender"));
    writeFile(root + QStringLiteral("/Praxis/sv.ics"), calendarFile("sv", "20261218T080000Z", "Supervision"));
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    IcsCalendarStore files(root);
    CalendarStore::setCurrent(&files);
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(root, owner);
        page.reset();
        EventsCalendarManager::resetShared();
        CalendarStore::setCurrent(&store);
    });
    ASSERT_TRUE(QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner));
    WithoutPermissionOverride asTheUser;
    EventsCalendarManager::resetShared();
    MonthView *month = showMonth(QDate(2026, 12, 1));
    ASSERT_TRUE(waitUntil([&] { return !month->isReading(); }));
    EXPECT_TRUE(month->warningLabel()->isVisible());
    EXPECT_EQ(month->warningLabel()->text().toStdString(),
              QStringLiteral("Sorvalin darf den Ordner „%1“ nicht öffnen (%2). Bitte geben Sie Ihrem Benutzerkonto im "
                             "Dateimanager (unter „Eigenschaften“ › „Berechtigungen“) das Recht, diesen Ordner zu öffnen.")
                  .arg(root, systemErrorText(EACCES))
                  .toStdString());
    saveScreenshot(page.get(), QStringLiteral("calendar-folder-may-not-be-opened"));
}
