/*
 * Keeps a swap's record as one JSON object in the staging folder and uses it to put the old data
 * back. What write stores, read accepts again only if the size, the phase, the folders and each
 * name pass its checks; commit and giveUp rewrite the whole record with nothing but the phase
 * changed. That phase decides what rollBack does: nothing, refuse, or one of two ways of moving
 * entries back. No progress is kept in memory: rollBack compares the recorded names with what lies
 * on disk, so a second run goes on from where the first one stopped.
 */
#include "backup/SwapJournal.h"

#include "backup/FileOperations.h"
#include "shell/SingleInstance.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <tuple>

namespace {

QString recordPath(const QString &staging)
{
    return staging + QStringLiteral("/journal");
}

// Hidden and System are needed so that dot files and dangling links are listed too; rollBack would
// otherwise leave them behind in "rollback".
QStringList allEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool exists(const QString &path)
{
    // QFileInfo::exists follows a link, so a link whose target is gone counts as present only
    // through the second test.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QJsonArray toJson(const QStringList &list)
{
    QJsonArray array;
    for (const QString &s : list)
        array.append(s);
    return array;
}

// The enum's value is the index, so the names must stand in the order of Phase. They are also what
// read compares with: a new phase needs its name here and a branch there.
const QString &phaseName(SwapJournal::Phase phase)
{
    static const QString names[] = {QStringLiteral("movingOut"), QStringLiteral("movingIn"), QStringLiteral("committed"),
                                    QStringLiteral("givenUp")};
    return names[int(phase)];
}

// A value that is no array gives an empty list. An element that is no string becomes an empty
// name, for which read then refuses the whole record.
QStringList fromJson(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &v : value.toArray())
        list << v.toString();
    return list;
}

// A name of the record that could reach outside its folder is damage.
bool isPlainName(const QString &name)
{
    // "scan.pdf" passes; "../scan.pdf" fails because of its slash, and ".." alone by the
    // comparison.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/'));
}

}

const QStringList &SwapJournal::storeFiles()
{
    static const QString main = QStringLiteral("Sorvalin.sqlite");
    static const QStringList files = {main + QStringLiteral("-wal"), main + QStringLiteral("-shm"),
                                      main + QStringLiteral("-journal"), main};
    return files;
}

QString SwapJournal::rollbackFolder(const QString &staging)
{
    return staging + QStringLiteral("/rollback");
}

QString SwapJournal::rollbackStoreFolder(const QString &staging)
{
    return staging + QStringLiteral("/rollback/store");
}

QString SwapJournal::rollbackSaveFolder(const QString &staging)
{
    return staging + QStringLiteral("/rollback/save");
}

// Stops at the first entry that is not a real folder. A link to a folder counts as content,
// although isDir is true for it, and the iterator does not descend into it. A missing "rollback"
// gives false.
bool SwapJournal::holdsRollbackContent(const QString &staging)
{
    QDirIterator it(rollbackFolder(staging), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.isDir() || info.isSymLink())
            return true;
    }
    return false;
}

bool SwapJournal::write(const QString &staging, const Record &record, QString &error)
{
    QJsonObject json;
    json.insert(QStringLiteral("phase"), phaseName(record.phase));
    json.insert(QStringLiteral("dataFolder"), record.dataFolder);
    json.insert(QStringLiteral("saveFolder"), record.saveFolder);
    json.insert(QStringLiteral("storeFiles"), toJson(record.storeFiles));
    json.insert(QStringLiteral("saveEntries"), toJson(record.saveEntries));
    // Kept as text because JSON numbers are commonly held as doubles, exact only up to 2^53.
    json.insert(QStringLiteral("created"), QString::number(record.created));
    if (record.storeOnly)
        json.insert(QStringLiteral("storeOnly"), true);
    const QByteArray bytes = QJsonDocument(json).toJson(QJsonDocument::Compact);
    if (bytes.size() > kMaxRecordSize) {
        // What could not be read back must not be written.
        error = QStringLiteral("The swap record would be too large (%1 bytes)").arg(bytes.size());
        return false;
    }
    return FileOperations::writeFileAtomically(recordPath(staging), bytes, error);
}

std::optional<SwapJournal::Record> SwapJournal::read(const QString &staging)
{
    QFile file(recordPath(staging));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxRecordSize)
        return std::nullopt;
    // Only what the file holds: Qt makes room for all that is asked before it
    // reads, 16 MiB for every record of a few hundred bytes.
    const QByteArray bytes = file.read(file.size() + 1);
    // One byte more than the file's size was asked for, so a file that grew past the bound after
    // the first check is caught here: 16777216 bytes pass, 16777217 do not.
    if (bytes.size() > kMaxRecordSize)
        return std::nullopt;
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parsed);
    if (parsed.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject json = document.object();
    Record record;
    const QString phase = json.value(QStringLiteral("phase")).toString();
    if (phase == phaseName(Phase::MovingOut))
        record.phase = Phase::MovingOut;
    else if (phase == phaseName(Phase::MovingIn))
        record.phase = Phase::MovingIn;
    else if (phase == phaseName(Phase::Committed))
        record.phase = Phase::Committed;
    else if (phase == phaseName(Phase::GivenUp))
        record.phase = Phase::GivenUp;
    else
        return std::nullopt;
    record.dataFolder = json.value(QStringLiteral("dataFolder")).toString();
    record.saveFolder = json.value(QStringLiteral("saveFolder")).toString();
    record.storeFiles = fromJson(json.value(QStringLiteral("storeFiles")));
    record.saveEntries = fromJson(json.value(QStringLiteral("saveEntries")));
    record.created = json.value(QStringLiteral("created")).toString().toLongLong();
    record.storeOnly = json.value(QStringLiteral("storeOnly")).toBool();
    // With an empty folder, the targets that rollBack builds as folder, slash and name would lie
    // at the root of the file system.
    if (record.dataFolder.isEmpty() || record.saveFolder.isEmpty())
        return std::nullopt;
    for (const QString &name : record.storeFiles + record.saveEntries)
        if (!isPlainName(name))
            return std::nullopt;
    return record;
}

