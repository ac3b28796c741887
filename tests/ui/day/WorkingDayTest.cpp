// A therapist's working day with the whole program as main() starts it:
// faults between the parts (a record removed under a live index, a page that
// keeps a store that was swapped) show here before a user finds them.

#include "WorkingDayFixture.h"
#include "PieLegend.h"

#include "account/EulaView.h"
#include "accounting/Money.h"
#include "backup/BackupCreateViewController.h"
#include "backup/BackupImportViewController.h"
#include "calendar/AddAppointmentPopover.h"
#include "calendar/CalendarViewController.h"
#include "calendar/DayView.h"
#include "calendar/EventElement.h"
#include "calendar/MonthView.h"
#include "calendar/ViewAppointmentPopover.h"
#include "clients/ClientListFilterModel.h"
#include "clients/ClientListViewController.h"
#include "clients/ManageClientTabViewController.h"
#include "clients/ManageClientViewController.h"
#include "clients/PersonPropertyTextboxes.h"
#include "controls/ErrorTextBox.h"
#include "store/Context.h"
#include "clients/ViewClientSubViewController.h"
#include "clients/ViewClientViewController.h"
#include "controls/SelectionList.h"
#include "controls/TextualAndVisualDatePickerElement.h"
#include "diskimage/DmgStorageManager.h"
#include "exports/ExportSubViewController.h"
#include "exports/ExportViewController.h"
#include "finances/BillCreation.h"
#include "finances/CreateBillViewController.h"
#include "finances/FinancesDetailViewController.h"
#include "finances/FinancesViewController.h"
#include "finances/NewBillCodeWindow.h"
#include "finances/PreferencesFinances.h"
#include "finances/TransactionFilterModel.h"
#include "model/AccElement.h"
#include "model/Client.h"
#include "model/ExternalInvoice.h"
#include "model/Person.h"
#include "model/ProtocolItem.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "onboarding/CreateTherapsitPageController.h"
#include "onboarding/OverlayHole.h"
#include "onboarding/TutorialShellViewController.h"
#include "onboarding/TutorialViewController.h"
#include "protocols/AddSessionSubViewController.h"
#include "protocols/AddSessionViewController.h"
#include "protocols/NewSessionForm.h"
#include "protocols/ProtocolElementStyle.h"
#include "protocols/SessionBoxesItems.h"
#include "protocols/SessionBoxesView.h"
#include "protocols/SessionListViewController.h"
#include "protocols/ViewSessionSubViewController.h"
#include "protocols/ViewSessionViewController.h"
#include "shell/CountryLocalization.h"
#include "shell/DashboardStatistics.h"
#include "shell/DashboardViewController.h"
#include "shell/PreferencesWindowController.h"

#include "TestFiles.h"
#include "WrittenFiles.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// The account name typed at every login and in the form for a new password. It has to be one of
// the accounts the fixture's server is started with.
const QString user = QStringLiteral("probe");
// Valid until the last step of the long test, which types it as the old password and logs in with
// the new one afterwards.
const QString firstPassword = QStringLiteral("Probe2024");

// The first visible button below the widget whose text matches exactly, or null. Hidden ones are
// passed over because pages that are not in front can hold a button with the same text; so the tab
// or page has to be shown before the search.
QPushButton *buttonNamed(const QWidget *in, const QString &text)
{
    for (QPushButton *b : in->findChildren<QPushButton *>())
        if (b->text() == text && b->isVisible())
            return b;
    return nullptr;
}

// Steps that several parts of the day share. They drive the widgets and then read the store, and
// they report through gtest. A fatal assertion in a helper leaves only that helper, so a test that
// depends on one wraps the call in ASSERT_NO_FATAL_FAILURE or checks the outcome itself.
class WorkingDay : public WorkingDayFixture
{
protected:
    // Read on every call instead of being kept, so it follows a login or a restore that makes
    // another record the current one. It is of use only once a login has succeeded.
    Therapist *therapist() const { return TherapistManager::currentTherapist; }

    // Types the credentials, clicks "Anmelden" and waits for the main window.
    void logIn(const QString &password)
    {
        // Needs start() first, and the login window in front. The fields are emptied before
        // typing, so a name or password already standing there is not added to.
        ASSERT_TRUE(login()->isVisible());
        login()->usernameTextfield()->clear();
        type(login()->usernameTextfield(), user);
        login()->passwordTextfield()->clear();
        type(login()->passwordTextfield(), password);
        QTest::mouseClick(login()->loginButton(), Qt::LeftButton);
        // Three things end the wait: the main window is there, an alert came up, or the login is
        // no longer busy and its overlay is gone. The last two let a refused login fail at once
        // with its reason instead of running into the time limit.
        ASSERT_TRUE(waitUntil([this] {
            return window() != nullptr || !alerts.alerts.isEmpty() || (!login()->isBusy() && login()->overlayHidden());
        }));
        // The texts streamed here are built only when the assertion fails. That matters because
        // takeAlerts() and takeErrorLog() use up what they return; after a good login the alerts
        // and log entries remain for the checks that follow.
        ASSERT_TRUE(window()) << "the login ended with \""
                              << login()->findChild<QLabel *>(QStringLiteral("textStatus"))->text().toStdString()
                              << "\", alerts: " << takeAlerts().join(u'\n').toStdString()
                              << "; error log: " << takeErrorLog().toStdString();
        // Clicks are aimed by the positions of the widgets, so the window has to be on the screen
        // and laid out before a step goes on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window(), kGenerousWaitMs));
        settle();
    }

    // The tutorial: clicks land on whatever the window shows there, overlay included.
    TutorialShellViewController *tutorial() const { return window()->tutorialShell(); }
    // The panel with the tutorial's own buttons to continue and to end.
    TutorialViewController *panel() const { return tutorial()->tutorialView; }
    // Clicks the point of w, but hands the click to the widget that lies on top there, so an
    // overlay that covers w receives it. Returns the widget that was hit, or null when there was
    // none or the click deleted it. Comparing the result with w shows whether the click got
    // through.
    QWidget *clickAt(const QWidget *w, QPoint local)
    {
        EXPECT_TRUE(w);
        if (!w)
            return nullptr;
        // The point is turned into the tutorial's coordinates for childAt() and then into those of
        // the widget found. For mapTo() to work, w has to lie inside the tutorial.
        const QPoint p = w->mapTo(tutorial(), local);
        QWidget *hit = tutorial()->childAt(p);
        if (!hit)
            return nullptr;
        const QPoint at = hit->mapFrom(tutorial(), p);
        // The press may already delete the widget, for instance when it changes the page. The
        // guard then turns null, the release is left out, and the caller gets null instead of a
        // dangling pointer.
        QPointer<QWidget> guard(hit);
        QTest::mousePress(hit, Qt::LeftButton, {}, at);
        if (guard)
            QTest::mouseRelease(hit, Qt::LeftButton, {}, at);
        settle();
        return guard;
    }
    // Aims at the middle of w. Its rectangle is read here, before clickAt() looks at the pointer,
    // so w has to exist.
    QWidget *click(const QWidget *w) { return clickAt(w, w->rect().center()); }
    // Rows are painted on the viewport, and visualRect() gives their place in its coordinates; the
    // click is therefore aimed at the viewport and not at the view around it.
    void clickTutorialRow(QAbstractItemView *view, int row)
    {
        clickAt(view->viewport(), view->visualRect(view->model()->index(row, 0)).center());
    }
    // Aims at the tab itself, so a tab that the overlay covers does not open.
    void clickTab(QTabWidget *tabs, int index) { clickAt(tabs->tabBar(), tabs->tabBar()->tabRect(index).center()); }
    void next() { click(panel()->continueButton); }

    // Clicks the client's row in a client list.
    static void pickClient(ClientListViewController *list, const Client *client)
    {
        // The row is asked for each time because filtering and sorting can move a client. A client
        // that is not listed gives a negative row, and nothing is clicked; the first session step
        // therefore also asserts that the form's active client is the right one.
        const int row = list->clientsArrayController()->rowOf(client);
        ASSERT_GE(row, 0) << "the client is listed";
        clickRow(list->clientListView(), row);
    }

    // Replaces the field's text as a user does.
    static void replace(QLineEdit *field, const QString &text)
    {
        // The old text goes by key and not by clear(), so the field sees an edit by hand from the
        // first key on and sends textEdited, which a text set by the program does not.
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        type(field, text);
        // Typing alone ends no edit: that takes Return or the loss of the focus. The signal is
        // sent by hand, so handlers that take over a value at the end of an edit run for the last
        // field of a form too.
        Q_EMIT field->editingFinished();
    }

    // Compares the code name exactly and passes over clients without a person. Returns null when
    // nobody has the name. The pointer belongs to the store of the moment, so it has to be fetched
    // again after a restore.
    Client *clientNamed(const QString &codeName) const
    {
        for (Client *c : therapist()->prop_clients())
            if (c->person() && c->person()->codeName() == codeName)
                return c;
        return nullptr;
    }

