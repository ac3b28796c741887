// What a start does with the staging folders of runs that died: set-aside
// data stay unless a record of the current folders that reads back lets them
// go, and the user is told where they are; what a run was writing goes.

#include "backup/StagingFolder.h"
#include "backup/SwapJournal.h"

#include "shell/GeneralHelpers.h"

#include "BackupFixture.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

class StagingRecoveryTest : public BackupFixture
{
protected:
    QString staging() const { return home.dataFolder() + QStringLiteral("/.Staging-abgebrochen"); }

    // A swap cut off while it moved in: the store and the document image
    // wait in "rollback", nothing of them is left in place.
    SwapJournal::Record setAside()
    {
        writeFile(SwapJournal::rollbackStoreFolder(staging()) + QStringLiteral("/Sorvalin.sqlite"), "die Praxis");
        writeFile(SwapJournal::rollbackSaveFolder(staging()) + QStringLiteral("/SV_Files.sparseimage"), "die Dokumente");
        SwapJournal::Record record;
        record.phase = SwapJournal::Phase::MovingIn;
        record.dataFolder = home.dataFolder();
        record.saveFolder = saveFolder();
        record.storeFiles = {QStringLiteral("Sorvalin.sqlite")};
        record.saveEntries = {QStringLiteral("SV_Files.sparseimage")};
        record.created = 1;
        return record;
    }
    QByteArray journalOf(const SwapJournal::Record &record)
    {
        QString error;
        EXPECT_TRUE(SwapJournal::write(staging(), record, error)) << error.toStdString();
        return readAll(staging() + QStringLiteral("/journal"));
    }
    bool setAsideIsThere() const
    {
        return readAll(SwapJournal::rollbackStoreFolder(staging()) + QStringLiteral("/Sorvalin.sqlite")) == "die Praxis"
            && readAll(SwapJournal::rollbackSaveFolder(staging()) + QStringLiteral("/SV_Files.sparseimage"))
            == "die Dokumente";
    }
};

struct Untrusted
{
    const char *name;
    // The journal's bytes from a valid one (empty: no journal at all).
    std::function<QByteArray(const QByteArray &valid, const QString &foreign)> bytes;
    // Changes the record before it is written.
    std::function<void(SwapJournal::Record &, const QString &foreign)> change = {};
};

class UntrustedJournals : public StagingRecoveryTest, public ::testing::WithParamInterface<Untrusted>
{};

TEST_P(UntrustedJournals, KeepTheSetAsideDataAndTellWhereTheyAre)
{
    // A folder of the user's that a roll-back on a foreign record would empty.
    const QString foreign = folder(QStringLiteral("Eigene Dateien"));
    writeFile(foreign + QStringLiteral("/Brief.odt"), "eigener Brief");
    SwapJournal::Record record = setAside();
    if (GetParam().change)
        GetParam().change(record, foreign);
    const QByteArray valid = journalOf(record);
    const QByteArray bytes = GetParam().bytes(valid, foreign);
    if (bytes.isNull())
        QFile::remove(staging() + QStringLiteral("/journal"));
    else
        writeFile(staging() + QStringLiteral("/journal"), bytes);
    const QByteArray liveStore = readAll(storeFile());
    // The run that died had it on its list of temporary folders.
    tempFolders.setUrlToDelete({staging()});

    const QStringList kept = StagingFolder::recoverAbandoned();

    EXPECT_EQ(kept, QStringList{staging()});
    EXPECT_TRUE(setAsideIsThere());
    EXPECT_EQ(readAll(foreign + QStringLiteral("/Brief.odt")), "eigener Brief");
    EXPECT_EQ(readAll(storeFile()), liveStore);
    // The log tells that data were set aside, in which of the program's
    // folders; the folders above them only the user learns.
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral("Set-aside data stay in „/…/")));
    EXPECT_FALSE(LogManager::errorLog().contains(staging()));
    alerts.alerts.clear();
    StagingFolder::keepAndTell(kept);
    DeleteTempFolders();
    EXPECT_TRUE(setAsideIsThere()) << "the clean-up of temporary folders";
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_TRUE(alerts.alerts[0].messageText.contains(QStringLiteral("Sie liegen unverändert im Ordner\n\n") + staging() + QStringLiteral("\n\n")))
        << alerts.alerts[0].messageText.toStdString();
    EXPECT_TRUE(alerts.alerts[0].messageText.endsWith(QStringLiteral("wenden Sie sich an hilfe@sorvalin.example.")));
    // Still there at the start after that one, and never rolled back on its word.
    EXPECT_EQ(StagingFolder::recoverAbandoned(), QStringList{staging()});
    EXPECT_TRUE(setAsideIsThere());
}

