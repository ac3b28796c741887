// The template editor of the preferences and the PDF preview page, driven
// as a user would, on a temporary documents folder.

#include "ModelFixture.h"
#include "Screenshots.h"
#include "TestOutput.h"

#include "documents/CreateBillGeneratePdfViewController.h"
#include "documents/PdfGeneratorBase.h"
#include "documents/TemplateEditorView.h"
#include "documents/TemplateItem.h"
#include "documents/TemplateListModel.h"
#include "documents/TemplateManager.h"
#include "model/Client.h"
#include "model/Person.h"
#include "model/Session.h"
#include "shell/DesktopOpener.h"
#include "shell/FilePicker.h"
#include "shell/PreferencesWindowController.h"
#include "shell/RecordingMessageBox.h"
#include "shell/RecordingNotificationCenter.h"
#include "shell/UserNotification.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPdfDocument>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Presses the buttons of the template editor and of the PDF preview page and compares what follows
// in the widgets, on disk and in the store. A test builds its page in its own body, after the
// fixture has logged a therapist in and put up recorders for message boxes, notifications and
// files opened on the desktop. What a page asks or opens ends up in those recorders, so a test
// sets the answer before the click and reads the record after it. Workbooks to import come from a
// second temporary folder, which shows whether an import copies or moves them.
class DocumentPagesTest : public ModelFixture
{
protected:
    // The notification state is reset here as well as in TearDown, so a test neither inherits what
    // an earlier one left nor passes its own on.
    void SetUp() override
    {
        ModelFixture::SetUp();
        UserNotification::resetForTests();
        therapist = login();
        therapist->setName(QStringLiteral("Erika Mustermann"));
    }
    // currentTherapist is static and outlives the fixture, so it is cleared before the base class
    // tears down; otherwise it could still name this test's therapist when the next test begins.
    void TearDown() override
    {
        TherapistManager::currentTherapist = nullptr;
        UserNotification::resetForTests();
        ModelFixture::TearDown();
    }

    // The label must match exactly, including the single character "…" in "Importieren…", and the
    // first match wins. A missing button is recorded as a failure here, where its text is still
    // known, because the callers pass the result straight on to the click.
    static QPushButton *buttonOf(QWidget *page, const QString &text)
    {
        for (QPushButton *b : page->findChildren<QPushButton *>())
            if (b->text() == text)
                return b;
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }

    // A workbook to import, outside the templates folder.
    QString workbook(const QString &name)
    {
        const QString path = QDir(outside.path()).filePath(name);
        // QFile::copy never overwrites, so a file of the same name has to go first.
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(QStringLiteral(":/templates/xlsx/TemplateInvoice.xlsx"), path));
        // A file copied out of the Qt resources is read-only like its source; the owner gets write
        // access so that it resembles an ordinary workbook.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

    // Toggles through the model, not with the mouse: the current check state is read and its
    // opposite written under CheckStateRole, as an item view does for a click on the box. A second
    // call on the same row therefore undoes the first.
    static void clickCheckBox(TemplateEditorView &view, int row)
    {
        const QModelIndex index = view.model->index(row, TemplateListModel::ActiveColumn);
        view.model->setData(index,
                            view.model->data(index, Qt::CheckStateRole).toInt() == Qt::Checked ? Qt::Unchecked
                                                                                                 : Qt::Checked,
                            Qt::CheckStateRole);
    }

    // An active template gets a "*" after its name. QStringList::filter with a string looks for a
    // substring and not for a wildcard, so filter("*") yields just the active ones. A
    // contains("Erste") on the list finds that template only while it is inactive.
    static QStringList names(const TemplateEditorView &view)
    {
        QStringList out;
        for (const auto &item : view.templateList())
            out << item->fileName() + (item->isActive() ? QStringLiteral("*") : QString());
        return out;
    }

    Therapist *therapist = nullptr;
    // The recorders are not handed to a page, yet the pages' questions and messages arrive in
    // them. As members they exist before a test body creates its page and outlast it.
    RecordingMessageBox boxes;
    RecordingNotificationCenter center;
    RecordingDesktopOpener opener;
    QTemporaryDir outside;
};

}

