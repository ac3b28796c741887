// The session-template editor of the preferences: its tabs, added and
// deleted boxes, and the templates written when it hides.

#include "SessionPagesFixture.h"

#include "Screenshots.h"
#include "controls/SessionTemplateTableView.h"
#include "protocols/PreferencesSessionBoxes.h"
#include "protocols/SessionTemplateEditing.h"
#include "protocols/SessionTemplateStylesModel.h"
#include "protocols/SessionTemplateView.h"
#include "protocols/ViewSessionSubViewController.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>

namespace {

// Fixture for the template editor, adding a temporary folder to the session pages. Tests build
// templates with stored(), put them into the therapist's library, work on them through the widgets
// and, for the writing, compare the files found through fileOf() with the templates in memory.
class TemplateEditor : public SessionPagesFixture
{
protected:
    // An editable template read from its own file in the template folder.
    std::shared_ptr<Template> stored(const QString &id, const std::optional<QString> &position, bool editable = true)
    {
        // Nothing is written here: the template is built in memory from kinds() and only told its
        // path. A file at that path therefore comes from the editor.
        auto tpl = kinds();
        tpl->setId(id);
        tpl->setName(QStringLiteral("Vorlage ") + id);
        tpl->setPosition(position);
        tpl->setEditable(editable);
        tpl->setFilePath(templates.path() + QLatin1Char('/') + id + QStringLiteral(".xml"));
        return tpl;
    }
    QByteArray fileOf(const std::shared_ptr<Template> &tpl) const
    {
        // A file that cannot be opened reads as empty bytes, which lets a test tell that a
        // template was not written.
        QFile f(tpl->filePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The folder is removed with the fixture, so each test starts without files from another one.
    QTemporaryDir templates;
};

} // namespace

TEST_F(TemplateEditor, ShowsEditableTemplatesInNaturalOrderAndWritesThemOnHiding)
{
    // Positions are texts, and plain text order would put "10" before "2". The tabs must come as
    // 1, 2, 10, with the template without a position last and the one that is not editable left
    // out.
    auto ten = stored(QStringLiteral("ten"), QStringLiteral("10"));
    auto fixed = stored(QStringLiteral("fixed"), QStringLiteral("0"), false);
    auto none = stored(QStringLiteral("none"), std::nullopt);
    auto two = stored(QStringLiteral("two"), QStringLiteral("2"));
    auto one = stored(QStringLiteral("one"), QStringLiteral("1"));
    therapist->settings()->templateLibrary().sessionTemplates = {ten, fixed, none, two, one};

    PreferencesSessionBoxes pane;
    pane.resize(900, 520);
    pane.show();
    QStringList tabs;
    for (int i = 0; i < pane.mainTabView()->count(); ++i)
        tabs.append(pane.mainTabView()->tabText(i));
    EXPECT_EQ(tabs, (QStringList{QStringLiteral("Vorlage one"), QStringLiteral("Vorlage two"),
                                 QStringLiteral("Vorlage ten"), QStringLiteral("Vorlage none")}));
    saveScreenshot(&pane, QStringLiteral("template-editor"));

    bool reloaded = false;
    // The hook is static and its lambda refers to a local variable, so it is cleared right after
    // hiding; a call after this test would otherwise write to a dead reference.
    ViewSessionSubViewController::reloadProtocolBoxes = [&reloaded] { reloaded = true; };
    pane.hide();
    ViewSessionSubViewController::reloadProtocolBoxes = nullptr;
    EXPECT_TRUE(reloaded);
    // Each file is parsed again and compared with the template in memory, so anything lost in
    // writing or reading shows up here.
    for (const auto &tpl : {one, two, ten, none}) {
        const auto back = Template::ReadXml(fileOf(tpl));
        ASSERT_TRUE(back) << tpl->id()->toStdString();
        EXPECT_TRUE(back->SameAs(*tpl)) << tpl->id()->toStdString();
    }
    // The template that is not editable has a path like the others, yet hiding must leave it
    // without a file.
    EXPECT_TRUE(fileOf(fixed).isEmpty());
}

TEST_F(TemplateEditor, AddsAndDeletesBoxes)
{
    auto tpl = stored(QStringLiteral("one"), QStringLiteral("1"));
    therapist->settings()->templateLibrary().sessionTemplates = {tpl};
    SessionTemplateView view(tpl);
    view.resize(900, 400);
    view.show();
    // This refers to the template's own group, not a copy, so the sizes below follow each click in
    // the editor.
    const auto &group = *tpl->protocolStyles().at(1);
    const int before = int(group.protocolElementStyles().size());
    QTest::mouseClick(view.addButton(1), Qt::LeftButton);
    // The second click shows that two new boxes get different ids; the first one added sits at
    // index before, the second at the end.
    QTest::mouseClick(view.addButton(1), Qt::LeftButton);
    ASSERT_EQ(group.protocolElementStyles().size(), before + 2);
    const auto added = group.protocolElementStyles().last();
    EXPECT_EQ(added->header(), QStringLiteral("Neue Überschrift"));
    EXPECT_EQ(added->type(), QStringLiteral("MultilineTextBox"));
    EXPECT_EQ(added->height(), 200.0);
    // Width is stored as a share of the row, so a new box takes a third.
    EXPECT_DOUBLE_EQ(*added->widthPercentage(), 1.0 / 3.0);
    EXPECT_EQ(added->id()->size(), 25);
    EXPECT_NE(added->id(), group.protocolElementStyles().at(before)->id());

    // A row edits width and type through the model.
    auto *model = static_cast<SessionTemplateStylesModel *>(view.sessionTemplateTableViewLongProtocol()->model());
    EXPECT_EQ(model->index(before, SessionTemplateStylesModel::WidthColumn).data().toString(), QStringLiteral("1/3"));
    // The width is shown and typed as a fraction but stored as a number: "3/4" becomes 0.75 in the
    // template itself.
    EXPECT_TRUE(model->setData(model->index(before, SessionTemplateStylesModel::WidthColumn), QStringLiteral("3/4"), Qt::EditRole));
    EXPECT_DOUBLE_EQ(*group.protocolElementStyles().at(before)->widthPercentage(), 0.75);
    // A text that is no known type is refused, and setData reports this with false.
    EXPECT_FALSE(model->setData(model->index(before, SessionTemplateStylesModel::TypeColumn), QStringLiteral("Bild"), Qt::EditRole));

    // Deleting the filled long-protocol box: the session shows it as deleted.
    session->setSessionTemplateId(QStringLiteral("one"));
    // The item is made from the first style while that style is still in the group; it is the box
    // deleted below.
    ProtocolItem *item = ProtocolItem::create({}, *group.protocolElementStyles().first());
    item->setContent(QStringLiteral("Langer Verlauf"));
    session->setProp_longProtocols({item});
    auto *table = view.sessionTemplateTableViewLongProtocol();
    // The delete button is a widget laid over the cell, so it has to be fetched through the table;
    // the cast gives null if none is there.
    auto *button = qobject_cast<QPushButton *>(table->indexWidget(model->index(0, SessionTemplateStylesModel::DeleteColumn)));
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);
    // Two boxes were added and one deleted: before + 2 - 1.
    EXPECT_EQ(group.protocolElementStyles().size(), before + 1);

