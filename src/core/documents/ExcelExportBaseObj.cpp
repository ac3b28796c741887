/*
 * Opens a workbook template, fills its first worksheet and stores the result under a free name.
 * The constructor throws, hands over a sheet or leaves `workSheet` null; the functions that touch
 * cells test that pointer first, so a null sheet makes them do nothing. Keyword replacement looks
 * up cells by their text, while column filling starts at a marker cell and goes downwards. Both
 * let NumberFromText decide whether a text is stored as a number. Save belongs after the filling,
 * since it drops stored formula results and then writes the file.
 */
#include "documents/ExcelExportBaseObj.h"

#include "model/AccElement.h"
#include "accounting/AccountingClock.h"
#include "documents/ExcelError.h"
#include "documents/ExcelImporter.h"
#include "documents/xlsx/Workbook.h"
#include "documents/xlsx/Worksheet.h"
#include "model/ProtocolItem.h"
#include "model/RichText.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/DesktopOpener.h"
#include "shell/Extensions.h"
#include "shell/GeneralHelpers.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/SystemErrorText.h"
#include "shell/WriteRefusal.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTextCharFormat>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString orEmpty(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// Moves the finished file onto its name without replacing a file that
// appeared there in the meantime. 0 on success, else the errno.
int moveWithoutReplacing(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // The kernel tests and renames in one step, so an existing target gives EEXIST without a
    // lookup beforehand. EINVAL and ENOSYS mean that the flag is not supported here, and just
    // these two lead on to the hard link.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without the exclusive rename: a hard link fails as well
    // when the name is taken.
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return 0;
    }
    // EPERM and ENOTSUP tell that hard links are not available. EEXIST from the link goes back to
    // the caller, which then picks another name.
    if (errno != EPERM && errno != ENOTSUP)
        return errno;
    if (QFileInfo::exists(to))
        return EEXIST;
    return ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
}

// Translates a Qt character format into spreadsheet run properties, adding an element only for
// what the format sets. A format with none of these gives an empty array, the same value
// SetCellAttributedText uses for unformatted stretches.
QByteArray runProperties(const QTextCharFormat &format)
{
    QByteArray xml("<rPr>");
    if (format.fontWeight() >= QFont::Bold)
        xml += "<b/>";
    if (format.fontItalic())
        xml += "<i/>";
    if (format.fontStrikeOut())
        xml += "<strike/>";
    if (format.hasProperty(QTextFormat::ForegroundBrush)) {
        // HexArgb gives "#AARRGGBB", and cutting the "#" leaves the form the attribute takes:
        // opaque red becomes "FFFF0000".
        const QColor color = format.foreground().color();
        if (color.isValid())
            xml += "<color rgb=\"" + color.name(QColor::HexArgb).mid(1).toUpper().toLatin1() + "\"/>";
    }
    if (format.hasProperty(QTextFormat::FontPointSize) && format.fontPointSize() > 0)
        xml += "<sz val=\"" + QByteArray::number(format.fontPointSize()) + "\"/>";
    // Only the first family is used. It is free text inside an attribute, so it is escaped: a
    // quote or an ampersand would break the XML.
    const QStringList families = format.fontFamilies().toStringList();
    if (!families.isEmpty() && !families.first().isEmpty())
        xml += "<rFont val=\"" + families.first().toHtmlEscaped().toUtf8() + "\"/>";
    if (format.fontUnderline())
        xml += "<u/>";
    if (xml == "<rPr>")
        return QByteArray();
    return xml + "</rPr>";
}

}

