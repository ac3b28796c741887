/*
 * Writes the protocols of the chosen clients as RTF files, one folder per client: one file for the
 * anamnesis and one for each session in the period. Export walks clients and sessions,
 * CreateAttributedProtocol merges a list of protocol items into one rich text, and writeDocument
 * saves it. A failed document does not stop the run, but it makes Export return nothing at the
 * end.
 */
#include "exports/ExportProtocolRtf.h"

#include "exports/GeneralExportConfig.h"
#include "model/Client.h"
#include "model/Person.h"
#include "model/ProtocolItem.h"
#include "model/Session.h"
#include "protocols/Rtf.h"
#include "shell/Extensions.h"
#include "shell/LogManager.h"
#include "shell/Paths.h"
#include "shell/WholeWrite.h"
#include "protocols/ProtocolElementStyle.h"
#include "protocols/ProtocolItemText.h"

#include <QFont>
#include <QSaveFile>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace {

// A document of the export under a free name in `folder`; false (logged, its
// path added to `notWritten`, the errno of a refused write in `writeError`
// when known) when it cannot be written whole.
bool writeDocument(const QString &folder, const QString &name, const RichText &text, QStringList &notWritten,
                   int &writeError)
{
    const QUrl target = uniqueFileURL(QUrl::fromLocalFile(folder + QLatin1Char('/') + name + QStringLiteral(".rtf")));
    QTextDocument document;
    text.toDocument(document);
    QSaveFile out(target.toLocalFile());
    const bool opened = out.open(QIODevice::WriteOnly);
    // Each step runs only if the one before succeeded. QSaveFile writes to a temporary file until
    // commit, so a failed write leaves no half document under the target name.
    const bool whole = opened && out.write(Rtf::WriteRtf(document)) >= 0 && wroteWhole(out);
    if (!whole || !out.commit()) {
        LOG_ERROR_E(out.errorString());
        // The write error is asked for only when the file was open and the writing fell short; a
        // failed open or commit is logged and listed but leaves writeError as it was.
        if (opened && !whole)
            writeError = shortWriteError(out);
        notWritten.append(target.toLocalFile());
        return false;
    }
    return true;
}

}

ExportProtocolRtf::ExportProtocolRtf(const QList<Client *> &clients_, const GeneralExportConfig &config,
                                     const QDateTime &from_, const QDateTime &to_)
    : GeneralExportBaseObject(config.directory(), config.fileName), clients(clients_), from(from_), to(to_)
{
}

std::optional<QUrl> ExportProtocolRtf::Export()
{
    const QString base = directory.toLocalFile();
    bool whole = true;
    for (Client *client : clients) {
        const Person *person = client->person();
        const QString codeName = person ? person->codeName() : QString();
        // Clients with an empty code name, or with the same one, share a folder; writeDocument's
        // free names keep their files from replacing each other.
        const QString folder =
            base + QLatin1Char('/') + (codeName.isEmpty() ? QStringLiteral("unkown") : safePathComponent(codeName));
        Paths::CreateFoler(folder, true);
        whole &= writeDocument(folder, QStringLiteral("Anamnese"), CreateAttributedProtocol(client->prop_anamnese()),
                               notWritten, writeError);
        for (Session *session : client->prop_sessions()) {
            const QDateTime when = session->dateTime();
            if (!when.isValid() || when < from || when > to)
                continue;
            const QString name = session->name().isEmpty() ? QStringLiteral("unbekannt") : session->name();
            // Short protocols come first, then the long ones, in one document. A session without
            // items still gets its file, with empty text.
            whole &= writeDocument(
                folder, safePathComponent(name),
                CreateAttributedProtocol(session->prop_shortProtocols() + session->prop_longProtocols()),
                notWritten, writeError);
        }
    }
    // Documents already written stay in the folder even when nothing is returned; notWritten holds
    // the paths that failed.
    if (!whole)
        return std::nullopt;
    const QString name = fileName.value_or(QString());
    return QUrl::fromLocalFile(name.isEmpty() ? base : base + QLatin1Char('/') + name);
}

// Appends the items in list order. Section headings are held back in `pending` and reach the
// result only when an item they announce has content, so a section left blank leaves no bare
// heading.
RichText ExportProtocolRtf::CreateAttributedProtocol(const QList<ProtocolItem *> &items)
{
    if (items.isEmpty())
        return RichText();
    QTextDocument result;
    QTextCursor out(&result);
    QTextDocument pending;
    QTextCursor pendingCursor(&pending);
    QStringList pendingIds;
    QTextCharFormat plain;
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);

    auto clearPending = [&] {
        pending.clear();
        pendingCursor = QTextCursor(&pending);
        pendingIds.clear();
    };

    for (const ProtocolItem *item : items) {
        QTextDocument richDocument;
        const ProtocolItemText view = item->textView(richDocument);
        const std::optional<QString> id = view.xmlElementId;
        const std::shared_ptr<ProtocolElementStyle> style = id ? ProtocolItem::GetStyle(id) : nullptr;
        // Items keep their own style only when it was stored with them; the
        // template's style stands for it otherwise.
        const std::optional<QString> ownType = view.storedStyleType ? view.storedStyleType
                                                                    : (style ? style->type() : std::nullopt);
        // Skipped before the heading step, so a filter neither adds a heading nor drops the
        // waiting ones.
        if (ownType == QStringLiteral("Filter"))
            continue;
        if (view.header && style
            && (style->type() == QStringLiteral("Text") || style->type() == QStringLiteral("Collapse"))) {
            // A heading that the waiting ones announce is nested and joins them; an unrelated one
            // replaces them. If A lists B and B lists x, both headings wait, and a filled x brings
            // out "A" and "B" together. If x is empty, an unrelated heading C discards both.
            if (!pendingIds.contains(style->id().value_or(QString())))
                clearPending();
            pendingCursor.insertText(*view.header + u'\n', bold);
            pendingIds += style->items();
        }
        // Must come after the heading step: a heading item may be empty itself and still has to be
        // remembered for its items.
        if (item->IsEmpty())
            continue;
        // The first filled item of a section brings out the headings; clearing them keeps the next
        // item from repeating them.
        if (!pendingIds.isEmpty() && id && pendingIds.contains(*id)) {
            out.insertFragment(QTextDocumentFragment(&pending));
            clearPending();
        }
        if (view.header)
            out.insertText(*view.header + u':', plain);
        // Comes before the content branches, so a checkbox is written as yes or no even if its
        // view has content too.
        if (style && style->type() == QStringLiteral("CheckBox")) {
            out.insertText((item->bool_() ? QStringLiteral("ja") : QStringLiteral("nein")) + u'\n', plain);
        } else if (view.attributedContent) {
            out.insertFragment(QTextDocumentFragment(view.attributedContent));
            out.insertText(QStringLiteral("\n"), plain);
        } else if (view.content) {
            out.insertText(*view.content + u'\n', plain);
        }
    }
    return RichText::fromDocument(result);
}
