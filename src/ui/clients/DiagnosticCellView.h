#pragma once
// One diagnosis in a list: its code, its label, and from when to when.

#include <QWidget>

class QLabel;

class DiagnosticCellView : public QWidget
{
    Q_OBJECT
public:
    explicit DiagnosticCellView(QWidget *parent = nullptr);

    QLabel *textICD10Code;
    QLabel *textICD10Label;
    QLabel *textICD10From;
    QLabel *textICD10To;
};
