/*
 * Checks how stored protocol items become readable text and how edits to them become a history of
 * changes. The ProtocolManager tests look up an item's style in a template library and use it to
 * place headings, labels and answers; the ProtocolItemRules tests settle which value counts as
 * empty, which text is current and what an autosave tick records. The QUELBSpecific tests strip
 * marker lines from such text. Small helpers at the top build libraries and items and reduce rich
 * text fragments to strings that can be compared.
 */
#include "protocols/ProtocolElementStyle.h"
#include "protocols/ProtocolItemText.h"
#include "protocols/ProtocolManager.h"
#include "protocols/ProtocolTemplateManager.h"
#include "protocols/QUELBSpecific.h"
#include "protocols/Rtf.h"
#include "protocols/SessionTemplateLibrary.h"
#include "protocols/Template.h"
#include "protocols/TextDiff.h"

#include <QFile>
#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include "QtPrinters.h"

namespace {

// Gives null when the resource cannot be opened. The library built from it would then hold a null
// template, so the names passed in have to match shipped files.
std::shared_ptr<Template> shipped(const QString &name)
{
    QFile file(ProtocolTemplateManager::ResourceFolder + name + QStringLiteral(".xml"));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return Template::ReadXml(file.readAll());
}

// A template with headings, collapsed and filtered sections.
std::shared_ptr<Template> richTemplate()
{
    // The macro has to expand to a string literal, since it is joined with the file name at
    // compile time.
    QFile file(QStringLiteral(SORVALIN_FIXTURES_DIR "/RichSessionTemplate.xml"));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return Template::ReadXml(file.readAll());
}

// The fixture template comes first and supplies the ds_ ids; the q_ ids come from QUELBv5 and the
// a_ ids from the anamnesis template. Each test gets its own freshly parsed copy, so changing one
// library does not affect another test.
SessionTemplateLibrary shippedLibrary()
{
    SessionTemplateLibrary library;
    library.sessionTemplates = {richTemplate(), shipped(QStringLiteral("QUELBv5"))};
    library.anamneseTemplate = shipped(QStringLiteral("AnamneseQUELB"));
    return library;
}

// Sets only id and content. Header, rich text and stored style type stay at their defaults, and
// tests that need them assign them afterwards.
ProtocolItemText item(const QString &id, std::optional<QString> content = std::nullopt)
{
    ProtocolItemText i;
    i.xmlElementId = id;
    i.content = std::move(content);
    return i;
}

// Line breaks inside a fragment are kept, so a heading appears as "Interventionen\n" while labels
// and answers have no break at the end.
QStringList linesOf(const QList<QTextDocumentFragment> &entries)
{
    QStringList lines;
    for (const QTextDocumentFragment &f : entries)
        lines.append(f.toPlainText());
    return lines;
}

// A fragment does not expose its character formats, so it is put into a scratch document and read
// from there. Only the first run of the first block is looked at, which means a fragment that
// turns bold later on counts as not bold.
bool isBold(const QTextDocumentFragment &fragment)
{
    QTextDocument document;
    QTextCursor(&document).insertFragment(fragment);
    return document.begin().begin().fragment().charFormat().fontWeight() >= QFont::Bold;
}

} // namespace

TEST(ProtocolManager, GetStyleSearchesSessionTemplatesFirst)
{
    SessionTemplateLibrary library = shippedLibrary();
    // The id ds_verlauf now exists in both places with different headers, so the header returned
    // tells which one won. The id nur_hier exists only in the anamnesis template and proves that
    // it is searched as well.
    const auto duplicate = Template::ReadXml(
        R"(<T name="Anamnese"><ProtocolStyles><ProtocolStyleGroup>
             <ProtocolElementStyle id="ds_verlauf" header="aus der Anamnese"/>
             <ProtocolElementStyle id="nur_hier" header="Nur hier"/>
           </ProtocolStyleGroup></ProtocolStyles></T>)");
    library.anamneseTemplate = duplicate;
    EXPECT_EQ(ProtocolManager::GetStyle(&library, QStringLiteral("ds_verlauf"))->header(), QStringLiteral("Verlauf"));
    EXPECT_EQ(ProtocolManager::GetStyle(&library, QStringLiteral("nur_hier"))->header(), QStringLiteral("Nur hier"));
    EXPECT_FALSE(ProtocolManager::GetStyle(&library, QStringLiteral("unbekannt")));
    // A missing id and a missing library both give no style, so callers can pass on what they have
    // without checking it first.
    EXPECT_FALSE(ProtocolManager::GetStyle(&library, std::nullopt));
    EXPECT_FALSE(ProtocolManager::GetStyle(nullptr, QStringLiteral("ds_verlauf")));
}

