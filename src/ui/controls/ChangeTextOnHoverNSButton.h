#pragma once
// A button that writes its explanation into two shared labels while the
// pointer enters it; leaving keeps the texts of the button entered last.

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <optional>

class ChangeTextOnHoverNSButton : public QPushButton
{
    Q_OBJECT
public:
    using QPushButton::QPushButton;

    QPointer<QLabel> textView;       // the body text goes here
    QPointer<QLabel> headerTextView; // the title goes here
    std::optional<QString> text;
    std::optional<QString> titleText;

protected:
    void enterEvent(QEnterEvent *event) override;
};
