/*
 * Checks the texts and records a client supplies for documents: diagnosis codes, the list of
 * interventions, the choice of invoice template and the default trip. SetUp makes a fresh client
 * for each test, and the helpers attach sessions and diagnoses to whichever client the `client`
 * member points to at that moment. The template hooks are reached through the Client class and not
 * through one object, so tests that set them share state, which TearDown clears again.
 */
#include "ModelFixture.h"

#include "model/DrivingLog.h"
#include "model/Client.h"
#include "model/Diagnostic.h"
#include "model/ProtocolItem.h"
#include "model/Session.h"
#include "shell/RecordingMessageBox.h"
#include "shell/RecordingNotificationCenter.h"
#include "shell/UserNotification.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUrl>

namespace {

class ClientDocumentTextsTest : public ModelFixture
{
protected:
    Client *client = nullptr;

    void SetUp() override
    {
        ModelFixture::SetUp();
        client = Client::create();
    }
    // A hook left in place would still answer in the next test, perhaps with a folder that belongs
    // to this one. Hooks and notification state are therefore reset before the base fixture tears
    // down the store.
    void TearDown() override
    {
        Client::invoiceTemplates() = {};
        UserNotification::resetForTests();
        ModelFixture::TearDown();
    }
    // Builds a session at 10:00 on the given day with a single protocol item. The session joins
    // the client last, when its date and its protocol are already set.
    Session *sessionWithBox(const QDate &day, const QString &elementId, const QString &text)
    {
        auto *s = context()->insert<Session>();
        s->setDateTime(QDateTime(day, QTime(10, 0)));
        auto *item = context()->insert<ProtocolItem>();
        item->setXmlElementId(elementId);
        item->setAttributedContent(RichText::fromPlainText(text));
        s->setShortProtocols({item});
        client->addSession(s);
        return s;
    }
    Diagnostic *diagnosis(const QString &code, bool active)
    {
        Diagnostic *d = Diagnostic::create();
        d->setIcd10Code(code);
        d->setIsActive(active);
        client->addDiagnostic(d);
        return d;
    }
};

}

TEST_F(ClientDocumentTextsTest, CodesOfTheActiveDiagnoses)
{
    // Two different empty cases: without any diagnosis the text is "keine", but with only inactive
    // ones, as two lines further down, it is an empty string.
    EXPECT_EQ(client->ICD10CodeAsString(), QStringLiteral("keine"));
    diagnosis(QStringLiteral("F43.2"), false);
    EXPECT_EQ(client->ICD10CodeAsString(), QStringLiteral(""));
    diagnosis(QStringLiteral("F32.1"), true);
    diagnosis(QStringLiteral("F41.0"), true);
    // Active codes are joined in the order they were added; the inactive F43.2 is left out.
    EXPECT_EQ(client->ICD10CodeAsString(), QStringLiteral("F32.1, F41.0"));
}

TEST_F(ClientDocumentTextsTest, InterventionsAndOneBoxOverAllSessions)
{
    // The sessions are added out of date order, so the expected text also shows that boxes are
    // read by date. 1 February gives Gespräch and Übung from two lines. 2 February has two markers
    // on one line and gives only the last word, Übung. 3 February gives Übung again, and 4
    // February has another element id and gives nothing. Each entry is preceded by a line break,
    // so the text starts with one.
    sessionWithBox(QDate(2024, 2, 3), QStringLiteral("QUELBv2_S6"), QStringLiteral("[A] Übung"));
    sessionWithBox(QDate(2024, 2, 1), QStringLiteral("QUELBv2_S6"), QStringLiteral("[Methode] Gespräch\n[Methode] Übung"));
    sessionWithBox(QDate(2024, 2, 2), QStringLiteral("QUELBv2_S6"), QStringLiteral("[M] Gespräch [M] Übung"));
    sessionWithBox(QDate(2024, 2, 4), QStringLiteral("Andere"), QStringLiteral("[M] nicht"));
    EXPECT_EQ(client->interventions(), QStringLiteral("\nGespräch\nÜbung\nÜbung\nÜbung"));

    Client *other = Client::create();
    // The helpers write to the member, so swapping it points them at a client without sessions for
    // the rest of the test.
    std::swap(client, other);
    EXPECT_EQ(client->interventions(), QStringLiteral(""));
    EXPECT_EQ(client->allSessionsStringWithId(QStringLiteral("Box")), QStringLiteral(""));
    sessionWithBox(QDate(2024, 2, 3), QStringLiteral("Box"), QStringLiteral(""));
    sessionWithBox(QDate(2024, 2, 1), QStringLiteral("Box"), QStringLiteral("x"));
    // The session of 3 February has an empty box and yields no line at all, not even its date.
    EXPECT_EQ(client->allSessionsStringWithId(QStringLiteral("Box")), QStringLiteral("[01.02.24] x\n"));
}

