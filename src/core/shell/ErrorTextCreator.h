#pragma once
// German titles and texts of the typed finance and driving-log errors.

#include <QMap>
#include <QStringList>

#include <optional>

class ErrorMessageHandler
{
public:
    enum class ErrorType {
        ValueMustBeBiggerZero = 0,
        DrivingLogCannotBeChanged = 1,
        DrivingLogInvalid = 2,
        SessionLockedForModification = 3,
        BrunnelhavenInvoiceIdNotFound = 4,
        AccElement_NotCreated_BrunnelhavenFailed = 5,
    };
    static std::optional<ErrorType> errorTypeFromRaw(int raw);
};

class ErrorTextCreator
{
public:
    ErrorTextCreator();
    // Title, then the text with "\nFehler:" and the type's number.
    QStringList GetErrorText(ErrorMessageHandler::ErrorType type) const;

    QMap<ErrorMessageHandler::ErrorType, QStringList> ErrorMessageBook;
};
