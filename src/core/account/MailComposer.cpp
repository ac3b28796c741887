/*
 * Picks the composer in force and, for the real one, turns a draft into a detached start of
 * xdg-email. Callers go through current(), so installing another composer redirects later mails.
 */
#include "account/MailComposer.h"

#include "shell/LogManager.h"
#include "shell/PrivateFiles.h"

#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

// Returns a reference to the one shared pointer, so install() writes the slot that current()
// reads.
MailComposer *&installed()
{
    static MailComposer *composer = nullptr;
    return composer;
}

const QString program = QStringLiteral("xdg-email");

}

MailComposer &MailComposer::current()
{
    static XdgEmailComposer real;
    return installed() ? *installed() : real;
}

void MailComposer::install(MailComposer *composer)
{
    installed() = composer;
}

QStringList MailComposer::xdgEmailArguments(const MailDraft &draft)
{
    QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), draft.subject,
                          QStringLiteral("--body"), draft.body};
    for (const QString &file : draft.attachments)
        arguments << QStringLiteral("--attach") << file;
    // The "@" stays readable while characters such as "?" and "&" are encoded: "a&b@c" becomes
    // "mailto:a%26b@c".
    arguments << QStringLiteral("mailto:") + QString::fromLatin1(QUrl::toPercentEncoding(draft.recipient, "@"));
    return arguments;
}

bool XdgEmailComposer::isAvailable() const
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

bool XdgEmailComposer::compose(const MailDraft &draft)
{
    // An argument list, no shell: no text of the mail is read as a command.
    const PrivateFiles::UserUmask launchAsTheUser;
    // Success means only that the process started, not that a mail was written or sent.
    if (!QProcess::startDetached(program, xdgEmailArguments(draft))) {
        LOG_ERROR(QStringLiteral("The mail program could not be started"));
        return false;
    }
    return true;
}
