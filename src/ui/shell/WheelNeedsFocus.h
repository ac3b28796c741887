#pragma once
// A choice box, number field or date field takes the mouse wheel only once
// the user has put the focus in it. Over any other such box the wheel scrolls
// the page it sits on, so scrolling past a client's invoice template or a
// session's date never changes it. Neither does a passing wheel focus a box.
// One rule for every window of the program while the object lives.

#include <QObject>

class WheelNeedsFocus : public QObject
{
    Q_OBJECT
public:
    explicit WheelNeedsFocus(QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
