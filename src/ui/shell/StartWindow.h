#pragma once
// The first window until the login exists: says so, and nothing else.

#include <QWidget>

class StartWindow : public QWidget
{
    Q_OBJECT
public:
    explicit StartWindow(QWidget *parent = nullptr);
};
