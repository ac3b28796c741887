/*
 * Converts a workbook to PDF through a web service and saves the result in the temporary folder.
 * createJob uploads the file, poll asks for the job's state until it is finished, and download
 * fetches the PDF. Each step starts from the finished signal of the one before, so a running event
 * loop is needed and nothing blocks while waiting. Success and failure both end in finish, which
 * reports the outcome, deletes the job at the service and then the converter itself. An object
 * therefore serves one conversion and must be created with new.
 */
#include "account/Cloudconvert.h"

#include "account/ServerSettings.h"
#include "shell/GeneralHelpers.h"
#include "shell/LogManager.h"
#include "shell/UserNotification.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

#include <cstdio>

namespace {

// One manager serves all conversions. The first call makes the application object its parent, so
// that object must exist by then, and it destroys the manager at its own end.
QNetworkAccessManager &network()
{
    static QNetworkAccessManager *manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

// Only a request that got no answer at all failed on its way.
bool noAnswer(QNetworkReply *reply)
{
    // Qt reports a 404 as an error too, but it has a status code, so this gives false and the body
    // goes on to the decoder. A refused connection has no status and gives true.
    return reply->error() != QNetworkReply::NoError
        && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

// An absent or null value is fine and gives none; a value of another type clears ok. The flag is
// never set to true here, so the caller must start with true and can collect several calls in it.
std::optional<QString> optionalText(const QJsonObject &object, const char *key, bool &ok)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isString())
        return value.toString();
    if (!value.isUndefined() && !value.isNull())
        ok = false;
    return std::nullopt;
}

// Writes to out only on success. An empty text counts as present.
bool requiredText(const QJsonObject &object, const char *key, QString &out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

// Returns an empty object on failure, so callers must look at ok first. Broken JSON reports the
// parser's message; valid JSON without a "data" object reports that "data" is missing.
QJsonObject dataObject(const QByteArray &json, QString *error, bool &ok)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    const QJsonValue data = document.object().value(QLatin1String("data"));
    ok = document.isObject() && data.isObject();
    if (!ok && error)
        *error = document.isNull() ? parseError.errorString() : QStringLiteral("\"data\" is missing");
    return data.toObject();
}

// The name comes from a remote address and is joined to a folder, so separators, leading dots and
// control characters are refused.
bool isPlainName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.startsWith(QLatin1Char('.')))
        return false;
    // Counts UTF-8 bytes, not characters: a name of 101 "ü" has 202 bytes and is refused.
    if (name.toUtf8().size() > 200)
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

// The text for the user; the detailed reasons given to fail() go to the log only.
const QString conversionFailed = QStringLiteral("Es ist ein Fehler aufgetreten");

}

// Both fields must be texts, although createJob goes on to use only the id.
std::optional<Cloudconvert::CreateTaskResponse> Cloudconvert::CreateTaskResponse::decode(const QByteArray &json,
                                                                                         QString *error)
{
    bool ok = false;
    const QJsonObject data = dataObject(json, error, ok);
    if (!ok)
        return std::nullopt;
    CreateTaskResponse response;
    if (!requiredText(data, "id", response.id) || !requiredText(data, "status", response.status)) {
        if (error)
            *error = QStringLiteral("\"id\" or \"status\" is missing");
        return std::nullopt;
    }
    return response;
}

