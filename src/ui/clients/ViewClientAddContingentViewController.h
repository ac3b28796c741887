#pragma once
// Adds a session contingent to the chosen client (globalSelectedClient),
// after checking the count and the name, and saves. A name that sessions of
// a removed contingent still carry brings that contingent back: the dialog
// says how many sessions count on it again.

#include <QDialog>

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

    // The leading whole number of a text (0 when it begins otherwise),
    // limited to the 64-bit range.
    static qint64 integerValue(const QString &text);
};
