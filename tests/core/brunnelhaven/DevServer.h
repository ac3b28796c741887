#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// The built sorvalin-devserver, started once per test process on a free port;
// the cash-register client's base address points at its HelloCash service.
class DevServer
{
public:
    struct Received
    {
        QString method;
        QString path;
        QString target;
        QList<std::pair<QString, QString>> headers;
        QByteArray body;

        std::optional<QString> header(const QString &name) const;
    };

    // The client's settings as they were before any test changed them.
    struct InitialConfig
    {
        bool testMode = false;
        bool useCustomInvoices = false;
        bool tokenEmpty = false;
    };

    static DevServer &instance();
    const InitialConfig &initialConfig() const { return m_initialConfig; }

    QUrl baseAddress() const { return m_base; }
    QUrl origin() const { return m_origin; }

    // Forgets invoices, scripts and recorded requests.
    void reset();
    // The next `times` requests to `path` (0: all) get this answer.
    void script(const QString &path, int status, const QByteArray &body, int delayMs = 0, int times = 0,
                const QString &method = QString(), const QList<std::pair<QString, QString>> &headers = {});
    // Cancels the invoice at the register as its own cashier would, not
    // through the client.
    void cancelAtTheRegister(const QString &invoiceId);
    QList<Received> requests();

    // Starts the server and fixes the client's base address; called once.
    void start();
    void stop();
    // Stops the server so that connections are refused, and starts it again on
    // the same port.
    void suspend();
    void resume();
    // Stops the server's process where it stands, keeping what it holds:
    // requests get no answer until it runs on.
    void freeze();
    void thaw();

private:
    void launch(int port);

    InitialConfig m_initialConfig;
    QByteArray call(const QByteArray &method, const QString &path, const QByteArray &body = {},
                    const QByteArray &authorization = {});

    class QProcess *m_process = nullptr;
    QUrl m_origin;
    QUrl m_base;
};

// Credential accepted by the stand-in.
inline const QString devServerToken = QStringLiteral("sorvalin-dev");
