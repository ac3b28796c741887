// The change history of protocol boxes as the autosave tick writes it.

#include "ModelFixture.h"

#include "model/Client.h"
#include "model/DataModels.h"
#include "model/DatedDiff.h"
#include "model/ShellBindings.h"
#include "model/ProtocolChangeTracker.h"
#include "model/ProtocolItem.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "protocols/ProtocolElementStyle.h"
#include "protocols/TextDiff.h"
#include "shell/GeneralHelpers.h"
#include "shell/SaveHook.h"
#include "shell/ShellHooks.h"
#include "shell/TempFolderRegistry.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTextDocument>

namespace {

// Gives each test a logged-in therapist and a started autosave, whose ticks the tests call by
// hand. box() makes a session with one box, deltas() and versions() read the box's history, and
// reload() finds the box again by its session's id after a restart.
class ProtocolHistoryTest : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        start();
    }
    // Logs in and starts the autosave, as the main window does.
    void start()
    {
        // Set anew at each start, because a restart logs in again and the tests go on using this
        // member.
        therapist = login();
        CoreDataManager::shared().startAutoSave();
    }
    void tick() { CoreDataManager::shared().autoSaveTick(); }
    void restart()
    {
        saveAndRestart();
        start();
    }

    Client *newClient()
    {
        // The client has to join the therapist's list: a tick records boxes of listed clients and
        // leaves others pending.
        Client *c = Client::create();
        therapist->addClient(c);
        return c;
    }
    // A session of `client` with one short-protocol box holding `text`.
    ProtocolItem *box(Client *client, const std::optional<QString> &text)
    {
        Session *s = Session::create();
        s->setClient(client);
        auto *item = context()->insert<ProtocolItem>();
        // Without a text the content stays null, which the history tests tell apart from an empty
        // text.
        if (text)
            item->setContent(*text);
        s->setProp_shortProtocols({item});
        return item;
    }
    // The stored form of each entry, in the order of the history. A delta describes the step from
    // the text before it, so an entry means nothing without those ahead of it.
    static QStringList deltas(const ProtocolItem *item)
    {
        QStringList out;
        for (const DatedDiff *d : item->datedDiffs())
            out << d->crushedDiffv2();
        return out;
    }
    // Replays the deltas from the first entry on and returns the full text after each, so one
    // wrong delta spoils the versions behind it too.
    static QStringList versions(const ProtocolItem *item)
    {
        QStringList out;
        for (const TextDiff::Version &v : TextDiff::RebuildVersions(deltas(item)))
            out << v.text;
        return out;
    }
    // The box of the same session after a restart.
    ProtocolItem *reload(const QString &sessionId)
    {
        // Gives null unless exactly one session has the id and it holds a box, so callers check
        // the result before they use it.
        auto found = *context()->fetch<Session>([&](const Session *s) { return s->id() == sessionId; });
        return found.size() == 1 && !found[0]->prop_shortProtocols().isEmpty() ? found[0]->prop_shortProtocols()[0]
                                                                                 : nullptr;
    }
    // Works for a box among a session's short protocols, which is where box() puts it.
    static QString sessionIdOf(const ProtocolItem *item) { return item->shortProtocolSession()->id(); }

    Therapist *therapist = nullptr;
};

}

TEST_F(ProtocolHistoryTest, ChangesBetweenTwoTicksAreOneEntry)
{
    ProtocolItem *item = box(newClient(), QStringLiteral("abc"));
    // The first entry holds the whole text as one insertion.
    tick();
    EXPECT_EQ(deltas(item), QStringList{QStringLiteral("+abc")});

    item->setContent(QStringLiteral("abd"));
    item->setContent(QStringLiteral("abe"));
    tick();
    // From abc to abe: keep two characters, delete one, insert e, with tabs between the steps. The
    // abd typed in between leaves no trace, since a tick compares with the text of the last entry.
    EXPECT_EQ(deltas(item), (QStringList{QStringLiteral("+abc"), QStringLiteral("=2\t-1\t+e")}));
    tick();
    EXPECT_EQ(deltas(item).size(), 2) << "an unchanged box adds nothing";

    item->setContent(QStringLiteral("abc"));
    item->setContent(QStringLiteral("abe")); // back where it was at the last tick
    tick();
    EXPECT_EQ(deltas(item).size(), 2);
    EXPECT_EQ(versions(item), (QStringList{QStringLiteral("abc"), QStringLiteral("abe")}));
    EXPECT_FALSE(context()->hasChanges()) << "the tick saved the entries";
}

