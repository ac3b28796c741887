/*
 * Checks the conversion between QTextDocument and RTF bytes in both directions: a round trip of
 * formatted text, RTF in the style of other programs, input that must be refused, and the base64
 * form. Documents are not compared directly. insert() builds them from TextRun values and runsOf()
 * turns any document back into such values, one list per block, so both sides of a comparison use
 * the same simple form.
 */
#include "protocols/Rtf.h"

#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include "QtPrinters.h"

namespace {

// Text with one uniform format. A point size of 0 and an invalid colour mean that the property is
// not set; insert() and runsOf() both keep to this, so unset and set values stay distinguishable
// in the defaulted comparison.
struct TextRun
{
    QString text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    double pointSize = 0;
    QColor color = QColor();
    bool operator==(const TextRun &) const = default;
};

// An empty block yields an empty list, so blank paragraphs count in a comparison too.
QList<QList<TextRun>> runsOf(const QTextDocument &document)
{
    QList<QList<TextRun>> blocks;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QList<TextRun> runs;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            TextRun run{it.fragment().text(), f.fontWeight() >= QFont::DemiBold, f.fontItalic(), f.fontUnderline(),
                    f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : 0,
                    f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color() : QColor()};
            // Neighbouring fragments of equal format are joined, because two documents with the
            // same look may be split into fragments differently. Every field but the text has to
            // match; a new field in TextRun must be added here as well.
            if (!runs.isEmpty() && runs.last().bold == run.bold && runs.last().italic == run.italic
                && runs.last().underline == run.underline && runs.last().pointSize == run.pointSize
                && runs.last().color == run.color)
                runs.last().text += run.text;
            else
                runs.append(run);
        }
        blocks.append(runs);
    }
    return blocks;
}

// Starts from a fresh format for each run, so nothing carries over from the text before the
// cursor.
void insert(QTextCursor &cursor, const TextRun &run)
{
    QTextCharFormat f;
    f.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(run.italic);
    f.setFontUnderline(run.underline);
    if (run.pointSize > 0)
        f.setFontPointSize(run.pointSize);
    if (run.color.isValid())
        f.setForeground(run.color);
    cursor.insertText(run.text, f);
}

} // namespace

TEST(Rtf, FormattedDocumentRoundTrips)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    insert(cursor, {QStringLiteral("Anliegen: "), true});
    insert(cursor, {QStringLiteral("Schlaf {besser} \\ "), false, true});
    insert(cursor, {QStringLiteral("unterstrichen"), false, false, true, 14});
    cursor.insertBlock();
    insert(cursor, {QStringLiteral("Grün ä ö ü ß € 😀\tTab"), true, true, true, 9.5, QColor(0, 128, 0)});
    insert(cursor, {QStringLiteral("rot"), false, false, false, 0, QColor(200, 0, 0)});
    // U+2028 breaks the line inside a block, so the number of blocks stays the same, yet
    // PlainText() gives it as "\n" like a paragraph end.
    insert(cursor, {QString::fromUtf16(u"Zeile\u2028Umbruch")});
    cursor.insertBlock();
    cursor.insertBlock();
    insert(cursor, {QStringLiteral("nach Leerzeile")});

    const QByteArray rtf = Rtf::WriteRtf(document);
    EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
    // Without the cast, a signed char of 0x80 or more would be negative and pass the check.
    for (char c : rtf)
        EXPECT_LT(uchar(c), 0x80) << "RTF must stay 7-bit";
    const std::unique_ptr<QTextDocument> read = Rtf::ReadRtf(rtf);
    ASSERT_TRUE(read);
    EXPECT_EQ(runsOf(*read), runsOf(document));
    EXPECT_EQ(Rtf::PlainText(*read),
              QStringLiteral("Anliegen: Schlaf {besser} \\ unterstrichen\nGrün ä ö ü ß € 😀\tTabrotZeile\nUmbruch\n\nnach Leerzeile"));
    // Writing what was read gives the same bytes again.
    EXPECT_EQ(Rtf::WriteRtf(*read), rtf);
}

TEST(Rtf, ReadsRtfOfOtherWriters)
{
    const QByteArray rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\deflang1031\n"
        "\\viewkind4\\nouicompat{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;\\f1\\fnil Menlo;}\n"
        "{\\colortbl;\\red255\\green255\\blue255;\\red10\\green20\\blue30;}\n"
        "{\\*\\expandedcolortbl;;\\csgenericrgb\\c0\\c0\\c0;}\n"
        "{\\info{\\author Jemand}}{\\pict\\bin4 }{{x}\n"
        "\\pard\\tx560\\tx1120\\pardirnatural\\partightenfactor0\n\n"
        "\\f0\\fs24 \\cf2 Gespr\\'e4ch \\b fett\\b0  \\i kursiv\\i0  \\ul unter\\ulnone \\\n"
        "\\uc0\\u8364  und \\uc1\\u55357\\u56832 ? Ende\\par\n"
        "\t[] Punkt\\line weiter}";
    const std::unique_ptr<QTextDocument> document = Rtf::ReadRtf(rtf);
    ASSERT_TRUE(document);
    EXPECT_EQ(Rtf::PlainText(*document),
              QString::fromUtf16(u"Gespräch fett kursiv unter\n€ und \U0001F600 Ende\n\t[] Punkt\nweiter"));
    const QList<QList<TextRun>> runs = runsOf(*document);
    ASSERT_GE(runs.size(), 1);
    ASSERT_GE(runs[0].size(), 2);
    EXPECT_EQ(runs[0][0].text, QStringLiteral("Gespräch "));
    EXPECT_EQ(runs[0][0].pointSize, 12);
    EXPECT_EQ(runs[0][0].color, QColor(10, 20, 30));
    EXPECT_TRUE(runs[0][1].bold);
    EXPECT_EQ(runs[0][1].text, QStringLiteral("fett"));
}

TEST(Rtf, RejectsWhatIsNoRtf)
{
    EXPECT_FALSE(Rtf::ReadRtf("Hallo"));
    EXPECT_FALSE(Rtf::ReadRtf(QByteArray()));
    EXPECT_FALSE(Rtf::FromBase64Rtf(QStringLiteral("kein base64!")));
    // Valid base64 whose content is no RTF, so this fails at the second step, not at decoding.
    EXPECT_FALSE(Rtf::FromBase64Rtf(QString::fromLatin1(QByteArray("Hallo").toBase64())));
    EXPECT_FALSE(Rtf::PlainTextOfRtf("{\\fake}"));
    EXPECT_EQ(Rtf::PlainTextOfRtf("{\\rtf1 Hallo}"), QStringLiteral("Hallo"));
}

TEST(Rtf, Base64FormRoundTrips)
{
    const std::unique_ptr<QTextDocument> document = Rtf::FromPlainText(QStringLiteral("Zeile 1\nZeile 2"));
    const QString base64 = Rtf::ToBase64Rtf(*document);
    const std::unique_ptr<QTextDocument> back = Rtf::FromBase64Rtf(base64);
    ASSERT_TRUE(back);
    EXPECT_EQ(Rtf::PlainText(*back), QStringLiteral("Zeile 1\nZeile 2"));
    // The text alone could not tell a paragraph from a line break inside one, since PlainText()
    // gives "\n" for both.
    EXPECT_EQ(back->blockCount(), 2);
}
