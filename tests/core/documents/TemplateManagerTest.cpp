/*
 * Checks how workbook templates are stored, listed, chosen, renamed and deleted, against real
 * files below the fixture's home folder. The tests put files into the invoice folder or let
 * TemplateManager create them, then ask it for a fresh listing or the active template. The choice
 * is kept as a URL in the practitioner's record, so many checks compare three things: the file on
 * disk, the listing and that record. User-visible failures are read from the notifications
 * collected by the fixture. Listings are sorted by name, and the tests rely on that order when
 * they pick items by index, also after a rename.
 */
#include "DocumentsFixture.h"

#include "TestFiles.h"

#include "documents/TemplateItem.h"
#include "model/TemplateContainer.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace {

class TemplateManagerTest : public DocumentsFixture
{
protected:
    // The folder as a plain path, so that tests can place files there without going through
    // TemplateManager.
    QString invoiceFolder() { return TemplateManager::GetTemplatePath(ExcelExportType::Invoice, false).toLocalFile(); }
    // Asks for a new listing on each call, so it shows the state of the folder after a change. The
    // names come without the .xlsx ending.
    QStringList names(ExcelExportType type = ExcelExportType::Invoice)
    {
        QStringList out;
        for (const auto &item : TemplateManager::GetTemplates(type))
            out << item->fileName();
        return out;
    }
    // Joins title and body so that one list comparison checks the number, order and wording of all
    // notifications.
    QStringList notificationBodies() const
    {
        QStringList out;
        for (const NotificationRequest &r : center.posted)
            out << r.title + QStringLiteral(" / ") + r.body;
        return out;
    }
    // A real workbook from the program's resources, so the files written by the tests have valid
    // content.
    QByteArray workbook() const { return readAll(QStringLiteral(":/templates/xlsx/TemplateInvoice.xlsx")); }
};

}

TEST_F(TemplateManagerTest, FoldersLiveInTheDocumentsFolderOneKindEach)
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Shows that the documents folder is redirected into the fixture's home; without that the
    // tests would work in the real one.
    EXPECT_TRUE(documents.startsWith(home.path()));
    EXPECT_EQ(invoiceFolder(), documents + QStringLiteral("/Sorvalin/ExportVorlagen/RechnungsVorlagen"));
    EXPECT_TRUE(QFileInfo(invoiceFolder()).isDir());
    EXPECT_TRUE(TemplateManager::GetTemplatePath(ExcelExportType::FinanceOverview, true)
                    .toLocalFile()
                    .endsWith(QStringLiteral("/GewinnübersichtVorlagen")));
    // Every default the kinds fall back to ships with the program.
    for (const ExcelExportType type : {ExcelExportType::Invoice, ExcelExportType::Shortprotocol,
                                       ExcelExportType::Longprotocol, ExcelExportType::Proof, ExcelExportType::Finance,
                                       ExcelExportType::FinanceOverview})
        for (const bool vat : {false, true})
            EXPECT_TRUE(QFileInfo::exists(QLatin1Char(':') + TemplateManager::DefaultTemplateUrl(type, vat).path()))
                << TemplateManager::DefaultTemplateUrl(type, vat).toString().toStdString();
}

TEST_F(TemplateManagerTest, TheListingShowsWorkbooksSortedByName)
{
    EXPECT_TRUE(names().isEmpty());
    for (const char *name : {"b.xlsx", "A.xlsx", "a.xlsx", "~$Rechnung.xlsx", "Notiz.txt", ".~lock.b.xlsx#", "Alt/Rechnung.xlsx"})
        writeFile(invoiceFolder() + QLatin1Char('/') + QString::fromUtf8(name), workbook());
    // Lock files of office programs and other file types are left out, while subfolders are
    // searched. The order goes by character code, so capitals come before small letters:
    // "Rechnung" stands before "a".
    EXPECT_EQ(names(), (QStringList{"A", "Rechnung", "a", "b"}));
    const auto items = TemplateManager::GetTemplates(ExcelExportType::Invoice);
    // The listed name drops the subfolder, but the path keeps it.
    EXPECT_EQ(items[1]->pathToFile().toLocalFile(), invoiceFolder() + QStringLiteral("/Alt/Rechnung.xlsx"));
}