// The template is opened and checked before the file name is looked at, so a missing template
// throws even when the name would be refused.
ExcelExportBaseObj::ExcelExportBaseObj(const QUrl &templateUrl, const QUrl &directory_,
                                       const std::optional<QString> &subDirectory,
                                       const std::optional<QString> &fileName_)
    : GeneralExportBaseObject(directory_, fileName_)
{
    // The base class received the bare directory; a non-empty subdirectory replaces it here,
    // before Save reads it.
    if (subDirectory && !subDirectory->isEmpty())
        directory = QUrl::fromLocalFile(directory_.toLocalFile() + QLatin1Char('/') + *subDirectory);
    spreadSheet = ExcelImporter::Open(templateUrl);
    if (!spreadSheet)
        throw ExcelError::runtimeError(
            QStringLiteral("ExcelPackage cannot be null. Template was not found, or importing failed"));
    if (spreadSheet->sheetCount() == 0)
        throw ExcelError::runtimeError(QStringLiteral("No Worksheets found"));
    // Case does not matter, and the word may stand anywhere in the name. Returning before
    // `workSheet` is set is what makes the later fills and Save do nothing.
    if (fileName && fileName->toLower().contains(QStringLiteral("quarvo"))) {
        MessageBox::ShowWithAction(
            QStringLiteral("Es ist ein Fehler aufgetreten. Bitte kontaktieren sie unseren Support (Fehlercode 8317)"),
            QStringLiteral("Unbekannter Fehler (8317)"), QStringLiteral("Ticket erstellen"),
            [] { DesktopOpener::openUrl(SupportTicketUrl()); });
        return;
    }
    workSheet = spreadSheet->firstWorksheet();
    if (!workSheet)
        throw ExcelError::runtimeError(
            QStringLiteral("ExcelWorkSheet cannot be nil. Template was found, but there was no [0] workSheet"));
}

ExcelExportBaseObj::~ExcelExportBaseObj() = default;

// Slashes at the end of the setting are cut because the appended path brings its own.
QUrl ExcelExportBaseObj::SupportTicketUrl()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("Links"));
    QString site = settings.value(QStringLiteral("website"), QStringLiteral("https://sorvalin.example")).toString();
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    return QUrl(site + QStringLiteral("/support/tickets/new"));
}

// Works in three stages: formula results are dropped, the workbook is written completely under a
// hidden name, and that file is moved to its final name. Without a sheet or file name it returns
// at once, with nothing logged and `failure` untouched.
std::optional<QUrl> ExcelExportBaseObj::Save(QString *failure)
{
    if (!spreadSheet || !workSheet || !fileName)
        return std::nullopt;
    // A spreadsheet program must not show the totals of the template's own
    // values: every filled workbook is recalculated when opened.
    RefreshFormulas();
    const QString folder = directory.toLocalFile();
    // `fail` reads `writeError` at the moment it is called, so a failing step has to store its
    // errno there first. The reset keeps the errno of an earlier Save out of the new message.
    writeError = 0;
    const auto fail = [&](const QString &logged, const QString &systemText) -> std::optional<QUrl> {
        LOG_ERROR_E_IN("Save()", logged);
        if (failure)
            *failure = whyNotWritten(folder, systemText, writeError);
        return std::nullopt;
    };
    const QUrl wanted = QUrl::fromLocalFile(folder + QLatin1Char('/') + *fileName);
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("The folder for the document cannot be created"), QString());
    // Written beside its target under a hidden name, so a failure leaves no
    // half-written workbook under the document's name.
    const QString temporary = folder + QStringLiteral("/.") + GetRandomString(12) + QStringLiteral(".xlsx.part");
    QString error;
    if (!spreadSheet->save(temporary, &error, &writeError)) {
        QFile::remove(temporary);
        return fail(QStringLiteral("The workbook cannot be written: ") + error, error);
    }
    // The chosen name can be taken by another program before the move happens. EEXIST therefore
    // asks for a new name, up to 20 times; another errno ends the attempts, and the temporary file
    // is removed on both ways out.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QUrl target = uniqueFileURL(wanted);
        const int moveFailure = moveWithoutReplacing(temporary, target.toLocalFile());
        if (moveFailure == 0)
            return target;
        if (moveFailure != EEXIST) {
            writeError = moveFailure;
            QFile::remove(temporary);
            const QString reason = systemErrorText(moveFailure);
            return fail(QStringLiteral("The workbook cannot be moved to its name: ") + reason, reason);
        }
    }
    QFile::remove(temporary);
    return fail(QStringLiteral("No free name for the workbook"), QStringLiteral("kein freier Dateiname"));
}

