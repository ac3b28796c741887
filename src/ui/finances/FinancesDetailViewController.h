#pragma once
// The year's summary beside the finances page's tabs: earnings, spendings,
// profit, the tax-free base amount (Austria) and the spendings per category.
// Recomputed each time it is shown or refresh() is called, and while it is
// visible whenever a transaction, the lists or the period's year change.

#include "finances/FinanceSummary.h"
#include "shell/ObservableViewController.h"

namespace store { class ManagedObject; }
class QGridLayout;
class QLabel;
class QVBoxLayout;

class FinancesDetailViewController : public ObservableViewController
{
    Q_OBJECT
public:
    explicit FinancesDetailViewController(QWidget *parent = nullptr);

    void refresh();
    const FinanceSummary &summary() const { return m_summary; }

    // Name and amount texts of the category rows, in order.
    QList<std::pair<QString, QString>> categoryRows() const;
    QString figureText(const char *name) const;
    bool baseFreeAmountRowVisible() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showLocalization();
    // Follows the records of the logged-in therapist's store while shown.
    void followRecords();
    void stopFollowing();
    void objectChanged(store::ManagedObject *object, const QString &key);
    void scheduleRefresh();

    FinanceSummary m_summary;
    QLabel *m_title = nullptr;
    QGridLayout *m_figures = nullptr;
    QWidget *m_accountingFinanceStackPanel = nullptr;
    QGridLayout *m_categories = nullptr;
    QList<QWidget *> m_baseFreeRow;
    QList<QMetaObject::Connection> m_following;
    bool m_refreshScheduled = false;
};
