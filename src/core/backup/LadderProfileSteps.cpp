// Ladder steps on the practitioner profile: driving-log costs, avatars, the
// hidden save folder, the default session template and the records of issued
// reference numbers.

#include "backup/LadderSteps.h"

#include "model/BillCodeFormat.h"
#include "model/BillCodeKey.h"
#include "model/BillCodeManager.h"
#include "model/BillCodeStored.h"
#include "backup/FileOperations.h"
#include "diskimage/DmgStorageManager.h"
#include "model/Client.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "protocols/ProtocolElementStyle.h"
#include "protocols/ProtocolStyleGroup.h"
#include "protocols/ProtocolTemplateManager.h"
#include "protocols/SessionTemplateLibrary.h"
#include "protocols/Template.h"
#include "shell/LogManager.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Moves every entry of `from` into the existing folder `to`, never over an
// entry there; when one cannot move, the moved ones go back. Hidden entries
// included.
bool moveEntriesInto(const QString &from, const QString &to, QString &error)
{
    const QStringList entries =
        QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // Keeps the names moved so far for the way back: with a, b and c, where c exists in the
    // target, a and b return and the call fails.
    QStringList moved;
    for (const QString &name : entries) {
        if (FileOperations::renameNoReplace(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name, error)) {
            moved.append(name);
            continue;
        }
        for (const QString &back : std::as_const(moved)) {
            // A failed return is logged under its own text, so the caller still gets the error
            // that started it, and the other entries are still tried.
            QString backError;
            if (!FileOperations::renameNoReplace(to + QLatin1Char('/') + back, from + QLatin1Char('/') + back, backError))
                LOG_ERROR_E(backError);
        }
        return false;
    }
    return true;
}

bool moveFolder(const QString &from, const QString &to, QString &error)
{
    if (!QFileInfo::exists(to))
        return FileOperations::renameNoReplace(from, to, error);
    if (!moveEntriesInto(from, to, error))
        return false;
    QDir().rmdir(from);
    return true;
}

ProtocolStyleGroup::Styles boxes(const QList<std::optional<QString>> &headers, const QString &idPrefix)
{
    ProtocolStyleGroup::Styles out;
    // The id carries the position in the header list, not a running count: "A", empty, "C" give
    // ids ending in 0 and 2. This keeps them in step with protocolHeaders, which builds ids from
    // the same prefixes and positions.
    for (qsizetype i = 0; i < headers.size(); ++i) {
        if (!headers[i] || headers[i]->isEmpty())
            continue;
        auto style = std::make_shared<ProtocolElementStyle>(QStringLiteral("ProtocolElementStyle"), *headers[i],
                                                            idPrefix + QString::number(i), QStringLiteral("MultilineTextBox"));
        style->setHeight(200.0);
        style->setWidthPercentage(1.0 / 3.0);
        out.append(style);
    }
    return out;
}

bool isPlaceholder(const ProtocolStyleGroup &group)
{
    const auto &styles = group.protocolElementStyles();
    return !styles.isEmpty() && styles.first()->header() == QStringLiteral("REPLACE");
}

}

