#pragma once
// Adds a dated event to the client shown on the profile screen: makes the
// record and hands it with the date and text to the screen's callback.

#include "shell/Segues.h"

#include <QDialog>

class QLineEdit;
class TextualAndVisualDatePickerElement;

class ViewClientAddEventViewController : public QDialog, public SegueEnclosureDestination
{
    Q_OBJECT
public:
    explicit ViewClientAddEventViewController(QWidget *parent = nullptr);

    TextualAndVisualDatePickerElement *date;
    QLineEdit *text;

    void addEventBtn_Click() { AddEvent(); }
    void AddEvent();
};
