/*
 * Strips form scaffolding from an item's plain text with three patterns applied in turn.
 */
#include "protocols/QUELBSpecific.h"

#include "protocols/ProtocolItemText.h"
#include "protocols/Rtf.h"

#include <QRegularExpression>

std::optional<QString> QUELBSpecific::CleanText(const ProtocolItemText &item)
{
    if (!item.attributedContent)
        return std::nullopt;
    return CleanPlainText(Rtf::PlainText(*item.attributedContent));
}

QString QUELBSpecific::CleanPlainText(QString text)
{
    const auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
    // The dot stops at a line feed, so one match stays on one line: "[] Schlaf\nText" becomes
    // "Text".
    static const QRegularExpression markerLine(QStringLiteral("\t?\\[\\].+[\n\t]?"), options);
    // Takes the label with up to three dots or ellipses: "Anmerkung: ...\n" disappears completely.
    static const QRegularExpression note(QStringLiteral("\t?Anmerkung:\\s?[…\\.]{0,3}\n?"), options);
    static const QRegularExpression notes(QStringLiteral("\t?Anmerkungen:\\s?[…\\.]{0,3}\n?"), options);
    text.remove(markerLine);
    text.remove(note);
    text.remove(notes);
    return text;
}
