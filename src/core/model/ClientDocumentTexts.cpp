// Client: the texts documents print about it, its default trip and the
// choice of its invoice template.

#include "model/Client.h"

#include "model/DrivingLog.h"
#include "model/CoreDataManager.h"
#include "model/Diagnostic.h"
#include "model/ProtocolItem.h"
#include "model/Session.h"
#include "shell/Extensions.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/UserNotification.h"
#include "store/Context.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>

namespace {

// An absent rich text comes back as a null string, so callers need one isEmpty() test for both "no
// text" and "empty text".
QString plainText(const std::optional<RichText> &richText)
{
    return richText ? richText->string() : QString();
}

store::Context *userData()
{
    return CoreDataManager::shared().contextUserData();
}

// Inserted into the user data context but not saved. The caller has to link the trip to an owner,
// as storeDefaultDrivingLog and copyTrip do.
DrivingLog *newTrip()
{
    auto *trip = userData()->insert<DrivingLog>();
    trip->setDate(QDateTime::currentDateTime());
    return trip;
}

// from, to and distance, and the return trip by the same rule; the date,
// purpose, booking state and session stay.
void copyTrip(DrivingLog *target, const DrivingLog *source)
{
    target->setFrom(source->from());
    target->setTo(source->to());
    target->setDistance(source->distance());
    const DrivingLog *sourceReturn = source->retourDrivingLog();
    DrivingLog *targetReturn = target->retourDrivingLog();
    // Brings the target's return trip in line with the source's: a missing one is created, an
    // existing one is overwritten in place, and a surplus one is removed.
    if (sourceReturn) {
        if (!targetReturn) {
            targetReturn = newTrip();
            target->setRetourDrivingLog(targetReturn);
        }
        // Follows the source's chain of return trips to its end, so that chain must not loop back
        // on itself.
        copyTrip(targetReturn, sourceReturn);
    } else if (targetReturn) {
        // Unlinked before it is deleted, so the target no longer refers to the trip. If the
        // deletion fails, that is only logged and the link stays cut.
        target->setRetourDrivingLog(nullptr);
        if (auto error = userData()->deleteObject(targetReturn))
            LOG_ERROR_E(error->description);
    }
}

}

Client::InvoiceTemplates &Client::invoiceTemplates()
{
    // Built on first use and shared by all clients. The reference lets other code fill in the
    // callbacks, and each one is tested before it is called, because it may still be unset.
    static InvoiceTemplates templates;
    return templates;
}

QString Client::ICD10CodeAsString() const
{
    // "keine" stands for a client without any diagnosis. If there are diagnoses but none is active
    // with a code, the result is an empty string instead.
    const QList<Diagnostic *> all = prop_diagnostics();
    if (all.isEmpty())
        return QStringLiteral("keine");
    QString out;
    for (const Diagnostic *d : all) {
        if (d->isActive() && !d->icd10Code().isNull())
            out += d->icd10Code() + QStringLiteral(", ");
    }
    if (out.size() < 3)
        return out;
    // Two active codes gather as "F32.1, F41.0, ", and the last separator is cut off here.
    out.chop(2);
    return out;
}

QString Client::interventions() const
{
    // Captures the text after a bracketed heading up to the next "[". The heading part is greedy
    // within its line: "[a] x [b] y" on one line yields only " y", while the same headings on two
    // lines yield both texts.
    static const QRegularExpression expression(QStringLiteral("\\[.+\\]([^\\[]+)"));
    QString out;
    for (const Session *s : prop_sessions()) {
        for (const ProtocolItem *item : s->shortProtocols()) {
            if (item->xmlElementId() != QLatin1String("QUELBv2_S6"))
                continue;
            const QString text = plainText(item->attributedContent());
            if (text.isEmpty())
                continue;
            for (const QStringList &groups : capturedGroupsPerMatch(expression, text)) {
                // Each text goes on a line of its own with the break in front, so a result that is
                // not empty starts with a line break.
                if (!groups.isEmpty())
                    out += QLatin1Char('\n') + groups.first().trimmed();
            }
        }
    }
    return out;
}

