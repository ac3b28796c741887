/*
 * Builds the text of a payment code and draws any text as a QR code. EpcPaymentPayload checks
 * amount and account, takes the IBAN from FirstValidIban and lets ValidCreditorReference decide
 * where the reference goes; both lean on the same mod 97 check. GetImage does the drawing, and
 * GetPng and GetDataUrl encode its result. Every step that can fail answers with an empty
 * optional.
 */
#include "documents/QRCode.h"

#include "accounting/Money.h"
#include "shell/Extensions.h"

#include <QBuffer>
#include <QImageWriter>

#include <qrencode.h>

namespace {

// Counted in modules and added on each side, so the width of a code grows by 8.
constexpr int quietZone = 4;

// Expects capitals and digits only, since every character that is no digit is taken for a letter
// from A on. The remainder is taken at each step, so it stays below 97 and the long number never
// has to fit an int. "RF18539007547034" becomes "539007547034RF18": the digits up to the R leave
// 39, R (27) makes 47, F (15) makes 59, 1 makes 9, and 8 makes 98, which leaves 1.
bool checkDigitsHold(const QString &iban)
{
    // ISO 13616: the first four characters move to the end, letters count
    // 10 to 35, and the number must leave 1 divided by 97.
    const QString moved = iban.mid(4) + iban.left(4);
    int remainder = 0;
    for (const QChar c : moved) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9') {
            remainder = (remainder * 10 + int(u - u'0')) % 97;
        } else {
            const int value = int(u - u'A') + 10;
            // A letter stands for two digits, 10 to 35, so the remainder moves two places instead
            // of one.
            remainder = (remainder * 100 + value) % 97;
        }
    }
    return remainder == 1;
}

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool isAsciiAlnum(QChar c)
{
    return isAsciiLetter(c) || isAsciiDigit(c);
}

}

std::optional<QImage> QRCode::GetImage(int scaleX, int scaleY) const
{
    if (scaleX < 1 || scaleY < 1)
        return std::nullopt;
    const QByteArray bytes = string.toUtf8();
    // Version 0 lets the library choose the smallest code that holds the bytes. Null means it
    // could not make one, for example from too long a text.
    QRcode *code = QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0,
                                     QR_ECLEVEL_M);
    if (!code)
        return std::nullopt;
    const int modules = code->width + 2 * quietZone;
    // The smallest code has 21 modules: at scale 4 that gives (21 + 8) * 4 = 116 pixels a side.
    QImage image(modules * scaleX, modules * scaleY, QImage::Format_Grayscale8);
    // A new QImage has undefined content, and the loops below write the black modules only.
    image.fill(255);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // The lowest bit of a module's byte is its colour, 1 for black; the other bits
            // describe its role in the code and must be masked off.
            if (!(code->data[y * code->width + x] & 1))
                continue;
            for (int py = 0; py < scaleY; ++py) {
                // Rows may be padded to a multiple of four bytes, so each one is fetched by
                // scanLine() and not computed from the width.
                uchar *line = image.scanLine((y + quietZone) * scaleY + py);
                std::fill(line + (x + quietZone) * scaleX, line + (x + quietZone + 1) * scaleX, uchar(0));
            }
        }
    }
    QRcode_free(code);
    return image;
}

// One scale for both directions keeps the modules square.
std::optional<QByteArray> QRCode::GetPng(int scale) const
{
    const std::optional<QImage> image = GetImage(scale, scale);
    if (!image)
        return std::nullopt;
    return imageData(*image, "png");
}

std::optional<QString> QRCode::GetDataUrl() const
{
    const std::optional<QImage> image = GetImage(4, 4);
    if (!image)
        return std::nullopt;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    if (!writer.write(*image))
        return std::nullopt;
    const QByteArray base64 = jpeg.toBase64();
    QString out = QStringLiteral("data:image/jpeg;base64,");
    // No line end follows the last piece, and the first 64 characters continue the line of the
    // prefix.
    for (qsizetype at = 0; at < base64.size(); at += 64) {
        if (at > 0)
            out += QStringLiteral("\r\n");
        out += QString::fromLatin1(base64.mid(at, 64));
    }
    return out;
}