    // Writes a file into a folder of the test's home and returns its path, ready to be queued as
    // the answer of a file dialog.
    QString sourceFile(const QString &name, const QByteArray &content) const
    {
        const QString path = home.path() + QStringLiteral("/Quellen/") + name;
        writeFile(path, content);
        return path;
    }
    // A one-page PDF with a line of text, as a scanner would give.
    static QByteArray samplePdf()
    {
        // The buffer writes straight into this array, so the array has to outlive the buffer, the
        // writer and the painter.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        // The inner block ends the painter first and then the writer, since locals go in reverse
        // order. Only then is the document complete; bytes returned from inside the block would
        // lack its end.
        buffer.open(QIODevice::WriteOnly);
        {
            QPdfWriter writer(&buffer);
            QPainter painter(&writer);
            painter.drawText(QPointF(200, 400), QStringLiteral("Befund Maria Muster"));
        }
        return bytes;
    }

    // Clicks the tab that holds the widget.
    static void showTab(QTabWidget *tabs, QWidget *in)
    {
        // A tab matches when its page is the widget or holds it at any depth, so callers can pass
        // an inner view. If no tab holds it, nothing is clicked and the visibility check at the
        // end reports it.
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i) == in || tabs->widget(i)->isAncestorOf(in))
                QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
        settle();
        EXPECT_TRUE(in->isVisible());
    }

    // The texts typed into a session's boxes, "<prefix> kurz|lang <box header>".
    struct BoxTexts
    {
        // Short and long texts stay apart because the export step looks for each kind in its own
        // workbooks.
        QStringList shortTexts;
        QStringList longTexts;
        QStringList all() const
        {
            // Sorted, as protocolTexts() sorts too, so the two lists compare without regard to the
            // order of boxes or records.
            QStringList out = shortTexts + longTexts;
            out.sort();
            return out;
        }
    };
    // Types a text into every box of the form's short and long protocol.
    BoxTexts fillEveryBox(QTabWidget *tabs, SessionBoxesView *shortBoxes, SessionBoxesView *longBoxes,
                          const QString &prefix)
    {
        // Returns exactly what was typed, for later comparison with the records and the exports.
        // With the prefix "Geändert", a box headed "Thema" on the short side gets "Geändert kurz
        // Thema"; kind and header make a mix-up between boxes show.
        BoxTexts texts;
        for (SessionBoxesView *view : {shortBoxes, longBoxes}) {
            // The tab comes to the front first, because text is typed into the boxes as a user
            // would, on a page that is shown.
            showTab(tabs, view);
            const bool isShort = view == shortBoxes;
            for (SessionBoxesBaseItem *box : view->shownBoxes()) {
                const QString text = prefix + (isShort ? QStringLiteral(" kurz ") : QStringLiteral(" lang "))
                    + box->style->header().value_or(QString());
                // Single-line and multi-line boxes hold different editors, so each kind is reached
                // by its own cast. Both select what is there before typing, so a second pass over
                // a saved session replaces the texts instead of adding to them.
                if (auto *line = qobject_cast<SessionBoxesTextBox *>(box)) {
                    line->textField()->selectAll();
                    type(line->textField(), text);
                } else if (auto *multi = qobject_cast<SessionBoxesMultilineTextBox *>(box)) {
                    multi->textBox()->setFocus();
                    multi->textBox()->selectAll();
                    type(multi->textBox(), text);
                } else {
                    // Other kinds of boxes take no free text. Skipping them here also keeps them
                    // out of the returned lists, which would otherwise expect a text that was
                    // never typed.
                    continue;
                }
                (isShort ? texts.shortTexts : texts.longTexts) << text;
            }
        }
        return texts;
    }
    // The counterpart of BoxTexts::all() on the side of the store: short and long items in one
    // sorted list. Items without content are left out, since only typed texts are compared.
    static QStringList protocolTexts(const Session *session)
    {
        QStringList texts;
        for (const ProtocolItem *item : session->prop_shortProtocols() + session->prop_longProtocols())
            if (!item->content().isEmpty())
                texts << item->content();
        texts.sort();
        return texts;
    }

    // The path of a file in the document image, which is attached for it.
    static QString inImage(const QUrl &url)
    {
        // The file can be read only while the image is attached, so every path from a record goes
        // through here before it is opened. A failed attach is reported, but the path is still
        // returned and the caller's own check fails as well.
        EXPECT_TRUE(DmgStorageManager::attach(*DmgStorageManager::documentImage()));
        return url.toLocalFile();
    }

    // What the dashboard, the finances page and the client list show equals
    // a count of the records; the error log has no new entry.
    void expectViewsMatchTheStore()
    {
        // Names the step that step() set last in each failure below, since this check runs after
        // many steps and its own lines are the same each time.
        SCOPED_TRACE(currentStep);
        Therapist *t = therapist();
        int active = 0, inactive = 0, sessions = 0, paid = 0, unpaid = 0, unbilled = 0, excluded = 0;
        qint64 seconds = 0;
        QStringList codeNames;
        // Read from the context with a filter and not from the therapist's list, so the expected
        // figures come from the stored records and not from a relation the pages may use
        // themselves.
        const auto clients = *CoreDataManager::shared().contextUserData()->fetch<Client>(
            [t](const Client *c) { return c->therapist() == t; });
        for (const Client *c : clients) {
            c->active() ? ++active : ++inactive;
            // The client list shows only those that pass the therapist's filter, so only these
            // names are expected there. The counts above and the sessions below cover every
            // client, filtered out or not.
            if (t->clientFilter()(c))
                codeNames << c->person()->codeName();
            for (const Session *s : c->prop_sessions()) {
                ++sessions;
                seconds += s->duration();
                // The groups can overlap: a billed session counts as paid or unpaid even if it is
                // ignored in the finances, and then also as excluded. One session that is paid and
                // ignored gives paid 1, excluded 1, unbilled 0, so the four figures need not add
                // up to the number of sessions.
                if (s->billWritten())
                    ++(s->paid() ? paid : unpaid);
                if (!s->billWritten() && !s->ignoreInFinance())
                    ++unbilled;
                if (s->ignoreInFinance())
                    ++excluded;
            }
        }
        // The pages are visited through the navigation bar, so after this check the client page is
        // in front. Steps that follow have to go to the page they need.
        go(Tab::dashboard);
        DashboardViewController *dashboard = DashboardViewController::current;
        // A fatal failure here skips the finances, the client list and the error log as well.
        ASSERT_TRUE(dashboard && dashboard->isVisible());
        const QString shownSessions = QString::number(sessions);
        const QString shownDuration = DashboardStatistics::durationText(seconds);
        // The legends are compared as whole texts in their order, so a wrong label, a missing
        // entry or a changed order fails just like a wrong count.
        const QStringList clientLegend{QStringLiteral("Aktiv: %1").arg(active),
                                       QStringLiteral("Inaktiv: %1").arg(inactive)};
        const QStringList sessionLegend{QStringLiteral("Bezahlt: %1").arg(paid),
                                        QStringLiteral("Unbezahlt: %1").arg(unpaid),
                                        QStringLiteral("Unverrechnet: %1").arg(unbilled),
                                        QStringLiteral("Exkludiert: %1").arg(excluded)};
        // All four figures have to be right at the same moment. The labels are read again on each
        // try, because the dashboard may fill them after the page is shown.
        const auto dashboardShows = [&] {
            return dashboard->totalNumberOfSessionsLabel->text() == shownSessions
                && dashboard->totalDurationLabel->text() == shownDuration
                && pieLegend(dashboard->Statistics1Legend) == clientLegend && pieLegend(dashboard->Statistics2Legend) == sessionLegend;
        };
        EXPECT_TRUE(waitUntil(dashboardShows))
            << "dashboard: " << dashboard->totalNumberOfSessionsLabel->text().toStdString() << " sessions, "
            << dashboard->totalDurationLabel->text().toStdString() << ", "
            << pieLegend(dashboard->Statistics1Legend).join(u',').toStdString() << ", "
            << pieLegend(dashboard->Statistics2Legend).join(u',').toStdString() << "; the store has " << sessions << ", "
            << shownDuration.toStdString() << ", " << clientLegend.join(u',').toStdString() << ", "
            << sessionLegend.join(u',').toStdString();

        // Paid within this year, earnings and spendings alike.
        const int year = QDate::currentDate().year();
        // Both lists are added with the same sign, each amount as it is stored. A paid bill of 160
        // and a paid counter-entry of -160 leave 0.
        double profit = 0;
        const QList<AccElement *> earnings = t->prop_accElements();
        const QList<AccElement *> spendings = t->prop_accElementsSpendings();
        // An entry counts only if it is marked paid, has a valid payment date, and that date falls
        // in the current year. An entry paid last year stays out of the profit but is still
        // expected in the list below.
        for (const AccElement *e : earnings + spendings)
            if (e->paid() && e->paidAtDate().isValid() && e->paidAtDate().date().year() == year)
                profit = Money::add(profit, e->cbt());
        go(Tab::finances);
        auto *finances = page<FinancesViewController>(Tab::finances);
        // Sorted by address, which means nothing as an order but makes the comparison independent
        // of how the table is sorted. Equal lists then hold the very same records: a missing,
        // doubled or left-over row fails.
        const auto rows = [](TransactionFilterModel *list) {
            QList<AccElement *> out;
            for (int row = 0; row < list->rowCount(); ++row)
                out << list->accElement(row);
            std::sort(out.begin(), out.end());
            return out;
        };
        // Takes the list by value, so the stored order of the therapist's entries stays as it is.
        const auto sorted = [](QList<AccElement *> list) {
            std::sort(list.begin(), list.end());
            return list;
        };
        // The figures are compared only once the page says they are ready; until then the text may
        // still belong to the state before. Profit and both lists have to agree in the same try.
        EXPECT_TRUE(waitUntil([&] {
            return finances->figuresReady()
                && finances->detailView()->figureText("profitOfTimeFrameNumber") == Money::euroText(profit)
                && rows(finances->accElementsArrayController) == sorted(earnings)
                && rows(finances->accElementsSpendingsArrayController) == sorted(spendings);
        })) << "finances: profit " << finances->detailView()->figureText("profitOfTimeFrameNumber").toStdString()
            << ", the store " << Money::euroText(profit).toStdString() << "; "
            << finances->accElementsArrayController->rowCount() << " earnings listed, " << earnings.size()
            << " stored; " << finances->accElementsSpendingsArrayController->rowCount() << " spendings listed, "
            << spendings.size() << " stored";

        go(Tab::viewProfile);
        const ClientListFilterModel *list =
            page<ViewClientViewController>(Tab::viewProfile)->clientList->clientsArrayController();
        // Reads the names through the filter model, so it sees what the list shows and not all
        // that it holds. Sorted, to compare with the stored names sorted below.
        const auto listed = [list] {
            QStringList out;
            for (int row = 0; row < list->rowCount(); ++row)
                out << list->client(row)->person()->codeName();
            out.sort();
            return out;
        };
        codeNames.sort();
        EXPECT_TRUE(waitUntil([&] { return listed() == codeNames; }))
            << "the client list shows " << listed().join(u", ").toStdString() << "; the store has "
            << codeNames.join(u", ").toStdString();

        // Covers everything logged since the last take, so an error from the step itself is found
        // here and not only one from visiting the pages. Taking it also keeps the same entry from
        // failing the next check again.
        const QString log = takeErrorLog();
        EXPECT_TRUE(log.isEmpty()) << "error log: " << log.toStdString();
    }
    // Finds the cell by the date it carries and not by arithmetic on the index, since the first
    // cell need not be the first of the month. Returns null when the date is not among the 42
    // cells looked at.
    DayView *dayCell(MonthView *month, const QDate &date)
    {
        for (int i = 0; i < 42; ++i)
            if (month->dayView(i)->day()->date.date() == date)
                return month->dayView(i);
        return nullptr;
    }
    // The popover may come only after the click has returned, hence the wait. If it never comes,
    // null is returned, and callers assert the result before using it.
    ViewAppointmentPopover *openAppointment(EventElement *line)
    {
        QTest::mouseClick(line, Qt::LeftButton);
        EXPECT_TRUE(waitUntil([line] { return line->popover() != nullptr; }));
        return line->popover();
    }
    // The calendar's files, in subfolders too. A directory iterator promises no order, so the
    // paths are sorted and two calls can be compared directly.
    QStringList calendarFiles() const
    {
        QStringList out;
        QDirIterator it(calendar->root(), {QStringLiteral("*.ics")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        out.sort();
        return out;
    }

    // The client's sessions, all of them, billed with invoices for the
    // client and for the tax office; the invoice files, checked.
    QStringList billBothSessions(Client *client, bool cash = false)
    {
        // Goes through the bill page from the start each time, so it can be called again after a
        // bill was removed. The client's last name has to be Muster, because the invoice check
        // below looks for it.
        go(Tab::addTransaction);
        auto *billPage = page<CreateBillViewController>(Tab::addTransaction);
        pickClient(billPage->clientList(), client);
        QTableView *sessionRows = billPage->sessionList()->sessionListTable();
        // The first row is clicked plainly, which drops any older selection; each further row is
        // clicked with Ctrl, which adds to it. With two rows: row 0 without a key, row 1 with
        // Ctrl, both selected.
        for (int row = 0; row < sessionRows->model()->rowCount(); ++row)
            clickRow(sessionRows, row, row ? Qt::ControlModifier : Qt::NoModifier);
        CreateBillSubViewController *panel = billPage->billSection();
        // Checks that the selection has reached the bill form before anything is created; a lost
        // Ctrl click would show here as a smaller number.
        EXPECT_EQ(panel->sessionCount(), QString::number(client->sessions().size()));
        tick(panel->billModeButton(1));
        // The choice for both invoices is found by its label. It leads to the two files that are
        // expected at the end.
        for (QRadioButton *r : panel->findChildren<QRadioButton *>())
            if (r->text() == QStringLiteral("Beide"))
                tick(r);
        // A click turns the box over, so it is clicked only if it is not yet in the wanted state.
        // The page lives on between bills, and the box may still stand as the last one left it.
        if (panel->cashBox()->isChecked() != cash)
            tick(panel->cashBox());
        EXPECT_EQ(panel->cashBox()->isChecked(), cash);
        // Both numbers are taken before the click, so that only what this bill adds counts below,
        // not the bills and opened files of earlier steps.
        const qsizetype openedBefore = opener.opened.size();
        const qsizetype billsBefore = therapist()->prop_accElements().size();
        QTest::mouseClick(panel->createButton(), Qt::LeftButton);
        // A bill is listed as it is made; a cash bill then waits for the
        // register's receipt.
        EXPECT_TRUE(waitUntil([&] {
            // An alert ends the wait too, so a refused bill does not use up the whole time. For a
            // cash bill that alert may be the register's test mode warning while the receipt is
            // still on its way; the cash step therefore waits for the payment itself.
            return (therapist()->prop_accElements().size() > billsBefore && !panel->creation().billLoading())
                || !alerts.alerts.isEmpty();
        }));
        settle();
        QStringList written;
        const QList<AccElement *> bills = therapist()->prop_accElements();
        // Without a bill, last() below would have nothing to return. The causes are printed, and
        // the empty result leaves it to the caller's assertion on the number of bills to end the
        // test.
        if (bills.isEmpty()) {
            ADD_FAILURE() << "no bill; alerts: " << takeAlerts().join(u'\n').toStdString()
                          << "; notices: " << takeNotifications().join(u'\n').toStdString();
            return written;
        }
        // The new bill is taken to be the last of the list. Each of its invoices has to carry the
        // bill's number, but the name is required only in one marked as not anonymous.
        for (const ExternalInvoice *invoice : bills.last()->ExternalInvoices()) {
            const QString path = inImage(invoice->filePath());
            written << path;
            const QString text = workbookText(path);
            EXPECT_TRUE(text.contains(bills.last()->billCode())) << text.toStdString();
            if (invoice->anonymity() == qint32(AccElementAnonymity::notAnonym))
                EXPECT_TRUE(text.contains(QStringLiteral("Muster"))) << text.toStdString();
        }
        // Counted after the loop, so a missing invoice is reported even if those present have the
        // right content.
        EXPECT_EQ(written.size(), 2) << "an invoice for the client and one for the tax office";
        EXPECT_GT(opener.opened.size(), openedBefore) << "the invoice opens";
        return written;
    }

    // The row menu of the transaction in its list of the finances page.
    QAction *rowMenu(AccElement *e, const char *action)
    {
        // The finances page has to be in front already, because the row is clicked where it is
        // shown.
        auto *finances = page<FinancesViewController>(Tab::finances);
        // A transaction is in one of two lists. This decides the tab, the table, the model and the
        // menu together, so all four belong to the same list.
        const bool spending = therapist()->prop_accElementsSpendings().contains(e);
        QTabWidget *tabs = finances->tut_tabview;
        tabs->setCurrentIndex(spending ? FinancesViewController::SpendingsTab : FinancesViewController::TakingsTab);
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {},
                          tabs->tabBar()->tabRect(spending ? FinancesViewController::SpendingsTab
                                                           : FinancesViewController::TakingsTab).center());
        TransactionFilterModel *list = spending ? finances->accElementsSpendingsArrayController
                                                : finances->accElementsArrayController;
        QTableView *view = spending ? finances->financesSpendingsTable : finances->financesTakesTable;
        // The list may follow the store with a delay, so the row is looked up only once the
        // transaction is in it.
        EXPECT_TRUE(waitUntil([&] { return list->indexOf(e).isValid(); }));
        // The row number comes from the filter model and is used in the table's own model, so both
        // have to count rows alike.
        const int row = list->indexOf(e).row();
        const QPoint cell = view->visualRect(view->model()->index(row, 2)).center();
        // The right click opens the menu for the row under the pointer and makes its transaction
        // the menu's subject, which is checked before the menu is hidden. The action is returned
        // without being triggered, so a caller can first queue answers or note counts; it is null
        // if the menu has none of that object name.
        QTest::mouseClick(view->viewport(), Qt::RightButton, {}, cell);
        QMenu *menu = spending ? finances->menuExpence : finances->menuOption;
        EXPECT_TRUE(menu->isVisible());
        EXPECT_EQ(finances->menuAccElement(), e);
        menu->hide();
        return menu->findChild<QAction *>(QString::fromLatin1(action));
    }

    // Once saved, the bill is gone from the books, its sessions can be billed
    // again and its invoice files are gone from the document image.
    void expectBillRemoved(const Client *client, const QStringList &invoiceFiles)
    {
        // The caller collects the file paths while the bill still exists, since they come from its
        // invoice records. The bill has to be the practice's only earning, because the whole list
        // is expected to be empty.
        settle();
        // The files are looked for only after the save, which is the point at which a removed
        // bill's files have to be gone.
        saveFromTheMenu();
        EXPECT_TRUE(therapist()->prop_accElements().isEmpty());
        for (const Session *s : client->sessions())
            EXPECT_FALSE(s->billWritten());
        for (const QString &file : invoiceFiles)
            EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString() << " stays behind";
    }

    // Finds an action anywhere below the menu bar by its exact text, or returns null. Some labels
    // end in an ellipsis character after a space, which has to be given in the same way.
    QAction *menuAction(const QString &text) const
    {
        for (QAction *a : window()->menuBar()->findChildren<QAction *>())
            if (a->text() == text)
                return a;
        return nullptr;
    }
    // "Speichern" in the program's menu.
    void saveFromTheMenu()
    {
        // Triggers the action directly without opening the menu, which runs the same handler and
        // needs no positions on the screen.
        QAction *save = menuAction(QStringLiteral("Speichern"));
        ASSERT_TRUE(save);
        save->trigger();
        settle();
    }

    // Every record of the practice that a user made today, with its protocol
    // versions and whether its files are in the document image.
    // One line per record, so a difference prints as a diff.
    using Snapshot = std::string;
    // Two snapshots are equal only if the records stand in the same order too, since the lines
    // follow the lists as they are. No pointers or identifiers go in, so a snapshot can be
    // compared across a restore or a new start, where all objects are new.
    Snapshot snapshot()
    {
        QStringList out;
        Therapist *t = therapist();
        out << t->name() << t->adressStreetHouse() << t->bankData() << t->profession();
        for (const Client *c : t->prop_clients()) {
            const Person *p = c->person();
            // The eight texts go into one arg() call, which fills all marks in one pass. In a
            // chain of calls, a percent sign and a digit in a client's address would be taken for
            // the next mark.
            out << QStringLiteral("client %1 %2 %3 %4 %5 %6 %7 %8")
                       .arg(p->codeName(), p->firstName(), p->lastName(), p->address1(), p->address2(), p->telNr(),
                            p->email(), p->birthday().toLocalTime().date().toString(Qt::ISODate));
            for (const Session *s : c->prop_sessions()) {
                // Name and date share the first call; the numbers follow one by one. Duration,
                // cost and bill number are included, so a restored session that has lost its bill
                // shows as a changed line.
                out << QStringLiteral("session %1 %2 %3 %4 %5")
                           .arg(s->name(), s->dateTime().toLocalTime().toString(Qt::ISODate))
                           .arg(s->duration())
                           .arg(s->cost())
                           .arg(s->billCode());
                // The number of stored versions is included, so a history lost in a backup shows
                // even if the current text is right.
                for (const ProtocolItem *item : s->prop_shortProtocols() + s->prop_longProtocols())
                    out << QStringLiteral("protocol %1 %2 versions %3")
                               .arg(item->xmlElementId(), item->content())
                               .arg(item->datedDiffs().size());
                // The file name is kept without its folder, and the file itself is looked for in
                // the image. A record that came back without its file therefore reads "missing"
                // and makes the snapshots differ.
                if (!s->sessionDocument().isEmpty())
                    out << QStringLiteral("document %1 %2")
                               .arg(s->sessionDocument().fileName(), QFileInfo::exists(inImage(s->sessionDocument()))
                                                                        ? QStringLiteral("present")
                                                                        : QStringLiteral("missing"));
            }
        }
        // One form for earnings and spendings, with the kind in front, so an entry that moved from
        // one list to the other makes a difference.
        const auto transaction = [](const char *kind, const AccElement *e) {
            return QStringLiteral("%1 %2 %3 paid %4 cancelled %5")
                .arg(QLatin1String(kind), e->billCode())
                .arg(e->cbt())
                .arg(e->paid())
                .arg(e->isCancelled());
        };
        for (const AccElement *e : t->prop_accElements())
            out << transaction("earning", e);
        for (const AccElement *e : t->prop_accElementsSpendings())
            out << transaction("spending", e);
        return out.join(QLatin1Char('\n')).toStdString();
    }

};

}

