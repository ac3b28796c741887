#include "finances/ReferenceNumberFormatEditor.h"

#include "model/BillCodeFormat.h"
#include "accounting/BillCodeGenerationData.h"
#include "accounting/BillCodeGenerator.h"
#include "model/BillCodeManager.h"
#include "model/BillCodeOffset.h"
#include "accounting/BillCodeProcessingResult.h"
#include "model/Therapist.h"
#include "shell/MessageBox.h"
#include "shell/UserNotification.h"

#include <algorithm>

namespace {

BillCodeManager *managerOf(const Therapist *therapist)
{
    return therapist ? therapist->billCodePrinter() : nullptr;
}

}

const QStringList &ReferenceNumberFormatEditor::codewordMenuTitles()
{
    static const QStringList titles = {
        QStringLiteral("{KreisJahr4}: Jahr, vierstellig"),
        QStringLiteral("{KreisJahr2}: Jahr, zweistellig"),
        QStringLiteral("{Nr}: laufende Nummer, mindestens dreistellig"),
        QStringLiteral("{NrKurz}: laufende Nummer"),
        QStringLiteral("{Datum}: Datum (TT-MM-JJJJ)"),
        QStringLiteral("{EA_E_A}: E bei Einnahmen, A bei Ausgaben"),
    };
    return titles;
}

void ReferenceNumberFormatEditor::load(const Therapist *therapist)
{
    const qint64 year = QDate::currentDate().year();
    currentFormat.reset();
    refNrOffset = 0;
    refNrOffsetForCurrentYearOnly = true;
    BillCodeManager *manager = managerOf(therapist);
    if (!manager)
        return;
    BillCodeFormat *active = manager->ActiveFormat();
    currentFormat = active->format();
    if (const BillCodeOffset *offset = active->offset()) {
        refNrOffset = offset->GetOffset(year);
        refNrOffsetForCurrentYearOnly = !offset->IsForAllYears();
    }
}

bool ReferenceNumberFormatEditor::insertCodeword(const QString &menuTitle)
{
    const QStringList pieces = menuTitle.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return false;
    currentFormat = currentFormat.value_or(QString()) + pieces.first();
    return true;
}

QString ReferenceNumberFormatEditor::yearChoiceText(const QDate &today)
{
    return QStringLiteral("Startnummer nur für das Jahr ") + QString::number(today.year()) + QStringLiteral(" verwenden?");
}

QString ReferenceNumberFormatEditor::futureBillCode(int index, const QDateTime &now) const
{
    if (!currentFormat || index < 1 || index > 6)
        return QString();
    static const qint64 secondsAhead[] = {86400, 432000, 864000};
    const int step = (index - 1) % 3;
    BillCodeGenerationData data;
    data.dateOfCreation = now;
    data.dateOfAccElement = now.addSecs(secondsAhead[step]);
    data.consecutiveNumber = refNrOffset + step + 1;
    data.direction = index <= 3 ? AccElementDirection::Earning : AccElementDirection::Spending;
    return BillCodeGenerator().Generate(*currentFormat, data);
}

std::optional<QString> ReferenceNumberFormatEditor::errorText() const
{
    const auto results = BillCodeGenerator().Validate(currentFormat);
    if (results.isEmpty())
        return std::nullopt;
    return results.first().errorDescriptionUserFriendly();
}

QString ReferenceNumberFormatEditor::pastFormats(const Therapist *therapist, const QDate &today)
{
    BillCodeManager *manager = managerOf(therapist);
    if (!manager)
        return QString();
    QList<BillCodeFormat *> formats = manager->formatList();
    // Newest first; a format without a time goes after every dated one.
    std::stable_sort(formats.begin(), formats.end(), [](const BillCodeFormat *a, const BillCodeFormat *b) {
        const QDateTime ta = a->dataTimeAdded();
        const QDateTime tb = b->dataTimeAdded();
        if (!ta.isValid() || !tb.isValid())
            return ta.isValid() && !tb.isValid();
        return ta > tb;
    });
    QStringList lines;
    int number = 0;
    for (const BillCodeFormat *format : formats) {
        const QDateTime added = format->dataTimeAdded();
        QString line = QString::number(++number) + QStringLiteral(": ")
                       + (added.isValid() ? added.toString(QStringLiteral("dd.MM.yyyy")) : QStringLiteral("??.??.????"))
                       + QStringLiteral(": ") + (format->format().isNull() ? QStringLiteral("?") : format->format());
        if (const BillCodeOffset *offset = format->offset()) {
            const qint64 start = offset->GetOffset(today.year());
            if (start >= 1)
                line += QStringLiteral(", Startzahl: ") + QString::number(start);
        }
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

ReferenceNumberFormatEditor::SaveOutcome ReferenceNumberFormatEditor::save(Therapist *therapist, const QDate &today)
{
    if (!currentFormat)
        return SaveOutcome::NothingToSave;
    BillCodeManager *manager = managerOf(therapist);
    if (!manager)
        return SaveOutcome::Saved;
    const qint64 year = today.year();
    BillCodeFormat *active = manager->ActiveFormat();
    const BillCodeOffset *offset = active->offset();
    const bool sameText = !active->format().isNull() && active->format() == *currentFormat;
    const qint64 storedStart = offset ? offset->GetOffset(year) : 0;
    const bool otherScope = offset && offset->IsForAllYears() == refNrOffsetForCurrentYearOnly;
    if (sameText && storedStart == refNrOffset && !otherScope) {
        UserNotification::NewNotify(QStringLiteral("Information"), QStringLiteral("Das Format ist bereits aktiviert."),
                                    UserNotification::categories::info);
        return SaveOutcome::AlreadyActive;
    }
    const auto results = manager->SetFormat(*currentFormat, refNrOffset,
                                            refNrOffsetForCurrentYearOnly ? year : BillCodeOffset::allYears);
    if (!results.empty()) {
        MessageBox::Show(QStringLiteral("Fehler: ") + results.front()->errorDescriptionUserFriendly());
        return SaveOutcome::Refused;
    }
    return SaveOutcome::Saved;
}
