/*
 * Fills the steps of TherapistManager with the work of the model, the templates, the version
 * updates and the billing, and installs the record adapter for the shell. It has to run before
 * loadTherapist(), which fails without loadOrCreate and skips the other steps while they are
 * empty. The lambdas capture nothing: they take the therapist as an argument or look it up when
 * they run.
 */
#include "model/TherapistSteps.h"

#include "backup/VersionUpdater.h"
#include "finances/BillCreation.h"

#include "model/CoreDataManager.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "model/TherapistRecordAccess.h"
#include "protocols/ProtocolTemplateManager.h"
#include "shell/LogManager.h"
#include "shell/UserNotification.h"

void installTherapistSteps()
{
    TherapistRecordAccess::install();
    auto &steps = TherapistManager::steps();
    steps.loadOrCreate = [] { return Therapist::loadOrCreate(); };
    steps.importSessionTemplates = [] {
        Settings *s = TherapistManager::currentTherapist ? TherapistManager::currentTherapist->settings() : nullptr;
        if (s)
            ProtocolTemplateManager::Import(s->savePath().toLocalFile(), s->templateLibrary());
    };
    // Filled only while empty, so a ladder set beforehand stays; the other steps are overwritten.
    if (!steps.runVersionLadder)
        steps.runVersionLadder = [] { VersionUpdater().updateAll(); };
    steps.fileUnfiledBills = [] {
        Therapist *t = TherapistManager::currentTherapist;
        const QStringList codes = t ? t->fileUnfiledBills() : QStringList();
        if (codes.isEmpty())
            return;
        LOG_ERROR_IN("loadTherapist()", QStringLiteral("Bills left half made by a run that was killed are listed again: ")
                                            + codes.join(QStringLiteral(", ")));
        // fileUnfiledBills() saves nothing itself; without this the filing would last only for
        // this run.
        CoreDataManager::shared().SaveData();
        // Chooses singular or plural wording: the codes "A1" and "A2" give the plural text with
        // "A1, A2" in place of %1.
        const bool one = codes.size() == 1;
        UserNotification::NewNotify(
            one ? QStringLiteral("Rechnung wiederhergestellt") : QStringLiteral("Rechnungen wiederhergestellt"),
            (one ? QStringLiteral("Die Rechnung %1 wurde beim letzten Mal nicht fertig gespeichert, weil Sorvalin "
                                  "vorzeitig beendet wurde. Sie steht jetzt mit ihrer Nummer unter „Finanzen“. Fehlen "
                                  "ihre Rechnungsdateien, erstellen Sie sie dort mit einem Rechtsklick auf die Rechnung "
                                  "und „Rechnung öffnen“.")
                 : QStringLiteral("Die Rechnungen %1 wurden beim letzten Mal nicht fertig gespeichert, weil Sorvalin "
                                  "vorzeitig beendet wurde. Sie stehen jetzt mit ihren Nummern unter „Finanzen“. Fehlen "
                                  "ihre Rechnungsdateien, erstellen Sie sie dort mit einem Rechtsklick auf eine Rechnung "
                                  "und „Rechnung öffnen“."))
                .arg(codes.join(QStringLiteral(", "))),
            UserNotification::categories::warn);
    };
    steps.tellUnfinishedBills = [] { BillCreation::TellUnfinishedBills(); };
    steps.savePath = [](Therapist *t) {
        const Settings *s = t->settings();
        // An empty path, from missing settings or a URL that is not a local file, makes
        // loadTherapist() create no folder.
        return s ? s->savePath().toLocalFile() : QString();
    };
}
