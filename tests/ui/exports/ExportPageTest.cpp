/*
 * Drives the export page and the export sheet as a user would, with ticked boxes, period dates and
 * a click, then reads back the files, the alerts and the closing notification. Records come from
 * the fixture's client, session and bill helpers, and the target folder comes from a picker that
 * answers without a dialog. The outcome gathers in three shared places: `boxes.alerts`,
 * `center.posted` and `picker.titles`; tests that run more than once clear the first two between
 * runs. Localization, tool folder, save folder provider and picker are program-wide settings, so
 * what SetUp installs TearDown takes back. Exports of the same day number their folders, so the
 * order of runs decides the paths expected.
 */
#include "../clients/ClientPagesFixture.h"

#include "model/AccElement.h"
#include "accounting/Accounting.h"
#include "accounting/Money.h"
#include "controls/FieldRefusal.h"
#include "controls/TextualAndVisualDatePickerElement.h"
#include "model/ExternalInvoice.h"
#include "model/ProtocolItem.h"
#include "model/RichText.h"
#include "model/TemplateContainer.h"
#include "diskimage/DmgStorageManager.h"
#include "diskimage/StorageImage.h"
#include "exports/ExportSheetViewController.h"
#include "exports/ExportSubViewController.h"
#include "exports/ExportViewController.h"
#include "documents/CreateBillGeneratePdfViewController.h"
#include "finances/BillCreation.h"
#include "protocols/Rtf.h"
#include "shell/AppState.h"
#include "shell/CountryLocalization.h"
#include "shell/FilePicker.h"
#include "shell/Shell.h"
#include "shell/SystemErrorText.h"

#include "../../core/documents/TestWorkbook.h"
#include "FileSizeLimit.h"
#include "PrivateMount.h"
#include "Screenshots.h"
#include "SqliteDiskFull.h"
#include "TestOutput.h"
#include "TestFiles.h"
#include "WaitUntil.h"
#include "WithoutPermissionOverride.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <ostream>

namespace {

// Answers the question for a folder without opening a dialog, and keeps a record of having been
// asked. Tests use the record to tell a run that stopped before the question from one that went on
// to write.
class FolderPicker : public FilePicker
{
public:
    // The title is noted before the answer is given, so a cancelled question counts as well. The
    // EXPECT does not stop the run: a question that allows no folders fails the test, but the
    // export still gets its answer.
    std::optional<QUrl> pickFile(const QString &title, bool canChooseDirectories,
                                 const std::optional<QStringList> &) override
    {
        titles << title;
        EXPECT_TRUE(canChooseDirectories);
        return answer;
    }
    // An unset value stands for a cancelled dialog. SetUp points it at `target`; a test may reset
    // it or point it at another folder before the click.
    std::optional<QUrl> answer;
    // One entry for each question, in order, so its size is the number of times a folder was asked
    // for.
    QStringList titles;
};

// The export page over a real encrypted document image made by our disk
// image tool in the test's own folder.
class ExportPageTest : public ClientPagesFixture
{
protected:
    using Sub = ExportSubViewController;

    // The base fixture is set up first because the steps after it build on it; TearDown goes the
    // other way round and ends with the base. Germany is the starting country, and tests that need
    // BMD switch to Austria themselves.
    void SetUp() override
    {
        ClientPagesFixture::SetUp();
        SetLocalization(QStringLiteral("de"));
        Shell::setToolFolder(QStringLiteral(SORVALIN_BIN_DIR));
        save = Therapist::saveFolder();
        QDir().mkpath(save);
        // The provider holds `this` and reads `save` whenever it is asked, so it must not outlive
        // the fixture; TearDown replaces it with nullptr.
        DmgStorageManager::setSaveFolderProvider([this] { return std::optional<QString>(save); });
        FilePicker::install(&picker);
        // A fatal failure here makes GoogleTest leave out the test body but still call TearDown,
        // so the settings made above are taken back in that case too.
        ASSERT_TRUE(target.isValid());
        picker.answer = QUrl::fromLocalFile(target.path());
    }
    // Images are detached while the save folder provider is still in place and before the base
    // fixture goes. The temporary target folder is a member and is deleted later still, with the
    // fixture object.
    void TearDown() override
    {
        // `picker` is a member of this fixture, so the program must let go of its address before
        // the object ends.
        FilePicker::install(nullptr);
        DmgStorageManager::detachAllMountedDevices();
        DmgStorageManager::setSaveFolderProvider(nullptr);
        Shell::setToolFolder(QString());
        SetLocalization(std::nullopt);
        ClientPagesFixture::TearDown();
    }

    // Gives the client a session that has its name and date before the client takes it. The
    // pointer goes back to the caller, who adds costs, recordings or protocols as the test needs
    // them.
    Session *session(Client *c, const QString &name, const QDateTime &when)
    {
        Session *s = Session::create();
        s->setName(name);
        s->setDateTime(when);
        c->addSession(s);
        return s;
    }
    // A file stored in the image for the client; its address inside the image.
    QUrl stored(const Client *c, const QString &name, const QByteArray &content)
    {
        // The content is first written as an ordinary file in the test's home folder, as the copy
        // into the image needs a source on disk. The same name is used inside the client's folder
        // of the image.
        const QString source = home.path() + QStringLiteral("/") + name;
        QFile f(source);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        // Both optionals are dereferenced unchecked: this needs a document image and a folder for
        // the client, which the set-up has to provide before the first call.
        const StorageImage image = *DmgStorageManager::documentImage();
        const QUrl inside = QUrl::fromLocalFile(*DmgStorageManager::clientFolderPath(image, c->id()) + QLatin1Char('/') + name);
        EXPECT_TRUE(DmgStorageManager::copyDocumentToSVFiles(QUrl::fromLocalFile(source), inside, false, false));
        return inside;
    }
    // In Austria (BMD is offered outside Germany): a bill of yesterday's
    // sessions, paid in cash and cancelled ("Stornieren", "Ja"). The Storno,
    // which has no invoice yet.
    AccElement *cancelledBill(const QList<double> &costs = {120}, bool vat = false)
    {
        // The country stays Austria after the call, so the export page that a test opens next
        // offers BMD as well.
        SetLocalization(QStringLiteral("at"));
        Client *kl01 = client(QStringLiteral("KL01"));
        BillCreation creation;
        // One session for each cost, all of yesterday: the default {120} gives a bill over one
        // session, {83.33, 83.33} a bill over two.
        for (const double cost : costs) {
            Session *s = session(kl01, QStringLiteral("Erstgespräch"), QDateTime::currentDateTime().addDays(-1));
            s->setCost_(cost);
            creation.selectedSessions << s;
        }
        creation.activeClient = kl01;
        creation.receiverMode = ReceiverMode::None;
        creation.setCashPaid = true;
        creation.applyVat = vat;
        creation.CreateBill();
        // The bill is finished some time after CreateBill returns. Waiting for the paid mark and
        // the invoice together makes sure that the Storno below meets a complete bill and not one
        // still being made.
        EXPECT_TRUE(waitUntil([this] {
            AccElement *e = therapist->prop_accElements().value(0);
            return e && e->paid() && e->ExternalInvoiceCreated();
        }));
        // The bill is expected at the front of the list and its Storno at the end, and the tests
        // rely on the same places. Without a bill the result is null, which is why callers check
        // it with ASSERT_TRUE before use.
        AccElement *bill = therapist->prop_accElements().value(0);
        if (!bill)
            return nullptr;
        // The answer has to be lined up before the Storno is requested, because the question comes
        // up within that call.
        boxes.answer(AlertResponse::FirstButton);
        Accounting::RequestStorno(bill);
        EXPECT_TRUE(bill->isCancelled());
        AccElement *storno = therapist->prop_accElements().last();
        EXPECT_EQ(storno->accountingType(), AccountingType::Storno);
        EXPECT_FALSE(storno->ExternalInvoiceCreated()) << "a Storno gets its invoice from the export";
        return storno;
    }
    // Clicks 6 pixels from the left edge at half height, for a box 20 pixels high at (6, 10). That
    // meets a check box's indicator; the middle of a stretched box can lie right of its label,
    // where a click does not toggle it.
    static void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2)); }
    // Runs the page once with "BMD-Export" and "DATEV-Export" ticked, and
    // "Alle Rechnungen des Zeitraums" with or without the anonymous copies.
    void exportBillsWithBookings(bool anonymousCopies = true, bool allBills = true)
    {
        // Each call opens a page of its own, so no tick is carried over from the run before. What
        // does carry over is in the records: an invoice made by one run is there for the next.
        ExportViewController page;
        page.resize(1100, 720);
        page.show();
        Sub &sub = *page.exportSection;
        for (QCheckBox *box : {sub.checkBox(Sub::exportBmdFinance), sub.checkBox(Sub::exportDatevFinance)})
            click(box);
        // The parent box ticks both kinds of copies at once, and a further click takes the
        // anonymous one away again. So (true, true) leaves both flags set, (false, true) the
        // client's copy alone, and with `allBills` false neither is set, whatever
        // `anonymousCopies` says.
        if (allBills)
            click(sub.cbAllBill);
        if (allBills && !anonymousCopies)
            click(sub.checkBox(Sub::exportAllBillsFinance));
        // Checked before the export is started, so that a click that missed its box shows up here
        // and not as a puzzling list of files.
        EXPECT_EQ(sub.flag(Sub::exportAllBillsClient), allBills);
        EXPECT_EQ(sub.flag(Sub::exportAllBillsFinance), allBills && anonymousCopies);
        // Messages from making the bill or from an earlier run are dropped, so that the caller
        // finds what this one click caused.
        boxes.alerts.clear();
        center.posted.clear();
        click(sub.exportButton);
    }
    // The tests read index 0 as the chosen clients, 2 as the long protocols, 3 as the recordings,
    // 4 as the session documents and 5 as the clients' bills. The text is compared and not a
    // number, as it is what the user sees.
    static QString counter(Sub &sub, int i) { return sub.counterLabels[size_t(i)]->text(); }
    // The alert that stands for the run's last word where the desktop shows
    // no notifications.
    static AlertRequest lastWordAlert(const NotificationRequest &notification)
    {
        // Used for screenshots alone: the title and body of the notification are laid out as a
        // message with the two answers as buttons.
        AlertRequest alert{AlertRequest::Style::Informational, notification.title, notification.body};
        alert.buttons = {QStringLiteral("Öffnen"), QStringLiteral("Zurück")};
        return alert;
    }
    // The run's last word: what it left out or made otherwise, then the
    // question whether to open it.
    static QString doneWith(const QStringList &notes)
    {
        // Parts are separated by a blank line and the question stands last. With no notes the
        // result is the question alone, which tests also use with endsWith to check the end of a
        // longer text.
        return (notes + QStringList{QStringLiteral("Ihr Export wurde fertiggestellt! Wollen Sie ihn öffnen?")})
            .join(QStringLiteral("\n\n"));
    }
    // The folder name carries today's date, such as Export_10.12.2024. A further export on the
    // same day finds that name taken and gets "(1)", then "(2)", which callers pass as the suffix.
    // A path below the folder can be passed the same way.
    QString dated(const QString &suffix = {}) const
    {
        return target.path() + QStringLiteral("/Export_") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))
            + suffix;
    }
    // The folders below `folder` that hold nothing.
    static QStringList emptyFoldersBelow(const QString &folder)
    {
        // Paths are relative to `folder`, which is itself not reported. A folder holding another
        // folder does not count as empty: of a/b with nothing in b, just "a/b" is listed. A
        // `folder` that does not exist gives an empty list.
        QStringList out;
        QDirIterator it(folder, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Hidden entries count as content, so a folder with nothing but a hidden file in it is
            // not reported as empty.
            if (QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
                out << QDir(folder).relativeFilePath(path);
        }
        return out;
    }
    // Gives relative paths with hidden files included, so a leftover temporary file would show up
    // in a comparison. A missing folder gives an empty list, as an empty one does; tests that must
    // tell them apart ask for the folder as well.
    static QStringList filesBelow(const QString &folder)
    {
        QStringList out;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(folder).relativeFilePath(it.next());
        // The iterator's order depends on the file system, so the list is sorted to compare with a
        // fixed one. The order is by character code: "neue Session(1).m4a" comes before "neue
        // Session.m4a", and "Zweite" before "neue Session".
        out.sort();
        return out;
    }

    // Found once in SetUp and kept here, as the provider reads it from this object for as long as
    // it is installed.
    QString save;
    // The folder chosen for the export unless a test picks another; it is new for each test, so a
    // first export finds no dated folder in it.
    QTemporaryDir target;
    // Has to be a member and not a local of SetUp, since the program holds its address until
    // TearDown.
    FolderPicker picker;
};

}

