/*
 * Maps error types to German texts for the user. The constructor fills the book with a title and a
 * message per type, and GetErrorText looks a type up and adds its number to the message.
 * errorTypeFromRaw turns a plain number into a type first, where one is needed.
 */
#include "shell/ErrorTextCreator.h"

// Checks the range before the cast, as a cast alone would accept any number: 5 is converted, 6 and
// -1 give none. The bounds are fixed here, so a type numbered above 5 needs them widened.
std::optional<ErrorMessageHandler::ErrorType> ErrorMessageHandler::errorTypeFromRaw(int raw)
{
    if (raw < 0 || raw > 5)
        return std::nullopt;
    return ErrorType(raw);
}

ErrorTextCreator::ErrorTextCreator()
{
    using T = ErrorMessageHandler::ErrorType;
    // Each entry must hold exactly this order, title then message, because GetErrorText appends to
    // the element at index 1.
    ErrorMessageBook.insert(T::ValueMustBeBiggerZero,
                            {QStringLiteral("Ungültiger Wert"), QStringLiteral("Wert muss größer als 0 sein.")});
    ErrorMessageBook.insert(T::DrivingLogCannotBeChanged,
                            {QStringLiteral("Ungültige Aktion"),
                             QStringLiteral("Fahrtenbucheintrag kann nicht geändert werden, weil er schon verrechnet wurde.")});
    ErrorMessageBook.insert(T::DrivingLogInvalid,
                            {QStringLiteral("Ungültiger Eintrag"),
                             QStringLiteral("Fahrtenbucheintrag ist ungültig. Aktion kann nicht ausgeführt werden.")});
    ErrorMessageBook.insert(T::SessionLockedForModification,
                            {QStringLiteral("Ungültige Aktion"),
                             QStringLiteral("Diese Aktion ist für bereits verrechnete Sessions ungültig. Stornieren Sie "
                                            "bitte die Transaktion der Session um diese Aktion durchzuführen.")});
    ErrorMessageBook.insert(T::BrunnelhavenInvoiceIdNotFound,
                            {QStringLiteral("Beleg nicht gefunden"),
                             QStringLiteral("Der Beleg konnte auf dem verlinkten Online-Registrierkassenkonto nicht "
                                            "gefunden werden.")});
    ErrorMessageBook.insert(T::AccElement_NotCreated_BrunnelhavenFailed,
                            {QStringLiteral("Transaktion konnte nicht erstellt werden"),
                             QStringLiteral("Die Transaktion konnte nicht erstellt werden,\nweil etwas mit der "
                                            "Online-Registrierkasse nicht funktioniert hat.\nBitte überprüfen Sie Ihre "
                                            "Internetverbindung.")});
}

// A type without an entry gets a general text that carries no number.
QStringList ErrorTextCreator::GetErrorText(ErrorMessageHandler::ErrorType type) const
{
    const auto it = ErrorMessageBook.constFind(type);
    if (it == ErrorMessageBook.constEnd())
        return {QStringLiteral("Unbekannter Fehler"), QStringLiteral("Es ist ein unbekannter Fehler aufgetreten")};
    // The book itself must stay unchanged, or the number would be appended again on each call.
    // Type 3 adds a new line reading "Fehler:3" to the message.
    QStringList copy = *it;
    copy[1] += QStringLiteral("\nFehler:") + QString::number(int(type));
    return copy;
}