// The order of the tabs is part of the contract: a tab's index has to equal the numeric value of
// its view's exportType, so a new kind must take the same place in both.
TEST_F(DocumentPagesTest, EachKindShowsItsOwnControls)
{
    std::unique_ptr<QTabWidget> pane(makeDocumentTemplatesPane());
    const QStringList tabs = {"Rechnung", "Kurzprotokoll", "Langprotokoll", "Bestätigung", "Finanzen",
                              "Gewinnübersicht"};
    // Fatal, because the loop below indexes the list of titles with the pane's own count.
    ASSERT_EQ(pane->count(), tabs.size());
    for (int i = 0; i < pane->count(); ++i) {
        EXPECT_EQ(pane->tabText(i), tabs.at(i));
        auto *view = qobject_cast<TemplateEditorView *>(pane->widget(i));
        ASSERT_TRUE(view);
        EXPECT_EQ(int(view->exportType), i);
        // The pane is never shown, so isVisible() would be false for all controls; isHidden()
        // tells whether the control itself was hidden. The VAT menu belongs to tabs 0 and 4,
        // "Rechnung" and "Finanzen", the test invoice to tab 0 alone.
        EXPECT_EQ(!view->menuVat->isHidden(), i == 0 || i == 4) << i;
        EXPECT_EQ(!view->testInvoicesBtn->isHidden(), i == 0) << i;
    }
    EXPECT_EQ(TemplateEditorView::HelpUrl().path(),
              QStringLiteral("/Help/docs/sorvalin-dokumentation/6-exportieren/6-3-eigene-vorlagen/"));
    EXPECT_EQ(TemplateEditorView::HelpUrl().query(), QStringLiteral("os=macos"));
}

TEST_F(DocumentPagesTest, CheckingARowActivatesItAndUncheckingReturnsToTheDefault)
{
    TemplateEditorView view(QStringLiteral("TemplateEditorInvoice"));
    QTest::mouseClick(buttonOf(&view, QStringLiteral("Neue Vorlage")), Qt::LeftButton);
    QTest::mouseClick(buttonOf(&view, QStringLiteral("Neue MwSt.-Vorlage")), Qt::LeftButton);
    ASSERT_EQ(view.templateList().size(), 2);
    // The hint follows the active template and not the number of templates: two exist here, none
    // is active, and it shows.
    EXPECT_FALSE(view.LblNoSelectionInfo->isHidden());

    clickCheckBox(view, 1);
    EXPECT_EQ(names(view).filter(QStringLiteral("*")).size(), 1);
    EXPECT_TRUE(view.templateList().at(1)->isActive());
    EXPECT_TRUE(TemplateManager::IsActiveTemplate(view.templateList().at(1)->pathToFile(), ExcelExportType::Invoice));
    EXPECT_TRUE(view.LblNoSelectionInfo->isHidden());

    // Row 1 is still active at this point, so checking row 0 has to take the mark away from it: at
    // most one template of a kind is active.
    clickCheckBox(view, 0);
    EXPECT_TRUE(view.templateList().at(0)->isActive());
    EXPECT_FALSE(view.templateList().at(1)->isActive());

    // Unchecking the active row activates no other one; the lookup then falls back to the default
    // template.
    clickCheckBox(view, 0);
    EXPECT_TRUE(names(view).filter(QStringLiteral("*")).isEmpty());
    EXPECT_EQ(TemplateManager::GetActiveTemplate(ExcelExportType::Invoice, false, false),
              TemplateManager::DefaultTemplateUrl(ExcelExportType::Invoice, false));
    EXPECT_FALSE(view.LblNoSelectionInfo->isHidden());
}

