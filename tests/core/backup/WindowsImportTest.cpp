// Importing the Windows edition's backup: what its records become, the whole
// run with its alerts and safety backup, and the archives that must change
// nothing.

#include "model/AccElement.h"
#include "model/BillCodeManager.h"
#include "backup/WinToMacConverter.h"
#include "model/Diagnostic.h"
#include "model/DrivingLog.h"
#include "model/GradeText.h"
#include "finances/FinanceSummary.h"
#include "model/Medic.h"
#include "model/ProtocolItem.h"
#include "model/Session.h"
#include "protocols/Template.h"

#include "BackupFixture.h"
#include "ModelFixture.h"
#include "TestOutput.h"
#include "WindowsArchive.h"

#include <QTimer>

namespace {

// The texts are compared whole, so a changed word in the converter must be changed here too.
// kFailure and kSuccess are matched against an alert's messageText, kIncomplete against its
// informativeText.
const QString kFailure = QStringLiteral("Import war nicht erfolgreich! Bitte wenden Sie sich an hilfe@sorvalin.example");
const QString kSuccess = QStringLiteral("Import war erfolgreich! Sorvalin wird jetzt geschlossen.\nBeim nächsten Start "
                                        "sind Ihre Windows-Daten hier!");
const QString kIncomplete = QStringLiteral("Es konnten nicht alle Profile importiert werden. Wollen Sie das "
                                           "Sicherheitsbackup wiederherstellen?");

// Runs the real converter against the fixture's practice, with its outside contacts replaced: the
// file choice returns `chosen`, the progress display fills `progress`, and closing the main window
// only counts. A test sets up an archive, calls import() and then reads messages(), the records
// and the folders.
class WindowsImportTest : public BackupFixture
{
protected:
    void SetUp() override
    {
        BackupFixture::SetUp();
        makePractice();
        AppState::closeMainWindowAction = [this] { ++windowClosed; };
        // An empty `chosen` stands for the user cancelling the file choice.
        WinToMacConverter::chooseBackupFile = [this]() -> std::optional<QUrl> {
            if (chosen.isEmpty())
                return std::nullopt;
            return QUrl::fromLocalFile(chosen);
        };
        // The number of alerts shown so far is stored with each step. This is what lets a test
        // tell whether the display ended before or after a message.
        WinToMacConverter::showProgress = [this](const QString &text, int percent) {
            progress.append({text, percent, alerts.alerts.size()});
        };
        // The timer runs before each import, so timerActive() afterwards shows that the run left
        // auto-save working.
        CoreDataManager::shared().startAutoSave();
    }
    void TearDown() override
    {
        // Both hooks are static and hold `this`, so they must be cleared before the fixture object
        // goes away.
        WinToMacConverter::showProgress = nullptr;
        WinToMacConverter::chooseBackupFile = nullptr;
        BackupFixture::TearDown();
    }

    // The fixture practice zipped, with optional entries added.
    QString archive(const QString &name, bool backslashes = false, const QList<WindowsArchive::RawEntry> &extra = {},
                    const QString &folder = WindowsArchive::fixture(QStringLiteral("practice")))
    {
        // `this->` is needed because the parameter `folder` hides the fixture's method of that
        // name.
        const QString path = this->folder(QStringLiteral("Eingang")) + QLatin1Char('/') + name;
        EXPECT_TRUE(WindowsArchive::write(path, folder, backslashes, extra));
        return path;
    }

    // import() uses this to foresee whether the converter will ask about replacing the practice.
    // It has to agree with the converter's own condition; otherwise the "Ja" is queued for the
    // wrong alert or is missing.
    bool holdsRecords() const
    {
        return !therapist()->clients().isEmpty() || !therapist()->accElements().isEmpty()
            || !therapist()->accElementsSpendings().isEmpty() || !therapist()->drivingLogs().isEmpty();
    }

    // Answers "Ja" when the practice is asked about first.
    void import(const QString &file)
    {
        chosen = file;
        const bool asked = holdsRecords();
        // Put in front, because a test may already have queued answers for later alerts, such as
        // the one about restoring the safety backup. The question about replacing comes first and
        // must take the "Ja".
        if (asked)
            alerts.answers.push_front({AlertResponse::FirstButton, {}});
        // Alerts from earlier steps may still be in the list, so the question is looked up at this
        // position and not at 0.
        const qsizetype before = alerts.alerts.size();
        WinToMacConverter().StartImport();
        if (asked) {
            ASSERT_GT(alerts.alerts.size(), before);
            EXPECT_EQ(alerts.alerts.at(before).informativeText, WinToMacConverter::replaceQuestion);
        }
    }

    // A trip to a home visit and back; saved.
    DrivingLog *addTrip()
    {
        // The way back is a record of its own, linked as the first one's return trip, and both are
        // in the practice's list. One call therefore makes drivingLogs() two longer.
        auto *trip = context()->insert<DrivingLog>();
        auto *back = context()->insert<DrivingLog>();
        trip->setDistance(12.345);
        trip->setRetourDrivingLog(back);
        therapist()->setDrivingLogs(therapist()->drivingLogs() + QList<DrivingLog *>{trip, back});
        // save() gives back an error when it fails, so false means that it worked. The same
        // reading applies to the other ASSERT_FALSE checks on the store.
        EXPECT_FALSE(context()->save());
        return trip;
    }

