/*
 * Checks the windows around a session's protocols: the viewer that steps through the recorded
 * versions of a text, and the window that shows the short and long protocol as boxes. For the
 * viewer, texts are turned into a chain of deltas, and the formatted result is read back from the
 * document as plain markup that can be compared. For the protocol window, the tests change the
 * session's items or the template library first, then load the session and compare stored items
 * with shown boxes. Stored items and shown boxes may differ in order and number, so they are
 * checked separately. Screenshots are saved along the way.
 */
#include "ProtocolPagesFixture.h"
#include "Screenshots.h"

#include "controls/NSTextFieldClickable.h"
#include "model/DatedDiff.h"
#include "protocols/DiffViewerViewController.h"
#include "protocols/ProtocolsViewController.h"
#include "protocols/SessionBoxesExpandedElement.h"
#include "protocols/TextDiff.h"
#include "shell/Theme.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <cmath>

namespace {

using ProtocolWindowsTest = ProtocolPagesFixture;

DatedDiff *record(const QString &delta, const QDateTime &date)
{
    return DatedDiff::create(delta, date);
}

// The runs of the difference view as "[-struck-]", "{+underlined+}" and
// plain text, with the colours of each marked run.
struct ShownDifference
{
    QString markup;
    // One pair for each struck or underlined run, in document order; plain runs add nothing, so
    // indexes here do not match positions in the markup.
    QList<std::pair<QColor, QColor>> markedColors; // text, background
};

// Reads the difference back from the character formats of the view's document, so the tests see
// what is really drawn and not what the viewer meant to draw. A change that runs over a line end
// comes out as two marked runs, one per block: "{+a+}\n{+b+}".
ShownDifference shownDifference(const QTextEdit *view)
{
    ShownDifference out;
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        // The line break is written between blocks, so there is none before the first.
        if (block != view->document()->begin())
            out.markup += QLatin1Char('\n');
        // A fragment is a stretch of text with one character format, so it is either marked as a
        // whole or not at all.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat format = f.charFormat();
            if (format.fontStrikeOut())
                out.markup += QStringLiteral("[-") + f.text() + QStringLiteral("-]");
            else if (format.fontUnderline())
                out.markup += QStringLiteral("{+") + f.text() + QStringLiteral("+}");
            else
                out.markup += f.text();
            if (format.fontStrikeOut() || format.fontUnderline())
                out.markedColors.append({format.foreground().color(), format.background().color()});
        }
    }
    return out;
}

