#pragma once
#include "Service.h"

#include <QJsonObject>
#include <QString>

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace httplib {
struct Request;
struct Response;
}

// The cash-register REST service under /api/v1/ with invoices kept in memory.
// A request is accepted when its Authorization header is "Bearer <token>" or
// "Basic <basic>" with the configured values. A register in test mode issues
// test receipts only, whatever a request asks for.
class HelloCashService : public Service
{
public:
    HelloCashService(std::string token, std::string basic, bool testModeOnly = false);

    void RegisterRoutes(httplib::Server &server, TestControl &control) override;
    void Reset() override;

private:
    struct StoredInvoice
    {
        QJsonObject invoice;
        std::optional<QJsonObject> cancellation;
    };

    bool Authorized(const httplib::Request &request, httplib::Response &response) const;
    void Create(const httplib::Request &request, httplib::Response &response);
    void List(const httplib::Request &request, httplib::Response &response);
    void Get(const httplib::Request &request, httplib::Response &response);
    void Cancel(const httplib::Request &request, httplib::Response &response);
    void Pdf(const httplib::Request &request, httplib::Response &response);
    StoredInvoice *Find(const std::string &id, httplib::Response &response);

    const std::string m_token;
    const std::string m_basic;
    const bool m_testModeOnly;
    std::mutex m_mutex;
    std::map<long long, StoredInvoice> m_invoices;
    long long m_nextId = 1;
};
