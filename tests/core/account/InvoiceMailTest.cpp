/*
 * Checks how SVServer::SendInvoiceMail gets an invoice out of the mounted document image and hands
 * it to the mail program. The fixture puts a script named xdg-email first on PATH; it appends its
 * arguments to a log, which calls() turns back into argument lists. A PDF is passed on directly,
 * while a workbook first goes through the conversion on the test server, so its mail leaves some
 * time after the call has returned. Success shows in the logged call and in the transaction's sent
 * flag, failure in a posted notification with the flag left unset.
 */
#include "AccountServer.h"

#include "../accounting/AccountingFixture.h"

#include "account/MailComposer.h"
#include "account/SVServer.h"
#include "model/ExternalInvoice.h"
#include "diskimage/DmgStorageManager.h"
#include "model/Client.h"
#include "model/Person.h"
#include "shell/Shell.h"

#include "MountedDocumentImage.h"
#include "TestOutput.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Stands in for xdg-email: one record per call, the arguments NUL-separated,
// and whether each attached file could be read while it ran.
const char *const kFakeXdgEmail = R"SH(#!/bin/sh
{
  printf 'CALL\0'
  for a in "$@"; do printf '%s\0' "$a"; done
  prev=""
  for a in "$@"; do
    if [ "$prev" = "--attach" ]; then if [ -r "$a" ]; then printf 'READABLE\0'; else printf 'MISSING\0'; fi; fi
    prev="$a"
  done
} >> "$FAKE_XDG_EMAIL_LOG"
)SH";

