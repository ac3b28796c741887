#pragma once
// The messages of one download, in the server's order, with the number of new
// ones kept current. The logged-in therapist holds the list; the dashboard's
// news table and the navigation badge follow its signals.

#include <QObject>

#include <memory>
#include <vector>

class WebNotification;

class WebNotifications : public QObject
{
    Q_OBJECT
public:
    explicit WebNotifications(std::vector<std::unique_ptr<WebNotification>> elements);
    ~WebNotifications() override;

    const std::vector<std::unique_ptr<WebNotification>> &elements() const { return m_elements; }
    // Hands the messages over to a new list (a later download appends to them).
    std::vector<std::unique_ptr<WebNotification>> takeElements();

    int newCount() const { return m_newCount; }
    bool hasNew() const { return m_newCount > 0; }
    // At least one message that is not hidden.
    bool hasVisibleElements() const;

Q_SIGNALS:
    void newCountChanged(int newCount);
    // Some message's display state changed (the news table filters again).
    void elementDisplayChanged(WebNotification *element);

private:
    int countNew() const;
    void setNewCount(int count);

    std::vector<std::unique_ptr<WebNotification>> m_elements;
    int m_newCount = 0;
};
