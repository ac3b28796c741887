#pragma once
// The engine behind every Excel document: a copy of a template is opened,
// placeholders in braces on its first worksheet are replaced, columns of
// values are written below marker cells (rows are never inserted), stored
// formula results are dropped, and the workbook is saved under a new name.
// Each document kind derives from it and fills its template in its
// constructor, so a constructed exporter is a finished document waiting for
// Save().

#include "documents/xlsx/CellReference.h"
#include "exports/GeneralExportBaseObject.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>
#include <utility>

class AccElement;
class Client;
class DrivingLog;
class QDateTime;
class Session;
class InvoiceData;
class InvoiceDataDummy;
class ProtocolItem;
class QRegularExpression;
class RichText;
namespace xlsx { class Workbook; class Worksheet; }

class ExcelExportBaseObj : public GeneralExportBaseObject
{
public:
    using Cell = xlsx::CellRef;

    // Opens the template into `directory` (with `subDirectory` appended when
    // given). Throws ExcelError when the template cannot be opened or has no
    // worksheet first. A file name with the refused word leaves the
    // exporter without a worksheet: it fills and writes nothing.
    ExcelExportBaseObj(const QUrl &templateUrl, const QUrl &directory, const std::optional<QString> &subDirectory,
                       const std::optional<QString> &fileName);
    ~ExcelExportBaseObj() override;

    std::unique_ptr<xlsx::Workbook> spreadSheet;
    xlsx::Worksheet *workSheet = nullptr;

    // Writes the workbook into `directory` under `fileName`, numbered when
    // the name is taken; none when nothing was written (logged, and why in
    // the user's words into `failure` when given).
    std::optional<QUrl> Save(QString *failure = nullptr);

    // --- Shared fillings ---
    void ReplaceDateKeywords();
    void ReplaceTherapistKeywords();
    void RefreshFormulas();
    void ReplaceClientKeywords(Client *client, bool anonymous);
    void ReplaceInvoiceKeywords(const InvoiceData &bill);
    void FillSingleLineInvoice(const InvoiceDataDummy &dummy, const InvoiceData &bill);
    // Draws the payment code at the first "{QRCode}" cell and clears the
    // placeholder everywhere; no payload clears it without a code.
    void PlaceQRCode(const std::optional<QString> &payload);

    // Finance summary and profit overview: paid and open transactions, the
    // trips of the period, counts and totals.
    void ReplaceFinanceKeywords(const QList<AccElement *> &accElements, const QList<AccElement *> &openAccElements,
                                const QList<DrivingLog *> &drivingLogs, const QDateTime &dateFrom,
                                const QDateTime &dateTo);
    void FillTransactionRows(const QList<AccElement *> &accElements, const QString &prefix);
    void FillDrivingLogRows(const QList<DrivingLog *> &drivingLogs);
    static QString ServiceText(const AccElement *accElement);
    static QString ReceiverDisplayName(const AccElement *accElement);
    static QString DrivingLogAmountText(const DrivingLog *drivingLog);

    // Confirmation of attendance: dates, count, duration, costs, the
    // sentence and five diagnosis slots.
    void ReplaceProofKeywords(Client *client);

    // Protocol workbooks: one row per session, or one session's boxes.
    void ReplaceShortprotocolKeywords(const QList<Session *> &sessions);
    void ReplaceLongprotocolKeywords(Session *session);
    // The boxes (number: header) of the sessions' short protocols in the
    // short-protocol workbook, or of their long protocols in the long one,
    // that the template has no place for; filled by the two fills above.
    QMap<int, QString> leftOutBoxes;
    // What the user is told about them; empty when nothing was left out.
    static QString LeftOutBoxesText(bool longProtocol, const QMap<int, QString> &boxes);

    // --- Cell operations on the worksheet ---
    // The cell's text; empty for formulas and cells that hold no text.
    QString CellText(Cell cell) const;
    // The first cell in row-major order whose text contains the keyword.
    std::optional<Cell> FindCell(const QString &keyword) const;
    // Cells with a match holding a group, with the first group's text.
    QList<std::pair<Cell, QString>> FindCells(const QRegularExpression &pattern) const;
    // Writes the text, or the number it spells unless `asText`, `rowOffset`
    // rows below `cell`; nothing given writes nothing.
    void SetCellValue(Cell cell, int rowOffset, const std::optional<QString> &text, bool asText);
    void SetCellText(Cell cell, int rowOffset, const std::optional<QString> &text);
    void SetCellAttributedText(Cell cell, int rowOffset, const std::optional<RichText> &text);
    void SetCellNumber(Cell cell, int rowOffset, double value);
    void ReplaceKeyword(const QString &keyword, const std::optional<QString> &value, bool replaceInText, bool asText);
    void FillColumn(const QString &keyword, const QList<std::optional<QString>> &values);

    // The number a cell text spells: an optional sign, digits and at most
    // one comma with digits ("12,50", "-3"). A text starting with "0" and a
    // further digit stays text (postal codes, phone numbers), and so does
    // one with more digits than a spreadsheet keeps.
    static std::optional<double> NumberFromText(const QString &text);

    // The address of the support's ticket page; a setting.
    static QUrl SupportTicketUrl();

protected:
    // The worksheet's cell below `cell`.
    static Cell Below(Cell cell, int rowOffset) { return Cell{cell.column, cell.row + rowOffset}; }
};

// --- Helpers of the fill operations ---
void SetTextBelow(xlsx::Worksheet *worksheet, const std::optional<xlsx::CellRef> &cell,
                  const std::optional<QString> &text, int rowOffset);
// "HH:MM" of whole seconds (truncated); hours go past 24.
QString FormatHoursMinutes(double seconds);
// "Bar", "Unbar" or "".
QString PaymentMethodText(const AccElement *accElement);
// The column after the given letters: "" -> "A", "AZ" -> "BA", "ZZ" -> "AAA".
QString NextColumnName(const QString &column);
QList<ProtocolItem *> ProtocolItems(const QList<ProtocolItem *> &items, const QString &xmlElementId);
// The thirteen person texts, or `maskedFirst` and "-------" twelve times.
QStringList MaskFields(bool anonymous, const QStringList &fields, const QString &maskedFirst);
