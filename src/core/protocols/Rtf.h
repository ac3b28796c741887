#pragma once
// Rich text of protocol boxes and template defaults is kept as RTF. Qt reads
// no RTF, so this reads and writes the part of it the program produces and
// meets: plain text, bold, italic, underline, font size, colour, paragraphs
// and line breaks. Everything else in a file (fonts, styles, pictures, …) is
// skipped while reading.

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class QTextDocument;

namespace Rtf {

// None when the bytes are no RTF.
std::unique_ptr<QTextDocument> ReadRtf(const QByteArray &rtf);
QByteArray WriteRtf(const QTextDocument &document);

// The text without formatting: paragraphs and line breaks as line feeds.
QString PlainText(const QTextDocument &document);
std::optional<QString> PlainTextOfRtf(const QByteArray &rtf);

// The form templates store: Base64 of RTF. None for invalid Base64 or RTF.
std::unique_ptr<QTextDocument> FromBase64Rtf(const QString &base64);
QString ToBase64Rtf(const QTextDocument &document);

std::unique_ptr<QTextDocument> FromPlainText(const QString &text);

}
