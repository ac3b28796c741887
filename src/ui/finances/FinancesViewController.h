#pragma once
// The page "Finanzen": the period chosen in the settings above five tabs
// (charts, earnings, spendings, the new-transaction form and the driving
// log), the year's summary beside them.
//
// - The period (start, end, mode, payment-date switch) is bound to the
//   settings; any change redraws both charts.
// - The lists are TransactionListModel + TransactionFilterModel; a search
//   field at the top right and "Nur unbezahlte" narrow each.
// - The form edits the buffer transaction "DummyAccElement" directly; its
//   booking lives in NewTransaction (core).
// - Any page shows a transaction here through AccElement::showInFinances
//   (installJump()).
// - Each row of both lists has a menu of commands (right click, or the
//   options button over an earnings row); FinancesViewControllerCommands.cpp.

#include "controls/ClickableTableView.h"
#include "finances/FinancesGraphItem.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QChart;
class QChartView;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QStackedWidget;
class QTabWidget;
class AccElement;
class Bindings;
class Client;
class DrivingLogListModel;
class FinancesDetailViewController;
class Therapist;
class TransactionFilterModel;
class TransactionListModel;

class FinancesViewController : public QWidget, public NSTableViewClickableDelegate
{
    Q_OBJECT
public:
    enum Tab { OverviewTab = 0, TakingsTab = 1, SpendingsTab = 2, NewTransactionTab = 3, DrivingLogTab = 4 };

    explicit FinancesViewController(QWidget *parent = nullptr);
    ~FinancesViewController() override;

    // Makes AccElement::showInFinances and FinancesNavigation::showBillCode
    // open this page of the main window.
    static void installJump();
    // Selects the transaction (and the earnings sharing its reference
    // number) in its list.
    void showAccElement(AccElement *accElement);
    void showBillCode(const QString &billCode);

    // Tutorial hooks and anchors.
    std::function<void(std::optional<QString>)> tut_tabChanged;
    QTabWidget *tut_tabview = nullptr;
    ClickableTableView *tut_takingTable = nullptr;
    QWidget *tut_financeTakingDetail = nullptr;
    QWidget *tut_DateAmountView = nullptr;
    QTabWidget *tabViewSource = nullptr;
    QTabWidget *tabViewReceiver = nullptr;

    // Outlets.
    ClickableTableView *financesTakesTable = nullptr;
    ClickableTableView *financesSpendingsTable = nullptr;
    ClickableTableView *drivingLogTable = nullptr;
    QCheckBox *cbPaid = nullptr;
    QCheckBox *cbPaid2 = nullptr;
    QLineEdit *takingsSearch = nullptr;
    QLineEdit *spendingsSearch = nullptr;
    QComboBox *ddClientSource = nullptr;
    QCheckBox *cbPaidNew = nullptr;
    QDateEdit *datePaidNew = nullptr;
    QComboBox *ddAccTypeSelector = nullptr;
    QComboBox *vatSelector = nullptr;
    QButtonGroup *segmentSelectionPaymentMethod = nullptr;
    QLineEdit *amountField = nullptr;
    QDateEdit *dateField = nullptr;
    QLineEdit *noteField = nullptr;
    QPushButton *saveButton = nullptr;
    QChartView *FinancePieChart = nullptr;
    QChartView *FinanceGraph = nullptr;
    QDateEdit *periodStart = nullptr;
    QDateEdit *periodEnd = nullptr;
    QComboBox *periodMode = nullptr;
    QCheckBox *periodByPaidAtDate = nullptr;

    TransactionFilterModel *accElementsArrayController = nullptr;
    TransactionFilterModel *accElementsSpendingsArrayController = nullptr;
    DrivingLogListModel *drivingLogsController = nullptr;
    FinancesDetailViewController *detailView() const { return m_detail; }