QString Client::allSessionsStringWithId(const QString &elementId) const
{
    QString out;
    for (const Session *s : prop_sessions()) {
        QString collected;
        for (const ProtocolItem *item : s->shortProtocols()) {
            if (item->xmlElementId() != elementId)
                continue;
            const QString text = plainText(item->attributedContent());
            if (!text.isEmpty())
                collected += text + QLatin1Char('\n');
        }
        // A session without matching text leaves no date behind. Several matching items of one
        // session share a single date, as in "[05.03.24] first", with the second on the next line;
        // a session without a date gets "[] ".
        if (collected.isEmpty())
            continue;
        const QString date = s->dateTime().isValid() ? toString(s->dateTime(), QStringLiteral("dd.MM.yy")) : QString();
        out += QLatin1Char('[') + date + QStringLiteral("] ") + collected;
    }
    return out;
}

void Client::storeDefaultDrivingLog(const DrivingLog *trip)
{
    // No trip leaves the stored default as it is. Otherwise the values are copied into the
    // client's own record, so later changes to the passed trip do not reach the default.
    if (!trip)
        return;
    DrivingLog *target = defaultDrivingLog();
    if (!target) {
        target = newTrip();
        setDefaultDrivingLog(target);
    }
    copyTrip(target, trip);
}

std::optional<QString> Client::defaultInvoiceTemplateFileNameReal() const
{
    const QString stored = defaultInvoiceTemplateFileName();
    // The marker is translated into a readable name, an empty name counts as no choice, and
    // anything else is returned as stored, without the ".xlsx" that invoiceTemplateURL appends.
    if (stored == defaultTemplateMarker)
        return QStringLiteral("Standardvorlage");
    return stored.isEmpty() ? std::nullopt : std::optional<QString>(stored);
}

void Client::setDefaultInvoiceTemplate(const QString &fileName, bool ask)
{
    // Without a question the name is stored exactly as given; only the path with the question
    // turns the default template's name into the marker.
    if (!ask || defaultInvoiceTemplateFileName() == fileName) {
        setDefaultInvoiceTemplateFileName(fileName);
        return;
    }
    // The question is put only while the client still allows it and has no template yet, so
    // answering it cannot replace an earlier choice.
    if (!defaultAskToSaveTemplate() || !defaultInvoiceTemplateFileName().isEmpty())
        return;
    const InvoiceTemplates &templates = invoiceTemplates();
    // Leaving here keeps the ask flag set, so the question can still come once templates exist.
    if (!templates.hasTemplates || !templates.hasTemplates())
        return;
    const bool isDefault = fileName == templates.defaultTemplateName;
    const QString shown = isDefault ? QStringLiteral("Standardvorlage") : fileName;
    if (MessageBox::Question(QStringLiteral("Soll diese Vorlage (") + shown
                                 + QStringLiteral(") immer für dieses Profil verwendet werden?\nDie Standardvorlage "
                                                  "eines Profils kann auch in \"Profil ansehen\" geändert werden."),
                             QStringLiteral("Vorlage speichern")))
        setDefaultInvoiceTemplateFileName(isDefault ? defaultTemplateMarker : fileName);
    // Cleared after a yes and after a no, so the user is not asked again for each invoice.
    setDefaultAskToSaveTemplate(false);
}

std::optional<QUrl> Client::invoiceTemplateURL(bool vat) const
{
    const InvoiceTemplates &templates = invoiceTemplates();
    auto active = [&]() -> std::optional<QUrl> {
        // With no callback set there is no URL at all, which callers have to expect from both
        // returns of active().
        return templates.activeTemplate ? templates.activeTemplate(vat) : std::nullopt;
    };
    // An empty name is no choice either: earlier versions stored one after
    // a bill made with the built-in template.
    const QString stored = defaultInvoiceTemplateFileName();
    // Past this test the name is neither empty nor the marker, so the optional dereferenced below
    // holds a value.
    if (stored.isEmpty() || stored == defaultTemplateMarker)
        return active();
    // The stored name is one file of the folder, never a path out of it.
    const QString name = safePathComponent(*defaultInvoiceTemplateFileNameReal() + QStringLiteral(".xlsx"));
    const QString folder = templates.templateFolder ? templates.templateFolder(vat) : QString();
    if (!folder.isEmpty()) {
        const QString path = QDir(folder).filePath(name);
        if (QFileInfo(path).isFile())
            return QUrl::fromLocalFile(path);
    }
    // Reached when no folder is known as well as when the file is missing. The stored choice is
    // kept, so the notice returns on each call until the file can be found.
    UserNotification::NewNotify(QStringLiteral("Vorlage nicht gefunden"),
                                QStringLiteral("Die ausgewählte Vorlage wurde nicht gefunden, es wird die "
                                               "Standardvorlage verwendet"),
                                UserNotification::categories::info);
    return active();
}
