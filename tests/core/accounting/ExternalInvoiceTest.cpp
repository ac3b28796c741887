/*
 * Checks how invoice files are copied into the mounted document image, found again, opened,
 * exported and removed. The fixture mounts an image, writes a PDF outside it and books one
 * transaction. AddExternalInvoice takes its file from the scripted picker, whereas AddFile on an
 * invoice record is given the path directly. Once a transaction is stored, removing it leaves its
 * files in place until a save succeeds, so several tests look at the disk both before and after
 * save().
 */
#include "AccountingFixture.h"
#include "MountedDocumentImage.h"
#include "WithoutPermissionOverride.h"

#include "model/ExternalInvoice.h"
#include "accounting/Accounting.h"
#include "model/PracticeIndex.h"
#include "diskimage/DmgStorageManager.h"
#include "shell/DesktopOpener.h"
#include "shell/FilePicker.h"
#include "shell/LogManager.h"
#include "shell/SystemErrorText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>

namespace {

// Answers with the preset file, or with a cancelled panel when answer is empty, and keeps the
// titles so that a test can tell how often and for what the user was asked.
class ScriptedPicker : public FilePicker
{
public:
    std::optional<QUrl> pickFile(const QString &title, bool, const std::optional<QStringList> &) override
    {
        titles << title;
        return answer;
    }
    std::optional<QUrl> answer;
    QStringList titles;
};

// A failed ASSERT leaves just this helper, not the calling test, and it needs a void function. The
// file is closed when f goes out of scope, so it is complete on return.
void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}

class ExternalInvoiceTest : public AccountingFixture
{
protected:
    void SetUp() override
    {
        // Comes first because the image and the booking below build on the therapist.
        AccountingFixture::SetUp();
        image = std::make_unique<MountedDocumentImage>(therapist);
        mount = image->mount;
        FilePicker::install(&picker);
        write(outside.path() + QStringLiteral("/Rechnung.pdf"), "%PDF scan");
        // The first booking of 2026, which gets the reference number E26001 that the export test
        // expects in the file name.
        accElement = book(80, QDateTime(QDate(2026, 1, 5), QTime(9, 0)));
    }
    void TearDown() override
    {
        // Uninstalled while the picker still exists, and the image released before the base
        // fixture is torn down.
        FilePicker::install(nullptr);
        image.reset();
        AccountingFixture::TearDown();
    }
    QUrl source() const { return QUrl::fromLocalFile(outside.path() + QStringLiteral("/Rechnung.pdf")); }

    std::unique_ptr<MountedDocumentImage> image;
    QTemporaryDir outside;
    QString mount;
    ScriptedPicker picker;
    AccElement *accElement = nullptr;
};