// All or nothing: one malformed task or file rejects the whole answer. Unknown keys are ignored.
std::optional<Cloudconvert::ResponseObj> Cloudconvert::ResponseObj::decode(const QByteArray &json, QString *error)
{
    bool ok = false;
    const QJsonObject data = dataObject(json, error, ok);
    if (!ok)
        return std::nullopt;
    // The return type is spelled out so that "return fail(...)" yields an empty optional of the
    // type that decode returns.
    auto fail = [error](const QString &text) -> std::optional<ResponseObj> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    ResponseObj response;
    if (!requiredText(data, "id", response.id) || !requiredText(data, "status", response.status))
        return fail(QStringLiteral("\"id\" or \"status\" is missing"));
    if (!data.value(QLatin1String("tasks")).isArray())
        return fail(QStringLiteral("\"tasks\" is missing"));
    for (const QJsonValue &value : data.value(QLatin1String("tasks")).toArray()) {
        const QJsonObject object = value.toObject();
        Task task;
        if (!value.isObject() || !requiredText(object, "name", task.name))
            return fail(QStringLiteral("a task has no name"));
        // A missing or null result is accepted and leaves task.result empty, so a job still in
        // progress decodes as well. A result object, however, must have a "files" array.
        const QJsonValue result = object.value(QLatin1String("result"));
        if (result.isObject()) {
            const QJsonValue files = result.toObject().value(QLatin1String("files"));
            if (!files.isArray())
                return fail(QStringLiteral("a result has no files"));
            QList<Files> list;
            for (const QJsonValue &file : files.toArray()) {
                if (!file.isObject())
                    return fail(QStringLiteral("a file is no object"));
                // Starts fresh for each file; both reads can clear it, so it is tested only after
                // the entry is built.
                bool fieldsOk = true;
                Files entry{optionalText(file.toObject(), "filename", fieldsOk),
                            optionalText(file.toObject(), "url", fieldsOk)};
                if (!fieldsOk)
                    return fail(QStringLiteral("a file's name or url is no text"));
                list.append(entry);
            }
            task.result = list;
        } else if (!result.isUndefined() && !result.isNull()) {
            return fail(QStringLiteral("a result is no object"));
        }
        response.tasks.append(task);
    }
    return response;
}

// "Export" is the task name chosen in jobBody, so the two must change together. The first file
// with an address wins; files of the other tasks are passed over.
std::optional<QString> Cloudconvert::ResponseObj::exportUrl() const
{
    for (const Task &task : tasks) {
        if (task.name != QLatin1String("Export") || !task.result)
            continue;
        for (const Files &file : *task.result) {
            if (file.url)
                return file.url;
        }
    }
    return std::nullopt;
}

// With the application as parent, the converter needs no other owner while its requests run.
Cloudconvert::Cloudconvert(QString createUrl, QString token)
    : QObject(QCoreApplication::instance())
    , createUrl(std::move(createUrl))
    , token(std::move(token))
{
}

// "v2/jobs" is appended directly, so the configured address must end in a slash. The caller must
// not delete the converter, which removes itself after its one job.
Cloudconvert *Cloudconvert::fromSettings()
{
    auto *converter = new Cloudconvert(ServerSettings::cloudConvertApiUrl() + QStringLiteral("v2/jobs"),
                                       ServerSettings::cloudConvertToken());
    converter->timeLimitMs = ServerSettings::cloudConvertTimeLimitMs();
    return converter;
}

// The tasks are chained by name through "input": Convert reads Import, and Export reads Convert.
// Renaming one means changing these references too. The workbook travels inside the JSON as
// Base64, so 3,000,000 bytes become 4,000,000 characters, all held in memory.
QByteArray Cloudconvert::jobBody(const QByteArray &workbook, const QString &fileName)
{
    const QJsonObject tasks{
        {QStringLiteral("Import"),
         QJsonObject{{QStringLiteral("operation"), QStringLiteral("import/base64")},
                     {QStringLiteral("file"), QString::fromLatin1(workbook.toBase64())},
                     {QStringLiteral("filename"), fileName}}},
        {QStringLiteral("Convert"),
         QJsonObject{{QStringLiteral("operation"), QStringLiteral("convert")},
                     {QStringLiteral("input"), QStringLiteral("Import")},
                     {QStringLiteral("input_format"), QStringLiteral("xlsx")},
                     {QStringLiteral("output_format"), QStringLiteral("pdf")},
                     {QStringLiteral("optimize_print"), true},
                     {QStringLiteral("pages_fit_wide"), 1},
                     {QStringLiteral("pages_fit_tall"), 1},
                     {QStringLiteral("decimal_separator"), QStringLiteral(",")},
                     {QStringLiteral("thousands_separator"), QStringLiteral(".")}}},
        {QStringLiteral("Export"),
         QJsonObject{{QStringLiteral("operation"), QStringLiteral("export/url")},
                     {QStringLiteral("input"), QStringLiteral("Convert")}}},
    };
    return QJsonDocument(QJsonObject{{QStringLiteral("tasks"), tasks}}).toJson(QJsonDocument::Compact);
}