TEST_F(TemplateManagerTest, TheActiveTemplateAndTheDefaultsOfBothVariants)
{
    // The last argument asks for the VAT variant, which for invoices has a default workbook of its
    // own.
    const QUrl vat = TemplateManager::GetActiveTemplate(ExcelExportType::Invoice, false, true);
    EXPECT_EQ(vat, QUrl(QStringLiteral("qrc:/templates/xlsx/TemplateInvoiceVat.xlsx")));
    EXPECT_EQ(TemplateManager::GetActiveTemplate(ExcelExportType::Invoice, false, false),
              QUrl(QStringLiteral("qrc:/templates/xlsx/TemplateInvoice.xlsx")));
    // This kind has one default for both variants.
    EXPECT_EQ(TemplateManager::GetActiveTemplate(ExcelExportType::Shortprotocol, false, true),
              TemplateManager::GetActiveTemplate(ExcelExportType::Shortprotocol, false, false));

    writeFile(invoiceFolder() + QStringLiteral("/Meine.xlsx"), workbook());
    const auto item = TemplateManager::GetTemplates(ExcelExportType::Invoice).first();
    TemplateManager::SetActiveTemplate(*item);
    // Read from a new listing, not from the item passed in, so this shows that the choice was
    // stored.
    EXPECT_TRUE(TemplateManager::GetTemplates(ExcelExportType::Invoice).first()->isActive());
    // A chosen template replaces the defaults of both VAT variants, but not the template asked for
    // with the second argument true.
    EXPECT_EQ(TemplateManager::GetActiveTemplate(ExcelExportType::Invoice, false, true), item->pathToFile());
    EXPECT_EQ(TemplateManager::GetActiveTemplate(ExcelExportType::Invoice, false, false), item->pathToFile());
    EXPECT_NE(TemplateManager::GetActiveTemplate(ExcelExportType::Invoice, true, false), item->pathToFile());

    // Deleted behind the program's back: announced once, and a VAT invoice
    // keeps its VAT default.
    QFile::remove(item->pathToFile().toLocalFile());
    // The first call finds the file gone, announces it, clears the record and falls back to the
    // default. The second finds an empty record and stays silent, which is why two calls leave one
    // notification.
    EXPECT_EQ(TemplateManager::GetActiveTemplate(ExcelExportType::Invoice, false, true), vat);
    EXPECT_EQ(TemplateManager::GetActiveTemplate(ExcelExportType::Invoice, false, true), vat);
    EXPECT_EQ(notificationBodies(), (QStringList{QStringLiteral("Vorlage nicht gefunden / Die ausgewählte Vorlage wurde "
                                                                "nicht gefunden, es wird die Standardvorlage verwendet")}));
    EXPECT_TRUE(therapist->templates()->templateInvoice().isEmpty());
}

// Whatever mode the source has, the program's copy is the user's alone.
TEST_F(TemplateManagerTest, ImportedAndCopiedTemplatesArePrivate)
{
    const QString source = templatePath(QStringLiteral("Rechnung.xlsx"));
    writeFile(source, workbook());
    // Readable for group and others on purpose: a copy that took over the source's mode would fail
    // the check below.
    QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                      | QFileDevice::ReadOther);
    const std::optional<QUrl> imported =
        TemplateManager::AddNewTemplate(ExcelExportType::Invoice, QUrl::fromLocalFile(source));
    // The second way to get a file, copied from a built-in resource instead of a user's file; both
    // results go through the same check.
    const std::optional<QUrl> copied = TemplateManager::CopyDefaultTemplate(ExcelExportType::Proof, false);
    for (const std::optional<QUrl> &made : {imported, copied}) {
        ASSERT_TRUE(made);
        // Compared for equality, so one extra right for group or others fails. Qt reports the
        // rights of the owner and of the current user separately, and here they are the same
        // person, so both pairs appear.
        EXPECT_EQ(QFileInfo(made->toLocalFile()).permissions(),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser)
            << made->toLocalFile().toStdString();
    }
}

