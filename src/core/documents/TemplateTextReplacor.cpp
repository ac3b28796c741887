/*
 * Turns a layout into finished text by cutting it into plain stretches and item blocks and
 * replacing the placeholders in each with values asked of a list of sources. fillOnce does the
 * cutting and hands every stretch to appendFilled, which asks the sources in order, then formats
 * and escapes the answer. The methods of the class differ mainly in the sources they pass and in
 * whether unanswered placeholders stay. A second call reads the result of the first, values
 * included, so a fill that must leave values alone has to pass all its sources at once, as
 * FillReceipt does.
 */
#include "documents/TemplateTextReplacor.h"

#include "brunnelhaven/ResponseRecords.h"
#include "documents/PdfGeneratorBase.h"
#include "documents/QRCode.h"
#include "model/Therapist.h"
#include "shell/Extensions.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

namespace {

const QRegularExpression &placeholderPattern()
{
    // Group 1 is the key path and group 2 whatever follows it up to the closing brace: "{amount
    // EUR}" gives "amount" and " EUR", and the second part is printed right after the value.
    static const QRegularExpression pattern(QStringLiteral("\\{([a-zA-Z0-9_\\.]+)([^\\}]{0,})\\}"));
    return pattern;
}

QString escapedHtml(const QString &value)
{
    // Each character is looked at once, so the ampersand an escape brings in is not escaped again.
    // The double quote is covered because a value may stand inside a quoted attribute.
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'&':
            out += QStringLiteral("&amp;");
            break;
        case u'<':
            out += QStringLiteral("&lt;");
            break;
        case u'>':
            out += QStringLiteral("&gt;");
            break;
        case u'"':
            out += QStringLiteral("&quot;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

const QRegularExpression &itemBlockPattern()
{
    // The lazy match ends a block at the first closing mark, so two blocks in one layout stay
    // separate; the character class also takes line breaks, which a plain dot would not.
    static const QRegularExpression block(QStringLiteral("\\{BelegElemente\\{([\\s\\S]+?)\\}BelegElemente\\}"));
    return block;
}

// Appends `segment` with each placeholder filled from the first source that
// answers it; an unanswered one stays, or goes when `removeUnanswered`.
void appendFilled(QString &out, const QString &segment, const QList<const KeyValueSource *> &sources,
                  bool removeUnanswered)
{
    // End of the last placeholder handled; the layout text between it and the next match is copied
    // unchanged.
    qsizetype at = 0;
    for (auto it = placeholderPattern().globalMatch(segment); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(segment).mid(at, m.capturedStart() - at);
        at = m.capturedEnd();
        std::optional<QVariant> value;
        // The first source with an answer wins, and an empty text counts as an answer, so later
        // sources are not asked.
        for (const KeyValueSource *source : sources)
            if ((value = source->ValueForKeyPath(m.captured(1))))
                break;
        // Only the value is escaped; the rest from inside the braces belongs to the layout and
        // goes in as written.
        if (value)
            out += escapedHtml(TemplateTextReplacor::FormatValue(*value)) + m.captured(2);
        else if (!removeUnanswered)
            out += m.captured(0);
    }
    out += QStringView(segment).mid(at);
}

// One pass over the layout: what a value brings in is never read as a
// placeholder or an item block afterwards. Inside an item block the line
// answers first, then `sources`.
QString fillOnce(const QString &text, const QList<const KeyValueSource *> &lines,
                 const QList<const KeyValueSource *> &sources, bool removeUnanswered)
{
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    for (auto it = itemBlockPattern().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch block = it.next();
        // Blocks must be cut out before placeholders are filled, because the opening mark of a
        // block also fits the placeholder pattern.
        appendFilled(out, text.mid(at, block.capturedStart() - at), sources, removeUnanswered);
        const QString inner = block.captured(1);
        // One copy of the block's inside per line; with no lines the block vanishes from the
        // output.
        for (const KeyValueSource *line : lines)
            appendFilled(out, inner, QList<const KeyValueSource *>{line} + sources, removeUnanswered);
        at = block.capturedEnd();
    }
    appendFilled(out, text.mid(at), sources, removeUnanswered);
    return out;
}

QList<NamedAccessValues> receiptLines(const InvoiceResponseRecord &receipt)
{
    // A receipt without an item list gives no lines, and null entries are skipped. The values only
    // point at the items, so the receipt must outlive the returned list.
    QList<NamedAccessValues> lines;
    if (const auto &items = receipt.items())
        for (const std::shared_ptr<ReceiptElement> &item : *items)
            if (item)
                lines.append(NamedAccessValues(*item));
    return lines;
}

QList<const KeyValueSource *> pointersTo(const QList<NamedAccessValues> &values)
{
    // Points into the elements of `values`, so the caller has to keep that list alive and
    // unchanged while the pointers are in use.
    QList<const KeyValueSource *> out;
    for (const NamedAccessValues &v : values)
        out.append(&v);
    return out;
}

}

KeyValueSource::~KeyValueSource() = default;

std::optional<QVariant> NamedAccessValues::ValueForKeyPath(const QString &keyPath) const
{
    // Splits at the last dot: "a.b.base64EncodedQRCode" looks for the record at "a.b". Without a
    // dot the index is -1, the key is the whole path and the record itself is asked.
    const qsizetype dot = keyPath.lastIndexOf(QLatin1Char('.'));
    const QString key = keyPath.mid(dot + 1);
    if (key == QStringLiteral("base64EncodedQRCode") || key == QStringLiteral("base64EncodedQRCode2")) {
        const NamedAccess *record = dot < 0 ? m_record : m_record->RecordForKeyPath(keyPath.left(dot));
        // The cast also fails for a null record; then, as for a record that is no signature, the
        // path goes through the ordinary lookup below.
        if (const auto *signature = dynamic_cast<const Signature *>(record)) {
            const std::optional<QString> code = key.endsWith(u'2') ? signature->signature_cancellation_code()
                                                                    : signature->signature_code();
            // A missing code or image still answers, so the placeholder is filled rather than left
            // in the layout.
            return QVariant(QRCode(code.value_or(QString())).GetDataUrl().value_or(QString()));
        }
    }
    if (const std::optional<QString> text = m_record->ValueForKeyPath(keyPath))
        return QVariant(*text);
    return std::nullopt;
}

std::optional<QVariant> TherapistValues::ValueForKeyPath(const QString &keyPath) const
{
    // Without a practitioner nothing is answered, and the next source in the list gets its turn.
    if (!m_therapist)
        return std::nullopt;
    const Therapist *t = m_therapist;
    // An unset field answers with empty text, so its placeholder disappears instead of staying
    // visible.
    const auto text = [](const QString &value) { return QVariant(value.isNull() ? QStringLiteral("") : value); };
    if (keyPath == Therapist::Keys::name)
        return text(t->name());
    if (keyPath == Therapist::Keys::adressStreetHouse)
        return text(t->adressStreetHouse());
    if (keyPath == Therapist::Keys::adressVillage)
        return text(t->adressVillage());
    if (keyPath == Therapist::Keys::profession)
        return text(t->profession());
    if (keyPath == Therapist::Keys::psychotherapyType)
        return text(t->psychotherapyType());
    if (keyPath == Therapist::Keys::bankData)
        return text(t->bankData());
    if (keyPath == Therapist::Keys::numberOfDaysForPayment)
        return QVariant(t->numberOfDaysForPayment());
    return std::nullopt;
}

void TemplateTextReplacor::ReplaceReceipt(const InvoiceResponseRecord &receipt)
{
    // `lines` and `fields` must be locals that live until fillOnce returns, since it receives only
    // pointers to them.
    const QList<NamedAccessValues> lines = receiptLines(receipt);
    const NamedAccessValues fields(receipt);
    text = fillOnce(text, pointersTo(lines), {&fields}, false);
}

void TemplateTextReplacor::FillReceipt(const InvoiceResponseRecord &receipt,
                                       const QList<const KeyValueSource *> &others)
{
    const QList<NamedAccessValues> lines = receiptLines(receipt);
    const NamedAccessValues fields(receipt);
    // The receipt stands before `others`, so a key both know takes the receipt's value.
    text = fillOnce(text, pointersTo(lines), QList<const KeyValueSource *>{&fields} + others, true);
}

QString TemplateTextReplacor::ReplaceItemBlocks(const QString &text, const QList<const KeyValueSource *> &items)
{
    // With no other sources, placeholders outside the blocks, and those a line cannot answer, stay
    // for a later fill.
    return fillOnce(text, items, {}, false);
}

QString TemplateTextReplacor::ReplaceKeywords(const QString &text, const KeyValueSource &object)
{
    QString out;
    appendFilled(out, text, {&object}, false);
    return out;
}

QString TemplateTextReplacor::FormatValue(const QVariant &value)
{
    // Goes by the stored type, not by the look of the value: a true boolean becomes the number 1,
    // while a text is examined further down.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return toString(value.toDouble(), 2);
    default:
        break;
    }
    if (value.typeId() != QMetaType::QString)
        return value.toString();
    const QString text = value.toString();
    // The whole text has to fit the pattern: "2024-03-05 14:07:00" becomes "05.03.2024 14:07:00",
    // but a date without a time is no match and goes on to the checks below.
    const QDateTime date = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (date.isValid())
        return QLocale(QLocale::German, QLocale::Germany).toString(date, QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    // Digits alone are numbers, ids and codes as the service wrote them.
    static const QRegularExpression digitsOnly(QStringLiteral("^[0-9]+$"));
    // "12.50", "-5" and "1e3" count as decimals; "0012" fits this pattern too, which is why the
    // digits-only test has to come first.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!digitsOnly.match(text).hasMatch() && decimal.match(text).hasMatch()) {
        bool ok = false;
        // The C locale reads the dot as the decimal point whatever the user's locale is.
        const double number = QLocale::c().toDouble(text, &ok);
        if (ok)
            return toString(number, 2);
    }
    return text;
}

void TemplateTextReplacor::RemoveUnusedKeywords()
{
    QString out;
    // With an empty source list every placeholder is unanswered, so all of them go, along with the
    // rest inside their braces.
    appendFilled(out, text, {}, true);
    text = out;
}

void TemplateTextReplacor::CreatePdf(const QUrl &url, std::function<void()> finished) const
{
    // Takes `text` as it stands, so all filling and removing has to be done before this call.
    PdfGeneratorBase::PrintLater(text, url, false, std::move(finished));
}
