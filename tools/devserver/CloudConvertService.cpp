/*
 * Plays a remote conversion service for tests, keeping its jobs in memory. Create checks a job
 * description, stores the workbook's name and hash and copies the scripted behaviour into the job;
 * repeated calls to Query then move that job from waiting through processing to finished or error.
 * A finished answer carries a link that File serves, and both build the PDF with the same
 * function, so the announced size matches the bytes sent. Handlers run on server threads and share
 * the job map, the id counter and the script settings under one mutex. Configure affects later
 * jobs, while Reset clears the jobs and restores the defaults.
 */
#include "CloudConvertService.h"
#include "TestControl.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QUrl>

#include <cstdio>

namespace {

void answer(httplib::Response &response, int status, const QJsonObject &json)
{
    response.status = status;
    response.set_content(QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

// Puts an error into the message and code shape that the handlers here share. It only fills in the
// response, so a caller has to return afterwards.
void refuse(httplib::Response &response, int status, const QString &message, const QString &code)
{
    answer(response, status, QJsonObject{{QStringLiteral("message"), message}, {QStringLiteral("code"), code}});
}

// Base64 as the service accepts it: the standard alphabet, padded, no line breaks.
bool isStrictBase64(const QString &text)
{
    // An empty text is refused here, so a job with an empty workbook cannot be created.
    if (text.isEmpty() || text.size() % 4 != 0)
        return false;
    // Encoding the result again and comparing catches text that decodes but is not the canonical
    // form. "QUI=" gives the bytes "AB" and encodes back to itself; "QUJ=" carries stray bits in
    // its last digit, and "AB" does not encode back to it.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.toBase64() == text.toLatin1();
}

// The names of the three tasks, or why the job cannot run.
QString jobProblem(const QJsonObject &tasks, QString &importName, QString &exportName)
{
    // Tasks are recognised by their operation, because the client picks the keys freely and links
    // the tasks through "input". QJsonObject iterates in key order, so of two tasks with the same
    // operation the one with the later key is kept. A task that is no object has an empty
    // operation and ends up as unknown.
    QString convertName;
    for (auto it = tasks.begin(); it != tasks.end(); ++it) {
        const QJsonObject task = it.value().toObject();
        const QString operation = task.value(QStringLiteral("operation")).toString();
        if (operation == QLatin1String("import/base64"))
            importName = it.key();
        else if (operation == QLatin1String("convert"))
            convertName = it.key();
        else if (operation == QLatin1String("export/url"))
            exportName = it.key();
        else
            return QStringLiteral("unknown operation ") + operation;
    }
    // This has to come before the lookups below, which use the names as keys into the tasks.
    if (importName.isEmpty() || convertName.isEmpty() || exportName.isEmpty())
        return QStringLiteral("a job needs an import, a convert and an export task");
    const QJsonObject import = tasks.value(importName).toObject();
    if (!isStrictBase64(import.value(QStringLiteral("file")).toString()))
        return QStringLiteral("the file is no Base64");
    if (import.value(QStringLiteral("filename")).toString().isEmpty())
        return QStringLiteral("the file has no name");
    // The chain is checked by name: convert must point at the import's key and export at the
    // convert's key. With keys "a", "b" and "c" in that order, b needs input "a" and c needs input
    // "b".
    const QJsonObject convert = tasks.value(convertName).toObject();
    if (convert.value(QStringLiteral("input")).toString() != importName
        || convert.value(QStringLiteral("input_format")).toString() != QLatin1String("xlsx")
        || convert.value(QStringLiteral("output_format")).toString() != QLatin1String("pdf"))
        return QStringLiteral("the convert task must turn the import from xlsx into pdf");
    if (tasks.value(exportName).toObject().value(QStringLiteral("input")).toString() != convertName)
        return QStringLiteral("the export task must take the converted file");
    // An empty string means the job can run, and the caller may then use importName and
    // exportName.
    return {};
}

// Swaps the last extension for .pdf: "May.v2.xlsx" becomes "May.v2.pdf". A name without a dot, or
// with its only dot at the start, keeps its full text, so ".xlsx" becomes ".xlsx.pdf".
QString pdfName(const QString &workbook)
{
    const qsizetype dot = workbook.lastIndexOf(QLatin1Char('.'));
    return (dot > 0 ? workbook.left(dot) : workbook) + QStringLiteral(".pdf");
}

// A PDF string of printable ASCII.
std::string pdfText(const QString &text)
{
    // Parentheses delimit a PDF string and the backslash escapes, so these three get a backslash
    // in front; otherwise a name such as "May (2).xlsx" could upset the string. Other characters
    // outside printable ASCII turn into a question mark per UTF-16 unit.
    std::string out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '(' || u == ')')
            out += '\\';
        out += (u >= 0x20 && u < 0x7f) ? char(u) : '?';
    }
    return out;
}

}

