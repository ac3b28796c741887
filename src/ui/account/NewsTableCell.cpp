/*
 * Builds one message row and keeps it in step with the WebNotification it follows.
 * setNotification() connects the message's displayChanged() to refresh(), which rewrites heading,
 * text, dot and buttons from the message's current state. The two buttons only call the message
 * and change nothing in the row themselves. Left clicks leave as activated() by two ways:
 * mousePressEvent() for the row and eventFilter() for the selectable text.
 */
#include "account/NewsTableCell.h"

#include "account/WebNotification.h"
#include "shell/NewNotificationDot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

NewsTableCell::NewsTableCell(QWidget *parent)
    : QWidget(parent)
    , newsHeader(new QLabel(this))
    , newsText(new QLabel(this))
    , callToActionButton(new QPushButton(this))
    , hideButton(new QPushButton(QStringLiteral("Ausblenden"), this))
    , newMark(new NewNotificationDot(this))
{
    setObjectName(QStringLiteral("NewsTableCell"));
    newsHeader->setObjectName(QStringLiteral("newsHeader"));
    newsText->setObjectName(QStringLiteral("newsText"));
    newsHeader->setTextFormat(Qt::PlainText);
    newsText->setTextFormat(Qt::PlainText);
    newsHeader->setWordWrap(true);
    newsText->setWordWrap(true);
    newsText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    callToActionButton->setObjectName(QStringLiteral("callToActionButton"));
    hideButton->setObjectName(QStringLiteral("hideButton"));
    hideButton->setFlat(true);
    hideButton->setToolTip(QStringLiteral("Diese Nachricht nicht mehr anzeigen"));
    newMark->setObjectName(QStringLiteral("newMark"));
    newMark->setFixedSize(10, 10);
    // The hidden dot keeps its place in the heading row. Otherwise the heading would jump left by
    // 18 pixels, 10 of the dot and 8 of spacing, as soon as the message no longer counts as new.
    QSizePolicy keepPlace = newMark->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    newMark->setSizePolicy(keepPlace);

    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(newMark, 0, Qt::AlignVCenter);
    heading->addWidget(newsHeader, 1);
    heading->addWidget(hideButton, 0, Qt::AlignTop);
    auto *actions = new QHBoxLayout;
    actions->addStretch();
    actions->addWidget(callToActionButton);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(4);
    layout->addLayout(heading);
    layout->addWidget(newsText);
    layout->addLayout(actions);

    newsText->installEventFilter(this);

    // m_notification is a QPointer and turns null when the message is destroyed, so a click on a
    // leftover row does nothing.
    connect(callToActionButton, &QPushButton::clicked, this, [this] {
        if (m_notification)
            m_notification->ExecuteCallToAction1();
    });
    connect(hideButton, &QPushButton::clicked, this, [this] {
        if (m_notification)
            m_notification->SetAsNoShow();
    });
    refresh();
}

void NewsTableCell::setNotification(WebNotification *notification)
{
    // Drops the old message's connection before the new one is made. Without this the old message
    // would still trigger refresh(), and setting the same message twice would connect it twice.
    if (m_notification)
        m_notification->disconnect(this);
    m_notification = notification;
    if (notification)
        connect(notification, &WebNotification::displayChanged, this, &NewsTableCell::refresh);
    refresh();
}

void NewsTableCell::refresh()
{
    const WebNotification *n = m_notification;
    newsHeader->setText(n ? n->header() : QString());
    newsText->setText(n ? n->body() : QString());
    const bool isNew = n && n->isNew();
    QFont font = newsHeader->font();
    font.setBold(isNew);
    newsHeader->setFont(font);
    newMark->setVisible(isNew);
    // The link alone decides whether the button shows. A link with an empty label gives "Öffnen";
    // a label without a link stays invisible.
    const bool hasLink = n && n->callToAction1();
    callToActionButton->setVisible(hasLink);
    callToActionButton->setText(n && !n->callToActionText1().isEmpty() ? n->callToActionText1()
                                                                       : QStringLiteral("Öffnen"));
    hideButton->setEnabled(n != nullptr);
}

void NewsTableCell::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        Q_EMIT activated();
}

bool NewsTableCell::eventFilter(QObject *watched, QEvent *event)
{
    // The text takes the press for selecting; it still counts as a click on the message.
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        Q_EMIT activated();
    // Nothing is consumed here: the base returns false, and the label still receives the press
    // that starts a selection.
    return QWidget::eventFilter(watched, event);
}

WebNotification *NewsTableCell::notification() const
{
    return m_notification;
}
