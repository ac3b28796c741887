#pragma once
// The page "Transaktion erstellen": the client list, the chosen client's
// sessions (several may be picked) and the bill panel, which shows the
// picked sessions' dates, count, total and duration, takes the options and
// creates the bill (BillCreation does the work).

#include <QList>
#include <QSplitter>
#include <QString>
#include <QWidget>

#include <memory>

class BillCreation;
class Client;
class ClientListViewController;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class Session;
class SessionListViewController;

class CreateBillSubViewController : public QWidget
{
    Q_OBJECT
public:
    explicit CreateBillSubViewController(QWidget *parent = nullptr);
    ~CreateBillSubViewController() override;

    BillCreation &creation() { return *m_creation; }

    void setSelectedSessions(const QList<Session *> &sessions);
    void setActiveClient(Client *client);

    // Derived texts.
    QString sessionCount() const;
    QString FirstSession() const;
    QString LastSession() const;
    QString TotalValue() const;
    QString TotalDuration() const;
    // Empty when nothing picked is billed or excluded.
    QString WarningBillExisting() const;
    QString OKButtonDisabledExplenationText() const;
    bool UIEnabled() const;

    // Actions.
    void CreateBill();
    void cbBill(int tag, bool checked);
    void cbReceiver(int tag);
    void setCasPaid(bool checked);
    void differentTemplate();
    // The preferences at their document templates.
    void changeTemplate();
    void undoAccElement();

    QPushButton *createButton() const { return m_create; }
    QPushButton *undoButton() const { return m_undo; }
    QCheckBox *vatBox() const { return m_vat; }
    QCheckBox *cashBox() const { return m_cash; }
    QRadioButton *billModeButton(int tag) const;
    QGroupBox *receiverBox() const { return m_receiverBox; }
    QLabel *warningLabel() const { return m_warning; }
    // The tutorial's anchors: the summary, the choices, the create button.
    QList<QWidget *> tut_section1;
    QList<QWidget *> tut_section2;
    QList<QWidget *> tut_section3;

signals:
    // An undo emptied the selection; the session list lets go of it too.
    void selectionEmptied();

protected:
    // The country is known once someone is logged in: the VAT rate is fixed
    // when the panel is first shown.
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void fixTaxRate();
    bool m_taxRateFixed = false;

    std::unique_ptr<BillCreation> m_creation;
    QLabel *m_first;
    QLabel *m_last;
    QLabel *m_count;
    QLabel *m_total;
    QLabel *m_duration;
    QLabel *m_warning;
    QLabel *m_explanation;
    QGroupBox *m_receiverBox;
    QButtonGroup *m_billMode;
    QButtonGroup *m_receiver;
    QCheckBox *m_vat;
    QCheckBox *m_cash;
    QPushButton *m_create;
    QPushButton *m_undo;
};

class CreateBillViewController : public QSplitter
{
    Q_OBJECT
public:
    explicit CreateBillViewController(QWidget *parent = nullptr);

    ClientListViewController *clientList() const { return m_clientList; }
    SessionListViewController *sessionList() const { return m_sessionList; }
    CreateBillSubViewController *billSection() const { return m_billSection; }

private:
    ClientListViewController *m_clientList;
    SessionListViewController *m_sessionList;
    CreateBillSubViewController *m_billSection;
};