CloudConvertService::CloudConvertService(std::string token)
    : m_token(std::move(token))
{
}

// Builds the whole file from its arguments alone, with no clock or counter, so equal arguments
// give equal bytes. Query relies on this for the size and a test can compare a download with its
// own call.
std::string CloudConvertService::Pdf(const QString &workbook, const QString &sha256)
{
    const std::string content = "BT /F1 16 Tf 56 780 Td (Sorvalin - lokaler Testserver) Tj ET\n"
                                "BT /F1 11 Tf 56 750 Td (Nicht umgewandelt. Arbeitsmappe: "
        + pdfText(workbook) + ") Tj ET\nBT /F1 9 Tf 56 730 Td (SHA-256: " + pdfText(sha256) + ") Tj ET\n";
    // The position in this array is the object number, starting at 1, and the references such as
    // "5 0 R" depend on it. Moving or adding an entry means adjusting those references and the
    // count of 6 in the xref table and trailer. The content ends with its own line break, which
    // Length includes.
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> "
        "/Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::string offsets;
    int number = 1;
    // The offset is taken before the object is appended, since the xref table must hold the byte
    // where the object starts. The first object follows the 9-byte header, so its entry begins
    // with 0000000009. An entry must be exactly 20 bytes long, which is why there is a space
    // before the line break; with the terminating zero it fits the 24-byte buffer.
    for (const std::string &object : objects) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", pdf.size());
        offsets += line;
        pdf += std::to_string(number++) + " 0 obj\n" + object + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // Six entries are the five objects plus the free entry 0 that heads the table.
    pdf += "xref\n0 6\n0000000000 65535 f \n" + offsets;
    pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

void CloudConvertService::RegisterRoutes(httplib::Server &server, TestControl &control)
{
    // Turns a member function into a handler the server can call. The lambdas hold this, so the
    // service has to outlive the server's use of the routes.
    auto route = [this](void (CloudConvertService::*handler)(const httplib::Request &, httplib::Response &)) {
        return [this, handler](const httplib::Request &request, httplib::Response &response) {
            (this->*handler)(request, response);
        };
    };
    server.Post("/v2/jobs", control.Wrap(route(&CloudConvertService::Create)));
    // The first capture group is the job id, which the handlers read as matches[1]. It excludes
    // slashes and so covers a single path segment.
    server.Get(R"(/v2/jobs/([^/]+))", control.Wrap(route(&CloudConvertService::Query)));
    server.Delete(R"(/v2/jobs/([^/]+))", control.Wrap(route(&CloudConvertService::Delete)));
    server.Get(R"(/cloudconvert-files/([^/]+)/([^/]+))", control.Wrap(route(&CloudConvertService::File)));
    // The control routes are registered without Wrap and their handlers do not ask for the token,
    // so a test can steer the service without a credential.
    server.Post("/__control/cloudconvert/config", route(&CloudConvertService::Configure));
    server.Get("/__control/cloudconvert/jobs",
               [this](const httplib::Request &, httplib::Response &response) { ListJobs(response); });
}

void CloudConvertService::Reset()
{
    // The values repeat the member initialisers in the header and must be kept in step with them.
    // Restarting the ids at 1 cannot clash with an old job, because the map is emptied under the
    // same lock.
    std::lock_guard lock(m_mutex);
    m_jobs.clear();
    m_nextId = 1;
    m_processing = 2;
    m_outcome = QStringLiteral("finished");
}

bool CloudConvertService::Authorized(const httplib::Request &request, httplib::Response &response) const
{
    // The whole header value is compared, so the spelling of "Bearer" and the single space count.
    // The token is const, which is why no lock is needed here. On a mismatch the 401 is already
    // written and the handler just returns.
    if (request.get_header_value("Authorization") == "Bearer " + m_token)
        return true;
    refuse(response, 401, QStringLiteral("Unauthenticated."), QStringLiteral("UNAUTHENTICATED"));
    return false;
}

void CloudConvertService::Create(const httplib::Request &request, httplib::Response &response)
{
    if (!Authorized(request, response))
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(request.body), &error);
    // Asking a document that is no object for its object gives an empty one, so this line works on
    // unparsable input too; the check below then picks the fitting message.
    const QJsonObject tasks = document.object().value(QStringLiteral("tasks")).toObject();
    QString importName, exportName;
    const QString problem = document.isObject() ? jobProblem(tasks, importName, exportName)
                                                : QStringLiteral("the body is no JSON object");
    if (!problem.isEmpty()) {
        refuse(response, 422, QStringLiteral("The given data was invalid: ") + problem, QStringLiteral("INVALID_DATA"));
        return;
    }
    const QJsonObject import = tasks.value(importName).toObject();
    const QByteArray bytes = QByteArray::fromBase64(import.value(QStringLiteral("file")).toString().toLatin1());
    // The lock starts after validation, so a refused job uses up no id and leaves the shared state
    // alone.
    std::lock_guard lock(m_mutex);
    Job job;
    job.id = QStringLiteral("job-%1").arg(m_nextId++);
    job.filename = import.value(QStringLiteral("filename")).toString();
    job.sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    job.size = bytes.size();
    job.exportTask = exportName;
    // The script is copied into the job, so a later Configure changes what new jobs do and leaves
    // this one as it was created.
    job.processingLeft = m_processing;
    job.outcome = m_outcome;
    // The complete request is kept, including the Base64 text, so a test can inspect through
    // ListJobs what the client sent.
    job.body = document.object();
    m_jobs[job.id] = job;
    answer(response, 201,
           QJsonObject{{QStringLiteral("data"),
                        QJsonObject{{QStringLiteral("id"), job.id}, {QStringLiteral("status"), job.status},
                                    {QStringLiteral("tasks"), QJsonArray{}}}}});
}

