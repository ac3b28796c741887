#include "ProtocolPagesFixture.h"
#include "Screenshots.h"

#include "controls/NSTextFieldClickable.h"
#include "model/DatedDiff.h"
#include "protocols/DiffViewerViewController.h"
#include "protocols/ProtocolsViewController.h"
#include "protocols/SessionBoxesExpandedElement.h"
#include "protocols/TextDiff.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>

namespace {

using ProtocolWindowsTest = ProtocolPagesFixture;

DatedDiff *record(const QString &delta, const QDateTime &date)
{
    return DatedDiff::create(delta, date);
}

ProtocolItem *storedItem(store::Context *context, const QString &id, const QString &text)
{
    auto *item = context->insert<ProtocolItem>();
    item->setXmlElementId(id);
    if (!text.isEmpty())
        item->setAttributedContent(RichText::fromPlainText(text));
    return item;
}

}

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
    viewer.setCrushedDiffs({record(TextDiff::Delta({}, v1).value(), day),
                            record(TextDiff::Delta(v1, v2).value(), day.addSecs(600)),
                            record(TextDiff::Delta(v2, v3).value(), day.addDays(7))});
    EXPECT_EQ(viewer.statusLabel()->text(), QStringLiteral("Änderung 3/3 am 10.11.2026 10:15"));
    EXPECT_FALSE(viewer.nextButton()->isEnabled());
    saveScreenshot(&viewer, QStringLiteral("protocols-history-difference"));
    QTest::mouseClick(viewer.prevButton(), Qt::LeftButton);
    EXPECT_EQ(viewer.statusLabel()->text(), QStringLiteral("Änderung 2/3 am 03.11.2026 10:25"));
    EXPECT_TRUE(viewer.differenceView()->isVisibleTo(&viewer));
    EXPECT_EQ(viewer.differenceView()->toPlainText(),
              QStringLiteral("Klientin wirkt müde. Schläft schlecht.¶\nThema: Arbeit"));
    viewer.findChild<QRadioButton *>(QStringLiteral("viewFullText"))->click();
    EXPECT_TRUE(viewer.fullTextView()->isVisibleTo(&viewer));
    EXPECT_EQ(viewer.fullTextView()->toPlainText(), QStringLiteral("Klientin wirkt müde. Schläft schlecht.\nThema: Arbeit"));
    saveScreenshot(&viewer, QStringLiteral("protocols-history-fulltext"));
}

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
    EXPECT_EQ(shownIds(*window.shortProtocols()), QStringList{"ds_kurz_verlauf"});
    EXPECT_TRUE(shownIds(*window.longProtocols()).isEmpty());
}

TEST_F(ProtocolWindowsTest, ABoxAddedToTheTemplateGetsItsItemAppended)
{
    auto tpl = kinds();
    therapist->settings()->templateLibrary().sessionTemplates = {tpl};
    ProtocolItem *old = storedItem(context(), QStringLiteral("k_long"), QStringLiteral("Vorhanden"));
    session->setProp_longProtocols({old});
    auto added = std::make_shared<ProtocolElementStyle>(QStringLiteral("ProtocolElementStyle"),
                                                        QStringLiteral("Neu im Template"), QStringLiteral("k_new"),
                                                        QStringLiteral("TextBox"));
    tpl->protocolStyles().at(1)->setProtocolElementStyles({added, group(tpl, 1).first()});

    Session::openProtocolsWindow = nullptr;
    ProtocolsViewController::install();
    session->action1();
    ProtocolsViewController *window = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<ProtocolsViewController *>(w); p && p->isVisible())
            window = p;
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Protokolle vom 03.11.2026"));
    EXPECT_EQ(window->tabs()->tabText(0), QStringLiteral("Kurz")) << "the first group is the short protocol";
    EXPECT_EQ(window->tabs()->tabText(1), QStringLiteral("Lang"));
    EXPECT_EQ(ids(session->prop_longProtocols()), (QStringList{"k_long", "k_new"}));
    EXPECT_EQ(session->prop_longProtocols().first(), old);
    EXPECT_EQ(shownIds(*window->longProtocols()), (QStringList{"k_new", "k_long"})) << "boxes in template order";

    // The window lets go of a deleted session.
    QPointer<ProtocolsViewController> alive(window);
    context()->deleteObject(session);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
    Session::openProtocolsWindow = nullptr;
}

TEST_F(ProtocolWindowsTest, Screenshots)
{
    therapist->settings()->templateLibrary().sessionTemplates = {richTemplate()};
    therapist->settings()->setShowProtocolDiffUI(true);
    session->setSessionTemplateId(QStringLiteral("DefaultSession"));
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

    QTest::mouseClick(box<SessionBoxesCollapse>(*longView, QStringLiteral("ds_c_interventionen"))->textView(),
                      Qt::LeftButton);
    auto *filter = box<SessionBoxesFilter>(*longView, QStringLiteral("ds_f_weiteres"));
    ASSERT_TRUE(filter);
    filter->setAddSelectedIndex(2);
    box<SessionBoxesMultilineTextBox>(*longView, QStringLiteral("ds_diagnostik"))
        ->textBox()
        ->setPlainText(QStringLiteral("Verdacht auf Anpassungsstörung (F43.2)."));
    longView->scrollArea()->ensureWidgetVisible(box<SessionBoxesMultilineTextBox>(*longView, QStringLiteral("ds_diagnostik")));
    saveScreenshot(&window, QStringLiteral("protocols-editor-open-filter-deleted"));

    QTest::mouseClick(box<SessionBoxesMultilineTextBox>(*longView, QStringLiteral("ds_verlauf"))->expandButton(),
                      Qt::LeftButton);
    ASSERT_TRUE(longView->expandedElement()->isVisible());
    saveScreenshot(&window, QStringLiteral("protocols-overlay"));
}
