#pragma once
// Adds a session contingent to the chosen client (globalSelectedClient),
// after checking the count (a whole number in German digits) and the name,
// and saves. A name that sessions of a removed contingent still carry brings
// that contingent back: the dialog says how many sessions count on it again.

#include <QDialog>

#include <memory>
#include <optional>

class QLineEdit;

class ViewClientAddContingentViewController : public QDialog
{
    Q_OBJECT
public:
    explicit ViewClientAddContingentViewController(QWidget *parent = nullptr);

    QLineEdit *tbName;
    QLineEdit *tbContingent;

    void btnAdd_Click() { AddContingent(); }
    void AddContingent();

private:
    // The count as last read from `tbContingent`.
    std::shared_ptr<std::optional<qint64>> m_count;
};