// WCAG's contrast ratio of two opaque colours.
double contrast(const QColor &a, const QColor &b)
{
    auto luminance = [](const QColor &c) {
        // Undoes the sRGB gamma before weighting, linear near black and a power curve above. The
        // three weights add up to 1, so white has luminance 1.
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Creates an item as if it had been saved earlier. With an empty text the content is left unset,
// which gives the blank item that the test without a template needs.
ProtocolItem *storedItem(store::Context *context, const QString &id, const QString &text)
{
    auto *item = context->insert<ProtocolItem>();
    item->setXmlElementId(id);
    if (!text.isEmpty())
        item->setAttributedContent(RichText::fromPlainText(text));
    return item;
}

}

// An empty history must disable both buttons; a filled one opens at its newest version and is
// walked backwards from there.
TEST_F(ProtocolWindowsTest, TheViewerStepsThroughTheVersions)
{
    const QDateTime day(QDate(2026, 11, 3), QTime(10, 15));
    DiffViewerViewController empty;
    empty.setCrushedDiffs({});
    EXPECT_EQ(empty.statusLabel()->text(), QStringLiteral("Keine Änderungen anzuzeigen"));
    EXPECT_FALSE(empty.prevButton()->isEnabled());
    EXPECT_FALSE(empty.nextButton()->isEnabled());
    EXPECT_TRUE(empty.fullTextView()->toPlainText().isEmpty());

    DiffViewerViewController viewer;
    viewer.setWindowTitle(QStringLiteral("Protokollverlauf: Verlauf"));
    const QString v1 = QStringLiteral("Klientin wirkt müde.");
    const QString v2 = QStringLiteral("Klientin wirkt müde. Schläft schlecht.\nThema: Arbeit");
    const QString v3 = QStringLiteral("Klientin wirkt müde. Schlaf besser.\nThema: Arbeit");
    // Each delta is taken from the version before it, the first from an empty text, so the viewer
    // can rebuild a version by applying them in order. A wrong base would break the chain.
    viewer.setCrushedDiffs({record(TextDiff::Delta({}, v1).value(), day),
                            record(TextDiff::Delta(v1, v2).value(), day.addSecs(600)),
                            record(TextDiff::Delta(v2, v3).value(), day.addDays(7))});
    // The newest change is shown first: 3 November 10:15 plus 7 days is 10 November 10:15. There
    // is nothing after it, so "next" is disabled.
    EXPECT_EQ(viewer.statusLabel()->text(), QStringLiteral("Änderung 3/3 am 10.11.2026 10:15"));
    EXPECT_FALSE(viewer.nextButton()->isEnabled());
    // Whole words, the old ones struck through, the new ones underlined.
    EXPECT_EQ(shownDifference(viewer.differenceView()).markup.toStdString(),
              "Klientin wirkt müde. [-Schläft schlecht-]{+Schlaf besser+}.¶\nThema: Arbeit");
    saveScreenshot(&viewer, QStringLiteral("protocols-history-difference"));
    // One step back is the second record, 600 seconds after 10:15, hence 10:25. It only adds text,
    // so nothing is struck through, and the ¶ makes the added line end visible inside the marked
    // run.
    QTest::mouseClick(viewer.prevButton(), Qt::LeftButton);
    EXPECT_EQ(viewer.statusLabel()->text(), QStringLiteral("Änderung 2/3 am 03.11.2026 10:25"));
    // isVisibleTo() asks whether the view would be visible if the window were, so the check does
    // not depend on the window being on screen.
    EXPECT_TRUE(viewer.differenceView()->isVisibleTo(&viewer));
    EXPECT_EQ(shownDifference(viewer.differenceView()).markup.toStdString(),
              "Klientin wirkt müde.{+ Schläft schlecht.¶+}\n{+Thema: Arbeit+}");
    viewer.findChild<QRadioButton *>(QStringLiteral("viewFullText"))->click();
    EXPECT_TRUE(viewer.fullTextView()->isVisibleTo(&viewer));
    // Switching the view keeps the chosen version: this is the second text, not the newest, and
    // without the ¶ signs of the difference.
    EXPECT_EQ(viewer.fullTextView()->toPlainText(), QStringLiteral("Klientin wirkt müde. Schläft schlecht.\nThema: Arbeit"));
    saveScreenshot(&viewer, QStringLiteral("protocols-history-fulltext"));
}

// Runs the same change on a white and a dark field and checks both the contrast and the exact
// theme colours, so a colour set picked for the wrong background fails.
TEST_F(ProtocolWindowsTest, TheDifferenceIsReadableOnLightAndDarkFields)
{
    const QString v1 = QStringLiteral("Stimmung gedrückt, zieht sich zurück.");
    const QString v2 = QStringLiteral("Stimmung gelöst, sucht Kontakt.");
    const struct
    {
        QColor field;
        const char *name;
    } fields[] = {{QColor(0xff, 0xff, 0xff), "light"}, {QColor(0x1e, 0x1f, 0x22), "dark"}};
    // The palette belongs to the whole application and would carry over into later tests. The
    // destructor puts it back even when an ASSERT leaves the test early.
    struct RestorePalette
    {
        QPalette desktop = QApplication::palette();
        ~RestorePalette() { QApplication::setPalette(desktop); }
    } restore;
    const QPalette &desktop = restore.desktop;
    for (const auto &f : fields) {
        // The desktop's palette, as a light or a dark desktop theme sets it.
        QPalette palette = desktop;
        // Lightness runs from 0 to 1: white is 1, while 1e1f22 comes to about 0.13 and counts as
        // dark.
        const bool dark = f.field.lightnessF() < 0.5;
        palette.setColor(QPalette::Base, f.field);
        palette.setColor(QPalette::Text, dark ? QColor(0xee, 0xee, 0xee) : QColor(0x11, 0x11, 0x11));
        palette.setColor(QPalette::Window, dark ? QColor(0x2b, 0x2b, 0x2e) : QColor(0xef, 0xef, 0xef));
        palette.setColor(QPalette::WindowText, dark ? QColor(0xee, 0xee, 0xee) : QColor(0x11, 0x11, 0x11));
        QApplication::setPalette(palette);
        // Created after the palette is set and anew for each field, so no colours from the
        // previous round remain.
        DiffViewerViewController viewer;
        viewer.setWindowTitle(QStringLiteral("Protokollverlauf: Stimmung"));
        // If the view did not take over the field colour, the contrast checks below would measure
        // against a background that isn't there, so this stops the test.
        ASSERT_EQ(viewer.differenceView()->palette().color(QPalette::Base), f.field);
        viewer.setCrushedDiffs({record(TextDiff::Delta({}, v1).value(), {}), record(TextDiff::Delta(v1, v2).value(), {})});
        const ShownDifference shown = shownDifference(viewer.differenceView());
        // Neighbouring changed words are joined into one run, giving two pairs of old and new text
        // with the unchanged space between them.
        EXPECT_EQ(shown.markup.toStdString(), "Stimmung [-gedrückt, zieht-]{+gelöst,+} [-sich zurück-]{+sucht Kontakt+}.")
            << f.name;
        // Two deletions and two insertions in turn. The size is asserted first because the entries
        // are read by index below.
        ASSERT_EQ(shown.markedColors.size(), 4) << f.name;
        for (const auto &[text, background] : shown.markedColors) {
            // 4.5 is the WCAG minimum for normal text. The marked background carries no text of
            // its own against the field, so it only has to differ visibly, with the far lower
            // limit of 1.15.
            EXPECT_GE(contrast(text, background), 4.5) << f.name;
            EXPECT_GE(contrast(background, f.field), 1.15) << f.name << ": the marked background stands out";
        }
        const Theme::DiffColors &expected = dark ? Theme::diffOnDark : Theme::diffOnLight;
        // In the markup the deletion comes before its insertion, so entry 0 has the deleted
        // colours and entry 1 the inserted ones.
        EXPECT_EQ(shown.markedColors[0], std::make_pair(expected.deletedText, expected.deletedBackground)) << f.name;
        EXPECT_EQ(shown.markedColors[1], std::make_pair(expected.insertedText, expected.insertedBackground)) << f.name;
        viewer.resize(560, 200);
        saveScreenshot(&viewer, QStringLiteral("protocols-history-difference-%1").arg(QLatin1String(f.name)));
    }
}

// The session names a template that the library does not have, so no box comes from a style.
// Stored text must still be shown, and loading must not add or drop items.
TEST_F(ProtocolWindowsTest, ASessionWithoutTemplateShowsOnlyItsDeletedBoxes)
{
    session->setSessionTemplateId(QStringLiteral("gibt-es-nicht"));
    ProtocolItem *written = storedItem(context(), QStringLiteral("ds_kurz_verlauf"), QStringLiteral("Alter Verlauf"));
    ProtocolItem *blank = storedItem(context(), QStringLiteral("ds_anliegen"), QString());
    session->setProp_shortProtocols({written, blank});

    ProtocolsViewController window;
    window.resize(700, 500);
    window.LoadProtocols(session);
    EXPECT_EQ(window.tabs()->tabText(0), QString());
    EXPECT_EQ(window.tabs()->tabText(1), QString());
    EXPECT_EQ(session->prop_shortProtocols(), (QList<ProtocolItem *>{written, blank})) << "no item is created";
    EXPECT_TRUE(session->prop_longProtocols().isEmpty());
    // Both items stay stored, but only the one with content gets a box; the blank one would have
    // nothing to show.
    EXPECT_EQ(shownIds(*window.shortProtocols()), QStringList{"ds_kurz_verlauf"});
    EXPECT_TRUE(shownIds(*window.longProtocols()).isEmpty());
}

// The template gains a box after the session was written. Items and boxes then follow different
// orders: stored items keep theirs and the new one goes to the end, while boxes follow the
// template.
TEST_F(ProtocolWindowsTest, ABoxAddedToTheTemplateGetsItsItemAppended)
{
    auto tpl = kinds();
    therapist->settings()->templateLibrary().sessionTemplates = {tpl};
    ProtocolItem *old = storedItem(context(), QStringLiteral("k_long"), QStringLiteral("Vorhanden"));
    session->setProp_longProtocols({old});
    auto added = std::make_shared<ProtocolElementStyle>(QStringLiteral("ProtocolElementStyle"),
                                                        QStringLiteral("Neu im Template"), QStringLiteral("k_new"),
                                                        QStringLiteral("TextBox"));
    // The library shares this template object, so the change reaches it directly. The new style is
    // put in front on purpose: at the end, both orders would be the same and the test could not
    // tell them apart.
    tpl->protocolStyles().at(1)->setProtocolElementStyles({added, group(tpl, 1).first()});

    // The hook is static and outlives the test, so it is cleared before installing and again at
    // the end, to keep other tests from opening windows through it.
    Session::openProtocolsWindow = nullptr;
    ProtocolsViewController::install();
    session->action1();
    // The window is opened through the session's action and not handed back, so it is looked up
    // among the visible top-level widgets.
    ProtocolsViewController *window = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<ProtocolsViewController *>(w); p && p->isVisible())
            window = p;
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Protokolle vom 03.11.2026"));
    EXPECT_EQ(window->tabs()->tabText(0), QStringLiteral("Kurz")) << "the first group is the short protocol";
    EXPECT_EQ(window->tabs()->tabText(1), QStringLiteral("Lang"));
    EXPECT_EQ(ids(session->prop_longProtocols()), (QStringList{"k_long", "k_new"}));
    // The same object, not a copy with the same id, so the text written earlier is kept.
    EXPECT_EQ(session->prop_longProtocols().first(), old);
    EXPECT_EQ(shownIds(*window->longProtocols()), (QStringList{"k_new", "k_long"})) << "boxes in template order";

    // The window lets go of a deleted session.
    QPointer<ProtocolsViewController> alive(window);
    context()->deleteObject(session);
    // Widgets released with deleteLater() only go when their DeferredDelete event is handled, and
    // no event loop runs here, so the event is delivered by hand. The QPointer then turns null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
    Session::openProtocolsWindow = nullptr;
}