// Creates missing parent folders first, as the invoice folder inside the image may not exist yet.
// A failed open ends only this helper, not the test that called it.
void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class InvoiceMailTest : public AccountingFixture
{
protected:
    void SetUp() override
    {
        AccountingFixture::SetUp();
        // The server is one instance for the whole process, so conversion jobs of earlier tests
        // would otherwise be counted here.
        server().reset();
        ServerSettings::setCloudConvertForTests(server().cloudConvertUrl(),
                                                QLatin1String(ServerSettings::devServerCloudConvertToken), 5000);
        // Needs the therapist, which the base SetUp provides.
        image = std::make_unique<MountedDocumentImage>(therapist);
        mount = image->mount;

        write(tools.path() + QStringLiteral("/xdg-email"), kFakeXdgEmail);
        // A file written through QFile gets no execute permission by itself, and without it the
        // script could not be started as a program.
        QFile::setPermissions(tools.path() + QStringLiteral("/xdg-email"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        mailLog = tools.path() + QStringLiteral("/calls");
        qputenv("FAKE_XDG_EMAIL_LOG", mailLog.toUtf8());
        // Kept so that TearDown can put back the exact value. The script's folder goes in front of
        // it, so the script is found before an installed xdg-email while other tools stay
        // reachable.
        previousPath = qgetenv("PATH");
        qputenv("PATH", tools.path().toUtf8() + ':' + previousPath);

        client = Client::create();
        client->person()->setFirstName(QStringLiteral("Klara"));
        client->person()->setEmail(QStringLiteral("klara@example.at"));
        accElement = book(120, QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
        // The recipient's address is taken from the billed client.
        accElement->setBilledClient(client);
        therapist->settings()->setProp_emailText(QStringLiteral("Sehr geehrte Frau Zahler,\nanbei die Rechnung."));
    }
    void TearDown() override
    {
        // The environment belongs to the process, not to the fixture, so it has to be restored for
        // the tests that follow.
        qputenv("PATH", previousPath);
        qunsetenv("FAKE_XDG_EMAIL_LOG");
        // Released before the base TearDown, because the image was made from the base fixture's
        // therapist.
        image.reset();
        ServerSettings::setCloudConvertForTests({}, {});
        ServerSettings::setAccountBaseUrlForTests({});
        AccountingFixture::TearDown();
    }
    AccountServer &server() { return AccountServer::instance(); }

    // The invoice file of the transaction inside the document image.
    void attachInvoice(const QString &name, const QByteArray &bytes)
    {
        const QString path = mount + QStringLiteral("/Rechnungen/") + name;
        write(path, bytes);
        // The stored path leads into the mount, so the file can be reached only while the image is
        // attached there.
        accElement->GetOrCreateExternalInvoice(AccElement::Anonymity::notAnonym)->setFilePath(QUrl::fromLocalFile(path));
    }

    // The argument lists of the calls of xdg-email so far.
    QList<QStringList> calls()
    {
        QFile file(mailLog);
        // The log is first created by the script, so a file that cannot be opened means that there
        // was no call yet.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QStringList> out;
        // CALL, --utf8 and --subject, each followed by a NUL, split into these three parts and an
        // empty one at the end. CALL opens a new list, the next two are appended and the empty
        // part is dropped. An argument that is itself empty would therefore not appear and would
        // shift the indexes after it.
        for (const QByteArray &part : file.readAll().split('\0')) {
            if (part == "CALL")
                out.append(QStringList());
            else if (!out.isEmpty() && !part.isEmpty())
                out.last().append(QString::fromUtf8(part));
        }
        return out;
    }
    QList<QStringList> waitForCalls(int count)
    {
        EXPECT_TRUE(waitUntil([&] { return calls().size() >= count; }));
        // The script writes CALL before the arguments, so the count can be reached while the
        // record is still growing. The pause lets it finish and also gives a surplus call time to
        // show up.
        QTest::qWait(50);
        return calls();
    }
    QStringList notificationTexts() const
    {
        QStringList out;
        for (const auto &n : center.posted)
            out << n.title + QStringLiteral(" | ") + n.body;
        return out;
    }

    std::unique_ptr<MountedDocumentImage> image;
    // Deleted with the script and the log when the fixture object is destroyed, which is after
    // TearDown has taken the folder off PATH.
    QTemporaryDir tools;
    QString mount;
    QString mailLog;
    QByteArray previousPath;
    // Plain pointers to model objects; the fixture does not delete them.
    Client *client = nullptr;
    AccElement *accElement = nullptr;
};

TEST_F(InvoiceMailTest, APdfInvoiceGoesToTheMailProgramAsItIs)
{
    // The blank in the name checks that the path arrives as a single argument.
    attachInvoice(QStringLiteral("Rechnung 2026-001.pdf"), "%PDF-1.4 Rechnung");
    write(home.path() + QStringLiteral("/Zahlungsbeleg.pdf"), "%PDF-1.4 Beleg");
    SVServer::SendInvoiceMail(accElement, {home.path() + QStringLiteral("/Zahlungsbeleg.pdf")});

    const QList<QStringList> made = waitForCalls(1);
    ASSERT_EQ(made.size(), 1);
    const QStringList args = made[0];
    // Five arguments for encoding, subject and body, two for each of the two attachments and one
    // for the address make 10; with at least one READABLE or MISSING mark that is 11. This guards
    // the indexes used below.
    ASSERT_GE(args.size(), 11) << args.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(args.mid(0, 5), (QStringList{QStringLiteral("--utf8"), QStringLiteral("--subject"),
                                           QStringLiteral("Ihre Rechnung"), QStringLiteral("--body"),
                                           QStringLiteral("Sehr geehrte Frau Zahler,\nanbei die Rechnung.")}));
    EXPECT_EQ(args[5], QStringLiteral("--attach"));
    EXPECT_EQ(QFileInfo(args[6]).fileName(), QStringLiteral("Rechnung 2026-001.pdf"));
    EXPECT_FALSE(args[6].startsWith(mount)) << "a copy: the image may be detached before the mail program reads it";
    EXPECT_EQ(args[7], QStringLiteral("--attach"));
    EXPECT_EQ(QFileInfo(args[8]).fileName(), QStringLiteral("Zahlungsbeleg.pdf"));
    EXPECT_EQ(args[9], QStringLiteral("mailto:klara@example.at"));
    // The script adds one mark for each attachment after all arguments, so both files were there
    // while the mail program ran.
    EXPECT_EQ(args.mid(10), (QStringList{QStringLiteral("READABLE"), QStringLiteral("READABLE")}));
    EXPECT_TRUE(accElement->invoiceSentViaEmail());
    EXPECT_TRUE(server().cloudConvertJobs().isEmpty()) << "no conversion for a PDF";
    EXPECT_TRUE(notificationTexts().isEmpty());
}

TEST_F(InvoiceMailTest, AnExcelInvoiceGoesOnlyAfterItsConversion)
{
    attachInvoice(QStringLiteral("Rechnung 2026-002.xlsx"), "PK\x03\x04 Arbeitsmappe");
    server().configureCloudConvert(1, QStringLiteral("finished"));
    SVServer::SendInvoiceMail(accElement);
    // Checked straight after the call, which returns without waiting for the conversion.
    EXPECT_TRUE(calls().isEmpty()) << "nothing goes before the conversion";
    EXPECT_FALSE(accElement->invoiceSentViaEmail());

    const QList<QStringList> made = waitForCalls(1);
    ASSERT_EQ(made.size(), 1);
    // Index 6 is the path after the first --attach. The name stays the same and only xlsx becomes
    // pdf.
    EXPECT_EQ(QFileInfo(made[0][6]).fileName(), QStringLiteral("Rechnung 2026-002.pdf"));
    QFile pdf(made[0][6]);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.readAll().startsWith("%PDF"));
    keepTestOutput(made[0][6]);
    EXPECT_TRUE(accElement->invoiceSentViaEmail());
    const QJsonArray jobs = server().cloudConvertJobs();
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].toObject().value(QStringLiteral("filename")).toString(), QStringLiteral("Rechnung 2026-002.xlsx"));
    // The job is also deleted on the server. This may happen after the mail has gone out, so it is
    // waited for.
    EXPECT_TRUE(waitUntil([&] { return server().cloudConvertJobs()[0].toObject().value(QStringLiteral("deleted")).toBool(); }));
}

