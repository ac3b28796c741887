/*
 * Exercises the batch that turns transactions into invoice files. AddInvoice either queues a new
 * workbook, queues a copy of a file already attached, or refuses; CreateAll then writes what was
 * queued, and attaches new invoices to their transactions. The tests follow a document through
 * both steps and look at the returned paths, the attachments, the alerts and the list of failed
 * documents. They share one client with two sessions and a transaction that pays for both.
 */
#include "DocumentsFixture.h"
#include "FileSizeLimit.h"

#include "MountedDocumentImage.h"
#include "TestFiles.h"

#include "model/ExternalInvoice.h"
#include "documents/ExcelExporter.h"
#include "documents/ExcelInvoiceExporter.h"
#include "model/TemplateContainer.h"
#include "store/Context.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The document image "mounted" as a plain folder, so invoices can be
// attached without the disk-image tool.
class ExcelExporterTest : public DocumentsFixture
{
protected:
    // The base class goes first because the image is built for its therapist. Two sessions at 100
    // add up to the transaction's 200.
    void SetUp() override
    {
        DocumentsFixture::SetUp();
        image = std::make_unique<MountedDocumentImage>(therapist);
        mount = image->mount;
        client = makeClient();
        sessions = {makeSession(client, 100, QDate(2024, 12, 3), 50), makeSession(client, 100, QDate(2024, 12, 10), 50)};
        acc = makeTransaction(200, QStringLiteral("E24001"));
    }
    // The image was built on the therapist, so it goes before the base class takes the store down.
    void TearDown() override
    {
        image.reset();
        DocumentsFixture::TearDown();
    }
    // Counts the placeholder clients in the store. A failed fetch gives -1, so it cannot pass for
    // "none left".
    int dummyClients()
    {
        auto found = context()->fetch<Client>([](const Client *c) { return c->id() == QStringLiteral("BillDummyClient"); });
        return found ? int(found->size()) : -1;
    }

    std::unique_ptr<MountedDocumentImage> image;
    QString mount;
    Client *client = nullptr;
    QList<Session *> sessions;
    AccElement *acc = nullptr;
};

}

TEST_F(ExcelExporterTest, AnInvoiceIsWrittenIntoTheClientsFolderAndAttachedToItsTransaction)
{
    ExcelExporter runner;
    // The last argument decides the folder: false puts the file into a subfolder named after the
    // client's code name, true directly into the given one.
    ASSERT_TRUE(runner.AddInvoice(billOf(client, sessions, acc), QUrl::fromLocalFile(out), false));
    const QList<QUrl> written = runner.CreateAll(true, false);
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0].toLocalFile(), out + QStringLiteral("/MaMu01/Rechnung_E24001.xlsx"));
    keepTestOutput(written[0].toLocalFile());
    // The first flag of CreateAll has the written files opened.
    EXPECT_EQ(opener.opened, written);
    // CreateAll empties the queue, so the same runner can take the next batch.
    EXPECT_TRUE(runner.exporterList.empty());

    ExternalInvoice *attached = acc->GetExternalInvoice(AccElementAnonymity::notAnonym);
    ASSERT_TRUE(attached);
    EXPECT_EQ(attached->filePath().toLocalFile(), mount + QStringLiteral("/Rechnungen/Rechnung_E24001.xlsx"));
    // The attachment is an identical copy in the image, so the exported file can be moved or
    // deleted without losing it.
    EXPECT_EQ(readAll(attached->filePath().toLocalFile()), readAll(written[0].toLocalFile()));
    EXPECT_FALSE(context()->hasChanges()) << "the attachment is saved with the stores";

    // Asked again, the attached file is exported instead of a new workbook.
    const QString again = QDir(folder.path()).filePath(QStringLiteral("again"));
    ASSERT_TRUE(runner.AddInvoice(billOf(client, sessions, acc), QUrl::fromLocalFile(again), false));
    // AddInvoice returned true although no exporter was queued: an empty exporterList does not
    // mean that CreateAll has nothing to do.
    EXPECT_TRUE(runner.exporterList.empty());
    const QList<QUrl> copied = runner.CreateAll(false, false);
    ASSERT_EQ(copied.size(), 1);
    EXPECT_EQ(copied[0].toLocalFile(), again + QStringLiteral("/MaMu01/Rechnung_E24001.xlsx"));
}

