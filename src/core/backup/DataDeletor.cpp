#include "backup/DataDeletor.h"

#include "model/AccElement.h"
#include "accounting/Accounting.h"
#include "model/BillCodeManager.h"
#include "model/ExternalInvoice.h"
#include "model/CoreDataManager.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "store/Context.h"

namespace {

const QString financeQuestion = QStringLiteral(
    "Wollen Sie wirklich sämtliche Finanzdaten löschen? Diese Option löscht alle Finanzdaten: Alle Einnahmen und "
    "Ausgaben werden inkl. der Rechnungen gelöscht. \nDes weiteren werden alle Sessions finanztechnisch "
    "zurückgesetzt,als ob niemals eine Transaktion erstellt worden wäre");

}

void DataDeletor::DeleteFinanceData()
{
    if (!MessageBox::Question(financeQuestion))
        return;
    Therapist *therapist = TherapistManager::currentTherapist;
    if (!therapist)
        return;
    const QList<AccElement *> transactions = therapist->prop_accElements() + therapist->prop_accElementsSpendings();
    if (transactions.isEmpty())
        return;

    store::Context *context = CoreDataManager::shared().contextUserData();
    for (AccElement *transaction : transactions) {
        for (ExternalInvoice *invoice : transaction->externalInvoice()) {
            // A file that cannot be removed keeps its record; the next one is tried.
            if (!invoice->remove())
                LOG_ERROR(QStringLiteral("Rechnungsdatei konnte nicht gelöscht werden: ")
                          + logName(invoice->filePath()));
        }
        Accounting::ResetSessionFinances(transaction);
    }
    // Every transaction goes: the lists, the issued numbers and the formats
    // are emptied once, not once per transaction (each would sort the lists
    // again, which a large practice cannot wait for).
    therapist->setUnique_BillCodes(QStringList());
    therapist->setProp_accElements({});
    therapist->setProp_accElementsSpendings({});
    if (BillCodeManager *manager = therapist->billCodePrinter())
        manager->DeleteAllBillCodes();
    for (AccElement *transaction : transactions) {
        if (const auto error = context->deleteObject(transaction))
            LOG_ERROR(QStringLiteral("Transaktion konnte nicht gelöscht werden"));
    }
}
