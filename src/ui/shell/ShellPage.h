#pragma once
// A page of the main window whose content arrives with its own part of the
// program: it shows its title and nothing else.

#include <QWidget>

class ShellPage : public QWidget
{
    Q_OBJECT
public:
    explicit ShellPage(const QString &title, QWidget *parent = nullptr);
    QString title() const { return m_title; }

private:
    QString m_title;
};