// Fills in a rich template as a therapist would and saves pictures of its states. box() returns
// null for an id that is not shown or has another type, so the ids and types used here must match
// the template file.
TEST_F(ProtocolWindowsTest, Screenshots)
{
    therapist->settings()->templateLibrary().sessionTemplates = {richTemplate()};
    therapist->settings()->setShowProtocolDiffUI(true);
    session->setSessionTemplateId(QStringLiteral("DefaultSession"));
    // No box of the template has this id, so the item stands for text whose box was removed from
    // the template later.
    ProtocolItem *gone = storedItem(context(), QStringLiteral("ds_alt_notiz"),
                                    QStringLiteral("Notiz aus der früheren Vorlage: Termin verschoben."));
    session->setProp_longProtocols({gone});

    ProtocolsViewController window;
    window.setWindowTitle(QStringLiteral("Protokolle vom 03.11.2026"));
    window.resize(820, 720);
    window.LoadProtocols(session);
    window.show();
    SessionBoxesView *shortView = window.shortProtocols();
    box<SessionBoxesTextBox>(*shortView, QStringLiteral("ds_anliegen"))
        ->textField()
        ->setText(QStringLiteral("Anhaltende Schlafstörungen seit dem Jobwechsel"));
    box<SessionBoxesDropdown>(*shortView, QStringLiteral("ds_setting"))->comboBox()->setCurrentIndex(0);
    box<SessionBoxesDropdown>(*shortView, QStringLiteral("ds_befinden"))->comboBox()->setCurrentIndex(2);
    box<SessionBoxesMultilineTextBox>(*shortView, QStringLiteral("ds_kurz_verlauf"))
        ->textBox()
        ->setPlainText(QStringLiteral("Klientin berichtet von nächtlichem Grübeln über die neue Stelle. "
                                      "Gemeinsam Schlafhygiene besprochen; Entspannungsübung ausprobiert, "
                                      "wurde als hilfreich erlebt."));
    saveScreenshot(&window, QStringLiteral("protocols-window-short"));

    window.tabs()->setCurrentIndex(1);
    SessionBoxesView *longView = window.longProtocols();
    box<SessionBoxesMultilineTextBox>(*longView, QStringLiteral("ds_thema"))
        ->textBox()
        ->setPlainText(QStringLiteral("Umgang mit Leistungsdruck am neuen Arbeitsplatz."));
    box<SessionBoxesMultilineTextBox>(*longView, QStringLiteral("ds_verlauf"))
        ->textBox()
        ->setPlainText(QStringLiteral("Zu Beginn angespannt, im Verlauf zunehmend offen.\n"
                                      "Erarbeitung typischer Auslöser (E-Mails am Abend, Teambesprechungen).\n"
                                      "Ressourcen: Sport, Freundeskreis."));
    saveScreenshot(&window, QStringLiteral("protocols-editor-collapsed"));

    // box() searches only the boxes shown at that moment, so whatever the click or the filter's
    // choice brings into view has to be looked up after it.
    QTest::mouseClick(box<SessionBoxesCollapse>(*longView, QStringLiteral("ds_c_interventionen"))->textView(),
                      Qt::LeftButton);
    auto *filter = box<SessionBoxesFilter>(*longView, QStringLiteral("ds_f_weiteres"));
    ASSERT_TRUE(filter);
    filter->setAddSelectedIndex(2);
    box<SessionBoxesMultilineTextBox>(*longView, QStringLiteral("ds_diagnostik"))
        ->textBox()
        ->setPlainText(QStringLiteral("Verdacht auf Anpassungsstörung (F43.2)."));
    // The picture shows only the visible part of the editor, so the box just filled is scrolled
    // into it first.
    longView->scrollArea()->ensureWidgetVisible(box<SessionBoxesMultilineTextBox>(*longView, QStringLiteral("ds_diagnostik")));
    saveScreenshot(&window, QStringLiteral("protocols-editor-open-filter-deleted"));

    QTest::mouseClick(box<SessionBoxesMultilineTextBox>(*longView, QStringLiteral("ds_verlauf"))->expandButton(),
                      Qt::LeftButton);
    // Without this check a click that failed to open the overlay would only show as a wrong
    // picture.
    ASSERT_TRUE(longView->expandedElement()->isVisible());
    saveScreenshot(&window, QStringLiteral("protocols-overlay"));
}