// Follows one export from the choice of clients and period to the files, the closing notification
// and a second run. It covers two sessions of the same name, a session outside the period, and a
// payment on the edge of the period that has no invoice file.
TEST_F(ExportPageTest, TwoClientsExportIntoOneDatedFolder)
{
    Client *kl01 = client(QStringLiteral("KL01"));
    Client *kl02 = client(QStringLiteral("KL02"));
    const QDate day(2024, 12, 10);
    // Two sessions of the same client share a name on purpose: their files would overwrite each
    // other if the export did not number the second one.
    Session *first = session(kl01, QStringLiteral("neue Session"), QDateTime(day, QTime(9, 0)));
    Session *second = session(kl01, QStringLiteral("neue Session"), QDateTime(day.addDays(1), QTime(9, 0)));
    // Forty days after 10 December is 19 January 2025, outside the period set below, so this
    // session must appear in no count and no file.
    session(kl01, QStringLiteral("später"), QDateTime(day.addDays(40), QTime(9, 0)));
    session(kl02, QStringLiteral("Erstgespräch"), QDateTime(day, QTime(0, 0)));
    // The stored names differ from the names expected in the export: a1b2.m4a comes out as "neue
    // Session.m4a", and the voice protocol under the same session name with "_vp" added.
    first->setSessionRecording(stored(kl01, QStringLiteral("a1b2.m4a"), "eins"));
    first->setSessionVoiceProtocoll(stored(kl01, QStringLiteral("Befund.pdf"), "%PDF"));
    second->setSessionRecording(stored(kl01, QStringLiteral("c3d4.m4a"), "zwei"));

    // A session bill kept without its invoice files: its booking goes
    // without a document, and nothing of the export failed.
    auto *payment = context()->insert<AccElement>();
    // The booking has a number and a paid date but no invoice, which leads to the one note
    // expected in the closing notification.
    payment->setType(QStringLiteral("Sessiontransaktion"));
    payment->setCbt(120);
    payment->setBillCode(QStringLiteral("2024-1"));
    payment->setDateTime(QDateTime(day, QTime(9, 0)));
    payment->setPaid(true);
    payment->setPaidAtDate(QDateTime(day.addDays(-9), QTime(0, 0))); // the first instant of the period
    therapist->addAccElement(payment);

    ExportViewController page;
    page.resize(1100, 720);
    page.show();
    Sub &sub = *page.exportSection;
    EXPECT_TRUE(sub.bmdExportOt->isHidden()) << "no BMD in Germany";
    QTableView *table = page.clientList->clientListView();
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::ExtendedSelection);
    // Select together with Rows adds the row to what is already chosen; selecting with a clear
    // would leave the second client alone.
    table->selectionModel()->select(table->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->selectionModel()->select(table->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(sub.ActiveClients().size(), 2);
    EXPECT_EQ(counter(sub, 0), QStringLiteral("2"));

    sub.setDtExportFromDatePicker(QDate(2024, 12, 1));
    sub.setDtExportUntilDatePicker(QDate(2024, 12, 31));
    // A counter stays at 0 until its box is ticked, even though two recordings lie within the
    // period.
    EXPECT_EQ(counter(sub, 3), QStringLiteral("0")) << "recordings not chosen yet";
    for (Sub::Flag f : {Sub::exportSessionRecordings, Sub::exportSessionDocuments, Sub::exportLongProtocol,
                        Sub::exportAllProtocols, Sub::exportDatevFinance})
        click(sub.checkBox(f));
    EXPECT_TRUE(sub.flag(Sub::exportDatevFinance));
    // Three is made up of KL01's sessions of 10 and 11 December and KL02's one of 10 December; the
    // session in January is not counted.
    EXPECT_EQ(counter(sub, 2), QStringLiteral("3")) << "sessions of the period, the first instant included";
    EXPECT_EQ(counter(sub, 3), QStringLiteral("2"));
    EXPECT_EQ(counter(sub, 4), QStringLiteral("1"));
    // Unticking brings the counter back to 0 and keeps the long protocols out of the files below.
    // The other protocol box stays ticked, which is where the folder "Protokolle" comes from.
    click(sub.checkBox(Sub::exportLongProtocol));
    EXPECT_EQ(counter(sub, 2), QStringLiteral("0"));
    saveScreenshot(&page, QStringLiteral("export-page"));

    click(sub.exportButton);
    EXPECT_TRUE(boxes.alerts.isEmpty()) << boxes.alerts.value(0).messageText.toStdString();
    EXPECT_EQ(picker.titles, QStringList{QStringLiteral("Ordner für Export auswählen")});
    const QStringList files = filesBelow(dated());
    // The whole list is compared, so a file too many fails as well as one missing. KL02 has
    // protocols but no audio folder, having no recordings, and the January session gives no
    // protocol.
    EXPECT_EQ(files, (QStringList{QStringLiteral("DATEVExport/EXTF_DATEVExport.csv"),
                                  QStringLiteral("KL01/Audio/neue Session(1).m4a"),
                                  QStringLiteral("KL01/Audio/neue Session.m4a"),
                                  QStringLiteral("KL01/Audio/neue Session_vp.pdf"),
                                  QStringLiteral("Protokolle/KL01/Anamnese.rtf"),
                                  QStringLiteral("Protokolle/KL01/neue Session(1).rtf"),
                                  QStringLiteral("Protokolle/KL01/neue Session.rtf"),
                                  QStringLiteral("Protokolle/KL02/Anamnese.rtf"),
                                  QStringLiteral("Protokolle/KL02/Erstgespräch.rtf")}))
        << files.join(QLatin1Char('\n')).toStdString();
    // The names alone would not show a mix-up. The content "zwei" proves that the number went to
    // the later session's recording and that the first was not copied twice.
    QFile copy(dated() + QStringLiteral("/KL01/Audio/neue Session(1).m4a"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("zwei"));
    QFile rtf(dated() + QStringLiteral("/Protokolle/KL01/Anamnese.rtf"));
    ASSERT_TRUE(rtf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(Rtf::ReadRtf(rtf.readAll())) << "our reader takes the document";
    QFile datev(dated() + QStringLiteral("/DATEVExport/EXTF_DATEVExport.csv"));
    ASSERT_TRUE(datev.open(QIODevice::ReadOnly));
    // The file has two header lines and one booking, with no line break after the last: three
    // lines give two breaks. Without the payment there would be one.
    EXPECT_EQ(datev.readAll().count("\r\n"), 2) << "the payment at the period's first instant is booked";
    keepTestOutput(datev.fileName());

    // The missing document is told as a note in the one closing notification, not as a warning: no
    // alert came up and the title still says that the export is done.
    ASSERT_EQ(center.posted.size(), 1);
    EXPECT_EQ(center.posted[0].title, QStringLiteral("Export fertig!"));
    EXPECT_EQ(center.posted[0].body,
              doneWith({QStringLiteral(
                  "Zur Buchung 2024-1 gibt es keine anonymisierte Rechnungsdatei; sie steht daher ohne Beleg im "
                  "Buchungsexport. Um den Beleg mitzugeben, erstellen Sie die Rechnungsdateien unter „Finanzen“ mit "
                  "einem Rechtsklick auf die Transaktion und „Rechnung öffnen“ und exportieren erneut, oder Sie "
                  "exportieren „Alle Rechnungen des Zeitraums“ mit „Kopie für Finanzen (anonym)“ mit.")}));
    EXPECT_EQ(sub.exportPath, QUrl::fromLocalFile(dated()));

    // The dated folder exists by now, so the second run must take "(1)" and leave the first export
    // as it is.
    click(sub.exportButton);
    EXPECT_TRUE(QFileInfo::exists(dated(QStringLiteral("(1)")) + QStringLiteral("/DATEVExport/EXTF_DATEVExport.csv")));
}

// A period date the date field refuses exports nothing with the date shown
// from before: no folder is asked for, the word stays under the date and a
// box names the field. A valid date then exports once.
TEST_F(ExportPageTest, ARefusedPeriodDateExportsNothing)
{
    Client *kl01 = client(QStringLiteral("KL01"));
    session(kl01, QStringLiteral("Erstgespräch"), QDateTime(QDate(2024, 12, 10), QTime(9, 0)));
    ExportViewController page;
    page.resize(1100, 720);
    page.show();
    // Qt gives keyboard focus to widgets of the active window, so the page is made active before
    // dates are typed into its fields.
    QApplication::setActiveWindow(&page);
    Sub &sub = *page.exportSection;
    sub.setDtExportFromDatePicker(QDate(2024, 12, 1));
    sub.setDtExportUntilDatePicker(QDate(2024, 12, 31));
    click(sub.checkBox(Sub::exportAllProtocols));
    // Each row has the field's name as the message shows it, the field, and a valid date one day
    // off the one set above, so that taking it over can be told from keeping the old date.
    const struct
    {
        const char *label;
        TextualAndVisualDatePickerElement *date;
        QDate valid;
    } rows[] = {{"Von", sub.fromPicker, QDate(2024, 11, 30)}, {"Bis", sub.untilPicker, QDate(2024, 12, 30)}};
    // Counts the exports that should have asked for a folder so far. It runs on over both rows,
    // because `picker.titles` is not cleared between them.
    int runs = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        // Return ends the entry, so the field judges the typed text before the export button is
        // clicked.
        const auto type = [&row](const QString &typed) {
            typeDate(row.date, typed);
            QTest::keyClick(row.date, Qt::Key_Return);
        };
        const QDate shown = row.date->date();
        // February 2024 has 29 days, so the text has the form of a date without being one.
        type(QStringLiteral("31.02.2024"));
        // Cleared after the typing, so that the one box expected below can come from the click
        // alone.
        boxes.alerts.clear();
        center.posted.clear();
        click(sub.exportButton);
        EXPECT_EQ(picker.titles.size(), runs) << "no folder asked for";
        EXPECT_TRUE(center.posted.isEmpty());
        EXPECT_EQ(row.date->date(), shown);
        // The label is kept for the second half of the pass, where the same one must have vanished
        // once a valid date is taken.
        const QLabel *word = FieldRefusal::of(row.date->findChild<QLineEdit *>());
        EXPECT_TRUE(word->isVisible());
        EXPECT_EQ(word->text(), notADate(QStringLiteral("31.02.2024")));
        EXPECT_EQ(alertTexts(), QStringList{notTakenBox(QString::fromUtf8(row.label), QStringLiteral("31.02.2024"),
                                                        QStringLiteral("exportiert"))});
        if (runs == 0)
            saveScreenshot(&page, QStringLiteral("export-page-date-refused"));

        type(row.valid.toString(QStringLiteral("dd.MM.yyyy")));
        boxes.alerts.clear();
        click(sub.exportButton);
        // The refused click left the count as it was and this one raises it by one: 1 after "Von",
        // 2 after "Bis".
        EXPECT_EQ(picker.titles.size(), ++runs) << "exported once";
        EXPECT_TRUE(alertTexts().isEmpty());
        EXPECT_FALSE(word->isVisible());
        ASSERT_FALSE(center.posted.isEmpty());
        EXPECT_EQ(center.posted.last().title, QStringLiteral("Export fertig!"));
    }
    // Each field kept its valid date while the other one was being refused, so the period ends up
    // as 30 November to 30 December.
    EXPECT_EQ(sub.exportFrom().date(), QDate(2024, 11, 30));
    EXPECT_EQ(sub.exportUntil().date(), QDate(2024, 12, 30));
}

// Covers how a parent box and its two children follow each other, and which choices count as an
// export. It ends with a cancelled folder question, after which the target must still be empty.
TEST_F(ExportPageTest, ParentBoxesAndTheChoiceCheck)
{
    ExportViewController page;
    page.resize(1100, 720);
    page.show();
    Sub &sub = *page.exportSection;
    // One ticked child out of two puts the parent in between. Clicking the parent then ticks both
    // children, and clicking it again clears both, so the half state is never left by losing the
    // tick that was there.
    click(sub.checkBox(Sub::exportBillsClient));
    EXPECT_EQ(sub.cbBill->checkState(), Qt::PartiallyChecked);
    click(sub.cbBill);
    EXPECT_TRUE(sub.flag(Sub::exportBillsClient) && sub.flag(Sub::exportBillsFinance));
    EXPECT_TRUE(sub.checkBox(Sub::exportBillsFinance)->isChecked());
    click(sub.cbBill);
    EXPECT_FALSE(sub.flag(Sub::exportBillsClient) || sub.flag(Sub::exportBillsFinance));
    EXPECT_EQ(sub.cbBill->checkState(), Qt::Unchecked);
    // Here the flag is set from code and not by a click: the box and the parent's state must
    // follow in this direction too.
    sub.setFlag(Sub::exportAllBillsFinance, true);
    EXPECT_TRUE(sub.checkBox(Sub::exportAllBillsFinance)->isChecked()) << "a box and its flag agree";
    EXPECT_EQ(sub.cbAllBill->checkState(), Qt::PartiallyChecked);
    // Taken back so that nothing but BMD is chosen for the next step.
    sub.setFlag(Sub::exportAllBillsFinance, false);

    // In Germany the BMD box is hidden. Its flag alone therefore does not count as a choice, and
    // the warning comes before any folder is asked for.
    sub.setFlag(Sub::exportBmdFinance, true);
    click(sub.exportButton);
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts[0].messageText, QStringLiteral("Bitte wählen Sie mindestens einen Export aus!"));
    EXPECT_EQ(boxes.alerts[0].style, AlertRequest::Style::Warning);
    EXPECT_TRUE(picker.titles.isEmpty());

    // The page stays open while the country changes. The BMD flag is still set from before and now
    // counts, so the same click gets past the check.
    SetLocalization(QStringLiteral("at"));
    EXPECT_FALSE(sub.bmdExportOt->isHidden()) << "shown again when the country changes";
    // The unset answer plays the cancelled dialog.
    picker.answer.reset();
    click(sub.exportButton);
    // Still the one warning from the earlier click, as the list was not cleared: cancelling brings
    // no message of its own.
    EXPECT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(picker.titles.size(), 1) << "the folder is asked for; cancelled, nothing is written";
    EXPECT_TRUE(QDir(target.path()).isEmpty());
}

// A user's own short-protocol template without a place for a session's
// boxes: the user is told which ones the table leaves out.
TEST_F(ExportPageTest, TheShortProtocolNamesTheBoxesItsTemplateLeavesOut)
{
    Session *s = session(client(QStringLiteral("KL01")), QStringLiteral("Erstgespräch"),
                         QDateTime(QDate(2024, 12, 10), QTime(9, 0)));
    // The order of this list matters: the warning names a box by its header and its place, here
    // "Anliegen" as field 1 and "Sonstiges" as field 2.
    QList<ProtocolItem *> shortBoxes;
    for (const QString &header : {QStringLiteral("Anliegen"), QStringLiteral("Sonstiges")}) {
        auto *item = context()->insert<ProtocolItem>();
        item->setHeader(header);
        item->setAttributedContent(RichText::fromPlainText(header + QStringLiteral(" Text")));
        shortBoxes << item;
    }
    s->setShortProtocols(shortBoxes);
    // A template of another kind: it has no short-protocol markers at all.
    const QString own = home.path() + QStringLiteral("/Kurz.xlsx");
    // The template is copied out of the program's resources into an ordinary file, as a template
    // of the user's own would be.
    ASSERT_TRUE(QFile::copy(QStringLiteral(":/templates/xlsx/TemplateProof.xlsx"), own));
    therapist->templates()->setTemplateShortprotocol(QUrl::fromLocalFile(own));

    ExportViewController page;
    page.resize(1100, 720);
    page.show();
    Sub &sub = *page.exportSection;
    QTableView *table = page.clientList->clientListView();
    // The client is chosen in the table before the export; the boxes named in the warning belong
    // to that client's session.
    table->selectionModel()->select(table->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    sub.setDtExportFromDatePicker(QDate(2024, 12, 1));
    sub.setDtExportUntilDatePicker(QDate(2024, 12, 31));
    sub.setFlag(Sub::exportShortProtocol, true);
    click(sub.exportButton);
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts[0].messageText, QStringLiteral("Achtung"));
    EXPECT_EQ(boxes.alerts[0].style, AlertRequest::Style::Warning);
    EXPECT_TRUE(boxes.alerts[0].informativeText.contains(QStringLiteral("„Anliegen“ (Feld 1), „Sonstiges“ (Feld 2)")))
        << boxes.alerts[0].informativeText.toStdString();
    // The warning does not stop the run: the workbook is written even though the two boxes have no
    // place in it.
    EXPECT_TRUE(QFileInfo::exists(dated() + QStringLiteral("/Kurzprotokoll.xlsx")));
}

// Limits the size a file may reach instead of filling a disk, which lets small files through and
// stops large ones. It checks that the list of missing files and the files found in the folder
// never contradict each other.
TEST_F(ExportPageTest, AFullDiskGivesOneWarningNamingTheFilesNotWritten)
{
    // Two paid bills of the period: one with an attached invoice file, one
    // whose invoices are made as workbooks.
    Client *kl01 = client(QStringLiteral("KL01"));
    // Makes a paid booking with one session behind it, linked both by the session's id and by the
    // session itself. Payment follows two days after the bill: E24001 of 3 December is paid on the
    // 5th, E24002 of the 10th on the 12th, both within the period.
    const auto bill = [&](const QString &code, int day) {
        auto *e = context()->insert<AccElement>();
        e->setType(QStringLiteral("Sessiontransaktion"));
        e->setCbt(120);
        e->setBillCode(code);
        e->setSourceId(kl01->id());
        e->setBilledClient(kl01);
        e->setDateTime(QDateTime(QDate(2024, 12, day), QTime(9, 0)));
        e->setPaid(true);
        e->setPaidAtDate(QDateTime(QDate(2024, 12, day + 2), QTime(9, 0)));
        Session *s = session(kl01, QStringLiteral("Sitzung ") + code, e->dateTime());
        s->setCost(120);
        e->setSessionCodes(QStringList{s->id()});
        e->setBilledSessions({s});
        therapist->addAccElement(e);
        return e;
    };
    AccElement *attached = bill(QStringLiteral("E24001"), 3);
    bill(QStringLiteral("E24002"), 10);
    const QString own = home.path() + QStringLiteral("/Eigene.pdf");
    {
        QFile f(own);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The size is chosen to lie between the two limits used below: 1500 bytes do not fit under
        // 300 but do under 3000, so this invoice is refused in the first case and copied in the
        // second.
        f.write(QByteArray(1500, 'x'));
    }
    // With a file attached, E24001's invoice only has to be copied. E24002 has none, so the run
    // must make its workbooks, and those are larger than both limits.
    ASSERT_TRUE(attached->GetOrCreateExternalInvoice(AccElementAnonymity::anonym)->AddFile(QUrl::fromLocalFile(own)));

    ExportViewController page;
    page.resize(1100, 720);
    page.show();
    Sub &sub = *page.exportSection;
    sub.setDtExportFromDatePicker(QDate(2024, 12, 1));
    sub.setDtExportUntilDatePicker(QDate(2024, 12, 31));
    for (Sub::Flag f : {Sub::exportDatevFinance, Sub::exportFinanceExport, Sub::exportProfitOverview,
                        Sub::exportAllBillsFinance, Sub::exportAllBillsClient})
        sub.setFlag(f, true);

    // As on a full disk: nothing fits, or the small files fit and the
    // workbooks do not.
    struct Case
    {
        // The largest size of a single file in bytes, not the room for the whole export.
        rlim_t limit;
        QString header;
        // Says whether the dated folder should hold anything after the run, and with it which of
        // the files below are expected in the list of missing ones.
        bool somethingWritten;
    };
    // The failing case comes first on purpose. It must leave no dated folder, so that the second
    // case can be looked up under the same name without a number.
    const Case cases[] = {{300, QStringLiteral("Export fehlgeschlagen"), false},
                          {3000, QStringLiteral("Export unvollständig"), true}};
    // A run leaves no folder of its own empty: the one that wrote nothing
    // leaves none behind, so the next takes the same name. The user's own
    // empty folder beside stays.
    const QString ownFolder = target.path() + QStringLiteral("/Eigener Ordner");
    ASSERT_TRUE(QDir().mkpath(ownFolder));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.limit);
        boxes.alerts.clear();
        center.posted.clear();
        {
            // The limit lasts for the click alone. The checks after it run without it, so that
            // nothing the test itself writes is cut short.
            const FileSizeLimit limit(c.limit);
            click(sub.exportButton);
        }
        // Messages still waiting in the event queue are delivered now, so a second alert or a late
        // notification cannot slip past the counts below.
        QApplication::processEvents();
        const QStringList written = filesBelow(dated());
        EXPECT_EQ(!written.isEmpty(), c.somethingWritten) << written.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(QFileInfo::exists(dated()), c.somethingWritten);
        // Folders are made before their files, so a refused file could leave its folder behind. In
        // the first case the dated folder is gone altogether and the list is empty for that
        // reason.
        EXPECT_EQ(emptyFoldersBelow(dated()), QStringList());
        EXPECT_TRUE(QFileInfo(ownFolder).isDir());
        ASSERT_EQ(boxes.alerts.size(), 1) << "one message for the whole run";
        const AlertRequest &told = boxes.alerts[0];
        EXPECT_EQ(told.messageText, c.header);
        EXPECT_EQ(told.style, AlertRequest::Style::Warning);
        // The loop fails once for each notification and shows its text, which tells more than a
        // wrong count would.
        for (const NotificationRequest &n : center.posted)
            ADD_FAILURE() << "no notice besides the message: " << n.title.toStdString() << " | " << n.body.toStdString();
        // Every file not written is named, each once; a written one is not.
        const QStringList named = told.accessoryText.split(QLatin1Char('\n'));
        // A set drops repeated names, so equal sizes mean that no file is listed twice.
        EXPECT_EQ(QSet<QString>(named.begin(), named.end()).size(), named.size()) << "each named once";
        // The workbooks are too large under both limits, so they must be named in both cases.
        const QString workbooks[] = {QStringLiteral("Finanzzusammenfassung.xlsx"),
                                     QStringLiteral("Alle_Rechnungen_Einnahmen/Rechnung_E24002_Anonym.xlsx"),
                                     QStringLiteral("Alle_Rechnungen_Einnahmen/Rechnung_E24002.xlsx")};
        for (const QString &file : workbooks)
            EXPECT_TRUE(named.contains(file)) << file.toStdString() << " in " << told.accessoryText.toStdString();
        // These fit under 3000 bytes but not under 300: named as missing in the first case,
        // written and therefore not named in the second.
        const QString copies[] = {QStringLiteral("DATEVExport/EXTF_DATEVExport.csv"),
                                  QStringLiteral("DATEVExport/Rechnungen/Rechnung_E24001_Eigene.pdf"),
                                  QStringLiteral("Alle_Rechnungen_Einnahmen/Rechnung_E24001_Eigene.pdf")};
        for (const QString &file : copies)
            EXPECT_EQ(named.contains(file), !c.somethingWritten) << file.toStdString();
        // Compares with what is really in the folder, so a file that was written and listed as
        // missing all the same is caught even if it is in neither list above.
        for (const QString &file : written)
            EXPECT_FALSE(named.contains(file)) << file.toStdString();
    }

    // With room on the disk the same export is done.
    boxes.alerts.clear();
    // The folder of the second case kept the plain name because it holds files, so this complete
    // run goes into "(1)".
    click(sub.exportButton);
    EXPECT_TRUE(boxes.alerts.isEmpty());
    ASSERT_FALSE(center.posted.isEmpty());
    EXPECT_EQ(center.posted.last().title, QStringLiteral("Export fertig!"));
    EXPECT_TRUE(QFileInfo::exists(dated(QStringLiteral("(1)")) + QStringLiteral("/DATEVExport/EXTF_DATEVExport.csv")));
}

