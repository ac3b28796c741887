#pragma once
// Adds a medication to the client shown on the profile screen: makes the
// record and hands it with the typed texts to the screen's callback.

#include "shell/Segues.h"

#include <QDialog>

class QLineEdit;
class AutoCompleteTextField;

class ViewClientAddMedicViewController : public QDialog, public SegueEnclosureDestination
{
    Q_OBJECT
public:
    explicit ViewClientAddMedicViewController(QWidget *parent = nullptr);

    AutoCompleteTextField *tbMedic;
    AutoCompleteTextField *tbIssuer;
    QLineEdit *tbNote;

    void btnAdd_Click() { AddMedic(); }
    void AddMedic();
};
