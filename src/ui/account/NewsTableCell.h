#pragma once
// One row of the dashboard's news table: a message of the account server with
// its heading and text (always plain text: a label would otherwise guess rich
// text and run the server's markup), its link button and a button that hides
// it. New messages carry a dot and a bold heading until they are read. A
// click anywhere but on the buttons is reported as activated() (the
// dashboard marks the message read); the text stays selectable.

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class NewNotificationDot;
class WebNotification;

class NewsTableCell : public QWidget
{
    Q_OBJECT
public:
    explicit NewsTableCell(QWidget *parent = nullptr);

    // Follows the message's display state until another one is set.
    void setNotification(WebNotification *notification);
    WebNotification *notification() const;

    QLabel *newsHeader = nullptr;
    QLabel *newsText = nullptr;
    QPushButton *callToActionButton = nullptr;
    QPushButton *hideButton = nullptr;
    NewNotificationDot *newMark = nullptr;

Q_SIGNALS:
    void activated();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();

    QPointer<WebNotification> m_notification;
};