TEST_F(DocumentPagesTest, DeletingAsksAndClearsTheActiveRecord)
{
    TemplateEditorView view(QStringLiteral("TemplateEditorProof"));
    QTest::mouseClick(buttonOf(&view, QStringLiteral("Neue Vorlage")), Qt::LeftButton);
    ASSERT_EQ(view.templateList().size(), 1);

    // With no row selected the click posts a notification and asks nothing. The count of one alert
    // after the later "Nein" confirms it, since a question asked here would have made it two.
    QTest::mouseClick(buttonOf(&view, QStringLiteral("Löschen")), Qt::LeftButton);
    ASSERT_EQ(center.posted.size(), 1) << "nothing selected";
    EXPECT_EQ(center.posted.first().title, QStringLiteral("Leere Auswahl"));
    EXPECT_EQ(center.posted.first().body, QStringLiteral("Keine Vorlage ausgewählt"));

    view.tableView->selectRow(0);
    QTest::mouseClick(buttonOf(&view, QStringLiteral("Aktivieren")), Qt::LeftButton);
    EXPECT_TRUE(view.templateList().at(0)->isActive());
    // Kept now, because the item that knows the path leaves the list with the deletion.
    const QString path = view.templateList().at(0)->pathToFile().toLocalFile();

    view.tableView->selectRow(0);
    // The second button is "Nein". It stays the default, and the answer given further down takes
    // precedence over it for the next question.
    boxes.defaultButton = AlertResponse::SecondButton;
    QTest::mouseClick(buttonOf(&view, QStringLiteral("Löschen")), Qt::LeftButton);
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts.first().messageText, QStringLiteral("Vorlage wirklich löschen?"));
    EXPECT_TRUE(QFileInfo::exists(path)) << "\"Nein\" keeps it";

    // The row is not selected again, so the selection has to survive a refused deletion.
    boxes.answer(AlertResponse::FirstButton);
    QTest::mouseClick(buttonOf(&view, QStringLiteral("Löschen")), Qt::LeftButton);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(view.templateList().isEmpty());
    EXPECT_FALSE(view.LblNoSelectionInfo->isHidden());
    // Deleting the active template must also drop the record of it, or the lookup would go on
    // returning the path of a file that is gone.
    EXPECT_EQ(TemplateManager::GetActiveTemplate(ExcelExportType::Proof, false, false),
              TemplateManager::DefaultTemplateUrl(ExcelExportType::Proof, false));
}

TEST_F(DocumentPagesTest, DropsOnlyBetweenRowsAndOnlyTheFirstWorkbook)
{
    TemplateEditorView view(QStringLiteral("TemplateEditorShortprotocol"));
    QTest::mouseClick(buttonOf(&view, QStringLiteral("Neue Vorlage")), Qt::LeftButton);
    ASSERT_EQ(view.templateList().size(), 1);

    QMimeData two;
    two.setUrls({QUrl::fromLocalFile(workbook(QStringLiteral("Erste.xlsx"))),
                 QUrl::fromLocalFile(workbook(QStringLiteral("Zweite.xlsx")))});
    const QModelIndex row = view.model->index(0, TemplateListModel::NameColumn);
    // Qt reports a drop onto an item as row and column -1 with that item as the parent. A drop
    // between rows has a row number and an invalid parent, as in the calls below, where row 1 is
    // the place after the only template.
    EXPECT_FALSE(view.model->canDropMimeData(&two, Qt::CopyAction, -1, -1, row)) << "onto a row";
    EXPECT_FALSE(view.model->flags(row).testFlag(Qt::ItemIsDropEnabled));

    QMimeData mixed;
    mixed.setUrls({QUrl::fromLocalFile(workbook(QStringLiteral("Dritte.xlsx"))),
                   QUrl::fromLocalFile(QDir(outside.path()).filePath(QStringLiteral("Brief.pdf")))});
    // One file that is no workbook refuses the whole drop, even though the first one would do.
    EXPECT_FALSE(view.model->canDropMimeData(&mixed, Qt::CopyAction, 1, 0, {}));
    QMimeData upper;
    upper.setUrls({QUrl::fromLocalFile(workbook(QStringLiteral("Gross.XLSX")))});
    // The ending is compared with regard to case: the content is a valid workbook, and "XLSX" is
    // still refused.
    EXPECT_FALSE(view.model->canDropMimeData(&upper, Qt::CopyAction, 1, 0, {}));

    // Two workbooks are accepted but only the first is taken, so the list grows from one to two
    // and not to three.
    ASSERT_TRUE(view.model->dropMimeData(&two, Qt::CopyAction, 1, 0, {}));
    EXPECT_EQ(view.templateList().size(), 2);
    EXPECT_TRUE(names(view).contains(QStringLiteral("Erste")));
    EXPECT_FALSE(names(view).contains(QStringLiteral("Zweite")));
    EXPECT_TRUE(QFileInfo::exists(QDir(outside.path()).filePath(QStringLiteral("Erste.xlsx")))) << "copied, not moved";

    RecordingFilePicker picker;
    picker.answer = QUrl::fromLocalFile(workbook(QStringLiteral("Gewählt.xlsx")));
    QTest::mouseClick(buttonOf(&view, QStringLiteral("Importieren…")), Qt::LeftButton);
    EXPECT_EQ(picker.titles, QStringList{QStringLiteral("Existierende Excel-Vorlage auswählen")});
    EXPECT_EQ(picker.allowed, QStringList{QStringLiteral("xlsx")});
    EXPECT_TRUE(names(view).contains(QStringLiteral("Gewählt")));

    // The file opened is compared with the first entry of templateList(), so the table's row 0
    // must stand for that same entry.
    view.tableView->selectRow(0);
    view.tableView->setFocus();
    QTest::keyClick(view.tableView, Qt::Key_Space);
    ASSERT_EQ(opener.opened.size(), 1) << "the space bar previews with the desktop's program";
    EXPECT_EQ(opener.opened.first(), view.templateList().at(0)->pathToFile());
}