TEST_F(ProtocolHistoryTest, EveryRecordedVersionIsRebuiltExactly)
{
    ProtocolItem *item = box(newClient(), std::nullopt);
    // The fixed seed gives the same edits in each run, so a failure can be repeated.
    QRandomGenerator random(20240611);
    // Tab, plus and percent signs also have a role in the delta form and the newline is stored
    // encoded, so they must survive as plain text. The emoji takes two code units.
    const QStringList pieces = {QStringLiteral("Anliegen"), QStringLiteral(" Übung"), QStringLiteral("\n"),
                                QStringLiteral("😴"), QStringLiteral("\t"), QStringLiteral("100 %"),
                                QStringLiteral("ä"), QStringLiteral("+"), QStringLiteral("Gespräch")};
    QStringList expected;
    QString text;
    for (int step = 0; step < 60; ++step) {
        // Random inserts and deletes on code-point boundaries.
        const int at = int(random.bounded(quint32(text.size() + 1)));
        // About one step in three deletes, once the text has more than four units; the rest
        // insert.
        if (text.size() > 4 && random.bounded(3) == 0) {
            int from = at, to = int(qMin(text.size(), qsizetype(at + 3)));
            // A cut inside a surrogate pair is widened to take the whole pair. With an emoji at
            // units 3 and 4, a start at 4 moves to 3 and an end at 4 moves to 5. Half a pair left
            // behind would be recorded as a question mark and no longer match the expected text.
            if (from > 0 && text.at(from).isLowSurrogate())
                --from;
            if (to < text.size() && text.at(to).isLowSurrogate())
                ++to;
            text.remove(from, to - from);
        } else {
            int pos = at;
            // An insertion that would split a pair goes in before it.
            if (pos > 0 && pos < text.size() && text.at(pos).isLowSurrogate())
                --pos;
            text.insert(pos, pieces.at(int(random.bounded(quint32(pieces.size())))));
        }
        item->setContent(text);
        tick();
        // Mirrors the rules of the tick: an empty text starts no history, and a step that leaves
        // the text as it was adds no entry. Once there is history, an emptied text counts as a
        // version.
        if (!text.isEmpty() || !expected.isEmpty())
            if (expected.isEmpty() || expected.last() != text)
                expected << text;
    }
    EXPECT_EQ(versions(item), expected);
    EXPECT_EQ(deltas(item).size(), expected.size());
}

// The window closed within the 3 s between two ticks: the close steps' save
// records the typed text with it, and the next run goes on from there.
TEST_F(ProtocolHistoryTest, ClosingBetweenTwoTicksKeepsTheChainWhole)
{
    // Connects the save hook that the close steps go through.
    installShellBindings();
    ProtocolItem *item = box(newClient(), QStringLiteral("Schlaf"));
    tick();
    item->setContent(QStringLiteral("Schlaf, Albträume"));
    tick();
    item->setContent(QStringLiteral("Schlaf, Albträume, seit Mai"));
    // No tick has run since the last edit, so the close steps alone can record it.
    RunMainWindowCloseSteps();
    // Both hooks are set for the whole process and would otherwise stay for the next run and later
    // tests.
    SaveHook::setCurrent(nullptr);
    TempFolderRegistry::setCurrent(nullptr);
    // Taken before the restart, as the box is looked up afresh afterwards.
    const QString id = sessionIdOf(item);
    restart();

    item = reload(id);
    ASSERT_TRUE(item);
    // Measured from the text stored at closing. Had that text gone unrecorded, the rebuilt list
    // would lack its third version.
    item->setContent(QStringLiteral("Schlaf besser, seit Mai"));
    tick();
    item->setContent(QStringLiteral("Schlaf besser"));
    tick();
    const QStringList expected = {QStringLiteral("Schlaf"), QStringLiteral("Schlaf, Albträume"),
                                  QStringLiteral("Schlaf, Albträume, seit Mai"), QStringLiteral("Schlaf besser, seit Mai"),
                                  QStringLiteral("Schlaf besser")};
    EXPECT_EQ(versions(item), expected);
    EXPECT_EQ(deltas(item).size(), expected.size());
}