TEST(ProtocolManager, HeadingOnlyAboveTheFirstBoxThatHoldsSomething)
{
    const SessionTemplateLibrary library = shippedLibrary();
    // The collapse heading "Interventionen" lists ds_methode and ds_interventionen.
    const QList<ProtocolItemText> filled = {item(QStringLiteral("ds_c_interventionen")),
                                            item(QStringLiteral("ds_methode")),
                                            item(QStringLiteral("ds_interventionen"), QStringLiteral("Exposition"))};
    const QList<QTextDocumentFragment> entries = ProtocolManager::CreateAttributedContent(&library, filled);
    // The heading is held back while ds_methode is empty and written once ds_interventionen has
    // content. The second entry is that box's own label, which happens to share the heading's word
    // but ends in a colon and is not bold.
    EXPECT_EQ(linesOf(entries), (QStringList{QStringLiteral("Interventionen\n"), QStringLiteral("Interventionen:"),
                                             QStringLiteral("Exposition")}));
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_TRUE(isBold(entries[0]));
    EXPECT_FALSE(isBold(entries[1]));

    const QList<ProtocolItemText> empty = {item(QStringLiteral("ds_c_interventionen")),
                                           item(QStringLiteral("ds_methode")),
                                           item(QStringLiteral("ds_interventionen"))};
    // With no filled box the waiting heading is never written, so the result is empty and not a
    // lone title.
    EXPECT_TRUE(ProtocolManager::CreateAttributedContent(&library, empty).isEmpty());

    // Empty under one heading, filled under the next: only the second heading.
    const QList<ProtocolItemText> second = {item(QStringLiteral("ds_h_sitzung")), item(QStringLiteral("ds_thema")),
                                            item(QStringLiteral("ds_c_interventionen")),
                                            item(QStringLiteral("ds_methode"), QStringLiteral("Imagination"))};
    // The heading ds_h_sitzung is dropped because its box ds_thema is empty; it must not carry
    // over to the next section.
    EXPECT_EQ(linesOf(ProtocolManager::CreateAttributedContent(&library, second)),
              (QStringList{QStringLiteral("Interventionen\n"), QStringLiteral("Methode:"),
                           QStringLiteral("Imagination")}));
}