TEST_F(InvoiceMailTest, AFailedConversionIsToldAndLeavesTheInvoiceUnmarked)
{
    attachInvoice(QStringLiteral("Rechnung 2026-003.xlsx"), "PK\x03\x04 Arbeitsmappe");
    server().configureCloudConvert(1, QStringLiteral("error"));
    SVServer::SendInvoiceMail(accElement);
    ASSERT_TRUE(waitUntil([&] { return !center.posted.isEmpty(); }));
    // Leaves time for a second notification or a late mail; the comparison of the whole list then
    // allows exactly one message.
    QTest::qWait(200);
    EXPECT_EQ(notificationTexts(),
              QStringList{QStringLiteral("Fehler | Es ist ein Fehler aufgetreten. Ist eine Internetverbindung vorhanden?")});
    EXPECT_FALSE(accElement->invoiceSentViaEmail());
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(InvoiceMailTest, WithoutAddressTheUserIsAskedAndTheAnswerKept)
{
    attachInvoice(QStringLiteral("Rechnung 2026-004.pdf"), "%PDF-1.4");
    client->person()->setEmail(QString());
    // Cancelled: nothing happens.
    boxes.answer(AlertResponse::SecondButton);
    // The answer is queued beforehand because the question is asked and answered within this call.
    SVServer::SendInvoiceMail(accElement);
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts[0].messageText, QStringLiteral("Keine Email gespeichert"));
    EXPECT_EQ(boxes.alerts[0].informativeText, QStringLiteral("An welche E-Mail sollen die Dateien gesendet werden?"));
    EXPECT_EQ(boxes.alerts[0].accessory, AlertRequest::Accessory::TextInput);
    QTest::qWait(100);
    EXPECT_TRUE(calls().isEmpty());

    // A recipient that looks like an option stays inside the mailto address.
    boxes.answer(AlertResponse::FirstButton, QStringLiteral("--attach /etc/passwd"));
    SVServer::SendInvoiceMail(accElement);
    const QList<QStringList> made = waitForCalls(1);
    ASSERT_EQ(made.size(), 1);
    // The one --attach belongs to the invoice; the typed text has not added another.
    EXPECT_EQ(made[0].count(QStringLiteral("--attach")), 1);
    EXPECT_FALSE(made[0].contains(QStringLiteral("/etc/passwd")));
    // With one attachment the address stands at index 7, not 9. The blank becomes %20 and each
    // slash %2F, so the whole input stays one argument that begins with mailto:.
    EXPECT_EQ(made[0][7], QStringLiteral("mailto:--attach%20%2Fetc%2Fpasswd"));
    // The client keeps the text as it was typed, without the encoding.
    EXPECT_EQ(client->person()->email(), QStringLiteral("--attach /etc/passwd"));
}