// Every way the program stores the texts besides the tick records them first:
// a save of its own (backups, deleting a client, ...), the quit request, the
// re-encryption after a password change.
TEST_F(ProtocolHistoryTest, EverySaveRecordsThePendingChanges)
{
    installShellBindings();
    const struct
    {
        const char *name;
        // An ASSERT needs a function that returns nothing, and on failure it leaves just that
        // function; the checks in the loop below still run.
        std::function<void()> save;
    } saves[] = {
        {"SaveData", [] { CoreDataManager::shared().SaveData(); }},
        {"quit", [] {
             SaveHook &hook = SaveHook::current();
             // The quit request first commits the text still being edited, then asks for changes,
             // then saves. The save has to come back false, its result when all went well.
             ASSERT_TRUE(hook.commitEditing());
             ASSERT_TRUE(hook.hasChanges());
             ASSERT_FALSE(hook.saveUserData());
         }},
        {"re-encryption",
         [] { ASSERT_TRUE(CoreDataManager::shared().updateAllProperertiesEncyptionKey(std::nullopt, std::nullopt).ok); }},
    };
    ProtocolItem *item = box(newClient(), QStringLiteral("Beginn"));
    tick();
    QStringList expected = {QStringLiteral("Beginn")};
    for (const auto &s : saves) {
        // The text grows by the name of each way to save: Beginn, then Beginn, SaveData, and so
        // on. No tick runs in this loop, so each new version must come from the save itself.
        const QString text = expected.last() + QStringLiteral(", ") + QString::fromLatin1(s.name);
        item->setContent(text);
        s.save();
        expected << text;
        EXPECT_EQ(versions(item), expected) << s.name;
        EXPECT_FALSE(context()->hasChanges()) << s.name << ": stored with its record";
    }
    SaveHook::setCurrent(nullptr);
    TempFolderRegistry::setCurrent(nullptr);
}

// Text saved by a path that did not record it, then the program ended
// (a crash, or data of an older version): the first look at the box in the
// next run records the stored text before anything else, whether that look
// is an edit, a tick or the history being opened.
TEST_F(ProtocolHistoryTest, ATextStoredWithoutItsRecordIsCaughtUpAtLoad)
{
    Client *client = newClient();
    ProtocolItem *edited = box(client, QStringLiteral("w"));
    ProtocolItem *shown = box(client, QStringLiteral("Anliegen"));
    tick();
    edited->setContent(QStringLiteral("wx"));
    shown->setContent(QStringLiteral("Anliegen: Schlaf"));
    const QString a = sessionIdOf(edited), b = sessionIdOf(shown);
    restart(); // saves the stores only

    edited = reload(a);
    shown = reload(b);
    ASSERT_TRUE(edited && shown);
    // The stored wx differs from the recorded w, but a tick alone does not compare the two for a
    // box that already has entries.
    tick();
    EXPECT_EQ(deltas(edited).size(), 1) << "nothing changed in this run yet";
    // This edit brings two entries at once: first the stored wx, then wxy, which makes three.
    edited->setContent(QStringLiteral("wxy"));
    tick();
    EXPECT_EQ(versions(edited), (QStringList{QStringLiteral("w"), QStringLiteral("wx"), QStringLiteral("wxy")}));
    tick();
    EXPECT_EQ(deltas(edited).size(), 3);

    // The catch-up without an edit or a tick: the stored text is recorded at once, and a second
    // call finds nothing to add.
    shown->ensureBaseline();
    EXPECT_EQ(versions(shown), (QStringList{QStringLiteral("Anliegen"), QStringLiteral("Anliegen: Schlaf")}));
    shown->ensureBaseline();
    tick();
    EXPECT_EQ(deltas(shown).size(), 2) << "caught up once";

    // The records keep their order even when the clock was set back.
    const QDateTime future = QDateTime::currentDateTime().addDays(1);
    // Puts the existing entries a day ahead of the clock, as if it had been set back since.
    for (DatedDiff *d : edited->changes())
        d->setDiffDatev2(future);
    restart();
    edited = reload(a);
    ASSERT_TRUE(edited);
    edited->setContent(QStringLiteral("wxyz"));
    tick();
    ASSERT_EQ(edited->datedDiffs().size(), 4);
    // The new entry is dated after the last one instead of by the clock, which keeps it at the
    // end.
    EXPECT_GT(edited->datedDiffs().last()->diffDatev2(), future);
    EXPECT_EQ(versions(edited).last(), QStringLiteral("wxyz"));
}