    // What the run said after the question about replacing the practice.
    QStringList messages() const
    {
        // Only messageText is collected. An alert whose real content is in informativeText, like
        // the "Achtung!" one, has to be checked on alerts.alerts directly.
        QStringList out;
        for (const AlertRequest &a : alerts.alerts)
            if (a.informativeText != WinToMacConverter::replaceQuestion)
                out << a.messageText;
        return out;
    }

    // Sorted, so the tests do not depend on the order in which clients were read. For the imported
    // clients the first name holds the whole name, such as "Martin Berg".
    QStringList firstNames() const
    {
        QStringList names;
        for (const Client *c : therapist()->prop_clientsUnfiltered())
            names << c->person()->firstName();
        names.sort();
        return names;
    }

    // Returns null when no client has the id, so callers test the pointer before using it, or rely
    // on an earlier check of the client list.
    Client *clientWithId(const QString &id) const
    {
        for (Client *c : therapist()->prop_clientsUnfiltered())
            if (c->id() == id)
                return c;
        return nullptr;
    }

    // Nothing of a run stays behind: no unpacked folder, no copy of the file.
    void expectNoLeftovers(const QString &file)
    {
        // The folder name starts with a dot, so without QDir::Hidden the listing would be empty
        // even if one had stayed behind.
        EXPECT_EQ(QDir(home.dataFolder()).entryList({QStringLiteral(".Staging-*")}, QDir::AllEntries | QDir::Hidden),
                  QStringList());
        EXPECT_EQ(QDir(QFileInfo(file).path()).entryList({QStringLiteral("*.zip")}, QDir::Files), QStringList());
        EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + QStringLiteral("/Desktop/BackupFile")));
    }

    // The display rises through the steps and ends, once, before the
    // closing message.
    void expectProgressEndedBeforeTheMessage(const QStringList &steps)
    {
        ASSERT_FALSE(progress.isEmpty());
        // A percentage of -1 is the signal that ends the display.
        EXPECT_EQ(progress.constLast().percent, -1);
        // When the display ended, all alerts but the last had been shown, so the last one, the
        // closing message, came after it.
        EXPECT_EQ(progress.constLast().alertsBefore, alerts.alerts.size() - 1);
        QStringList shown;
        int last = 0;
        // Stops before the final -1. A second -1 earlier in the list would fail the comparison
        // with `last`, which starts at 0, so this also proves that the display ends only once.
        for (qsizetype i = 0; i + 1 < progress.size(); ++i) {
            EXPECT_GE(progress[i].percent, last) << progress[i].text.toStdString();
            last = progress[i].percent;
            // A step may report several percentages under one text. Repeats in a row are folded,
            // so `steps` names each text once.
            if (shown.isEmpty() || shown.constLast() != progress[i].text)
                shown << progress[i].text;
        }
        EXPECT_EQ(shown, steps);
    }

    // One call of the progress hook; `alertsBefore` is the number of alerts already shown at that
    // moment.
    struct ProgressStep
    {
        QString text;
        int percent;
        qsizetype alertsBefore;
    };
    QList<ProgressStep> progress;
    QString chosen;
    int windowClosed = 0;
};