// Applied both to the configured service address and to the download address from the service's
// answer.
bool Cloudconvert::isAcceptableAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    // A host name gives QHostAddress a null address, which is not loopback, so "localhost" has to
    // be compared as text.
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

// An address ending in a slash has no file name, so the workbook's name is used. Only its last
// suffix is dropped: "offer.v2.xlsx" becomes "offer.v2.pdf".
QString Cloudconvert::targetName(const QUrl &resultUrl, const QString &workbook)
{
    const QString name = resultUrl.fileName(QUrl::FullyDecoded);
    if (isPlainName(name))
        return name;
    return QFileInfo(workbook).completeBaseName() + QStringLiteral(".pdf");
}

QNetworkRequest Cloudconvert::apiRequest(const QUrl &url) const
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    // A stalled transfer is aborted after this time and still emits finished, so the conversion
    // ends instead of hanging.
    request.setTransferTimeout(requestTimeoutMs);
    // Each poll must see the job's current state, not a cached answer.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The token must not follow a redirect to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    return request;
}

// Call it once per object, because m_finished is never reset. With a refused address or an
// unreadable workbook, the completion runs before this returns.
void Cloudconvert::createJob(const QString &file, Completion completion)
{
    m_workbook = file;
    m_completion = std::move(completion);
    // The clock starts before the upload, so upload time counts towards timeLimitMs.
    m_started.start();
    const QUrl url(createUrl);
    if (!isAcceptableAddress(url)) {
        fail(false, QStringLiteral("The conversion service's address is not acceptable"));
        return;
    }
    QFile workbook(file);
    if (!workbook.open(QIODevice::ReadOnly)) {
        fail(false, QStringLiteral("The workbook cannot be read: ") + workbook.errorString());
        return;
    }
    const QByteArray body = jobBody(workbook.readAll(), QFileInfo(file).fileName());
    QNetworkReply *reply = network().post(apiRequest(url), body);
    // With this as context, the handler is dropped if the converter is destroyed first.
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // Deferred, because the reply is still emitting its signal and is read below.
        reply->deleteLater();
        if (noAnswer(reply)) {
            fail(false, QStringLiteral("No answer to the job creation: ") + reply->errorString());
            return;
        }
        QString error;
        const auto created = CreateTaskResponse::decode(reply->readAll(), &error);
        if (!created) {
            fail(true, QStringLiteral("The job creation's answer does not decode: ") + error);
            return;
        }
        // From here on finish() has a job to delete; earlier failures leave the id empty.
        m_jobId = created->id;
        const QString id = created->id;
        QTimer::singleShot(pollIntervalMs, this, [this, id] { poll(id); });
    });
}

// Encoding keeps the id within one path segment: "a/b" becomes "a%2Fb".
QUrl Cloudconvert::jobUrl(const QString &jobId) const
{
    return QUrl(createUrl + QLatin1Char('/') + QString::fromUtf8(QUrl::toPercentEncoding(jobId)));
}

void Cloudconvert::poll(const QString &jobId)
{
    QNetworkReply *reply = network().get(apiRequest(jobUrl(jobId)));
    connect(reply, &QNetworkReply::finished, this, [this, reply, jobId] {
        reply->deleteLater();
        queryAnswered(reply, jobId);
    });
}

