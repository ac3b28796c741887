#pragma once
// A one-line text field that is as wide as its text (or its placeholder).

#include <QLineEdit>

class SelfWidthResizingTextField : public QLineEdit
{
    Q_OBJECT
public:
    explicit SelfWidthResizingTextField(QWidget *parent = nullptr);

    int measuredWidth() const;
    void updateWidth();
};