TEST_F(WindowsImportTest, ThePracticeReplacesTheCurrentOneWithItsRecordings)
{
    // Gives the old practice trips as well, so that the check further down for trips without a
    // practice has something to find if they are not deleted.
    addTrip();
    const QString sevenZip = WindowsArchive::fixture(QStringLiteral("practice.sv"));
    // The same practice comes once from the ready-made archive and once zipped here with "\" in
    // its names. The second round replaces the result of the first, so leftovers of an import
    // would show up too.
    for (const QString &file : {sevenZip, archive(QStringLiteral("Rueckwaerts.sv"), true)}) {
        SCOPED_TRACE(file.toStdString());
        alerts.alerts.clear();
        progress.clear();
        windowClosed = 0;
        import(file);
        ASSERT_EQ(messages(), QStringList{kSuccess}) << LogManager::errorLog().toStdString();
        expectProgressEndedBeforeTheMessage({QStringLiteral("Backup wird entpackt …"), QStringLiteral("Daten werden geprüft …"),
                                             QStringLiteral("Bisherige Daten werden entfernt …"),
                                             QStringLiteral("Klienten werden importiert …"),
                                             QStringLiteral("Daten werden gespeichert …")});
        EXPECT_EQ(windowClosed, 1);
        EXPECT_EQ(safetyArchives(), QStringList()) << "the safety backup goes after a success";
        EXPECT_TRUE(CoreDataManager::shared().timerActive());
        // A second timer among the children would mean that auto-save was started again without
        // the first being reused or removed.
        EXPECT_EQ(CoreDataManager::shared().findChildren<QTimer *>().size(), 1);
        expectNoLeftovers(file);

        EXPECT_EQ(firstNames(), (QStringList{QStringLiteral("Martin Berg"), QStringLiteral("Sophie Adler")}));
        EXPECT_EQ(therapist()->name(), QStringLiteral("Dr. Lena Hofer"));
        EXPECT_EQ(therapist()->profession(), QStringLiteral("Psychotherapeutin"));
        EXPECT_EQ(therapist()->userName(), QStringLiteral("anna"));
        EXPECT_EQ(therapist()->numberOfDaysForPayment(), 14);
        ASSERT_EQ(therapist()->prop_accElements().size(), 2);
        ASSERT_EQ(therapist()->prop_accElementsSpendings().size(), 1);
        const AccElement *rent = therapist()->prop_accElementsSpendings().constFirst();
        EXPECT_EQ(rent->type(), QStringLiteral("Miete"));
        EXPECT_EQ(rent->cbt(), -650.0);
        EXPECT_EQ(rent->id().size(), 8) << "a transaction without id gets a record code";
        // The save folder is this computer's own and does not come from the archive; the import
        // must leave it as it was.
        EXPECT_EQ(therapist()->settings()->savePath().toLocalFile(), saveFolder());

        // Saved: the store read afresh holds the same.
        CoreDataManager::shared().closeUserDataForSwap();
        // The store is closed and opened again, so what follows is read from disk and not from
        // records still in memory. loadTherapist() has to come after it, as therapist() is used
        // again below.
        ASSERT_FALSE(CoreDataManager::shared().reopenUserDataAfterSwap());
        ASSERT_TRUE(TherapistManager::loadTherapist());
        const Client *berg = clientWithId(QStringLiteral("K1000001"));
        ASSERT_TRUE(berg);
        EXPECT_EQ(berg->person()->codeName(), QStringLiteral("Berg"));
        EXPECT_EQ(berg->person()->birthday().date(), QDate(1980, 5, 17));
        ASSERT_EQ(berg->prop_sessions().size(), 2);
        const Session *first = berg->prop_sessions().at(0);
        // 50 minutes: 50 * 60 = 3000 seconds. The second session's 5400 are an hour and a half.
        EXPECT_EQ(first->duration(), 3000);
        EXPECT_EQ(berg->prop_sessions().at(1)->duration(), 5400);
        ASSERT_EQ(berg->prop_medics().size(), 2);
        // A medication without a name is stored with "-" and not left empty.
        EXPECT_EQ(berg->prop_medics().at(1)->medicName(), QStringLiteral("-"));
        // The replaced practice's transactions and trips went with it: none
        // is left without a practice.
        const auto trips = context()->fetch<DrivingLog>();
        ASSERT_TRUE(trips);
        EXPECT_TRUE(trips->isEmpty());
        const auto transactions = context()->fetch<AccElement>();
        ASSERT_TRUE(transactions);
        // Two earnings and one spending of the imported practice. The fetch goes over the whole
        // store, not through the therapist, so transactions without an owner would raise the
        // number.
        EXPECT_EQ(transactions->size(), 3);

        // The recordings lie in the new document image and read back after a detach.
        const StorageImage image = therapist()->storageImage();
        const QString recordings = *DmgStorageManager::clientSessionFolderPath(image, QStringLiteral("K1000001"),
                                                                               QStringLiteral("SessionRecordings"));
        // The record holds the path inside the mounted image. It can be compared while the image
        // is detached, but the file itself can be read only after the attach below.
        EXPECT_EQ(first->sessionRecording().toLocalFile(), recordings + QStringLiteral("/s1.wav"));
        EXPECT_TRUE(first->sessionDocument().toLocalFile().endsWith(QStringLiteral("/K1000001/VoiceProtocolls/v1.wav")));
        ASSERT_FALSE(QFileInfo::exists(image.mountUrl.toLocalFile())) << "detached at the end";
        ASSERT_TRUE(DmgStorageManager::attach(image));
        EXPECT_EQ(readAll(first->sessionRecording().toLocalFile()),
                  readAll(WindowsArchive::fixture(QStringLiteral("practice/Clients/K1000001/SessionRecordings/s1.wav"))));
        EXPECT_EQ(readAll(clientWithId(QStringLiteral("K1000002"))->prop_sessions().at(0)->sessionRecording().toLocalFile()),
                  readAll(WindowsArchive::fixture(QStringLiteral("practice/Clients/K1000002/SessionRecordings/s3.wav"))));
        // Checked while the image is attached; with a detached image the file would be missing in
        // any case and the check would prove nothing.
        EXPECT_FALSE(QFileInfo::exists(documentPath())) << "the old practice's documents are gone";
        // Detached again so that the next round starts as the import left things.
        DmgStorageManager::detach(image);
    }

    // At the next login the imported reference numbers reach the manager.
    ASSERT_TRUE(TherapistManager::loadTherapist());
    ASSERT_TRUE(therapist()->billCodePrinter());
    EXPECT_TRUE(therapist()->billCodePrinter()->FindFormat(QStringLiteral("E19002")));
    EXPECT_TRUE(therapist()->billCodePrinter()->FindFormat(QStringLiteral("A19001")));
}