TEST_F(ExcelExporterTest, TheSecondInvoiceOfTheSameNumberIsNumberedAndThatFileIsAttached)
{
    ExcelExporter runner;
    runner.AddInvoice(billOf(client, sessions, acc), QUrl::fromLocalFile(out), false);
    runner.CreateAll(false, true);
    // A new transaction under the old bill code. With acc, whose invoice is already attached, the
    // stored file would be exported instead of a new one.
    AccElement *other = makeTransaction(100, QStringLiteral("E24001"));
    InvoiceData bill = billOf(client, {sessions[0]}, other);
    bill.target = AccElementAnonymity::anonym;
    runner.AddInvoice(bill, QUrl::fromLocalFile(out), false);
    // The first request keeps its own copy of the bill, so changing the target here does not
    // affect it.
    bill.target = std::nullopt;
    runner.AddInvoice(bill, QUrl::fromLocalFile(out), false);
    const QList<QUrl> written = runner.CreateAll(false, true);
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[0].fileName(), QStringLiteral("Rechnung_E24001_Anonym.xlsx"));
    // Without a target: anonymous contents, but no "_Anonym" in the name.
    EXPECT_EQ(written[1].fileName(), QStringLiteral("Rechnung_E24001(1).xlsx"));
    EXPECT_EQ(OpenedWorkbook(written[1].toLocalFile()).text(QStringLiteral("A7")), QStringLiteral("MaMu01"));
    // The untargeted invoice was written later, yet the anonymous attachment is still the file
    // made for that target.
    EXPECT_EQ(other->GetExternalInvoice(AccElementAnonymity::anonym)->filePath().fileName(),
              QStringLiteral("Rechnung_E24001_Anonym.xlsx"));
}

TEST_F(ExcelExporterTest, ABrokenTemplateOrFolderSpoilsOnlyItsOwnDocument)
{
    ExcelExporter runner;
    ASSERT_TRUE(runner.AddInvoice(billOf(client, sessions, acc), QUrl::fromLocalFile(out), true));
    // A folder that cannot be made: a file stands where it would be.
    writeFile(templatePath(QStringLiteral("blockiert")), "x");
    const QString blocked = templatePath(QStringLiteral("blockiert/unten"));
    AccElement *second = makeTransaction(100, QStringLiteral("E24002"));
    // Succeeds even though the folder cannot be made: the template is opened here, the target
    // folder is not needed until saving.
    ASSERT_TRUE(runner.AddInvoice(billOf(client, {sessions[0]}, second, QStringLiteral("E24002")),
                                  QUrl::fromLocalFile(blocked), true));
    // A template that is no workbook never becomes an exporter.
    writeFile(templatePath(QStringLiteral("kaputt.xlsx")), "kein Arbeitsblatt");
    // Set after the first two invoices were added. They have loaded their template already and are
    // not affected.
    therapist->templates()->setTemplateInvoice(QUrl::fromLocalFile(templatePath(QStringLiteral("kaputt.xlsx"))));
    EXPECT_FALSE(runner.AddInvoice(billOf(client, {sessions[1]}, makeTransaction(100, QStringLiteral("E24003")),
                                          QStringLiteral("E24003")),
                                   QUrl::fromLocalFile(out), true));
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral("AddInvoice(bill:directory:_:)")));
    // The stored transaction's request answers what the inner one did.
    EXPECT_FALSE(runner.AddInvoice(makeTransaction(70, QStringLiteral("E24004"), QStringLiteral("Fortbildung")),
                                   QUrl::fromLocalFile(out), AccElementAnonymity::notAnonym, true));

    const QList<QUrl> written = runner.CreateAll(false, false);
    // The returned list also names the document that could not be saved. To tell success from
    // failure, look at failedDocuments.
    ASSERT_EQ(written.size(), 2);
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/Rechnung_E24001.xlsx")));
    EXPECT_EQ(written[1].toLocalFile(), blocked + QStringLiteral("/Rechnung_E24002.xlsx"));
    // One alert for the whole batch, listing the paths that failed.
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts[0].messageText,
              QStringLiteral("Manche Excel file konnten nicht gespeichert werden. Eventuel enthält die Excel-Vorlage "
                             "ungültige Elemente! Versuchen Sie es bitte nochmal mit der Standardvorlage.\n\nNicht "
                             "gespeicherte Elemente:\n\n")
                  + blocked + QStringLiteral("/Rechnung_E24002.xlsx"));
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral("Saving of excel exports failed")));
    // An invoice that was not saved must not be attached, or its transaction would count as having
    // one.
    EXPECT_FALSE(second->ExternalInvoiceCreated());
    EXPECT_EQ(runner.failedDocuments, QStringList{blocked + QStringLiteral("/Rechnung_E24002.xlsx")});
}

