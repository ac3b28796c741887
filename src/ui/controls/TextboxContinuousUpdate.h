#pragma once
// A text field that keeps its key releases to itself. Its text is never
// written anywhere: typed client data must not end up in the session journal.

#include <QLineEdit>
#include <QPointer>

class QSlider;

class TextboxContinuousUpdate : public QLineEdit
{
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

    QPointer<QSlider> slider;

protected:
    void keyReleaseEvent(QKeyEvent *event) override;
};
