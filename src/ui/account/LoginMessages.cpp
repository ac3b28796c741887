/*
 * Forwards the login's messages to the shell's message boxes and turns the error number of a
 * refused login into the German text for the status line.
 */
#include "account/LoginMessages.h"

#include "shell/MessageBox.h"

void ShellLoginMessages::Show(const QString &text)
{
    MessageBox::Show(text);
}

void ShellLoginMessages::Show(const QString &text, const QString &header)
{
    MessageBox::Show(text, header);
}

bool ShellLoginMessages::Ask(const QString &text, const QString &header, const QString &firstButton,
                             const QString &secondButton)
{
    AlertRequest request;
    // The roles are swapped: the header is the alert's main message, the text stands below it.
    request.messageText = header;
    request.informativeText = text;
    request.buttons = {firstButton, secondButton};
    // Any answer but the first button counts as no.
    return MessageBoxPresenter::current().run(request).button == AlertResponse::FirstButton;
}

QString loginErrorText(qint64 errorNumber)
{
    switch (errorNumber) {
    case 1:
        return QStringLiteral("Benutzername oder Passwort falsch");
    case 2:
        return QStringLiteral("Bitte bestätigen Sie zuerst Ihre Email Adresse bevor Sie fortfahren");
    case 3:
        return QStringLiteral("Nicht genügend Informationen zum Anmelden");
    // Numbers other than 1 to 3, such as 0, end here.
    default:
        return QStringLiteral("Server reagierte nicht wie erwartet");
    }
}