bool SwapJournal::commit(const QString &staging, const Record &record, QString &error)
{
    Record committed = record;
    committed.phase = Phase::Committed;
    return write(staging, committed, error);
}

bool SwapJournal::giveUp(const QString &staging, const Record &record, QString &error)
{
    Record givenUp = record;
    givenUp.phase = Phase::GivenUp;
    return write(staging, givenUp, error);
}

bool SwapJournal::remove(const QString &staging, QString &error)
{
    // QFile::remove also fails when there is no record, which is as good as removed; only a record
    // that is still there is an error.
    if (!QFile::remove(recordPath(staging)) && exists(recordPath(staging))) {
        error = QStringLiteral("Cannot remove the swap record");
        return false;
    }
    FileOperations::syncFolder(staging);
    return true;
}

QStringList SwapJournal::swappedEntries(const QString &saveFolder, const QString &dataFolder)
{
    // Both paths are cleaned so that they compare as text. With the data in "/a/b/data" and the
    // save folder "/a", the entry "b" is left out because the data path starts with "/a/b/"; the
    // slash at the end keeps "/a/b" from matching "/a/bc".
    const QString data = QDir::cleanPath(dataFolder);
    QStringList names;
    for (const QString &name : allEntries(saveFolder)) {
        const QString path = QDir::cleanPath(saveFolder + QLatin1Char('/') + name);
        if (name.contains(QStringLiteral("AutoBackups")) || name.contains(QStringLiteral("TempBackups"))
            || name.startsWith(QLatin1String(".Staging-")) || name == SingleInstance::lockFileName() || path == data
            || data.startsWith(path + QLatin1Char('/')))
            continue;
        names << name;
    }
    return names;
}

bool SwapJournal::rollBack(const QString &staging, const Record &record, QString &error)
{
    const QString storeBack = rollbackStoreFolder(staging);
    const QString saveBack = rollbackSaveFolder(staging);
    bool ok = true;
    // The step has already run when its result arrives here, so one failure does not stop the
    // later steps, yet ok stays false from then on.
    auto check = [&](bool done) { ok = done && ok; };

    if (record.phase == Phase::Committed)
        return true;
    if (record.phase == Phase::GivenUp) {
        error = QStringLiteral("The roll-back was given up");
        return false;
    }
    if (record.phase == Phase::MovingOut) {
        // Nothing new is in place. What left goes back; where it is still
        // there too, a copy across file systems was cut off and the copy
        // goes, as does whatever the record does not name (a copy cut off
        // under its temporary name).
        for (const auto &[back, live, listed] : {std::tuple{storeBack, record.dataFolder, &record.storeFiles},
                                                 std::tuple{saveBack, record.saveFolder, &record.saveEntries}})
            for (const QString &name : allEntries(back)) {
                // A listed "x" that is missing from the live folder moves back; if it is in both
                // places, the live one stays and the one in "rollback" goes.
                const QString target = live + QLatin1Char('/') + name;
                check(exists(target) || !listed->contains(name)
                          ? FileOperations::removeItem(back + QLatin1Char('/') + name, error)
                          : FileOperations::moveItem(back + QLatin1Char('/') + name, target, error));
            }
    } else {
        // The store: what waits in rollback replaces what is in place; then
        // files the old store did not have (the new one's -wal above all,
        // which would be replayed into the old store) go.
        for (const QString &name : storeFiles()) {
            // A file not waiting here was put back by an earlier run or never belonged to the old
            // store; the recorded list tells the two apart below.
            const QString from = storeBack + QLatin1Char('/') + name;
            if (!exists(from))
                continue;
            // rename replaces an existing target in one step, so the store file in place need not
            // be removed first.
            if (std::rename(QFile::encodeName(from).constData(),
                            QFile::encodeName(record.dataFolder + QLatin1Char('/') + name).constData())
                != 0) {
                error = QStringLiteral("Cannot put back %1").arg(name);
                ok = false;
            }
        }
        // Extra files go only once each waiting store file is back. If the record lists the main
        // file alone, a -wal, -shm or -journal found beside it is removed.
        if (ok) {
            for (const QString &name : storeFiles())
                if (!record.storeFiles.contains(name))
                    check(FileOperations::removeItem(record.dataFolder + QLatin1Char('/') + name, error));
        }
        // The save folder: whatever is not one of the old entries, or stands
        // where an old entry waits to come back, goes; then they come back.
        for (const QString &name : record.storeOnly ? QStringList() : swappedEntries(record.saveFolder, record.dataFolder))
            if (!record.saveEntries.contains(name) || exists(saveBack + QLatin1Char('/') + name))
                check(FileOperations::removeItem(record.saveFolder + QLatin1Char('/') + name, error));
        // After any failure so far, the old entries stay in "rollback" for another run. If "A"
        // waits there and "B" is already back, the loop above has removed the live "A" and kept
        // "B", so each target is free for its move.
        if (ok) {
            for (const QString &name : allEntries(saveBack))
                check(FileOperations::moveItem(saveBack + QLatin1Char('/') + name,
                                               record.saveFolder + QLatin1Char('/') + name, error));
        }
    }
    // Reached after failures too, so that the moves that did succeed are flushed.
    FileOperations::syncFolder(record.dataFolder);
    FileOperations::syncFolder(record.saveFolder);
    return ok;
}