// A lone surrogate (pasted from a broken source) has no delta form; the
// history holds "?" in its place, as the stored text does after a restart,
// and every version still replays.
TEST_F(ProtocolHistoryTest, ALoneSurrogateDoesNotBreakTheChain)
{
    // The first half of a surrogate pair with no second half after it.
    const QChar lone(char16_t(0xD800));
    ProtocolItem *item = box(newClient(), QStringLiteral("a"));
    tick();
    item->setContent(QStringLiteral("a") + lone);
    tick();
    // A second edit with the lone half still in the text shows that the next delta starts from the
    // recorded question mark and still fits.
    item->setContent(QStringLiteral("a") + lone + QStringLiteral("b"));
    tick();
    const QString id = sessionIdOf(item);
    restart();

    item = reload(id);
    ASSERT_TRUE(item);
    // The text comes back as a?b, equal to the last version, so this edit makes the fourth entry
    // and no other.
    item->setContent(QStringLiteral("ab"));
    tick();
    EXPECT_EQ(versions(item), (QStringList{QStringLiteral("a"), QStringLiteral("a?"), QStringLiteral("a?b"),
                                           QStringLiteral("ab")}));
    EXPECT_EQ(deltas(item).size(), 4) << "the stored text is what the history holds: no catch-up";
}

TEST_F(ProtocolHistoryTest, EditRightAfterLoadingIsMeasuredFromTheStoredText)
{
    Client *client = newClient();
    ProtocolItem *withHistory = box(client, QStringLiteral("abc"));
    tick();
    // With the autosave stopped the next box gets no entry before the restart, which leaves one
    // box with history and one without.
    CoreDataManager::shared().stopAutoSave();
    ProtocolItem *withoutHistory = box(client, QStringLiteral("Hallo"));
    const QString a = sessionIdOf(withHistory), b = sessionIdOf(withoutHistory);
    restart();

    withHistory = reload(a);
    withoutHistory = reload(b);
    ASSERT_TRUE(withHistory && withoutHistory);
    // Edited before the first tick of this run.
    withHistory->setContent(QStringLiteral("abX"));
    withoutHistory->setContent(QStringLiteral("Hallo Welt"));
    tick();
    // The stored text is already in the history, so the edit adds a single delta and abc is not
    // recorded twice.
    EXPECT_EQ(deltas(withHistory), (QStringList{QStringLiteral("+abc"), QStringLiteral("=2\t-1\t+X")}));
    // Here the stored text has to come in as the first entry, or the history would begin with the
    // edited one. The second tick then adds nothing, although boxes without history are searched
    // for.
    EXPECT_EQ(versions(withoutHistory), (QStringList{QStringLiteral("Hallo"), QStringLiteral("Hallo Welt")}));
    tick();
    EXPECT_EQ(deltas(withoutHistory).size(), 2);
}