// One long test and not several, because each step works on the data of the one before: the client
// gets sessions, these get bills, all of it goes into the backup, and the restore is compared with
// it. After most steps the pages are checked against the store, so a fault shows at the step that
// caused it.
TEST_F(WorkingDay, FromTheFirstLoginToTheLoginWithANewPassword)
{
    // Each new reference number may be typed by hand; the user closes the
    // window and the number comes from the format.
    windows.whenEverShown<NewBillCodeWindow>([](NewBillCodeWindow *w) { w->reject(); });
    ASSERT_NO_FATAL_FAILURE(start());

    // The name goes into the trace of the page checks, so it has to be set before the step begins.
    step("login, terms, first-run wizard");
    // Registered before the login, because the terms come up while it runs and have to be answered
    // from within. The assertions in here leave only this function; if the terms are not accepted,
    // the login below does not reach the main window and fails there.
    windows.whenShown<EulaView>([](EulaView *terms) {
        QRadioButton *accept = nullptr;
        for (QRadioButton *r : terms->findChildren<QRadioButton *>())
            if (r->text() == QStringLiteral("Ich akzeptiere die Nutzungsbedingungen"))
                accept = r;
        ASSERT_TRUE(accept);
        tick(accept);
        ASSERT_TRUE(accept->isChecked());
        QTest::mouseClick(buttonNamed(terms, QStringLiteral("Weiter")), Qt::LeftButton);
    });
    ASSERT_NO_FATAL_FAILURE(logIn(firstPassword));
    // The watch is dropped once a window of its kind was shown, so an idle watcher proves that the
    // terms appeared. The standing watch for the number window does not count, as idle() looks
    // only at watches for a single window.
    ASSERT_TRUE(windows.idle()) << "the terms were asked";
    ASSERT_TRUE(therapist());
    // The wizard may appear a little after the main window, so it is waited for. The pointer is
    // kept for the whole walk through its pages.
    ASSERT_TRUE(waitUntil([] { return CreateTherapsitPageController::current() != nullptr; }));
    CreateTherapsitPageController *wizard = CreateTherapsitPageController::current();
    // Finds an input by its object name anywhere in the wizard, so the same helper serves every
    // page.
    const auto field = [wizard](const char *name) { return wizard->findChild<QLineEdit *>(QString::fromLatin1(name)); };
    const auto forward = [wizard] { QTest::mouseClick(wizard->btnContinue(), Qt::LeftButton); };
    // The first page needs no input here and is only passed. The order of typing and going forward
    // has to follow the order of the pages.
    forward();
    type(field("tbStreet"), QStringLiteral("Praxisgasse 4"));
    type(field("tbCity"), QStringLiteral("1010 Wien"));
    forward();
    // The name field may already hold a proposal, so it is emptied first; otherwise the typed name
    // would be added to it.
    field("tbTherapistName")->clear();
    type(field("tbTherapistName"), QStringLiteral("Mag. Anna Beispiel"));
    forward();
    forward();
    // Makes sure the walk has arrived where the country is chosen. If a page is added or removed
    // before it, the test stops here and does not type into the wrong one.
    ASSERT_EQ(wizard->selectedViewController()->objectName(), QStringLiteral("Page06"));
    QTest::mouseClick(wizard->findChild<QPushButton *>(QStringLiteral("btnAustria")), Qt::LeftButton);
    // Choosing the country moves the wizard on by itself, but not necessarily at once, so the
    // change of page is awaited before the bank details are typed. If it never comes, the alerts
    // tell why.
    ASSERT_TRUE(waitUntil([wizard] {
        return wizard->selectedViewController()->objectName() != QStringLiteral("Page06");
    }))
        << takeAlerts().join(QLatin1Char('\n')).toStdString();
    type(field("tbIban"), QStringLiteral("AT61 1904 3002 3457 3201"));
    forward();
    type(field("tbProfession"), QStringLiteral("Psychotherapeutin"));
    forward();
    ASSERT_EQ(wizard->selectedViewController()->objectName(), QStringLiteral("Page10"));
    QTest::mouseClick(wizard->btnSave(), Qt::LeftButton);
    settle();
    // The last button has to have put the choices into effect: the country's rules are active, the
    // name is stored, and the wizard will not come again.
    EXPECT_EQ(activeLocalization() ? activeLocalization()->CountryCode : QString(), QStringLiteral("at"));
    EXPECT_EQ(therapist()->name(), QStringLiteral("Mag. Anna Beispiel"));
    EXPECT_FALSE(therapist()->settings()->firstLogin());
    EXPECT_EQ(takeAlerts(), QStringList());

    step("tutorial up to its bill, then ended");
    // The tutorial is played with real clicks in the window. type() sends its keys to the field
    // itself whatever lies above it, so it is the clicks that show whether the overlay leaves the
    // right place open.
    ASSERT_TRUE(AppState::tutorialActive) << "the tutorial follows the wizard";
    ASSERT_TRUE(panel()->isVisible());
    click(tutorial()->overlay->findChild<QPushButton *>(QStringLiteral("overlayConfirm")));
    QListView *bottom = tutorial()->navigationListBottom;
    QListView *top = tutorial()->navigationListTop;
    clickTutorialRow(bottom, 1);
    ManageClientViewController *form = tutorial()->manageClientView;
    ASSERT_TRUE(form && form->isVisible());
    next();
    type(form->tut_tbRealName, QStringLiteral("Tina"));
    type(form->tut_lastName, QStringLiteral("Tutorial"));
    next();
    // The code name is emptied and typed anew, as the field may have been filled from the names
    // entered before.
    form->tut_tbName->clear();
    type(form->tut_tbName, QStringLiteral("TiTu"));
    next();
    next();
    form->tut_tbCostPerHour->clear();
    type(form->tut_tbCostPerHour, QStringLiteral("80"));
    next();
    next();
    next();
    // The click has to come back with the button itself: the overlay left it open, and saving did
    // not remove it.
    ASSERT_EQ(click(form->btnSaveButton), form->btnSaveButton);
    clickTutorialRow(top, 1);
    ClientListViewController *sessionClients = tutorial()->manageClientClientListView;
    // The client is looked up by the code name typed above. The pointer serves the session and the
    // bill steps, and then the check that its session can be billed again.
    Client *tutorialClient = nullptr;
    for (Client *c : therapist()->clients())
        if (c->person()->codeName() == QStringLiteral("TiTu"))
            tutorialClient = c;
    ASSERT_TRUE(tutorialClient);
    clickTutorialRow(sessionClients->clientListView(), sessionClients->clientsArrayController()->rowOf(tutorialClient));
    // Four hints of the tutorial are confirmed before it comes to the protocol tabs. The number
    // has to follow the tutorial's own sequence.
    for (int i = 0; i < 4; ++i)
        next();
    AddSessionSubViewController *editor = tutorial()->addSessionSubView;
    clickTab(editor->tut_noteboxes(), 0);
    next();
    clickTab(editor->tut_noteboxes(), 1);
    click(editor->saveButton());
    // Shows that the save button was reached through the overlay and that exactly one session was
    // stored.
    ASSERT_EQ(tutorialClient->sessions().size(), 1);
    clickTutorialRow(top, 3);
    ClientListViewController *billClients = tutorial()->createBillView->clientList();
    clickTutorialRow(billClients->clientListView(), billClients->clientsArrayController()->rowOf(tutorialClient));
    clickTutorialRow(tutorial()->createBillSessionList->sessionListTable(), 0);
    next();
    next();
    click(tutorial()->createBillSubView->createButton());
    ASSERT_EQ(therapist()->accElements().size(), 1) << "the tutorial made its bill";
    AccElement *tutorialBill = therapist()->accElements().first();
    // The tutorial's bill carries a fixed text where other bills get a number.
    EXPECT_EQ(tutorialBill->billCode(), QStringLiteral("TutorialElement"));
    // The paths are collected now, because the bill and its invoice records are gone once the
    // tutorial has ended.
    QStringList tutorialInvoices;
    for (const ExternalInvoice *invoice : tutorialBill->ExternalInvoices())
        tutorialInvoices << inImage(invoice->filePath());
    ASSERT_FALSE(tutorialInvoices.isEmpty()) << "the bill has its invoice files";
    // Ended here, with its bill and the bill's invoice files.
    click(panel()->endButton);
    EXPECT_FALSE(AppState::tutorialActive);
    EXPECT_EQ(shell()->activeView(), Tab::dashboard);
    // Ending the tutorial must take back its bill, free the session and delete the files, although
    // the user stopped before the end.
    expectBillRemoved(tutorialClient, tutorialInvoices);
    EXPECT_EQ(takeAlerts(), QStringList());

    expectViewsMatchTheStore();

    step("a client with address, telephone, e-mail and a typed birth date");
    go(Tab::manageProfile);
    // This page is another instance than the form in the tutorial. From here on the fields are
    // filled through replace(), which also tells the form that each edit has ended.
    ManageClientViewController *newClient = page<ManageClientTabViewController>(Tab::manageProfile)->manageClientView();
    replace(newClient->tut_tbRealName, QStringLiteral("Maria"));
    replace(newClient->tut_lastName, QStringLiteral("Muster"));
    replace(newClient->tut_tbName, QStringLiteral("MaMu"));
    replace(newClient->contactFields.address1, QStringLiteral("Hauptstraße 1"));
    replace(newClient->contactFields.address2, QStringLiteral("1010 Wien"));
    replace(newClient->contactFields.telNr, QStringLiteral("+43 660 1234567"));
    replace(newClient->contactFields.email, QStringLiteral("maria@example.at"));
    // The birth date is a row made by the form, so it is reached by its position and cast. Another
    // kind of input in the first row gives null and stops the test here.
    auto *birthday =
        qobject_cast<TextualAndVisualDatePickerElement *>(newClient->personPropertyClientPerson->rowInput(0));
    ASSERT_TRUE(birthday);
    birthday->setFocus();
    birthday->selectAll();
    type(birthday, QStringLiteral("14.03.1975"));
    // Return ends the typed date, so the picker takes it over before the form is saved.
    QTest::keyClick(birthday, Qt::Key_Return);
    QTest::mouseClick(newClient->btnSaveButton, Qt::LeftButton);
    settle();
    EXPECT_EQ(takeAlerts(), QStringList());
    Client *maria = clientNamed(QStringLiteral("MaMu"));
    ASSERT_TRUE(maria);
    EXPECT_EQ(maria->person()->address1(), QStringLiteral("Hauptstraße 1"));
    EXPECT_EQ(maria->person()->address2(), QStringLiteral("1010 Wien"));
    EXPECT_EQ(maria->person()->telNr(), QStringLiteral("+43 660 1234567"));
    EXPECT_EQ(maria->person()->email(), QStringLiteral("maria@example.at"));
    // Midnight of 14 March 1975 in Vienna is 23:00 of the 13th in UTC. The date is therefore taken
    // after the change to local time; read in UTC, such a moment would be a day early.
    EXPECT_EQ(maria->person()->birthday().toLocalTime().date(), QDate(1975, 3, 14));
    expectViewsMatchTheStore();

    step("Profil ansehen scrolled with the pointer over the invoice template");
    go(Tab::viewProfile);
    auto *profile = page<ViewClientViewController>(Tab::viewProfile);
    pickClient(profile->clientList, maria);
    ViewClientSubViewController *profileTabs = profile->viewClientSection;
    clickTab(profileTabs, 0);
    QComboBox *invoiceTemplate = profileTabs->invoiceTemplateBox;
    ASSERT_GE(invoiceTemplate->count(), 2);
    // Walks up from the box to the nearest scroll area around it, so the test does not depend on
    // how deeply the box is nested.
    QScrollArea *profilePage = nullptr;
    for (QWidget *w = invoiceTemplate->parentWidget(); w && !profilePage; w = w->parentWidget())
        profilePage = qobject_cast<QScrollArea *>(w);
    ASSERT_TRUE(profilePage);
    // A widget has the focus only in an active window, so without this the hasFocus() checks below
    // would say nothing.
    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window(), kGenerousWaitMs));
    // Puts the focus in another field first, so the box under the pointer is certainly without it
    // when the wheel turns.
    profileTabs->tbCodeName->setFocus(Qt::MouseFocusReason);
    settle();
    profilePage->ensureWidgetVisible(invoiceTemplate);
    settle();
    QScrollBar *pageBar = profilePage->verticalScrollBar();
    // If the page already stood at its end, it could not move, and a wheel lost on the way would
    // look the same as one that reached it.
    ASSERT_LT(pageBar->value(), pageBar->maximum()) << "the page scrolls on below the box";
    const QString shownTemplate = invoiceTemplate->currentText();
    // At the first of at least two entries, a turn down could move the box to the next one.
    // Otherwise an unchanged box would prove nothing.
    ASSERT_EQ(invoiceTemplate->currentIndex(), 0);
    const QString storedTemplate = maria->defaultInvoiceTemplateFileName();
    const int scrolledTo = pageBar->value();
    // One notch down. The box must keep its entry and the client its stored template, while the
    // page moves on.
    wheelOver(invoiceTemplate, -120);
    EXPECT_EQ(invoiceTemplate->currentText(), shownTemplate);
    EXPECT_EQ(maria->defaultInvoiceTemplateFileName(), storedTemplate);
    EXPECT_GT(pageBar->value(), scrolledTo) << "the page scrolled";
    EXPECT_FALSE(invoiceTemplate->hasFocus()) << "a passing wheel focuses no box";
    // Once the user has put the focus in it, the box takes the wheel.
    profilePage->ensureWidgetVisible(invoiceTemplate);
    settle();
    // Now the focus comes by keyboard, as a user's deliberate choice. The position is noted after
    // that, so only the effect of the wheel is measured.
    invoiceTemplate->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(invoiceTemplate->hasFocus());
    const int focusedAt = pageBar->value();
    wheelOver(invoiceTemplate, -120);
    EXPECT_EQ(invoiceTemplate->currentIndex(), 1);
    EXPECT_NE(maria->defaultInvoiceTemplateFileName(), storedTemplate) << "the user's choice";
    EXPECT_EQ(pageBar->value(), focusedAt);
    // A notch back up returns to the first entry and the stored template from before, so the
    // invoices of the later steps use the same template as if this step had not run.
    wheelOver(invoiceTemplate, 120);
    EXPECT_EQ(invoiceTemplate->currentText(), shownTemplate);
    EXPECT_EQ(maria->defaultInvoiceTemplateFileName(), storedTemplate);

    step("a session with text in every box and a document");
    go(Tab::addSession);
    auto *addSession = page<AddSessionViewController>(Tab::addSession);
    pickClient(addSession->clientList(), maria);
    AddSessionSubViewController *sessionForm = addSession->sessionSection();
    ASSERT_EQ(sessionForm->activeClient(), maria);
    replace(sessionForm->durationField(), QStringLiteral("50"));
    QTest::keyClick(sessionForm->durationField(), Qt::Key_Return);
    // The answer is queued before the click, because the file dialog takes it while the click is
    // handled. With an empty queue the dialog would count as cancelled.
    files.answers.push_back(QUrl::fromLocalFile(sourceFile(QStringLiteral("Befund.pdf"), samplePdf())));
    // The tab has to be in front first, as buttonNamed() finds only visible buttons.
    showTab(sessionForm->tut_noteboxes(), sessionForm->tut_sessionDocument);
    QPushButton *chooseDocument = buttonNamed(sessionForm->tut_sessionDocument, QStringLiteral("Auswählen"));
    ASSERT_TRUE(chooseDocument);
    QTest::mouseClick(chooseDocument, Qt::LeftButton);
    EXPECT_EQ(sessionForm->documentLabel()->text(), QStringLiteral("Befund.pdf"));
    // Kept until the export step, which looks for these very texts in the workbooks. They are
    // exported before the protocol is changed.
    const BoxTexts boxTexts = fillEveryBox(sessionForm->tut_noteboxes(), sessionForm->shortProtocols(),
                                              sessionForm->longProtocols(), QStringLiteral("Erste Session"));
    ASSERT_FALSE(boxTexts.shortTexts.isEmpty());
    ASSERT_FALSE(boxTexts.longTexts.isEmpty());
    QTest::mouseClick(sessionForm->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(takeAlerts(), QStringList());
    ASSERT_EQ(maria->sessions().size(), 1);
    // Used again when the protocol is changed after the backup. It is not valid beyond the
    // restore, which replaces the records.
    Session *first = maria->sessions().first();
    EXPECT_EQ(protocolTexts(first), boxTexts.all());
    EXPECT_FALSE(first->sessionDocument().isEmpty());
    // Reads the stored file in the image and not the source it came from, so the text shows that
    // the content arrived whole.
    expectPdfWithText(inImage(first->sessionDocument()), QStringLiteral("Befund Maria Muster"));
    expectViewsMatchTheStore();

    step("an appointment, opened twice, then Session erstellen");
    go(Tab::calendar);
    MonthView *month = page<CalendarViewController>(Tab::calendar)->monthView();
    // The month is read in the background; only after that do its cells show what the calendar
    // holds.
    ASSERT_TRUE(waitUntil([month] { return !month->isReading(); }));
    DayView *today = dayCell(month, QDate::currentDate());
    ASSERT_TRUE(today);
    QTest::mouseClick(today, Qt::LeftButton, {}, QPoint(today->width() - 5, today->height() - 5));
    ASSERT_TRUE(waitUntil([today] { return today->addAppointmentPopover() != nullptr; }));
    AddAppointmentPopover *add = today->addAppointmentPopover();
    type(add->titleField(), QStringLiteral("Sitzung"));
    add->startEdit()->setTime(QTime(7, 0));
    add->stopEdit()->setTime(QTime(7, 50));
    QTest::mouseClick(add->profileButton(), Qt::LeftButton);
    SelectionList *clientPicker = add->clientPicker();
    ASSERT_TRUE(clientPicker);
    type(clientPicker->searchField(), QStringLiteral("MaMu"));
    QListWidget *pickRows = clientPicker->list();
    const QListWidgetItem *pick = nullptr;
    // Only rows that the search leaves visible are considered, as a hidden one has no place to
    // click. The comparison is with the start of the text, since a row may show more than the code
    // name.
    for (int index : clientPicker->shownIndexes()) {
        if (pickRows->item(index)->text().startsWith(QStringLiteral("MaMu")))
            pick = pickRows->item(index);
    }
    ASSERT_TRUE(pick);
    QTest::mouseClick(pickRows->viewport(), Qt::LeftButton, {}, pickRows->visualItemRect(pick).center());
    ASSERT_EQ(add->client(), maria);
    QTest::mouseClick(add->saveButton(), Qt::LeftButton);
    settle();
    // The calendar is a folder of this test alone, so the one file has to be the new appointment.
    // Its bytes are kept, to show later that looking at it changes nothing.
    const QStringList appointmentFiles = calendarFiles();
    ASSERT_EQ(appointmentFiles.size(), 1);
    const QByteArray appointment = readAll(appointmentFiles.first());
    // The program adds the client to the title: "Sitzung" for MaMu is stored as "Sitzung mit
    // MaMu".
    EXPECT_TRUE(appointment.contains("SUMMARY:Sitzung mit MaMu")) << appointment.toStdString();
    ASSERT_TRUE(waitUntil([today] { return today->eventElements().size() == 1; })) << "the appointment is listed";
    // Opened and closed twice, to catch a popover that works only once or writes when it closes.
    // The line is fetched from the day again each time, because the day may have rebuilt its
    // lines.
    for (int i = 0; i < 2; ++i) {
        ViewAppointmentPopover *view = openAppointment(today->eventElements().first());
        ASSERT_TRUE(view);
        view->close();
        settle();
    }
    EXPECT_EQ(calendarFiles(), appointmentFiles);
    EXPECT_EQ(readAll(appointmentFiles.first()), appointment) << "opening an appointment writes nothing";
    ViewAppointmentPopover *view = openAppointment(today->eventElements().first());
    ASSERT_TRUE(view);
    QTest::mouseClick(view->sessionButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(shell()->activeView(), Tab::addSession);
    ASSERT_EQ(sessionForm->activeClient(), maria);
    // The session takes its start from the appointment: today at 7:00 in local time, as typed
    // above, and not the moment of the click.
    EXPECT_EQ(sessionForm->form().newSession->dateTime(), QDateTime(QDate::currentDate(), QTime(7, 0)));
    QTest::mouseClick(sessionForm->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(takeAlerts(), QStringList());
    ASSERT_EQ(maria->sessions().size(), 2);
    expectViewsMatchTheStore();

    step("a bill from two sessions, then Letzte Rechnung zurücksetzen");
    // The paths are kept from the creation, for the check that taking the bill back also deletes
    // the files.
    const QStringList invoiceFiles = billBothSessions(maria);
    ASSERT_EQ(therapist()->prop_accElements().size(), 1);
    AccElement *bill = therapist()->prop_accElements().first();
    const QString firstCode = bill->billCode();
    // The amount has to be the sum of the two sessions' own costs, one of them typed by hand and
    // one that came from the appointment.
    EXPECT_DOUBLE_EQ(bill->cbt(), maria->sessions().at(0)->cost() + maria->sessions().at(1)->cost());
    for (Session *s : maria->sessions())
        EXPECT_EQ(s->billCode(), firstCode);
    QTest::mouseClick(page<CreateBillViewController>(Tab::addTransaction)->billSection()->undoButton(), Qt::LeftButton);
    expectBillRemoved(maria, invoiceFiles);
    EXPECT_EQ(takeAlerts(), QStringList{QStringLiteral("Rechnung erstellen zurückgesetzt. Geöffnete Excel-Rechnung "
                                                       "bitte schließen um erneut zu erstellen.")});
    expectViewsMatchTheStore();

    step("another bill, deleted from the finance list");
    const QStringList secondFiles = billBothSessions(maria);
    ASSERT_EQ(therapist()->prop_accElements().size(), 1);
    bill = therapist()->prop_accElements().first();
    // Taking back the first bill has to release its number as well, so the next one gets the same
    // and the numbering has no gap.
    EXPECT_EQ(bill->billCode(), firstCode) << "the undone number is given again";
    go(Tab::finances);
    // Unlike taking back the last bill, deleting from the list gives no message, which the empty
    // list of alerts confirms after the removal.
    rowMenu(bill, "delete")->trigger();
    expectBillRemoved(maria, secondFiles);
    EXPECT_EQ(takeAlerts(), QStringList());
    expectViewsMatchTheStore();

    step("a cash bill through the register and its Storno");
    program->delegate().showPreferences(nullptr, PreferencesWindowController::Finances);
    settle();
    // The pane is looked for in all top-level windows, because the preferences have a window of
    // their own. A hidden one is not taken.
    PreferencesFinances *financePrefs = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *pane = top->findChild<PreferencesFinances *>(); pane && top->isVisible())
            financePrefs = pane;
    ASSERT_TRUE(financePrefs && financePrefs->isVisible());
    // Clicked only if it is off, since a click on a box already set would switch the test mode
    // off.
    if (!financePrefs->testModeBox->isChecked())
        tick(financePrefs->testModeBox);
    ASSERT_TRUE(financePrefs->testModeBox->isChecked());
    type(financePrefs->api_token, QStringLiteral("sorvalin-dev"));
    QTest::mouseClick(financePrefs->findChild<QPushButton *>(QStringLiteral("activateBrunnelhaven")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([financePrefs] { return !financePrefs->loading(); }));
    // Taken into a variable because taking empties the recorder: the failure message below needs
    // the same texts again.
    const QStringList connected = takeNotifications();
    ASSERT_TRUE(connected.contains(QStringLiteral("Erfolgreich | Verbindung zu HelloCash war erfolgreich.")))
        << "notices: " << connected.join(u'\n').toStdString() << "; alerts: " << takeAlerts().join(u'\n').toStdString()
        << "; register: " << financePrefs->registerState->text().toStdString();
    financePrefs->window()->close();
    settle();
    billBothSessions(maria, true);
    ASSERT_EQ(therapist()->prop_accElements().size(), 1);
    AccElement *cashBill = therapist()->prop_accElements().first();
    // Either sign of the register's answer ends the wait. Both are then checked one by one, so a
    // bill that has a number at the register but is not marked as paid is named as such.
    ASSERT_TRUE(waitUntil([cashBill] { return cashBill->paid() || !cashBill->brunnelhavenInvoiceId().isEmpty(); }))
        << "alerts: " << takeAlerts().join(u'\n').toStdString()
        << "; notices: " << takeNotifications().join(u'\n').toStdString();
    EXPECT_TRUE(cashBill->paid());
    EXPECT_FALSE(cashBill->brunnelhavenInvoiceId().isEmpty());
    // The warning about the test mode is the one alert a cash bill may raise here. Taking it also
    // clears the recorder for the waits below, which end as soon as an alert is there.
    const QStringList cashAlerts = takeAlerts();
    ASSERT_EQ(cashAlerts.size(), 1);
    EXPECT_TRUE(
        cashAlerts.first().startsWith(QStringLiteral("Warnung | Die Registrierkasse wird aktuell im Testmodus")));
    go(Tab::finances);
    // Counted before the action, as the invoices opened earlier are in the same list.
    const qsizetype openedBeforeReceipt = opener.opened.size();
    rowMenu(cashBill, "showReceipt")->trigger();
    ASSERT_TRUE(waitUntil([&] { return opener.opened.size() > openedBeforeReceipt || !alerts.alerts.isEmpty(); }));
    EXPECT_EQ(takeAlerts(), QStringList());
    // The failed check above does not end the test, so the last opened file is read only if the
    // receipt really added one.
    if (opener.opened.size() > openedBeforeReceipt)
        expectPdfWithText(opener.opened.last().toLocalFile(), QStringLiteral("TESTBELEG"));
    alerts.answer(AlertResponse::FirstButton); // "Stornieren fortfahren?"
    rowMenu(cashBill, "cancel")->trigger();
    ASSERT_TRUE(waitUntil([cashBill] { return cashBill->isCancelled(); })) << takeAlerts().join(u'\n').toStdString();
    const QStringList stornoAlerts = takeAlerts();
    ASSERT_EQ(stornoAlerts.size(), 1) << stornoAlerts.join(u'\n').toStdString();
    EXPECT_TRUE(stornoAlerts.first().startsWith(QStringLiteral("Stornieren fortfahren?")));
    // The cancelled bill stays in the books beside an entry that offsets it; both are earnings.
    // The order is not relied on: whichever of the two is not the bill is the counter-entry.
    ASSERT_EQ(therapist()->prop_accElements().size(), 2) << "the bill and its counter-entry";
    const AccElement *counterEntry = therapist()->prop_accElements().last() == cashBill
        ? therapist()->prop_accElements().first()
        : therapist()->prop_accElements().last();
    // The two amounts add up to zero, while the sessions below become free to be billed again.
    EXPECT_DOUBLE_EQ(counterEntry->cbt(), -cashBill->cbt());
    for (const Session *s : maria->sessions())
        EXPECT_FALSE(s->billWritten()) << "the sessions can be billed again";
    expectViewsMatchTheStore();

    step("short-protocol, long-protocol and finance exports");
    go(Tab::export_);
    auto *exportPage = page<ExportViewController>(Tab::export_);
    pickClient(exportPage->clientList, maria);
    ExportSubViewController *exporter = exportPage->exportSection;
    // Each flag is checked right after its box was ticked, so a box wired to the wrong export is
    // found before any file is written.
    for (auto flag : {ExportSubViewController::exportShortProtocol, ExportSubViewController::exportLongProtocol,
                      ExportSubViewController::exportFinanceExport}) {
        tick(exporter->checkBox(flag));
        ASSERT_TRUE(exporter->flag(flag));
    }
    const QString exportRoot = home.path() + QStringLiteral("/Exporte");
    QDir().mkpath(exportRoot);
    files.answers.push_back(QUrl::fromLocalFile(exportRoot));
    QTest::mouseClick(exporter->exportButton, Qt::LeftButton);
    settle();
    EXPECT_EQ(takeAlerts(), QStringList());
    // Set only by an export that got a folder, and dereferenced in the next lines, so the test
    // cannot go on without it.
    ASSERT_TRUE(exporter->exportPath);
    QStringList exported;
    QDirIterator it(exporter->exportPath->toLocalFile(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        exported << it.next();
    QString shortText, longText;
    int longFiles = 0;
    bool financeSummary = false;
    // Sorts every file by name or folder. All have to be workbooks; the long protocols are
    // counted, and the short and long texts are gathered apart.
    for (const QString &file : exported) {
        const QString name = QFileInfo(file).fileName();
        EXPECT_TRUE(name.endsWith(QLatin1String(".xlsx"))) << file.toStdString();
        const QString text = workbookText(file);
        if (name == QLatin1String("Kurzprotokoll.xlsx")) {
            shortText += text;
        } else if (file.contains(QLatin1String("/Langprotokolle/"))) {
            longText += text;
            ++longFiles;
        } else {
            financeSummary = financeSummary || name == QLatin1String("Finanzzusammenfassung.xlsx");
        }
    }
    // Two sessions give two files. The session from the tutorial belongs to another client and
    // must not be among them.
    EXPECT_EQ(longFiles, maria->sessions().size()) << "a long protocol per session";
    EXPECT_TRUE(financeSummary);
    for (const QString &text : boxTexts.shortTexts)
        EXPECT_TRUE(shortText.contains(text)) << "the short protocol lacks " << text.toStdString();
    for (const QString &text : boxTexts.longTexts)
        EXPECT_TRUE(longText.contains(text)) << "the long protocol lacks " << text.toStdString();
    expectViewsMatchTheStore();

    step("a backup");
    const QString backupFolder = home.path() + QStringLiteral("/Sicherungen");
    QDir().mkpath(backupFolder);
    const QString backupPassword = QStringLiteral("Sicherung 2026!");
    menuAction(QStringLiteral("Backup …"))->trigger();
    settle();
    auto *backup = window()->findChild<BackupCreateViewController *>();
    ASSERT_TRUE(backup && backup->isVisible());
    type(backup->tbEncryptionPW, backupPassword);
    // Queued before the click, as the export asks for its folder while the click is handled.
    files.answers.push_back(QUrl::fromLocalFile(backupFolder));
    QTest::mouseClick(backup->btnExport, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([backup] { return !backup->exportLoading(); }));
    EXPECT_EQ(takeAlerts(),
              QStringList{QStringLiteral("Backup wurde in ") + backupFolder + QStringLiteral(" gespeichert")});
    QTest::mouseClick(backup->btnClose, Qt::LeftButton);
    settle();
    // The folder was made for this step, so the one file in it is the backup. Its name is the
    // program's choice and is read from the folder.
    const QStringList backups = QDir(backupFolder).entryList(QDir::Files);
    ASSERT_EQ(backups.size(), 1);
    const QString backupFile = backupFolder + QLatin1Char('/') + backups.first();
    // The state the restore has to bring back, taken before the next step changes anything.
    const Snapshot backedUp = snapshot();
    expectViewsMatchTheStore();

    step("a protocol change and a session after the backup");
    go(Tab::viewSession);
    auto *viewSession = page<ViewSessionViewController>(Tab::viewSession);
    pickClient(viewSession->clientList(), maria);
    SessionListViewController *sessionRows = viewSession->sessionList();
    // The row comes from the list as it is arranged on the page, which need not be the order in
    // which the sessions were made.
    clickRow(sessionRows->sessionListTable(), int(sessionRows->arrangedObjects().indexOf(first)));
    ASSERT_EQ(viewSession->sessionSection()->activeSession(), first);
    fillEveryBox(viewSession->sessionSection()->tabs(), viewSession->sessionSection()->shortProtocolsView(),
                 viewSession->sessionSection()->longProtocolsView(), QStringLiteral("Geändert"));
    go(Tab::addSession);
    pickClient(addSession->clientList(), maria);
    // Saves a third session with nothing typed, so the restore has a record to remove as well as
    // texts to set back.
    QTest::mouseClick(sessionForm->saveButton(), Qt::LeftButton);
    settle();
    saveFromTheMenu();
    EXPECT_EQ(takeAlerts(), QStringList());
    ASSERT_EQ(maria->sessions().size(), 3);
    // Both checks make sure that something really changed. Without a difference, the comparison
    // after the restore would hold even if it did nothing.
    EXPECT_NE(protocolTexts(first), boxTexts.all());
    EXPECT_NE(snapshot(), backedUp);
    expectViewsMatchTheStore();

    step("the restore of the backup, the dashboard shown");
    // The dashboard stays in front during the restore, so a page that shows figures of the old
    // records has to let go of them and read the new ones.
    go(Tab::dashboard);
    menuAction(QStringLiteral("Backup importieren …"))->trigger();
    settle();
    auto *restore = window()->findChild<BackupImportViewController *>();
    ASSERT_TRUE(restore && restore->isVisible());
    files.answers.push_back(QUrl::fromLocalFile(backupFile));
    QTest::mouseClick(restore->btnChooseFile, Qt::LeftButton);
    alerts.answer(AlertResponse::FirstButton);                 // "Ja"
    alerts.answer(AlertResponse::FirstButton, backupPassword); // the backup's password
    QTest::mouseClick(restore->btnImport, Qt::LeftButton);
    // Three alerts make a complete run: the question, the password and the result. The wait for
    // the third is also the wait for the import itself, and the exact texts are compared
    // afterwards.
    ASSERT_TRUE(waitUntil([this] { return alerts.alerts.size() >= 3; })) << takeAlerts().join(u'\n').toStdString();
    EXPECT_EQ(takeAlerts(), (QStringList{QStringLiteral("Alle gespeicherten Daten werden überschrieben.\nFortfahren?"),
                                         QStringLiteral("Backup verschlüsselt | Das Backup ist verschlüsselt. "
                                                        "Entschlüsselungspasswort eingeben zum Fortsetzen"),
                                         QStringLiteral("Das Backup wurde importiert.")}));
    settle();
    ASSERT_TRUE(DashboardViewController::current && DashboardViewController::current->isVisible());
    EXPECT_EQ(snapshot(), backedUp);
    // The records were replaced, so pointers from before the restore may no longer be used; the
    // client is fetched again by code name. The third session, made after the backup, has to be
    // gone.
    maria = clientNamed(QStringLiteral("MaMu"));
    ASSERT_TRUE(maria);
    ASSERT_EQ(maria->sessions().size(), 2);
    expectViewsMatchTheStore();

    step("quit, start, the password changed, login with the new password");
    const Snapshot beforeQuit = snapshot();
    // In the fixture, quitting is only counted and the event loop runs on. endProcess() then does
    // what the end of the real process would, and also frees the lock that start() claims again.
    menuAction(QStringLiteral("Beenden"))->trigger();
    ASSERT_EQ(terminations, 1) << "the program ends";
    endProcess();
    ASSERT_NO_FATAL_FAILURE(start());
    const QString newPassword = QStringLiteral("Neu-Probe2026");
    QTest::mouseClick(login()->linkChangePassword, Qt::LeftButton);
    type(login()->tbUserNameCP, user);
    type(login()->tbOldPassword, firstPassword);
    QTest::mouseClick(login()->btnGetCode, Qt::LeftButton);
    // The first request only asks for the code; the remaining fields are filled after its answer
    // has come.
    ASSERT_TRUE(waitUntil([this] { return !login()->isPanelBusy(); }));
    type(login()->tbNewPassword1, newPassword);
    type(login()->tbNewPassword2, newPassword);
    type(login()->tbCode, QStringLiteral("123456"));
    QTest::mouseClick(login()->btnChangePassword, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return !login()->isPanelBusy(); }));
    EXPECT_EQ(takeAlerts(), (QStringList{QStringLiteral("Email bestätigen | Ihnen wurde per Email ein Code "
                                                        "geschickt.\nGeben Sie diesen, und alle restlichen Daten "
                                                        "ein und klicken Sie auf \"Passwort ändern\""),
                                         QStringLiteral("Erfolgreich! | Passwort erfolgreich geändert!")}));
    // More than one panel has a button of this name, so the visible one is taken.
    QPushButton *back = nullptr;
    for (QPushButton *b : login()->findChildren<QPushButton *>(QStringLiteral("backToLogin")))
        if (b->isVisible())
            back = b;
    ASSERT_TRUE(back);
    QTest::mouseClick(back, Qt::LeftButton);
    // No watch for the terms is set this time: they were accepted at the first login and must not
    // be asked again, or this login would not get to the main window.
    ASSERT_NO_FATAL_FAILURE(logIn(newPassword));
    // Compared with the state before quitting, so it shows that the data reached the disk and
    // opens under the new password.
    EXPECT_EQ(snapshot(), beforeQuit) << "every record, protocol version and document is there";
    expectViewsMatchTheStore();
}

// Every kind of box the pages use, on a scrolling page of the running
// program: a passing wheel scrolls the page and changes no value; a box the
// user has put the focus in takes it.
TEST_F(WorkingDay, EveryKindOfBoxLeavesAPassingWheelToThePage)
{
    // The program runs first, so that whatever it installs for wheel events in the whole
    // application also holds for this page, which is not one of its own.
    ASSERT_NO_FATAL_FAILURE(start());
    QScrollArea page;
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    // A resting place for the focus that is not among the boxes tested.
    auto *field = new QLineEdit;
    column->addWidget(field);
    auto *choice = new QComboBox;
    choice->addItems({QStringLiteral("Erste"), QStringLiteral("Zweite"), QStringLiteral("Dritte")});
    auto *editableChoice = new QComboBox;
    editableChoice->setEditable(true);
    editableChoice->addItems({QStringLiteral("Erste"), QStringLiteral("Zweite")});
    auto *number = new QSpinBox;
    number->setValue(5);
    auto *amount = new QDoubleSpinBox;
    amount->setValue(5);
    auto *date = new QDateEdit(QDate(2026, 3, 5));
    auto *time = new QTimeEdit(QTime(10, 30));
    auto *ownDate = new TextualAndVisualDatePickerElement;
    ownDate->setDate(QDate(2026, 3, 5));
    // Each box starts at a value that a notch down can change, such as the first of several
    // entries or 5 in a number box. One already at its lower end would fail the second half of the
    // check. A new kind of box belongs in this list.
    const QList<QWidget *> boxes{choice, editableChoice, number, amount, date, time, ownDate};
    // Seven boxes with a gap of 300 before each and one after the last make at least 2400 pixels
    // in a window 300 high, so the page can scroll at every box.
    for (QWidget *box : boxes) {
        column->addSpacing(300);
        column->addWidget(box);
    }
    // Without this last gap the page would end at the last box and could not move on beneath it.
    column->addSpacing(300);
    page.setWidget(content);
    page.setWidgetResizable(true);
    page.resize(400, 300);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page, kGenerousWaitMs));
    // The shown text stands for the value, whatever its type. Whatever is not a combo box has to
    // be a spin box of some kind, as the cast is used unchecked; the program's own date picker is
    // one too.
    const auto shown = [](QWidget *box) {
        if (auto *c = qobject_cast<QComboBox *>(box))
            return c->currentText();
        return qobject_cast<QAbstractSpinBox *>(box)->text();
    };
    QScrollBar *bar = page.verticalScrollBar();
    for (QWidget *box : boxes) {
        SCOPED_TRACE(box->metaObject()->className());
        // With this policy, Qt itself would give the box the focus as the wheel passes, and the
        // page could no longer tell a passing wheel from a chosen box.
        EXPECT_NE(box->focusPolicy(), Qt::WheelFocus);
        // The focus goes back to the field in every round, since the round before left it in its
        // box.
        field->setFocus(Qt::MouseFocusReason);
        page.ensureWidgetVisible(box, 0, 100);
        settle();
        const QString before = shown(box);
        const int at = bar->value();
        // There has to be room below, or a page that did not move would say nothing about where
        // the wheel went.
        ASSERT_LT(at, bar->maximum());
        wheelOver(box, -120);
        EXPECT_EQ(shown(box), before);
        EXPECT_GT(bar->value(), at) << "the page scrolled";
        EXPECT_TRUE(field->hasFocus()) << "the focus stayed where it was";

        // The first turn moved the page, so the box is brought back under the pointer before the
        // second one.
        page.ensureWidgetVisible(box, 0, 100);
        settle();
        box->setFocus(Qt::TabFocusReason);
        // Read after the focus was set, so a change can come only from the wheel. The value has to
        // change and the page has to stay: the same event, with the opposite result.
        const int focusedAt = bar->value();
        wheelOver(box, -120);
        EXPECT_NE(shown(box), before) << "a focused box takes the wheel";
        EXPECT_EQ(bar->value(), focusedAt);
    }
}