namespace LadderSteps {

// There is no version to check here: each rate is filled in only where none is set, and the
// driving log is switched off only together with filling the tax rate.
bool drivingLogCosts(LadderRun &run)
{
    Settings *s = run.settings;
    if (!s->costPerKmTax()) {
        s->setUseDrivingLog(false);
        s->setCostPerKmTax(0.42);
    }
    if (!s->costPerKmCustom())
        s->setCostPerKmCustom(0.42);
    return true;
}

bool profileAvatars(LadderRun &run)
{
    for (Client *c : run.clients()) {
        if (c->version() >= 4)
            continue;
        // The setting is shared by the whole profile, yet it is turned on only when some client is
        // below version 4; a later choice by the user is then left alone.
        run.settings->setShowProfileAvatar(true);
        c->setVersion(4);
    }
    return true;
}

bool hiddenSaveFolder(LadderRun &run)
{
    // cleanPath drops a trailing slash, which would make fileName() empty. "/Data/Sorvalin/"
    // becomes "/Data/Sorvalin" and its target "/Data/.Sorvalin"; after the move the name no longer
    // matches and the step does nothing.
    const QString old = QDir::cleanPath(run.settings->savePath().toLocalFile());
    if (QFileInfo(old).fileName() != QLatin1String("Sorvalin"))
        return true;
    const QString target = QFileInfo(old).path() + QStringLiteral("/.Sorvalin");
    // A mounted image is written back to the file it came from on detach:
    // one that stays attached would write back to a file no longer there.
    if (!DmgStorageManager::detachAllMountedDevices()) {
        LOG_ERROR(QStringLiteral("A document image stays attached; the save folder is not moved"));
        return false;
    }
    QString error;
    if (!moveFolder(old, target, error)) {
        LOG_ERROR_E(error);
        return false;
    }
    // The new path has to be set before the save that stores it. run.saveFolder, which
    // dmgToSparseImages reads, follows only once that has worked.
    run.settings->setSavePath(QUrl::fromLocalFile(target));
    if (run.save()) {
        run.saveFolder = target;
        return true;
    }
    // The save failed, so the files go back. The old folder is made again first, since the move
    // renamed or removed it and moveEntriesInto needs an existing target.
    QDir().mkpath(old);
    if (!moveEntriesInto(target, old, error))
        LOG_ERROR_E(error);
    return false;
}

bool defaultSessionTemplate(LadderRun &run)
{
    for (const std::shared_ptr<Template> &t : run.settings->templateLibrary().sessionTemplates) {
        if (t->name() != QStringLiteral("Standardsession"))
            continue;
        const Template::Groups groups = t->protocolStyles();
        if (groups.size() < 2 || groups[0]->protocolElementStyles().isEmpty() || groups[1]->protocolElementStyles().isEmpty()) {
            LOG_ERROR(QStringLiteral("The default session template lacks its two groups of boxes and is left as it is"));
            continue;
        }
        if (!isPlaceholder(*groups[0]) || !isPlaceholder(*groups[1]))
            continue;
        // The old boxes are kept so that a failed save leaves the template in memory as it was.
        const auto shortBefore = groups[0]->protocolElementStyles();
        const auto longBefore = groups[1]->protocolElementStyles();
        groups[0]->setProtocolElementStyles(boxes(run.settings->shortProtocolHeaders(), QStringLiteral("Standardv1_S")));
        groups[1]->setProtocolElementStyles(boxes(run.settings->longProtocolHeaders(), QStringLiteral("Standardv1_L")));
        if (!ProtocolTemplateManager::Save(*t)) {
            groups[0]->setProtocolElementStyles(shortBefore);
            groups[1]->setProtocolElementStyles(longBefore);
            return false;
        }
    }
    return true;
}

bool referenceNumbers(LadderRun &run)
{
    Therapist *t = run.therapist;
    BillCodeManager *manager = t->billCodePrinter();
    // Comes before the version check, so a profile already at version 1 also gets a manager.
    if (!manager) {
        manager = BillCodeManager::CreateBillCodeManager(run.context);
        t->setBillCodePrinter(manager);
    }
    if (t->version() >= 1)
        return true;
    const QStringList numbers = t->unique_BillCodes().value_or(QStringList()) + t->unique_SpendingCodes().value_or(QStringList());
    // With no numbers the format stays null, and the loop that uses it does not run.
    BillCodeFormat *format = numbers.isEmpty() ? nullptr : manager->ActiveFormat();
    // Collected per key and handed over once: a long list grows in one step.
    QList<BillCodeKey *> keys;
    // QHash has no fixed order, so keys remembers the order in which the keys first came up.
    QHash<BillCodeKey *, QList<BillCodeStored *>> added;
    for (const QString &number : numbers) {
        // Four characters guarantee that the two characters read below exist.
        if (number.size() < 4) {
            LOG_ERROR(QStringLiteral("cannot add ") + number + QStringLiteral(" to list"));
            continue;
        }
        const AccElementDirection direction =
            number.startsWith(QLatin1Char('E')) || number.startsWith(QLatin1Char('B')) ? AccElementDirection::Earning
                                                                                        : AccElementDirection::Spending;
        const QString yy = number.mid(1, 2);
        const bool digits = yy[0].isDigit() && yy[1].isDigit();
        // "E2301" gives "23" and so the earning key for 2023; "A-123" gives "-1", which is not two
        // digits, and lands in 2000 as spending.
        BillCodeKey *key = format->GetKey((digits ? yy.toInt() : 0) + 2000, direction);
        if (!added.contains(key))
            keys.append(key);
        added[key].append(BillCodeStored::Create(run.context, number, run.now));
    }
    for (BillCodeKey *key : std::as_const(keys))
        key->setStoredCodes(key->storedCodes() + added.value(key));
    // Raised last: without it a second run would append the same numbers to the keys again.
    t->setVersion(1);
    return true;
}

}