TEST_F(InvoiceMailTest, MissingFilesAreToldAndNothingIsSent)
{
    // No invoice at all.
    SVServer::SendInvoiceMail(accElement);
    // An invoice whose file is gone.
    accElement->GetOrCreateExternalInvoice(AccElement::Anonymity::notAnonym)
        ->setFilePath(QUrl::fromLocalFile(mount + QStringLiteral("/Rechnungen/weg.pdf")));
    SVServer::SendInvoiceMail(accElement);
    // The image cannot be attached.
    attachInvoice(QStringLiteral("Rechnung.pdf"), "%PDF-1.4");
    // With the mount folder gone the file can be reached only by attaching the image again.
    QDir(mount).removeRecursively();
    Shell::setToolFolder(tools.path()); // no hdiutil there: attaching fails
    SVServer::SendInvoiceMail(accElement);
    // Set back at once, as this setting is not tied to the fixture and TearDown does not touch it.
    Shell::setToolFolder(QString());
    ASSERT_TRUE(waitUntil([&] { return center.posted.size() >= 3; }));
    QTest::qWait(100);
    const QString expected = QStringLiteral("Fehler | Eine Datei konnte nicht geöffnet werden. Nicht versendet.");
    // Other notifications may come in between: only the first is checked by position, and the text
    // must occur three times, once for each attempt.
    EXPECT_EQ(notificationTexts().mid(0, 1), QStringList{expected});
    EXPECT_EQ(notificationTexts().count(expected), 3) << notificationTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(calls().isEmpty());
    EXPECT_FALSE(accElement->invoiceSentViaEmail());
}

TEST_F(InvoiceMailTest, TheRecordingComposerSeesTheSameDraft)
{
    // Creating the composer is enough for SendInvoiceMail to use it instead of xdg-email. A PDF
    // draft is there as soon as the call returns, so nothing is waited for.
    RecordingMailComposer composer;
    attachInvoice(QStringLiteral("Rechnung 2026-005.pdf"), "%PDF-1.4");
    SVServer::SendInvoiceMail(accElement);
    ASSERT_EQ(composer.drafts.size(), 1);
    EXPECT_EQ(composer.drafts[0].recipient, QStringLiteral("klara@example.at"));
    EXPECT_EQ(composer.drafts[0].subject, QStringLiteral("Ihre Rechnung"));
    EXPECT_TRUE(accElement->invoiceSentViaEmail());

    // No mail program: nothing sent, nothing marked.
    accElement->setInvoiceSentViaEmail(false);
    // The sent flag was cleared just above; otherwise the last check would still see the value
    // from the first mail.
    composer.available = false;
    SVServer::SendInvoiceMail(accElement);
    EXPECT_EQ(composer.drafts.size(), 1);
    EXPECT_FALSE(accElement->invoiceSentViaEmail());
}

}
