// Protocol boxes made from the shipped session templates and read back as
// document text.

#include "ModelFixture.h"

#include "model/Client.h"
#include "model/DatedDiff.h"
#include "model/ProtocolItem.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "protocols/ProtocolElementStyle.h"
#include "protocols/ProtocolStyleGroup.h"
#include "protocols/ProtocolTemplateManager.h"
#include "protocols/SessionTemplateLibrary.h"
#include "protocols/Template.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace {

// Each test starts with a logged-in therapist whose template library was filled from files under
// that therapist's save path, so the ids, headings and default texts expected below come from
// those templates.
class ProtocolItemTest : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        therapist = login();
        const QString savePath = therapist->settings()->savePath().toLocalFile();
        // Both calls get the same folder: the files are laid down first and then read into
        // library(). Importing first would find nothing that this set-up had written.
        ProtocolTemplateManager::CreateLocalFiles(savePath);
        ProtocolTemplateManager::Import(savePath, library());
    }
    SessionTemplateLibrary &library() { return therapist->settings()->templateLibrary(); }

    // A session laid out by the template: short protocol from the first
    // group, long protocol from the second, as the session pages make it.
    Session *sessionOf(const QString &templateId)
    {
        const std::shared_ptr<Template> t = library().SessionTemplateWithId(templateId);
        EXPECT_TRUE(t);
        Session *s = Session::create();
        s->setSessionTemplate(t);
        const auto groups = t->protocolStyles();
        // Each box is made against the list as it stands, because create() first looks there for a
        // box with the style's id. The longer list then goes back through the setter, which keeps
        // the boxes in the order of the styles.
        for (const auto &style : groups.value(0)->protocolElementStyles())
            s->setProp_shortProtocols(s->prop_shortProtocols() << ProtocolItem::create(s->prop_shortProtocols(), *style));
        for (const auto &style : groups.value(1)->protocolElementStyles())
            s->setProp_longProtocols(s->prop_longProtocols() << ProtocolItem::create(s->prop_longProtocols(), *style));
        return s;
    }
    static ProtocolItem *byId(const QList<ProtocolItem *> &items, const QString &id)
    {
        for (ProtocolItem *i : items)
            if (i->xmlElementId() == id)
                return i;
        ADD_FAILURE() << "no box " << id.toStdString();
        return nullptr;
    }
    static QStringList plain(const QList<QTextDocumentFragment> &entries)
    {
        QStringList out;
        for (const QTextDocumentFragment &f : entries)
            out << f.toPlainText();
        return out;
    }
    // A fragment does not give out its character formats, so it is pasted into a scratch document.
    // The cursor moves one step because charFormat() describes the character before it; the answer
    // thus holds for the first character only.
    static bool bold(const QTextDocumentFragment &f)
    {
        QTextDocument d;
        QTextCursor(&d).insertFragment(f);
        QTextCursor c(&d);
        c.movePosition(QTextCursor::NextCharacter);
        return c.charFormat().font().bold();
    }

    Therapist *therapist = nullptr;
};

}

