// Deleting the finance data of the logged-in practitioner.

#include "AccountingFixture.h"
#include "MountedDocumentImage.h"

#include "model/ExternalInvoice.h"
#include "model/Client.h"
#include "backup/DataDeletor.h"
#include "shell/FilePicker.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Stands in for the file panel: a call returns whatever the test last put into answer, and an
// empty optional plays a cancelled panel.
class OneFilePicker : public FilePicker
{
public:
    std::optional<QUrl> pickFile(const QString &, bool, const std::optional<QStringList> &) override { return answer; }
    std::optional<QUrl> answer;
};

class DataDeletorTest : public AccountingFixture
{
protected:
    void SetUp() override
    {
        AccountingFixture::SetUp();
        // The image is set up for the therapist, so the base fixture has to run first; TearDown
        // undoes the steps in reverse.
        image = std::make_unique<MountedDocumentImage>(therapist);
        FilePicker::install(&picker);
        client = context()->insert<Client>();
        therapist->addClient(client);
    }
    void TearDown() override
    {
        // The installed picker is a member of this fixture, so it is uninstalled before the
        // fixture goes; otherwise its address would dangle.
        FilePicker::install(nullptr);
        image.reset();
        AccountingFixture::TearDown();
    }

    // Gives a session the marks that billing leaves (code, paid, bill written) and links it to e,
    // so that the deletion has something to reset.
    Session *billedSession(AccElement *e, const QString &code)
    {
        Session *s = session(client, 80, now);
        s->setBillCode(code);
        s->setPaid(true);
        s->setBillWritten(true);
        e->setProp_billedSessions(e->prop_billedSessions() << s);
        return s;
    }
    // Runs a small file through the picker and returns the path where its copy is expected, for
    // example mount/Rechnungen/Rechnung.pdf. The path is worked out here and not read back, so the
    // caller has to check that the file exists.
    QString attachInvoice(AccElement *e, const QString &name)
    {
        QFile f(outside.path() + QLatin1Char('/') + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF");
        // Closed before it is picked, so that the bytes are on disk when the file is copied.
        f.close();
        picker.answer = QUrl::fromLocalFile(f.fileName());
        e->AddExternalInvoice();
        return image->mount + QStringLiteral("/Rechnungen/") + name;
    }

    std::unique_ptr<MountedDocumentImage> image;
    OneFilePicker picker;
    QTemporaryDir outside;
    Client *client = nullptr;
};

TEST_F(DataDeletorTest, EveryTransactionInvoiceAndNumberGoesAndBilledSessionsAreReset)
{
    AccElement *earning = book(80, now);
    AccElement *spending = book(-30, now, QStringLiteral("Miete"));
    therapist->setProp_accElements({earning});
    therapist->setProp_accElementsSpendings({spending});
    Session *billed = billedSession(earning, earning->billCode());
    // Paid but linked to no transaction: the control that shows the reset is limited to billed
    // sessions.
    Session *untouched = session(client, 90, now);
    untouched->setPaid(true);
    const QString invoiceFile = attachInvoice(earning, QStringLiteral("Rechnung.pdf"));
    ASSERT_TRUE(QFile::exists(invoiceFile));
    therapist->setUnique_BillCodes(QStringList{earning->billCode()});
    const QString spendingCode = spending->billCode();
    therapist->setUnique_SpendingCodes(QStringList{spendingCode});
    // Without formats at the start, the empty list expected after the deletion would prove
    // nothing.
    ASSERT_FALSE(therapist->billCodePrinter()->formatList().isEmpty());

    // One answer for one question; the first button confirms.
    boxes.answers = {AlertResponse{AlertResponse::FirstButton, {}}};
    DataDeletor::DeleteFinanceData();

    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_TRUE(boxes.alerts[0].messageText.startsWith(QStringLiteral("Wollen Sie wirklich sämtliche Finanzdaten löschen?")));
    // Hidden files are listed too, so an archive whose name begins with a dot would also be
    // noticed. A folder that does not exist gives the same empty list.
    EXPECT_EQ(QDir(QDir::homePath() + QStringLiteral("/.Sorvalin/TempBackups"))
                  .entryList({QStringLiteral("*Sorvalin_Backup_*")}, QDir::Files | QDir::Hidden),
              QStringList())
        << "no safety archive outlives the deletion";
    EXPECT_TRUE(therapist->prop_accElements().isEmpty());
    EXPECT_TRUE(therapist->prop_accElementsSpendings().isEmpty());
    // Asks the store as well as the practitioner's lists: a transaction that was merely unlinked
    // would still be found here.
    EXPECT_TRUE(context()->fetch<AccElement>()->isEmpty());
    EXPECT_TRUE(context()->fetch<ExternalInvoice>()->isEmpty());
    EXPECT_FALSE(QFile::exists(invoiceFile));
    EXPECT_EQ(therapist->unique_BillCodes(), QStringList());
    EXPECT_EQ(therapist->unique_SpendingCodes(), QStringList{spendingCode}) << "left as it was";
    EXPECT_TRUE(therapist->billCodePrinter()->formatList().isEmpty());
    EXPECT_EQ(billed->billCode(), QString());
    EXPECT_FALSE(billed->paid());
    EXPECT_FALSE(billed->billWritten());
    EXPECT_TRUE(untouched->paid()) << "a session never billed keeps its state";
    // Sessions and clients are not finance data: the billed and the untouched session both remain.
    EXPECT_EQ(context()->fetch<Session>()->size(), 2);
    EXPECT_EQ(therapist->prop_clients().size(), 1);
}

TEST_F(DataDeletorTest, NeinNoTransactionsOrNoPractitionerChangeNothing)
{
    AccElement *earning = book(80, now);
    therapist->setProp_accElements({earning});
    Session *billed = billedSession(earning, earning->billCode());

    // The second button is "Nein".
    boxes.answers = {AlertResponse{AlertResponse::SecondButton, {}}};
    DataDeletor::DeleteFinanceData();
    EXPECT_EQ(therapist->prop_accElements().size(), 1);
    EXPECT_TRUE(billed->paid());

    TherapistManager::currentTherapist = nullptr;
    // The answer would confirm, so an unchanged list is owed to the missing practitioner and not
    // to a refusal.
    boxes.answers = {AlertResponse{AlertResponse::FirstButton, {}}};
    DataDeletor::DeleteFinanceData();
    EXPECT_EQ(therapist->prop_accElements().size(), 1);
    // Put back because the steps below need a logged-in practitioner again.
    TherapistManager::currentTherapist = therapist;

    therapist->setProp_accElements({});
    boxes.answers = {AlertResponse{AlertResponse::FirstButton, {}}};
    DataDeletor::DeleteFinanceData();
}

}
