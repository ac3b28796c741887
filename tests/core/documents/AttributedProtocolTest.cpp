// The printed anamnesis of the client placeholders ("{Anamnese}").

#include "DocumentsFixture.h"

#include "exports/ExportProtocolRtf.h"
#include "model/ProtocolItem.h"
#include "protocols/ProtocolTemplateManager.h"
#include "protocols/SessionTemplateLibrary.h"
#include "protocols/Template.h"

#include <QFont>

namespace {

// Builds the anamnesis boxes from the imported template and checks the attributed text made from
// them. SetUp has to import the templates before anamnesis() runs, because the boxes come from the
// library's anamnesis template.
class AttributedProtocolTest : public DocumentsFixture
{
protected:
    void SetUp() override
    {
        DocumentsFixture::SetUp();
        const QString savePath = therapist->settings()->savePath().toLocalFile();
        // The template files must exist in the save path before Import reads that same path into
        // the library.
        ProtocolTemplateManager::CreateLocalFiles(savePath);
        ProtocolTemplateManager::Import(savePath, therapist->settings()->templateLibrary());
    }
    // Creates one box per element style in template order, handing each create call the boxes
    // built so far.
    QList<ProtocolItem *> anamnesis()
    {
        const SessionTemplateLibrary &library = therapist->settings()->templateLibrary();
        EXPECT_TRUE(library.anamneseTemplate);
        QList<ProtocolItem *> items;
        for (const auto &style : library.anamneseTemplate->AllElementStyles())
            items << ProtocolItem::create(items, *style);
        return items;
    }
    // An unknown id records a failure without ending the test and returns null, so ids used here
    // must exist in the template.
    static ProtocolItem *byId(const QList<ProtocolItem *> &items, const QString &id)
    {
        for (ProtocolItem *i : items)
            if (i->xmlElementId() == id)
                return i;
        ADD_FAILURE() << "no box " << id.toStdString();
        return nullptr;
    }
};

}

TEST_F(AttributedProtocolTest, HeadingsOnlyAboveFilledBoxesCheckBoxesAsWords)
{
    QList<ProtocolItem *> items = anamnesis();
    EXPECT_TRUE(ExportProtocolRtf::CreateAttributedProtocol(items).string().isEmpty()) << "nothing written yet";

    byId(items, QStringLiteral("a_beruf"))->setContent(QStringLiteral("Lehrerin"));
    byId(items, QStringLiteral("a_raucher"))->setBool_(true);
    // The content "False" counts as not filled: no line for this box appears in the expected text.
    byId(items, QStringLiteral("a_vorbehandlung"))->setContent(QStringLiteral("False"));
    byId(items, QStringLiteral("a_familie"))->setAttributedContent(RichText::fromPlainText(QStringLiteral("zwei Geschwister")));
    byId(items, QStringLiteral("a_f_weitere"))->setContent(QStringLiteral("nie gedruckt"));
    const RichText text = ExportProtocolRtf::CreateAttributedProtocol(items);
    // Lines follow the template, not the order of the setters: a_familie is filled after a_raucher
    // but printed before it.
    EXPECT_EQ(text.string(), QStringLiteral("Persönliche Angaben\nBeruf:Lehrerin\nBiografie\nHerkunftsfamilie:zwei "
                                            "Geschwister\nRaucher:ja\n"));
    bool headingBold = false;
    bool valueBold = false;
    for (const RichText::Run &run : text.runs()) {
        if (run.start == 0)
            headingBold = run.format.fontWeight() >= QFont::Bold;
        // The value run begins behind "Persönliche Angaben\n" (20 characters) and "Beruf:" (6), at
        // index 26.
        if (run.start == text.string().indexOf(QStringLiteral("Lehrerin")))
            valueBold = run.format.fontWeight() >= QFont::Bold;
    }
    EXPECT_TRUE(headingBold);
    EXPECT_FALSE(valueBold);
}