TEST_F(DocumentPagesTest, TestInvoiceIsWrittenOpenedAndLeavesNoRecords)
{
    TemplateEditorView view(QStringLiteral("TemplateEditorInvoice"));
    QTest::mouseClick(buttonOf(&view, QStringLiteral("Testrechnung")), Qt::LeftButton);
    ASSERT_TRUE(view.exportPath);
    const QString written = view.exportPath->toLocalFile() + QStringLiteral("/MaMu/Rechnung_E1234.xlsx");
    EXPECT_TRUE(QFileInfo::exists(written)) << written.toStdString();
    keepTestOutput(written);
    EXPECT_TRUE(view.undoAvailable);
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened.first().toLocalFile(), written);
    EXPECT_TRUE(boxes.alerts.isEmpty());

    // Copied, because the next click replaces exportPath.
    const QString first = view.exportPath->toLocalFile();
    QTest::mouseClick(buttonOf(&view, QStringLiteral("Testrechnung")), Qt::LeftButton);
    EXPECT_NE(view.exportPath->toLocalFile(), first) << "a new temporary folder each time";

    // The records are looked for after a save and a restart, so that any the test invoice had left
    // behind would have reached the store and be found. They are recognised by the session's name,
    // the client's id and the person's code name.
    ASSERT_FALSE(context()->save());
    saveAndRestart();
    const auto sessions = context()->fetch<Session>(
        [](const Session *s) { return s->name() == QStringLiteral("DummySession"); });
    // The fetch result is checked before it is dereferenced, so a failed fetch does not pass for
    // an empty one.
    ASSERT_TRUE(sessions);
    EXPECT_TRUE(sessions->isEmpty());
    const auto clients =
        context()->fetch<Client>([](const Client *c) { return c->id() == QStringLiteral("7454764"); });
    ASSERT_TRUE(clients);
    EXPECT_TRUE(clients->isEmpty());
    const auto people =
        context()->fetch<Person>([](const Person *p) { return p->codeName() == QStringLiteral("MaMu"); });
    ASSERT_TRUE(people);
    EXPECT_TRUE(people->isEmpty());
}

TEST_F(DocumentPagesTest, DocumentTemplatesTabScreenshot)
{
    PreferencesWindowController preferences;
    preferences.setPane(PreferencesWindowController::DocumentTemplates, makeDocumentTemplatesPane());
    preferences.showWindow(PreferencesWindowController::DocumentTemplates);
    auto *invoice = preferences.findChild<TemplateEditorView *>(QStringLiteral("TemplateEditorInvoice"));
    ASSERT_TRUE(invoice);
    QTest::mouseClick(buttonOf(invoice, QStringLiteral("Neue Vorlage")), Qt::LeftButton);
    QTest::mouseClick(buttonOf(invoice, QStringLiteral("Neue MwSt.-Vorlage")), Qt::LeftButton);
    clickCheckBox(*invoice, 0);
    invoice->tableView->selectRow(0);
    preferences.resize(760, 480);
    saveScreenshot(&preferences, QStringLiteral("preferences-document-templates"));
    EXPECT_TRUE(invoice->LblNoSelectionInfo->isHidden());

    // Two levels of tabs are involved: the preferences window's tab holds the pane, which is a
    // QTabWidget itself, and only the inner one is switched here.
    auto *overview = preferences.findChild<TemplateEditorView *>(QStringLiteral("FinanceOverview"));
    qobject_cast<QTabWidget *>(preferences.tabView()->widget(PreferencesWindowController::DocumentTemplates))
        ->setCurrentWidget(overview);
    saveScreenshot(&preferences, QStringLiteral("preferences-document-templates-overview"));
}