TEST_F(WindowsImportTest, APracticeWithRecordsIsReplacedOnlyWhenTheUserSaysSo)
{
    const QString file = archive(QStringLiteral("Gefragt.sv"));
    // Calls StartImport() directly, since import() would put a "Ja" in front of the "Nein" queued
    // here. `practice` is only the label shown when a check fails.
    const auto refuse = [&](const char *practice) {
        SCOPED_TRACE(practice);
        alerts.alerts.clear();
        progress.clear();
        const auto before = snapshot();
        // Compared with the state before and not with an empty list, so that only an archive made
        // by this refused run counts.
        const QStringList archives = safetyArchives();
        alerts.answer(AlertResponse::SecondButton); // "Nein"
        chosen = file;
        WinToMacConverter().StartImport();
        // Exactly one alert: after "Nein" the run ends without a closing message.
        ASSERT_EQ(alerts.alerts.size(), 1);
        EXPECT_EQ(alerts.alerts[0].messageText, QStringLiteral("Bisherige Daten ersetzen?"));
        EXPECT_EQ(alerts.alerts[0].informativeText, WinToMacConverter::replaceQuestion);
        EXPECT_EQ(alerts.alerts[0].buttons, (QStringList{QStringLiteral("Ja"), QStringLiteral("Nein")}));
        EXPECT_TRUE(progress.isEmpty()) << "nothing read";
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(safetyArchives(), archives) << "not even a safety backup";
        EXPECT_EQ(windowClosed, 0);
        EXPECT_TRUE(CoreDataManager::shared().timerActive());
    };
    EXPECT_TRUE(WinToMacConverter::replaceQuestion.contains(
        QStringLiteral("alle Klienten, Sessions, Transaktionen, Fahrten und Dokumente dieser Praxis")));

    const QStringList values = clientValues();
    refuse("clients with sessions and a document");
    EXPECT_EQ(clientValues(), values);
    EXPECT_EQ(document(), kDocument);

    // From here on the practice holds one kind of record at a time. This shows that clients,
    // transactions and trips each bring up the question on their own.
    therapist()->deleteAllClients();
    AccElement *rent = context()->insert<AccElement>();
    // The negative amount is what makes addAccElement() file it under the spendings, where it is
    // looked for after the refusal.
    rent->setCbt(-650);
    therapist()->addAccElement(rent);
    ASSERT_FALSE(context()->save());
    refuse("a transaction only");
    EXPECT_EQ(therapist()->accElementsSpendings(), QList<AccElement *>{rent});

    // Not saved here; the save inside addTrip() writes this deletion together with the new trips.
    ASSERT_FALSE(context()->deleteObject(rent));
    DrivingLog *trip = addTrip();
    refuse("trips only");
    EXPECT_EQ(therapist()->drivingLogs().size(), 2);

    // An empty practice has nothing to lose: no question.
    ASSERT_FALSE(context()->deleteObject(trip));
    ASSERT_FALSE(context()->save());
    // Only the outward trip was deleted above. The practice is empty nevertheless, because the
    // linked return trip goes with it.
    ASSERT_FALSE(holdsRecords());
    alerts.alerts.clear();
    chosen = file;
    WinToMacConverter().StartImport();
    EXPECT_EQ(messages(), QStringList{kSuccess});
    // The single alert is the success message, so the question was left out and not merely
    // filtered away by messages().
    EXPECT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(firstNames(), (QStringList{QStringLiteral("Martin Berg"), QStringLiteral("Sophie Adler")}));
}

// What the older edition wrote into a session's protocols comes into the
// boxes of the practice's template; a paid transaction without a payment day
// keeps its own day and counts in its own year.
TEST_F(WindowsImportTest, ProtocolTextsComeIntoTheBoxesAndPaymentsKeepTheirYear)
{
    import(archive(QStringLiteral("Protokolle.sv")));
    ASSERT_EQ(messages(), QStringList{kSuccess}) << LogManager::errorLog().toStdString();
    // Saved: read afresh.
    CoreDataManager::shared().closeUserDataForSwap();
    ASSERT_FALSE(CoreDataManager::shared().reopenUserDataAfterSwap());
    ASSERT_TRUE(TherapistManager::loadTherapist());

    // Turns each box into "element id=text", so one comparison covers both the order of the boxes
    // and their contents. A box without text gives an empty right side.
    const auto boxes = [](const QList<ProtocolItem *> &items) {
        QStringList out;
        for (const ProtocolItem *item : items)
            out << item->xmlElementId() + QLatin1Char('=') + item->GetText().value_or(QString());
        return out;
    };
    const Session *berg = clientWithId(QStringLiteral("K1000001"))->prop_sessions().at(0);
    EXPECT_EQ(berg->sessionTemplateId(), QStringLiteral("Standardsessionv1"));
    // The two texts fill the first boxes in order, and the other four boxes of the template exist
    // but stay empty.
    EXPECT_EQ(boxes(berg->shortProtocols()),
              (QStringList{"Standardv1_S0=Thema: Prüfungsangst", "Standardv1_S1=Hypothese: Überforderung → Rückzug",
                           "Standardv1_S2=", "Standardv1_S3=", "Standardv1_S4=", "Standardv1_S5="}));
    // L1 is empty and the next text is in L2: a gap keeps its place and later texts do not move
    // up.
    EXPECT_EQ(boxes(berg->longProtocols()).mid(0, 4),
              (QStringList{"Standardv1_L0=Stimmung: angespannt, müde", "Standardv1_L1=",
                           "Standardv1_L2=Beziehung: vertrauensvoll", "Standardv1_L3="}));
    EXPECT_EQ(berg->longProtocols().size(), 8);
    // What the documents and the protocol export read.
    EXPECT_EQ(berg->protocolHeaderValuePairs().mid(0, 4),
              (QStringList{"Thema der Stunde", "Thema: Prüfungsangst", "Verstehenshypothese",
                           "Hypothese: Überforderung → Rückzug"}));
    // Seven texts for six boxes: the last box takes the rest.
    const Session *adler = clientWithId(QStringLiteral("K1000002"))->prop_sessions().at(0);
    // The sixth and seventh text share the box, joined by a line break. value(5) yields an empty
    // text if there are fewer boxes, so the check fails instead of reading past the end.
    EXPECT_EQ(boxes(adler->shortProtocols()).value(5),
              QStringLiteral("Standardv1_S5=Sonstiges: Termin verschoben\nNachtrag: Anruf der Mutter"));

    const AccElement *rent = therapist()->prop_accElementsSpendings().constFirst();
    // The file names no payment day, so the transaction's own day, 1 April 2019 at midnight, is
    // used.
    EXPECT_EQ(rent->paidAtDate(), QDateTime(QDate(2019, 4, 1), QTime(0, 0)));
    EXPECT_EQ(rent->pstatus(), QStringLiteral("Bezahlt am 01.04.2019"));
    const FinanceSummary year2019 = FinanceSummary::compute(*therapist(), QDate(2019, 1, 1));
    EXPECT_EQ(year2019.totalSpendingsSumNumber, -650.0);
    // Earnings of 90 less the rent of 650 give -560 for 2019.
    EXPECT_EQ(year2019.profitOfTimeFrameNumber, 90.0 - 650.0);
    // If the import had used today as the payment day, the 650 would turn up here and be missing
    // from 2019.
    EXPECT_EQ(FinanceSummary::compute(*therapist(), QDate::currentDate()).totalSpendingsSumNumber, 0.0);
}