// Dates pass the number test as text, since the parse of "24.12.2024" stops at the first dot. The
// closing brace keeps "{Datum}" from matching inside "{DatumUndZeit}", so the two calls do not
// depend on their order.
void ExcelExportBaseObj::ReplaceDateKeywords()
{
    // A 24-hour clock: "02:05" would not tell the afternoon from the night.
    ReplaceKeyword(QStringLiteral("{DatumUndZeit}"),
                   toString(AccountingClock::now(), QStringLiteral("dd.MM.yyyy HH:mm")), true, false);
    ReplaceKeyword(QStringLiteral("{Datum}"), toString(AccountingClock::now(), QStringLiteral("dd.MM.yyyy")), true,
                   false);
}

void ExcelExportBaseObj::ReplaceTherapistKeywords()
{
    const Therapist *t = TherapistManager::currentTherapist;
    // Reads one text through a pointer to a member function. Without a current therapist it yields
    // an empty string, so the keywords are blanked instead of staying in the document.
    const auto field = [t](QString (Therapist::*read)() const) { return t ? orEmpty((t->*read)()) : QString(); };
    ReplaceKeyword(QStringLiteral("{TherapeutName}"), field(&Therapist::name), true, false);
    ReplaceKeyword(QStringLiteral("{TherapeutAdresse1}"), field(&Therapist::adressStreetHouse), true, false);
    ReplaceKeyword(QStringLiteral("{TherapeutAdresse2}"), field(&Therapist::adressVillage), true, false);
    ReplaceKeyword(QStringLiteral("{TherapeutProfession}"), field(&Therapist::profession), true, false);
    ReplaceKeyword(QStringLiteral("{TherapeutBankDaten}"), field(&Therapist::bankData), true, false);
    ReplaceKeyword(QStringLiteral("{Psychotherapiemethode}"), field(&Therapist::psychotherapyType), true, false);
}

void ExcelExportBaseObj::RefreshFormulas()
{
    if (!workSheet)
        return;
    // Results are cleared on this sheet, while the recalculation flag is set on the workbook.
    // `spreadSheet` needs no test of its own, as a non-null `workSheet` came from it.
    workSheet->clearFormulaResults();
    spreadSheet->setFullCalcOnLoad();
}

QString ExcelExportBaseObj::CellText(Cell cell) const
{
    return workSheet ? workSheet->cellText(cell) : QString();
}

std::optional<ExcelExportBaseObj::Cell> ExcelExportBaseObj::FindCell(const QString &keyword) const
{
    std::optional<Cell> found;
    if (!workSheet)
        return found;
    // The callback returns true to go on and false to stop, so the walk ends at the first hit.
    workSheet->forEachCell([&](Cell cell, const QString &text) {
        if (!text.contains(keyword))
            return true;
        found = cell;
        return false;
    });
    return found;
}

// A pattern without a capture group gives an empty list, since there would be no group text to
// return. The hits are copied out, so a caller may write to the cells while going through them.
QList<std::pair<ExcelExportBaseObj::Cell, QString>> ExcelExportBaseObj::FindCells(const QRegularExpression &pattern) const
{
    QList<std::pair<Cell, QString>> out;
    if (!workSheet || pattern.captureCount() < 1)
        return out;
    workSheet->forEachCell([&](Cell cell, const QString &text) {
        if (text.isEmpty())
            return true;
        const QRegularExpressionMatch match = pattern.match(text);
        if (match.hasMatch())
            out.append({cell, match.captured(1)});
        return true;
    });
    return out;
}

