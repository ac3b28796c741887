/*
 * Completes typed text inline: when the user extends the text, the rest of a known text is
 * appended and selected, so the next key overwrites it. The candidates come from a fixed list, a
 * date picker or the asset manager, depending on autoCompleteAssetType; an empty list means no
 * completion.
 */
#include "controls/AutoCompleteTextField.h"

#include "model/AutoCompleteAssetManager.h"
#include "model/ClientSortOrder.h"

#include <QDateTimeEdit>
#include <QLocale>

AutoCompleteTextField::AutoCompleteTextField(QWidget *parent) : QLineEdit(parent)
{
    // Only what the user types completes; texts set in code are left alone.
    connect(this, &QLineEdit::textEdited, this, &AutoCompleteTextField::textDidChange);
}

QStringList AutoCompleteTextField::knownTexts() const
{
    if (autoCompleteAssetType == manualSource)
        return manualAutoCompleteDictionary;
    if (autoCompleteAssetType == dateSource) {
        const auto *picker = qobject_cast<const QDateTimeEdit *>(takeCompleteValueFrom.data());
        if (!picker)
            return {};
        return {QLocale(QLocale::German, QLocale::Germany).toString(picker->date(), QStringLiteral("ddMMyy"))};
    }
    if (const auto type = AutoCompleteAssetManager::typeFromRaw(autoCompleteAssetType))
        return AutoCompleteAssetManager::texts(*type);
    return {};
}

void AutoCompleteTextField::textDidChange(const QString &typed)
{
    const QString before = previousInput;
    // Stores what was typed, not the completed text, so removing the selected completion gives no
    // longer text than before.
    previousInput = typed;
    // Only text added at the end completes; deleting a completion does not
    // bring it back.
    if (ClientSortOrder::compareText(before, typed) >= 0)
        return;
    const QStringList known = knownTexts();
    if (known.isEmpty())
        return;

    if (autoCompleteAssetType == dateSource) {
        const QString date = known.first();
        const qsizetype length = typed.size();
        // The date is expected after four leading characters. With the date 030524, "AB-X03" has
        // length 6, so from is 2 and "0524" is added; at length 10 nothing is left to add.
        if (length < 4 || length > 10 || !date.startsWith(typed.mid(4)))
            return;
        const qsizetype from = length - 4;
        const qsizetype to = qMin<qsizetype>(date.size(), 7);
        const QString added = from < to ? date.mid(from, to - from) : QString();
        if (added.isEmpty())
            return;
        setText(typed + added);
        setSelection(int(length), int(added.size()));
        return;
    }

    // Case matters; canonically equal characters count as equal.
    const QString typedForm = typed.normalized(QString::NormalizationForm_C);
    for (const QString &text : known) {
        const QString form = text.normalized(QString::NormalizationForm_C);
        if (!form.startsWith(typedForm, Qt::CaseSensitive))
            continue;
        // setText() does not emit textEdited, so this does not re-enter. Both lengths are taken
        // from the normalized forms, which keeps the selection aligned with the text set here.
        setText(form);
        setSelection(int(typedForm.size()), int(form.size() - typedForm.size()));
        return;
    }
}
