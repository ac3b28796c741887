/*
 * Answers a table's questions from the current therapist's transactions, fetched anew on each
 * call, so a row number is valid only until they change; without a therapist the list is empty.
 */
#include "finances/FinanacesListTabView.h"

#include "model/Therapist.h"
#include "model/TherapistManager.h"

QList<AccElement *> FinanacesListTabView::list() const
{
    const Therapist *t = TherapistManager::currentTherapist;
    if (!t)
        return {};
    return spendingMode ? t->prop_accElementsSpendings() : t->prop_accElements();
}

int FinanacesListTabView::numberOfRowsInTableView() const
{
    return int(list().size());
}

bool FinanacesListTabView::shouldSelectRow(int row)
{
    if (selectionChanged) {
        const QList<AccElement *> rows = list();
        if (row >= 0 && row < rows.size())
            selectionChanged(rows.at(row));
    }
    return true;
}