// A practice whose template has fewer text boxes: nothing written is lost.
TEST_F(WindowsImportTest, ProtocolTextsBeyondTheTemplatesBoxesStay)
{
    // Only the practice's own template, of one line in its first group and
    // no second group.
    const std::shared_ptr<Template> own = Template::ReadXml(ownTemplate(QStringLiteral("Eigenes Feld")));
    ASSERT_TRUE(own);
    // Replaces the whole list, so the import has no standard template to fall back on. The library
    // belongs to the practice's settings and is still used after its records have been replaced.
    therapist()->settings()->templateLibrary().sessionTemplates = {own};
    import(archive(QStringLiteral("EigeneVorlage.sv")));
    ASSERT_EQ(messages(), QStringList{kSuccess}) << LogManager::errorLog().toStdString();

    const Session *berg = clientWithId(QStringLiteral("K1000001"))->prop_sessions().at(0);
    EXPECT_EQ(berg->sessionTemplateId(), QStringLiteral("Eigene"));
    // With a single box the first box is also the last one, so it takes both texts, one per line.
    ASSERT_EQ(berg->shortProtocols().size(), 1);
    EXPECT_EQ(berg->shortProtocols().at(0)->content(),
              QStringLiteral("Thema: Prüfungsangst\nHypothese: Überforderung → Rückzug"));
    // The template offers no box for the long protocol, so one is made to hold the texts, headed
    // "Langprotokoll". The empty text between the two adds no blank line.
    ASSERT_EQ(berg->longProtocols().size(), 1);
    EXPECT_EQ(berg->longProtocols().at(0)->GetText(),
              QStringLiteral("Stimmung: angespannt, müde\nBeziehung: vertrauensvoll"));
    EXPECT_EQ(berg->longProtocols().at(0)->header(), QStringLiteral("Langprotokoll"));
}

TEST_F(WindowsImportTest, ABadClientIsLeftOutAndTheSafetyBackupCanComeBack)
{
    const QStringList before = clientValues();
    // The good practice plus a third client whose record cannot be decoded. The import has to go
    // on past it and keep the other two.
    const QString file = archive(QStringLiteral("DreiKlienten.sv"), false,
                                 {{"Clients/K1000003/ClientData.data",
                                   readAll(WindowsArchive::fixture(QStringLiteral("bad/ClientData.data")))}});
    // The order matters. The first run keeps the incomplete import, which leaves two clients; the
    // second run's safety backup then holds those two, and restoring must bring them back.
    for (const bool restore : {false, true}) {
        SCOPED_TRACE(restore ? "restored" : "kept");
        if (restore)
            ASSERT_EQ(clientValues().size(), 2);
        alerts.alerts.clear();
        // Answers the question about restoring. The practice holds records in both rounds, so
        // import() puts its "Ja" in front of this one.
        alerts.answer(restore ? AlertResponse::FirstButton : AlertResponse::SecondButton);
        import(file);
        ASSERT_EQ(messages(), (QStringList{QStringLiteral("Fehler beim einlesen eines Klienten (id:K1000003)"),
                                           QStringLiteral("Achtung!")}))
            << LogManager::errorLog().toStdString();
        EXPECT_EQ(alerts.alerts.last().informativeText, kIncomplete);
        // The safety backup is gone after either answer: it has been restored, or the user has
        // declined it.
        EXPECT_EQ(safetyArchives(), QStringList());
        if (restore) {
            EXPECT_EQ(clientValues().size(), 2) << "the two good clients of the first run came back";
            EXPECT_TRUE(clientWithId(QStringLiteral("K1000001")));
        } else {
            EXPECT_EQ(firstNames(), (QStringList{QStringLiteral("Martin Berg"), QStringLiteral("Sophie Adler")}));
            // Declining really leaves the imported clients in place of the original ones.
            EXPECT_NE(clientValues(), before);
        }
        EXPECT_TRUE(CoreDataManager::shared().timerActive());
        expectNoLeftovers(file);
    }
}

