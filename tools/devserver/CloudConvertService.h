#pragma once
#include "Service.h"

#include <QJsonObject>
#include <QString>

#include <map>
#include <mutex>
#include <string>

namespace httplib {
struct Request;
struct Response;
}

// CloudConvert's REST API v2 as far as the invoice e-mail uses it, under /v2/:
//   POST   /v2/jobs       a job of import/base64 -> convert (xlsx to pdf) ->
//                         export/url; 401 without "Authorization: Bearer <token>",
//                         422 for a job it cannot run, both {"message", "code"}
//   GET    /v2/jobs/{id}  "processing" a scripted number of times, then
//                         "finished" with the Export task's result.files, or "error"
//   DELETE /v2/jobs/{id}  204
// The result file is served without authorisation under /cloudconvert-files/.
// Nothing is converted: the "PDF" is a small hand-written one that names the
// workbook and the SHA-256 of its bytes. Tests steer it on loopback:
//   POST /__control/cloudconvert/config {"processing": 2, "outcome": "finished" | "error" | "never"}
//   GET  /__control/cloudconvert/jobs   {"jobs": [{"id", "filename", "sha256", "size", "polls",
//                                        "status", "deleted", "downloads", "body"}]}
class CloudConvertService : public Service
{
public:
    explicit CloudConvertService(std::string token);

    void RegisterRoutes(httplib::Server &server, TestControl &control) override;
    void Reset() override;

    // The PDF for a workbook of this name and hash.
    static std::string Pdf(const QString &workbook, const QString &sha256);

private:
    struct Job
    {
        QString id;
        QString filename;
        QString sha256;
        qint64 size = 0;
        QString exportTask;
        int polls = 0;
        int processingLeft = 0;
        QString outcome;
        QString status = QStringLiteral("waiting");
        bool deleted = false;
        int downloads = 0;
        QJsonObject body;
    };

    bool Authorized(const httplib::Request &request, httplib::Response &response) const;
    // The job the path names, unless deleted; else a 404 answer. Hold the mutex.
    Job *LiveJob(const httplib::Request &request, httplib::Response &response);
    void Create(const httplib::Request &request, httplib::Response &response);
    void Query(const httplib::Request &request, httplib::Response &response);
    void Delete(const httplib::Request &request, httplib::Response &response);
    void File(const httplib::Request &request, httplib::Response &response);
    void Configure(const httplib::Request &request, httplib::Response &response);
    void ListJobs(httplib::Response &response);

    const std::string m_token;
    std::mutex m_mutex;
    std::map<QString, Job> m_jobs;
    int m_nextId = 1;
    int m_processing = 2;
    QString m_outcome = QStringLiteral("finished");
};