const auto asWritten = [](const QByteArray &valid, const QString &) { return valid; };

INSTANTIATE_TEST_SUITE_P(
    Start, UntrustedJournals,
    ::testing::Values(
        Untrusted{"cutAfter60Bytes", [](const QByteArray &valid, const QString &) { return valid.left(60); }},
        Untrusted{"empty", [](const QByteArray &, const QString &) { return QByteArray(""); }},
        Untrusted{"missing", [](const QByteArray &, const QString &) { return QByteArray(); }},
        Untrusted{"emptySaveFolder", asWritten, [](SwapJournal::Record &r, const QString &) { r.saveFolder = QString(); }},
        Untrusted{"otherPhaseSpelling",
                  [](const QByteArray &valid, const QString &) {
                      return QByteArray(valid).replace("\"movingIn\"", "\"movingout\"");
                  }},
        Untrusted{"foreignSaveFolder", asWritten, [](SwapJournal::Record &r, const QString &f) { r.saveFolder = f; }},
        Untrusted{"foreignDataFolder", asWritten, [](SwapJournal::Record &r, const QString &f) { r.dataFolder = f; }},
        // Whitespace is valid JSON: only the size makes it unreadable.
        Untrusted{"overTheSizeBound",
                  [](const QByteArray &valid, const QString &) {
                      return valid + QByteArray(SwapJournal::kMaxRecordSize - valid.size() + 1, ' ');
                  }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StagingRecoveryTest, WhatARunLeftGoesWhenNothingNeedsIt)
{
    // A committed swap: what it replaced goes.
    const SwapJournal::Record record = setAside();
    QString error;
    ASSERT_TRUE(SwapJournal::commit(staging(), record, error)) << error.toStdString();
    // A backup that was being written: the archive and its temporary name go,
    // a file that is no backup stays whatever the record says.
    const QString other = home.dataFolder() + QStringLiteral("/.Staging-sicherung");
    const QStringList outputs = {tempBackups() + QStringLiteral("/Sorvalin_Backup_01-02-2026.svbackup"),
                                 tempBackups() + QStringLiteral("/.Sorvalin_Backup_01-02-2026(1).svbackup.part"),
                                 tempBackups() + QStringLiteral("/frueher.svbackup")};
    for (const QString &path : outputs)
        writeFile(path, "Sicherung");
    writeFile(other + QStringLiteral("/outputs"),
              QJsonDocument(QJsonArray::fromStringList(outputs)).toJson(QJsonDocument::Compact));
    writeFile(other + QStringLiteral("/layout/version"), "2.0");

    EXPECT_EQ(StagingFolder::recoverAbandoned(), QStringList());
    EXPECT_FALSE(QFileInfo::exists(staging()));
    EXPECT_FALSE(QFileInfo::exists(other));
    EXPECT_FALSE(QFileInfo::exists(outputs.at(0)));
    EXPECT_FALSE(QFileInfo::exists(outputs.at(1)));
    EXPECT_TRUE(QFileInfo::exists(outputs.at(2)));
}

TEST_F(StagingRecoveryTest, JournalsAreWrittenAndReadWithinOneBound)
{
    // A save folder of 25,000 documents: more than the 1 MiB the reader once
    // allowed, and it reads back.
    SwapJournal::Record record = setAside();
    record.saveEntries.clear();
    for (int i = 0; i < 25000; ++i)
        record.saveEntries << QStringLiteral("Befund-%1-einer-laengeren-Sitzungsreihe.pdf").arg(i, 5, 10, QLatin1Char('0'));
    QString error;
    ASSERT_TRUE(SwapJournal::write(staging(), record, error)) << error.toStdString();
    const auto back = SwapJournal::read(staging());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->saveEntries, record.saveEntries);

    // What could not be read back is not written: the swap refuses first.
    const QString longName(250, QLatin1Char('x'));
    record.saveEntries = QStringList(SwapJournal::kMaxRecordSize / 250 + 1, longName);
    EXPECT_FALSE(SwapJournal::write(staging(), record, error));
    EXPECT_EQ(SwapJournal::read(staging())->saveEntries.size(), 25000) << "the record before stays as it was";
}

}
