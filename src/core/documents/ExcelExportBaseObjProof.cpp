// ExcelExportBaseObj: the confirmation of attendance.

#include "documents/ExcelExportBaseObj.h"

#include "accounting/Money.h"
#include "model/Client.h"
#include "model/Diagnostic.h"
#include "model/Person.h"
#include "model/Session.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "documents/xlsx/Worksheet.h"
#include "shell/Extensions.h"

namespace {

// Covers both a missing date and one that is present but invalid; either gives an empty text that
// clears the placeholder.
QString dayText(const std::optional<QDateTime> &date)
{
    return date && date->isValid() ? toString(*date, QStringLiteral("dd.MM.yyyy")) : QStringLiteral("");
}

// The keys lack the slot number and the closing brace, which are appended later: "{ICD10Code" and
// "2}" give {ICD10Code2}. Their order must match the values array in ReplaceProofKeywords, because
// the two are paired by index.
const char *const slotKeys[] = {"{ICD10Code", "{ICD10Bezeichnung", "{ICD10Beschreibung", "{ICD10Datum",
                                "{ICD10Aussteller"};

}

// Fills the client's session figures, then the confirmation sentence, then the diagnosis slots.
// Without a sheet or a client nothing is changed.
void ExcelExportBaseObj::ReplaceProofKeywords(Client *client)
{
    if (!workSheet || !client)
        return;
    const auto scalar = [this](const QString &keyword, const QString &value) {
        ReplaceKeyword(keyword, value, true, false);
    };
    const QList<Session *> sessions = client->prop_sessions();
    // The total is the sum of what each session costs by itself; no VAT or driving costs are added
    // here.
    QList<double> costs;
    costs.reserve(sessions.size());
    for (const Session *s : sessions)
        costs.append(s->cost());
    scalar(QStringLiteral("{ErstesTreffen}"), dayText(client->firstSessionDate()));
    scalar(QStringLiteral("{LetztesTreffen}"), dayText(client->lastSessionDate()));
    scalar(QStringLiteral("{AnzahlSessions}"), QString::number(sessions.size()));
    scalar(QStringLiteral("{GesamtDauer}"), FormatHoursMinutes(double(client->totalDuration())));
    scalar(QStringLiteral("{GesamtKosten}"), Money::plainText(Money::sum(costs)));

    const Person *person = client->person();
    const Therapist *therapist = TherapistManager::currentTherapist;
    // The clause brings its own commas on both sides, so the sentence reads correctly with it and
    // also without it when no valid birthday is known.
    QString birth;
    if (person && person->birthday().isValid())
        birth = QStringLiteral(", geboren am ") + person->birthday().date().toString(QStringLiteral("dd.MM.yyyy"))
            + QLatin1Char(',');
    // The sentence is written in any case; a missing therapist or person just leaves the name
    // blank.
    scalar(QStringLiteral("{Bestaetigungssatz}"),
           QStringLiteral("Hiermit bestätige ich, ") + (therapist ? therapist->name() : QString())
               + QStringLiteral(", dass ") + (person ? person->fullName() : QString()) + birth
               + QStringLiteral(" gemäß den unten stehenden Daten Psychotherapiestunden beansprucht hat."));

    const QList<Diagnostic *> diagnostics = client->prop_diagnostics();
    // There are five slots, so a sixth diagnosis is not printed. Slots count from 1 and the list
    // from 0. With two diagnoses, slots 1 and 2 are filled and 3 to 5 are cleared.
    for (int n = 1; n <= 5; ++n) {
        const QString suffix = QString::number(n) + QLatin1Char('}');
        if (n <= diagnostics.size()) {
            const Diagnostic *d = diagnostics.at(n - 1);
            const QString values[] = {d->icd10Code(), d->icd10Header(), d->icd10Definition().value_or(QString()),
                                      dayText(d->dateTime()), d->issuerName()};
            for (int k = 0; k < 5; ++k)
                scalar(QLatin1String(slotKeys[k]) + suffix, values[k].isNull() ? QStringLiteral("") : values[k]);
            continue;
        }
        // A label sharing the cell with an empty slot goes with it.
        for (const char *key : slotKeys) {
            const QString keyword = QLatin1String(key) + suffix;
            QList<Cell> cells;
            // The cells are collected first and emptied after the walk, so the sheet is not
            // changed while it is being traversed.
            workSheet->forEachCell([&](Cell cell, const QString &text) {
                if (text.contains(keyword))
                    cells.append(cell);
                return true;
            });
            for (const Cell cell : cells)
                SetCellValue(cell, 0, QStringLiteral(""), false);
        }
    }
}