TEST_F(WindowsImportTest, DamagedOrHostileArchivesChangeNothing)
{
    const QByteArray therapistJson = readAll(WindowsArchive::fixture(QStringLiteral("practice/Therapist.data")));
    const QByteArray escape = "nicht hier";
    // With `withPractice` the bad entry is added to a complete practice, so that it alone must
    // stop the import. The oversized record is valid JSON followed by maxRecordSize spaces; spaces
    // after the value are allowed in JSON, so only its size is wrong.
    const struct
    {
        const char *name;
        QList<WindowsArchive::RawEntry> extra;
        bool withPractice;
    } cases[] = {
        {"no Therapist.data", {{"Clients/K1/ClientData.data", R"({"_id": "K1"})"}}, false},
        {"a bad transaction", {{"Therapist.data", readAll(WindowsArchive::fixture(QStringLiteral("bad/Therapist.data")))}}, false},
        {"a record above 64 MB", {{"Therapist.data", therapistJson + QByteArray(WinToMacConverter::maxRecordSize, ' ')}}, false},
        {"../", {{"../entkommen.txt", escape}}, true},
        {"..\\", {{"..\\entkommen.txt", escape}}, true},
        {"absolute", {{"/tmp/entkommen.txt", escape}}, true},
        {"a drive letter", {{"C:\\entkommen.txt", escape}}, true},
        {"a link", {{"Clients/K1000001/SessionRecordings/link.wav", "/etc/passwd", 0120777}}, true},
        {"not a zip", {}, false},
    };
    // Taken once, before the loop: no case may change anything, so every case is compared with the
    // same first state.
    const auto before = snapshot();
    const QStringList values = clientValues();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        alerts.alerts.clear();
        windowClosed = 0;
        QString file;
        // Compared as QByteArray, because == on two character pointers would compare addresses and
        // not the text.
        if (QByteArray(c.name) == "not a zip") {
            file = folder(QStringLiteral("Eingang")) + QStringLiteral("/kaputt.sv");
            // Starts with the signature of a zip entry but has no archive behind it, so it fails
            // while being opened or unpacked and not because of its first bytes.
            writeFile(file, "PK\x03\x04 abgeschnitten");
        } else {
            // An empty folder makes write() add only the raw entries.
            file = archive(QStringLiteral("Feindlich.sv"), false, c.extra,
                           c.withPractice ? WindowsArchive::fixture(QStringLiteral("practice")) : QString());
        }
        progress.clear();
        import(file);
        EXPECT_EQ(messages(), QStringList{kFailure});
        // Bad entries fail at unpacking; bad records, once unpacked, at checking.
        const bool checked = !c.withPractice && !c.extra.isEmpty();
        // The list of steps shows how far the run came. In none of the cases does it reach
        // "Bisherige Daten werden entfernt …", so the old records were not yet being deleted.
        expectProgressEndedBeforeTheMessage(checked ? QStringList{QStringLiteral("Backup wird entpackt …"), QStringLiteral("Daten werden geprüft …")}
                                                     : QStringList{QStringLiteral("Backup wird entpackt …")});
        // The main window is closed after a failure just as after a success.
        EXPECT_EQ(windowClosed, 1);
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(clientValues(), values);
        EXPECT_EQ(safetyArchives(), QStringList()) << "nothing changed: the safety backup goes";
        EXPECT_TRUE(CoreDataManager::shared().timerActive());
        expectNoLeftovers(file);
        // The archive is unpacked into a folder directly below the data folder, so a "../" entry
        // that was followed would land here. The next check does the same for the absolute name.
        EXPECT_FALSE(QFileInfo::exists(home.dataFolder() + QStringLiteral("/entkommen.txt")));
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/entkommen.txt")));
    }
}

TEST_F(WindowsImportTest, TheSameFileTwiceAndAPracticeWithoutClients)
{
    const QString file = archive(QStringLiteral("Zweimal.sv"));
    // The second run meets clients with the very ids it is about to import. They must be replaced
    // and neither doubled nor refused.
    for (int run = 0; run < 2; ++run) {
        alerts.alerts.clear();
        import(file);
        ASSERT_EQ(messages(), QStringList{kSuccess}) << "run " << run << LogManager::errorLog().toStdString();
        EXPECT_EQ(firstNames(), (QStringList{QStringLiteral("Martin Berg"), QStringLiteral("Sophie Adler")}));
        expectNoLeftovers(file);
    }
    // Has to come before the next archive is written, as that one goes into the same folder.
    EXPECT_EQ(QDir(QFileInfo(file).path()).entryList(QDir::Files), QStringList{QStringLiteral("Zweimal.sv")});

    // A readable profile without a "Clients" folder is a complete import.
    const QString noClients = archive(QStringLiteral("OhneKlienten.sv"), false,
                                      {{"Therapist.data", readAll(WindowsArchive::fixture(QStringLiteral("practice/Therapist.data")))}},
                                      QString());
    alerts.alerts.clear();
    import(noClients);
    EXPECT_EQ(messages(), QStringList{kSuccess});
    // The clients of the runs before are removed although the archive brings none.
    EXPECT_EQ(firstNames(), QStringList());
    EXPECT_EQ(safetyArchives(), QStringList());
}

