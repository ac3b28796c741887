#pragma once
// A developer page beside the console for trying out controls: an
// auto-complete field, an image view, and a button that prints a small
// HTML page (A4, 10 pt margins) a second after the click.

#include <QWidget>

class AutoCompleteTextField;
class QLabel;
class QPushButton;

class TestViewController : public QWidget
{
    Q_OBJECT
public:
    explicit TestViewController(QWidget *parent = nullptr);

    // Opens the page in a window of its own, deleted when closed.
    static TestViewController *present();

    AutoCompleteTextField *medicName = nullptr;
    QLabel *testImage = nullptr;
    QPushButton *testBtn = nullptr;

    void testBtn_Click();

    // The wait between the click and the print: the page is laid out first.
    static inline int printDelayMs = 1000;
};