// Two boxes stand for the two kinds of start: q_befund brings a default text from its style,
// q_kurz brings none and stays without content.
TEST_F(ProtocolItemTest, BoxesTakeHeadingAndDefaultsFromTheirStyle)
{
    Session *s = sessionOf(QStringLiteral("QUELBSessionv3"));
    ASSERT_EQ(s->prop_shortProtocols().size(), 4);
    ASSERT_EQ(s->prop_longProtocols().size(), 11);
    EXPECT_EQ(s->sessionTemplateId(), QStringLiteral("QUELBSessionv3"));

    ProtocolItem *befund = byId(s->prop_longProtocols(), QStringLiteral("q_befund"));
    ASSERT_TRUE(befund);
    EXPECT_EQ(befund->header(), QStringLiteral("Psychischer Befund"));
    ASSERT_TRUE(befund->attributedContent());
    EXPECT_TRUE(befund->attributedContent()->string().startsWith(QStringLiteral("Bewusstsein:\n\t[] wach und klar\n")));
    EXPECT_EQ(befund->content(), befund->attributedContent()->string()) << "content is the rich text's string";
    EXPECT_EQ(befund->currentStyle(), library().SessionTemplateWithId(QStringLiteral("QUELBSessionv3"))->FindStyle(QStringLiteral("q_befund")));
    // Emptiness is measured against the style's default, not against length: this box holds lines
    // of text and still counts as empty until the text differs.
    EXPECT_TRUE(befund->IsEmpty()) << "still the template default";

    ProtocolItem *kurz = byId(s->prop_shortProtocols(), QStringLiteral("q_kurz"));
    EXPECT_FALSE(kurz->attributedContent());
    EXPECT_TRUE(kurz->content().isNull());
    EXPECT_TRUE(kurz->IsEmpty());
    EXPECT_FALSE(kurz->GetText());

    // Making the boxes again finds the ones there are.
    const int before = int(context()->fetch<ProtocolItem>()->size());
    // contains() compares pointers, so create() has to hand back the existing box and not an equal
    // new one. The count below would also show a box that was inserted and then not used.
    for (const auto &style : library().SessionTemplateWithId(QStringLiteral("QUELBSessionv3"))->protocolStyles()[1]->protocolElementStyles())
        EXPECT_TRUE(s->prop_longProtocols().contains(ProtocolItem::create(s->prop_longProtocols(), *style)));
    EXPECT_EQ(int(context()->fetch<ProtocolItem>()->size()), before);

    // A style without id makes one box without id, found again the next time.
    ProtocolElementStyle anonymous;
    // The empty list offers nothing to find, so a box is made. In the second call the style's
    // missing id equals the missing id of first, and that box is returned.
    ProtocolItem *first = ProtocolItem::create({}, anonymous);
    EXPECT_TRUE(first->xmlElementId().isNull());
    EXPECT_EQ(ProtocolItem::create({first}, anonymous), first);
}

// Four of the eleven boxes are written to, in an order other than the template's, and the output
// must follow the list: Medikation comes before Vereinbarungen although it is set last. Untouched
// boxes add no line.
TEST_F(ProtocolItemTest, LongProtocolAsDocumentLines)
{
    Session *s = sessionOf(QStringLiteral("QUELBSessionv3"));
    const QList<ProtocolItem *> items = s->prop_longProtocols();
    EXPECT_TRUE(ProtocolItem::CreateAttributedContent(items).isEmpty()) << "nothing written yet";

    byId(items, QStringLiteral("q_befund"))
        ->setAttributedContent(RichText::fromPlainText(QStringLiteral("Bewusstsein: wach\n\t[] bewusstseinsgetrübt\nAnmerkung: …\n")));
    byId(items, QStringLiteral("q_vereinbarungen"))->setContent(QStringLiteral("Schlaftagebuch führen"));
    // An explicit no is stored as "false" and counts as an answer, so it is printed as "nein"; a
    // box that was not set would be missing from the lines.
    byId(items, QStringLiteral("q_bericht"))->setBool_(false);
    byId(items, QStringLiteral("q_medikation"))->setContent(QStringLiteral("keine"));

    const QList<QTextDocumentFragment> lines = ProtocolItem::CreateAttributedContent(items);
    EXPECT_EQ(plain(lines), (QStringList{QStringLiteral("Befund\n"), QStringLiteral("Psychischer Befund:"),
                                         QStringLiteral("Bewusstsein: wach\n\t[] bewusstseinsgetrübt\nAnmerkung: …\n"),
                                         QStringLiteral("Medikation:"), QStringLiteral("keine"),
                                         QStringLiteral("Vereinbarungen:"), QStringLiteral("Schlaftagebuch führen"),
                                         QStringLiteral("Bericht an Zuweiser erforderlich:"), QStringLiteral("nein")}))
        << plain(lines).join(u'|').toStdString();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(bold(lines[0])) << "headings are bold";
    EXPECT_FALSE(bold(lines[1]));

    // The same boxes for the long-protocol workbook: marker lines and empty
    // notes removed, boxes without rich text left out.
    const QStringList pairs = s->protocolHeaderValuePairs();
    // The list is flat, with headings at even and texts at odd places. Two of the session's boxes
    // give a pair, q_befund and the one headed Verlauf, so there are 2 × 2 = 4 entries. Unlike in
    // the lines above, a box still at its default is included.
    ASSERT_GE(pairs.size(), 4);
    EXPECT_EQ(pairs[0], QStringLiteral("Psychischer Befund"));
    // The line with "[]" goes, the Anmerkung line holding just an ellipsis goes, and "Bewusstsein:
    // wach" stays with its line break.
    EXPECT_EQ(pairs[1], QStringLiteral("Bewusstsein: wach\n"));
    EXPECT_EQ(pairs[2], QStringLiteral("Verlauf"));
    EXPECT_EQ(pairs[3], QStringLiteral("Themen der Sitzung:\n")) << "the untouched default, cleaned";
    EXPECT_EQ(pairs.size(), 4);
}