TEST(ProtocolManager, NestedHeadingsAreWrittenTogetherOuterFirst)
{
    SessionTemplateLibrary library;
    library.sessionTemplates = {Template::ReadXml(
        R"(<T><ProtocolStyles><ProtocolStyleGroup>
             <ProtocolElementStyle id="aussen" type="Text" header="Außen"><item>innen</item></ProtocolElementStyle>
             <ProtocolElementStyle id="innen" type="Collapse" header="Innen"><item>box</item></ProtocolElementStyle>
             <ProtocolElementStyle id="box" type="TextBox" header="Frage:"/>
             <ProtocolElementStyle id="filter" type="Filter" header="Filter"/>
           </ProtocolStyleGroup></ProtocolStyles></T>)")};
    // A filter only steers what is shown. Even with the content "x" it must leave no line in the
    // result.
    ProtocolItemText stored = item(QStringLiteral("filter"), QStringLiteral("x"));
    stored.storedStyleType = QStringLiteral("Filter");
    // An item without an id has no style and thus no label, yet its content must not get lost: it
    // is written as a line of its own.
    ProtocolItemText loose;
    loose.content = QStringLiteral("ohne Stil");
    const QList<ProtocolItemText> items = {item(QStringLiteral("aussen")), item(QStringLiteral("innen")),
                                           item(QStringLiteral("box"), QStringLiteral("Antwort")), stored, loose};
    // Both headings wait until "box" turns out to be filled and then appear in the order outer,
    // inner, label, answer.
    EXPECT_EQ(linesOf(ProtocolManager::CreateAttributedContent(&library, items)),
              (QStringList{QStringLiteral("Außen\n"), QStringLiteral("Innen\n"), QStringLiteral("Frage:"),
                           QStringLiteral("Antwort"), QStringLiteral("ohne Stil")}));
}

TEST(ProtocolManager, CheckBoxesAsJaOrNein)
{
    const SessionTemplateLibrary library = shippedLibrary();
    // The spelling matters: "false" is an answer and gives "nein", whereas "False" counts as never
    // answered and gives no lines, just like missing content.
    const struct
    {
        std::optional<QString> content;
        QStringList lines;
    } cases[] = {
        {QStringLiteral("true"), {QStringLiteral("Raucher:"), QStringLiteral("ja")}},
        {QStringLiteral("True"), {QStringLiteral("Raucher:"), QStringLiteral("ja")}},
        {QStringLiteral("false"), {QStringLiteral("Raucher:"), QStringLiteral("nein")}},
        {QStringLiteral("False"), {}},
        {std::nullopt, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(linesOf(ProtocolManager::CreateAttributedContent(&library, {item(QStringLiteral("a_raucher"), c.content)})),
                  c.lines)
            << c.content.value_or(QStringLiteral("(none)")).toStdString();
}

TEST(ProtocolManager, RichTextStillHoldingTheTemplateDefaultCountsAsEmpty)
{
    const SessionTemplateLibrary library = shippedLibrary();
    const auto style = ProtocolManager::GetStyle(&library, QStringLiteral("q_befund"));
    ASSERT_TRUE(style);
    // The unique_ptr owns the document and the item below only points to it, so it has to live
    // until the last check.
    const std::unique_ptr<QTextDocument> untouched = style->attributedContentString();
    ASSERT_TRUE(untouched);
    ProtocolItemText box = item(QStringLiteral("q_befund"));
    box.attributedContent = untouched.get();
    // The style is needed here: the box does hold text, and only the comparison with the
    // template's default shows that nobody has filled it in.
    EXPECT_TRUE(ProtocolItemRules::IsEmpty(box, style.get()));
    EXPECT_TRUE(ProtocolManager::CreateAttributedContent(&library, {box}).isEmpty());

    // A new cursor stands at the start, so the sentence goes before the default text. The box
    // points to this same document and sees the change without being assigned again.
    QTextCursor(untouched.get()).insertText(QStringLiteral("Klient wirkt müde. "));
    EXPECT_FALSE(ProtocolItemRules::IsEmpty(box, style.get()));
    const QList<QTextDocumentFragment> entries = ProtocolManager::CreateAttributedContent(&library, {box});
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].toPlainText(), QStringLiteral("Psychischer Befund:"));
    EXPECT_TRUE(entries[1].toPlainText().startsWith(QStringLiteral("Klient wirkt müde. Bewusstsein:")));
}

TEST(ProtocolItemRules, BoolTextAndEmptiness)
{
    EXPECT_TRUE(ProtocolItemRules::BoolFromContent(QStringLiteral("true")));
    EXPECT_TRUE(ProtocolItemRules::BoolFromContent(QStringLiteral("True")));
    // Only the two spellings "true" and "True" mean yes; this is no general comparison without
    // regard to case.
    EXPECT_FALSE(ProtocolItemRules::BoolFromContent(QStringLiteral("TRUE")));
    EXPECT_FALSE(ProtocolItemRules::BoolFromContent(std::nullopt));
    EXPECT_EQ(ProtocolItemRules::ContentFromBool(false), QStringLiteral("false"));

    const std::unique_ptr<QTextDocument> rich = Rtf::FromPlainText(QStringLiteral("reich"));
    ProtocolItemText both = item(QStringLiteral("x"), QStringLiteral("schlicht"));
    both.attributedContent = rich.get();
    // With both forms present the two functions differ: CurrentText takes the plain content,
    // GetText the rich text. Swapping one for the other changes the result wherever the two have
    // drifted apart.
    EXPECT_EQ(ProtocolItemRules::CurrentText(both), QStringLiteral("schlicht"));
    EXPECT_EQ(ProtocolItemRules::GetText(both), QStringLiteral("reich"));
    ProtocolItemText none;
    EXPECT_FALSE(ProtocolItemRules::CurrentText(none));
    EXPECT_TRUE(ProtocolItemRules::IsEmpty(none, nullptr));
    // This pair is the rule behind the check box lines: "False" is an untouched box, "false" a
    // deliberate no.
    EXPECT_TRUE(ProtocolItemRules::IsEmpty(item(QStringLiteral("x"), QStringLiteral("False")), nullptr));
    EXPECT_FALSE(ProtocolItemRules::IsEmpty(item(QStringLiteral("x"), QStringLiteral("false")), nullptr));
}

TEST(ProtocolManager, TextWithChildren)
{
    SessionTemplateLibrary library;
    // The style "kreis" lists itself as its first child, which would recurse without end if
    // visited items were not skipped.
    library.sessionTemplates = {Template::ReadXml(
        R"(<T><ProtocolStyles><ProtocolStyleGroup>
             <ProtocolElementStyle id="thema"><item>sub</item></ProtocolElementStyle>
             <ProtocolElementStyle id="sub"/>
             <ProtocolElementStyle id="kreis"><item>kreis</item><item>sub</item></ProtocolElementStyle>
           </ProtocolStyleGroup></ProtocolStyles></T>)")};
    ProtocolItemText thema = item(QStringLiteral("thema"), QStringLiteral("A"));
    thema.header = QStringLiteral("Thema");
    ProtocolItemText sub = item(QStringLiteral("sub"), QStringLiteral("B"));
    sub.header = QStringLiteral("Sub");
    // No header is set, so its text is written without a label: "C" and a line break, not a colon
    // and tab.
    ProtocolItemText kreis = item(QStringLiteral("kreis"), QStringLiteral("C"));
    const QList<ProtocolItemText> items = {thema, sub, kreis};
    // Each filled item adds its header, a colon, a tab, a space, the text and a line break. The
    // child "sub" follows its parent because the style of "thema" lists it.
    EXPECT_EQ(ProtocolManager::GetTextWithChildren(&library, items[0], items),
              QStringLiteral("Thema:\t A\nSub:\t B\n"));
    // A style listing itself is not followed round and round.
    EXPECT_EQ(ProtocolManager::GetTextWithChildren(&library, items[2], items), QStringLiteral("C\nSub:\t B\n"));
    // An item with neither text nor children gives no value at all, which is not the same as an
    // empty string.
    EXPECT_FALSE(ProtocolManager::GetTextWithChildren(&library, item(QStringLiteral("sub")), {}));
}

TEST(QUELBSpecific, CleanTextRemovesMarkerLinesOfTheShippedTemplate)
{
    const SessionTemplateLibrary library = shippedLibrary();
    const auto style = ProtocolManager::GetStyle(&library, QStringLiteral("q_befund"));
    ASSERT_TRUE(style);
    const std::unique_ptr<QTextDocument> rich = style->attributedContentString();
    ASSERT_TRUE(rich);
    ProtocolItemText box = item(QStringLiteral("q_befund"));
    box.attributedContent = rich.get();
    // Only the prompts remain: marker lines go together with their line breaks, so no blank lines
    // are left between the prompts.
    EXPECT_EQ(QUELBSpecific::CleanText(box), QStringLiteral("Bewusstsein:\nAntrieb:\nStimmung und Affekt:\n"));

    const auto symptoms = ProtocolManager::GetStyle(&library, QStringLiteral("a_symptomatik"));
    ASSERT_TRUE(symptoms);
    const std::unique_ptr<QTextDocument> anamnese = symptoms->attributedContentString();
    ASSERT_TRUE(anamnese);
    // The box keeps the id q_befund while its text now comes from another style, so the result
    // depends on the rich text alone.
    box.attributedContent = anamnese.get();
    EXPECT_EQ(QUELBSpecific::CleanText(box), QStringLiteral("Beschwerden:\nSeit wann:\n"));

    // Cleaning works on rich text only. Plain content gives no value, even if it holds a marker.
    EXPECT_FALSE(QUELBSpecific::CleanText(item(QStringLiteral("q_befund"), QStringLiteral("\t[] nur Inhalt"))));
}

TEST(QUELBSpecific, CleanPlainTextCases)
{
    // A tabbed "[]" line goes as a whole, but a "[]" at the very start of the text stays. Inside a
    // line, everything from the marker to the line's end is cut, so "Kein Marker [] hier" becomes
    // "Kein Marker ". Remark prefixes match in any case together with the dots after them, while
    // text behind the dots is kept, as "Rest" shows.
    const struct
    {
        const char16_t *in;
        const char16_t *out;
    } cases[] = {
        {u"Befund\n\t[] Punkt eins\nweiter", u"Befund\nweiter"},
        {u"Befund\nANMERKUNG: ...\nweiter", u"Befund\nweiter"},
        {u"Befund\nAnmerkung: ...Rest\nweiter", u"Befund\nRest\nweiter"},
        {u"anmerkungen:\u2026\u2026\nx", u"x"},
        {u"Anmerkung:\tText", u"Text"},
        {u"[]\nbleibt", u"[]\nbleibt"},
        {u"Kein Marker [] hier", u"Kein Marker "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QUELBSpecific::CleanPlainText(QString::fromUtf16(c.in)), QString::fromUtf16(c.out));
}

TEST(ProtocolItemRules, NextChangeFollowsTheAutosaveTicks)
{
    const std::optional<QString> noHistory;
    // A new item holding Hallo: one insert, then nothing.
    std::optional<QString> baseline;
    // The baseline is both input and output: each call compares the text with it and then moves it
    // forward. That is why the same call made twice gives a change first and nothing the second
    // time.
    EXPECT_EQ(ProtocolItemRules::NextChange(baseline, QStringLiteral("Hallo"), noHistory), QStringLiteral("+Hallo"));
    EXPECT_EQ(ProtocolItemRules::NextChange(baseline, QStringLiteral("Hallo"), noHistory), std::nullopt);

    // A loaded item whose history holds its text starts measuring from it.
    baseline.reset();
    EXPECT_EQ(ProtocolItemRules::NextChange(baseline, QStringLiteral("x"), QStringLiteral("x")), std::nullopt);
    // A delta is a list of steps joined by tabs: "=n" keeps n characters, "-n" removes n, and
    // "+text" inserts. Here one character is removed and "y" inserted.
    EXPECT_EQ(ProtocolItemRules::NextChange(baseline, QStringLiteral("y"), QStringLiteral("x")), QStringLiteral("-1\t+y"));
    // One whose text was stored but never recorded catches up first.
    baseline.reset();
    // With the baseline unset, the history's "x" is the starting point: keep one character, then
    // add "z". Starting from the full text instead would leave the "z" out of the history for
    // good.
    EXPECT_EQ(ProtocolItemRules::NextChange(baseline, QStringLiteral("xz"), QStringLiteral("x")), QStringLiteral("=1\t+z"));
    EXPECT_EQ(baseline, QStringLiteral("xz"));

    // abc -> abd -> abe between two ticks is one change from abc to abe.
    baseline = QStringLiteral("abc");
    // Keep "ab", remove "c", insert "e". The state abd was never passed in, so it leaves no trace.
    EXPECT_EQ(ProtocolItemRules::NextChange(baseline, QStringLiteral("abe"), noHistory), QStringLiteral("=2\t-1\t+e"));

    // No text: nothing, and no baseline either.
    baseline.reset();
    EXPECT_EQ(ProtocolItemRules::NextChange(baseline, std::nullopt, noHistory), std::nullopt);
    EXPECT_FALSE(baseline);
    // Empty text without history: nothing recorded.
    EXPECT_EQ(ProtocolItemRules::NextChange(baseline, QString(), noHistory), std::nullopt);
    // The baseline is now set to an empty text, unlike the case before, where missing text left it
    // unset.
    EXPECT_EQ(baseline, QString());

    // A lone surrogate is recorded as "?", as the store keeps it, so the
    // change has a delta and the next one is measured from what the history
    // holds.
    baseline = QStringLiteral("a");
    const QString broken = QStringLiteral("a") + QChar(char16_t(0xD800));
    EXPECT_EQ(ProtocolItemRules::NextChange(baseline, broken, noHistory), QStringLiteral("=1\t+?"));
    EXPECT_EQ(baseline, QStringLiteral("a?"));
    // The broken text still differs from the baseline "a?" as it stands. It has to be cleaned
    // before the comparison, or every tick would record the same change again.
    EXPECT_EQ(ProtocolItemRules::NextChange(baseline, broken, noHistory), std::nullopt);
    EXPECT_EQ(ProtocolItemRules::HistoryText(QStringLiteral("😴") + QChar(char16_t(0xDC00)) + QStringLiteral("b")),
              QStringLiteral("😴?b"))
        << "pairs stay, lone halves go";
}

TEST(ProtocolItemRules, RecordedChangesRebuildEveryVersion)
{
    // The versions cover a surrogate pair, a line break, umlauts, edits in several places at once
    // and finally the deletion of all text.
    const QStringList versions = {QStringLiteral("Anliegen: Schlaf"), QStringLiteral("Anliegen: Schlaf 😴\nVerlauf: gut"),
                                  QStringLiteral("Anliegen: Schlafstörung 😴\nVerlauf: gut, Übung vereinbart"),
                                  QString()};
    std::optional<QString> baseline;
    QStringList chain;
    for (const QString &text : versions)
        if (const std::optional<QString> delta = ProtocolItemRules::NextChange(baseline, text, std::nullopt))
            chain.append(*delta);
    const QList<TextDiff::Version> rebuilt = TextDiff::RebuildVersions(chain);
    // One delta per version is expected, including the last, which only removes text. The first is
    // measured from nothing, as there is neither baseline nor history.
    ASSERT_EQ(rebuilt.size(), versions.size());
    for (qsizetype i = 0; i < versions.size(); ++i)
        EXPECT_EQ(rebuilt[i].text, versions[i]);
    EXPECT_EQ(TextDiff::ReplayedText(chain), QString());
    chain.removeLast();
    // Without its last delta the chain must end at the third version, so deleted text can still be
    // recovered from the history.
    EXPECT_EQ(TextDiff::ReplayedText(chain), versions[2]);
}

TEST(ProtocolItemRules, NewItemContentFollowsTheRichText)
{
    ProtocolElementStyle style(QStringLiteral("ProtocolElementStyle"), QStringLiteral("Befund"), QStringLiteral("b"),
                               QStringLiteral("MultilineTextBox"));
    style.setContent(QStringLiteral("Hallo"));
    ProtocolItemRules::InitialContent plain = ProtocolItemRules::InitialContentFor(style);
    EXPECT_FALSE(plain.attributedContent);
    EXPECT_EQ(plain.content, QStringLiteral("Hallo"));

    const std::unique_ptr<QTextDocument> rich = Rtf::FromPlainText(QStringLiteral("\t[] Punkt"));
    // The plain content "Hallo" stays set beside the rich text, so the next check shows which of
    // the two wins.
    style.setAttributedContentString(rich.get());
    ProtocolItemRules::InitialContent both = ProtocolItemRules::InitialContentFor(style);
    ASSERT_TRUE(both.attributedContent);
    EXPECT_EQ(both.content, QStringLiteral("\t[] Punkt"));

    // This text cannot be read as RTF, so there is no rich text to follow and the plain content
    // applies again.
    style.setAttributedContent(QStringLiteral("kein RTF"));
    EXPECT_EQ(ProtocolItemRules::InitialContentFor(style).content, QStringLiteral("Hallo"));
}
