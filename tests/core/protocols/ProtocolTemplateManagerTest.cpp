/*
 * Exercises reading, importing and saving of session templates, from the shipped XML files to
 * their copies in a user's save folder. The first two tests parse shipped resources directly; the
 * others run Import and Save below a temporary home and then compare file bytes, the library's
 * lists and the error log. Save goes by the file path a template carries, so the save tests import
 * first to get templates that have one. The log is reached through static calls and outlives a
 * single test, which is why the fixture empties it before each one.
 */
#include "protocols/ProtocolElementStyle.h"
#include "protocols/ProtocolStyleGroup.h"
#include "protocols/ProtocolTemplateManager.h"
#include "protocols/SessionTemplateLibrary.h"
#include "protocols/Template.h"
#include "shell/LogManager.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include "QtPrinters.h"

namespace {

// An unreadable file and an empty one both come back as an empty array, so a caller that needs the
// data has to check for emptiness itself.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE returns from the function it stands in, so this helper has to be void, and a failure
// here does not end the calling test. The data is flushed when the QFile is destroyed at the end,
// so an Import that follows sees the whole file.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// Keeps the library's order, so comparing the result checks the order of import as well as the
// names. A template without a name shows up as "?" instead of being dropped.
QStringList namesOf(const SessionTemplateLibrary &library)
{
    QStringList names;
    for (const auto &t : library.sessionTemplates)
        names.append(t->name().value_or(QStringLiteral("?")));
    return names;
}

// googletest builds a new fixture object for each test, so no test sees another's files or
// library. The members depend on their order: savePath is built from home, and folder from
// savePath.
class TemplateStore : public ::testing::Test
{
protected:
    void SetUp() override { LogManager::clearForTests(); }

    TempHome home;
    QString savePath = home.dataFolder() + QStringLiteral("/Praxis");
    QString folder = savePath + QStringLiteral("/SessionTemplate");
    SessionTemplateLibrary library;
};

} // namespace

TEST(ShippedTemplates, ReadAndWriteBackToAnEqualModel)
{
    QSet<QString> kinds;
    for (const char *name : {"DefaultSession", "QUELBv5", "AnamneseQUELB"}) {
        SCOPED_TRACE(name);
        const QByteArray xml = readFile(ProtocolTemplateManager::ResourceFolder + QLatin1String(name) + ".xml");
        ASSERT_FALSE(xml.isEmpty());
        const std::shared_ptr<Template> t = Template::ReadXml(xml);
        ASSERT_TRUE(t);
        // The round trip compares models, not bytes: the XML may be laid out differently as long
        // as the reparsed template is the same.
        const std::shared_ptr<Template> back = Template::ReadXml(t->WriteXml());
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->SameAs(*t));

        // All ids are gathered before the children are checked in a second loop, because a heading
        // may list a box that is defined after it.
        QSet<QString> ids;
        for (const auto &style : t->AllElementStyles()) {
            ASSERT_TRUE(style->id());
            EXPECT_FALSE(ids.contains(*style->id())) << style->id()->toStdString();
            ids.insert(*style->id());
            kinds.insert(style->type().value_or(QString()));
            EXPECT_TRUE(style->height());
            // A style may lack a tool tip or rich text, but where the stored form is there it must
            // also convert into readable text.
            if (style->toolTip()) {
                EXPECT_TRUE(style->toolTipString());
            }
            if (style->attributedContent()) {
                EXPECT_TRUE(style->attributedContentPlainText());
            }
        }
        // Children of headings, collapse and filter boxes are boxes of the same template.
        for (const auto &style : t->AllElementStyles()) {
            // A dropdown's items are not held to be ids of other boxes, so they are left out of
            // the check.
            if (style->type() == QStringLiteral("Dropdown"))
                continue;
            for (const QString &child : style->items()) {
                EXPECT_TRUE(ids.contains(child)) << child.toStdString();
            }
        }
        if (QLatin1String(name) == QLatin1String("AnamneseQUELB"))
            EXPECT_EQ(t->name(), ProtocolTemplateManager::AnamneseName);
        else
            EXPECT_EQ(t->protocolStyles().size(), 2);
    }
    // The set is collected over all three templates, so together they must use exactly these seven
    // kinds. A style without a type would add an empty string and fail the comparison.
    EXPECT_EQ(kinds, (QSet<QString>{QStringLiteral("Text"), QStringLiteral("TextBox"), QStringLiteral("CheckBox"),
                                    QStringLiteral("Dropdown"), QStringLiteral("MultilineTextBox"),
                                    QStringLiteral("Collapse"), QStringLiteral("Filter")}));
}

