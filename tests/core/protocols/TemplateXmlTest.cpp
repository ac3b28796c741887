/*
 * Checks how templates are read from XML and written back: default heights, attributes and items,
 * the editable flag, refusal of broken XML, and the encoded tool tip and rich text. Small cases
 * pass a single style element to onlyStyle(), which wraps it in a minimal template; larger ones
 * read a whole document, write it and read the result again. Writing is not without effect on the
 * objects, since it fills in missing heights.
 */
#include "protocols/ProtocolElementStyle.h"
#include "protocols/ProtocolStyleGroup.h"
#include "protocols/Rtf.h"
#include "protocols/Template.h"

#include <QTextDocument>

#include <gtest/gtest.h>

#include "QtPrinters.h"

namespace {

// Returns null unless the result holds exactly one group with exactly one style, so callers assert
// on it before use. The style outlives the template, which ends with this function, because
// ownership is shared.
std::shared_ptr<ProtocolElementStyle> onlyStyle(const QByteArray &styleXml)
{
    const QByteArray xml = "<Vorlage name=\"T\" id=\"t1\"><ProtocolStyles><ProtocolStyleGroup name=\"G\">" + styleXml
                         + "</ProtocolStyleGroup></ProtocolStyles></Vorlage>";
    const std::shared_ptr<Template> t = Template::ReadXml(xml);
    if (!t || t->protocolStyles().size() != 1 || t->protocolStyles()[0]->protocolElementStyles().size() != 1)
        return nullptr;
    return t->protocolStyles()[0]->protocolElementStyles()[0];
}

std::shared_ptr<Template> roundTrip(Template &t)
{
    return Template::ReadXml(t.WriteXml());
}

} // namespace

TEST(TemplateXml, MissingHeightTakesTheDefaultOfItsType)
{
    // The type is matched with regard to case: "multilinetextbox" gets the general 30, not 100,
    // just like a missing type. A height that is no number counts as missing and gives the default
    // of the type, while a valid one takes precedence over it.
    const struct
    {
        const char *style;
        double height;
    } cases[] = {
        {R"(<ProtocolElementStyle type="Text"/>)", 25},
        {R"(<ProtocolElementStyle type="TextBox"/>)", 30},
        {R"(<ProtocolElementStyle type="CheckBox"/>)", 20},
        {R"(<ProtocolElementStyle type="Filter"/>)", 30},
        {R"(<ProtocolElementStyle type="MultilineTextBox"/>)", 100},
        {R"(<ProtocolElementStyle type="Dropdown"/>)", 32},
        {R"(<ProtocolElementStyle type="Collapse"/>)", 30},
        {R"(<ProtocolElementStyle type="multilinetextbox"/>)", 30},
        {R"(<ProtocolElementStyle/>)", 30},
        {R"(<ProtocolElementStyle type="MultilineTextBox" height="55"/>)", 55},
        {R"(<ProtocolElementStyle type="Text" height="kaputt"/>)", 25},
    };
    for (const auto &c : cases) {
        const auto style = onlyStyle(c.style);
        ASSERT_TRUE(style) << c.style;
        EXPECT_EQ(style->height(), c.height) << c.style;
    }

    ProtocolElementStyle created(QStringLiteral("ProtocolElementStyle"), QStringLiteral("Neue Überschrift"),
                                 QStringLiteral("n1"), QStringLiteral("Dropdown"));
    // A style made in code has no height at first, unlike one that was read.
    EXPECT_FALSE(created.height());
    Template t;
    auto group = std::make_shared<ProtocolStyleGroup>();
    // The test keeps its own pointer to the style inside the template, and so sees the height that
    // WriteXml() sets on it.
    auto shared = std::make_shared<ProtocolElementStyle>(QStringLiteral("ProtocolElementStyle"), QStringLiteral("H"),
                                                         QStringLiteral("n1"), QStringLiteral("Dropdown"));
    group->setProtocolElementStyles({shared});
    t.setProtocolStyles({group});
    t.WriteXml();
    EXPECT_EQ(shared->height(), 32) << "writing gives a style without height its default";
}