void Cloudconvert::queryAnswered(QNetworkReply *reply, const QString &jobId)
{
    if (noAnswer(reply)) {
        fail(false, QStringLiteral("No answer to the job query: ") + reply->errorString());
        return;
    }
    QString error;
    const auto job = ResponseObj::decode(reply->readAll(), &error);
    if (!job) {
        fail(true, QStringLiteral("The job query's answer does not decode: ") + error);
        return;
    }
    // The state is examined before the time limit, so a finished job is used even when late. With
    // a limit of 60000, an unfinished answer at 59000 leads to another poll, and "finished" at
    // 61000 still counts.
    if (job->status == QLatin1String("finished")) {
        const auto url = job->exportUrl();
        if (!url) {
            fail(false, QStringLiteral("The finished job lists no file to download"));
            return;
        }
        download(QUrl(*url));
        return;
    }
    if (job->status == QLatin1String("error")) {
        fail(false, QStringLiteral("The conversion failed at the service"));
        return;
    }
    if (m_started.elapsed() >= timeLimitMs) {
        fail(false, QStringLiteral("The conversion did not finish in time"));
        return;
    }
    // The next query is scheduled only after an answer, so queries of one job never overlap.
    QTimer::singleShot(pollIntervalMs, this, [this, jobId] { poll(jobId); });
}

void Cloudconvert::download(const QUrl &url)
{
    if (!isAcceptableAddress(url)) {
        fail(false, QStringLiteral("The result's address is not acceptable"));
        return;
    }
    // Kept for targetName, so the file is named after this address even when a redirect leads
    // elsewhere.
    m_resultUrl = url;
    // A plain request: the API token stays with the API.
    QNetworkRequest request(url);
    request.setTransferTimeout(downloadTimeoutMs);
    // Redirects to other hosts are allowed here, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = network().get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        downloaded(reply);
    });
}

void Cloudconvert::downloaded(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Stricter than noAnswer: the body of an error page must not be saved as a PDF. A missing
    // status reads as 0 and fails too.
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        fail(false, QStringLiteral("The result could not be downloaded: ") + reply->errorString());
        return;
    }
    const QByteArray bytes = reply->readAll();
    const std::optional<QString> folder = lib::GetTempPath();
    if (!folder) {
        fail(true, QStringLiteral("No temporary folder for the converted file"));
        return;
    }
    const QString target = QDir(*folder).filePath(targetName(m_resultUrl, m_workbook));
    // QSaveFile puts the file in place only on commit, which runs after every byte was written. A
    // failed write leaves an existing file of that name untouched; success replaces it.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        fail(true, QStringLiteral("The converted file cannot be saved: ") + file.errorString());
        return;
    }
    finish(Outcome{target, false});
}

void Cloudconvert::deleteJob(const QString &id)
{
    QNetworkReply *reply = network().deleteResource(apiRequest(jobUrl(id)));
    // The reply is its own context, because the converter is usually gone before this answer
    // arrives. The result of the deletion is not checked.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

// With notifyHere the user is told at once, and the outcome carries the flag so that the
// completion can tell. Otherwise only the log and the completion learn of the failure.
void Cloudconvert::fail(bool notifyHere, const QString &why)
{
    LOG_ERROR_IN("Cloudconvert", why);
    if (notifyHere)
        UserNotification::NewNotify(QStringLiteral("Fehler"), conversionFailed, UserNotification::categories::warn);
    finish(Outcome{std::nullopt, notifyHere});
}

void Cloudconvert::finish(const Outcome &outcome)
{
    if (m_finished)
        return;
    // Set before the completion runs, so a nested call to finish() returns at once.
    m_finished = true;
    if (m_completion)
        m_completion(outcome);
    if (!m_jobId.isEmpty())
        deleteJob(m_jobId);
    // Deferred, since callers up the stack are still running in member functions of this object.
    deleteLater();
}
