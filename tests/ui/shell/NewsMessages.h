/*
 * Writes messages as JSON text and sends them through WebNotification's own decoder, so tests work
 * with objects made by decodeList and not with fields filled in by hand.
 */
#pragma once
// Messages of the account server as the download decodes them.

#include "account/WebNotification.h"
#include "account/WebNotifications.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

inline QByteArray message(const QString &id, const QString &display, const QString &header, const QString &body,
                          const QString &link = QString())
{
    // The values are all strings, even the number-like ones. Without a link the button text is
    // empty too.
    QJsonObject object{{QStringLiteral("notificationType"), QStringLiteral("info")},
                       {QStringLiteral("header"), header},
                       {QStringLiteral("body"), body},
                       {QStringLiteral("callToAction"), link},
                       {QStringLiteral("callToActionText"), link.isEmpty() ? QString() : QStringLiteral("Mehr erfahren")},
                       {QStringLiteral("display"), display},
                       {QStringLiteral("priority"), QStringLiteral("1")},
                       {QStringLiteral("image"), QString()},
                       {QStringLiteral("id"), id}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

inline std::shared_ptr<WebNotifications> listOf(const QList<QByteArray> &messages)
{
    // Two messages a and b become [a,b]; an empty list becomes [], which gives a list without
    // messages.
    auto decoded = WebNotification::decodeList("[" + messages.join(',') + "]");
    EXPECT_TRUE(decoded);
    return std::make_shared<WebNotifications>(std::move(*decoded));
}