TEST_F(ExcelExporterTest, AWorkbookThatDoesNotFitLeavesNoFileAndIsNamedToTheCaller)
{
    ExcelExporter runner;
    // Moves the duty to report from the runner to its caller: failures are collected in
    // failedDocuments and no alert appears.
    runner.callerReportsFailures = true;
    ASSERT_TRUE(runner.AddInvoice(billOf(client, sessions, acc), QUrl::fromLocalFile(out), true));
    {
        // As on a full disk.
        const FileSizeLimit limit(1024);
        // The limit ends with this block, so it applies to the writing of the workbook and not to
        // the checks that follow.
        runner.CreateAll(false, true);
    }
    EXPECT_EQ(runner.failedDocuments, QStringList{out + QStringLiteral("/Rechnung_E24001.xlsx")});
    // Hidden files are included so that a half-written temporary file would be found too.
    EXPECT_TRUE(QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(boxes.alerts.isEmpty()) << "the caller tells the user";
}

TEST_F(ExcelExporterTest, StoredTransactionsAndTheirAttachedFiles)
{
    // A spending makes no invoice.
    AccElement *spending = makeTransaction(-50, QStringLiteral("A24001"), QStringLiteral("Büroartikel"));
    ExcelExporter runner;
    // The negative amount makes AddInvoice refuse, and nothing is queued.
    EXPECT_FALSE(runner.AddInvoice(spending, QUrl::fromLocalFile(out), AccElementAnonymity::notAnonym, false));

    // An earning without sessions: one line, for a placeholder client that
    // does not outlive the batch.
    AccElement *earning = makeTransaction(80, QStringLiteral("E24010"), QStringLiteral("Fortbildung"));
    // Without a client, this code name supplies the name of the subfolder, here KlZa.
    earning->setSourceCodeName(QStringLiteral("KlZa"));
    EXPECT_TRUE(runner.AddInvoice(earning, QUrl::fromLocalFile(out), AccElementAnonymity::notAnonym, false));
    // The placeholder is already in the store while the invoice waits in the queue. CreateAll has
    // to remove it, or it would show up among the real clients.
    EXPECT_GT(dummyClients(), 0);
    const QList<QUrl> written = runner.CreateAll(false, false);
    EXPECT_EQ(dummyClients(), 0);
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0].toLocalFile(), out + QStringLiteral("/KlZa/Rechnung_E24010.xlsx"));

    // A file attached for both kinds goes with the non-anonymous request only.
    AccElement *scanned = makeTransaction(60, QStringLiteral("E24011"), QStringLiteral("Supervision"));
    scanned->setSourceCodeName(QStringLiteral("KlZa"));
    ExternalInvoice *any = scanned->GetOrCreateExternalInvoice(AccElementAnonymity::any);
    const QString scan = templatePath(QStringLiteral("Scan.pdf"));
    writeFile(scan, "%PDF");
    ASSERT_TRUE(any->AddFile(QUrl::fromLocalFile(scan)));
    const QString export_ = QDir(folder.path()).filePath(QStringLiteral("export"));
    // A file attached as any is not known to be anonymous, so the anonymous request is refused
    // rather than answered with it.
    EXPECT_FALSE(runner.AddInvoice(scanned, QUrl::fromLocalFile(export_), AccElementAnonymity::anonym, false));
    EXPECT_TRUE(runner.AddInvoice(scanned, QUrl::fromLocalFile(export_), AccElementAnonymity::notAnonym, false));
    const QList<QUrl> copied = runner.CreateAll(false, false);
    ASSERT_EQ(copied.size(), 1);
    // An attached file keeps its own name and ending behind the bill code: Scan.pdf for E24011
    // becomes Rechnung_E24011_Scan.pdf.
    EXPECT_EQ(copied[0].toLocalFile(), export_ + QStringLiteral("/KlZa/Rechnung_E24011_Scan.pdf"));
    EXPECT_EQ(dummyClients(), 0);
}

TEST_F(ExcelExporterTest, NamesFromTheRecordsStayOneFolderAndOneFile)
{
    // Used unchanged, this code name would lead out of the target folder, and the slash in the
    // bill code would split the file name into a folder and a file. Both slashes become
    // underscores, giving .._weg and Rechnung_2024_017.xlsx.
    client->person()->setCodeName(QStringLiteral("../weg"));
    ExcelExporter runner;
    runner.AddInvoice(billOf(client, sessions, acc, QStringLiteral("2024/017")), QUrl::fromLocalFile(out), false);
    const QList<QUrl> written = runner.CreateAll(false, true);
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0].toLocalFile(), out + QStringLiteral("/.._weg/Rechnung_2024_017.xlsx"));
    EXPECT_TRUE(QFileInfo::exists(written[0].toLocalFile()));
}
