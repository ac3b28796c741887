/*
 * Turns the account server's JSON into message records and back, and reports state changes. The
 * textFields table drives both decode() and encode(), so a key added there becomes required on
 * reading and is also written. "display" is handled apart because it has a private member with a
 * change signal, "waveId" because it may be absent. SetAsRead() and SetAsNoShow() change the
 * record first and then hand it to NotificationViewHandler.
 */
#include "account/WebNotification.h"

#include "account/NotificationCallToActionInterpreter.h"
#include "account/NotificationViewHandler.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

struct Field
{
    const char *key;
    // A pointer to member lets one loop reach a different string of the record on each pass.
    QString WebNotification::*member;
};

const Field textFields[] = {
    {"notificationType", &WebNotification::notificationType_},
    {"header", &WebNotification::header_},
    {"body", &WebNotification::body_},
    {"callToAction", &WebNotification::callToAction_},
    {"callToActionText", &WebNotification::callToActionText_},
    {"priority", &WebNotification::priority_},
    {"image", &WebNotification::image_},
    {"id", &WebNotification::id_},
};

}

std::unique_ptr<WebNotification> WebNotification::decode(const QJsonObject &object, QString *error)
{
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<WebNotification> record(new WebNotification);
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return nullptr;
    };
    for (const Field &field : textFields) {
        const QJsonValue value = object.value(QLatin1String(field.key));
        // A missing key yields an undefined value, so this one test rejects missing, null and
        // non-text values alike; {"id": 7} fails.
        if (!value.isString())
            return fail(QStringLiteral("\"%1\" is missing or no text").arg(QLatin1String(field.key)));
        (*record).*(field.member) = value.toString();
    }
    const QJsonValue display = object.value(QLatin1String("display"));
    if (!display.isString())
        return fail(QStringLiteral("\"display\" is missing or no text"));
    // Stored without the setter, as nothing can be connected to a record still being built. Any
    // text is accepted; displayValue() interprets it.
    record->m_display = display.toString();
    const QJsonValue wave = object.value(QLatin1String("waveId"));
    // Text is kept, a missing or null value leaves waveId_ unset, and anything else, such as a
    // number, fails the record.
    if (wave.isString())
        record->waveId_ = wave.toString();
    else if (!wave.isUndefined() && !wave.isNull())
        return fail(QStringLiteral("\"waveId\" is no text"));
    return record;
}

std::optional<std::vector<std::unique_ptr<WebNotification>>> WebNotification::decodeList(const QByteArray &json,
                                                                                         QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // Text that does not parse gives a null document, which is no array either, so both failures
    // end here; the message then tells them apart.
    if (!document.isArray()) {
        if (error)
            *error = document.isNull() ? parseError.errorString() : QStringLiteral("the answer is no list");
        return std::nullopt;
    }
    std::vector<std::unique_ptr<WebNotification>> list;
    for (const QJsonValue &value : document.array()) {
        if (!value.isObject()) {
            if (error)
                *error = QStringLiteral("an element is no object");
            return std::nullopt;
        }
        auto record = decode(value.toObject(), error);
        if (!record)
            return std::nullopt;
        list.push_back(std::move(record));
    }
    // "[]" gives an empty list, which callers can tell from the nullopt of a failure.
    return list;
}

QJsonObject WebNotification::encode() const
{
    QJsonObject object;
    for (const Field &field : textFields)
        object.insert(QLatin1String(field.key), (*this).*(field.member));
    object.insert(QLatin1String("display"), m_display);
    // An unset waveId is left out rather than written as null; decode() accepts both.
    if (waveId_)
        object.insert(QLatin1String("waveId"), *waveId_);
    return object;
}

void WebNotification::setDisplay_(const QString &display)
{
    // Setting the same text again emits nothing, so listeners see real changes only.
    if (display == m_display)
        return;
    m_display = display;
    Q_EMIT displayChanged();
}

// Compares the exact text: "01" or " 1" is not new but read.
int WebNotification::displayValue() const
{
    if (m_display == QLatin1String("1"))
        return stateNew;
    if (m_display == QLatin1String("2"))
        return stateHidden;
    return stateRead;
}

std::optional<QString> WebNotification::callToAction1() const
{
    if (callToAction_.isEmpty())
        return std::nullopt;
    return callToAction_;
}

void WebNotification::SetAsRead()
{
    // Set before the post so that the record handed over already holds the new state. The post
    // goes out even when the state was "3" before.
    setDisplay_(QStringLiteral("3"));
    NotificationViewHandler().SetNotificationStatePost(*this);
}

void WebNotification::SetAsNoShow()
{
    setDisplay_(QStringLiteral("2"));
    NotificationViewHandler().SetNotificationStatePost(*this);
}

void WebNotification::ExecuteCallToAction1()
{
    NotificationCallToActionInterpreter::Interpret(callToAction1());
}

void WebNotification::ExecuteCallToAction2()
{
    // callToAction2() has no value, so the interpreter receives nullopt here.
    NotificationCallToActionInterpreter::Interpret(callToAction2());
}