TEST_F(WindowsImportTest, AMissingRecordingIsReportedAndTheClientStays)
{
    // Holds the client's record but not the sound file it refers to. The client's entry name uses
    // "\" here, while the therapist's has no folder.
    const QString file = archive(
        QStringLiteral("OhneAufnahme.sv"), false,
        {{"Therapist.data", readAll(WindowsArchive::fixture(QStringLiteral("practice/Therapist.data")))},
         {"Clients\\K1000002\\ClientData.data",
          readAll(WindowsArchive::fixture(QStringLiteral("practice/Clients/K1000002/ClientData.data")))}},
        QString());
    import(file);
    ASSERT_EQ(messages().size(), 2) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(messages().at(0).startsWith(QStringLiteral("Fehler beim Kopieren der Audioaufnahme Klient:Adler Pfad:")));
    // The reported path has "/" although the entry was named with "\", so the names were converted
    // while unpacking.
    EXPECT_TRUE(messages().at(0).endsWith(QStringLiteral("/Clients/K1000002/SessionRecordings/s3.wav")));
    EXPECT_EQ(messages().at(1), kSuccess) << "a missing recording fails no client";
    const Client *adler = clientWithId(QStringLiteral("K1000002"));
    ASSERT_TRUE(adler);
    // The session itself is kept; only its link to the recording stays empty.
    EXPECT_TRUE(adler->prop_sessions().at(0)->sessionRecording().isEmpty());
}

// The practice holds records, so import() answers the question with "Ja" first and the empty
// choice comes after that. Agreeing to the replacement alone must not delete anything.
TEST_F(WindowsImportTest, CancellingTheChoiceChangesNothing)
{
    const QStringList values = clientValues();
    import(QString());
    EXPECT_EQ(messages(), QStringList());
    EXPECT_EQ(windowClosed, 0);
    EXPECT_EQ(clientValues(), values);
    EXPECT_EQ(safetyArchives(), QStringList()) << "nothing was touched: no safety backup stays behind";
    EXPECT_TRUE(CoreDataManager::shared().timerActive());
    EXPECT_EQ(CoreDataManager::shared().findChildren<QTimer *>().size(), 1);
}

// Works on the decoder and the records' create methods alone, so it needs no archive, document
// image or converter.
class WindowsExportRecordsTest : public ModelFixture
{
};

// What a record of the file becomes once made into the program's records.
TEST_F(WindowsExportRecordsTest, RecordsBecomeWhatTheFormatSays)
{
    login();
    // The session keys that stay the same. Each case adds only "dateTime" and "duration", which
    // together make up a complete session.
    const char *sessionKeys = R"("paid": true, "billWritten": false, "shortProtocoll": [], "longProtocoll": [],
        "grades": [], "strversion": "3")";
    // Gives null if the decoder refuses the text, which the caller checks before reading any
    // value.
    auto session = [&](const QString &fields) {
        const auto c = WindowsExport::decodeClient(
            QStringLiteral(R"({"_id": "K1", "_sessions": [{%1, %2}]})").arg(fields, QString::fromUtf8(sessionKeys)).toUtf8());
        return c ? Session::create(c->sessions.constFirst()) : nullptr;
    };
    // Both the German form and the ISO form of a date are read, with midnight when there is no
    // time. A form that is not known, as in "3/4/2019", leaves the date invalid but keeps the
    // session and its duration of 50 * 60 = 3000 seconds.
    const struct
    {
        const char *fields;
        int seconds;
        QDateTime date;
    } sessions[] = {
        {R"("dateTime": "03.04.2019 14:30", "duration": "1:30:00")", 5400, QDateTime(QDate(2019, 4, 3), QTime(14, 30))},
        {R"("dateTime": "03.04.2019 14:30:15", "duration": "90")", 90, QDateTime(QDate(2019, 4, 3), QTime(14, 30, 15))},
        {R"("dateTime": "2019-04-03", "duration": "1:xx:00")", 3600, QDateTime(QDate(2019, 4, 3), QTime(0, 0))},
        {R"("dateTime": "03.04.2019", "duration": "")", 0, QDateTime(QDate(2019, 4, 3), QTime(0, 0))},
        {R"("dateTime": "3/4/2019", "duration": "0:50:00")", 3000, QDateTime()},
    };
    for (const auto &c : sessions) {
        SCOPED_TRACE(c.fields);
        const Session *s = session(QString::fromUtf8(c.fields));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->duration(), c.seconds);
        // Two invalid QDateTime values compare as equal, so the default QDateTime() in the last
        // case stands for "no date".
        EXPECT_EQ(s->dateTime(), c.date);
        EXPECT_EQ(s->name(), QStringLiteral("error"));
        EXPECT_EQ(s->contingentUsedName(), QStringLiteral(""));
        EXPECT_EQ(s->id().size(), 8) << "no id: a new record code";
    }

    const auto only = WindowsExport::decodeClient(R"({"_id": "K1"})");
    ASSERT_TRUE(only);
    const Client *client = Client::create(only->client);
    EXPECT_EQ(client->id(), QStringLiteral("K1"));
    EXPECT_TRUE(client->active());
    EXPECT_EQ(client->costPerHour(), 0);
    EXPECT_EQ(client->goalNumberOfSessions(), 0);
    EXPECT_TRUE(client->avatar1().isNull()) << "no picture";
    // isNull() and not isEmpty(): a null text means that no value is stored, whereas an empty text
    // would be a value.
    EXPECT_TRUE(client->person()->codeName().isNull()) << "absent texts store no value";
    EXPECT_EQ(client->gradeText().size(), GradeText::createDefaults().size());

    // Birth dates are read in the ISO form only. The German form, which sessions accept, gives no
    // date here, and the client is still made.
    for (const auto &[birth, expected] : {std::pair{"1980-05-17", QDate(1980, 5, 17)}, std::pair{"17.05.1980", QDate()}}) {
        const auto c = WindowsExport::decodeClient(QStringLiteral(R"({"_id": "K2", "_birthDate": "%1"})").arg(QString::fromUtf8(birth)).toUtf8());
        ASSERT_TRUE(c);
        EXPECT_EQ(Client::create(c->client)->person()->birthday().date(), expected) << birth;
    }

    const auto medics = WindowsExport::decodeClient(R"({"_id": "K3", "_medics": [{"MedicName": null}, {"medicName": "x"}]})");
    ASSERT_TRUE(medics);
    for (const MedicSerealizable &m : medics->medics) {
        // A null name and a key in the wrong case both reach this point as absent, and both become
        // "-".
        const Medic *made = Medic::create(m);
        EXPECT_EQ(made->medicName(), QStringLiteral("-"));
        EXPECT_EQ(made->issuerName(), QStringLiteral("-"));
    }

    const auto therapist = WindowsExport::decodeTherapist(R"({"_acc": {"_accElements": [{"dateTime": "03.04.2019",
        "paid": true, "isCancelled": false, "isVatEnabled": false, "pTypeT": 2, "eType": "Miete"}, {"dateTime": "x",
        "paid": true, "isCancelled": false, "isVatEnabled": false, "pTypeT": 0, "eType": "Miete", "id": "T1",
        "billCode": "E19001"}], "_accElementsSpendings": []}})");
    ASSERT_TRUE(therapist);
    // Both earnings say "Miete" in "eType", yet their types differ: here the name follows
    // "pTypeT", 2 for a session and 0 for the other expense.
    const AccElement *session2 = AccElement::CreateFromDecodable(therapist->earnings.at(0));
    EXPECT_EQ(session2->type(), QStringLiteral("Sessiontransaktion"));
    EXPECT_EQ(session2->paidAtDate(), session2->dateTime()) << "paid without a payment day: on its own day";
    // Absent texts are not treated alike: the reference number becomes an empty text, while the
    // receiver's address below stays null.
    EXPECT_EQ(session2->billCode(), QStringLiteral(""));
    EXPECT_EQ(session2->id().size(), 8) << "a record code, no reference number used up";
    EXPECT_TRUE(session2->receiverAdress1().isNull());
    const AccElement *other = AccElement::CreateFromDecodable(therapist->earnings.at(1));
    EXPECT_EQ(other->type(), QStringLiteral("Sonstiger betr. Aufwand"));
    EXPECT_EQ(other->id(), QStringLiteral("T1"));
    // "x" is no date, but the transaction is still made, and being marked as paid does not give it
    // a day.
    EXPECT_FALSE(other->dateTime().isValid());
    EXPECT_FALSE(other->paidAtDate().isValid()) << "no day at all: none, never today";

    const Therapist *made = Therapist::create(therapist->therapist);
    EXPECT_TRUE(made->profession().isNull()) << "no profession: a new profile's stays";
    EXPECT_TRUE(made->adressStreetHouse().isNull());
}

