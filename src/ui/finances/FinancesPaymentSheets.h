#pragma once
// The two sheets of the finances page that record a payment of the
// transaction selected in its earnings ("in") or spendings ("out") list:
// FinancesSetPaidViewController marks it paid by bank or in cash without a
// receipt; FinancesCreateReceiptViewController issues the register's
// receipt first for a cash payment and marks the payment once the register
// has confirmed it, also when the sheet has been closed meanwhile.

#include "shell/Segues.h"

#include <brunnelhaven/ResponseType.h>

#include <QDialog>

class AccElement;
class FinancesViewController;
class QDateEdit;
class QPushButton;
class Therapist;

class FinancesPaymentSheet : public QDialog, public SetSourceViewControllerTarget
{
    Q_OBJECT
public:
    Therapist *therapist() const;
    // The transaction the sheet acts on, or none.
    AccElement *selectedAccountElement() const;

    QDateEdit *dateBank = nullptr;
    QDateEdit *dateCash = nullptr;
    QPushButton *bankButton = nullptr;
    QPushButton *cashButton = nullptr;

    virtual void createBillBank_Click() = 0;
    virtual void createBillCash_Click() = 0;

protected:
    FinancesPaymentSheet(const QString &title, const QString &cashTitle, QWidget *parent);
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    FinancesViewController *page() const;
    // Posts "Bereits bezahlt" and returns true when the transaction is paid.
    static bool refuseAlreadyPaid(const AccElement *accElement);
    QDateTime dateOf(const QDateEdit *picker) const;
    virtual bool logsMissingIdentifier() const { return false; }
};

class FinancesSetPaidViewController : public FinancesPaymentSheet
{
    Q_OBJECT
public:
    explicit FinancesSetPaidViewController(QWidget *parent = nullptr);

    // Selects the transaction on the page and opens the sheet over it
    // (the tutorial's way in).
    static FinancesSetPaidViewController *openFor(FinancesViewController *page, AccElement *accElement);

    void createBillBank_Click() override;
    void createBillCash_Click() override;

private:
    void tutorialStep();
};

class FinancesCreateReceiptViewController : public FinancesPaymentSheet
{
    Q_OBJECT
public:
    explicit FinancesCreateReceiptViewController(QWidget *parent = nullptr);

    static FinancesCreateReceiptViewController *openFor(FinancesViewController *page, AccElement *accElement);

    void createBillBank_Click() override;
    void createBillCash_Click() override;

    // The register's answer for `accElement`; runs on the main thread.
    void ReceiptCreated(ResponseType response, const QString &invoiceId, AccElement *accElement);
    // True while a receipt for the transaction is on its way.
    static bool receiptPending(const AccElement *accElement);

    static inline const QString testModeWarning = QStringLiteral(
        "Die Registrierkasse wird aktuell im Testmodus betrieben. Der erstellte Beleg ist daher nicht gültig. Sobald "
        "der Testmodus in den Einstellungen ausgeschaltet wird, wird der \"Bezahlt\"-Status der Transaktion "
        "zurückgesetzt damit der Beleg erneut erstellt werden kann");

protected:
    bool logsMissingIdentifier() const override { return true; }

private:
    static void markReceipted(ResponseType response, const QString &invoiceId, AccElement *accElement,
                              const QDateTime &cashDate);
    void updateCashButton();
};