std::optional<QString> FirstValidIban(const QString &text)
{
    for (qsizetype start = 0; start + 4 <= text.size(); ++start) {
        // A start inside a word is skipped, so the tail of a longer word or number is not taken
        // for a country code.
        if (start > 0 && isAsciiAlnum(text.at(start - 1)))
            continue;
        if (!isAsciiLetter(text.at(start)) || !isAsciiLetter(text.at(start + 1)) || !isAsciiDigit(text.at(start + 2))
            || !isAsciiDigit(text.at(start + 3)))
            continue;
        // The characters after the check digits, with the places where a
        // word ends: an IBAN ends where a group does.
        QString compact = text.mid(start, 4).toUpper();
        // Holds lengths of `compact`, not positions in the text, so a candidate can be cut off
        // with left().
        QList<qsizetype> groupEnds;
        qsizetype i = start + 4;
        while (i < text.size() && compact.size() < 34) {
            if (isAsciiAlnum(text.at(i))) {
                compact += text.at(i).toUpper();
                ++i;
                if (i >= text.size() || !isAsciiAlnum(text.at(i)))
                    groupEnds.append(compact.size());
                continue;
            }
            // One blank between two groups is stepped over; a second blank, a line end or
            // punctuation ends the candidate.
            if (text.at(i) == u' ' && i + 1 < text.size() && isAsciiAlnum(text.at(i + 1))
                && isAsciiAlnum(text.at(i - 1))) {
                ++i;
                continue;
            }
            break;
        }
        // The longest candidate is tried first, because following words may have been collected
        // too. An IBAN of 22 characters in blocks of four followed by "Bank" gives the ends 8, 12,
        // 16, 20, 22 and 26: 26 fails the check digits, then 22 holds.
        for (qsizetype k = groupEnds.size() - 1; k >= 0; --k) {
            const qsizetype length = groupEnds.at(k);
            if (length < 15 || length > 34)
                continue;
            const QString candidate = compact.left(length);
            if (checkDigitsHold(candidate))
                return candidate;
        }
    }
    return std::nullopt;
}

std::optional<QString> ValidCreditorReference(const QString &text)
{
    QString compact;
    for (const QChar c : text)
        if (c != u' ')
            compact += c.toUpper();
    // "RF", two check digits, 1 to 21 letters or digits.
    if (compact.size() < 5 || compact.size() > 25 || !compact.startsWith(QStringLiteral("RF"))
        || !isAsciiDigit(compact.at(2)) || !isAsciiDigit(compact.at(3)))
        return std::nullopt;
    // Must come before the check digits, which would count any other character as a letter.
    for (qsizetype i = 4; i < compact.size(); ++i)
        if (!isAsciiAlnum(compact.at(i)))
            return std::nullopt;
    // The same check as an IBAN's: ISO 7064 mod 97-10.
    if (!checkDigitsHold(compact))
        return std::nullopt;
    return compact;
}

std::optional<QString> EpcPaymentPayload(const QString &name, const QString &account, double amount,
                                         const QString &reference)
{
    // A code asking to pay nothing, a negative or an impossible sum would
    // only confuse a banking app.
    if (!Money::isPositive(amount) || Money::compare(amount, 999999999.99) > 0)
        return std::nullopt;
    // A code with an account that is no IBAN cannot be paid.
    const std::optional<QString> iban = FirstValidIban(account);
    if (!iban)
        return std::nullopt;
    QString beneficiary = name;
    // The elements are separated by line ends, so one inside the name would push the IBAN and all
    // that follows to a wrong line. The pair goes first, to become one blank and not two.
    beneficiary.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    beneficiary.replace(u'\n', u' ');
    beneficiary.replace(u'\r', u' ');
    beneficiary = beneficiary.trimmed().left(70);
    QString remittance = reference;
    remittance.replace(u'\n', u' ');
    remittance.replace(u'\r', u' ');
    remittance = remittance.trimmed();
    // Line 10 takes only a creditor reference; anything else there makes
    // banking apps refuse the code or drop the reference, so an invoice
    // number goes into the free remittance text of line 11.
    const std::optional<QString> creditorReference = ValidCreditorReference(remittance);

    QStringList lines{QStringLiteral("BCD"),
                      QStringLiteral("002"),
                      QStringLiteral("1"),
                      QStringLiteral("SCT"),
                      QStringLiteral(""),
                      beneficiary,
                      *iban,
                      QStringLiteral("EUR") + Money::amountText(amount),
                      QStringLiteral(""),
                      creditorReference.value_or(QStringLiteral("")),
                      creditorReference ? QStringLiteral("") : remittance.left(140)};
    // The guideline allows no separator after the last element that holds something.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines.join(QStringLiteral("\r\n"));
}
