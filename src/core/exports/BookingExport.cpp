/*
 * Carries a booking export from the list of transactions to the file on disk. prepare() sets aside
 * the bills still being made and lets select() pick and number the paid ones of the period; later
 * buildRows() copies each booking's invoice through GetBillPath() and hands the path to the
 * format's own row builder. The text helpers keep separators and line breaks out of the values,
 * and writeLines() encodes the finished lines and replaces the file in one step. The selection
 * holds plain pointers, so the transactions must stay alive until the rows are built.
 */
#include "exports/BookingExport.h"

#include "model/AccElement.h"
#include "accounting/Accounting.h"
#include "model/ExternalInvoice.h"
#include "exports/GeneralExportConfig.h"
#include "finances/BillCreation.h"
#include "model/CustomAccElementType.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/LogManager.h"
#include "shell/Paths.h"
#include "shell/UserNotification.h"
#include "shell/WholeWrite.h"

#include <QFileInfo>
#include <QSaveFile>

#include <array>

namespace BookingExport {

QList<Selected> select(const QList<AccElement *> &elements, const GeneralExportDatedConfig &config)
{
    // Tested before a transaction is numbered, so the ones left out make no gaps in the indexes.
    const auto inPeriod = [&config](const AccElement *e) {
        if (!e->paid())
            return false;
        const QDateTime paidAt = e->ppaidAtDate();
        return paidAt.isValid() && paidAt >= config.minDate && paidAt <= config.maxDate;
    };
    QList<Selected> positive;
    QList<Selected> negative;
    for (AccElement *e : elements) {
        if (!inPeriod(e))
            continue;
        QList<Selected> &list = e->cbt() >= 0 ? positive : negative;
        // The index is the size of the list before the append, so each list counts from 0: amounts
        // 50, -20 and 30 come out as 50 with "0", 30 with "1" and -20 with "0". An index is
        // therefore unique only together with the sign of the amount.
        list.append({e, QString::number(list.size())});
    }
    return positive + negative;
}

QList<Selected> prepare(const QList<AccElement *> &elements, const GeneralExportDatedConfig &config,
                        QStringList *inProgress)
{
    Paths::CreateFoler(config.directory().toLocalFile(), true);
    QList<AccElement *> made;
    // Bills in progress are sorted out before the period is looked at, so `inProgress` can name
    // bills that select() would have dropped. The pointer is used unchecked and must not be null.
    for (AccElement *e : elements) {
        if (BillCreation::InProgress(e))
            inProgress->append(e->billCode());
        else
            made << e;
    }
    return select(made, config);
}

bool hasInvoice(const AccElement &element)
{
    if (!element.externalInvoice().isEmpty())
        return true;
    // Null when no cancelled transaction is found; the booking then counts as one without an
    // invoice.
    const AccElement *cancelled = Accounting::CancelledTransaction(&element);
    return cancelled && !cancelled->externalInvoice().isEmpty();
}

std::optional<QString> GetBillPath(AccElement *element, const QUrl &folder, QStringList *notWritten,
                                   QStringList *withoutInvoice)
{
    const QString exportFolder = folder.toLocalFile();
    const QUrl target = QUrl::fromLocalFile(exportFolder + QStringLiteral("/Rechnungen"));
    // Without a file the adviser may have, the booking's document exists
    // only with the client's name, or not yet: the booking goes without it.
    // A copy that failed is a file of the package not written.
    const auto missing = [&](const ExternalInvoice *tried) -> std::optional<QString> {
        // `tried` tells the two cases apart: null means there was no file to copy, anything else
        // is the invoice whose copy failed. Either list may be null when the caller does not want
        // the report.
        if (!tried) {
            if (withoutInvoice)
                withoutInvoice->append(element->billCode());
        } else if (notWritten) {
            notWritten->append(target.toLocalFile() + QLatin1Char('/') + tried->exportFileName());
        }
        return std::nullopt;
    };
    if (!element->ExternalInvoiceCreated()) {
        // A Storno's invoice not made yet is missing as any other, unless it
        // can never be made (a spending's); so is a bill's whose invoice
        // files were not made with it.
        const bool billed = element->accountingType() == AccountingType::SessionBill;
        if (element->GenerateInvoiceIsForbidden() || !(hasInvoice(*element) || billed))
            return std::nullopt;
        return missing(nullptr);
    }
    // Created only once there is an invoice to copy, so an export without invoices gets no empty
    // subfolder from here.
    Paths::CreateFoler(target.toLocalFile(), true);

    std::optional<QUrl> copy;
    ExternalInvoice *tried = element->GetExternalInvoice(AccElement::Anonymity::anonym);
    if (tried)
        copy = tried->ExportInvoice(target);
    if (!copy) {
        if (ExternalInvoice *any = element->GetExternalInvoice(AccElement::Anonymity::any)) {
            tried = any;
            copy = any->ExportInvoice(target);
        }
    }
    // The file is also looked for on disk, so a path is returned only for a copy that really
    // exists at this moment.
    if (!copy || !QFileInfo::exists(copy->toLocalFile()))
        return missing(tried);
    // With the folder "/tmp/export", the copy "/tmp/export/Rechnungen/a.pdf" becomes
    // "/Rechnungen/a.pdf", and the slash left in front is then removed to make the path relative.
    QString relative = copy->toLocalFile().remove(exportFolder);
    if (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    return relative;
}

QString customTypeCode(const QString &type)
{
    const Therapist *therapist = TherapistManager::currentTherapist;
    const Settings *settings = therapist ? therapist->settings() : nullptr;
    if (!settings)
        return QString();
    for (const CustomAccElementType *custom : settings->customAccElementTypes()) {
        if (custom->name() == type) {
            // The first type of that name decides even when it has no code; a later one with the
            // same name is not consulted.
            const std::optional<qint64> code = custom->code();
            return code ? QString::number(*code) : QString();
        }
    }
    return QString();
}

void reportRowFailure(const AccElement *element)
{
    UserNotification::NewNotify(QStringLiteral("Fehler"),
                                QStringLiteral("Eine Transaktion konnte nicht hinzugefügt werden ")
                                    + element->billCode(),
                                UserNotification::categories::warn);
    LOG_ERROR_E_IN("init(accElement:config:)", QStringLiteral("operation not allowed  (42)"));
}

void buildRows(const QList<Selected> &bookings, const QUrl &folder,
               const std::function<bool(const AccElement &, const QString &index, const QString &billPath)> &addRow,
               QStringList *notWritten, QStringList *withoutInvoice)
{
    for (const Selected &s : bookings) {
        // The copy is made before the row, so an invoice stays in the folder even when its row
        // then fails. A booking without a copy still gets its row, with an empty path.
        const QString billPath = GetBillPath(s.element, folder, notWritten, withoutInvoice).value_or(QString());
        if (!addRow(*s.element, s.index, billPath))
            reportRowFailure(s.element);
    }
}

QString oneLineNote(const QString &note)
{
    QString n = note;
    // CR LF has to go first, otherwise the two single replacements would turn one line break into
    // "||". "a\r\nb;c" becomes "a|b,c".
    n.replace(QStringLiteral("\r\n"), QStringLiteral("|"));
    n.replace(QLatin1Char('\n'), QLatin1Char('|'));
    n.replace(QLatin1Char('\r'), QLatin1Char('|'));
    n.replace(QLatin1Char(';'), QLatin1Char(','));
    return n;
}

QString bookingText(const AccElement &element)
{
    QString text = element.type();
    if (text.isNull())
        text = QStringLiteral("");
    const QString note = oneLineNote(element.note());
    if (!note.isEmpty())
        text += QStringLiteral(" - ") + note;
    // Compared in lower case, so a note that says "Storniert" also suppresses the suffix. A
    // cancelled "Miete" with the note "Mai" gives "Miete - Mai|(Storniert)".
    if (element.isCancelled() && !note.toLower().contains(QStringLiteral("storniert")))
        text += QStringLiteral("|(Storniert)");
    return text;
}

QString fieldValue(const QString &value)
{
    QString v = value;
    // A semicolon left in a value would shift the columns after it, and a line break would split
    // the row. Notes were already converted by oneLineNote(), but a type's name reaches this point
    // unchanged.
    v.remove(QLatin1Char(';'));
    v.remove(QLatin1Char('\r'));
    v.remove(QLatin1Char('\n'));
    return v;
}

QByteArray toWindows1252(const QString &text)
{
    // 0x80 … 0x9F; 0 where Windows-1252 has no character.
    static constexpr std::array<char16_t, 32> high = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
    };
    QByteArray out;
    out.reserve(text.size());
    // Goes by code points rather than UTF-16 units, so a character outside the basic plane, such
    // as an emoji, becomes one "?" and not two.
    for (const char32_t c : text.toUcs4()) {
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out.append(char(c));
            continue;
        }
        char byte = '?';
        for (std::size_t i = 0; i < high.size(); ++i) {
            if (high[i] != 0 && high[i] == c) {
                // The position in the table gives the byte: the euro sign U+20AC is at 0 and
                // becomes 0x80, U+201E is at 4 and becomes 0x84.
                byte = char(0x80 + i);
                break;
            }
        }
        out.append(byte);
    }
    return out;
}

bool writeLines(const QUrl &file, const QStringList &lines, int *writeError)
{
    // QSaveFile writes to a temporary file and puts it in place of the target only in commit(), so
    // each early return leaves an older file untouched.
    QSaveFile out(file.toLocalFile());
    if (!out.open(QIODevice::WriteOnly)) {
        LOG_ERROR_E(out.errorString());
        return false;
    }
    // The result of write() is not looked at here because wroteWhole() judges the outcome next.
    out.write(toWindows1252(lines.join(QStringLiteral("\r\n"))));
    if (!wroteWhole(out)) {
        LOG_ERROR_E(QStringLiteral("The booking file could not be written whole: ") + out.errorString());
        // Read before cancelWriting(), which sets an error state of its own. Failures to open or
        // to commit leave `writeError` as it was.
        if (writeError)
            *writeError = shortWriteError(out);
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        LOG_ERROR_E(out.errorString());
        return false;
    }
    return true;
}

}
