#pragma once
// One message of the account server for the logged-in user, decoded from the
// server's JSON. The news table shows header and body; selecting a message
// marks it read, hiding it sets it hidden, and each change is posted back.

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class WebNotification : public QObject
{
    Q_OBJECT
public:
    // Display states as the server sends them.
    static constexpr int stateNew = 1;
    static constexpr int stateHidden = 2;
    static constexpr int stateRead = 3;

    // Every key but "waveId" must be present with a text value; "waveId" may
    // be missing or null. None when the object does not qualify.
    static std::unique_ptr<WebNotification> decode(const QJsonObject &object, QString *error = nullptr);
    // The server's answer: a JSON array of such objects. One bad element
    // fails the whole list (the error says why).
    static std::optional<std::vector<std::unique_ptr<WebNotification>>> decodeList(const QByteArray &json,
                                                                                   QString *error = nullptr);
    QJsonObject encode() const;

    QString notificationType_;
    QString header_;
    QString body_;
    QString callToAction_;
    QString callToActionText_;
    QString priority_;
    QString image_;
    std::optional<QString> waveId_;
    QString id_;

    QString display_() const { return m_display; }
    void setDisplay_(const QString &display);

    // 1 new, 2 hidden, 3 read. Any other text counts as read, everywhere.
    int displayValue() const;
    bool isNew() const { return displayValue() == stateNew; }
    bool isHidden() const { return displayValue() == stateHidden; }

    QString header() const { return header_; }
    QString body() const { return body_; }
    std::optional<QString> callToAction1() const;
    std::optional<QString> callToAction2() const { return std::nullopt; }
    QString callToActionText1() const { return callToActionText_; }
    QString callToActionText2() const { return QString(); }

    // Set the state and post it to the server.
    void SetAsRead();
    void SetAsNoShow();
    void ExecuteCallToAction1();
    void ExecuteCallToAction2();

Q_SIGNALS:
    // display_ changed, and with it isNew.
    void displayChanged();

private:
    WebNotification() = default;
    QString m_display;
};