TEST_F(ProtocolHistoryTest, StoredBoxesWithoutHistoryGetTheirFirstEntryOnce)
{
    CoreDataManager::shared().stopAutoSave();
    Client *client = newClient();
    ProtocolItem *plain = box(client, QStringLiteral("Schlafprobleme"));
    ProtocolItem *richOnly = box(client, std::nullopt);
    // Setting the rich text sets the content along with it, so the content is cleared afterwards,
    // not before.
    richOnly->setAttributedContent(RichText::fromPlainText(QStringLiteral("Verlauf\nruhig")));
    richOnly->setContent(QString()); // as older data stored it: rich text without content
    // Empty but not null, unlike the box after it, which never gets a text.
    ProtocolItem *emptyText = box(client, QString(""));
    ProtocolItem *nothing = box(client, std::nullopt);
    const QStringList ids = {sessionIdOf(plain), sessionIdOf(richOnly), sessionIdOf(emptyText), sessionIdOf(nothing)};
    restart();

    QList<ProtocolItem *> items;
    for (const QString &id : ids)
        items << reload(id);
    ASSERT_FALSE(items.contains(nullptr));
    // If the content had come back, the entry below would not prove that the rich text was read.
    ASSERT_TRUE(items[1]->content().isNull());
    tick();
    EXPECT_EQ(deltas(items[0]), QStringList{QStringLiteral("+Schlafprobleme")});
    // A line break is written as %0A inside a delta.
    EXPECT_EQ(deltas(items[1]), QStringList{QStringLiteral("+Verlauf%0Aruhig")}) << "the rich text's string";
    EXPECT_TRUE(deltas(items[2]).isEmpty()) << "an empty text is no entry";
    EXPECT_TRUE(deltas(items[3]).isEmpty());
    EXPECT_FALSE(items[3]->hasBaseline()) << "a box without text keeps no baseline";
    tick();
    EXPECT_EQ(deltas(items[0]).size(), 1);
    EXPECT_EQ(deltas(items[1]).size(), 1);

    // The empty box starts its history with the first real text; no empty version comes before it.
    items[2]->setContent(QStringLiteral("neu"));
    tick();
    EXPECT_EQ(deltas(items[2]), QStringList{QStringLiteral("+neu")});
}

// A large store is searched in slices between events; the ticks meanwhile
// record what was found so far, and in the end every box has its entry.
TEST_F(ProtocolHistoryTest, SearchForBoxesWithoutHistoryRunsInSlicesBetweenEvents)
{
    CoreDataManager::shared().stopAutoSave();
    Session *s = Session::create();
    s->setClient(newClient());
    QList<ProtocolItem *> boxes;
    // 250 boxes at 40 keys a query need at least seven queries, so the search cannot end within
    // the first tick.
    for (int i = 0; i < 250; ++i) {
        auto *item = context()->insert<ProtocolItem>();
        item->setContent(QStringLiteral("Text %1").arg(i));
        boxes.append(item);
    }
    s->setProp_shortProtocols(boxes);
    const QString id = s->id();
    restart();

    // These two limits are shared by the whole process, so the old values are kept and put back.
    const int slice = ProtocolChangeTracker::sliceMilliseconds;
    const qint64 keys = ProtocolChangeTracker::keysPerQuery;
    // With no time allowed, a slice ends after one query.
    ProtocolChangeTracker::sliceMilliseconds = 0;
    ProtocolChangeTracker::keysPerQuery = 40;
    tick();
    EXPECT_TRUE(ProtocolChangeTracker::shared().searching()) << "one slice per step";
    // Waiting lets events run, and the search goes on between them.
    waitUntil([] { return !ProtocolChangeTracker::shared().searching(); });
    // Put back before the next ASSERT, which would leave the test at once if it failed.
    ProtocolChangeTracker::sliceMilliseconds = slice;
    ProtocolChangeTracker::keysPerQuery = keys;
    ASSERT_FALSE(ProtocolChangeTracker::shared().searching());
    // Records the boxes found since the last tick.
    tick();
    auto found = *context()->fetch<Session>([&](const Session *x) { return x->id() == id; });
    ASSERT_EQ(found.size(), 1);
    const auto stored = found[0]->prop_shortProtocols();
    ASSERT_EQ(stored.size(), 250);
    // These texts hold no character that a delta encodes, so the entry is a plus sign and the
    // content as it stands.
    for (const ProtocolItem *item : stored)
        ASSERT_EQ(deltas(item), QStringList{QStringLiteral("+") + item->content()});
}

