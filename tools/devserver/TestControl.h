#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}

// Lets a test script the answer for a path (status, body, delay), read back the
// requests the stand-in received and reset everything, through /__control/ on
// loopback only:
//   POST /__control/script   {"path": "/api/v1/invoices", "method": "POST" (or any),
//                             "status": 500, "body": "...", "content_type": "...",
//                             "headers": {"Location": "..."}, "delay_ms": 0,
//                             "times": 1 (0: until reset)}; the newest script wins
//   GET  /__control/requests {"requests": [{"method", "path", "target" (as sent,
//                             still percent-encoded), "headers": [[name, value]],
//                             "body"}]}
//   POST /__control/reset    forgets scripts, recorded requests and the services' data
class TestControl
{
public:
    struct ScriptedAnswer
    {
        std::string method; // empty: any
        std::string path;
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        std::vector<std::pair<std::string, std::string>> headers;
        std::chrono::milliseconds delay{0};
        int times = 0; // 0: until reset
    };

    struct ReceivedRequest
    {
        std::string method;
        std::string path;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
    };

    using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;

    explicit TestControl(std::function<void()> resetServices);
    // The control routes; call before the services register theirs.
    void Install(httplib::Server &server);
    // A service's handler that first records the request and gives a scripted
    // answer instead when one names the path.
    Handler Wrap(Handler handler);
    // Answers every other path with 404 (or its script); call last.
    void InstallFallback(httplib::Server &server);

private:
    bool Answer(const httplib::Request &request, httplib::Response &response);
    void Script(const httplib::Request &request, httplib::Response &response);
    void ListRequests(httplib::Response &response);
    void Reset();

    std::function<void()> m_resetServices;
    std::mutex m_mutex;
    std::condition_variable m_resetDone;
    std::uint64_t m_resets = 0;
    std::vector<ScriptedAnswer> m_scripts;
    std::vector<ReceivedRequest> m_requests;
};