TEST_F(DocumentPagesTest, PreviewPageStepsThroughItsDocumentsAndSavesThemAll)
{
    QList<std::shared_ptr<PdfGeneratorBase>> documents;
    // The third argument makes the second document landscape, so stepping to it also shows that
    // the page loads a different document and does not merely count.
    for (int i = 1; i <= 3; ++i)
        documents << std::make_shared<ExportReceipt>(
            QStringLiteral("<h1>Beleg %1</h1><p>Zahlungsbeleg der Praxis</p>").arg(i),
            QStringLiteral("Beleg%1.pdf").arg(i), i == 2);
    CreateBillGeneratePdfViewController page(documents);
    EXPECT_EQ(page.lblStatus->text(), QStringLiteral("1/3"));
    EXPECT_FALSE(page.btnPrev->isEnabled());
    EXPECT_TRUE(page.btnNext->isEnabled());
    EXPECT_EQ(page.document->pageCount(), 1);
    EXPECT_FALSE(page.pathSelector->text().isEmpty()) << "the desktop to begin with";

    QTest::mouseClick(page.btnNext, Qt::LeftButton);
    EXPECT_EQ(page.lblStatus->text(), QStringLiteral("2/3"));
    EXPECT_TRUE(page.btnPrev->isEnabled());
    // The long side of A4 is 297 mm, and 297 / 25.4 * 72 gives about 841.9 points; upright, the
    // width would be about 595.
    EXPECT_NEAR(page.document->pagePointSize(0).width(), 841.85, 0.5) << "the landscape one";
    page.resize(720, 860);
    page.show();
    saveScreenshot(&page, QStringLiteral("pdf-preview-2of3"));

    QTest::mouseClick(page.btnNext, Qt::LeftButton);
    EXPECT_EQ(page.lblStatus->text(), QStringLiteral("3/3"));
    EXPECT_FALSE(page.btnNext->isEnabled());
    // A disabled button ignores clicks, so the slot is called directly to test its own limit.
    // shownIndex counts from zero: 2 belongs to "3/3".
    page.btnNextClicked();
    EXPECT_EQ(page.shownIndex, 2) << "never past the last";

    page.pathSelector->setText(QString());
    EXPECT_FALSE(page.btnSave->isEnabled()) << "no folder, no saving";

    QTemporaryDir target;
    RecordingFilePicker picker;
    picker.answer = QUrl::fromLocalFile(target.path());
    QTest::mouseClick(buttonOf(&page, QStringLiteral("Auswählen…")), Qt::LeftButton);
    EXPECT_EQ(page.pathSelector->text(), target.path());
    ASSERT_TRUE(page.btnSave->isEnabled());
    QTest::mouseClick(page.btnSave, Qt::LeftButton);
    EXPECT_FALSE(page.isVisible());

    // One pass through the event loop lets work that was queued when the page closed run before
    // the files are looked for.
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
    // All three are expected, although only the last was on display when saving.
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(QFileInfo::exists(target.filePath(QStringLiteral("Beleg%1.pdf").arg(i)))) << i;
}

TEST_F(DocumentPagesTest, PreviewPageWithOneOrNoDocument)
{
    CreateBillGeneratePdfViewController one(
        {std::make_shared<ExportReceipt>(QStringLiteral("<p>Eins</p>"), QStringLiteral("Eins.pdf"))});
    EXPECT_EQ(one.lblStatus->text(), QStringLiteral("1/1"));
    EXPECT_FALSE(one.btnNext->isEnabled());
    EXPECT_FALSE(one.btnPrev->isEnabled());

    // Without documents "next" stays enabled, so the slot itself has to keep the index at 0.
    CreateBillGeneratePdfViewController none;
    EXPECT_TRUE(none.btnNext->isEnabled());
    EXPECT_FALSE(none.btnPrev->isEnabled());
    none.btnNextClicked();
    EXPECT_EQ(none.shownIndex, 0);
    QTemporaryDir target;
    // A folder is set so that it stays empty for want of documents and not for want of a target.
    none.pathSelector->setText(target.path());
    none.BtnSave_Clicked();
    EXPECT_TRUE(QDir(target.path()).isEmpty());
}
