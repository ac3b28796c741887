#pragma once

#include <QString>

class QWidget;

// The message boxes the login shows; tests put a recording double in place.
class LoginMessages
{
public:
    virtual ~LoginMessages() = default;
    // One "Ok" button.
    virtual void Show(const QString &text) = 0;
    // The header as message text, the text below it.
    virtual void Show(const QString &text, const QString &header) = 0;
};

// Modal QMessageBox alerts over the given window.
class WidgetLoginMessages : public LoginMessages
{
public:
    explicit WidgetLoginMessages(QWidget *parent)
        : m_parent(parent)
    {
    }
    void Show(const QString &text) override;
    void Show(const QString &text, const QString &header) override;

private:
    QWidget *m_parent;
};