TEST_F(ClientDocumentTextsTest, TheTemplateQuestionComesOnceAndTheMarkerNamesTheStandard)
{
    RecordingMessageBox alerts;
    Client::invoiceTemplates().hasTemplates = [] { return true; };
    client->setDefaultAskToSaveTemplate(true);
    // The answer has to be set before the call that raises the question.
    alerts.answer(AlertResponse::SecondButton);
    client->setDefaultInvoiceTemplate(QStringLiteral("Rechnung Kasse"), true);
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].messageText, QStringLiteral("Vorlage speichern"));
    EXPECT_EQ(alerts.alerts[0].informativeText,
              QStringLiteral("Soll diese Vorlage (Rechnung Kasse) immer für dieses Profil verwendet werden?\nDie "
                             "Standardvorlage eines Profils kann auch in \"Profil ansehen\" geändert werden."));
    // The second button declines: no name is stored, and the question switches itself off. That is
    // why the same call repeated below leaves the alert count at 1.
    EXPECT_TRUE(client->defaultInvoiceTemplateFileName().isNull());
    EXPECT_FALSE(client->defaultAskToSaveTemplate());
    client->setDefaultInvoiceTemplate(QStringLiteral("Rechnung Kasse"), true);
    EXPECT_EQ(alerts.alerts.size(), 1);

    // The flag must be set again, because the first question cleared it and no second one would
    // appear.
    client->setDefaultAskToSaveTemplate(true);
    alerts.answer(AlertResponse::FirstButton);
    client->setDefaultInvoiceTemplate(QStringLiteral("TemplateInvoice"), true);
    EXPECT_TRUE(alerts.alerts.last().informativeText.startsWith(QStringLiteral("Soll diese Vorlage (Standardvorlage)")));
    // The built-in template has three spellings: "TemplateInvoice" is passed in, the marker is
    // stored, and "Standardvorlage" is shown, both in the question and by the getter ending in
    // Real.
    EXPECT_EQ(client->defaultInvoiceTemplateFileName(), QStringLiteral("{UseDefaultTemplate}"));
    EXPECT_EQ(client->defaultInvoiceTemplateFileNameReal(), QStringLiteral("Standardvorlage"));
    client->setDefaultInvoiceTemplate(QStringLiteral("Andere"), false);
    EXPECT_EQ(client->defaultInvoiceTemplateFileNameReal(), QStringLiteral("Andere"));
}

