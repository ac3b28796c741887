#pragma once
// A text field that completes what is typed inline: once the typed text is
// the beginning of a known text, the field shows the whole known text with
// the untyped part selected, so typing on replaces it and Return accepts it.
//
// Sources (`autoCompleteAssetType`): 0..9 the stored texts of that
// AutoCompleteAssetType, -2 `manualAutoCompleteDictionary`, -4 the date of
// `takeCompleteValueFrom` as "ddMMyy" (the birth-date part of an Austrian
// social-security number); -1 (default) and anything else complete nothing.

#include <QLineEdit>
#include <QPointer>
#include <QStringList>

class AutoCompleteTextField : public QLineEdit
{
    Q_OBJECT
public:
    static constexpr int manualSource = -2;
    static constexpr int dateSource = -4;

    explicit AutoCompleteTextField(QWidget *parent = nullptr);

    int autoCompleteAssetType = -1;
    QStringList manualAutoCompleteDictionary;
    // A QDateTimeEdit (a date field) for source -4.
    QPointer<QWidget> takeCompleteValueFrom;
    // The text as it was after the last change, before any completion.
    QString previousInput;

    // The known texts of the field's source, read anew on every call.
    QStringList knownTexts() const;

private:
    void textDidChange(const QString &typed);
};
