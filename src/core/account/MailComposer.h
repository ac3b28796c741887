#pragma once
// Hands a mail to the user's mail program, which the user then finishes and
// sends; nothing is sent by the program itself. Behind an interface so tests
// record the hand-off instead of starting a mail program.

#include <QList>
#include <QString>
#include <QStringList>

struct MailDraft
{
    QString subject;
    QString body;
    QString recipient;
    // Local files, in order.
    QStringList attachments;
};

class MailComposer
{
public:
    virtual ~MailComposer() = default;
    // false when no mail program can be reached.
    virtual bool isAvailable() const = 0;
    // true once the mail program has been started with the draft.
    virtual bool compose(const MailDraft &draft) = 0;

    // The installed composer, or xdg-email when none is installed.
    static MailComposer &current();
    // Not owned; nullptr returns to xdg-email. Main thread only.
    static void install(MailComposer *composer);

    // The command line of xdg-email for the draft (without the program). The
    // recipient only ever appears inside the percent-encoded "mailto:" address,
    // so no text of it can become an option.
    static QStringList xdgEmailArguments(const MailDraft &draft);
};

// xdg-email of the desktop, started and not waited for.
class XdgEmailComposer : public MailComposer
{
public:
    bool isAvailable() const override;
    bool compose(const MailDraft &draft) override;
};

// Records the drafts and answers as told; installs itself while it lives.
class RecordingMailComposer : public MailComposer
{
public:
    RecordingMailComposer() { MailComposer::install(this); }
    ~RecordingMailComposer() override { MailComposer::install(nullptr); }
    RecordingMailComposer(const RecordingMailComposer &) = delete;
    RecordingMailComposer &operator=(const RecordingMailComposer &) = delete;

    bool isAvailable() const override { return available; }
    bool compose(const MailDraft &draft) override
    {
        drafts.append(draft);
        return result;
    }

    QList<MailDraft> drafts;
    bool available = true;
    bool result = true;
};