// The whole text has to fit the form. "1.234,50" stops at the dot and "12," lacks a digit after
// the comma, so both give none; "0,5" passes, because its zero is the only digit before the comma.
std::optional<double> ExcelExportBaseObj::NumberFromText(const QString &text)
{
    qsizetype i = 0;
    if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+'))
        ++i;
    const qsizetype integerStart = i;
    while (i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9')
        ++i;
    const qsizetype integerDigits = i - integerStart;
    if (integerDigits == 0)
        return std::nullopt;
    qsizetype fractionDigits = 0;
    if (i < text.size() && text.at(i) == u',') {
        ++i;
        const qsizetype fractionStart = i;
        while (i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9')
            ++i;
        fractionDigits = i - fractionStart;
        if (fractionDigits == 0)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    // "01067", "0664 …": the leading zero belongs to the text.
    if (integerDigits > 1 && text.at(integerStart) == u'0')
        return std::nullopt;
    // A spreadsheet keeps 15 significant digits; more would change the text.
    qsizetype significant = integerDigits + fractionDigits;
    // Leading zeros carry no precision: "0,00123" has six digits, three zeros are taken off and
    // three digits count. Trailing zeros do count, so a 1 followed by fifteen zeros stays text.
    for (qsizetype k = integerStart; k < text.size() && (text.at(k) == u'0' || text.at(k) == u','); ++k)
        if (text.at(k) == u'0')
            --significant;
    if (significant > 15)
        return std::nullopt;
    // from_chars expects a dot in every locale and refuses a leading plus, hence both changes.
    // Comparing the end pointer rejects a text that was read only in part.
    QString plain = text;
    plain.replace(u',', u'.');
    if (plain.startsWith(u'+'))
        plain.remove(0, 1);
    const std::string bytes = plain.toStdString();
    double value = 0;
    const auto result = std::from_chars(bytes.data(), bytes.data() + bytes.size(), value);
    if (result.ec != std::errc() || result.ptr != bytes.data() + bytes.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A missing text leaves the cell as it is, whereas an empty one overwrites it. A target row
// outside the sheet is dropped silently; a marker in row 10 with offset 5 writes row 15.
void ExcelExportBaseObj::SetCellValue(Cell cell, int rowOffset, const std::optional<QString> &text, bool asText)
{
    if (!text || !workSheet)
        return;
    const Cell target = Below(cell, rowOffset);
    if (target.row < 1 || target.row > xlsx::maxRow)
        return;
    if (!asText) {
        if (const std::optional<double> number = NumberFromText(*text)) {
            workSheet->setNumber(target, *number, cell);
            return;
        }
    }
    workSheet->setText(target, *text, cell);
}

// Turns a missing text into an empty one, so unlike SetCellValue it writes the cell in that case
// too. With `asText` set, "12,50" stays text.
void ExcelExportBaseObj::SetCellText(Cell cell, int rowOffset, const std::optional<QString> &text)
{
    SetCellValue(cell, rowOffset, text.value_or(QStringLiteral("")), true);
}

void ExcelExportBaseObj::SetCellAttributedText(Cell cell, int rowOffset, const std::optional<RichText> &text)
{
    if (!workSheet)
        return;
    const Cell target = Below(cell, rowOffset);
    if (target.row < 1 || target.row > xlsx::maxRow)
        return;
    QList<xlsx::RichRun> runs;
    if (text) {
        const QString &all = text->string();
        qsizetype at = 0;
        // `at` is the end of what has been copied, and gaps between runs go in without formatting.
        // Runs have to come in ascending order, or stretches would be copied twice. "Hallo Welt"
        // with a bold run at 6 of length 4 gives plain "Hallo " and bold "Welt"; `at` is then 10,
        // the text's length, so no tail follows.
        for (const RichText::Run &run : text->runs()) {
            if (run.start > at)
                runs.append(xlsx::RichRun{all.mid(at, run.start - at), {}});
            runs.append(xlsx::RichRun{all.mid(run.start, run.length), runProperties(run.format)});
            at = run.start + run.length;
        }
        if (at < all.size())
            runs.append(xlsx::RichRun{all.mid(at), {}});
    }
    workSheet->setRichText(target, runs, cell);
}

// Writes the value directly, without NumberFromText and its limit of 15 digits.
void ExcelExportBaseObj::SetCellNumber(Cell cell, int rowOffset, double value)
{
    if (!workSheet)
        return;
    const Cell target = Below(cell, rowOffset);
    if (target.row < 1 || target.row > xlsx::maxRow)
        return;
    workSheet->setNumber(target, value, cell);
}

void ExcelExportBaseObj::ReplaceKeyword(const QString &keyword, const std::optional<QString> &value,
                                        bool replaceInText, bool asText)
{
    if (!workSheet || keyword.isEmpty())
        return;
    // Cells are gathered before the first write, so the walk never runs over a sheet that is being
    // changed.
    QList<Cell> cells;
    workSheet->forEachCell([&](Cell cell, const QString &text) {
        if (text.contains(keyword))
            cells.append(cell);
        return true;
    });
    for (const Cell cell : cells) {
        // Here the value takes the place of the whole cell text, and a missing value leaves the
        // keyword standing. With `replaceInText` only the keyword is exchanged, and a missing
        // value counts as empty.
        if (!replaceInText) {
            SetCellValue(cell, 0, value, asText);
            continue;
        }
        const QList<xlsx::RichRun> runs = workSheet->replacedRuns(cell, keyword, value.value_or(QStringLiteral("")));
        QString plain;
        for (const xlsx::RichRun &run : runs)
            plain += run.text;
        // The test sees the whole cell after the exchange: "{X}" filled with "12,50" becomes the
        // number 12.5, while "{X} €" becomes the text "12,50 €" and keeps its runs.
        if (!asText) {
            if (const std::optional<double> number = NumberFromText(plain)) {
                workSheet->setNumber(cell, *number);
                continue;
            }
        }
        workSheet->setRichText(cell, runs);
    }
}

void ExcelExportBaseObj::FillColumn(const QString &keyword, const QList<std::optional<QString>> &values)
{
    const std::optional<Cell> marker = FindCell(keyword);
    if (!marker)
        return;
    // Without values the marker itself has to be cleared. Otherwise the first value overwrites it,
    // and a missing entry skips its row, so neighbouring columns stay aligned.
    if (values.isEmpty()) {
        SetCellValue(*marker, 0, QStringLiteral(""), false);
        return;
    }
    for (qsizetype i = 0; i < values.size(); ++i)
        SetCellValue(*marker, int(i), values.at(i), false);
}

// Unlike SetCellValue this never turns a text into a number, and a missing text is written as an
// empty one.
void SetTextBelow(xlsx::Worksheet *worksheet, const std::optional<xlsx::CellRef> &cell,
                  const std::optional<QString> &text, int rowOffset)
{
    if (!worksheet || !cell)
        return;
    const xlsx::CellRef target{cell->column, cell->row + rowOffset};
    if (target.row < 1 || target.row > xlsx::maxRow)
        return;
    worksheet->setText(target, text.value_or(QStringLiteral("")), *cell);
}

QString FormatHoursMinutes(double seconds)
{
    // Converting a double outside the int range is undefined, so the value is clamped before the
    // cast; NaN and infinity count as 0. 5399.9 is cut to 5399 and gives "01:29", and 90000 gives
    // "25:00".
    const double clamped = std::isfinite(seconds) ? qBound(-2147483648.0, std::trunc(seconds), 2147483647.0) : 0.0;
    const qint32 s = qint32(clamped);
    return QString::asprintf("%02d:%02d", s / 3600, (s / 60) % 60);
}

QString PaymentMethodText(const AccElement *accElement)
{
    if (!accElement || !accElement->paymentMethod())
        return QStringLiteral("");
    switch (*accElement->paymentMethod()) {
    case 1:
        return QStringLiteral("Bar");
    case 0:
        return QStringLiteral("Unbar");
    default:
        return QStringLiteral("");
    }
}

QString NextColumnName(const QString &column)
{
    QString out = column;
    // Works like a carry from the right: a Z turns into A and the step moves one letter left, so
    // "BZ" becomes "CA". Running out of letters means all were Z, or none was given, and an A goes
    // in front. Expects capital letters A to Z.
    for (qsizetype i = out.size() - 1; i >= 0; --i) {
        if (out.at(i) == u'Z') {
            out[i] = u'A';
            continue;
        }
        out[i] = QChar(char16_t(out.at(i).unicode() + 1));
        return out;
    }
    return QStringLiteral("A") + out;
}

// Keeps the order of `items`, which ReplaceClientKeywords relies on when it takes the first match.
// The pointers are passed on without a change of ownership and must not be null.
QList<ProtocolItem *> ProtocolItems(const QList<ProtocolItem *> &items, const QString &xmlElementId)
{
    QList<ProtocolItem *> out;
    for (ProtocolItem *item : items)
        if (item->xmlElementId() == xmlElementId)
            out.append(item);
    return out;
}

QStringList MaskFields(bool anonymous, const QStringList &fields, const QString &maskedFirst)
{
    if (!anonymous)
        return fields;
    // The result is as long as a non-empty `fields`, because callers read it by position. Empty
    // fields get dashes as well, so the document does not show which ones were blank.
    QStringList out{maskedFirst};
    for (qsizetype i = 1; i < fields.size(); ++i)
        out.append(QStringLiteral("-------"));
    return out;
}