// The default template is a placeholder: the first login fills its boxes
// from the configured headers, under the ids old sessions' boxes get.
TEST(ShippedTemplates, TheDefaultTemplateHoldsThePlaceholders)
{
    const auto t = Template::ReadXml(readFile(ProtocolTemplateManager::ResourceFolder + QStringLiteral("DefaultSession.xml")));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->name(), QStringLiteral("Standardsession"));
    EXPECT_EQ(t->id(), QStringLiteral("Standardsessionv1"));
    EXPECT_TRUE(t->editable());
    ASSERT_EQ(t->protocolStyles().size(), 2);
    // first() needs a non-empty list, so each group must hold at least one element for this check.
    for (const auto &group : t->protocolStyles())
        EXPECT_EQ(group->protocolElementStyles().first()->header(), QStringLiteral("REPLACE"));
}

TEST_F(TemplateStore, FreshSaveFolderGetsTheShippedTemplates)
{
    ProtocolTemplateManager::Import(savePath, library);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/DefaultSession.xml")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/QUELBv5.xml")));
    // The resource AnamneseQUELB.xml is stored in the folder under the shorter name Anamnese.xml.
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Anamnese.xml")));
    EXPECT_EQ(namesOf(library), (QStringList{QStringLiteral("Standardsession"), QStringLiteral("QUELB-Protokoll")}));
    ASSERT_TRUE(library.anamneseTemplate);
    EXPECT_EQ(library.anamneseTemplate->name(), QStringLiteral("Anamnese"));
    // The empty path sets this template apart from the session templates: Save finds no file to
    // write it to.
    EXPECT_TRUE(library.anamneseTemplate->filePath().isEmpty());
    // The lookup goes by the id inside the XML, not by the file name QUELBv5. Index 1 relies on
    // the order checked above.
    EXPECT_EQ(library.SessionTemplateWithId(QStringLiteral("QUELBSessionv3")), library.sessionTemplates[1]);
    EXPECT_FALSE(library.SessionTemplateWithId(QStringLiteral("Anamnese")));
    // Qt resources are read-only and a plain copy takes over their permissions, so the user's copy
    // has to be made writable or later saves of it would fail.
    EXPECT_TRUE(QFile::permissions(folder + QStringLiteral("/DefaultSession.xml")) & QFile::WriteOwner);
    EXPECT_TRUE(LogManager::errorLog().isEmpty()) << LogManager::errorLog().toStdString();

    // A second import over the unchanged folder gives the same lists.
    SessionTemplateLibrary again;
    ProtocolTemplateManager::Import(savePath, again);
    ASSERT_EQ(again.sessionTemplates.size(), library.sessionTemplates.size());
    for (qsizetype i = 0; i < again.sessionTemplates.size(); ++i)
        EXPECT_TRUE(again.sessionTemplates[i]->SameAs(*library.sessionTemplates[i]));
}

TEST_F(TemplateStore, OwnDefaultTemplateSurvivesShippedOnesAreRefreshed)
{
    ProtocolTemplateManager::Import(savePath, library);
    // The root element has a name of its own, and the template is still read: name and id come
    // from the attributes.
    const QByteArray own = R"(<Eigene name="Meine Vorlage" id="DefaultSession" editable="true"/>)";
    writeFile(folder + QStringLiteral("/DefaultSession.xml"), own);
    writeFile(folder + QStringLiteral("/QUELBv5.xml"), "<geaendert/>");
    writeFile(folder + QStringLiteral("/Anamnese.xml"), "<geaendert/>");

    // The same library is passed again, so the list must be replaced, not appended to: two names
    // are expected below, not four.
    ProtocolTemplateManager::Import(savePath, library);
    EXPECT_EQ(readFile(folder + QStringLiteral("/DefaultSession.xml")), own);
    EXPECT_EQ(readFile(folder + QStringLiteral("/QUELBv5.xml")),
              readFile(ProtocolTemplateManager::ResourceFolder + QStringLiteral("QUELBv5.xml")));
    EXPECT_EQ(readFile(folder + QStringLiteral("/Anamnese.xml")),
              readFile(ProtocolTemplateManager::ResourceFolder + QStringLiteral("AnamneseQUELB.xml")));
    EXPECT_EQ(namesOf(library), (QStringList{QStringLiteral("Meine Vorlage"), QStringLiteral("QUELB-Protokoll")}));
}

TEST_F(TemplateStore, OnlyFilesEndingInLowerCaseXmlAreRead)
{
    // writeFile does not create directories, so the folder has to exist before the first import.
    QDir().mkpath(folder);
    const QByteArray extra = R"(<T name="Zusatz" id="extra"/>)";
    writeFile(folder + QStringLiteral("/Zusatz.xml"), extra);
    writeFile(folder + QStringLiteral("/Gross.XML"), R"(<T name="Gross" id="gross"/>)");
    writeFile(folder + QStringLiteral("/Text.txt"), R"(<T name="Text" id="text"/>)");
    // This one has the right ending but cannot be parsed. It must cost one log entry and not keep
    // the other templates from loading.
    writeFile(folder + QStringLiteral("/Kaputt.xml"), "das ist kein XML");

    ProtocolTemplateManager::Import(savePath, library);
    EXPECT_EQ(namesOf(library), (QStringList{QStringLiteral("Standardsession"), QStringLiteral("QUELB-Protokoll"),
                                             QStringLiteral("Zusatz")}));
    // Exactly one entry also shows that the files ending in .XML and .txt were not even tried.
    EXPECT_EQ(LogManager::errorLog().count(QStringLiteral("Fehler beim Einlesen")), 1);
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral("Import()")));
}

