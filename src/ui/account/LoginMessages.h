#pragma once

#include <QString>

// The message boxes the login shows; tests put a recording double in place.
class LoginMessages
{
public:
    virtual ~LoginMessages() = default;
    // One "Ok" button.
    virtual void Show(const QString &text) = 0;
    // The header as message text, the text below it.
    virtual void Show(const QString &text, const QString &header) = 0;
    // Two buttons, the first the default; true when the first was chosen.
    virtual bool Ask(const QString &text, const QString &header, const QString &firstButton,
                     const QString &secondButton) = 0;
};

// The program's message boxes (the shell's alerts).
class ShellLoginMessages : public LoginMessages
{
public:
    void Show(const QString &text) override;
    void Show(const QString &text, const QString &header) override;
    bool Ask(const QString &text, const QString &header, const QString &firstButton,
             const QString &secondButton) override;
};

// The reason of a refused login for the status line, by the answer's
// errorNumber (1 wrong credentials, 2 unconfirmed address, 3 missing data).
QString loginErrorText(qint64 errorNumber);
