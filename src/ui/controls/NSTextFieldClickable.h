#pragma once
// A text that acts as a button while it has an onClick: a pointing hand over
// it and a click runs onClick. Without one it is a plain text.

#include <QLabel>

#include <functional>

class NSTextFieldClickable : public QLabel
{
    Q_OBJECT
public:
    explicit NSTextFieldClickable(QWidget *parent = nullptr);
    explicit NSTextFieldClickable(const QString &text, QWidget *parent = nullptr);

    const std::function<void()> &onClick() const { return m_onClick; }
    void setOnClick(std::function<void()> onClick);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_onClick;
};