TEST_F(ProtocolHistoryTest, NewBoxFromAStyleAndRichTextEdits)
{
    Client *client = newClient();
    Session *session = Session::create();
    session->setClient(client);

    ProtocolElementStyle greeting(QStringLiteral("ProtocolElementStyle"), QStringLiteral("Gruß"), QStringLiteral("g"),
                                  QStringLiteral("TextBox"));
    greeting.setContent(QStringLiteral("Hallo"));
    ProtocolItem *item = ProtocolItem::create({}, greeting);
    session->setProp_shortProtocols({item});
    // Given the session's boxes, create() returns the one that already stands for this style; the
    // empty list above made a new one.
    EXPECT_EQ(ProtocolItem::create(session->prop_shortProtocols(), greeting), item) << "found, not made again";
    tick();
    EXPECT_EQ(deltas(item), QStringList{QStringLiteral("+Hallo")});
    tick();
    EXPECT_EQ(deltas(item).size(), 1);

    // A multi-line box measures the plain text of its rich text, also when
    // its style has a plain default as well.
    ProtocolElementStyle notes(QStringLiteral("ProtocolElementStyle"), QStringLiteral("Verlauf"), QStringLiteral("v"),
                               QStringLiteral("MultilineTextBox"));
    // Both defaults are set; the rich text wins, and Standard appears in neither the content nor
    // the history.
    notes.setContent(QStringLiteral("Standard"));
    QTextDocument defaultText;
    defaultText.setPlainText(QStringLiteral("Stimmung:"));
    notes.setAttributedContentString(&defaultText);
    ProtocolItem *rich = ProtocolItem::create({}, notes);
    session->setProp_longProtocols({rich});
    EXPECT_EQ(rich->content(), QStringLiteral("Stimmung:"));
    tick();
    RichText edited = *rich->attributedContent();
    edited = RichText::fromPlainText(edited.string() + QStringLiteral(" gedrückt"));
    rich->setAttributedContent(edited);
    tick();
    EXPECT_EQ(versions(rich), (QStringList{QStringLiteral("Stimmung:"), QStringLiteral("Stimmung: gedrückt")}));

    // Removing the rich text takes the content that was its string along.
    rich->setAttributedContent(std::nullopt);
    EXPECT_TRUE(rich->content().isNull());
    // With the rich text gone no text is left to measure: the plain default does not step in.
    EXPECT_FALSE(rich->GetText());
}

TEST_F(ProtocolHistoryTest, OnlyBoxesOfTheTherapistsListedClientsAreRecorded)
{
    // With this setting on, a client switched to inactive drops out of the list that the tick
    // works through.
    therapist->settings()->setDoNotLoadInactiveProfiles(true);
    Client *inactive = newClient();
    inactive->setActive(false);
    ProtocolItem *item = box(inactive, QStringLiteral("Abschluss"));
    // A placeholder session has no client, so its box is not recorded either.
    Session *placeholder = Session::createDummy();
    auto *buffered = context()->insert<ProtocolItem>();
    buffered->setContent(QStringLiteral("Entwurf"));
    placeholder->setProp_longProtocols({buffered});
    tick();
    EXPECT_TRUE(deltas(item).isEmpty());
    EXPECT_TRUE(deltas(buffered).isEmpty());
    // Boxes that are passed over stay pending instead of being dropped; that is why they are
    // recorded later without another edit.
    EXPECT_EQ(ProtocolChangeTracker::shared().pendingCount(), 2) << "both stay pending";

    inactive->setActive(true);
    tick();
    EXPECT_EQ(deltas(item), QStringList{QStringLiteral("+Abschluss")});
    EXPECT_TRUE(deltas(buffered).isEmpty());

    // The page adopts the placeholder as the client's new session.
    placeholder->setId(GetUniqueCode());
    placeholder->setClient(inactive);
    tick();
    EXPECT_EQ(deltas(buffered), QStringList{QStringLiteral("+Entwurf")});
    EXPECT_EQ(ProtocolChangeTracker::shared().pendingCount(), 0);
}