TEST_F(TemplateManagerTest, AddingCopyingRenamingAndDeleting)
{
    const QString source = templatePath(QStringLiteral("Rechnung.xlsx"));
    writeFile(source, workbook());
    // A read-only source must not hinder the import or the later rename and deletion of the copy.
    QFile::setPermissions(source, QFileDevice::ReadOwner);
    TemplateManager::AddNewTemplate(ExcelExportType::Invoice, QUrl::fromLocalFile(source));
    TemplateManager::AddNewTemplate(ExcelExportType::Invoice, QUrl::fromLocalFile(source));
    // The second import of the same name does not overwrite the first but gets "(1)" appended.
    EXPECT_EQ(names(), (QStringList{"Rechnung", "Rechnung(1)"}));
    // Importing does not choose a template; that takes SetActiveTemplate().
    EXPECT_TRUE(TemplateManager::GetTemplates(ExcelExportType::Invoice).first()->isActive() == false);

    const std::optional<QUrl> copy = TemplateManager::CopyDefaultTemplate(ExcelExportType::Finance, true);
    const std::optional<QUrl> second = TemplateManager::CopyDefaultTemplate(ExcelExportType::Finance, true);
    ASSERT_TRUE(copy && second);
    EXPECT_TRUE(copy->toLocalFile().endsWith(QStringLiteral("/FinanzVorlagen/FinanzVorlageMwSt.xlsx")));
    EXPECT_TRUE(second->toLocalFile().endsWith(QStringLiteral("/FinanzVorlageMwSt(1).xlsx")));
    EXPECT_TRUE(QFileInfo(copy->toLocalFile()).isWritable()) << "the copy of a resource must be editable";
    EXPECT_EQ(readAll(copy->toLocalFile()), readAll(QStringLiteral(":/templates/xlsx/TemplateFinancesVat.xlsx")));

    auto items = TemplateManager::GetTemplates(ExcelExportType::Invoice);
    ASSERT_EQ(items.size(), 2);
    TemplateManager::SetActiveTemplate(*items[0]);
    items = TemplateManager::GetTemplates(ExcelExportType::Invoice);
    // This name is taken by the other import, so the rename is refused with a notification and
    // both files keep their names.
    items[0]->setFileName(QStringLiteral("Rechnung(1)"));
    EXPECT_EQ(center.posted.last().body, QStringLiteral("Eine Vorlage mit dem selben Namen existiert bereits"));
    EXPECT_EQ(names(), (QStringList{"Rechnung", "Rechnung(1)"}));
    // A typed name never leaves the folder.
    items[0]->setFileName(QStringLiteral("../Verschoben"));
    // The slash is replaced by an underscore, so "../Verschoben" becomes the plain file name
    // ".._Verschoben" inside the folder.
    const QUrl renamed = QUrl::fromLocalFile(invoiceFolder() + QStringLiteral("/.._Verschoben.xlsx"));
    EXPECT_EQ(items[0]->pathToFile(), renamed);
    // The active template stays active under its new name.
    EXPECT_TRUE(TemplateManager::GetTemplates(ExcelExportType::Invoice).first()->isActive());
    // The record was moved along with the file. The new name starts with a dot and so sorts first,
    // which makes index 1 below the other template.
    EXPECT_EQ(TemplateManager::GetActiveTemplate(ExcelExportType::Invoice, false, false), renamed);
    // Renaming another one leaves the record alone.
    TemplateManager::GetTemplates(ExcelExportType::Invoice)[1]->setFileName(QStringLiteral("Zweite"));
    EXPECT_EQ(therapist->templates()->templateInvoice(), renamed);
    // Had the record pointed to the old name at any lookup, this notification would have been
    // posted.
    EXPECT_FALSE(notificationBodies().join(QLatin1Char('\n')).contains(QStringLiteral("Vorlage nicht gefunden")));

    items = TemplateManager::GetTemplates(ExcelExportType::Invoice);
    ASSERT_EQ(items.size(), 2);
    // Index 1 is now "Zweite", which sorts after ".._Verschoben". It is made active so that the
    // deletion has a record to clear.
    TemplateManager::SetActiveTemplate(*items[1]);
    items = TemplateManager::GetTemplates(ExcelExportType::Invoice);
    ASSERT_TRUE(items[1]->isActive());
    TemplateManager::DeleteTemplate(*items[1]);
    EXPECT_FALSE(QFileInfo::exists(items[1]->pathToFile().toLocalFile()));
    EXPECT_TRUE(therapist->templates()->templateInvoice().isEmpty());
    // A repeated deletion finds no file any more and has to get through without harm.
    TemplateManager::DeleteTemplate(*items[1]);
}

TEST_F(TemplateManagerTest, AClientsOwnTemplateIsOneFileOfTheInvoiceFolder)
{
    // Comes before the client is asked for its template; this is the one test here that reaches
    // the templates through a Client.
    TemplateManager::install();
    Client *client = makeClient();
    writeFile(invoiceFolder() + QStringLiteral("/Eigen.xlsx"), workbook());
    client->setDefaultInvoiceTemplateFileName(QStringLiteral("Eigen"));
    // The client's own file wins over the VAT default that the argument true would otherwise
    // select.
    EXPECT_EQ(client->invoiceTemplateURL(true), QUrl::fromLocalFile(invoiceFolder() + QStringLiteral("/Eigen.xlsx")));
    // The file really exists one folder higher, so the fallback below comes from the rule that a
    // name must stay inside the invoice folder, not from a missing file.
    writeFile(QFileInfo(invoiceFolder()).path() + QStringLiteral("/Fremd.xlsx"), workbook());
    client->setDefaultInvoiceTemplateFileName(QStringLiteral("../Fremd"));
    EXPECT_EQ(client->invoiceTemplateURL(true), QUrl(QStringLiteral("qrc:/templates/xlsx/TemplateInvoiceVat.xlsx")));
    // Just the refused name is announced; the successful lookup before it posted nothing.
    EXPECT_EQ(center.posted.size(), 1);
}
