/*
 * Checks that each error type leads to a fixed title and text, and that raw numbers turn into a
 * type only within the known range. The text ends with the number of the type, so what the user
 * reads can be traced back to the enum.
 */
#include "shell/ErrorTextCreator.h"

#include <gtest/gtest.h>

TEST(ErrorTextCreator, EveryTypeGetsItsNumberOnce)
{
    using T = ErrorMessageHandler::ErrorType;
    const ErrorTextCreator creator;
    // The numbers run from 0 to 5 in the order of the rows. Moving an enum value would change the
    // number shown to users and fail here.
    const struct { T type; const char *title; const char *text; } book[] = {
        {T::ValueMustBeBiggerZero, "Ungültiger Wert", "Wert muss größer als 0 sein.\nFehler:0"},
        {T::DrivingLogCannotBeChanged, "Ungültige Aktion",
         "Fahrtenbucheintrag kann nicht geändert werden, weil er schon verrechnet wurde.\nFehler:1"},
        {T::DrivingLogInvalid, "Ungültiger Eintrag",
         "Fahrtenbucheintrag ist ungültig. Aktion kann nicht ausgeführt werden.\nFehler:2"},
        {T::SessionLockedForModification, "Ungültige Aktion",
         "Diese Aktion ist für bereits verrechnete Sessions ungültig. Stornieren Sie bitte die Transaktion der "
         "Session um diese Aktion durchzuführen.\nFehler:3"},
        {T::BrunnelhavenInvoiceIdNotFound, "Beleg nicht gefunden",
         "Der Beleg konnte auf dem verlinkten Online-Registrierkassenkonto nicht gefunden werden.\nFehler:4"},
        {T::AccElement_NotCreated_BrunnelhavenFailed, "Transaktion konnte nicht erstellt werden",
         "Die Transaktion konnte nicht erstellt werden,\nweil etwas mit der Online-Registrierkasse nicht "
         "funktioniert hat.\nBitte überprüfen Sie Ihre Internetverbindung.\nFehler:5"},
    };
    // The second round asks the same creator again: the number must not be added a second time to
    // a text already given out.
    for (int round = 0; round < 2; ++round) {
        for (const auto &e : book) {
            const QStringList texts = creator.GetErrorText(e.type);
            ASSERT_EQ(texts.size(), 2);
            EXPECT_EQ(texts.at(0), QString::fromUtf8(e.title));
            EXPECT_EQ(texts.at(1), QString::fromUtf8(e.text));
        }
    }
}

TEST(ErrorTextCreator, RawValuesOutsideTheBook)
{
    EXPECT_EQ(ErrorMessageHandler::errorTypeFromRaw(5), ErrorMessageHandler::ErrorType::AccElement_NotCreated_BrunnelhavenFailed);
    // One past the last type and, below, a negative number give no value instead of a type that
    // does not exist.
    EXPECT_FALSE(ErrorMessageHandler::errorTypeFromRaw(6));
    EXPECT_FALSE(ErrorMessageHandler::errorTypeFromRaw(-1));
}