TEST(TemplateXml, ScalarAttributesReadAndWriteBack)
{
    // The root may have any name, and it is kept. A group outside ProtocolStyles is not read, and
    // unknown attributes and child elements are dropped. The line end and tab in content are
    // character references because an XML parser turns literal ones in an attribute into spaces;
    // the writer has to escape them too, or the comparison with the reread template would fail.
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<MeineVorlage name="Standard" position="2" id="tpl-1" unknown="x">
  <Ignored><ProtocolStyleGroup name="nicht gelesen"/></Ignored>
  <ProtocolStyles>
    <ProtocolStyleGroup name="Kurz">
      <ProtocolElementStyle id="a" type="Dropdown" widthPercentage="0.5" marginTop="4.25" header="Stimmung"
                            fontSize="12" content="Zeile 1&#10;&quot;Zeile&quot;&#9;2 &lt;&amp;&gt;" foo="bar">
        <item>gut</item>
        <unbekannt>x</unbekannt>
      </ProtocolElementStyle>
      <ProtocolElementStyle id="b" type="Spezial" fontSize="-1" widthPercentage="0.3333333333333333"/>
    </ProtocolStyleGroup>
    <ProtocolStyleGroup/>
  </ProtocolStyles>
</MeineVorlage>)";
    const std::shared_ptr<Template> t = Template::ReadXml(xml);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->nodeName(), QStringLiteral("MeineVorlage"));
    EXPECT_EQ(t->name(), QStringLiteral("Standard"));
    EXPECT_EQ(t->position(), QStringLiteral("2"));
    EXPECT_EQ(t->id(), QStringLiteral("tpl-1"));
    EXPECT_FALSE(t->editable());
    ASSERT_EQ(t->protocolStyles().size(), 2);
    EXPECT_FALSE(t->protocolStyles()[1]->name());
    const auto &styles = t->protocolStyles()[0]->protocolElementStyles();
    ASSERT_EQ(styles.size(), 2);
    EXPECT_EQ(styles[0]->widthPercentage(), 0.5);
    EXPECT_EQ(styles[0]->marginTop(), 4.25);
    EXPECT_EQ(styles[0]->fontSize(), 12);
    EXPECT_EQ(styles[0]->items(), QStringList{QStringLiteral("gut")});
    EXPECT_EQ(styles[0]->content(), QStringLiteral("Zeile 1\n\"Zeile\"\t2 <&>"));
    EXPECT_EQ(styles[1]->type(), QStringLiteral("Spezial"));
    // -1 stands for "no font size" in the XML: it is read as no value, and a missing value is
    // written as -1 again.
    EXPECT_FALSE(styles[1]->fontSize());
    EXPECT_EQ(styles[1]->marginTop(), 0);

    const QByteArray written = t->WriteXml();
    // The order of the attributes is fixed, and editable is written even though the input did not
    // have it.
    EXPECT_TRUE(written.contains("<MeineVorlage name=\"Standard\" position=\"2\" id=\"tpl-1\" editable=\"false\">"))
        << written.toStdString();
    EXPECT_TRUE(written.contains("fontSize=\"-1\""));
    EXPECT_FALSE(written.contains("unknown"));
    EXPECT_FALSE(written.contains("nicht gelesen"));
    const std::shared_ptr<Template> back = Template::ReadXml(written);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->SameAs(*t));
    // Needs all 16 digits to survive writing; a number cut to six digits would come back as
    // 0.333333.
    EXPECT_EQ(back->protocolStyles()[0]->protocolElementStyles()[1]->widthPercentage(), 0.3333333333333333);
}

