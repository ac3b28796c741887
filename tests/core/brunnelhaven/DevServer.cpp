/*
 * Keeps one server process for the whole test run and drives it over HTTP. The global environment
 * starts it before the first test and stops it after the last. launch() sets the origin, from
 * which the API base and the address of each request are derived, so it has to run before the
 * rest. Control requests go through call(), which blocks in a local event loop; freeze() and
 * thaw() signal the process instead.
 */
#include "DevServer.h"

#include "DevServerProcess.h"

#include <brunnelhaven/Config.h>

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/wait.h>

#include <gtest/gtest.h>

namespace {

class DevServerEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { DevServer::instance().start(); }
    void TearDown() override { DevServer::instance().stop(); }
};

// Registered during static initialisation, so it is in place before the tests run. GoogleTest owns
// the object and deletes it.
const auto *environment = ::testing::AddGlobalTestEnvironment(new DevServerEnvironment);

} // namespace

std::optional<QString> DevServer::Received::header(const QString &name) const
{
    for (const auto &[key, value] : headers) {
        // Header names compare without case, and the first match wins. An absent header gives
        // nullopt, a present but blank one an empty string.
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

DevServer &DevServer::instance()
{
    static DevServer server;
    return server;
}

void DevServer::start()
{
    // Read before any test runs, since tests overwrite these settings.
    m_initialConfig = {Config::TestMode, Config::UseCustomInvoices, Config::AuthenticaterToken == nullptr};
    launch(0);
    if (!m_base.isEmpty()) {
        ASSERT_TRUE(Config::SetBaseAdressSetting(m_base.toString()));
    }
}

void DevServer::suspend()
{
    stop();
}

void DevServer::resume()
{
    // Reuses the port of the first launch, so the base address the client already holds stays
    // valid.
    launch(m_origin.port());
}

void DevServer::freeze()
{
    ASSERT_TRUE(m_process);
    const pid_t pid = pid_t(m_process->processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    // Waits until the stand-in, our child, has stopped; WNOWAIT leaves the
    // stop to be reported again, and its end to QProcess.
    siginfo_t info{};
    int waited;
    // A signal may interrupt the wait, so EINTR tries again; any other error ends the loop and
    // fails the assertion below.
    do
        waited = ::waitid(P_PID, id_t(pid), &info, WSTOPPED | WNOWAIT);
    while (waited != 0 && errno == EINTR);
    ASSERT_EQ(waited, 0) << std::strerror(errno);
    ASSERT_EQ(info.si_code, CLD_STOPPED);
}

void DevServer::thaw()
{
    // Continuing a process that already runs changes nothing, so a test may thaw in its body and
    // again in a scope guard.
    if (m_process)
        ::kill(pid_t(m_process->processId()), SIGCONT);
}

void DevServer::launch(int port)
{
    // Overwrites the pointer without deleting, so a running server must be stopped first.
    m_process = new QProcess;
    startDevServer(*m_process, {QStringLiteral("--port"), QString::number(port)}, m_origin);
    m_base = m_origin.resolved(QUrl(QStringLiteral("/api/v1/")));
}

void DevServer::stop()
{
    if (!m_process)
        return;
    // SIGKILL also ends a frozen process, which would leave a SIGTERM pending.
    m_process->kill();
    m_process->waitForFinished(5000);
    delete m_process;
    // Makes a second stop() do nothing; m_origin stays for resume().
    m_process = nullptr;
}

QByteArray DevServer::call(const QByteArray &method, const QString &path, const QByteArray &body,
                           const QByteArray &authorization)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(m_origin.resolved(QUrl(path)));
    request.setRawHeader("Content-Type", "application/json");
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    QNetworkReply *reply = manager.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // With the loop as context, the timer is dropped if the answer comes first. On a time-out the
    // check below fails the test, as an HTTP error status does, but call() still returns.
    QTimer::singleShot(kGenerousWaitMs, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(reply->isFinished() && reply->error() == QNetworkReply::NoError)
        << method.toStdString() << " " << path.toStdString() << ": " << reply->errorString().toStdString();
    const QByteArray answer = reply->readAll();
    delete reply;
    return answer;
}

void DevServer::reset()
{
    call("POST", QStringLiteral("/__control/reset"));
}

void DevServer::script(const QString &path, int status, const QByteArray &body, int delayMs, int times,
                       const QString &method, const QList<std::pair<QString, QString>> &headers)
{
    QJsonObject headerObject;
    // Inserting a name again replaces its value, so a repeated header keeps only the last one.
    for (const auto &[name, value] : headers)
        headerObject.insert(name, value);
    const QJsonObject command{
        {QStringLiteral("headers"), headerObject},
        {QStringLiteral("method"), method},
        {QStringLiteral("path"), path},
        {QStringLiteral("status"), status},
        {QStringLiteral("body"), QString::fromUtf8(body)},
        {QStringLiteral("delay_ms"), delayMs},
        {QStringLiteral("times"), times},
    };
    call("POST", QStringLiteral("/__control/script"), QJsonDocument(command).toJson());
}

void DevServer::cancelAtTheRegister(const QString &invoiceId)
{
    // The base path ends in a slash: invoice 17 gives /api/v1/invoices/17/cancellation. The server
    // records this request too, so tests counting cancellations must include it.
    call("POST", m_base.path() + QStringLiteral("invoices/%1/cancellation").arg(invoiceId), {},
         "Bearer " + devServerToken.toUtf8());
}

QList<DevServer::Received> DevServer::requests()
{
    QList<Received> list;
    // An answer that is not valid JSON yields an empty list.
    const QJsonArray entries =
        QJsonDocument::fromJson(call("GET", QStringLiteral("/__control/requests"))).object().value("requests").toArray();
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        Received received{entry.value("method").toString(), entry.value("path").toString(),
                          entry.value("target").toString(), {}, entry.value("body").toString().toUtf8()};
        // Each header is a name and value pair in an array, which preserves order and repeated
        // names.
        for (const QJsonValue &header : entry.value("headers").toArray())
            received.headers.append({header.toArray().at(0).toString(), header.toArray().at(1).toString()});
        list.append(received);
    }
    return list;
}
