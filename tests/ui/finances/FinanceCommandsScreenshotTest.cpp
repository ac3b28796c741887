// Pictures of the earnings row menu, both payment sheets, the finance
// preferences pane and the own-type sheet.

#include "PaymentSheetsFixture.h"
#include "Screenshots.h"

#include "finances/FinancesPaymentSheets.h"
#include "finances/NewBillCodeWindow.h"
#include "finances/PreferencesAddTransactionViewController.h"
#include "finances/FinancePreferences.h"
#include "finances/PreferencesFinances.h"
#include "model/CustomAccElementType.h"

#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSpinBox>
#include <QTimer>

namespace {

// The pictures need believable data and rows in different states, so the class adds one booking
// helper to the payment sheets fixture. Both tests that open the row menu rely on the list it
// produces, down to which bill sits in row 4.
class FinanceCommandsScreenshotTest : public PaymentSheetsFixture
{
protected:
    void bookSome()
    {
        const QStringList names = {"Klara Zahler", "Otto Berger", "Ina Klar", "Paul Hauser", "Mia Sommer"};
        // Ten earnings fall on 2, 4, ... 20 March with amounts cycling through 90, 100 and 110.
        // Those with i = 0, 3, 6 and 9 are paid two days later, the other six stay open. Changing
        // the count or the dates moves a different bill under the fixed row 4 used below.
        for (int i = 0; i < 10; ++i) {
            AccElement *e = book(90 + 10 * (i % 3), at(2026, 3, 2 + 2 * i), names[i % names.size()],
                                 QStringLiteral("Sessiontransaktion"));
            if (i % 3 == 0)
                paid(e, e->dateTime().addDays(2));
        }
        paid(book(-650, at(2026, 3, 5), QStringLiteral("Vermieter Gruber"), QStringLiteral("Miete")), at(2026, 3, 5));
    }
};

TEST_F(FinanceCommandsScreenshotTest, RowMenuAndSheets)
{
    bookSome();
    FinancesViewController *p = showPage();
    clickTab(p->tut_tabview, QStringLiteral("Einnahmen"));
    QTableView *view = p->financesTakesTable;
    // With the newest first, row 4 is the bill of 12 March (i = 5): 110 euros and still unpaid.
    // visualRect answers in viewport coordinates, which is why the click goes to the viewport and
    // not to the table.
    const QRect rect = view->visualRect(view->model()->index(4, 3));
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, rect.center());
    ASSERT_TRUE(p->menuOption->isVisible());
    // With the submenu of the invoice files open beside it.
    auto *files = p->menuOption->findChild<QMenu *>(QStringLiteral("invoiceFiles"));
    ASSERT_TRUE(files);
    const QRect entry = p->menuOption->actionGeometry(files->menuAction());
    // popup() returns at once, whereas exec() would block here until the menu closes.
    files->popup(p->menuOption->mapToGlobal(entry.topRight()));
    QApplication::processEvents();
    // The menus are windows of their own: paint them where they opened.
    QPixmap picture = p->grab();
    {
        // The inner block ends the painter before the pixmap is saved. The submenu is drawn last,
        // so it lies on top where the two menus overlap.
        QPainter painter(&picture);
        painter.drawPixmap(p->mapFromGlobal(p->menuOption->pos()), p->menuOption->grab());
        painter.drawPixmap(p->mapFromGlobal(files->pos()), files->grab());
    }
    const QString folder = screenshotFolder();
    QDir().mkpath(folder);
    EXPECT_TRUE(picture.save(folder + QStringLiteral("/finances_row_menu.png")));
    files->hide();
    p->menuOption->hide();

    // The filter model is asked with the same row number as the click, so the sheets show the bill
    // whose menu was just pictured.
    AccElement *e = p->accElementsArrayController->accElement(4);
    auto *setPaid = FinancesSetPaidViewController::openFor(p, e);
    saveScreenshot(setPaid, QStringLiteral("finances_set_paid_sheet"));
    setPaid->close();
    // The register is connected between the two sheets, so the first picture is taken without it
    // and the receipt sheet opens with it.
    connectRegister(2, QStringLiteral("kasse-1"));
    auto *receipt = FinancesCreateReceiptViewController::openFor(p, e);
    saveScreenshot(receipt, QStringLiteral("finances_receipt_sheet"));
    receipt->close();
}