CloudConvertService::Job *CloudConvertService::LiveJob(const httplib::Request &request, httplib::Response &response)
{
    const auto found = m_jobs.find(QString::fromStdString(request.matches[1]));
    // A deleted job stays in the map and is merely hidden here, which lets ListJobs go on
    // reporting it. The returned pointer leads into the map, so it must not be used once the lock
    // is released, as Reset may clear the entries.
    if (found == m_jobs.end() || found->second.deleted) {
        refuse(response, 404, QStringLiteral("Job not found."), QStringLiteral("NOT_FOUND"));
        return nullptr;
    }
    return &found->second;
}

void CloudConvertService::Query(const httplib::Request &request, httplib::Response &response)
{
    if (!Authorized(request, response))
        return;
    std::lock_guard lock(m_mutex);
    Job *found = LiveJob(request, response);
    if (!found)
        return;
    Job &job = *found;
    // Counts the polls that reach a live job; those refused for a bad token or an unknown id are
    // left out.
    ++job.polls;
    QJsonObject exportTask{{QStringLiteral("name"), job.exportTask}, {QStringLiteral("operation"), QStringLiteral("export/url")}};
    // With processing set to 2, the first and second polls answer "processing" and the third gives
    // the outcome. A job scripted as "error" goes through the same waiting polls first, while
    // "never" stays in this branch whatever the counter says.
    if (job.processingLeft > 0 || job.outcome == QLatin1String("never")) {
        --job.processingLeft;
        job.status = QStringLiteral("processing");
        exportTask.insert(QStringLiteral("status"), QStringLiteral("waiting"));
    } else if (job.outcome == QLatin1String("error")) {
        job.status = QStringLiteral("error");
        exportTask.insert(QStringLiteral("status"), QStringLiteral("error"));
        exportTask.insert(QStringLiteral("message"), QStringLiteral("Conversion failed"));
    } else {
        // This assignment is also what opens the download: File answers 404 until a poll has
        // brought the job to "finished".
        job.status = QStringLiteral("finished");
        const QString name = pdfName(job.filename);
        // The link reuses the Host the client sent, so it leads back to the address and port
        // through which the client reached this server. The name is percent-encoded because it may
        // hold spaces or other characters with a meaning in a URL: "May 1.pdf" becomes
        // "May%201.pdf".
        const QString host = QString::fromStdString(request.get_header_value("Host"));
        const QString url = QStringLiteral("http://") + host + QStringLiteral("/cloudconvert-files/") + job.id
            + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(name));
        exportTask.insert(QStringLiteral("status"), QStringLiteral("finished"));
        exportTask.insert(QStringLiteral("result"),
                          QJsonObject{{QStringLiteral("files"),
                                       QJsonArray{QJsonObject{{QStringLiteral("filename"), name},
                                                              {QStringLiteral("size"), qint64(Pdf(job.filename, job.sha256).size())},
                                                              {QStringLiteral("url"), url}}}}});
    }
    // The convert entry mirrors the job's status, and the export entry bears the key the client
    // chose for it.
    const QJsonArray tasks{
        QJsonObject{{QStringLiteral("name"), QStringLiteral("Import")}, {QStringLiteral("status"), QStringLiteral("finished")},
                    {QStringLiteral("result"), QJsonObject{{QStringLiteral("files"), QJsonArray{QJsonObject{{QStringLiteral("filename"), job.filename}}}}}}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("Convert")}, {QStringLiteral("status"), job.status}},
        exportTask,
    };
    answer(response, 200,
           QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("id"), job.id},
                                                            {QStringLiteral("status"), job.status},
                                                            {QStringLiteral("tasks"), tasks}}}});
}