    AccElement *newAccountingElement = nullptr;
    int selectedTaxIndex = 0;
    QString selectionTitle = QStringLiteral("-");
    int selectionTransactions = 0;
    double selectionE = 0;
    double selectionA = 0;
    const std::vector<FinancesGraphItem> &bars() const { return m_bars; }
    // The selection of a bar, as a click on it.
    void selectBar(int index);
    QString selectionText() const;

    // Actions.
    void showNotPaidSessions();
    // The preferences at their document templates.
    void changeTemplate();
    void drivingLogDelete();
    void addDrivingLog();
    void addTransaction();
    void fillFinancesPaid();
    // The charts and figures are drawn from the practice index once it is read.
    bool figuresReady() const;
    void fillFinanceGrap();

    // Told after a right click opened a row menu (tutorial, tests).
    std::function<void(QTableView *, int, const QPoint &)> rowMenuRequested;
    void tableViewRowRightClicked(QTableView *tableView, int row, const QPoint &point) override;

    // Row menus of the earnings and spendings lists; each command acts on
    // the transaction whose row opened the menu.
    QMenu *menuOption = nullptr;
    QMenu *menuExpence = nullptr;
    // Open the anonymised invoice instead of the named one.
    bool blackifyBill = false;
    // The options button that shows over the earnings row under the pointer.
    QToolButton *rowOptionsButton = nullptr;
    // Opens the set-paid sheet for the selected earning.
    QPushButton *markPaidButton = nullptr;
    void onButtonPressed(QWidget *button);
    // The first selected transaction of a list, in list order.
    AccElement *firstSelected(bool spendings) const;
    // Shows the transaction in its list as the only selected row.
    void selectOnly(AccElement *accElement);
    // The transaction the open row menu acts on.
    AccElement *menuAccElement() const;

    // Commands.
    void BtnCreateBill_Click();
    void deleteAccElement();
    void ChangePaymentMethod();
    void SendEmailAccElement();
    void markEmailSentAction();
    void openSetPaidSheet();
    void openReceiptSheet();

    // The display names offered as payer clients, in list order.
    QStringList payerClientNames();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The earnings with this reference number (a cancellation shares it).
    QList<const AccElement *> earningsWithBillCode(const QString &billCode) const;
    QWidget *buildPeriodBar();
    QWidget *buildOverview();
    QWidget *buildList(bool spendings);
    QWidget *buildForm();
    QWidget *buildDrivingLog();
    void setTherapist(Therapist *therapist);
    void bindPeriod();
    void bindForm();
    void refillPayerClients();
    void refillTypes();
    void updateDrivingLogTab();
    void tabSelected(int index);
    void showSelection();
    void redrawCharts();
    void buildRowMenus();
    void addInvoiceFilesMenu(QMenu *menu);
    void installRowOptionsButton();
    void showRowMenu(QTableView *tableView, int row, const QPoint &globalPoint);
    void updateMarkPaidButton();
    // The set-paid sheet for a transaction not being made.
    void openSetPaidSheetFor(AccElement *accElement);
    bool eventFilter(QObject *watched, QEvent *event) override;

    Therapist *m_therapist = nullptr;
    TransactionListModel *m_earnings = nullptr;
    TransactionListModel *m_spendings = nullptr;
    FinancesDetailViewController *m_detail = nullptr;
    Bindings *m_periodBindings = nullptr;
    Bindings *m_formBindings = nullptr;
    QList<Client *> m_payerClients;
    bool m_payerClientsStale = true;
    QWidget *saveDrivingLogTabView = nullptr;
    QWidget *m_drivingLogPage = nullptr;
    QStackedWidget *m_graphStack = nullptr;
    QLabel *m_selectionLabel = nullptr;
    QWidget *m_vatRow = nullptr;
    std::vector<FinancesGraphItem> m_bars;
    QMetaObject::Connection m_settingsChanged;
    QMetaObject::Connection m_indexReady;
    QMetaObject::Connection m_indexChanged;
    AccElement *m_menuAccElement = nullptr;
};
