/*
 * Sets up a practice whose finance period is the whole of 2026 and puts shared static state back
 * after each test. Tests fill it through book(), where the sign of the amount decides direction,
 * parties and number, and then mark records with paid(). showPage() keeps the page in a member, so
 * TearDown can destroy it before the base class takes the store down. The remaining helpers drive
 * tabs by their visible label and translate selected table rows back into records.
 */
#pragma once
// A logged-in therapist with a practice, recorded alerts and notifications,
// and helpers to book transactions, for the finances page.

#include "../clients/ClientPagesFixture.h"

#include "model/AccElement.h"
#include "model/BillCodeManager.h"
#include "accounting/CreateBillCode.h"
#include "model/DrivingLog.h"
#include "finances/AccElementStatusToImageTransfomer.h"
#include "finances/FinancesViewController.h"
#include "finances/TransactionFilterModel.h"
#include "model/AutoCompleteAssetManager.h"

#include <QCheckBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

class FinancesPageFixture : public ClientPagesFixture
{
protected:
    void SetUp() override
    {
        // The base class comes first, because the lines below already use the therapist.
        ClientPagesFixture::SetUp();
        // Booking remembers names for the auto-completion; those records
        // die with each test's store.
        AutoCompleteAssetManager::assetsByType.clear();
        store::ValueTransformerRegistry::setValueTransformer(QStringLiteral("AccElementStatusToImageTransfomer"),
                                                             std::make_shared<AccElementStatusToImageTransfomer>());
        therapist->setName(QStringLiteral("Dr. Berta Praxis"));
        therapist->setAdressStreetHouse(QStringLiteral("Praxisweg 2"));
        therapist->setAdressVillage(QStringLiteral("1020 Wien"));
        Settings *s = therapist->settings();
        s->setFinancesFilterDateStart(QDate(2026, 1, 1).startOfDay());
        // The end is the last second of the day, so a record late on 31 December still lies inside
        // the period.
        s->setFinancesFilterDateEnd(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)));
        s->setFinancesFilterValue(1);
        s->setUseDrivingLog(true);
    }
    void TearDown() override
    {
        // The page goes first, while the records and hooks it may refer to still exist. The
        // statics after it would otherwise carry over into the next test of the same process.
        page.reset();
        BillCodeRequest::pickByHand = {};
        AccElement::showInFinances = {};
        AppState::tutorialActive = false;
        AutoCompleteAssetManager::assetsByType.clear();
        ClientPagesFixture::TearDown();
    }

    // Books a transaction and returns it unpaid. With -40 the therapist is the source and the name
    // the receiver; with 100 it is the other way round. A null code draws the next number for that
    // date and direction, while a non-null code is taken as given, even if empty.
    AccElement *book(double amount, const QDateTime &date, const QString &name = QStringLiteral("Klara Zahler"),
                     const QString &type = QStringLiteral("Fortbildung"), const QString &code = QString())
    {
        auto *e = context()->insert<AccElement>();
        e->setId(QStringLiteral("T") + QString::number(++counter));
        e->setType(type);
        e->setCbt(amount);
        e->setDateTime(date);
        if (amount < 0) {
            e->setSourceName(therapist->name());
            e->setReceiverName(name);
        } else {
            e->setSourceName(name);
            e->setReceiverName(therapist->name());
        }
        e->setBillCode(!code.isNull() ? code
                                      : therapist->billCodePrinter()
                                            ->GetNextBillCode(date, amount < 0 ? AccElementDirection::Spending
                                                                               : AccElementDirection::Earning)
                                            .value_or(QString()));
        therapist->addAccElement(e);
        return e;
    }
    static AccElement *paid(AccElement *e, const QDateTime &at)
    {
        e->setPaid(true);
        e->setPaidAtDate(at);
        return e;
    }
    static QDateTime at(int y, int m, int d, int h = 12) { return QDateTime(QDate(y, m, d), QTime(h, 0)); }

    // Must stay void, since ASSERT and FAIL return from it. A missing tab ends this helper but not
    // the calling test.
    static void clickTab(QTabWidget *tabs, const QString &label)
    {
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == label) {
                QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
                ASSERT_EQ(tabs->currentIndex(), i) << label.toStdString();
                return;
            }
        FAIL() << "no tab " << label.toStdString();
    }
    static QStringList tabNames(const QTabWidget *tabs)
    {
        QStringList out;
        for (int i = 0; i < tabs->count(); ++i)
            out << tabs->widget(i)->objectName();
        return out;
    }
    static QList<AccElement *> selected(QTableView *view, TransactionFilterModel *proxy)
    {
        QList<AccElement *> out;
        // Row numbers are handed to the proxy unchanged, so the view has to show that same proxy.
        // selectedRows() reports rows selected across their full width.
        for (const QModelIndex &i : view->selectionModel()->selectedRows())
            out << proxy->accElement(i.row());
        return out;
    }
    // The page at the size of a laptop screen, shown.
    FinancesViewController *showPage()
    {
        // A second call builds the new page before the assignment destroys the old one.
        page = std::make_unique<FinancesViewController>();
        page->resize(1280, 800);
        page->show();
        return page.get();
    }

    std::unique_ptr<FinancesViewController> page;
};
