#pragma once
// The year's summary beside the finances page's tabs: earnings, spendings,
// profit, the tax-free base amount (Austria) and the spendings per category.
// Recomputed each time it is shown or refresh() is called.

#include "finances/FinanceSummary.h"
#include "shell/ObservableViewController.h"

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

private:
    void showLocalization();

    FinanceSummary m_summary;
    QLabel *m_title = nullptr;
    QGridLayout *m_figures = nullptr;
    QWidget *m_accountingFinanceStackPanel = nullptr;
    QGridLayout *m_categories = nullptr;
    QList<QWidget *> m_baseFreeRow;
};
