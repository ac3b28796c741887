// Pictures of the earnings row menu, both payment sheets, the finance
// preferences pane and the own-type sheet.

#include "PaymentSheetsFixture.h"
#include "Screenshots.h"

#include "finances/FinancesPaymentSheets.h"
#include "finances/PreferencesAddTransactionViewController.h"
#include "finances/FinancePreferences.h"
#include "finances/PreferencesFinances.h"
#include "model/CustomAccElementType.h"

#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSpinBox>

namespace {

class FinanceCommandsScreenshotTest : public PaymentSheetsFixture
{
protected:
    void bookSome()
    {
        const QStringList names = {"Klara Zahler", "Otto Berger", "Ina Klar", "Paul Hauser", "Mia Sommer"};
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
    const QRect rect = view->visualRect(view->model()->index(4, 3));
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, rect.center());
    ASSERT_TRUE(p->menuOption->isVisible());
    // With the submenu of the invoice files open beside it.
    auto *files = p->menuOption->findChild<QMenu *>(QStringLiteral("invoiceFiles"));
    ASSERT_TRUE(files);
    const QRect entry = p->menuOption->actionGeometry(files->menuAction());
    files->popup(p->menuOption->mapToGlobal(entry.topRight()));
    QApplication::processEvents();
    // The menus are windows of their own: paint them where they opened.
    QPixmap picture = p->grab();
    {
        QPainter painter(&picture);
        painter.drawPixmap(p->mapFromGlobal(p->menuOption->pos()), p->menuOption->grab());
        painter.drawPixmap(p->mapFromGlobal(files->pos()), files->grab());
    }
    const QString folder = screenshotFolder();
    QDir().mkpath(folder);
    EXPECT_TRUE(picture.save(folder + QStringLiteral("/finances_row_menu.png")));
    files->hide();
    p->menuOption->hide();

    AccElement *e = p->accElementsArrayController->accElement(4);
    auto *setPaid = FinancesSetPaidViewController::openFor(p, e);
    saveScreenshot(setPaid, QStringLiteral("finances_set_paid_sheet"));
    setPaid->close();
    connectRegister(2, QStringLiteral("kasse-1"));
    auto *receipt = FinancesCreateReceiptViewController::openFor(p, e);
    saveScreenshot(receipt, QStringLiteral("finances_receipt_sheet"));
    receipt->close();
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
    therapist->settings()->setProp_customAccElementTypes({types});
    pane.AbortFormatBtnClick();
    pane.formatField->setText(QStringLiteral("{EA_E_A}{KreisJahr2}-{Nr}"));
    QTest::keyClicks(pane.formatField, QStringLiteral("{"));
    saveScreenshot(&pane, QStringLiteral("preferences_finances"));

    auto *sheet = static_cast<PreferencesAddTransactionViewController *>(pane.openAddTransactionSheet());
    QTest::keyClicks(sheet->tbTransactionName, QStringLiteral("Fachliteratur"));
    QTest::keyClicks(sheet->tbCode, QStringLiteral("7300"));
    saveScreenshot(sheet, QStringLiteral("preferences_finances_type_sheet"));
    sheet->close();
}

}
