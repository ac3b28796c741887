#pragma once
// The sheet of the finance preferences that takes a new own transaction
// type: a name and an optional numeric code. It makes the record and hands
// it with [name, code or "-"] to the pane, which checks and files it.

#include "shell/Segues.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

class PreferencesAddTransactionViewController : public QDialog, public SegueEnclosureDestination
{
    Q_OBJECT
public:
    explicit PreferencesAddTransactionViewController(QWidget *parent = nullptr);

    QLineEdit *tbTransactionName = nullptr;
    QLineEdit *tbCode = nullptr;
    QPushButton *addButton = nullptr;

    void addTransactionType();
};