// The earnings menu of a bill before its Storno, and again while the Storno
// waits in the number window: "Stornieren" is off then.
TEST_F(FinanceCommandsScreenshotTest, StornoMenuBeforeAndWhileANumberIsPending)
{
    bookSome();
    FinancesViewController *p = showPage();
    clickTab(p->tut_tabview, QStringLiteral("Einnahmen"));
    QTableView *view = p->financesTakesTable;
    // EXPECT_TRUE is used because the ASSERT macros return without a value and do not compile in a
    // lambda that returns the menu.
    const auto menuAt = [&](int row) {
        QTest::mouseClick(view->viewport(), Qt::RightButton, {}, view->visualRect(view->model()->index(row, 3)).center());
        EXPECT_TRUE(p->menuOption->isVisible());
        return p->menuOption;
    };
    // Composes page, optional window and menu into one picture, from back to front, and hides the
    // menu so that the next right click starts from a closed one. Passing nullptr leaves the
    // window out.
    const auto picture = [&](QMenu *menu, QWidget *window, const QString &name) {
        // The summary beside the list refreshes once the index is read: let it lay out.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        QPixmap shot = p->grab();
        QPainter painter(&shot);
        if (window)
            painter.drawPixmap(p->mapFromGlobal(window->pos()), window->grab());
        painter.drawPixmap(p->mapFromGlobal(menu->pos()), menu->grab());
        painter.end();
        const QString folder = screenshotFolder();
        QDir().mkpath(folder);
        EXPECT_TRUE(shot.save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
        menu->hide();
    };
    picture(menuAt(4), nullptr, QStringLiteral("finances_storno_menu"));

    NewBillCodeWindow::install(p);
    // The callback needs the number window to be the active modal widget, so it is queued before
    // "cancel" is triggered further down and runs from the event loop while that call is waiting.
    // Closing the window at its end lets the waiting call go on.
    QTimer::singleShot(0, p, [&] {
        auto *window = qobject_cast<NewBillCodeWindow *>(QApplication::activeModalWidget());
        ASSERT_TRUE(window);
        window->move(p->mapToGlobal(QPoint(640, 120)));
        QMenu *menu = menuAt(4);
        EXPECT_FALSE(menu->findChild<QAction *>(QStringLiteral("cancel"))->isEnabled());
        picture(menu, window, QStringLiteral("finances_storno_menu_pending"));
        window->close();
    });
    QMenu *menu = menuAt(4);
    menu->hide();
    // The answer has to be in place before the trigger, since the question is asked inside that
    // call.
    boxes.answer(AlertResponse::FirstButton);
    menu->findChild<QAction *>(QStringLiteral("cancel"))->trigger();
    // The ten earnings of bookSome() plus the counter-entry make 11; the rent is a spending and is
    // not in this list.
    EXPECT_EQ(therapist->prop_accElements().size(), 11) << "one counter-entry";
}

TEST_F(FinanceCommandsScreenshotTest, PreferencesPaneAndTypeSheet)
{
    therapist->billCodePrinter()->SetFormat(QStringLiteral("R{EA_E_A}{KreisJahr4}-{Nr}"), 0, -1);
    therapist->billCodePrinter()->SetFormat(QStringLiteral("{EA_E_A}{KreisJahr2}{Nr}"), 12, QDate::currentDate().year());
    FinancePreferences::connectCbird(therapist, QStringLiteral("kasse-1"));
    PreferencesFinances pane;
    pane.resize(640, 1180);
    pane.show();
    auto *types = context()->insert<CustomAccElementType>();
    types->setName(QStringLiteral("Raummiete"));
    types->setCode(4210);
    // The setter takes the whole list, so "Raummiete" is the one custom type afterwards.
    therapist->settings()->setProp_customAccElementTypes({types});
    pane.AbortFormatBtnClick();
    pane.formatField->setText(QStringLiteral("{EA_E_A}{KreisJahr2}-{Nr}"));
    // setText() does not emit textEdited, a key click does. The last brace therefore reaches the
    // field as a user's typing would.
    QTest::keyClicks(pane.formatField, QStringLiteral("{"));
    saveScreenshot(&pane, QStringLiteral("preferences_finances"));

    // The cast is unchecked: it holds as long as the pane opens this very class of sheet.
    auto *sheet = static_cast<PreferencesAddTransactionViewController *>(pane.openAddTransactionSheet());
    QTest::keyClicks(sheet->tbTransactionName, QStringLiteral("Fachliteratur"));
    QTest::keyClicks(sheet->tbCode, QStringLiteral("7300"));
    saveScreenshot(sheet, QStringLiteral("preferences_finances_type_sheet"));
    sheet->close();
}

}
