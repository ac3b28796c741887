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