TEST_F(ClientDocumentTextsTest, AMissingTemplateFileFallsBackToTheActiveOneWithANotice)
{
    RecordingNotificationCenter notifications;
    const QString folder = home.path() + QStringLiteral("/Vorlagen/MwSt");
    QDir().mkpath(folder);
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement. An empty file is enough, since only its presence under this name matters here.
    QFile(folder + QStringLiteral("/Eigene.xlsx")).open(QIODevice::WriteOnly);
    const QUrl active = QUrl::fromLocalFile(home.path() + QStringLiteral("/aktiv.xlsx"));
    // Only the VAT variant has an active template. If the flag were lost on the way, the hook
    // would return nothing and the comparisons with `active` would fail.
    Client::invoiceTemplates().activeTemplate = [active](bool vat) {
        return vat ? std::optional<QUrl>(active) : std::nullopt;
    };
    Client::invoiceTemplates().templateFolder = [folder](bool) { return folder; };

    // No stored name and the stored marker both lead to the active template, without a notice.
    EXPECT_EQ(client->invoiceTemplateURL(true), active);
    client->setDefaultInvoiceTemplateFileName(Client::defaultTemplateMarker);
    EXPECT_EQ(client->invoiceTemplateURL(true), active);
    client->setDefaultInvoiceTemplateFileName(QStringLiteral("Eigene"));
    EXPECT_EQ(client->invoiceTemplateURL(true), QUrl::fromLocalFile(folder + QStringLiteral("/Eigene.xlsx")));
    EXPECT_TRUE(notifications.posted.isEmpty());

    client->setDefaultInvoiceTemplateFileName(QStringLiteral("Weg"));
    EXPECT_EQ(client->invoiceTemplateURL(true), active);
    // Pending events are run first, so a notice that is posted through the event loop has arrived
    // before it is counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(notifications.posted.size(), 1);
    EXPECT_EQ(notifications.posted[0].title, QStringLiteral("Vorlage nicht gefunden"));
    // The fallback applies to the returned URL only; the stored choice stays as it was.
    EXPECT_EQ(client->defaultInvoiceTemplateFileName(), QStringLiteral("Weg"));
}

TEST_F(ClientDocumentTextsTest, TheDefaultTripIsOneRecordUpdatedInPlace)
{
    auto *trip = context()->insert<DrivingLog>();
    trip->setFrom(QStringLiteral("Praxis"));
    trip->setTo(QStringLiteral("Schule"));
    trip->setDistance(12.5);
    trip->setReason(QStringLiteral("Hausbesuch"));
    // The source trip is a DrivingLog in the same store and is already counted here, so `before +
    // 1` means that storing made a separate record.
    const int before = int(context()->fetch<DrivingLog>()->size());
    client->storeDefaultDrivingLog(trip);
    DrivingLog *stored = client->defaultDrivingLog();
    ASSERT_TRUE(stored);
    EXPECT_EQ(int(context()->fetch<DrivingLog>()->size()), before + 1);
    EXPECT_EQ(stored->to(), QStringLiteral("Schule"));
    EXPECT_EQ(stored->distance(), 12.5);
    // The reason belongs to the single trip and is not carried over into the default.
    EXPECT_TRUE(stored->reason().isNull());

    auto *back = context()->insert<DrivingLog>();
    back->setFrom(QStringLiteral("Schule"));
    trip->setRetourDrivingLog(back);
    trip->setTo(QStringLiteral("Amt"));
    client->storeDefaultDrivingLog(trip);
    // Storing again must write into the existing record, so the pointer taken earlier stays valid
    // and shows the new destination.
    EXPECT_EQ(client->defaultDrivingLog(), stored);
    EXPECT_EQ(stored->to(), QStringLiteral("Amt"));
    ASSERT_TRUE(stored->retourDrivingLog());
    EXPECT_EQ(stored->retourDrivingLog()->from(), QStringLiteral("Schule"));

    // The pointer is kept beforehand because `stored` no longer leads to the return trip
    // afterwards. Dropping the link alone is not enough; the record itself must be deleted, or it
    // would stay behind as an orphan.
    DrivingLog *oldReturn = stored->retourDrivingLog();
    trip->setRetourDrivingLog(nullptr);
    client->storeDefaultDrivingLog(trip);
    EXPECT_FALSE(stored->retourDrivingLog());
    EXPECT_TRUE(oldReturn->isDeleted());
}