TEST_F(ExternalInvoiceTest, AFileIsAttachedFoundAgainAndRemoved)
{
    EXPECT_FALSE(accElement->ExternalInvoiceCreated());
    EXPECT_FALSE(accElement->ExternalInvoiceFileName().has_value());

    picker.answer = source();
    // Goes the user's way through the panel; the single recorded title shows that it was opened
    // once.
    accElement->AddExternalInvoice();
    EXPECT_EQ(picker.titles, QStringList{QStringLiteral("Rechnung auswählen")});

    // The copy keeps the name of the chosen file as long as that name is free in the folder.
    const QString stored = mount + QStringLiteral("/Rechnungen/Rechnung.pdf");
    EXPECT_TRUE(QFile::exists(stored));
    ExternalInvoice *found = accElement->GetExternalInvoice(AccElementAnonymity::notAnonym);
    ASSERT_NE(found, nullptr) << "a picked file serves as the named invoice";
    EXPECT_EQ(found->filePath().toLocalFile(), stored);
    EXPECT_EQ(accElement->ExternalInvoiceFileName(), QStringLiteral("Rechnung.pdf"));
    EXPECT_TRUE(accElement->NonAnonymExternalInvoiceExisting());
    EXPECT_FALSE(accElement->AnonymExternalInvoiceExisting());
    EXPECT_EQ(accElement->actionText1(), QStringLiteral("Rechnung öffnen"));
    EXPECT_TRUE(QFile::exists(outside.path() + QStringLiteral("/Rechnung.pdf"))) << "the original stays";
    {
        // Records the address in place of a real opening; it lives for this block alone.
        RecordingDesktopOpener opener;
        found->Open();
        EXPECT_EQ(opener.opened, QList<QUrl>{QUrl::fromLocalFile(stored)});
    }

    // Exported under the reference number, once.
    QTemporaryDir target;
    // The exported name is built from "Rechnung", the reference number and the stored name: E26001
    // and Rechnung.pdf give Rechnung_E26001_Rechnung.pdf.
    const auto exported = found->ExportInvoice(QUrl::fromLocalFile(target.path()));
    ASSERT_TRUE(exported.has_value());
    EXPECT_EQ(exported->fileName(), QStringLiteral("Rechnung_E26001_Rechnung.pdf"));
    // The target name is taken now. Export then gives nothing back, unlike attaching, which
    // numbers the new file.
    EXPECT_FALSE(found->ExportInvoice(QUrl::fromLocalFile(target.path())).has_value());
    // A reference number with "/" stays part of one file name.
    accElement->setBillCode(QStringLiteral("../2026/1"));
    // Each slash becomes an underscore and the dots stay: "../2026/1" turns into ".._2026_1". With
    // the slashes kept, the name would lead out of the chosen folder.
    const auto slashed = found->ExportInvoice(QUrl::fromLocalFile(target.path()));
    ASSERT_TRUE(slashed.has_value());
    EXPECT_EQ(slashed->toLocalFile(), target.path() + QStringLiteral("/Rechnung_.._2026_1_Rechnung.pdf"));
    EXPECT_TRUE(QFile::exists(slashed->toLocalFile()));
    accElement->setBillCode(QStringLiteral("E26001"));

    // Another image at the mount path holds no invoice of ours.
    image->holdAnotherImage();
    QTemporaryDir elsewhere;
    EXPECT_FALSE(found->ExportInvoice(QUrl::fromLocalFile(elsewhere.path())).has_value());
    // A refused export must not leave a partial file behind either.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    // The marker file beside the mount folder is removed before the test goes on to take the
    // invoice away.
    QFile::remove(QFileInfo(image->mount).path() + QStringLiteral("/.SV_Files.svmount"));

    // Saved and read back.
    ASSERT_FALSE(context()->save());
    // Removing just the invoice deletes its file at once, even though the transaction was saved;
    // no further save is needed.
    accElement->RemoveExternalInvoice();
    EXPECT_FALSE(QFile::exists(stored));
    EXPECT_FALSE(accElement->ExternalInvoiceCreated());
    EXPECT_TRUE(context()->fetch<ExternalInvoice>()->isEmpty());
    EXPECT_TRUE(boxes.alerts.isEmpty());
}