TEST_F(WindowsExportRecordsTest, PathsFromTheFileMustBePlainNames)
{
    // The part after the last separator is taken, whether that is "\" or "/". The folders of the
    // other computer do not matter here.
    EXPECT_EQ(WindowsExport::recordingFileName(QStringLiteral("C:\\Users\\Lena\\Aufnahmen\\s1.wav")), QStringLiteral("s1.wav"));
    EXPECT_EQ(WindowsExport::recordingFileName(QStringLiteral("s1.wav")), QStringLiteral("s1.wav"));
    // Nothing usable is left of these: an empty name, a path that ends in a separator, or a last
    // part of "." or "..".
    for (const char *bad : {"", "C:\\Aufnahmen\\", "C:\\Aufnahmen\\..", "/x/.", ".."})
        EXPECT_FALSE(WindowsExport::recordingFileName(QString::fromUtf8(bad))) << bad;
    // Nor may an id name a folder of the document image's own layout.
    for (const char *id : {"../K1", "K1/..", "..", "", "Rechnungen", "Clients", "clients"}) {
        QString error;
        // The id becomes a folder name, so separators, ".." and an empty text are refused, and so
        // are names the image uses itself. "clients" shows that this last comparison ignores case.
        EXPECT_FALSE(WindowsExport::decodeClient(QStringLiteral("{\"_id\": \"%1\"}").arg(QString::fromUtf8(id)).toUtf8(),
                                                 &error))
            << id;
        EXPECT_EQ(error, QStringLiteral("\"_id\": kein eigener Ordnername")) << id;
    }
    EXPECT_EQ(WindowsExport::recordingFileName(QStringLiteral("C:\\Aufnahmen\\Rechnungen")), QStringLiteral("Rechnungen"))
        << "a recording's file name is no client id";
    // A bad path in an otherwise complete session fails the whole client. In the JSON text "\\" is
    // one backslash, so the path ends in "\..".
    EXPECT_FALSE(WindowsExport::decodeClient(R"({"_id": "K1", "_sessions": [{"dateTime": "x", "duration": "1",
        "paid": true, "billWritten": true, "shortProtocoll": [], "longProtocoll": [], "grades": [], "strversion": "1",
        "sessionVoiceProtocoll": "C:\\a\\.."}]})"));
}

}
