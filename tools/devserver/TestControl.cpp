/*
 * Puts itself between the HTTP server and the services' handlers: a wrapped handler first logs the
 * request, then either a stored script answers it or the service's own handler runs. Scripts, log
 * and reset counter share one mutex, because httplib runs handlers on several threads. The three
 * control routes are registered unwrapped, so calls to them stay out of the log. httplib takes the
 * first registered route that matches, so the control routes must come first, the services next
 * and the catch-all last.
 */
#include "TestControl.h"

#include <httplib.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace {

const std::string controlPrefix = "/__control/";

bool fromLoopback(const httplib::Request &request)
{
    return request.remote_addr == "127.0.0.1" || request.remote_addr == "::1"
        || request.remote_addr == "::ffff:127.0.0.1";
}

// Goes by the name alone, so a header the client itself sent under one of these names is dropped
// from the log too.
bool isConnectionHeader(const std::string &name)
{
    // cpp-httplib files the peer's address among the headers.
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

void answerJson(httplib::Response &response, int status, const QJsonObject &json)
{
    response.status = status;
    response.set_content(QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

// Passing the length keeps text after a NUL byte; bytes that are not valid UTF-8 become
// replacement characters.
QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

TestControl::TestControl(std::function<void()> resetServices)
    : m_resetServices(std::move(resetServices))
{
}

void TestControl::Install(httplib::Server &server)
{
    // Runs before any route is matched. Handled ends the request here, so a refused call reaches
    // neither a handler nor the log.
    server.set_pre_routing_handler([](const httplib::Request &request, httplib::Response &response) {
        if (request.path.rfind(controlPrefix, 0) == 0 && !fromLoopback(request)) {
            response.status = 403;
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Post(controlPrefix + "script", [this](const httplib::Request &request, httplib::Response &response) {
        Script(request, response);
    });
    server.Get(controlPrefix + "requests",
               [this](const httplib::Request &, httplib::Response &response) { ListRequests(response); });
    server.Post(controlPrefix + "reset", [this](const httplib::Request &, httplib::Response &response) {
        // Runs to its end before the answer goes out, so a test that waits for the 200 starts from
        // cleared data.
        Reset();
        answerJson(response, 200, QJsonObject{{QStringLiteral("reset"), true}});
    });
}

TestControl::Handler TestControl::Wrap(Handler handler)
{
    // Keeps a plain pointer to this object, which must therefore live as long as the server
    // handles requests. When a script answers, the service's handler is not called and its data
    // stay as they were.
    return [this, handler = std::move(handler)](const httplib::Request &request, httplib::Response &response) {
        if (!Answer(request, response))
            handler(request, response);
    };
}

void TestControl::InstallFallback(httplib::Server &server)
{
    // Wrapped as well, so that requests to unknown paths are logged and can be scripted.
    const Handler notFound = Wrap([](const httplib::Request &, httplib::Response &response) {
        answerJson(response, 404, QJsonObject{{QStringLiteral("message"), QStringLiteral("Not found")}});
    });
    server.Get(".*", notFound);
    server.Post(".*", notFound);
    server.Put(".*", notFound);
    server.Patch(".*", notFound);
    server.Delete(".*", notFound);
}

// Records the request; answers it when a script names its path.
bool TestControl::Answer(const httplib::Request &request, httplib::Response &response)
{
    ScriptedAnswer answer;
    std::uint64_t resets = 0;
    {
        std::lock_guard lock(m_mutex);
        // Read under the same lock as the script lookup: if a reset raises the counter from 3 to 4
        // before the wait below begins, the numbers already differ and the wait ends at once.
        resets = m_resets;
        ReceivedRequest received{request.method, request.path, request.target, {}, request.body};
        for (const auto &[name, value] : request.headers) {
            if (!isConnectionHeader(name))
                received.headers.emplace_back(name, value);
        }
        // Logged before any answer, so the list also shows requests whose answer is still being
        // held back.
        m_requests.push_back(std::move(received));

        auto script = m_scripts.begin();
        for (; script != m_scripts.end(); ++script) {
            if (script->path == request.path && (script->method.empty() || script->method == request.method))
                break;
        }
        if (script == m_scripts.end())
            return false;
        // Copied because the entry may be erased next and the answer is used after the lock is
        // gone.
        answer = *script;
        // With times 2 the first match leaves 1, the second leaves 0 and erases the script, and an
        // older one for the path applies again. A script that starts at 0 fails the first test and
        // stays.
        if (script->times > 0 && --script->times == 0)
            m_scripts.erase(script);
    }
    if (answer.delay.count() > 0) {
        // A reset ends the wait: a held answer must not keep one of the
        // server's few threads from the next test.
        std::unique_lock lock(m_mutex);
        // The wait gives up the mutex, so other requests and the reset itself can go on. After a
        // reset the copied answer is still sent, only sooner.
        m_resetDone.wait_for(lock, answer.delay, [&] { return m_resets != resets; });
    }
    response.status = answer.status;
    for (const auto &[name, value] : answer.headers)
        response.set_header(name.c_str(), value);
    response.set_content(answer.body, answer.contentType.c_str());
    return true;
}

void TestControl::Script(const httplib::Request &request, httplib::Response &response)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(request.body), &error);
    const QJsonObject json = document.object();
    // Text that does not parse gives a null document, so broken JSON, an array and a missing path
    // all end in this 400.
    if (!document.isObject() || !json.value(QStringLiteral("path")).isString()) {
        answerJson(response, 400, QJsonObject{{QStringLiteral("message"), QStringLiteral("a script needs a path")}});
        return;
    }
    ScriptedAnswer answer;
    // From here on a missing field or one of the wrong type silently takes its default. A body
    // given as a JSON object instead of a string becomes empty.
    answer.method = json.value(QStringLiteral("method")).toString().toStdString();
    answer.path = json.value(QStringLiteral("path")).toString().toStdString();
    answer.status = json.value(QStringLiteral("status")).toInt(200);
    answer.body = json.value(QStringLiteral("body")).toString().toStdString();
    answer.contentType =
        json.value(QStringLiteral("content_type")).toString(QStringLiteral("application/json")).toStdString();
    answer.delay = std::chrono::milliseconds(json.value(QStringLiteral("delay_ms")).toInt(0));
    // A negative count acts like 0, since Answer() only counts down from values above 0.
    answer.times = json.value(QStringLiteral("times")).toInt(0);
    const QJsonObject headers = json.value(QStringLiteral("headers")).toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it)
        answer.headers.emplace_back(it.key().toStdString(), it.value().toString().toStdString());
    {
        std::lock_guard lock(m_mutex);
        // The newest script for a path wins.
        m_scripts.insert(m_scripts.begin(), std::move(answer));
    }
    answerJson(response, 200, QJsonObject{{QStringLiteral("scripted"), true}});
}

void TestControl::ListRequests(httplib::Response &response)
{
    QJsonArray list;
    {
        std::lock_guard lock(m_mutex);
        for (const ReceivedRequest &received : m_requests) {
            QJsonArray headers;
            // Pairs in an array rather than an object, so a header sent twice is listed twice.
            for (const auto &[name, value] : received.headers)
                headers.append(QJsonArray{fromUtf8(name), fromUtf8(value)});
            list.append(QJsonObject{
                {QStringLiteral("method"), fromUtf8(received.method)},
                {QStringLiteral("path"), fromUtf8(received.path)},
                {QStringLiteral("target"), fromUtf8(received.target)},
                {QStringLiteral("headers"), headers},
                {QStringLiteral("body"), fromUtf8(received.body)},
            });
        }
    }
    answerJson(response, 200, QJsonObject{{QStringLiteral("requests"), list}});
}

void TestControl::Reset()
{
    {
        std::lock_guard lock(m_mutex);
        m_scripts.clear();
        m_requests.clear();
        // Changed under the mutex, so a waiting Answer() cannot miss it between its check and its
        // sleep.
        ++m_resets;
    }
    m_resetDone.notify_all();
    // Called without m_mutex held, so whatever locks the services take are not nested inside this
    // one.
    m_resetServices();
}