void CloudConvertService::Delete(const httplib::Request &request, httplib::Response &response)
{
    if (!Authorized(request, response))
        return;
    std::lock_guard lock(m_mutex);
    // LiveJob has already written the 404 when it returns null, so there is no else branch.
    // Deleting the same job twice therefore gives 204 first and 404 the second time.
    if (Job *job = LiveJob(request, response)) {
        job->deleted = true;
        response.status = 204;
    }
}

void CloudConvertService::File(const httplib::Request &request, httplib::Response &response)
{
    std::lock_guard lock(m_mutex);
    // The id alone selects the job; the file name in the second path segment is not compared.
    const auto found = m_jobs.find(QString::fromStdString(request.matches[1]));
    if (found == m_jobs.end() || found->second.status != QLatin1String("finished")) {
        refuse(response, 404, QStringLiteral("File not found."), QStringLiteral("NOT_FOUND"));
        return;
    }
    ++found->second.downloads;
    response.status = 200;
    response.set_content(Pdf(found->second.filename, found->second.sha256), "application/pdf");
}

void CloudConvertService::Configure(const httplib::Request &request, httplib::Response &response)
{
    // A body that cannot be parsed yields an empty object and thus the defaults. A key that is
    // left out goes back to its default too: sending just an outcome of "error" sets processing to
    // 2 again, whatever it was before.
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
    const QString outcome = json.value(QStringLiteral("outcome")).toString(QStringLiteral("finished"));
    // Checked before anything is stored, so a refused request leaves both settings untouched.
    if (outcome != QLatin1String("finished") && outcome != QLatin1String("error") && outcome != QLatin1String("never")) {
        refuse(response, 400, QStringLiteral("outcome must be finished, error or never"), QStringLiteral("INVALID_DATA"));
        return;
    }
    std::lock_guard lock(m_mutex);
    m_processing = json.value(QStringLiteral("processing")).toInt(2);
    m_outcome = outcome;
    answer(response, 200, QJsonObject{{QStringLiteral("configured"), true}});
}

void CloudConvertService::ListJobs(httplib::Response &response)
{
    QJsonArray list;
    std::lock_guard lock(m_mutex);
    // The map sorts ids as text, so "job-10" is listed before "job-2"; a test should look jobs up
    // by id and not by position.
    for (const auto &[id, job] : m_jobs)
        list.append(QJsonObject{{QStringLiteral("id"), job.id},
                                {QStringLiteral("filename"), job.filename},
                                {QStringLiteral("sha256"), job.sha256},
                                {QStringLiteral("size"), job.size},
                                {QStringLiteral("polls"), job.polls},
                                {QStringLiteral("status"), job.status},
                                {QStringLiteral("deleted"), job.deleted},
                                {QStringLiteral("downloads"), job.downloads},
                                {QStringLiteral("body"), job.body}});
    answer(response, 200, QJsonObject{{QStringLiteral("jobs"), list}});
}