// Neither box gets an element id, so what decides is the XML stored with the box: type "Filter"
// drops the content, type "TextBox" lets it through.
TEST_F(ProtocolItemTest, ItemsOfAFilterStyleStoredWithTheBoxAreLeftOut)
{
    auto *hidden = context()->insert<ProtocolItem>();
    hidden->setContent(QStringLiteral("nicht drucken"));
    hidden->setStyle(QByteArrayLiteral("<ProtocolElementStyle id=\"x\" type=\"Filter\" header=\"Weiteres\"/>"));
    auto *shown = context()->insert<ProtocolItem>();
    shown->setContent(QStringLiteral("drucken"));
    shown->setStyle(QByteArrayLiteral("<ProtocolElementStyle id=\"y\" type=\"TextBox\"/>"));
    EXPECT_EQ(plain(ProtocolItem::CreateAttributedContent({hidden, shown})), QStringList{QStringLiteral("drucken")})
        << "an item without element id gives just its content";
}

TEST_F(ProtocolItemTest, AnamnesisWithCheckBoxesAndChildren)
{
    Client *client = Client::create();
    therapist->addClient(client);
    ASSERT_TRUE(library().anamneseTemplate);
    QList<ProtocolItem *> items;
    // All styles of the template go into one flat list, which is also what create() searches and
    // what GetTextWithChildren() later gets to find the children in.
    for (const auto &style : library().anamneseTemplate->AllElementStyles())
        items << ProtocolItem::create(items, *style);
    client->setProp_anamnese(items);

    byId(items, QStringLiteral("a_beruf"))->setContent(QStringLiteral("Lehrerin"));
    byId(items, QStringLiteral("a_familienstand"))->setContent(QStringLiteral("verheiratet"));
    byId(items, QStringLiteral("a_raucher"))->setBool_(true);
    // Spelled with a capital F this counts as not answered, unlike the "false" that setBool_()
    // writes, so a_vorbehandlung adds no line to the expected text.
    byId(items, QStringLiteral("a_vorbehandlung"))->setContent(QStringLiteral("False"));
    byId(items, QStringLiteral("a_familie"))->setAttributedContent(RichText::fromPlainText(QStringLiteral("zwei Geschwister")));

    EXPECT_EQ(plain(ProtocolItem::CreateAttributedContent(client->prop_anamnese())),
              (QStringList{QStringLiteral("Persönliche Angaben\n"), QStringLiteral("Beruf:"), QStringLiteral("Lehrerin"),
                           QStringLiteral("Familienstand:"), QStringLiteral("verheiratet"),
                           QStringLiteral("Biografie\n"), QStringLiteral("Herkunftsfamilie:"),
                           QStringLiteral("zwei Geschwister"), QStringLiteral("Raucher:"), QStringLiteral("ja")}));

    ProtocolItem *person = byId(items, QStringLiteral("a_h_person"));
    // The box's own heading comes first, then a line with label, colon, tab, space and value for
    // each answered child found in items.
    EXPECT_EQ(person->GetTextWithChildren(items),
              QStringLiteral("Persönliche Angaben:\t Beruf:\t Lehrerin\nFamilienstand:\t verheiratet\n"));
    EXPECT_EQ(byId(items, QStringLiteral("a_c_biografie"))->GetTextWithChildren(items),
              QStringLiteral("Biografie:\t Herkunftsfamilie:\t zwei Geschwister\n"));
    EXPECT_FALSE(byId(items, QStringLiteral("a_ziele"))->GetTextWithChildren(items));
    EXPECT_EQ(byId(items, QStringLiteral("a_beruf"))->GetTextWithChildren({}), QStringLiteral("Beruf:\t Lehrerin\n"));
}