namespace {

// What refuses the files of an export, for the test below.
struct RefusedExport
{
    // The first kind is played with the folder's permissions, the other two with a disk mounted
    // over the folder.
    enum Refusal { noRight, readOnlyDisk, fullDisk } refusal;
    // Bytes still free on the full disk. With 0 the test expects that nothing was written,
    // otherwise that part of the export was.
    off_t roomLeft;
    // Names the screenshot, and serves as the case's text in failures and, shortened, as its test
    // name; it must therefore differ from case to case.
    const char *picture;
};

// GoogleTest finds this by the type of its argument, so it must stay in the same namespace as
// RefusedExport. Without it a failure would show the raw bytes of the struct.
void PrintTo(const RefusedExport &c, std::ostream *os)
{
    *os << c.picture;
}

// Adds a parameter to the page's fixture, which TEST_P needs, while set-up, helpers and clean-up
// stay those of ExportPageTest.
class ExportPageRefusedTest : public ExportPageTest, public ::testing::WithParamInterface<RefusedExport>
{
};

}

// A folder the program may not write, one on a read-only disk, one on a full
// disk and one whose disk has room for the smallest files only: the one
// message names what refused the files, with the folder and what to do, in
// the words the store and the calendar use, and lists the files missing; it
// guesses no more. On the disk with a little room left, the folder looks
// writable and not full once the refused workbooks are gone: the cause comes
// from the write the system refused. No folder the run made is left empty.
// (The disks need the right to mount: without it those cases are skipped.)
TEST_P(ExportPageRefusedTest, AnExportThatCannotBeWrittenNamesWhatRefusedIt)
{
    const RefusedExport &c = GetParam();
    Client *kl01 = client(QStringLiteral("KL01"));
    // One paid booking without an invoice file. Since the anonymous copies are not chosen below,
    // it has no document for the booking file, which adds the last paragraph expected in the
    // message.
    auto *e = context()->insert<AccElement>();
    e->setType(QStringLiteral("Sessiontransaktion"));
    e->setCbt(120);
    e->setBillCode(QStringLiteral("E24002"));
    e->setSourceId(kl01->id());
    e->setBilledClient(kl01);
    e->setDateTime(QDateTime(QDate(2024, 12, 10), QTime(9, 0)));
    e->setPaid(true);
    e->setPaidAtDate(QDateTime(QDate(2024, 12, 12), QTime(9, 0)));
    Session *s = session(kl01, QStringLiteral("Sitzung E24002"), e->dateTime());
    s->setCost(120);
    e->setSessionCodes(QStringList{s->id()});
    e->setBilledSessions({s});
    therapist->addAccElement(e);

    ExportViewController page;
    page.resize(1100, 720);
    page.show();
    Sub &sub = *page.exportSection;
    sub.setDtExportFromDatePicker(QDate(2024, 12, 1));
    sub.setDtExportUntilDatePicker(QDate(2024, 12, 31));
    for (Sub::Flag f : {Sub::exportDatevFinance, Sub::exportFinanceExport, Sub::exportAllBillsClient})
        sub.setFlag(f, true);

    // A folder of its own inside the target takes the refusal, so neither the permissions nor the
    // mounted disk touch the target folder itself.
    const QString chosen = target.path() + QStringLiteral("/Ziel");
    ASSERT_TRUE(QDir().mkpath(chosen));
    picker.answer = QUrl::fromLocalFile(chosen);
    // Filled while the disk is still mounted, as its content cannot be looked at afterwards. It
    // stays empty in the case without the right to write.
    QStringList leftEmpty;
    if (c.refusal == RefusedExport::noRight) {
        // Reading and entering stay allowed and only writing is taken away, so the folder can
        // still be chosen and looked into.
        ASSERT_TRUE(QFile::setPermissions(chosen, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        {
            // Permission bits do not hold back a process that may override them, such as one
            // running as root; for the click the test gives up that privilege.
            const WithoutPermissionOverride asTheUser;
            click(sub.exportButton);
        }
        QFile::setPermissions(chosen, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    } else {
        // The disk lives as long as this block, so both the export and the search for empty
        // folders have to happen inside it.
        const PrivateMount disk(chosen,
                                c.refusal == RefusedExport::readOnlyDisk ? PrivateMount::Disk::readOnly
                                                                         : PrivateMount::Disk::full,
                                c.roomLeft);
        // GTEST_SKIP leaves the test body at once, and the reason appears in the test's output.
        if (!disk.available())
            GTEST_SKIP() << disk.why().toStdString();
        click(sub.exportButton);
        leftEmpty = emptyFoldersBelow(chosen);
    }
    QApplication::processEvents();
    EXPECT_EQ(leftEmpty, QStringList());
    ASSERT_EQ(boxes.alerts.size(), 1) << "one message for the whole run";
    const AlertRequest &told = boxes.alerts[0];
    // True for three of the four cases. With 8192 bytes left the small files fit, so the header
    // says "unvollständig" and the first sentence speaks of parts of the export.
    const bool nothingWritten = c.roomLeft == 0;
    EXPECT_EQ(told.messageText, nothingWritten ? QStringLiteral("Export fehlgeschlagen")
                                               : QStringLiteral("Export unvollständig"));
    // The text keeps its place for the folder open, and `cause.arg(chosen)` fills it below. The
    // expected message is then built in a fixed order: what happened, the cause, the hint at the
    // list of files, and last the booking without its document.
    const QString cause = c.refusal == RefusedExport::noRight
        ? QStringLiteral("Sorvalin darf im Ordner „%1“ nicht schreiben (") + systemErrorText(EACCES)
            + QStringLiteral("). Bitte geben Sie Ihrem Benutzerkonto im Dateimanager (unter „Eigenschaften“ › "
                             "„Berechtigungen“) das Recht, in diesem Ordner zu schreiben.")
        : c.refusal == RefusedExport::readOnlyDisk
        ? QStringLiteral("Der Ordner „%1“ liegt auf einem schreibgeschützten Datenträger. Bitte heben Sie den "
                         "Schreibschutz des Datenträgers auf.")
        : QStringLiteral("Auf dem Datenträger des Ordners „%1“ ist nicht genug Platz. Bitte schaffen Sie Platz auf dem "
                         "Datenträger.");
    // The booking without its document is named after them.
    EXPECT_TRUE(told.informativeText.startsWith(
        (nothingWritten ? QStringLiteral("Es konnte keine Datei des Exports geschrieben werden.")
                        : QStringLiteral("Nicht alle Teile des Exports konnten erstellt werden."))
        + QStringLiteral("\n\n") + cause.arg(chosen)
        + QStringLiteral("\n\nDie unten genannten Dateien fehlen im Export.\n\nZur Buchung E24002 ")))
        << told.informativeText.toStdString();
    // The invoice workbook does not fit even on the disk with a little room.
    EXPECT_TRUE(told.accessoryText.split(QLatin1Char('\n'))
                    .contains(QStringLiteral("Alle_Rechnungen_Einnahmen/Rechnung_E24002.xlsx")))
        << told.accessoryText.toStdString();
    // The alert is the only word of a failed or incomplete run; a closing notification would tell
    // the user the same thing twice.
    EXPECT_TRUE(center.posted.isEmpty());
    saveAlertScreenshot(told, QString::fromLatin1(c.picture));
}

// The full disk appears twice, once with no room and once with 8192 bytes, because the two differ
// in header, first sentence and what is left in the folder.
INSTANTIATE_TEST_SUITE_P(Refusals, ExportPageRefusedTest,
                         ::testing::Values(RefusedExport{RefusedExport::noRight, 0, "export-failed-no-right"},
                                           RefusedExport{RefusedExport::readOnlyDisk, 0, "export-failed-read-only"},
                                           RefusedExport{RefusedExport::fullDisk, 0, "export-failed-full"},
                                           RefusedExport{RefusedExport::fullDisk, 8192, "export-incomplete-nearly-full"}),
                         [](const ::testing::TestParamInfo<RefusedExport> &info) {
                             // Test names may hold letters, digits and underscores, so the prefix
                             // and the hyphens go: "export-failed-no-right" becomes
                             // "failednoright".
                             QString name = QString::fromLatin1(info.param.picture).remove(QStringLiteral("export-"));
                             return name.remove(QLatin1Char('-')).toStdString();
                         });

namespace {

// The booking lines of a booking file, each split into its fields; the
// column names (and DATEV's header) are left out.
QList<QStringList> bookingLines(const QString &file, int headerLines)
{
    // A file that cannot be opened gives no lines. A missing booking file therefore shows up in
    // the callers' counts and not as an error here.
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> out;
    const QList<QByteArray> lines = f.readAll().split('\n');
    // Starts behind the header, at index 1 for BMD and 2 for DATEV. Lines end with "\r\n", so
    // after the split at "\n" trimming takes off the "\r" that would otherwise stick to the last
    // field.
    for (qsizetype i = headerLines; i < lines.size(); ++i)
        out << QString::fromLatin1(lines[i].trimmed()).split(QLatin1Char(';'));
    return out;
}

// The adviser's two booking files below the export folder, where their lines
// name the reference number and link the invoice.
struct Package
{
    // Relative to the dated folder. The links inside the file are in turn relative to the folder
    // this file lies in.
    QString file;
    int headerLines;
    // Both columns count from 0, as they are used directly as an index into the split fields.
    int codeColumn;
    int linkColumn;
};
// The two formats differ in header lines and columns but carry the same facts, so tests go through
// this table and check both files with the same code.
const Package packages[] = {{QStringLiteral("BMDExport/BMDExport.csv"), 1, 16, 17},
                            {QStringLiteral("DATEVExport/EXTF_DATEVExport.csv"), 2, 10, 19}};

}

// The tax adviser's packages hold a Storno's invoice from the first export
// on: the run makes it, then copies it beside both booking files.
TEST_F(ExportPageTest, AStornosInvoiceIsInTheAdvisersPackagesOnTheFirstExport)
{
    AccElement *storno = cancelledBill();
    ASSERT_TRUE(storno);

    exportBillsWithBookings();

    EXPECT_TRUE(boxes.alerts.isEmpty()) << boxes.alerts.value(0).messageText.toStdString() << " | "
                                        << boxes.alerts.value(0).accessoryText.toStdString();
    ASSERT_FALSE(center.posted.isEmpty());
    EXPECT_EQ(center.posted.last().title, QStringLiteral("Export fertig!"));
    // The adviser gets the anonymous copy; its name differs from the client's copy by "_Anonym".
    const QString invoice = QStringLiteral("Rechnung_") + storno->billCode() + QStringLiteral("_Anonym.xlsx");
    EXPECT_TRUE(QFileInfo::exists(dated() + QStringLiteral("/Alle_Rechnungen_Einnahmen/") + invoice));
    for (const Package &p : packages) {
        SCOPED_TRACE(p.file.toStdString());
        const QString file = dated() + QLatin1Char('/') + p.file;
        keepTestOutput(file);
        const QString folder = QFileInfo(file).path();
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Rechnungen/") + invoice))
            << filesBelow(folder).join(QLatin1Char('\n')).toStdString();
        const QList<QStringList> lines = bookingLines(file, p.headerLines);
        ASSERT_EQ(lines.size(), 2) << "the bill and its Storno";
        bool stornoBooked = false;
        for (const QStringList &fields : lines) {
            // Fatal, because the fields are indexed right below. The link column is the larger of
            // the two, so this one check covers the code column as well: for DATEV at least 20
            // fields are needed.
            ASSERT_GT(fields.size(), p.linkColumn);
            const QString link = fields[p.linkColumn];
            EXPECT_FALSE(link.isEmpty()) << fields[p.codeColumn].toStdString() << " has no document";
            // The link is followed from the booking file's own folder, as a reader of the package
            // would, so a link that names the right file but the wrong place fails.
            EXPECT_TRUE(QFileInfo::exists(folder + QLatin1Char('/') + link)) << link.toStdString();
            if (fields[p.codeColumn] == storno->billCode()) {
                // Without this mark the comparison of the link could be passed over unnoticed if
                // no line carried the Storno's number.
                stornoBooked = true;
                EXPECT_EQ(link.toStdString(), (QStringLiteral("Rechnungen/") + invoice).toStdString());
            }
        }
        EXPECT_TRUE(stornoBooked);
    }
}

// The same Storno whose session changed since, exported into a folder the
// program may not write: no invoice is written, so the warning says what
// refused the files and nothing of what its invoice would show; once the
// folder may be written, the run's last word says it.
TEST_F(ExportPageTest, AnExportItsFolderRefusesSaysNothingOfTheInvoiceItDidNotWrite)
{
    // Booked with 75; the session is raised to 80 in the step after next, so the bookings and the
    // session no longer agree.
    AccElement *storno = cancelledBill({75});
    ASSERT_TRUE(storno);
    therapist->prop_accElements().value(0)->billedClient()->prop_sessions().value(0)->setCost(80);
    // Only the beginning of the sentence, enough to find it at the start of the second run's
    // closing words.
    const QString bookingOnly = QStringLiteral("Die Rechnung %1 weist nur den gebuchten Betrag aus").arg(storno->billCode());

    ASSERT_TRUE(QFile::setPermissions(target.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    {
        // Covers the whole helper, page and click included, and ends before the right to write is
        // given back.
        const WithoutPermissionOverride asTheUser;
        exportBillsWithBookings();
    }
    QFile::setPermissions(target.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QApplication::processEvents();
    ASSERT_EQ(boxes.alerts.size(), 1);
    // A reference into the list of alerts: the next run clears that list, so everything about this
    // message has to be checked before it.
    const AlertRequest &refused = boxes.alerts[0];
    EXPECT_EQ(refused.messageText, QStringLiteral("Export fehlgeschlagen"));
    EXPECT_TRUE(refused.informativeText.startsWith(QStringLiteral("Es konnte keine Datei des Exports geschrieben "
                                                                  "werden.\n\nSorvalin darf im Ordner „")
                                                   + target.path() + QStringLiteral("“ nicht schreiben")))
        << refused.informativeText.toStdString();
    // The word is cut short so that both "Betrag" and "Beträge" would be found.
    EXPECT_FALSE(refused.informativeText.contains(QStringLiteral("gebuchten Betr")))
        << refused.informativeText.toStdString();
    EXPECT_TRUE(center.posted.isEmpty());
    saveAlertScreenshot(refused, QStringLiteral("export-refused-storno-sessions-changed"));

    // Nothing but the folder's permissions changed since the refused run. The refused run must not
    // have marked the Storno's invoice as made, or the note would be missing here.
    exportBillsWithBookings();
    EXPECT_TRUE(boxes.alerts.isEmpty()) << boxes.alerts.value(0).informativeText.toStdString();
    ASSERT_EQ(center.posted.size(), 1);
    EXPECT_EQ(center.posted[0].title, QStringLiteral("Export fertig!"));
    EXPECT_TRUE(center.posted[0].body.startsWith(bookingOnly)) << center.posted[0].body.toStdString();
}

// Only the client's copy of the Storno's invoice is made: the adviser gets no
// invoice with the client's name, so its booking goes without a document,
// and the run says so once, as nothing that failed.
TEST_F(ExportPageTest, AStornoWithOnlyTheClientsCopyGoesWithoutADocumentAndIsNamed)
{
    AccElement *storno = cancelledBill();
    ASSERT_TRUE(storno);

    // The first argument takes the anonymous copy away again, so the client's copy is the only
    // invoice the run makes.
    exportBillsWithBookings(false);

    EXPECT_TRUE(boxes.alerts.isEmpty()) << boxes.alerts.value(0).messageText.toStdString();
    ASSERT_EQ(center.posted.size(), 1);
    EXPECT_EQ(center.posted[0].title, QStringLiteral("Export fertig!"));
    EXPECT_TRUE(center.posted[0].body.startsWith(QStringLiteral("Zur Buchung ") + storno->billCode()
                                                 + QStringLiteral(" gibt es keine anonymisierte Rechnungsdatei")))
        << center.posted[0].body.toStdString();
    // The note is at the start and the question at the end of the same body, so the run ends as
    // done and not as failed.
    EXPECT_TRUE(center.posted[0].body.endsWith(doneWith({})));
    const QString invoice = QStringLiteral("Rechnungen/Rechnung_") + storno->billCode() + QStringLiteral("_Anonym.xlsx");
    // The client's copy was made, which shows that the adviser's package lacks a document by
    // choice and not because the invoice failed.
    EXPECT_TRUE(QFileInfo::exists(dated() + QStringLiteral("/Alle_Rechnungen_Einnahmen/Rechnung_") + storno->billCode()
                                  + QStringLiteral(".xlsx")));
    EXPECT_FALSE(QFileInfo::exists(dated() + QStringLiteral("/DATEVExport/") + invoice));
}

// A run with the period's anonymised copies ticked whose Storno invoice does
// not fit (the disk takes the small files only): the booking goes without
// its document for that alone, and the one message says to export again
// once the files can be written; neither to tick the copies already ticked
// nor to make the invoice with „Rechnung öffnen“, which the run does itself.
// The same for a Storno whose session was changed since: its invoice is the
// booking's, made by the run as any other.
TEST_F(ExportPageTest, AFailedRunWithTheAnonymousCopiesOnlyAdvisesToExportAgain)
{
    AccElement *storno = cancelledBill();
    ASSERT_TRUE(storno);
    // The second pass uses the same Storno, still without an invoice since the first pass could
    // not write it, and changes its session from 120 to 80 first.
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "its session changed since" : "as booked");
        if (changed)
            therapist->prop_accElements().value(0)->billedClient()->prop_sessions().value(0)->setCost(80);
        {
            // As in the test of the full disk, 3000 bytes let the booking files through and stop
            // the invoice workbooks.
            const FileSizeLimit limit(3000);
            exportBillsWithBookings();
        }
        QApplication::processEvents();
        ASSERT_EQ(boxes.alerts.size(), 1);
        const QString told = boxes.alerts[0].informativeText;
        EXPECT_EQ(boxes.alerts[0].messageText, QStringLiteral("Export unvollständig"));
        EXPECT_TRUE(told.contains(QStringLiteral("\n\nDie anonymisierte Rechnungsdatei zur Buchung ")
                                  + storno->billCode()
                                  + QStringLiteral(" ließ sich in diesem Export nicht erstellen; die Buchung steht "
                                                   "daher ohne Beleg im Buchungsexport. Exportieren Sie erneut, sobald "
                                                   "die Dateien des Exports geschrieben werden können.")))
            << told.toStdString();
        // These two hints belong to runs where the user could do something else. Here the copies
        // were already chosen, so either would send the user the wrong way.
        EXPECT_FALSE(told.contains(QStringLiteral("Kopie für Finanzen"))) << told.toStdString();
        EXPECT_FALSE(told.contains(QStringLiteral("Rechnung öffnen"))) << told.toStdString();
        if (!changed)
            saveAlertScreenshot(boxes.alerts[0], QStringLiteral("export-incomplete-storno-invoice"));
        // Clears the incomplete export away, so that the second pass gets the folder name without
        // a number and finds no files of the first.
        QDir(dated()).removeRecursively();
    }
}

// A bill made with "Nur Transaktion erstellen" beside one with its invoice:
// the booking files link the one invoice, the other booking goes without a
// document and is named as such, and the run is done, not "unvollständig".
TEST_F(ExportPageTest, ABillMadeWithoutInvoiceGoesWithoutADocumentBesideOneWithItsInvoice)
{
    SetLocalization(QStringLiteral("at"));
    Client *kl01 = client(QStringLiteral("KL01"));
    // Makes one session of yesterday and a cash-paid bill over it in the given mode, and hands
    // back the booking or null.
    const auto made = [&](TransactionCreationMode mode) -> AccElement * {
        Session *s = session(kl01, QStringLiteral("Erstgespräch"), QDateTime::currentDateTime().addDays(-1));
        s->setCost_(120);
        BillCreation creation;
        creation.selectedSessions = {s};
        creation.activeClient = kl01;
        creation.receiverMode = ReceiverMode::None;
        creation.transactionCreationMode = mode;
        creation.setCashPaid = true;
        creation.CreateBill();
        // Waits for the end of the creation and not for an invoice, as the mode without an invoice
        // would never bring one.
        EXPECT_TRUE(waitUntil([&] { return !creation.billLoading(); }));
        // The booking is found by the number the session received, so the result does not depend
        // on where the list puts it.
        for (AccElement *e : therapist->prop_accElements())
            if (e->billCode() == s->billCode())
                return e;
        return nullptr;
    };
    AccElement *withInvoice = made(TransactionCreationMode::LeaveBillOpen);
    AccElement *transactionOnly = made(TransactionCreationMode::TransactionOnly);
    ASSERT_TRUE(withInvoice && transactionOnly);
    // Both conditions are the point of the test: if either did not hold, the links below would
    // prove nothing.
    ASSERT_TRUE(withInvoice->ExternalInvoiceCreated());
    ASSERT_FALSE(transactionOnly->ExternalInvoiceCreated());

    // With the bills of the period left out the run makes no invoices itself, so a link can only
    // come from a file that existed before.
    exportBillsWithBookings(true, false);

    EXPECT_TRUE(boxes.alerts.isEmpty()) << boxes.alerts.value(0).messageText.toStdString() << " | "
                                        << boxes.alerts.value(0).accessoryText.toStdString();
    ASSERT_EQ(center.posted.size(), 1);
    EXPECT_EQ(center.posted[0].title, QStringLiteral("Export fertig!"));
    EXPECT_TRUE(center.posted[0].body.startsWith(QStringLiteral("Zur Buchung ") + transactionOnly->billCode()
                                                 + QStringLiteral(" gibt es keine")))
        << center.posted[0].body.toStdString();
    const QString invoice = QStringLiteral("Rechnungen/Rechnung_") + withInvoice->billCode() + QStringLiteral("_Anonym.xlsx");
    for (const Package &p : packages) {
        SCOPED_TRACE(p.file.toStdString());
        const QString file = dated() + QLatin1Char('/') + p.file;
        keepTestOutput(file);
        // Keyed by booking number. A repeated number would replace the earlier entry, so a size of
        // 2 means two different bookings.
        QMap<QString, QString> links;
        for (const QStringList &fields : bookingLines(file, p.headerLines))
            links.insert(fields.value(p.codeColumn), fields.value(p.linkColumn));
        EXPECT_EQ(links.size(), 2);
        EXPECT_EQ(links.value(withInvoice->billCode()), invoice);
        EXPECT_TRUE(QFileInfo::exists(QFileInfo(file).path() + QLatin1Char('/') + invoice));
        // A map answers an unknown key with an empty text as well, so it is checked first that the
        // booking is there; only then does the empty link mean a booking without a document.
        EXPECT_TRUE(links.contains(transactionOnly->billCode()));
        EXPECT_EQ(links.value(transactionOnly->billCode()), QString());
    }
}

// A Storno sets its bill's sessions free; one given another cost and billed
// again no longer adds up to what the Storno booked. The run makes the
// Storno's invoice of its booking alone, -75,00 € and no 80 in it, puts it
// beside the booking files, and says so in its last word; the new bill's
// invoice shows its 80,00 €.
TEST_F(ExportPageTest, AStornoWhoseSessionsChangedSinceIsExportedWithTheInvoiceOfItsBooking)
{
    AccElement *storno = cancelledBill({75});
    ASSERT_TRUE(storno);
    AccElement *bill = therapist->prop_accElements().value(0);
    ASSERT_TRUE(bill && bill->isCancelled());
    // The Storno has set the session free again, which the check of billWritten confirms before
    // the session is changed and billed anew.
    const QList<Session *> freed = bill->billedClient()->prop_sessions();
    ASSERT_EQ(freed.size(), 1);
    ASSERT_FALSE(freed.first()->billWritten());
    freed.first()->setCost(80);
    BillCreation creation;
    creation.selectedSessions = freed;
    creation.activeClient = bill->billedClient();
    creation.receiverMode = ReceiverMode::None;
    // The new bill is made without an invoice, so that its workbooks, too, come from the export
    // run. It is not paid either, which matters for the booking files below.
    creation.transactionCreationMode = TransactionCreationMode::TransactionOnly;
    creation.CreateBill();
    ASSERT_TRUE(waitUntil([&] { return !creation.billLoading(); }));
    // Place 0 is the first bill, 1 its Storno and 2 the new bill.
    AccElement *again = therapist->prop_accElements().value(2);
    ASSERT_TRUE(again && again->accountingType() == AccountingType::SessionBill);

    exportBillsWithBookings();

    EXPECT_TRUE(boxes.alerts.isEmpty()) << boxes.alerts.value(0).informativeText.toStdString();
    ASSERT_EQ(center.posted.size(), 1);
    EXPECT_EQ(center.posted[0].title, QStringLiteral("Export fertig!"));
    EXPECT_EQ(center.posted[0].body,
              QStringLiteral("Die Rechnung %1 weist nur den gebuchten Betrag aus, ohne die einzelnen Sessions: Ihre "
                             "Sessions wurden geändert, seit sie gebucht wurde, und ergeben nicht mehr den gebuchten "
                             "Betrag. Eine Rechnung weist nur aus, was gebucht ist.\n\nIhr Export wurde "
                             "fertiggestellt! Wollen Sie ihn öffnen?")
                  .arg(storno->billCode()));
    saveAlertScreenshot(lastWordAlert(center.posted[0]), QStringLiteral("export-storno-sessions-changed"));
    // Every amount of each invoice of the period.
    const auto amounts = [this](const AccElement *e, const QString &suffix) {
        const QString path = dated(QStringLiteral("/Alle_Rechnungen_Einnahmen/Rechnung_") + e->billCode() + suffix);
        keepTestOutput(path);
        QList<qint64> cents;
        const OpenedWorkbook book(path);
        book.sheet->forEachCell([&](xlsx::CellRef cell, const QString &) {
            const xlsx::CellValue v = book.sheet->value(cell);
            // Amounts are compared in whole cents, as doubles may differ in the last digits:
            // -75,00 becomes -7500.
            if (v.type == xlsx::CellValue::Type::Number)
                cents << Money::toCents(v.number);
            else if (const std::optional<double> amount = Money::parse(v.text))
                cents << Money::toCents(*amount);
            return true;
        });
        return cents;
    };
    // The client's copy and the anonymous one are separate workbooks, so both have to show the
    // booked amount.
    for (const QString &suffix : {QStringLiteral(".xlsx"), QStringLiteral("_Anonym.xlsx")}) {
        SCOPED_TRACE(suffix.toStdString());
        const QList<qint64> ofStorno = amounts(storno, suffix);
        EXPECT_TRUE(ofStorno.contains(-7500));
        // Both signs are excluded, since a Storno might show the changed cost as a negative
        // amount.
        EXPECT_FALSE(ofStorno.contains(8000) || ofStorno.contains(-8000)) << "no 80 in the Storno's invoice";
        EXPECT_TRUE(amounts(again, suffix).contains(8000));
    }
    EXPECT_TRUE(storno->ExternalInvoiceCreated());
    for (const Package &p : packages) {
        SCOPED_TRACE(p.file.toStdString());
        QMap<QString, QString> links;
        for (const QStringList &fields : bookingLines(dated() + QLatin1Char('/') + p.file, p.headerLines))
            links.insert(fields.value(p.codeColumn), fields.value(p.linkColumn));
        // Two and not three: the new bill is unpaid, so the booking files hold the first bill and
        // its Storno.
        ASSERT_EQ(links.size(), 2) << "the payments of the period";
        EXPECT_EQ(links.value(storno->billCode()),
                  QStringLiteral("Rechnungen/Rechnung_") + storno->billCode() + QStringLiteral("_Anonym.xlsx"));
        EXPECT_FALSE(links.value(bill->billCode()).isEmpty()) << "the bill's invoice goes with its booking";
    }
}

// A bill still being made (here held until the store takes it, its disk
// full) is in no export: its number, which the store may never hold, is on no
// booking line, invoice or finance summary of the run, and the run names it
// and is done. The bill beside it, made whole, is exported as ever.
TEST_F(ExportPageTest, ABillBeingMadeIsLeftOutOfTheExportAndNamed)
{
    SetLocalization(QStringLiteral("at"));
    Client *kl01 = client(QStringLiteral("KL01"));
    // A bill of yesterday's session, paid in cash; its run lives on as long
    // as the bill is being made.
    const auto bill = [&] {
        Session *s = session(kl01, QStringLiteral("Erstgespräch"), QDateTime::currentDateTime().addDays(-1));
        s->setCost_(120);
        // Kept on the heap and handed to the caller, who decides how long the run lives. The
        // pointer can be dropped once the bill is finished and must be held while it is not.
        auto run = std::make_unique<BillCreation>();
        run->activeClient = kl01;
        run->receiverMode = ReceiverMode::None;
        run->setCashPaid = true;
        run->selectedSessions = {s};
        run->CreateBill();
        EXPECT_TRUE(waitUntil([&] { return !run->billLoading(); }));
        return run;
    };
    // The result is dropped at once, as this first bill is already complete; the check of its
    // invoice below confirms it.
    bill();
    AccElement *made = therapist->prop_accElements().value(0);
    ASSERT_TRUE(made && made->ExternalInvoiceCreated());
    // The first bill reaches the store before the disk is made full, so nothing of it is still
    // waiting to be saved.
    ASSERT_FALSE(context()->save());

    SqliteDiskFull full(0);
    // Held by name until the end of the test, so the bill is still being made during the export.
    const std::unique_ptr<BillCreation> held = bill();
    AccElement *beingMade = therapist->prop_accElements().value(1);
    ASSERT_TRUE(beingMade && BillCreation::InProgress(beingMade));
    // A paid booking would normally be in the booking files. That it is paid makes sure its
    // absence below comes from being unfinished and not from being unpaid.
    ASSERT_TRUE(beingMade->paid()) << "a cash payment is booked with the bill";

    ExportViewController page;
    page.resize(1100, 720);
    page.show();
    Sub &sub = *page.exportSection;
    QTableView *table = page.clientList->clientListView();
    table->selectionModel()->select(table->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    for (QCheckBox *box : {sub.checkBox(Sub::exportBmdFinance), sub.checkBox(Sub::exportDatevFinance),
                           sub.checkBox(Sub::exportFinanceExport), sub.cbAllBill.data(), sub.cbBill.data()})
        click(box);
    // Two bookings exist for the client, but the unfinished one is not counted, so the number
    // shown before the export matches the files after it.
    EXPECT_EQ(sub.NumberOfBills(), 1) << "the counter counts what the export holds";
    // Drops what the full store may have reported so far; from here on only the export's own
    // messages count.
    boxes.alerts.clear();
    center.posted.clear();
    click(sub.exportButton);

    EXPECT_TRUE(boxes.alerts.isEmpty()) << boxes.alerts.value(0).informativeText.toStdString();
    ASSERT_EQ(center.posted.size(), 1);
    EXPECT_EQ(center.posted[0].title, QStringLiteral("Export fertig!"));
    EXPECT_EQ(center.posted[0].body,
              doneWith({QStringLiteral("Die Rechnung ") + beingMade->billCode()
                        + QStringLiteral(" ist noch nicht fertig erstellt und fehlt daher in diesem Export. Sobald sie "
                                         "fertig erstellt ist, exportieren Sie erneut.")}));
    saveAlertScreenshot(lastWordAlert(center.posted[0]), QStringLiteral("export-bill-being-made"));

    const QStringList files = filesBelow(dated());
    EXPECT_TRUE(files.filter(beingMade->billCode()).isEmpty()) << files.join(QLatin1Char('\n')).toStdString();
    // Six files carry the finished bill's number: two copies from the bills of the period, two
    // from the client's bills, and one beside each of the two booking files.
    EXPECT_EQ(files.filter(made->billCode()).size(), 6) << files.join(QLatin1Char('\n')).toStdString();
    // The run must not have begun an invoice for the unfinished bill either, not even one it then
    // left out of the folder.
    EXPECT_TRUE(beingMade->ExternalInvoices().isEmpty());
    for (const Package &p : packages) {
        SCOPED_TRACE(p.file.toStdString());
        QStringList codes;
        for (const QStringList &fields : bookingLines(dated() + QLatin1Char('/') + p.file, p.headerLines))
            codes << fields.value(p.codeColumn);
        // The whole list is compared: one line with the finished bill's number and no other.
        EXPECT_EQ(codes, QStringList{made->billCode()});
    }
    const OpenedWorkbook summary(dated() + QStringLiteral("/Finanzzusammenfassung.xlsx"));
    // The summary is searched through all its cell texts, so the unfinished number is found
    // wherever it might stand.
    QStringList texts;
    summary.sheet->forEachCell([&](xlsx::CellRef, const QString &text) {
        texts << text;
        return true;
    });
    EXPECT_TRUE(texts.contains(made->billCode()));
    EXPECT_FALSE(texts.contains(beingMade->billCode()));
}

// A Storno books its bill's VAT: in DATEV it carries its bill's tax key, and
// every export says the same of its invoice, however it was run and whatever
// was made before: without its anonymised invoice its booking goes without a
// document, named once.
TEST_F(ExportPageTest, AStornoCarriesItsBillsTaxKeyAndEveryExportSaysTheSameOfItsInvoice)
{
    // Two sessions of 83.33 with VAT applied, so that the bookings carry a tax key that can be
    // compared.
    AccElement *storno = cancelledBill({83.33, 83.33}, true);
    ASSERT_TRUE(storno);
    const QString billCode = therapist->prop_accElements().value(0)->billCode();
    const QString invoice = QStringLiteral("Rechnungen/Rechnung_") + storno->billCode() + QStringLiteral("_Anonym.xlsx");
    // One row for each export: what is ticked, which folder it goes to, and whether the Storno's
    // anonymous invoice exists after it.
    struct Run
    {
        const char *what;
        bool allBills;
        bool anonymousCopies;
        // The runs share one target folder on one day, so each takes the next number; the suffix
        // follows the order of the rows.
        QString suffix;
        bool invoiceMade;
    };
    // The order is part of the test: the third run makes the invoice and the fourth, with the same
    // ticks as the first, must find it. The second makes the client's copy alone, which must not
    // change what is said about the booking.
    const Run runs[] = {{"booking files only", false, false, QString(), false},
                        {"with the client copies", true, false, QStringLiteral("(1)"), false},
                        {"with the anonymous copies", true, true, QStringLiteral("(2)"), true},
                        {"booking files only, invoice made before", false, false, QStringLiteral("(3)"), true}};
    for (const Run &run : runs) {
        SCOPED_TRACE(run.what);
        exportBillsWithBookings(run.anonymousCopies, run.allBills);
        const QString file = dated(run.suffix) + QStringLiteral("/DATEVExport/EXTF_DATEVExport.csv");
        // The four files have the same name, so the kept copies are named after their run.
        keepTestOutput(file, QString::fromLatin1(run.what).replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral(".csv"));
        QMap<QString, QString> keys;
        QMap<QString, QString> links;
        for (const QStringList &fields : bookingLines(file, 2)) {
            // Counted from 0, field 10 holds the booking number, 8 the tax key and 19 the link to
            // the document.
            keys.insert(fields.value(10), fields.value(8));
            links.insert(fields.value(10), fields.value(19));
        }
        EXPECT_EQ(keys.value(billCode).toStdString(), "9");
        EXPECT_EQ(keys.value(storno->billCode()).toStdString(), "9");
        EXPECT_EQ(keys.size(), 2);
        // An empty link is expected as long as there is no anonymous invoice, even after the run
        // that made the client's copy.
        EXPECT_EQ(links.value(storno->billCode()), run.invoiceMade ? invoice : QString());
        EXPECT_TRUE(boxes.alerts.isEmpty()) << boxes.alerts.value(0).accessoryText.toStdString();
        ASSERT_EQ(center.posted.size(), 1);
        EXPECT_EQ(center.posted[0].title.toStdString(), "Export fertig!");
        const QString told = center.posted[0].body;
        if (run.invoiceMade)
            EXPECT_EQ(told, doneWith({}));
        else
            EXPECT_TRUE(told.startsWith(QStringLiteral("Zur Buchung ") + storno->billCode() + QLatin1Char(' '))
                        && told.endsWith(doneWith({})))
                << told.toStdString();
    }
}

// The document image is mounted below the runtime folder, which another start
// may have elsewhere (from a terminal without a desktop session, or after a
// backup was restored under another account): invoices and recordings stored
// under the earlier mount folder are found under today's.
TEST_F(ExportPageTest, DocumentsStoredUnderAnotherMountFolderAreFoundThere)
{
    AccElement *storno = cancelledBill();
    ASSERT_TRUE(storno);
    const QString billCode = therapist->prop_accElements().value(0)->billCode();
    Client *kl02 = client(QStringLiteral("KL02"));
    Session *s = session(kl02, QStringLiteral("Erste"), QDateTime::currentDateTime().addDays(-1));
    s->setSessionRecording(stored(kl02, QStringLiteral("a.m4a"), "Aufnahme"));
    // Noted before the mount folder changes, for the message of a failure alone; afterwards the
    // same getter gives another path.
    const QString before = s->sessionRecording().toLocalFile();

    // The image is detached while the old runtime folder still applies, so no mount is left behind
    // there when the variable changes.
    DmgStorageManager::detachAllMountedDevices();
    QTemporaryDir runtime;
    // Kept to put the variable back at the end, as the environment belongs to the whole process
    // and later tests mount images too.
    const QByteArray previousRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    ASSERT_TRUE(DmgStorageManager::attach(*DmgStorageManager::documentImage()));
    // The session was not touched since the recording was set, so the new path comes from working
    // it out anew when it is asked for, not from a stored text.
    EXPECT_TRUE(s->sessionRecording().toLocalFile().startsWith(runtime.path() + QLatin1Char('/')))
        << s->sessionRecording().toLocalFile().toStdString();
    EXPECT_EQ(readAll(s->sessionRecording().toLocalFile()), "Aufnahme") << "stored at " << before.toStdString();

    exportBillsWithBookings();
    EXPECT_TRUE(boxes.alerts.isEmpty()) << boxes.alerts.value(0).accessoryText.toStdString();
    ASSERT_FALSE(center.posted.isEmpty());
    EXPECT_EQ(center.posted.last().title, QStringLiteral("Export fertig!"));
    const QStringList files = filesBelow(dated());
    // Two numbers with three files each: the client's copy and the anonymous copy in both
    // packages. These include the bill's own invoice, which was made while the old mount folder
    // was in use.
    for (const QString &code : {billCode, storno->billCode()})
        for (const QString &file : {QStringLiteral("Alle_Rechnungen_Einnahmen/Rechnung_%1.xlsx"),
                                    QStringLiteral("BMDExport/Rechnungen/Rechnung_%1_Anonym.xlsx"),
                                    QStringLiteral("DATEVExport/Rechnungen/Rechnung_%1_Anonym.xlsx")})
            EXPECT_TRUE(files.contains(file.arg(code))) << file.arg(code).toStdString();

    // The image has to be detached before `runtime` deletes its folder at the end of the test, and
    // while the variable still points there.
    DmgStorageManager::detachAllMountedDevices();
    qputenv("XDG_RUNTIME_DIR", previousRuntime);
}

// Changes records behind the open page's back and waits for its counters to follow, then exports
// to show that the files agree with the last counts.
TEST_F(ExportPageTest, CountersFollowEditsMadeWhileThePageIsOpen)
{
    Client *kl01 = client(QStringLiteral("KL01"));
    Client *kl02 = client(QStringLiteral("KL02"));
    const QDateTime when(QDate(2024, 12, 10), QTime(9, 0));
    session(kl01, QStringLiteral("Erste"), when);
    session(kl02, QStringLiteral("Zweite"), when);
    auto *payment = context()->insert<AccElement>();
    payment->setType(QStringLiteral("Sessiontransaktion"));
    // Ties the booking to KL02, so it counts as a bill of that client while the period holds it.
    payment->setSourceId(kl02->id());
    payment->setDateTime(when);
    therapist->addAccElement(payment);

    ExportViewController page;
    page.resize(1100, 720);
    page.show();
    Sub &sub = *page.exportSection;
    sub.setDtExportFromDatePicker(QDate(2024, 12, 1));
    sub.setDtExportUntilDatePicker(QDate(2024, 12, 31));
    for (Sub::Flag f : {Sub::exportLongProtocol, Sub::exportBillsClient})
        click(sub.checkBox(f));
    QTableView *table = page.clientList->clientListView();
    table->selectAll();
    // Waits up to two seconds for the three counters together, as they may follow a change only
    // once events are handled. The arguments stand for clients, sessions and bills in this order.
    const auto shows = [&](const char *clients, const char *sessions, const char *bills) {
        return waitUntil([&] {
            return counter(sub, 0) == QLatin1String(clients) && counter(sub, 2) == QLatin1String(sessions)
                && counter(sub, 5) == QLatin1String(bills);
        }, 2000);
    };
    EXPECT_TRUE(shows("2", "2", "1"));

    session(kl01, QStringLiteral("Dritte"), when.addDays(1));
    EXPECT_TRUE(shows("2", "3", "1")) << "a session added on another page";
    // One month later is 10 January 2025, after the period's end. The sessions stay as they are,
    // so only the last counter changes.
    payment->setDateTime(when.addMonths(1));
    EXPECT_TRUE(shows("2", "3", "0")) << "a transaction moved out of the period";
    ASSERT_FALSE(context()->deleteObject(kl02));
    // KL02 takes one client and one session away: KL01's two sessions remain, and the bill had
    // already left the period.
    EXPECT_TRUE(shows("1", "2", "0")) << "a client deleted";
    EXPECT_EQ(sub.NumberOfLongProtocols(), 2);

    // Nor is the deleted client exported.
    for (Sub::Flag f : {Sub::exportLongProtocol, Sub::exportBillsClient, Sub::exportAllProtocols})
        click(sub.checkBox(f));
    click(sub.exportButton);
    const QStringList files = filesBelow(dated());
    EXPECT_EQ(files, (QStringList{QStringLiteral("Protokolle/KL01/Anamnese.rtf"), QStringLiteral("Protokolle/KL01/Dritte.rtf"),
                                  QStringLiteral("Protokolle/KL01/Erste.rtf")}))
        << files.join(QLatin1Char('\n')).toStdString();
}

// Swaps the store under an open page. The page holds pointers to clients, which end with the old
// store, so it must drop them on closing and count anew once it is given the clients of the
// reopened one.
TEST_F(ExportPageTest, ARestoreLetsGoOfTheSelectedClients)
{
    Client *kl01 = client(QStringLiteral("KL01"));
    session(kl01, QStringLiteral("Erste"), QDateTime::currentDateTime());
    ExportViewController page;
    page.show();
    Sub &sub = *page.exportSection;
    click(sub.checkBox(Sub::exportLongProtocol));
    page.clientList->clientListView()->selectAll();
    ASSERT_EQ(counter(sub, 2), QStringLiteral("1"));
    // The records must be in the store before it is closed, since the counts at the end come from
    // what is read back.
    ASSERT_FALSE(context()->save());

    CoreDataManager::shared().closeUserDataForSwap();
    EXPECT_TRUE(sub.ActiveClients().isEmpty()) << "the records are gone with their store";
    EXPECT_EQ(counter(sub, 0), QStringLiteral("0"));
    // Changing the date makes the page count again while no store is open, and that must not reach
    // for the clients that are gone.
    sub.setDtExportFromDatePicker(sub.dtExportFromDatePicker().addDays(-1));
    ASSERT_FALSE(CoreDataManager::shared().reopenUserDataAfterSwap().has_value());
    // The old therapist and client pointers end with the old store, so the therapist is fetched
    // anew and `kl01` is not used again.
    therapist = login();
    CoreDataManager::shared().announceUserDataSwapped();

    // The page does not take up its earlier choice by itself, so the reopened store's clients are
    // handed to it.
    sub.setActiveClients(therapist->clients());
    EXPECT_EQ(counter(sub, 0), QStringLiteral("1"));
    EXPECT_EQ(counter(sub, 2), QStringLiteral("1")) << "counted in the restored store";
}

TEST_F(ExportPageTest, TheRunningProgramAsksForTheFolderWithTheFileDialog)
{
    FilePicker::install(nullptr); // as in the program, where no stand-in is installed
    ExportViewController page;
    page.show();
    Sub &sub = *page.exportSection;
    sub.setFlag(Sub::exportDatevFinance, true);
    QString title;
    QString prompt;
    QTimer answer;
    // The click returns only after the dialog has been closed, so the answer has to come from
    // inside the dialog's own event loop. The timer does that, and it is started before the click.
    answer.setSingleShot(true);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // If something other than a file dialog is open, the title stays empty and the checks
        // below fail.
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            title = dialog->windowTitle();
            prompt = dialog->labelText(QFileDialog::Accept);
            dialog->setDirectory(target.path());
            dialog->selectFile(target.path());
            // QFileDialog keeps its accept protected while QDialog's is public. The cast makes the
            // call possible, and being virtual it still runs the file dialog's version.
            static_cast<QDialog *>(dialog)->accept(); // the dialog's own accept checks the choice
        }
    });
    answer.start(0);
    click(sub.exportButton);
    EXPECT_EQ(title, QStringLiteral("Ordner für Export auswählen"));
    EXPECT_EQ(prompt, QStringLiteral("Hier exportieren!"));
    EXPECT_TRUE(QFileInfo::exists(dated() + QStringLiteral("/DATEVExport/EXTF_DATEVExport.csv")));
}

// Uses the export sheet without the page around it, with clients and period set directly, and
// shows that its count and its copying treat the period differently.
TEST_F(ExportPageTest, SheetCountsAndCopiesTheJobsFiles)
{
    Client *kl01 = client(QStringLiteral("KL01"));
    Client *kl02 = client(QStringLiteral("KL02"));
    const QDateTime when(QDate(2024, 12, 10), QTime(10, 0));
    Session *a = session(kl01, QStringLiteral("neue Session"), when);
    Session *b = session(kl01, QStringLiteral("Zweite"), when.addDays(1));
    Session *c = session(kl02, QStringLiteral("Erste"), when.addDays(60)); // outside the period
    a->setSessionRecording(stored(kl01, QStringLiteral("a.m4a"), "a"));
    b->setSessionRecording(stored(kl01, QStringLiteral("b.m4a"), "b"));
    c->setSessionRecording(stored(kl02, QStringLiteral("c.m4a"), "c"));

    ExportSheetViewController sheet;
    sheet.exportSessionRecordings = true;
    sheet.clients = {kl01, kl02};
    // The period runs from 9 to 15 December at 10:00, so the sessions of the 10th and 11th lie
    // inside and the one sixty days later does not.
    sheet.dateFrom = when.addDays(-1);
    sheet.dateTo = when.addDays(5);
    sheet.setTargetFolder(target.path());
    sheet.show();
    EXPECT_EQ(sheet.AudioNrValue->text(), QStringLiteral("3")) << "the count ignores the period";
    EXPECT_FALSE(sheet.AudioNrValue->isHidden());
    EXPECT_TRUE(sheet.preview->webView->isHidden()) << "a job has no documents to preview";
    saveScreenshot(&sheet, QStringLiteral("export-sheet"));
    QTest::mouseClick(sheet.preview->btnSave, Qt::LeftButton);
    // The third recording was counted but is not copied, and KL02 gets no folder.
    EXPECT_EQ(filesBelow(dated()),
              (QStringList{QStringLiteral("KL01/Audio/Zweite.m4a"), QStringLiteral("KL01/Audio/neue Session.m4a")}));
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

// Puts a backup's image where the practice's own is expected. The recording's address leads to a
// file there, but an older one, so the export must take nothing and change nothing.
TEST_F(ExportPageTest, ABackupsImageAtTheMountPathGivesNoRecordings)
{
    Client *kl01 = client(QStringLiteral("KL01"));
    const QDateTime when(QDate(2024, 12, 10), QTime(10, 0));
    Session *a = session(kl01, QStringLiteral("Erste"), when);
    a->setSessionRecording(stored(kl01, QStringLiteral("a.m4a"), "alt"));
    const StorageImage image = *DmgStorageManager::documentImage();
    const QString backup = home.path() + QStringLiteral("/Sicherung/SV_Files.sparseimage");
    QDir().mkpath(QFileInfo(backup).path());
    // Copied before the recording is written anew, so the backup keeps "alt" while the practice's
    // image gets "neu". The two words tell later which image is being read.
    ASSERT_TRUE(QFile::copy(image.fileUrl.toLocalFile(), backup));
    ASSERT_TRUE(DmgStorageManager::attach(image));
    {
        QFile recording(a->sessionRecording().toLocalFile());
        ASSERT_TRUE(recording.open(QIODevice::WriteOnly));
        recording.write("neu");
    }
    // Frees the mount path, which the backup's image takes next.
    DmgStorageManager::detach(image);
    // The backup's image (the same client, an older recording) is attached
    // where this practice's image would be.
    ASSERT_TRUE(DmgStorageManager::attach(QUrl::fromLocalFile(backup), *AppState::dataKey));

    ExportSheetViewController sheet;
    sheet.exportSessionRecordings = true;
    sheet.clients = {kl01};
    sheet.dateFrom = when.addDays(-1);
    sheet.dateTo = when.addDays(5);
    sheet.setTargetFolder(target.path());
    sheet.show();
    QTest::mouseClick(sheet.preview->btnSave, Qt::LeftButton);
    // The whole target is searched and not just the dated folder, so a copy under another name
    // would be found too.
    EXPECT_EQ(filesBelow(target.path()), QStringList());
    EXPECT_EQ(readAll(a->sessionRecording().toLocalFile()), "alt") << "the backup's folder is left as it is";
    // Detached by the image's name, as it is the backup's file that is mounted under it; `image`
    // describes the practice's own file.
    DmgStorageManager::detach(StorageImage::documentImageName);
    ASSERT_TRUE(DmgStorageManager::attach(image));
    // The practice's recording came through the attempt unchanged and is found again once its own
    // image is back.
    EXPECT_EQ(readAll(a->sessionRecording().toLocalFile()), "neu");
}

// Covers two sheets with nothing to copy: one without clients, which still saves, and one whose
// mode needs a session it was not given.
TEST_F(ExportPageTest, SheetWithoutFilesOrJob)
{
    ExportSheetViewController empty;
    empty.setTargetFolder(target.path());
    // Called directly, as the sheet is not shown in this test and the counters would otherwise not
    // be prepared.
    empty.viewDidLoad();
    EXPECT_TRUE(empty.AudioNrValue->isHidden());
    empty.btnSaveClicked();
    // Unlike the page, which leaves no empty folder behind, saving from the sheet makes the dated
    // folder even if nothing goes into it.
    EXPECT_TRUE(QFileInfo(dated()).isDir());
    EXPECT_TRUE(filesBelow(dated()).isEmpty());

    ExportSheetViewController noSession;
    // This mode exports a single session. With none set, loading logs the missing session and
    // makes no exporter, and saving afterwards must cope with that.
    noSession.mode = 2;
    noSession.viewDidLoad();
    EXPECT_FALSE(noSession.exporter);
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral("SingleSessionToExport shall not be nil")));
    noSession.setTargetFolder(target.path());
    noSession.btnSaveClicked(); // the dated folder exists already: logged, nothing else
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral("btnSaveClicked(_:)")));
}
