#pragma once
// What the finance preferences edit of the reference-number format before
// they hand it to the therapist's BillCodeManager: the format text, the
// start value and its scope (this year or all years), with the preview of
// coming numbers, the first validation problem and the list of earlier
// formats. Nothing is stored until save().

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

class Therapist;

class ReferenceNumberFormatEditor
{
public:
    std::optional<QString> currentFormat = QStringLiteral("{EA_E_A}{KreisJahr2}{Nr}");
    qint64 refNrOffset = 0;
    bool refNrOffsetForCurrentYearOnly = true;

    // The codeword menu: each title holds its codeword before the first colon.
    static const QStringList &codewordMenuTitles();
    static inline const QString codewordMenuTitle = QStringLiteral("Einfügen");

    // Reads the active format and its start value for the current year.
    void load(const Therapist *therapist);
    // Appends the codeword of a menu title to the format; false when the
    // title names none.
    bool insertCodeword(const QString &menuTitle);

    bool yearChoiceEnabled() const { return refNrOffset > 0; }
    static QString yearChoiceText(const QDate &today);
    // Preview 1 to 6: three earnings, then three spendings, 1, 5 and 10 days
    // ahead, numbered from the start value on.
    QString futureBillCode(int index, const QDateTime &now) const;
    std::optional<QString> errorText() const;
    static QString pastFormats(const Therapist *therapist, const QDate &today);

    enum class SaveOutcome { NothingToSave, AlreadyActive, Saved, Refused };
    // Activates the edited format and start value; "Information" when nothing
    // changed, "Fehler: …" with the manager's first complaint.
    SaveOutcome save(Therapist *therapist, const QDate &today);
};