TEST_F(ProtocolItemTest, CheckBoxValueAndEmptiness)
{
    struct Case
    {
        std::optional<QString> content;
        bool value, empty;
    };
    // Value and emptiness are separate questions. Only "true" and "True" read as true here. Only
    // "False" and missing content count as empty, so "false" is a given answer, and so is a string
    // that is set but has no characters.
    const Case cases[] = {
        {QStringLiteral("true"), true, false},  {QStringLiteral("True"), true, false},
        {QStringLiteral("TRUE"), false, false}, {QStringLiteral("false"), false, false},
        {QStringLiteral("False"), false, true}, {std::nullopt, false, true},
        {QString(""), false, false},
    };
    for (const Case &c : cases) {
        auto *i = context()->insert<ProtocolItem>();
        if (c.content)
            i->setContent(*c.content);
        EXPECT_EQ(i->bool_(), c.value) << c.content.value_or(QStringLiteral("(none)")).toStdString();
        EXPECT_EQ(i->IsEmpty(), c.empty) << c.content.value_or(QStringLiteral("(none)")).toStdString();
    }

    auto *box = context()->insert<ProtocolItem>();
    QStringList keys;
    QObject::connect(box->notifier(), &store::ObjectNotifier::changed, [&](const QString &k) { keys.append(k); });
    box->setBool_(true);
    EXPECT_EQ(box->content(), QStringLiteral("true"));
    box->setBool_(false);
    EXPECT_EQ(box->content(), QStringLiteral("false"));
    // The flag is kept as text in content, so its own key has to be announced as well, or a view
    // bound to it would not refresh.
    EXPECT_TRUE(keys.contains(QStringLiteral("bool")));

    // Rich text that differs from the default is not empty, even without content.
    auto *rich = context()->insert<ProtocolItem>();
    rich->setAttributedContent(RichText::fromPlainText(QStringLiteral("Notiz")));
    rich->setContent(QString());
    EXPECT_FALSE(rich->IsEmpty());
    EXPECT_EQ(rich->GetText(), QStringLiteral("Notiz"));
}

TEST_F(ProtocolItemTest, StyleLookupAndItsCache)
{
    EXPECT_EQ(ProtocolItem::GetStyle(QStringLiteral("a_raucher")), library().anamneseTemplate->FindStyle(QStringLiteral("a_raucher")));
    EXPECT_FALSE(ProtocolItem::GetStyle(QStringLiteral("unbekannt")));
    EXPECT_FALSE(ProtocolItem::GetStyle(std::nullopt));

    auto *item = context()->insert<ProtocolItem>();
    item->setXmlElementId(QStringLiteral("neu"));
    // Asked before the template with this id exists, so that the miss itself is what the object
    // remembers. Moving this below the prepend would find the style.
    EXPECT_FALSE(item->currentStyle());
    auto t = std::make_shared<Template>();
    auto group = std::make_shared<ProtocolStyleGroup>();
    group->setProtocolElementStyles({std::make_shared<ProtocolElementStyle>(QStringLiteral("ProtocolElementStyle"), QStringLiteral("Neu"),
                                                                    QStringLiteral("neu"), QStringLiteral("TextBox"))});
    t->setProtocolStyles({group});
    library().sessionTemplates.prepend(t);
    EXPECT_TRUE(ProtocolItem::GetStyle(QStringLiteral("neu")));
    EXPECT_FALSE(item->currentStyle()) << "looked up once per object, also when none was found";

    // GetStyle() reaches the library through the logged-in therapist; the template is still in
    // there, yet the lookup gives nothing.
    TherapistManager::currentTherapist = nullptr;
    EXPECT_FALSE(ProtocolItem::GetStyle(QStringLiteral("neu"))) << "nobody logged in";
}

TEST_F(ProtocolItemTest, HistoryIsReadOldestFirst)
{
    auto *item = context()->insert<ProtocolItem>();
    const QDateTime t0(QDate(2024, 5, 1), QTime(9, 0));
    // Handed over as second, first, third by time, so the getter has to sort by date. Read as
    // deltas in the expected order they build a, ac, acd; "=2" needs the two characters from
    // before.
    item->setDatedDiffs({DatedDiff::create(QStringLiteral("=1\t+c"), t0.addSecs(60)), DatedDiff::create(QStringLiteral("+a"), t0),
                         DatedDiff::create(QStringLiteral("=2\t+d"), t0.addSecs(120))});
    QStringList order;
    for (const DatedDiff *d : item->datedDiffs())
        order << d->crushedDiffv2();
    EXPECT_EQ(order, (QStringList{QStringLiteral("+a"), QStringLiteral("=1\t+c"), QStringLiteral("=2\t+d")}));
}