TEST_F(TemplateStore, EarlierAnamnesisStaysWhenTheFolderHasNone)
{
    ProtocolTemplateManager::Import(savePath, library);
    const std::shared_ptr<Template> anamnese = library.anamneseTemplate;
    ASSERT_TRUE(anamnese);
    // A folder in the way makes the refresh fail.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/Anamnese.xml")));
    // mkpath cannot create a directory where a file has the same name, so the file is removed
    // first.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Anamnese.xml")));

    ProtocolTemplateManager::Import(savePath, library);
    // Compares pointers: the library must keep the very same object, not an equal one read again.
    EXPECT_EQ(library.anamneseTemplate, anamnese);
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral("CreateLocalFiles()")));
    EXPECT_EQ(library.sessionTemplates.size(), 2);
}

TEST_F(TemplateStore, WithoutSaveFolderNothingIsRead)
{
    ProtocolTemplateManager::Import(savePath, library);
    ProtocolTemplateManager::Import(std::nullopt, library);
    // The two parts behave differently: the session list is emptied, while the anamnesis template
    // from the earlier import stays.
    EXPECT_TRUE(library.sessionTemplates.isEmpty());
    EXPECT_TRUE(library.anamneseTemplate);
}

TEST_F(TemplateStore, SaveWritesOnlyEditableTemplatesToTheirOwnFile)
{
    QDir().mkpath(folder);
    writeFile(folder + QStringLiteral("/A.xml"), R"(<T name="A" id="gleich" editable="true"/>)");
    writeFile(folder + QStringLiteral("/B.xml"), R"(<T name="B" id="gleich" editable="true"/>)");
    ProtocolTemplateManager::Import(savePath, library);
    // The list follows the file names: A, B, DefaultSession, QUELBv5. The indexes 0 and 3 used
    // below depend on it, hence ASSERT.
    ASSERT_EQ(namesOf(library),
              (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Standardsession"),
                           QStringLiteral("QUELB-Protokoll")}));

    // Two templates with one id keep their own files.
    library.sessionTemplates[0]->setName(QStringLiteral("A geändert"));
    ProtocolTemplateManager::Save(*library.sessionTemplates[0]);
    const QByteArray bBefore = readFile(folder + QStringLiteral("/B.xml"));
    EXPECT_EQ(bBefore, R"(<T name="B" id="gleich" editable="true"/>)");
    const auto a = Template::ReadXml(readFile(folder + QStringLiteral("/A.xml")));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->name(), QStringLiteral("A geändert"));
    EXPECT_TRUE(a->SameAs(*library.sessionTemplates[0]));

    // Not editable: untouched.
    const QByteArray quelb = readFile(folder + QStringLiteral("/QUELBv5.xml"));
    // The template is changed in memory first, as otherwise a forbidden write could leave the same
    // content and go unnoticed.
    library.sessionTemplates[3]->setName(QStringLiteral("anders"));
    ProtocolTemplateManager::Save(*library.sessionTemplates[3]);
    EXPECT_EQ(readFile(folder + QStringLiteral("/QUELBv5.xml")), quelb);

    // Never imported: nowhere to write.
    Template fresh;
    fresh.setId(QStringLiteral("neu"));
    fresh.setEditable(true);
    ProtocolTemplateManager::Save(fresh);
    // The five are A, B, DefaultSession, QUELBv5 and Anamnese. An id and the editable flag alone
    // must not create a sixth.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 5);

    // The anamnesis template is never written.
    library.anamneseTemplate->setEditable(true);
    // Even with the editable flag set, nothing may reach the file.
    library.anamneseTemplate->setName(QStringLiteral("anders"));
    ProtocolTemplateManager::Save(*library.anamneseTemplate);
    EXPECT_EQ(readFile(folder + QStringLiteral("/Anamnese.xml")),
              readFile(ProtocolTemplateManager::ResourceFolder + QStringLiteral("AnamneseQUELB.xml")));
}

TEST_F(TemplateStore, FailedSaveIsLoggedAndLeavesTheFileWhole)
{
    ProtocolTemplateManager::Import(savePath, library);
    const std::shared_ptr<Template> t = library.sessionTemplates[0];
    ASSERT_TRUE(t->editable());
    const QByteArray before = readFile(t->filePath());
    // The directory "fehlt" does not exist, so the file cannot be opened for writing. The original
    // content was read before this, while the path still pointed to the real file.
    t->setFilePath(folder + QStringLiteral("/fehlt/DefaultSession.xml"));
    ProtocolTemplateManager::Save(*t);
    EXPECT_TRUE(LogManager::errorLog().contains(QStringLiteral("Save(sessionTemplate:)")));
    EXPECT_EQ(readFile(folder + QStringLiteral("/DefaultSession.xml")), before);
}
