#pragma once
// Adds a diagnosis to the client shown on the profile screen: makes the
// record and hands it with the typed texts and the date to the screen's
// callback.

#include "shell/Segues.h"

#include <QDateTime>
#include <QDialog>

class AutoCompleteTextField;
class TextualAndVisualDatePickerElement;

class ViewClientAddDiagnosticViewController : public QDialog, public SegueEnclosureDestination
{
    Q_OBJECT
public:
    explicit ViewClientAddDiagnosticViewController(QWidget *parent = nullptr);

    AutoCompleteTextField *tbICD10Code;
    AutoCompleteTextField *tbIssuer;
    AutoCompleteTextField *tbContact;
    TextualAndVisualDatePickerElement *datePicker;

    void btnAdd_Click() { AddDiagnostic(); }
    void AddDiagnostic();
};