    SessionBoxesView boxesView;
    boxesView.resize(600, 600);
    // The styles passed no longer include the one this item was made from. The view must still
    // build a box for the item, under a header that marks it as deleted.
    boxesView.Setup(session->prop_longProtocols(), group.protocolElementStyles(), [](ProtocolItem *) {});
    boxesView.show();
    auto *deleted = box<SessionBoxesMultilineTextBox>(boxesView, QStringLiteral("k_long"));
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->style->header(), QStringLiteral("(Gelöschte Box)"));
}

// In the preferences window's width the two tables stack, and each shows
// its cells whole; the types read in German and are still stored by their
// own names.
TEST_F(TemplateEditor, TypesReadInGermanAndFitTheirColumns)
{
    auto tpl = stored(QStringLiteral("one"), QStringLiteral("1"));
    therapist->settings()->templateLibrary().sessionTemplates = {tpl};
    SessionTemplateView view(tpl);
    view.resize(620, 460);
    view.show();
    // Pending layout events have to run first, as the column widths are measured further down.
    QCoreApplication::processEvents();
    saveScreenshot(&view, QStringLiteral("template-editor-narrow"));

    auto *table = view.sessionTemplateTableViewShortProtocol();
    auto *model = static_cast<SessionTemplateStylesModel *>(table->model());
    const QModelIndex type = model->index(4, SessionTemplateStylesModel::TypeColumn);
    // The display role gives the German name, the edit role the stored one, so code that reads the
    // type must ask for the edit role.
    EXPECT_EQ(type.data().toString(), QStringLiteral("Mehrzeiliger Text"));
    EXPECT_EQ(type.data(Qt::EditRole).toString(), QStringLiteral("MultilineTextBox"));
    QStringList shown;
    for (int row = 0; row < model->rowCount(); ++row)
        shown << model->index(row, SessionTemplateStylesModel::TypeColumn).data().toString();
    for (const QString &internal : SessionTemplateStylesModel::types())
        EXPECT_FALSE(shown.contains(internal)) << internal.toStdString();

    for (SessionTemplateTableView *t : {table, view.sessionTemplateTableViewLongProtocol()}) {
        // The header's length is the sum of the column widths; if it exceeded the viewport, the
        // last columns could only be reached by scrolling.
        EXPECT_LE(t->horizontalHeader()->length(), t->viewport()->width()) << "no column pushed out of sight";
        const QFontMetrics metrics(t->font());
        for (int row = 0; row < t->model()->rowCount(); ++row)
            for (int column : {SessionTemplateStylesModel::HeaderColumn, SessionTemplateStylesModel::TypeColumn,
                               SessionTemplateStylesModel::WidthColumn, SessionTemplateStylesModel::HeightColumn}) {
                const QString text = t->model()->index(row, column).data().toString();
                // Text width is measured in the table's own font against the column, so a longer
                // label or header would fail here before it is cut off on screen. The delete
                // column is left out, as it holds a button.
                EXPECT_LE(metrics.horizontalAdvance(text), t->columnWidth(column)) << text.toStdString();
            }
    }

    // The type is chosen by its German name and stored by its own.
    table->edit(type);
    // The open editor is a child of the viewport, which is where the combo box can be found once
    // edit() has been called.
    auto *choice = table->viewport()->findChild<QComboBox *>();
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->currentText(), QStringLiteral("Mehrzeiliger Text"));
    choice->setCurrentIndex(choice->findText(QStringLiteral("Auswahlliste")));
    // Return commits the choice, and the events are run afterwards so that a queued commit reaches
    // the model before the style is read.
    QTest::keyClick(choice, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->style(4)->type(), QStringLiteral("Dropdown"));
}