TEST(TemplateXml, EditableFlag)
{
    auto editable = Template::ReadXml(R"(<T editable="true"/>)");
    ASSERT_TRUE(editable);
    EXPECT_TRUE(editable->editable());
    EXPECT_TRUE(editable->WriteXml().contains("editable=\"true\""));
    auto plain = Template::ReadXml("<T/>");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->editable());
    EXPECT_TRUE(plain->protocolStyles().isEmpty());
    EXPECT_TRUE(plain->WriteXml().contains("editable=\"false\""));
    // Only the exact lower-case "true" makes a template editable.
    EXPECT_FALSE(Template::ReadXml(R"(<T editable="TRUE"/>)")->editable());
}

TEST(TemplateXml, RejectsWhatIsNoXml)
{
    QString error;
    EXPECT_FALSE(Template::ReadXml("das ist kein XML", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(Template::ReadXml(""));
    // Well-formed up to the closing tag that does not match; what was read until then must not be
    // returned as a partial template.
    EXPECT_FALSE(Template::ReadXml("<T><ProtocolStyles></T>"));
}

TEST(TemplateXml, ToolTipAndRichTextAreDecodedOnRead)
{
    const QByteArray tip = QStringLiteral("Hinweis für später").toUtf8().toBase64();
    // Correct base64, but the bytes are not valid UTF-8, so decoding has to fail at the second
    // step.
    const QByteArray notUtf8 = QByteArray("\xff\xfe").toBase64();
    const auto style = onlyStyle("<ProtocolElementStyle toolTip=\"" + tip + "\" attributedContent=\"@@@\"/>");
    ASSERT_TRUE(style);
    // toolTip() is the encoded form as it stands in the XML, toolTipString() the decoded text.
    // Content that cannot be decoded gives no value, but the style itself is still read.
    EXPECT_EQ(style->toolTip(), QString::fromLatin1(tip));
    EXPECT_EQ(style->toolTipString(), QStringLiteral("Hinweis für später"));
    EXPECT_FALSE(style->attributedContentString());
    EXPECT_FALSE(style->attributedContentPlainText());

    style->setToolTip(QStringLiteral("kein base64!"));
    EXPECT_FALSE(style->toolTipString());
    style->setToolTip(QString::fromLatin1(notUtf8));
    EXPECT_FALSE(style->toolTipString());

    style->setToolTipString(QStringLiteral("Neu 😀"));
    EXPECT_EQ(style->toolTipString(), QStringLiteral("Neu 😀"));
    // Passing no value leaves the old tool tip in place and does not clear it. The null document
    // below behaves the same way for the rich text.
    style->setToolTipString(std::nullopt);
    EXPECT_EQ(style->toolTipString(), QStringLiteral("Neu 😀"));

    const std::unique_ptr<QTextDocument> rich = Rtf::FromPlainText(QStringLiteral("[] Punkt\nAnmerkung: …"));
    style->setAttributedContentString(rich.get());
    EXPECT_EQ(style->attributedContentPlainText(), QStringLiteral("[] Punkt\nAnmerkung: …"));
    style->setAttributedContentString(nullptr);
    ASSERT_TRUE(style->attributedContentString());
    EXPECT_EQ(Rtf::PlainText(*style->attributedContentString()), QStringLiteral("[] Punkt\nAnmerkung: …"));

    Template t;
    auto group = std::make_shared<ProtocolStyleGroup>();
    group->setProtocolElementStyles({style});
    t.setProtocolStyles({group});
    const auto back = roundTrip(t);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->protocolStyles()[0]->protocolElementStyles()[0]->SameAs(*style));
}

// One item element must still give a list of one. The single group is covered by onlyStyle(),
// which would return null otherwise.
TEST(TemplateXml, SingleGroupAndSingleItemAreLists)
{
    const auto style = onlyStyle(R"(<ProtocolElementStyle type="Filter"><item>x1</item></ProtocolElementStyle>)");
    ASSERT_TRUE(style);
    EXPECT_EQ(style->items(), QStringList{QStringLiteral("x1")});
}