// Whatever mode the chosen file has, the bill's copy is the user's alone.
TEST_F(ExternalInvoiceTest, TheAttachedCopyIsPrivate)
{
    const QString chosen = source().toLocalFile();
    // Readable by group and others, so a copy that simply inherited the mode would fail below.
    QFile::setPermissions(chosen, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                      | QFileDevice::ReadOther);
    picker.answer = source();
    accElement->AddExternalInvoice();
    const QString stored = mount + QStringLiteral("/Rechnungen/Rechnung.pdf");
    ASSERT_TRUE(QFile::exists(stored));
    // Compared as a whole, so one extra permission fails. Owner and User both appear because Qt
    // reports the rights of the file's owner and those of the current user separately.
    EXPECT_EQ(QFileInfo(stored).permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

TEST_F(ExternalInvoiceTest, ACancelledPanelKeepsTheFileAttachedBefore)
{
    picker.answer = source();
    accElement->AddExternalInvoice();
    const QString stored = mount + QStringLiteral("/Rechnungen/Rechnung.pdf");
    ASSERT_TRUE(QFile::exists(stored));

    // An empty answer plays the cancelled panel.
    picker.answer.reset();
    accElement->AddExternalInvoice();
    EXPECT_TRUE(QFile::exists(stored));
    // Exactly one record: the old one is neither dropped nor joined by an empty second one.
    EXPECT_EQ(accElement->ExternalInvoices().size(), 1);
    EXPECT_EQ(accElement->ExternalInvoiceFileName(), QStringLiteral("Rechnung.pdf"));

    // Without a file attached before, a cancelled panel leaves no record.
    AccElement *other = book(30, QDateTime(QDate(2026, 1, 6), QTime(9, 0)));
    other->AddExternalInvoice();
    EXPECT_FALSE(other->ExternalInvoiceCreated());
    // Counts over the whole store, so a leftover record that is not linked to the other
    // transaction would show up as well.
    EXPECT_EQ(context()->fetch<ExternalInvoice>()->size(), 1);
}

// The invoice folder may not be written: the log tells that the copy of the
// invoice failed and why, in which of the program's folders, and names
// neither the client nor the invoice.
TEST_F(ExternalInvoiceTest, AnInvoiceFolderThatMayNotBeWrittenIsLoggedWithoutNames)
{
    // Starts with an empty log, so that what is found below comes from this failure.
    LogManager::clearForTests();
    // The client's name is put into the file name on purpose, as that is how it could reach the
    // log.
    write(outside.path() + QStringLiteral("/Rechnung Anna Wacholder.xlsx"), "PK");
    const QString folder = mount + QStringLiteral("/Rechnungen");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Without the write right the folder can still be entered and listed, but no file can be
    // created in it.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    {
        // Root is not held back by mode bits, so the refusal is provoked while this guard is in
        // force.
        WithoutPermissionOverride asTheUser;
        ExternalInvoice *invoice = accElement->GetOrCreateExternalInvoice(AccElementAnonymity::notAnonym);
        EXPECT_FALSE(invoice->AddFile(QUrl::fromLocalFile(outside.path() + QStringLiteral("/Rechnung Anna Wacholder.xlsx"))));
    }
    // Writable again, so that the folder can be cleared away at the end.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString log = LogManager::errorLog();
    // The reason the user reads, with the program's folder.
    EXPECT_TRUE(log.contains(QStringLiteral("AddFile(file:) -> Sorvalin darf im Ordner „/…/SV_Files/Rechnungen“ nicht "
                                            "schreiben (")
                             + systemErrorText(EACCES) + QStringLiteral(").\n")))
        << log.toStdString();
    // Looked for one by one, so that half a name is noticed too.
    for (const char *part : {"Anna", "Wacholder"})
        EXPECT_FALSE(log.contains(QLatin1String(part))) << part << "\n" << log.toStdString();
}

TEST_F(ExternalInvoiceTest, ATakenNameIsNumberedAndDeletingTheTransactionRemovesItsFiles)
{
    // One transaction can hold an anonymous and a named invoice side by side. Both get the same
    // source file here, so the second copy meets a taken name and the number goes before the
    // extension.
    ExternalInvoice *a = accElement->GetOrCreateExternalInvoice(AccElementAnonymity::anonym);
    ExternalInvoice *b = accElement->GetOrCreateExternalInvoice(AccElementAnonymity::notAnonym);
    ASSERT_TRUE(a->AddFile(source()));
    ASSERT_TRUE(b->AddFile(source()));
    EXPECT_EQ(a->invoiceName(), QStringLiteral("Rechnung.pdf"));
    EXPECT_EQ(b->invoiceName(), QStringLiteral("Rechnung (1).pdf"));
    // Asking again for the same kind returns the existing record and makes no second one.
    EXPECT_EQ(accElement->GetOrCreateExternalInvoice(AccElementAnonymity::anonym), a);

    // The test has not saved the transaction, so its files go right away instead of waiting for a
    // save.
    EXPECT_TRUE(accElement->removeAccountElement());
    EXPECT_TRUE(QDir(mount + QStringLiteral("/Rechnungen")).isEmpty());
    EXPECT_TRUE(context()->fetch<ExternalInvoice>()->isEmpty());
}

TEST_F(ExternalInvoiceTest, AStoredTransactionsFilesGoOnlyWithTheSaveThatDeletesIt)
{
    ExternalInvoice *invoice = accElement->GetOrCreateExternalInvoice(AccElementAnonymity::notAnonym);
    ASSERT_TRUE(invoice->AddFile(source()));
    const QString file = invoice->filePath().toLocalFile();
    // From here on the transaction is stored, and its file has to outlast a removal that is not
    // saved.
    ASSERT_FALSE(context()->save());

    // Taken back before it is saved: transaction and file stay.
    ASSERT_TRUE(accElement->removeAccountElement());
    EXPECT_TRUE(QFile::exists(file)) << "the deletion is not saved yet";
    context()->rollback();
    ASSERT_FALSE(accElement->isDeleted());
    // The rollback must also drop the pending file removal; otherwise this save would delete the
    // file of a transaction that still exists.
    ASSERT_TRUE(context()->save() == std::nullopt);
    EXPECT_TRUE(QFile::exists(file));
    ASSERT_TRUE(accElement->GetExternalInvoice(AccElementAnonymity::notAnonym));

    // The save fails: the stored transaction keeps its file.
    therapist->lastAddedBillCodeEarning = accElement->billCode();
    ASSERT_TRUE(accElement->removeAccountElement());
    // Exactly one save fails. The removal stays pending after it, and the next save carries it
    // out.
    context()->injectSaveFailures(1);
    EXPECT_TRUE(context()->save().has_value());
    EXPECT_TRUE(QFile::exists(file));

    // Saved: the file goes too.
    EXPECT_FALSE(context()->save().has_value());
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(context()->fetch<ExternalInvoice>()->isEmpty());
}

// In the program the practice index hangs under the store's context as well:
// the copies waiting for the save must not be mistaken for it.
TEST_F(ExternalInvoiceTest, RemovingAStoredBillWithFilesLeavesThePracticeIndexAlone)
{
    // The same pointer is compared at the end, to show that the index outlived the save.
    PracticeIndex *index = PracticeIndex::of(context());
    index->fillNow();
    ExternalInvoice *invoice = accElement->GetOrCreateExternalInvoice(AccElementAnonymity::notAnonym);
    ASSERT_TRUE(invoice->AddFile(source()));
    const QString file = invoice->filePath().toLocalFile();
    ASSERT_FALSE(context()->save());
    // Read while the transaction still exists, since the index is searched by this key after the
    // deletion.
    const qint64 key = accElement->primaryKey();
    // The row has to be there first, or its absence later would prove nothing.
    ASSERT_TRUE(index->transactions().rows().find(key));

    therapist->lastAddedBillCodeEarning = accElement->billCode();
    ASSERT_TRUE(accElement->removeAccountElement());
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_FALSE(context()->save().has_value());
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(index->transactions().rows().find(key));
    EXPECT_EQ(PracticeIndex::of(context()), index);
}

// A crash at the tutorial's end (as the one above) left its bill in the
// books; no tutorial runs again, so the next login takes it out, with its
// file, though later bills came after it.
TEST_F(ExternalInvoiceTest, ATutorialBillLeftByAnEarlierRunGoesAtTheNextLogin)
{
    PracticeIndex::of(context())->fillNow();
    // RemoveTutorialTransactions goes by this code, not by the position in the books.
    accElement->setBillCode(QStringLiteral("TutorialElement"));
    ExternalInvoice *invoice = accElement->GetOrCreateExternalInvoice(AccElementAnonymity::notAnonym);
    ASSERT_TRUE(invoice->AddFile(source()));
    const QString file = invoice->filePath().toLocalFile();
    AccElement *cancelled = book(50, now);
    cancelled->setBillCode(QStringLiteral("TutorialElement"));
    // Carries the tutorial's code as well, but as a cancelled bill it has to stay.
    cancelled->setIsCancelled(true);
    AccElement *later = book(90, now);
    ASSERT_FALSE(context()->save());
    // No last bill is known, as after a fresh start, so the removal cannot lean on the rule for
    // the last bill.
    therapist->lastAddedBillCodeEarning.reset();

    Accounting::RemoveTutorialTransactions();
    // Already marked as deleted, while its file goes with the save below.
    EXPECT_TRUE(accElement->isDeleted());
    const QList<AccElement *> left = therapist->accElements();
    // Compared as sets, because the order of the remaining bills does not matter here.
    EXPECT_EQ(QSet<AccElement *>(left.begin(), left.end()), (QSet<AccElement *>{cancelled, later}));
    EXPECT_TRUE(boxes.alerts.isEmpty()) << alertTexts().join(u'\n').toStdString();
    EXPECT_FALSE(context()->save().has_value());
    EXPECT_FALSE(QFile::exists(file));

    // A real bill that is not the last one stays where it is.
    EXPECT_FALSE(later->removeAccountElement());
}