TEST_F(ProtocolHistoryTest, DeletedAndUnwatchedBoxes)
{
    ProtocolItem *item = box(newClient(), QStringLiteral("a"));
    tick();
    item->setContent(QStringLiteral("b"));
    // Deleted while its edit is still pending: the tracker has to let go of the box before the
    // tick, which would otherwise reach for an object that is gone.
    ASSERT_FALSE(context()->deleteObject(item));
    tick();
    EXPECT_EQ(ProtocolChangeTracker::shared().pendingCount(), 0) << "a deleted box is dropped";

    ProtocolItem *other = box(newClient(), QStringLiteral("x"));
    // The box is already pending here, so the ticks below show that skipping a pass does not lose
    // it.
    CoreDataManager::shared().stopAutoSave();
    tick();
    EXPECT_TRUE(deltas(other).isEmpty()) << "no pass while the autosave is stopped";
    CoreDataManager::shared().startAutoSave();
    TherapistManager::currentTherapist = nullptr;
    tick();
    EXPECT_TRUE(deltas(other).isEmpty()) << "nor without a logged-in therapist";
    // Once both conditions hold again, the next tick records the text.
    TherapistManager::currentTherapist = therapist;
    tick();
    EXPECT_EQ(deltas(other), QStringList{QStringLiteral("+x")});
}

TEST_F(ProtocolHistoryTest, ClientPassRecordsSessionsAndAnamnesis)
{
    // With no autosave running, the entries below can come from the direct call alone.
    CoreDataManager::shared().stopAutoSave();
    Client *client = newClient();
    ProtocolItem *sessionBox = box(client, QStringLiteral("Kurz"));
    Session *s = sessionBox->shortProtocolSession();
    auto *longBox = context()->insert<ProtocolItem>();
    longBox->setContent(QStringLiteral("Lang"));
    s->setProp_longProtocols({longBox});
    auto *anamnesis = context()->insert<ProtocolItem>();
    anamnesis->setContent(QStringLiteral("Familie"));
    client->setProp_anamnese({anamnesis});

    // One call covers short and long protocols of the client's sessions and the boxes of the
    // anamnesis, and needs no tick. A second call finds nothing new.
    client->RecordProtocolChanges();
    EXPECT_EQ(deltas(sessionBox), QStringList{QStringLiteral("+Kurz")});
    EXPECT_EQ(deltas(longBox), QStringList{QStringLiteral("+Lang")});
    EXPECT_EQ(deltas(anamnesis), QStringList{QStringLiteral("+Familie")});
    client->RecordProtocolChanges();
    EXPECT_EQ(deltas(anamnesis).size(), 1);
    for (const DatedDiff *d : anamnesis->datedDiffs()) {
        EXPECT_TRUE(d->diffDatev2().isValid());
        // Each entry points back to the box whose change it holds.
        EXPECT_EQ(d->diffProtocolItem(), anamnesis);
    }
}

TEST_F(ProtocolHistoryTest, BoxesOfAClosedStoreAreForgotten)
{
    // A second store with the same tables in a file of its own, beside that of the logged-in
    // therapist.
    auto other = store::Context::open(DataModels::userData(), QDir(home.path()).filePath(QStringLiteral("other.sqlite")));
    ASSERT_TRUE(other);
    auto *item = other.value()->insert<ProtocolItem>();
    item->setContent(QStringLiteral("x"));
    // The tracker is shared by all open stores, so a box of this one counts as well.
    EXPECT_EQ(ProtocolChangeTracker::shared().pendingCount(), 1);
    // Closes the store together with its box. An entry left pending would point to freed memory at
    // the next tick.
    other.value().reset();
    EXPECT_EQ(ProtocolChangeTracker::shared().pendingCount(), 0) << "nothing left that points into the closed store";
    ProtocolItem *box2 = box(newClient(), QStringLiteral("y"));
    // The tick still works for the store that stays open.
    tick();
    EXPECT_EQ(deltas(box2), QStringList{QStringLiteral("+y")});
}
