/*
 * Owns the messages of a download and keeps the number of new ones. Each message's displayChanged
 * is passed on at once, while the recount is queued for the event loop and announced only if the
 * number differs.
 */
#include "account/WebNotifications.h"

#include "account/WebNotification.h"

#include <QMetaObject>

WebNotifications::WebNotifications(std::vector<std::unique_ptr<WebNotification>> elements)
    : m_elements(std::move(elements))
{
    // Set directly, since nobody can be connected to newCountChanged yet.
    m_newCount = countNew();
    for (const auto &element : m_elements) {
        WebNotification *record = element.get();
        connect(record, &WebNotification::displayChanged, this, [this, record] {
            Q_EMIT elementDisplayChanged(record);
            // Counted again once the change has settled, as the news table sees it.
            QMetaObject::invokeMethod(this, [this] { setNewCount(countNew()); }, Qt::QueuedConnection);
        });
    }
}

// Defined here because the header only forward-declares WebNotification, and deleting the elements
// needs the full type.
WebNotifications::~WebNotifications() = default;

std::vector<std::unique_ptr<WebNotification>> WebNotifications::takeElements()
{
    // Otherwise this list would keep reacting to messages it no longer owns.
    for (const auto &element : m_elements)
        element->disconnect(this);
    std::vector<std::unique_ptr<WebNotification>> out = std::move(m_elements);
    m_elements.clear();
    setNewCount(0);
    return out;
}

bool WebNotifications::hasVisibleElements() const
{
    for (const auto &element : m_elements) {
        if (!element->isHidden())
            return true;
    }
    return false;
}

int WebNotifications::countNew() const
{
    int count = 0;
    for (const auto &element : m_elements) {
        if (element->isNew())
            ++count;
    }
    return count;
}

void WebNotifications::setNewCount(int count)
{
    if (count == m_newCount)
        return;
    m_newCount = count;
    Q_EMIT newCountChanged(count);
}
